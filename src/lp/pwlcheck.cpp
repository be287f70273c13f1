/*
 * Answers checkpwlobj with whatever unbuilt returns for the model's environment.
 */
#include "lp/pwlcheck.h"

#include "env/errors.h"
#include "model/model.h"

namespace tvk {

int checkpwlobj(Model *model) { return unbuilt(model->env, "checking piecewise-linear objective points"); }

}  // namespace tvk
