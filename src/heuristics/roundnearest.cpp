/*
 * Rounds the fractional columns of the node relaxation to the nearest integer in a private copy of
 * the point and submits the copy if the constraints hold. Objective and linear slacks are carried
 * along with each move; quadratic slacks and SOS state are computed only after the rounding. If
 * something is broken and repair is allowed, the broken items go to repairmoves, and the moves it
 * logs are replayed on the copy. The cutoff is tested after the rounding and again after the
 * repair.
 */
#include "heuristics/roundnearest.h"

#include <cmath>
#include <cstdint>

#include "env/env.h"
#include "env/errors.h"
#include "env/quality.h"
#include "heuristics/heurstats.h"
#include "heuristics/movekernel.h"
#include "heuristics/repairsearch.h"
#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "mip/workerctx.h"
#include "mipsets/solpool.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/node.h"
#include "nonlinear/nlquery.h"
#include "runtime/malloc.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;
constexpr double VIOL = 1e-6;

// The sense of quadratic row c (quadratic constraints, then bilinear).
char quadsense(MipWork *mip, int c) {
  // The record's own senses, when present, hold both kinds in one array. The problem data keep
  // them apart: with 3 quadratic constraints, row 5 reads bilinsense[2].
  const ProblemData *pd = mip->model->pdata;
  if (mip->qcsense) return mip->qcsense[c];
  return c < pd->numqconstrs ? pd->qcsense[c] : pd->bilinsense[c - pd->numqconstrs];
}

}  // namespace

int roundnearestheur(NodeHandle *node, WorkerContext *worker, int repair, double *objout, WorkCounter *counter,
                     double budget) {
  if (objout) *objout = 1e100;
  NodeData *nd = node ? node->data : nullptr;
  const NodeLpResult *r = nd ? nd->lpresult : nullptr;
  if (!r || r->lpstatus != 2 || !r->x || r->nfrac < 0) return 0;
  MipWork *mip = nd->mip;
  Model *model = mip->model;
  Env *env = mipenv(mip);
  const ProblemData *pd = model->pdata;
  const int n = pd->numvars, m = pd->numconstrs, nqb = pd->numqconstrs + pd->numbilinear, ns = pd->numsos;
  for (int j = 0; j < n; j++)
    if (!(std::fabs(r->x[j]) < 1e100)) return 0;

  MipBuf<double> block(env);
  if (!block.alloc(static_cast<size_t>(n + m + nqb), 0.0)) return OOM;
  // Point, row slacks and quadratic slacks share one allocation, so the offsets must match the
  // size requested above.
  double *x = block.p, *rowslack = x + n, *qslack = rowslack + m;
  for (int j = 0; j < n; j++) x[j] = r->x[j];
  for (int i = 0; i < m; i++) rowslack[i] = pd->rhs[i];
  double nnz = 0;
  for (int j = 0; j < n; j++) {
    if (x[j] == 0.0) continue;
    for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++) rowslack[pd->vind[e]] -= pd->vval[e] * x[j];
    nnz += pd->vlen[j];
  }
  workcounteradd(counter, 2.0 * (n + m + nnz));
  // The node's bound serves as the objective of the relaxation point, and applymove adds the
  // change of each move to it.
  double obj = nd->bound;

  for (int q = 0; q < r->nfrac; q++) {
    int j = r->fraclist[q];
    // Halves go up: 2.5 becomes 3 and -2.5 becomes -2.
    double delta = std::floor(x[j] + 0.5) - x[j];
    // Only the row slacks are passed along; the quadratic slacks are not filled before the
    // rounding is over.
    if (std::fabs(delta) > 1e-10)
      applymove(mip, &obj, x, rowslack, nullptr, nullptr, nullptr, nullptr, delta, nullptr, nullptr, nullptr, j,
                counter);
  }
  double cutoff = getworkercutoff(worker, mip);
  if (!(cutoff > obj)) return 0;

  // The tests, linear rows first; the slacks of the quadratic rows are
  // needed only when the point may still pass or be repaired.
  int nrowviol = 0;
  for (int i = 0; i < m; i++) nrowviol += rowslackbroken(pd, i, rowslack[i]);
  workcounteradd(counter, m);
  if (nrowviol > 0 && !repair) return 0;
  int nqviol = 0;
  if (pd->numqconstrs > 0) computeqcslack(model, x, qslack);
  if (pd->numbilinear > 0) computebilinslack(model, x, qslack + pd->numqconstrs);
  for (int c = 0; c < nqb; c++) nqviol += quadslackbroken(quadsense(mip, c), qslack[c]);
  workcounteradd(counter, 4.0 * nqb);
  if (pd->numnlconstrs > 0) {
    double v = 0.0;
    if (int rc = maxnlconstrviol(model, x, &v, nullptr)) return rc;
    // The repair would need the residual of each function constraint,
    // which MIP records cannot carry yet: such a point is given up.
    if (v > VIOL) return 0;
  }
  MipBuf<int32_t> sosbuf(env);
  if (!sosbuf.alloc(2 * static_cast<size_t>(ns), 0)) return OOM;
  int32_t *counts = sosbuf.p, *firsts = sosbuf.p + ns;
  int sosviol = 0;
  if (ns > 0) sosstate(model, x, counts, firsts, !repair, &sosviol, counter);

  if (nrowviol == 0 && nqviol == 0 && !sosviol)
    return addheursol(node, worker, x, HEUR_ROUNDNEAREST, objout, counter, obj);
  if (!repair) return 0;

  // Repair: every violated item, rows, quadratic rows, then SOS.
  size_t members = ns > 0 ? static_cast<size_t>(pd->sosbeg[ns]) : 0;
  // The final 1 keeps the move log from having size zero.
  size_t cap = static_cast<size_t>(m + nqb + ns) + members + 1;
  MipBuf<int32_t> items(env), movecols(env), idx(env);
  MipBuf<double> movesteps(env), grad(env), diag(env);
  if (!items.alloc(static_cast<size_t>(m + nqb + ns), 0) || !movecols.alloc(cap, 0) || !movesteps.alloc(cap, 0.0) ||
      !idx.alloc(static_cast<size_t>(n), 0) || !grad.alloc(static_cast<size_t>(n), 0.0) ||
      !diag.alloc(static_cast<size_t>(n), 0.0))
    return OOM;
  int nitems = 0;
  for (int i = 0; i < m; i++)
    if (rowslackbroken(pd, i, rowslack[i])) items[nitems++] = i;
  // Quadratic rows are numbered from m and SOS from m + nqb: with m = 10 and nqb = 2, SOS 0 is
  // item 12.
  for (int c = 0; c < nqb; c++)
    if (quadslackbroken(quadsense(mip, c), qslack[c])) items[nitems++] = m + c;
  for (int k = 0; k < ns; k++)
    if (sosviolated(model, x, counts, firsts, k, counter)) items[nitems++] = m + nqb + k;
  workcounteradd(counter, m + nqb + ns);
  int movecount = 0;
  // Negative here, thanks to the cutoff test above. With objective 90 and cutoff 100 it is -10, so
  // the repair moves may worsen the objective by less than 10 in total.
  double objacc = obj - cutoff;
  int rc = repairmoves(mip, nitems, items.p, x, rowslack, qslack, nullptr, counts, budget, firsts, grad.p, diag.p,
                       idx.p, &movecount, movecols.p, movesteps.p, &objacc, counter);
  // 1 says that some item could not be repaired, an ordinary failure; other nonzero codes are
  // errors and passed on.
  if (rc == 1) return 0;
  if (rc) return rc;
  if (movecount <= 0) return 0;
  // repairmoves restores the state before it returns, so its moves must be applied here before x
  // and obj describe the repaired point.
  for (int q = 0; q < movecount; q++)
    applymove(mip, &obj, x, rowslack, qslack, nullptr, counts, firsts, movesteps[q], nullptr, nullptr, nullptr,
              movecols[q], counter);
  // The cutoff is read afresh, so a value that changed during the repair counts.
  if (!(getworkercutoff(worker, mip) > obj)) return 0;
  return addheursol(node, worker, x, HEUR_ROUNDNEAREST, objout, counter, obj);
}

}  // namespace tvk
