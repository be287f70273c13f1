/*
 * Answers the three Newton-direction calls with the code that unbuilt returns for the model's
 * environment, each with its own feature text. Directions and norms are unnamed parameters and
 * stay unwritten, so a caller must test the return code before reading them.
 */
#include "barrier/pending_barstart46.h"

#include "env/errors.h"
#include "env/env.h"
#include "model/model.h"

namespace tvk {

int solvenewton(Model *model, BarrierWork *, BarrierFactor *, double *, double *, const double *, const double *,
                WorkCounter *) {
  return unbuilt(model->env, "the Newton-system solve of the barrier");
}

int refinenewton(Model *model, BarrierWork *, BarrierFactor *, double *, double *, const double *, const double *,
                 double *, double *, WorkCounter *) {
  return unbuilt(model->env, "iterative refinement of barrier directions");
}

int refinekrylov(Model *model, BarrierWork *, BarrierFactor *, double *, double *, const double *, const double *,
                 double *, double *, WorkCounter *) {
  return unbuilt(model->env, "quasi-minimal-residual refinement of barrier directions");
}

}  // namespace tvk
