#include "barrier/barsolve.h"
#include "env/errors.h"
#include "model/model.h"

namespace tvk {

int solvenewton(Model *model, BarrierWork *, BarrierFactor *, double *, double *, const double *, const double *,
                WorkCounter *) {
  return unbuilt(model->env, "the Newton-system solve of the barrier");
}

void augmentedproduct(Model *, BarrierWork *, const double *, double *, WorkCounter *) {}

void normalresidual(Model *, BarrierWork *, const double *, const double *, double *, double *, WorkCounter *) {}

int refinenewton(Model *model, BarrierWork *, BarrierFactor *, double *, double *, const double *, const double *,
                 double *, double *, WorkCounter *) {
  return unbuilt(model->env, "iterative refinement of barrier directions");
}

int refinekrylov(Model *model, BarrierWork *, BarrierFactor *, double *, double *, const double *, const double *,
                 double *, double *, WorkCounter *) {
  return unbuilt(model->env, "the quasi-minimal-residual refinement of barrier directions");
}

}  // namespace tvk
