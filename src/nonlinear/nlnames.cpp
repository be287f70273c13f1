/*
 * Passes the model's environment to unbuilt and returns its result.
 */
#include "nonlinear/nlnames.h"

#include "env/errors.h"
#include "model/model.h"

namespace tvk {

int clearnlconstrnames(Model *model) { return unbuilt(model->env, "nonlinear-constraint names"); }

}  // namespace tvk
