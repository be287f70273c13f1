#include "remote/remoteopt.h"

#include "env/errors.h"
#include "model/model.h"

namespace tvk {

int remoteoptimize(Model *model) { return unbuilt(model->env, "optimizing a model on a server"); }

int remotecomputeiis(Model *model) { return unbuilt(model->env, "IIS computation on a server"); }

int recordoptimize(Model *model) { return unbuilt(model->env, "recording optimize calls"); }

int recordresult(Model *model) { return unbuilt(model->env, "recording optimization results"); }

int recordcomputeiis(Model *model) { return unbuilt(model->env, "recording IIS computations"); }

}  // namespace tvk
