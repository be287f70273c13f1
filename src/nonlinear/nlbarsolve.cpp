#include "env/errors.h"
#include "model/model.h"
#include "nonlinear/nlsolve.h"

namespace tvk {

int solvelocalnlp(Model *model, WorkCounter *) { return unbuilt(model->env, "the nonlinear barrier"); }

}  // namespace tvk
