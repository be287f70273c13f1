#include "env/errors.h"
#include "model/model.h"
#include "nonlinear/nlsolve.h"

namespace tvk {

int solvelocalnlp(Model *model, WorkCounter *) { return unbuilt(model->env, "the nonlinear barrier"); }

int modelhasnlexpr(Model *model, int *has) {
  *has = 0;
  return unbuilt(model->env, "expressions of nonlinear constraints");
}

}  // namespace tvk
