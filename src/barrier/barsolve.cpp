#include "barrier/barrier.h"
#include "env/errors.h"
#include "env/env.h"
#include "model/model.h"
#include "runtime/modelkind.h"

namespace tvk {

int solvebarrier(Model *model, WorkCounter *) { return unbuilt(model->env, "the barrier method"); }

int cancrossover(Model *model) { return !hasqobj(model) && !isqcp(model) && model->env->Crossover != 0 ? 1 : 0; }

// No symmetry reduction of LPs is made yet: the answer is "no reduced
// model", and the LP is solved as it is.
int reducelpsymmetry(Model *, int *outcome, WorkCounter *) {
  *outcome = 0;
  return 0;
}

int mapsymmetrysol(Model *model, int, WorkCounter *) {
  return unbuilt(model->env, "mapping solutions of symmetry-reduced LPs back");
}

int checkobjqpsd(Model *model, int, double *, double *, int *, void **, void **, int *, WorkCounter *) {
  return unbuilt(model->env, "the positive semi-definiteness test of quadratic objectives");
}

}  // namespace tvk
