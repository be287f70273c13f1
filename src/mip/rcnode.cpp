// Reduced-cost fixing at nodes. A point of the node's subtree whose
// objective stays below the cutoff moves each column away from the bound
// it sits at by no more than gap / |reduced cost|; columns that cannot move
// at all are fixed, others get a tighter bound when it is worth keeping.
#include "mip/rcnode.h"

#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "env/errors.h"
#include "lp/lpwork.h"
#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "mip/rcpush.h"
#include "mip/relaxext.h"
#include "mip/adaptmap.h"
#include "mip/workerctx.h"
#include "mipsets/mipsets.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/node.h"
#include "node/process.h"
#include "runtime/modelkind.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

inline bool integralvalue(double v) { return v - std::floor(v + 1e-10) <= 1e-10; }

// The state of one call: the node's bounds and LP result, the reference
// bounds of the acceptance rule, the gap and the pending changes.
struct RcFix {
  NodeHandle **node;
  MipRelax *relax;
  MipWork *mip;
  Env *env;
  WorkCounter *counter;
  int n = 0;
  double *L = nullptr, *U = nullptr;  // the node's local bounds, tightened as changes are added
  const double *x = nullptr, *d = nullptr;
  const double *gl = nullptr, *gu = nullptr;
  const double *Lr = nullptr, *Ur = nullptr;
  const char *types = nullptr;
  const int64_t *adapt = nullptr;
  double g = 0, ghat = 0, cutoff = 0, inttol = 0, infbound = 1e30;
  BoundChangeList *list = nullptr;
  int resolve = 0, count = 0;

  bool atlower(int j) const { return x[j] - L[j] <= 1e-10; }
  bool atupper(int j) const { return x[j] - U[j] >= -1e-10; }
  bool special(int j) const {
    return (mip->sosmark && mip->sosmark[j]) || (mip->genmembers && mip->genmembers[j] > 0);
  }
  // Adds one change (sense '<' upper, '>' lower). A value that does not
  // tighten the node's bound is no change: counting it would only ask for
  // another solve of the same relaxation.
  int add(int j, char sense, double v, int unfiltered) {
    if (sense == '<' ? !(v < U[j] - 1e-6) : !(v > L[j] + 1e-6)) return 0;
    int before = list ? list->count : 0;
    int32_t c = j;
    if (int rc = addboundchgs(*node, &list, 1, &c, &v, &sense, unfiltered, counter)) return rc;
    if (list && list->count > before) {
      count++;
      if (sense == '<' ? x[j] > v + inttol : x[j] < v - inttol) resolve = 1;
    }
    return 0;
  }
  // The tightening that a reduced cost r (signed like one, |r| > 1e-6)
  // allows a column that is not fixed here: a column at its lower bound
  // with r > 0 stays within L + gap / |r|, one at its upper bound with
  // r < 0 within U - gap / |r|. Made only when the acceptance rule takes
  // it.
  int tighten(int j, double r) {
    double s = g / (std::fabs(r) - 1e-6);
    bool integer = types[j] != 'C';
    if (r > 0 && atlower(j)) {
      double W = L[j] + s;
      if (integer) W = std::floor(W + inttol);
      if (!(W < 1e6 || U[j] < infbound)) return 0;
      if (!acceptlocalbdchg(env, adapt, Lr, Ur, x, j, '<', special(j), W)) return 0;
      return add(j, '<', W, 0);
    }
    if (r < 0 && atupper(j)) {
      double W = U[j] - s;
      if (integer) W = std::ceil(W - inttol);
      if (!(W > -1e6 || L[j] > -infbound)) return 0;
      if (!acceptlocalbdchg(env, adapt, Lr, Ur, x, j, '>', special(j), W)) return 0;
      return add(j, '>', W, 0);
    }
    return 0;
  }
  int flush() { return flushboundchgs(node, relax, list, counter); }
};

// The LP fixing thresholds the simplex keeps for the columns of the
// relaxation (TORV_PAR_RCFIX 2 or 3), null when it keeps none.
const LpWork *lpthresholds(const MipRelax *relax, int n) {
  const LpWork *w = relax && relax->lpmodel ? relax->lpmodel->lpwork : nullptr;
  if (!w || w->rcfixmode <= 0 || !w->rcfixlb || !w->rcfixub || !w->vtype || w->n < n) return nullptr;
  return w;
}

inline double lpscale(const LpWork *w, int j) { return w->colscale ? w->colscale[j] : 1.0; }

// Stage 1: the reduced costs of the columns one by one. Integer columns at
// an integral value whose reduced cost exceeds the gap, or whose LP
// threshold lies above the cutoff, are fixed at their bound.
int directstage(RcFix &F, const LpWork *thr) {
  for (int j = 0; j < F.n; j++) {
    if (F.U[j] - F.L[j] <= 1e-10 || F.gu[j] - F.gl[j] <= 1e-10) continue;
    double dj = F.d[j], xj = F.x[j];
    char t = F.types[j];
    if (t != 'C' && integralvalue(xj)) {
      bool big = std::fabs(dj) > F.ghat;
      bool bythr = thr && thr->vtype[j] != 'C' && (F.cutoff < thr->rcfixlb[j] || F.cutoff < thr->rcfixub[j]);
      if (big || bythr) {
        int rc = 0;
        if (big) {
          double v = std::floor(xj + 0.5);
          if (std::fabs(v - F.L[j]) <= 1e-10 && dj > 0) rc = F.add(j, '<', v, 1);
          else if (std::fabs(v - F.U[j]) <= 1e-10 && dj < 0) rc = F.add(j, '>', v, 1);
        } else if (F.cutoff < thr->rcfixlb[j]) {
          if (std::fabs(thr->lb[j] * lpscale(thr, j) - F.L[j]) <= 1e-10) rc = F.add(j, '<', F.L[j], 1);
        } else if (std::fabs(thr->ub[j] * lpscale(thr, j) - F.U[j]) <= 1e-10) {
          rc = F.add(j, '>', F.U[j], 1);
        }
        if (rc) return rc;
        continue;
      }
    }
    if (t == 'B' || !(std::fabs(dj) > 1e-6)) continue;
    if (int rc = F.tighten(j, dj)) return rc;
  }
  workcounteradd(F.counter, (thr ? 13.0 : 8.0) * F.n);
  return 0;
}

// Stage 2: a column that cannot cross its domain within the gap reaches
// only so far from the bound it sits at; an implication b = v => column
// beyond that reach forces b = 1 - v.
int implicationstage(RcFix &F) {
  const BoundSet *bs = F.mip->bounds;
  if (!bs || !bs->impls || !bs->hgt || !bs->hlt) return 0;
  double visited = 0;
  for (int j = 0; j < F.n; j++) {
    double dj = F.d[j], width = F.U[j] - F.L[j];
    if (F.types[j] == 'B' || !(std::fabs(dj) > 1e-6) || width <= 1e-10 || !(std::fabs(dj) * width > F.g)) continue;
    bool lower = dj > 0 && F.atlower(j), upper = dj < 0 && F.atupper(j);
    if (!lower && !upper) continue;
    double reach = lower ? F.L[j] + F.g / (dj - 1e-6) : F.U[j] - F.g / (-dj - 1e-6);
    for (int t = lower ? bs->hgt[j] : bs->hlt[j]; t >= 0; t = bs->impls[t].nextcol) {
      const Implication &im = bs->impls[t];
      visited++;
      if (im.bin < 0 || im.col != j || !(lower ? im.bound > reach : im.bound < reach)) continue;
      int b = im.bin;
      if (b >= F.n || F.U[b] - F.L[b] <= 1e-10) continue;
      int rc = im.value == 1 ? F.add(b, '<', 0.0, 1) : F.add(b, '>', 1.0, 1);
      if (rc) return rc;
    }
  }
  workcounteradd(F.counter, 6.0 * visited + 5.0 * F.n);
  return 0;
}

// Stage 3 runs while its work stays within a share of the MIP work that
// shrinks with its success rate, from 20 % down to 1 %.
bool pushallowed(const RcFix &F, const WorkerContext *w) {
  const Env *env = F.env;
  if (env->TORV_PAR_PIPUSH == 0) return false;
  if (isnonlinear(F.relax->lpmodel)) return false;
  if (5.0 * env->MarkowitzTol < F.mip->tolerances[2]) return false;
  double a = w ? w->rcpushruns : 0, s = w ? w->rcpushsuccess : 0;
  const WorkTimer *meter = w ? &w->meters2[METER2_NODERCFIX] : &F.mip->meters2[METER2_NODERCFIX];
  double spent = worktimerwork(meter, F.counter);
  return std::max(0.2 * (s + 1) / (a + 1), 0.01) * F.mip->totalwork >= spent;
}

// Stage 3: the reduced costs strengthened by pushing row duals.
int pushstage(RcFix &F, WorkerContext *w) {
  Env *env = F.env;
  size_t len = static_cast<size_t>(F.n) + static_cast<size_t>(std::max(F.relax->lpmodel->pdata->numconstrs, 0));
  MipBuf<double> P(env);
  MipBuf<int32_t> flag(env);
  if (!P.alloc(len, 0.0) || !flag.alloc(static_cast<size_t>(F.n), 0)) return TVK_ERROR_OUT_OF_MEMORY;
  if (int rc = pushdualredcost(&(*F.node)->data, F.relax, P.p, flag.p, F.counter)) return rc;
  int before = F.count;
  for (int j = 0; j < F.n; j++) {
    if (F.U[j] - F.L[j] <= 1e-10) continue;
    double p = P[j];
    char t = F.types[j];
    if (t != 'C' && std::fabs(p) > F.ghat) {
      if (integralvalue(F.x[j])) {
        int rc = 0;
        if (p > 0 && F.atlower(j)) rc = F.add(j, '<', F.L[j], 1);
        else if (p < 0 && F.atupper(j)) rc = F.add(j, '>', F.U[j], 1);
        if (rc) return rc;
        continue;
      }
      if (t == 'B') continue;
    }
    if (t == 'B') continue;
    if (flag[j] == 0 && std::fabs(p) > std::fabs(F.d[j]) + 1e-6)
      if (int rc = F.tighten(j, p)) return rc;
  }
  workcounteradd(F.counter, 5.0 * F.n);
  if (int rc = F.flush()) return rc;
  if (w) {
    w->rcpushruns++;
    if (F.count > before) w->rcpushsuccess++;
  }
  return 0;
}

int runstages(RcFix &F, WorkerContext *w) {
  const LpWork *thr = lpthresholds(F.relax, F.n);
  if (int rc = directstage(F, thr)) return rc;
  if (int rc = implicationstage(F)) return rc;
  if (F.mip->pwlrc) {
    int extra = 0;
    int rc = rcfixpwl(F.mip, *F.node, &F.list, F.relax, &extra, F.counter);
    F.count += extra;
    if (rc) return rc;
    for (int j = 0; extra > 0 && j < F.n && !F.resolve; j++)
      if (F.x[j] < F.L[j] - F.inttol || F.x[j] > F.U[j] + F.inttol) F.resolve = 1;
  }
  if (int rc = F.flush()) return rc;
  // The push reads the node's bounds as the bounds the LP point sits at;
  // once a change has cut that point off, the next solve comes first.
  if (F.resolve || !pushallowed(F, w)) return 0;
  return pushstage(F, w);
}

}  // namespace

int rcfixnode(NodeHandle **node, WorkerContext *worker, MipRelax *relax, int *resolve, int *count,
              WorkCounter *counter) {
  *resolve = 0;
  *count = 0;
  NodeData *d = (*node)->data;
  MipWork *mip = d->mip;
  Env *env = mipenv(mip);
  const NodeLpResult *r = d->lpresult;
  if (env->TORV_PAR_RCFIX == 0 || !r || !r->rc || !r->x || !d->lb || !relax || !relax->lpmodel) return 0;
  RcFix F{node, relax, mip, env, counter};
  F.n = nodecols(*node);
  F.cutoff = getcutoff(mip);
  // The reduced costs belong to the node's last LP, so the gap is measured
  // from that LP's objective.
  F.g = F.cutoff - d->lpobj;
  if (!(F.cutoff < 1e100) || !(F.g >= 0)) return 0;
  F.ghat = std::max(F.g, 1e-6);
  F.L = d->lb;
  F.U = d->ub;
  F.x = r->x;
  F.d = r->rc;
  F.gl = getgloballb(mip);
  F.gu = getglobalub(mip);
  getrefbounds(*node, &F.Lr, &F.Ur);
  F.types = mip->vtypealt ? mip->vtypealt : mip->vtype;
  F.inttol = env->IntFeasTol;
  F.infbound = env->TORV_PAR_INFBOUND;
  if (relax->adaptrows) F.adapt = getadaptrowdata(mip->adaptmap);
  int rc = runstages(F, worker);
  freeboundchglist(env, &F.list);
  if (rc) return rc;
  *resolve = F.resolve;
  *count = F.count;
  return 0;
}

int transferlpfixings(NodeHandle **node, MipRelax *relax, WorkCounter *counter) {
  LpWork *lpw = relax && relax->lpmodel ? relax->lpmodel->lpwork : nullptr;
  if (!lpw || !lpw->rcfixmode || !lpw->rcfixcount) return 0;
  NodeData *d = (*node)->data;
  if (!d->lb || !lpw->vtype) return 0;
  MipWork *mip = d->mip;
  Env *env = mipenv(mip);
  const ProblemData *pd = currentpdata(relax->lpmodel);
  bool flips = pd->colflipped == 1 && pd->boundstate;
  bool root = isrecordroot(*node) != 0;
  int n = std::min(nodecols(*node), lpw->n);
  BoundChangeList *list = nullptr;
  int rc = 0, changes = 0;
  for (int j = 0; j < n && !rc; j++) {
    if (lpw->vtype[j] == 'C' || lpw->lb[j] != lpw->ub[j]) continue;
    double L = d->lb[j], U = d->ub[j];
    if (U - L <= 1e-10) continue;
    double v = lpw->lb[j] * lpscale(lpw, j);
    char sense;
    double value;
    if (std::fabs(v - L) <= 1e-10) {
      sense = '<';
      value = L;
    } else if (std::fabs(v - U) <= 1e-10 ||
               (flips && pd->boundstate[j] == 1 && L <= -1e30 && std::fabs(U + v) <= 1e-10)) {
      sense = '>';
      value = U;
    } else {
      continue;
    }
    changes++;
    if (root) {
      (sense == '<' ? d->ub : d->lb)[j] = value;
      rc = submitglobalbdchg(*node, j, sense, counter, value);
    } else {
      int32_t c = j;
      rc = addboundchgs(*node, &list, 1, &c, &value, &sense, 1, counter);
    }
  }
  workcounteradd(counter, 5.0 * n + 5.0 * changes);
  if (!rc && list && list->count > 0) {
    // The LP holds the fixings already: the move must not pass them to it
    // a second time.
    double loaded = relax->loadednode;
    relax->loadednode = -1;
    rc = flushboundchgs(node, relax, list, counter);
    if (!rc) relax->loadednode = loaded;
  }
  freeboundchglist(env, &list);
  if (rc) return rc;
  lpw->rcfixcount = 0;
  return 0;
}

}  // namespace tvk
