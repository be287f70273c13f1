/*
 * Answers a request for an iterative solve with the code from unbuilt, leaving both result vectors
 * unwritten.
 */
#include "barrier/pending_barsolve46.h"

#include "env/errors.h"
#include "model/model.h"

namespace tvk {

int iterativesolve(Model *model, BarrierWork *, BarrierFactor *, double *, double *, const double *, const double *,
                   WorkCounter *) {
  return unbuilt(model->env, "the iterative Newton solver of the barrier");
}

}  // namespace tvk
