// The steps of node processing after the relaxation rounds: initial
// pseudo-cost observations from reduced costs, the cut-loop decision, dual
// fixing, the separation round of the node, trimming weak bound changes from the stored node, leaf statistics and the
// node's side effects.
#include <cmath>
#include <cstring>

#include "cuts/cutloop.h"
#include "env/env.h"
#include "env/errors.h"
#include "mip/mipwork.h"
#include "mip/workerctx.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "model/pdata.h"
#include "node/node.h"
#include "node/pcost.h"
#include "node/probe.h"
#include "node/process.h"
#include "runtime/malloc.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

inline void addwork(WorkCounter *c, double w) {
  if (c) c->work += w;
}

// Columns nonbasic at a bound tell, by their reduced cost, what moving them
// off that bound would cost: a first estimate for directions with few
// observations.
void observereducedcosts(NodeHandle *node, WorkerContext *w, WorkCounter *counter) {
  NodeData *d = node->data;
  MipWork *mip = d->mip;
  const NodeLpResult *r = d->lpresult;
  if (!d->colstat || !d->rowstat || !r || !r->rc || !d->lb) return;
  PseudoCostSet *set = isparallelsearch(mip) ? w->pcosts[1] : mip->pcosts[1];
  if (!set) return;
  int n = nodecols(node);
  for (int j = 0; j < n; j++) {
    if (mip->vtype[j] == 'C' || !(d->ub[j] > d->lb[j])) continue;
    double rc = r->rc[j];
    if (d->colstat[j] == -1 && set->upcount[j] < 5) addpcostobs(set, j, 1.0, rc > 0 ? rc : 0.0);
    else if (d->colstat[j] == -2 && set->downcount[j] < 5) addpcostobs(set, j, -1.0, rc < 0 ? -rc : 0.0);
  }
  addwork(counter, 5.0 * n);
}

// A node may run the cut loop only when its objective barely moved from its
// parent's: a node that already gained much is likely to be pruned soon.
void decidecuts(NodeHandle *node, WorkerContext *w) {
  NodeData *d = node->data;
  MipWork *mip = d->mip;
  const CutPool *pool = mip->cutpool;
  bool keep = !isrecordroot(node) && d->cutsallowed && pool && pool->relaxlist.count < pool->cutlimit;
  if (keep) {
    double c = getworkercutoff(w, mip), p = d->parentlpobj;
    if (c >= 5e99) keep = d->lpobj <= p + 1e-6 * (1 + std::fabs(p));
    else keep = 10 * (d->lpobj - p) <= c - p;
  }
  if (!keep) d->cutsallowed = 0;
}

// Drops the general bound changes that processing added to the node and
// that neither cut off the relaxation point nor leave a markedly smaller
// domain than the parent's: open nodes stay small. The handle is rebuilt in
// a new block so that a failure leaves it as it was.
int trimweakchgs(NodeHandle **nodep, MipRelax *relax, int nchg0, WorkCounter *counter) {
  NodeHandle *node = *nodep;
  NodeData *d = node->data;
  const NodeLpResult *r = d->lpresult;
  if (d->status != NODE_BRANCH || isrecordroot(node) || !r || !r->x || node->nchg <= nchg0) return 0;
  Env *env = mipenv(d->mip);
  const int64_t *adapt = nullptr;
  if (relax && relax->adaptrows)
    if (int rc = getadaptrowdata(env, relax->adaptrows, &adapt)) return rc;
  const double *plb = nullptr, *pub = nullptr;
  getparentbounds(node, &plb, &pub);
  const BoundChange *c = nodechgs(node);
  int kept = nchg0;
  int32_t *keep = envalloc<int32_t>(env, static_cast<size_t>(node->nchg) + 1);
  if (!keep) return TVK_ERROR_OUT_OF_MEMORY;
  for (int k = nchg0; k < node->nchg; k++)
    if (isusefulbdchg(env, adapt, plb, pub, r->x, c[k].col, c[k].sense, 0, c[k].value)) keep[kept++] = k;
  addwork(counter, 5.0 * (node->nchg - nchg0));
  if (kept == node->nchg) {
    envfree(env, keep);
    return 0;
  }
  int nfix = node->nfix0 + node->nfix1;
  auto *h = static_cast<NodeHandle *>(envmalloc(env, nodeblocksize(kept > 0 ? kept : 1, nfix)));
  if (!h) {
    envfree(env, keep);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  *h = *node;
  h->nchg = kept;
  BoundChange *hc = nodechgs(h);
  std::memcpy(static_cast<void *>(hc), c, sizeof(BoundChange) * static_cast<size_t>(nchg0));
  for (int k = nchg0; k < kept; k++) hc[k] = c[keep[k]];
  std::memcpy(nodefix0(h), nodefix0(node), sizeof(int32_t) * static_cast<size_t>(nfix));
  addwork(counter, 2.0 * nfix);
  envfree(env, keep);
  envfree(env, node);
  *nodep = h;
  return 0;
}

bool isbinary(const MipWork *mip, int j) {
  const double *glb = mip->model->pdata->lb, *gub = mip->model->pdata->ub;
  return mip->vtype[j] != 'C' && glb[j] >= 0.0 && gub[j] <= 1.0;
}

// Leaves, and among them those whose local bounds fix many binaries at one
// and few at zero or other columns.
void countleaf(NodeHandle *node, WorkerContext *w, WorkCounter *counter) {
  NodeData *d = node->data;
  MipWork *mip = d->mip;
  MipWork *top = mip->top ? mip->top : mip;
  int st = d->status;
  if (top->restarts != 0 || !(st == NODE_INTFEAS || st == NODE_INFEASIBLE || st == NODE_CUTOFF) || !d->lb) return;
  w->nodestats[NST_LEAVES] += 1;
  int n = nodecols(node);
  double a = 0, b = 0, z = 0;
  for (int j = 0; j < n; j++) {
    if (d->lb[j] != d->ub[j]) continue;
    if (!isbinary(mip, j)) a++;
    else if (d->lb[j] == 1.0) b++;
    else z++;
  }
  addwork(counter, 3.0 * n);
  if (1.5 * a < b && 1.5 * z + 1 < b) w->nodestats[NST_LEAVESONES] += 1;
}

}  // namespace

int postsolvenode(NodeHandle **node, WorkerContext *w, MipRelax *relax, int nchg0) {
  WorkCounter *counter = w->counter;
  MipWork *mip = (*node)->data->mip;
  if (checkmiplimits(mip, counter) != 1) return 0;
  NodeData *d = (*node)->data;
  if (d->status == NODE_BRANCH) observereducedcosts(*node, w, counter);
  if (d->status == NODE_BRANCH) decidecuts(*node, w);
  else d->cutsallowed = 0;
  // Dual fixing, while it pays: after 1000 calls without a success it stops.
  if (d->status == NODE_BRANCH && d->lpresult && mipenv(mip)->DualReductions &&
      (w->nodestats[NST_DUALFIXCALLS] < 1000 || w->nodestats[NST_DUALFIXSUCCESS] > 0)) {
    int changed = 0;
    if (int rc = dualfixnode(node, relax, &changed, counter)) return rc;
    w->nodestats[NST_DUALFIXCALLS] += 1;
    if (changed) w->nodestats[NST_DUALFIXSUCCESS] += 1;
    d = (*node)->data;
  }
  // One separation round at the node; its cuts wait in the node's side
  // effects.
  if (d->cutsallowed && d->status == NODE_BRANCH) {
    int ncuts = 0;
    if (int rc = separatecuts(*node, relax, w, CUT_NODE_ROUND, &ncuts, w->cutmeters, w->cutstats, counter))
      return rc;
    d = (*node)->data;
  }
  if (int rc = trimweakchgs(node, relax, nchg0, counter)) return rc;
  countleaf(*node, w, counter);
  if (!isparallelsearch(mip)) {
    int cuts = 0;
    double oaviol = 0;
    if (int rc = flushsideeffects(*node, &cuts, nullptr, &oaviol, counter)) return rc;
    if (cuts > 0) {
      if (int rc = buildcutlistcols(mip, &mip->cutpool->relaxlist)) return rc;
      if (int rc = domainsync(mip, counter)) return rc;
    }
  }
  d = (*node)->data;
  if (d->status != NODE_INTERRUPTED) releasesepcutcols(*node);
  if (d->lpresult) w->itercount += d->lpresult->itercount;
  return 0;
}

}  // namespace tvk
