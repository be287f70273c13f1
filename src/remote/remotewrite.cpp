#include "remote/remotewrite.h"

#include "env/errors.h"
#include "model/model.h"

namespace tvk {

int remotewrite(Model *model, const char *) { return unbuilt(model->env, "writing files of a remote model"); }

}  // namespace tvk
