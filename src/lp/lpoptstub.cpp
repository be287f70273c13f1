/*
 * Reports LP optimisation as unbuilt through the model's environment, solving nothing.
 */
#include "env/errors.h"
#include "lp/lpopt.h"
#include "model/model.h"

namespace tvk {

int optimizelp(Model *model, WorkCounter *) { return unbuilt(model->env, "LP optimisation"); }

}  // namespace tvk
