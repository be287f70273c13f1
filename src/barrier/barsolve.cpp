#include "barrier/barrier.h"
#include "env/errors.h"
#include "model/model.h"

namespace tvk {

int solvebarrier(Model *model, WorkCounter *) { return unbuilt(model->env, "the barrier method"); }

int checkobjqpsd(Model *model, int, double *, double *, int *, void **, void **, int *, WorkCounter *) {
  return unbuilt(model->env, "the positive semi-definiteness test of quadratic objectives");
}

}  // namespace tvk
