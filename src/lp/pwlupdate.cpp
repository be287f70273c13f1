/*
 * Both calls take only the environment from the model and return what unbuilt makes of it.
 */
#include "lp/pwlupdate.h"

#include "env/errors.h"
#include "model/model.h"

namespace tvk {

int applypendingpwl(Model *model) { return unbuilt(model->env, "queued piecewise-linear objectives"); }

int buildpwlpoints(Model *model) { return unbuilt(model->env, "piecewise-linear objective breakpoints"); }

}  // namespace tvk
