// The steps of node processing after the relaxation rounds: initial
// pseudo-cost observations from reduced costs, the cut-loop decision, dual
// fixing, the separation round of the node with a trial of its cuts after
// a restart, leaving rows that cannot bind out of the LP, conflict rows
// from infeasibility proofs, trimming weak bound changes from the stored
// node, leaf statistics and the node's side effects.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "cuts/cutloop.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/rowmatrix.h"
#include "lp/sopt.h"
#include "mip/mipwork.h"
#include "mip/workerctx.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "mip/adaptrows.h"
#include "mip/mipbuf.h"
#include "mip/rcrow.h"
#include "mip/relaxproof.h"
#include "model/dynrows.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/update.h"
#include "node/node.h"
#include "node/pcost.h"
#include "node/probe.h"
#include "node/process.h"
#include "runtime/malloc.h"
#include "runtime/modelkind.h"
#include "runtime/numeric.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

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
  const int64_t *adapt = relax && relax->adaptrows ? getadaptrowdata(d->mip->adaptmap) : nullptr;
  const double *plb = nullptr, *pub = nullptr;
  getrefbounds(node, &plb, &pub);
  const BoundChange *c = nodechgs(node);
  int kept = nchg0;
  int32_t *keep = envalloc<int32_t>(env, static_cast<size_t>(node->nchg) + 1);
  if (!keep) return TVK_ERROR_OUT_OF_MEMORY;
  for (int k = nchg0; k < node->nchg; k++)
    if (acceptlocalbdchg(env, adapt, plb, pub, r->x, c[k].col, c[k].sense, 0, c[k].value)) keep[kept++] = k;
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

TVKmodel *lphandle(MipRelax *relax) { return reinterpret_cast<TVKmodel *>(relax->lpmodel); }

// The rows a cut trial added behind the relaxation's own rows leave again,
// one call per row from the last, so that the LP ends with the rows it had.
int droptrialrows(MipRelax *relax, int first, int count) {
  for (int k = first + count - 1; k >= first; k--)
    if (int rc = TVKdelconstrs(lphandle(relax), 1, &k)) return rc;
  return applypendingchanges(relax->lpmodel);
}

// After a restart, the node's new cuts are tried on the relaxation before
// they enter the pool: cuts that do not move the objective are dropped, and
// cuts whose rows end basic (slack at the trial point) are left out.
int trialcuts(NodeHandle **node, WorkerContext *w, MipRelax *relax, WorkCounter *counter) {
  NodeData *d = (*node)->data;
  MipWork *mip = d->mip;
  Env *env = mipenv(mip);
  Model *lp = relax->lpmodel;
  const NodeLpResult *r = d->lpresult;
  const MipWork *root = mip;
  if (isqp(lp) || relax->warmmethod >= 2 || !d->rowstat || !d->colstat || !r || !r->x) return 0;
  if (!root->root || !root->root->data || root->rootlpdone != 1) return 0;
  double first = root->rootpair[0], last = root->rootpair[1];
  if (!(last >= first + 1e-5 * (1 + std::fabs(first)))) return 0;
  int m = lp->pdata->numconstrs, n = lp->pdata->numvars;
  if (d->basisrows != m) return 0;
  SideEffects *se = d->sideeffects;
  CutPool *pool = mip->cutpool;
  int nse = se ? se->cuts.count : 0;
  int p0 = pool ? pool->poollist.firstunseen : 0, np = pool ? pool->poollist.count - p0 : 0;
  MipBuf<int32_t> rowof(env);  // per candidate: the row it was added as, -1 none
  if (!rowof.alloc(static_cast<size_t>(nse + std::max(np, 0)), -1)) return TVK_ERROR_OUT_OF_MEMORY;
  int added = 0;
  auto add = [&](const CutRec *c, int slot) -> int {
    if (int rc = TVKaddconstr(lphandle(relax), c->nnz, c->indices, c->coefs, c->sense, c->rhs, nullptr)) return rc;
    rowof[slot] = m + added++;
    return 0;
  };
  for (int k = 0; k < nse; k++) {
    const CutRec *c = se->cuts.cuts[k];
    if (c->relpos < 0 && c->nnz > 0 && getcutviol(c, r->x) > 0.001)
      if (int rc = add(c, k)) return rc;
  }
  addwork(counter, 6.0 * nse);
  for (int k = 0; k < np; k++) {
    const CutRec *c = pool->poollist.cuts[p0 + k];
    double v = 0;
    if (c->relpos >= 0) continue;
    if (int rc = getcutviol(env, pool, p0 + k, r->x, &v)) return rc;
    if (v > 0.001)
      if (int rc = add(c, nse + k)) return rc;
  }
  addwork(counter, 7.0 * std::max(np, 0));
  if (added == 0) return 0;
  int rc = applypendingchanges(lp);
  MipBuf<int32_t> st(env);
  if (!rc && !st.alloc(static_cast<size_t>(n) + m + added, 0)) rc = TVK_ERROR_OUT_OF_MEMORY;
  int status = 0;
  double trial = d->lpobj;
  if (!rc) {
    // The node's basis with the trial rows basic.
    std::copy(d->colstat, d->colstat + n, st.p);
    std::copy(d->rowstat, d->rowstat + m, st.p + n);
    rc = runsimplex(lp, 1, st.p, st.p + n, nullptr, nullptr, nullptr, nullptr, counter);
    if (rc == 100001) rc = runsimplex(lp, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, counter);
  }
  if (!rc) rc = TVKgetintattr(lphandle(relax), "Status", &status);
  if (!rc) {
    if (status == TVK_CUTOFF || status == TVK_INFEASIBLE) trial = 1e100;
    else if (status == TVK_OPTIMAL) rc = TVKgetdblattr(lphandle(relax), "ObjVal", &trial);
  }
  if (!rc) {
    double cutoff = getworkercutoff(w, mip), obj = d->lpobj;
    if (trial < obj + std::min(1e-6 * (1 + std::fabs(obj)), 1e-4 * (cutoff - obj))) {
      d->cutsallowed = 0;
      if (se) clearcutlist(env, &se->cuts);
    } else if (status != TVK_INFEASIBLE &&
               TVKgetintattrarray(lphandle(relax), "CBasis", m, added, st.p) == 0) {
      // st now holds the basis status of the trial rows.
      for (int k = 0; k < nse; k++)
        if (rowof[k] >= 0 && st[rowof[k] - m] == 0) {
          CutRec *c = se->cuts.cuts[k];
          c->nnz = 0;
          c->rhs = 0;
        }
      addwork(counter, 4.0 * nse);
      int nex = 0;
      for (int k = 0; k < np; k++) nex += rowof[nse + k] >= 0 && st[rowof[nse + k] - m] == 0;
      if (nex > 0 && !se) {
        rc = newsideeffects(*node);
        se = (*node)->data->sideeffects;
      }
      if (!rc && nex > 0) {
        int32_t *ex = envalloc<int32_t>(env, static_cast<size_t>(nex));
        if (!ex) rc = TVK_ERROR_OUT_OF_MEMORY;
        else {
          int t = 0;
          for (int k = 0; k < np; k++)
            if (rowof[nse + k] >= 0 && st[rowof[nse + k] - m] == 0) ex[t++] = k;
          envfree(env, se->excluded);
          se->excluded = ex;
          se->exclcount = nex;
        }
      }
      addwork(counter, 3.0 * std::max(np, 0));
    }
  }
  // The trial rows leave on every path, so the LP keeps its rows.
  int drc = droptrialrows(relax, m, added);
  if (!rc) rc = drc;
  if (rc) return rc;
  if (int rc2 = resolvenodelp(node, relax, w, counter)) return rc2;
  d = (*node)->data;
  return d->status == NODE_BRANCH ? recordlpranges(d, w) : 0;
}

// Largest and smallest activity of model row i under the node's bounds
// (rows as stored: a·x sense rhs).
void rowactrange(const RowMatrix *rm, int i, const double *lb, const double *ub, double *lo, double *hi,
                 double *work) {
  int64_t b = rm->rowbeg[i];
  int len = static_cast<int>(rm->rowend[i] - b);
  const int *ind = rm->rowind + b;
  const double *val = rm->rowval + b;
  *lo = minactivity(len, ind, val, lb, ub, work, 1.0);
  *hi = -minactivity(len, ind, val, lb, ub, work, -1.0);
}

// At the start of a dive, rows that cannot be violated under the node's
// bounds and slack cut rows leave the LP: the dive's LPs get smaller.
int dropdynamicrows(NodeHandle **node, WorkerContext *w, MipRelax *relax, WorkCounter *counter) {
  NodeData *d = (*node)->data;
  MipWork *mip = d->mip;
  Env *env = mipenv(mip);
  if (env->TORV_PAR_DYNAMICROWS != 1 || d->depth != w->divestart || d->status != NODE_BRANCH || !d->rowstat ||
      !d->lpresult)
    return 0;
  // A node without local bounds has the global ones.
  const double *lb = d->lb ? d->lb : getgloballb(mip), *ub = d->lb ? d->ub : getglobalub(mip);
  if (!lb || !ub) return 0;
  Model *lp = relax->lpmodel;
  if (isqp(lp) || ispureqcp(lp) || relax->warmmethod >= 2) return 0;
  ProblemData *pd = mip->model->pdata;
  int m = pd->numconstrs, mlp = std::min<int>(lp->pdata->numconstrs, d->basisrows);
  const RowMatrix *rm = nullptr;
  if (int rc = getrowmatrix(env, pd, &rm)) return rc;
  MipBuf<int> rows(env);
  MipBuf<double> negated(env);
  if (!rows.alloc(static_cast<size_t>(mlp) + 1, 0) || !negated.alloc(static_cast<size_t>(pd->numvars) + 1, 0.0))
    return TVK_ERROR_OUT_OF_MEMORY;
  int count = 0;
  double tol = 0.1 * env->FeasibilityTol, work = 0;
  const AdaptRowMap *adapt = static_cast<const AdaptRowMap *>(mip->adaptmap);
  // The reduced costs bound the columns of improving points when the gap
  // to the cutoff is finite.
  double gap = getworkercutoff(w, mip) - d->lpobj;
  const double *droprc = env->DualReductions && gap >= 0 && gap < 1e30 ? d->lpresult->rc : nullptr;
  for (int i = 0; i < std::min(m, mlp) && rm && rm->rowbeg; i++) {
    if (d->rowstat[i] != 0 || (adapt && isadaptrow(adapt, i))) continue;
    double lo = 0, hi = 0;
    rowactrange(rm, i, lb, ub, &lo, &hi, &work);
    double b = pd->rhs[i];
    char s = pd->sense[i];
    bool cannotbind = s == '<' ? hi <= b + tol : s == '>' ? lo >= b - tol : hi <= b + tol && lo >= b - tol;
    // Failing that, a row that only points beyond the objective gap can
    // violate.
    if (!cannotbind && s != '=' && droprc) {
      int64_t p = rm->rowbeg[i];
      cannotbind = rcrowredundantsense(static_cast<int>(rm->rowend[i] - p), rm->rowind + p, rm->rowval + p, s,
                                       mip->vtype, lb, ub, droprc, counter, b, gap, negated.p) != 0;
    }
    if (cannotbind) rows[count++] = i;
  }
  addwork(counter, 2.0 * std::min(m, mlp) + work);
  const CutPool *pool = mip->cutpool;
  const double *slack = d->lpresult->slack;
  for (int i = m; i < mlp && pool && slack; i++) {
    int k = i - m;
    if (k >= pool->relaxlist.count) break;
    const CutRec *c = pool->relaxlist.cuts[k];
    if (d->rowstat[i] == 0 && c->type != CUT_MODELLAZY && !c->keep && slack[i] > 1e-5) rows[count++] = i;
  }
  addwork(counter, 3.0 * std::max(mlp - m, 0));
  if (count == 0) return 0;
  if (int rc = excludedynrows(lp, count, rows.p)) return rc;
  if (int rc = applypendingchanges(lp)) return rc;
  double iters = d->lpresult->itercount;
  if (int rc = resolvenodelp(node, relax, w, counter)) return rc;
  d = (*node)->data;
  if (d->lpresult && d->lpresult->itercount > iters && d->lpresult->lpstatus == TVK_OPTIMAL && d->status == NODE_BRANCH)
    return recordlpranges(d, w);
  return 0;
}

// An infeasible relaxation with a proof (multipliers that sum the rows
// into a row no point within the node's bounds meets) gives a conflict
// row for the worker's store.
// Before that, the proof gives cuts for the rest of the search, and is
// pushed away from the bounds changed along the node's path so that it
// holds in a larger part of the tree.
int proofconflict(NodeHandle *node, WorkerContext *w, MipRelax *relax, WorkCounter *counter) {
  NodeData *d = node->data;
  NodeLpResult *r = d->lpresult;
  if (!r || r->lpstatus != TVK_INFEASIBLE) return 0;
  MipWork *mip = d->mip;
  const CutPool *pool = mip->cutpool;
  if (relax && pool && pool->relaxlist.count < pool->cutlimit) {
    if (int rc = infeascutnode(node, relax, counter)) return rc;
    if (r->lpstatus != TVK_INFEASIBLE) return 0;
  }
  if (r->proofrow < 0 || !(r->proofnorm >= 1e-4) || !r->proofvals) return 0;
  if (relax && mipenv(mip)->TORV_PAR_INFPROOFPUSH != 0)
    if (int rc = pushinfproof(relax, node, counter)) return rc;
  int n = nodecols(node);
  // The proof row sense·(proofvals·x) <= sense·rhs, over the columns.
  double sign = r->proofsense < 0 ? -1.0 : 1.0;
  return addproofrow(w, node, r->proofvals, n, nullptr, '<', 0, nullptr, nullptr, r->proofrhs, sign, counter);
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
  // Probing on the node's fractional binaries; a node it proves infeasible
  // skips dual fixing. The record's root is left to root processing, which
  // probes it in sequence: probed again here it would learn by the node
  // loop's mode (queued or applied at once), so its bound would depend on
  // the thread count.
  if (d->status == NODE_BRANCH && !isrecordroot(*node) && mipenv(mip)->TORV_PAR_ROOTPROBE != 0 &&
      static_cast<double>(mip->model->pdata->numnz) <= 2e9) {
    if (int rc = probebinaries(*node, w, counter)) return rc;
    d = (*node)->data;
    // Shaving the other integer columns, asked for in a main solve.
    if (d->status == NODE_BRANCH && mipenv(mip)->TORV_PAR_ROOTPROBE >= 2 && mipenv(mip)->submiplevel == 0) {
      if (int rc = probenodeextra(*node, w, counter)) return rc;
      d = (*node)->data;
    }
  }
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
  // effects. After a restart they are tried on the LP first.
  if (d->cutsallowed && d->status == NODE_BRANCH) {
    int ncuts = 0;
    if (int rc = separatecuts(*node, relax, w, CUT_NODE_ROUND, &ncuts, w->cutmeters, w->cutstats, counter))
      return rc;
    MipWork *top = mip->top ? mip->top : mip;
    if (top->restarts >= 1)
      if (int rc = trialcuts(node, w, relax, counter)) return rc;
    d = (*node)->data;
  }
  if (int rc = dropdynamicrows(node, w, relax, counter)) return rc;
  if (int rc = proofconflict(*node, w, relax, counter)) return rc;
  d = (*node)->data;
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
