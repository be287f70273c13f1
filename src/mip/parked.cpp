// Decisions the node loop delegates: what happens once only parked nodes
// are left or their gap is closed, where cached proof rows pay for
// themselves, and making a worker's relaxation fit the record of the node
// it is about to process.
#include <algorithm>

#include "env/env.h"
#include "env/errors.h"
#include "lp/sopt.h"
#include "lp/variants.h"
#include "mip/mipwork.h"
#include "mip/nodeloop.h"
#include "mip/pendingloop.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/node.h"
#include "runtime/malloc.h"
#include "runtime/modelkind.h"

namespace tvk {

// Works on the top record R. With no parked nodes it changes nothing; in the outer approximation
// case it reopens them and leaves the status alone. Otherwise status 13 is set once the gap to the
// parked bound B is closed or no open node is left.
int resolveparkednodes(Env *env, MipWork *A, WorkCounter *counter) {
  MipWork *R = A->top;
  int parked = 0;
  double B = 1e100;
  int rc = viewparkednodes(env, R->nodeset, &parked, &B);
  if (rc || parked == 0) return rc;
  const ProblemData *pd = A->model->pdata;
  bool outerapprox = ispureqcp(A->model) && pd->numbilinear == 0 && pd->numgenconstrs == 0 && A->miqcp[0] != 0;
  if (outerapprox) return reopenparkednodes(env, A, counter);
  double Z = getpruneobj(R, 1);
  if (isgapclosed(env, Z, B) || getopennodecount(R) == 0) setmipstatus(R, 13);
  return 0;
}

// Compares shares of work and picks level 0, 1 or 2. The added 1 keeps the divisors above zero
// when no work has been recorded yet.
void chooseinfproofmode(MipWork *A, WorkCounter *) {
  int c = A->levels[LVL_INFPROOFMODE];
  double a = worktimerwork(&A->meters2[2], nullptr) / (A->totalwork + 1e9 + 1);
  double b = worktimerwork(&A->meters2[3], nullptr) / (worktimerwork(&A->meters[16], nullptr) + 1);
  double e = worktimerwork(&A->meters2[4], nullptr) / (worktimerwork(&A->meters[17], nullptr) + 1);
  double q = (A->stats[8] + 1) / (A->stats[9] + 1) * (c != 0 ? 2.0 : 1.0);
  // A nonzero current level doubles these thresholds and q, which makes a switch to 0 harder. From
  // level 0, a = 0.06 passes t2 = 0.05; from level 1 it needs 0.1, or b of at least 0.2.
  double t1 = c != 0 ? 0.01 : 0.005, t2 = c != 0 ? 0.1 : 0.05, t3 = c != 0 ? 0.2 : 0.1;
  if (a >= t1 && (a >= t2 || b >= t3) && q <= 0.02 * b + 0.1 * a) {
    A->levels[LVL_INFPROOFMODE] = 0;
    return;
  }
  // From level 0, e = 0.2 with q = 0.01 gives 1, as q is within 0.1 * e = 0.02; q = 0.03 gives 2.
  A->levels[LVL_INFPROOFMODE] = e < t3 || q > 0.1 * e ? 2 : 1;
}

// Keeps a relaxation that already belongs to the node's record; otherwise it builds a new one and
// solves it from the node's basis, if there is one.
int fitworkerrelax(NodeHandle *node, int mode, MipRelax **relax, WorkCounter *counter) {
  if (!node || !node->data) return 0;
  MipWork *R = node->data->mip;
  if (*relax && (*relax)->mip == R) return 0;
  Env *env = mipenv(R);
  freerelax(env, relax);
  int rc = createrelax(R, mode, relax, 1, counter);
  if (rc) return rc;
  setupworkerrelax(*relax);
  NodeData *d = node->data;
  if (!d->colstat && !d->packedbasis) return 0;
  Model *lp = (*relax)->lpmodel;
  if ((rc = extendnodebasis(node, lp))) return rc;
  int n = lp->pdata->numvars, m = lp->pdata->numconstrs;
  const int *cstat = d->colstat, *rstat = d->rowstat;
  int32_t *unpacked = nullptr;
  if (!cstat) {
    unpacked = envalloc<int32_t>(env, static_cast<size_t>(n) + static_cast<size_t>(m) + 1);
    if (!unpacked) return TVK_ERROR_OUT_OF_MEMORY;
    // Zeros cover rows the packed basis lacks: with m = 12 and basisrows = 10, the last two row
    // statuses stay 0.
    for (int k = 0; k < n + m; k++) unpacked[k] = 0;
    unpackbasisbits(n, std::min(m, d->basisrows), d->packedbasis, unpacked, unpacked + n);
    cstat = unpacked;
    rstat = unpacked + n;
  }
  if (isqp(lp)) {
    rc = resolvefrombasis(lp, -1, cstat, rstat, counter);
  } else {
    Env *lpenv = lp->env;
    int rcfix = lpenv->TORV_PAR_RCFIX;
    // Capped at 1 for this solve only and restored before rc is looked at, so a failed solve does
    // not leave it changed.
    lpenv->TORV_PAR_RCFIX = std::min(rcfix, 1);
    rc = runsimplex(lp, -1, cstat, rstat, nullptr, nullptr, nullptr, nullptr, counter);
    lpenv->TORV_PAR_RCFIX = rcfix;
  }
  envfree(env, unpacked);
  return rc;
}

}  // namespace tvk
