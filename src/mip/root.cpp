#include "mip/root.h"

#include "env/env.h"
#include "env/errors.h"
#include "env/log.h"
#include "mip/mipwork.h"
#include "mip/relax.h"
#include "mipsets/mipsets.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/node.h"
#include "node/strongbranch.h"
#include "presolve/switchedcols.h"
#include "runtime/malloc.h"
#include "runtime/modelkind.h"
#include "runtime/vtime.h"

namespace tvk {

int restartworthwhile(Env *env, MipWork *mip, int *worthwhile) {
  *worthwhile = rootfixrestart(env, mip);
  return 0;
}

int restartsbfix(MipWork *mip, MipRelax *relax, int mode, double cutoff, double budget, WorkCounter *counter,
                 int *nfixed) {
  *nfixed = 0;
  Env *env = mipenv(mip);
  Model *lp = relax ? relax->lpmodel : nullptr;
  if (!env->TORV_PAR_SBFIX || !lp || !lp->pdata || isqp(lp) || ispureqcp(lp)) return 0;
  if (mode == 0 && !(cutoff < 1e100)) return 0;
  if (!mip->bounds) return TVK_ERROR_DATA_NOT_AVAILABLE;
  const ProblemData *pd = mip->model->pdata;
  int n = pd->numvars, mm = pd->numconstrs, m = lp->pdata->numconstrs;
  if (lp->pdata->numvars != n || m < mm) return TVK_ERROR_INVALID_ARGUMENT;
  size_t own = static_cast<size_t>(n) + mm, all = static_cast<size_t>(n) + m;
  double *b = envalloc<double>(env, 2 * (own + all));
  if (!b) return TVK_ERROR_OUT_OF_MEMORY;
  double *lb0 = b, *ub0 = b + own, *lb = ub0 + own, *ub = lb + all;
  const double *glb = getgloballb(mip), *gub = getglobalub(mip);
  for (size_t j = 0; j < own; j++) lb0[j] = lb[j] = glb[j], ub0[j] = ub[j] = gub[j];
  // Rows of the relaxation beyond the record's own (cuts) keep a free slack.
  for (size_t j = own; j < all; j++) lb[j] = 0, ub[j] = 1e30;
  WorkTimer timer;
  worktimerinitstart(&timer, counter, 0);
  int rc = restartsbdispatch(mode, mip, lp, mip->vtype, lb, ub, nfixed, counter, cutoff, budget);
  worktimerstop(&timer, counter);
  // The findings on the record's columns and rows become global bounds.
  for (size_t j = 0; !rc && *nfixed > 0 && j < own; j++) {
    int p = static_cast<int>(j);
    if (ub[j] < ub0[j]) rc = addglobalbdchg(mip, p, '<', counter, ub[j]);
    if (!rc && lb[j] > lb0[j]) rc = addglobalbdchg(mip, p, '>', counter, lb[j]);
  }
  // The flush answers 1 when the fixings empty the global domain: no point
  // better than the cutoff is left, which prunes the root, not an error.
  bool infeasible = !rc && *nfixed > 0 && flushglobalbdchgs(mip, counter) != 0;
  envfree(env, b);
  if (rc) return rc;
  logprintf(env, "Strongbranch on nonbasic variables: %d fixed\n", *nfixed);
  if (infeasible && mip->root && mip->root->data) setnodestatus(env, mip->root, NODE_INFEASIBLE);
  return 0;
}

// The perspective of the switched diagonal objective terms measured at the
// root relaxation point: a large gap says that the split objective form
// would raise the bound enough to pay for a restart.
int qobjtoconstrtest(MipWork *mip, const double *x, double bound, int *yes, WorkCounter *counter) {
  *yes = 0;
  if (!x) return 0;
  return perspectivegaptest(mip->model, x, yes, counter, bound);
}

}  // namespace tvk
