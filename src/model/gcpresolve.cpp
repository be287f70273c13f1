// The presolve services of the general constraints. The translation is not
// written yet: a general constraint that presolve cannot translate would be
// lost from the presolved model, so its entry refuses the model.
#include "model/gcpresolve.h"

#include "env/errors.h"
#include "model/gceval.h"
#include "model/genconstr.h"
#include "model/pdata.h"

namespace tvk {

int prepgenconstrbounds(PresolveModel *pm, double *lb, double *ub) { return presolvegenconstrdomains(pm, lb, ub); }

int translategenconstrs(Env *env, Model *, PresolveModel *) {
  return unbuilt(env, "the translation of general constraints in presolve");
}

int64_t genconstrsize(const ProblemData *pd) {
  int64_t size = 0;
  for (int i = 0; i < pd->numgenconstrs; i++) {
    const GenConstr *r = pd->genconstrs[i];
    size += 1 + r->nvars + r->nnodes + r->npts + r->ncoeffs;
  }
  return size;
}

}  // namespace tvk
