// Strong branching on the candidates whose pseudo-costs are not reliable
// yet: the candidates are ranked, the two children of each are estimated
// by one dual ratio test per side when the iteration limit asks for
// estimates only, and solved as LP trials (on threads where allowed)
// otherwise; the results teach the pseudo-costs, and a side that is cut
// off fixes the column at the node.
#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "env/errors.h"
#include "lp/lpres.h"
#include "lp/lpwork.h"
#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "mip/workerctx.h"
#include "mipsets/mipsets.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/branch.h"
#include "node/node.h"
#include "node/pcost.h"
#include "node/strongbranch.h"
#include "runtime/thread.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace tvk {

namespace {

inline void addwork(WorkCounter *c, double w) {
  if (c) c->work += w;
}

constexpr double UNSET = -1e100;

// Ranks the r candidates from a: pseudo-cost product scores, with the
// candidates that lack an observation in some direction scored by the
// cheap estimate above every pseudo-cost score. order receives list
// positions, best first (ties keep list order).
int rankcandidates(NodeHandle *node, WorkerContext *worker, MipRelax *relax, int a, int r, const int32_t *cols,
                   double **cache, int32_t *order, WorkCounter *counter) {
  NodeData *d = node->data;
  MipWork *mip = d->mip;
  Env *env = mipenv(mip);
  const double *x = d->lpresult->x;
  PseudoCostSet *P = branchpcostset(mip, worker, 0), *P2 = branchpcostset(mip, worker, 1);
  PseudoCostSet *I = branchpcostset(mip, worker, 2);
  MipBuf<double> score(env);
  if (!score.alloc(static_cast<size_t>(r) + 1, 0.0)) return TVK_ERROR_OUT_OF_MEMORY;
  double X = 0.0;
  for (int k = 0; k < r; k++) {
    int j = cols[a + k];
    double dn, up;
    branchpcostscore(worker, P, P2, j, x[j], &dn, &up);
    score[k] = productscore(dn, up);
    X = std::max(X, score[k]);
  }
  addwork(counter, 8.0 * r);
  int flag = gapclosed(d);
  int ncols = mip->model->pdata->numvars;
  Model *lp = relax ? relax->lpmodel : nullptr;
  // Unreliable here means no observation at all in some direction.
  int32_t saved = P ? P->reliability : 1;
  if (P) P->reliability = 1;
  int rc = 0;
  for (int k = 0; k < r && !rc; k++) {
    int j = cols[a + k];
    if (P && !ispcostunreliable(worker, node, P, j)) continue;
    double f = x[j] - std::floor(x[j]), ed, eu;
    if ((rc = estimatebranchcost(node, lp, flag, j, cache, &ed, &eu, counter, f, 1.0 - f))) break;
    double id, iu;
    branchpcostscore(worker, I, nullptr, j, 0.5, &id, &iu);
    score[k] = (productscore(ed, eu) + 2.0 * X) * (1.0 + 0.001 * productscore(id, iu) / std::max(ncols, 1));
  }
  if (P) P->reliability = saved;
  addwork(counter, 3.0 * r);
  if (rc) return rc;
  for (int k = 0; k < r; k++) order[k] = a + k;
  std::stable_sort(order, order + r, [&](int32_t p, int32_t q) { return score[p - a] > score[q - a]; });
  return 0;
}

// Estimates of the two children of the ranked candidates from one dual
// ratio test per side, until the scores stall or both sides of a candidate
// are cut off.
void estimatetrials(Model *lp, const double *x, const int32_t *cols, const int32_t *order, int K, int stalllimit,
                    double z, double g, double *edown, double *eup, WorkCounter *counter) {
  double best = -1e100;
  int stall = 0;
  for (int k = 0; k < K; k++) {
    int p = order[k];
    int j = cols[p];
    double lo = std::floor(x[j]), hi = lo + 1.0, dv = 0.0, uv = 0.0;
    pivotobjbounds(lp, j, &dv, &uv, counter, x[j], lo, hi);
    edown[p] = dv;
    eup[p] = uv;
    addwork(counter, 6.0);
    if (dv < g && uv < g) {
      double s = productscore(dv - z, uv - z);
      if (s > best) {
        best = s;
        stall = 0;
      } else if (++stall >= stalllimit) {
        return;
      }
    } else if (dv >= g && uv >= g) {
      return;
    } else {
      stall = 0;
    }
  }
}


// Threads for the trials: one during parallel search or under the default
// candidate limit, else the top record's threads less those it keeps busy.
int sbthreads(MipWork *mip, bool parallel, int maxcands) {
  if (parallel || maxcands == -1) return 1;
  MipWork *top = mip->top ? mip->top : mip;
  int t = top->threads;
  if (t < 1) t = getthreadcount(mipenv(mip));
  if (mip->busythreads > 0) t -= mip->busythreads;
  return std::max(t, 1);
}

// LP trials of the K ranked candidates (list positions in order) from the
// relaxation's optimal basis, each child re-solved with the dual simplex
// under the pseudo-cost set's iteration limit; the values go to the
// estimate arrays at the candidates' positions.
int lptrials(NodeHandle *node, Model *lp, MipWork *mip, bool root, const int32_t *cols, const int32_t *order, int K,
             int threads, int stalllimit, double budget, double *edown, double *eup, PseudoCostSet *P,
             WorkCounter *counter) {
  Env *env = lp->env;
  int n = lp->pdata ? lp->pdata->numvars : 0, nm = mip->model->pdata->numvars;
  MipBuf<int> cand(env);
  MipBuf<double> dn(env), up(env);
  MipBuf<char> types(env);
  if (!cand.alloc(static_cast<size_t>(K), 0) || !dn.alloc(static_cast<size_t>(K), -1e100) ||
      !up.alloc(static_cast<size_t>(K), -1e100) || !types.alloc(static_cast<size_t>(n) + 1, 'C'))
    return TVK_ERROR_OUT_OF_MEMORY;
  for (int j = 0; j < n && j < nm; j++) types[j] = mip->vtype[j];
  for (int k = 0; k < K; k++) cand[k] = cols[order[k]];
  double savedlimit = env->IterationLimit;
  if (P->sbiterlimit > 1) env->IterationLimit = P->sbiterlimit;
  double iters = 0;
  int rc = threadedstrongbranch(lp, node, root ? mip->symmetry : nullptr, K, cand.p, threads, types.p, stalllimit,
                                budget, dn.p, up.p, &iters, counter);
  env->IterationLimit = savedlimit;
  P->sbtotal += iters;
  if (rc) return rc;
  for (int k = 0; k < K; k++) {
    edown[order[k]] = dn[k];
    eup[order[k]] = up[k];
  }
  return 0;
}

}  // namespace

int reliabilitysb(NodeHandle **nodep, WorkerContext *worker, MipRelax *relax, int a, int r, int32_t *cols,
                  double *edown, double *eup, int *fixpos, int *infeasible, double budget, WorkCounter *counter) {
  *fixpos = -1;
  *infeasible = 0;
  if (r <= 0) return 0;
  NodeHandle *node = *nodep;
  NodeData *d = node->data;
  MipWork *mip = d->mip;
  Env *env = mipenv(mip);
  const NodeLpResult *res = d->lpresult;
  const double *x = res->x;
  PseudoCostSet *P = branchpcostset(mip, worker, 0);
  if (!P) return 0;
  bool parallel = isparallelsearch(mip) != 0;
  double z = d->lpobj, cutoff = getcutoff(mip);
  bool hascutoff = cutoff < 5e99;
  double g = hascutoff ? cutoff : 5e99;
  double S = std::pow(1.0 / (d->depth + 1), hascutoff ? 0.1 : 0.2);
  int k = env->TORV_PAR_SBMAXCANDS, stalllimit = 2000000000;
  if (k == -1) {
    k = 100;
    stalllimit = 2;
  }
  int K = std::min(r, k);
  MipBuf<int32_t> order(env);
  if (!order.alloc(static_cast<size_t>(r) + 1, 0)) return TVK_ERROR_OUT_OF_MEMORY;
  double *cache = nullptr;
  auto done = [&](int rc) {
    envfreep(env, &cache);
    return rc;
  };
  if (r > K || r > stalllimit) {
    if (int rc = rankcandidates(node, worker, relax, a, r, cols, &cache, order.p, counter)) return done(rc);
  } else {
    for (int t = 0; t < r; t++) order[t] = a + t;
  }
  for (int t = a; t < a + r; t++) edown[t] = eup[t] = UNSET;
  addwork(counter, 2.0 * r);
  Model *lp = relax ? relax->lpmodel : nullptr;
  if (P->sbiterlimit == 1) {
    // The ratio tests read the relaxation's current basis, which must be
    // the node's optimal one.
    if (lp && lp->lpwork && lp->status == TVK_OPTIMAL && relax->loadednode == node->number)
      estimatetrials(lp, x, cols, order.p, K, stalllimit, z, g, edown, eup, counter);
  }
  bool root = isrecordroot(node) != 0;
  if (P->sbiterlimit != 1 && lp && K > 0 && lpreadyforsb(lp) && relax->loadednode == node->number) {
    if (int rc = lptrials(node, lp, mip, root, cols, order.p, K, sbthreads(mip, parallel, env->TORV_PAR_SBMAXCANDS),
                          stalllimit, budget, edown, eup, P, counter))
      return done(rc);
  }
  double rootbound = -1e100;
  for (int t = a; t < a + r; t++) {
    int j = cols[t];
    if (!root || !mip->bounds || mip->vtype[j] == 'C') continue;
    double dv = edown[t], uv = eup[t];
    if (dv > z + 1e-10 && dv < g)
      if (int rc = setcutoffbd(mip, j, '>', nullptr, dv, std::ceil(x[j]))) return done(rc);
    if (uv > z + 1e-10 && uv < g)
      if (int rc = setcutoffbd(mip, j, '<', nullptr, uv, std::floor(x[j]))) return done(rc);
    if (dv > UNSET && uv > UNSET) rootbound = std::max(rootbound, std::min(dv, uv));
  }
  if (root) {
    addwork(counter, 5.0 * r);
    if (!parallel && rootbound > -1e100) raisenodesetbound(mip->top ? mip->top : mip, rootbound);
  }
  BoundChangeList *list = nullptr;
  for (int t = a; t < a + r; t++) {
    int j = cols[t];
    bool integer = mip->vtype[j] != 'C';
    double f = x[j] - std::floor(x[j]);
    double m = integer ? -f : -std::fabs(x[j]), l = integer ? 1.0 - f : 1.0;
    double d0 = edown[t], u0 = eup[t];
    double dv = std::max(d0, z), uv = std::max(u0, z);
    edown[t] = dv;
    eup[t] = uv;
    bool dcut = d0 > UNSET && dv >= g, ucut = u0 > UNSET && uv >= g;
    // A side cut off by the cutoff teaches the gain up to the cutoff and,
    // for an integer column, fixes the column to the other side.
    auto cutside = [&](double step, const char *sense, double v) {
      if (hascutoff) addpcostobs(P, j, step, (g - z) * S);
      if (!integer || !env->TORV_PAR_SBFIX) return 0;
      int32_t c = j;
      if (int rc = addboundchgs(node, &list, 1, &c, &v, sense, 0, counter)) {
        freeboundchglist(env, &list);
        return rc;
      }
      *fixpos = t;
      return 0;
    };
    if (d0 > UNSET) {
      if (!dcut) {
        if (u0 > UNSET && uv < g && worker)
          if (int rc = storesbcache(env, worker, P, j, x[j], m, (dv - z) * S, l, (uv - z) * S)) return done(rc);
        addpcostobs(P, j, m, (dv - z) * S);
      } else if (int rc = cutside(m, ">", std::ceil(x[j]))) {
        return done(rc);
      }
    }
    if (u0 > UNSET) {
      if (!ucut)
        addpcostobs(P, j, l, (uv - z) * S);
      else if (int rc = cutside(l, "<", std::floor(x[j])))
        return done(rc);
    }
    if (dcut && ucut) *infeasible = 1;
  }
  addwork(counter, 7.0 * r);
  int rc = 0;
  if (list) {
    rc = flushboundchgs(nodep, relax, list, counter);
    freeboundchglist(env, &list);
  }
  return done(rc);
}

}  // namespace tvk
