#include "remote/remoteopt.h"

#include "env/errors.h"
#include "model/model.h"

namespace tvk {

int remoteoptimize(Model *model) { return unbuilt(model->env, "optimizing a model on a server"); }

int remotecomputeiis(Model *model) { return unbuilt(model->env, "IIS computation on a server"); }

}  // namespace tvk
