// The two push phases of crossover, written once over the scalar of the
// LpWork (double, or quad for the binary128 instance).
//
// The primal push moves every superbasic variable onto a bound or into the
// basis; the dual push moves every basic variable with a reduced cost out
// of it. Both pivot on the LpWork's factor. The primal push may solve the
// columns of the next items on worker threads against the factor as it
// stands; an item's solve is used only while the factor has not changed
// since, otherwise the calling thread solves it again, and only the work of
// the solve that is used is charged. So the pivots, the result and the work
// are those of a run on one thread, whatever the number of threads.
//
// With many items a sweep runs in mark mode: the rows (primal push) or
// positions (dual push) that the sweep's basis changes reach are marked,
// items that touch them wait for the next sweep, and the factor updates of
// the basis changes wait as well, since the solves of the other items come
// out the same with or without them (so batch solves stay usable). The
// waiting updates are applied together, each spike brought up to date with
// the update terms of the ones before, or a refactorisation takes them in.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "crossover/crossover.h"
#include "crossover/xcommon.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/limits.h"
#include "env/log.h"
#include "factor/factor.h"
#include "lp/basishelp.h"
#include "lp/lpwork.h"
#include "lp/quaddbl.h"
#include "lp/simplexlog.h"
#include "model/callback.h"
#include "model/model.h"
#include "runtime/lock.h"
#include "runtime/malloc.h"
#include "runtime/sort.h"
#include "runtime/thread.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

template <class T> inline T fd(double x) { return Scalar<T>::fromdouble(x); }
template <class T> inline double td(T x) { return Scalar<T>::todouble(x); }
template <class T> inline double ad(T x) { return std::fabs(Scalar<T>::todouble(x)); }

constexpr int MAXSLOTS = 64;


// The column of variable v (structural, or the unit slack column) packed
// into in.
template <class T> void loadcolumn(const LpWork *lp, int v, SparseVecT<T> *in) {
  if (v >= lp->n) {
    in->count = 1;
    in->ind[0] = v - lp->n;
    in->val[0] = T(1);
    return;
  }
  int k = 0;
  for (int64_t e = lp->colbeg[v]; e < lp->colbeg[v] + lp->collen[v]; e++) {
    in->ind[k] = lp->rowind[e];
    in->val[k] = fd<T>(lp->val[e]);
    k++;
  }
  in->count = k;
}

// B^-1 a_v into b.out with the buffers of b; the operation count into *w.
template <class T> int solvecolumn(const LpWork *lp, const LuFactorT<T> *f, int v, SolveBuf<T> &b, double *w) {
  loadcolumn(lp, v, &b.in);
  return ftranconcurrent(f, &b.in, &b.out, &b.spike, b.dense, b.mark, b.idx, w);
}

// A solved vector made dense by position into col, its nonzeros (above
// tol) listed in nz; returns their number.
template <class T> int scatter(const SparseVecT<T> &v, int m, T *col, int32_t *nz, double tol) {
  int k = 0;
  if (v.count < 0) {
    for (int i = 0; i < m; i++) {
      if (ad(v.val[i]) > tol) {
        col[i] = v.val[i];
        nz[k++] = i;
      }
    }
    return k;
  }
  for (int t = 0; t < v.count; t++) {
    if (ad(v.val[t]) > tol) {
      col[v.ind[t]] = v.val[t];
      nz[k++] = v.ind[t];
    }
  }
  return k;
}

template <class T> void clearlist(T *col, const int32_t *nz, int k) {
  for (int t = 0; t < k; t++) col[nz[t]] = T(0);
}

// The refactorisation reason for the next basis change, pending more
// changes waiting before it (mark mode); 0 lets the update go on.
template <class T> int refactorreasonof(const LpWork *lp, const LuFactorT<T> *f, int pending) {
  return pushrefactorreason(f->updatecount + pending, f->updatelimit, f->lsize, f->usize, f->spikennzsum, f->etannz,
                            lp->m, lp->partialsize, lp->numtrouble);
}

// Refactorises until the basis update stops asking to be called again: 0,
// or a code; a status below -999 becomes 1 and asks for a restart.
template <class T> int refactor(LpWork *lp, int reason, int *restart, WorkTimer *timer, WorkCounter *work) {
  lp->refactorreason = reason;
  lp->leaverow = lp->entercol = -1;
  if (timer) worktimerstart(timer, work);
  int rc;
  while ((rc = updatebasis<T>(lp, work)) == 1) {
  }
  if (timer) worktimerstop(timer, work);
  lp->refactorreason = 0;
  if (rc == 12) {
    *restart = 1;
    return 0;
  }
  if (rc > 1) return rc;
  if (lp->status < -999) {
    lp->status = 1;
    *restart = 1;
  }
  return 0;
}

// Entry r of a solved vector, packed or dense by position.
template <class T> T entryat(const SparseVecT<T> &v, int r) {
  if (v.count < 0) return v.val[r];
  for (int t = 0; t < v.count; t++)
    if (v.ind[t] == r) return v.val[t];
  return T(0);
}

// Whether the solved entry at the pivot position agrees with the pivot of
// the tableau row: | |solved| - |row pivot| | within the record's relative
// pivot-error tolerance times (1 + |solved|).
thread_local bool pivottolset = false;
thread_local double pivottolgiven = 0;

inline bool pivotagrees(const LpWork *lp, double solved, double rowpivot) {
  double a = std::fabs(solved);
  double tol = pivottolset ? pivottolgiven : lp->bigtol;
  return std::fabs(a - std::fabs(rowpivot)) <= tol * (1 + a);
}

// One basis change: variable e enters at position r, the basic variable
// there leaves with status leavestatus. The column of e is solved once more
// through the factor's own FTRAN so that the update has its spike. With
// inaccurate given, the change is made only when e is nonbasic and the
// solved column's entry at r agrees with rowpivot (pivotagrees); otherwise
// *inaccurate is set and nothing changes.
template <class T>
int changebasis(LpWork *lp, int e, int r, int leavestatus, int *refactored, int *restart, WorkTimer *timer,
                WorkCounter *work, double rowpivot = 0, int *inaccurate = nullptr) {
  LuFactorT<T> *f = lpfactor<T>(lp);
  SimplexVecs<T> &v = lpvecs<T>(lp);
  *refactored = 0;
  loadcolumn(lp, e, v.workvec1);
  ftran(f, v.workvec1, v.pivotcol, 1, work);
  if (inaccurate && (lp->vstat[e] >= 0 || !pivotagrees(lp, td(entryat(*v.pivotcol, r)), rowpivot))) {
    *inaccurate = 1;
    return 0;
  }
  int p = f->basishead[r];
  lp->vstat[p] = leavestatus;
  lp->vstat[e] = r;
  f->basishead[r] = e;
  lp->leaverow = r;
  lp->entercol = e;
  int count = lp->refactorcount;
  if (int why = refactorreasonof(lp, f, 0)) lp->refactorreason = why;
  if (timer) worktimerstart(timer, work);
  int rc;
  while ((rc = updatebasis<T>(lp, work)) == 1) {
  }
  if (timer) worktimerstop(timer, work);
  lp->refactorreason = 0;
  lp->leaverow = lp->entercol = -1;
  lp->runiters++;
  *refactored = lp->refactorcount != count;
  if (rc == 12) {
    *restart = 1;
    return 0;
  }
  if (rc > 1) return rc;
  if (lp->status < -999) {
    lp->status = 1;
    *restart = 1;
  }
  return 0;
}

// The value a nonbasic variable holds for the solves.
inline double nonbasicvalue(const LpWork *lp, int v, int st, const double *x) {
  return crossovernonbasicvalue(lp, v, st, x);
}

// The callback and the limits at an item; 0 to go on, 1 to stop (with the
// limit status on the record), or an error in *rc.
int pollitem(LpWork *lp, WorkCounter *work, int *rc) {
  Env *env = lpenv(lp);
  *rc = 0;
  if (env && hasactivecallback(env)) {
    if ((*rc = invokecb(env, nullptr, CB_SIMPLEX, nullptr, 0, work ? &work->work : nullptr))) return 1;
  }
  int code = env ? checklimits(env, work) : 0;
  if (!code) code = checksimplexlimits(lp, work);
  if (code) {
    lp->status = code;
    return 1;
  }
  return 0;
}

// The restart test of either push: V the infeasibility sum when the
// interior solution was optimal, else 1.
bool poorbasis(double kappa, double V, int initstatus, int norestart) {
  if (kappa > 1e30) return true;
  if (norestart) return false;
  double v = initstatus == 2 ? V : 1.0;
  return kappa > 1e14 || v > 1e10 || v * kappa > 1e16;
}

double kappaof(LpWork *lp, WorkCounter *work) {
  double k = 0;
  if (lp->model && computekappa(lp->model, &k, work)) return 0;
  return k;
}

// ---- Primal push -------------------------------------------------------------

// The shared part of a batch of column solves: the items, their results and
// the next-item counter under the list mutex.
template <class T> struct Batch {
  const LpWork *lp = nullptr;
  const LuFactorT<T> *f = nullptr;
  int count = 0;
  int next = 0;
  Mutex mutex{};
  int var[MAXSLOTS];
  double work[MAXSLOTS];
  SolveBuf<T> *slot = nullptr;   // per item: the result lives in slot[k].out
  SolveBuf<T> *task = nullptr;   // per task: work arrays
};

template <class T> struct TaskArg {
  Batch<T> *batch;
  int task;
};

// The body of one worker: items from the shared counter, each solved with
// the task's own work arrays into the item's slot.
template <class T> void pushftrantask(void *arg) {
  TaskArg<T> *a = static_cast<TaskArg<T> *>(arg);
  Batch<T> *b = a->batch;
  SolveBuf<T> &own = b->task[a->task];
  for (;;) {
    lockmutex(b->mutex);
    int k = b->next < b->count ? b->next++ : -1;
    unlockmutex(b->mutex);
    if (k < 0 || b->var[k] < 0) break;
    SolveBuf<T> &s = b->slot[k];
    loadcolumn(b->lp, b->var[k], &s.in);
    b->work[k] = 0;
    ftranconcurrent(b->f, &s.in, &s.out, &s.spike, own.dense, own.mark, own.idx, &b->work[k]);
  }
}

}  // namespace

namespace {

// The two-pass test shared by the push's ratio tests. relax is the Harris
// relaxation of the first pass; with violated, a basic variable outside its
// bounds blocks where it reaches the bound it violates, otherwise it never
// blocks on its way back and blocks at the far bound. *pivot receives the
// chosen |alpha|.
template <class T>
int pushratio(const LpWork *lp, const int32_t *head, const T *col, const int32_t *nz, int k, const T *xb, int dir,
              double tol, double relax, bool lengthpref, bool violated, double *step, double *pivot) {
  double inf = lp->infbound;
  // The room of position i in the direction of the move, or a negative
  // value when it does not block; g is the rate at which it is used up.
  auto room = [&](int i, double *g, double extra) {
    double a = td(col[i]);
    if (std::fabs(a) < 1e-9) return -1.0;
    int v = head[i];
    double xv = td(xb[i]);
    *g = -dir * a;
    double r;
    if (*g < 0) {
      if (xv < lp->lb[v] - tol) return -1.0;
      if (violated && xv > lp->ub[v] + tol) r = xv - lp->ub[v];
      else if (lp->lb[v] <= -inf) return -1.0;
      else r = xv - lp->lb[v];
    } else {
      if (xv > lp->ub[v] + tol) return -1.0;
      if (violated && xv < lp->lb[v] - tol) r = lp->lb[v] - xv;
      else if (lp->ub[v] >= inf) return -1.0;
      else r = lp->ub[v] - xv;
    }
    return std::max(0.0, r + extra);
  };
  double bound = 1e300, g = 0;
  for (int q = 0; q < k; q++) {
    double w = room(nz[q], &g, relax);
    if (w >= 0) bound = std::min(bound, w / std::fabs(g));
  }
  *step = 1e300;
  *pivot = 0;
  if (bound >= 1e300) return -1;
  int r = -1;
  double best = 0;
  for (int q = 0; q < k; q++) {
    int i = nz[q];
    double w = room(i, &g, 0.0);
    if (w < 0) continue;
    double ratio = w / std::fabs(g), size = std::fabs(g);
    if (ratio > bound) continue;
    if (lengthpref) {
      int v = head[i];
      int len = v < lp->n ? lp->collen[v] : 1;
      size *= 1 + std::min(len - 1, 10) / 10.0;
    }
    if (size > best) {
      best = size;
      r = i;
      *step = ratio;
      *pivot = std::fabs(g);
    }
  }
  return r;
}

}  // namespace

template <class T>
int pushratiotest(const LpWork *lp, const int32_t *head, const T *col, const int32_t *nz, int k, const T *xb,
                  int dir, double tol, bool lengthpref, double *step) {
  double pivot;
  return pushratio(lp, head, col, nz, k, xb, dir, tol, tol, lengthpref, false, step, &pivot);
}

template <class T>
int pushratiotestinf(const LpWork *lp, const int32_t *head, const T *col, const int32_t *nz, int k, const T *xb,
                     int dir, double tol, double *step) {
  double pivot;
  return pushratio(lp, head, col, nz, k, xb, dir, tol, tol, false, true, step, &pivot);
}

template <class T>
int pushratiotestrobust(const LpWork *lp, const int32_t *head, const T *col, const int32_t *nz, int k, const T *xb,
                        int dir, double tol, double *step) {
  int best = -1;
  double beststep = 1e300, bestpivot = 0;
  for (double relax = tol; relax <= 1000 * tol * 1.0000001; relax *= 10) {
    double st = 1e300, pivot = 0;
    int r = pushratio(lp, head, col, nz, k, xb, dir, tol, relax, false, true, &st, &pivot);
    if (r < 0) break;
    if (pivot > bestpivot) {
      best = r;
      beststep = st;
      bestpivot = pivot;
    }
    if (pivot >= 1e-3) break;
  }
  *step = beststep;
  return best;
}

// The dual ratio test of the dual push, in the signs of a variable at its
// lower bound: alpha' and d' are negated for variables at their upper bound.
template <class T>
int dualpushentering(const LpWork *lp, int k, int newst, const int32_t *touched, int nt, const T *alpha,
                     const double *d, DualRatioWork *wk, double *theta, int *fromsuper) {
  const int n = lp->n;
  const double X = lp->opttol;
  // Entries of the test: j, alpha' and d' (k's own entry last).
  int ne = 0, ns = 0;
  int32_t *ej = wk->ent, *sj = wk->super;
  double *ea = wk->a, *ed = wk->d;
  double lim[2] = {-1e300, 1e300};  // bound of the negative and the positive side
  double pos = 0, neg = 0, biggestneg = 0;
  auto add = [&](int j, double a, double dj) {
    ej[ne] = j;
    ea[ne] = a;
    ed[ne] = dj;
    ne++;
    double h = (std::max(dj, 0.0) + X) / a;
    if (a > 0) lim[1] = std::min(lim[1], h);
    else lim[0] = std::max(lim[0], h);
    if (dj < -X) (a > 0 ? pos : neg) += std::fabs(a);
    if (dj < 0) biggestneg = std::max(biggestneg, std::fabs(a));
  };
  for (int q = 0; q < nt; q++) {
    int j = touched[q];
    double a = td(alpha[j]);
    int st = lp->vstat[j];
    if (j == k || st >= 0 || st == -4 || st == -5 || std::fabs(a) <= 1e-10) continue;
    if (lpfixedrange(lp->ub[j] - lp->lb[j], lp->obj[j], lp->fixtol)) continue;
    if (st == -3 || st == -6) {
      sj[ns++] = j;
      continue;
    }
    double s = st == -2 ? -1.0 : 1.0;
    add(j, s * a, s * d[j]);
  }
  int own = ne;
  if (newst == -1 || newst == -2) {
    double s = newst == -2 ? -1.0 : 1.0;
    add(k, s, s * d[k]);
  }
  double g0 = std::min(std::max(biggestneg, 1e-6), 0.001);
  double g = g0;
  // The best entry of one side (0 negative, 1 positive) within its bound.
  auto side = [&](int sd) {
    int best = -1;
    for (int t = 0; t < own; t++) {
      double a = ea[t];
      // A dual-infeasible entry would step the wrong way.
      if ((a > 0) != (sd == 1) || ed[t] < -X) continue;
      double ratio = ed[t] / a;
      if (sd == 1 ? ratio > lim[1] : ratio < lim[0]) continue;
      int j = ej[t];
      double w = std::fabs(a) / (j < n ? std::max(1, lp->collen[j]) : 0.5);
      if (w > g) {
        g = w;
        best = t;
      }
    }
    return best;
  };
  int first = pos >= neg ? 0 : 1;
  int t = side(first);
  if (t < 0) t = side(1 - first);
  if (t < 0) {
    for (int u = 0; u < own; u++) {
      if (ed[u] >= 0) continue;
      if (t < 0 || std::fabs(ea[u]) > std::fabs(ea[t])) t = u;
    }
  }
  int e = t >= 0 ? ej[t] : -1;
  *fromsuper = 0;
  double thr = std::min(g, 0.001);
  for (int q = ns - 1; q >= 0; q--) {
    int j = sj[q];
    double a = td(alpha[j]);
    if (std::fabs(a) <= thr) continue;
    double ratio = d[j] / a;
    int sd = ratio >= 0 ? 1 : 0;
    if (!(sd == 1 ? ratio < lim[1] : ratio > lim[0])) continue;
    e = j;
    *fromsuper = 1;
    lim[sd] = ratio;
    if (thr < 0.01) thr = std::min(std::fabs(a), 0.01);
  }
  if (e < 0 || std::fabs(td(alpha[e])) < 1e-9) return -1;
  *theta = d[e] / td(alpha[e]);
  return e;
}

namespace {

// Mark mode's basis changes whose factor updates wait: per change the
// basis position, the entering variable and its spike (the solve after L
// and the etas), with the factor's update mark it was current at. Applied
// in order, each spike is first brought up to date with the update terms
// of the changes before it.
template <class T> struct WaitingUpdates {
  int npend = 0;
  int32_t pos[MAXSLOTS], var[MAXSLOTS], mark[MAXSLOTS];
  int64_t beg[MAXSLOTS + 1] = {0};
  int32_t *ind = nullptr;
  T *val = nullptr;
  int64_t cap = 0;

  bool alloc(Env *env, int m) {
    cap = 4 * (static_cast<int64_t>(m) + 1);
    ind = envalloc<int32_t>(env, static_cast<size_t>(cap));
    val = envalloc<T>(env, static_cast<size_t>(cap));
    return ind && val;
  }
  void release(Env *env) {
    envfreearray(env, ind);
    envfreearray(env, val);
    ind = nullptr;
    val = nullptr;
  }
  // No room for one more: the update limit of the factor, or a full list.
  bool full(const LuFactorT<T> *f) const { return f->updatecount + npend + 1 >= f->updatelimit || npend >= MAXSLOTS; }
  // The refactorisation that follows takes the changes in.
  void discard() {
    npend = 0;
    beg[0] = 0;
  }
  // Whether a column solved with the factor as it stands (dense by
  // position) would change with the waiting basis changes: it is exact
  // while it is zero at every one of their positions.
  bool touches(const T *col) const {
    for (int q = 0; q < npend; q++)
      if (Scalar<T>::abs(col[pos[q]]) > static_cast<T>(1e-13)) return true;
    return false;
  }
  int defer(Env *env, LpWork *lp, LuFactorT<T> *f, int e, int r, int leave, const SparseVecT<T> *sp, int at_mark);
  int flush(LpWork *lp, LuFactorT<T> *f, WorkTimer *timers, WorkCounter *work, int *restart, int *refactored);
};

// The basis change of e entering at position r is made (the leaving
// variable taking status leave) and its update waits with spike sp.
template <class T>
int WaitingUpdates<T>::defer(Env *env, LpWork *lp, LuFactorT<T> *f, int e, int r, int leave, const SparseVecT<T> *sp,
                             int at_mark) {
  int64_t at = beg[npend];
  if (at + sp->count > cap) {
    int64_t c = std::max(2 * cap, at + sp->count);
    if (!envresize(env, &ind, static_cast<size_t>(c)) || !envresize(env, &val, static_cast<size_t>(c)))
      return TVK_ERROR_OUT_OF_MEMORY;
    cap = c;
  }
  for (int t = 0; t < sp->count; t++) {
    int i = sp->ind[t];
    ind[at + t] = i;
    val[at + t] = sp->val[i];
  }
  pos[npend] = r;
  var[npend] = e;
  mark[npend] = at_mark;
  beg[npend + 1] = at + sp->count;
  npend++;
  int p = f->basishead[r];
  lp->vstat[p] = leave;
  lp->vstat[e] = r;
  f->basishead[r] = e;
  lp->runiters++;
  return 0;
}

// The waiting updates in the order of their basis changes. A
// refactorisation on the way (the update asking for one) factorises the
// whole basis and ends the list; *refactored tells whether one happened.
template <class T>
int WaitingUpdates<T>::flush(LpWork *lp, LuFactorT<T> *f, WorkTimer *timers, WorkCounter *work, int *restart,
                             int *refactored) {
  int count = lp->refactorcount;
  SparseVecT<T> *sp = f->spike;
  SparseVecT<T> *pc = lpvecs<T>(lp).pivotcol;
  int rc = 0;
  for (int q = 0; q < npend && lp->refactorcount == count; q++) {
    for (int t = 0; t < sp->count; t++) sp->val[sp->ind[t]] = T(0);
    int c = 0;
    for (int64_t e = beg[q]; e < beg[q + 1]; e++) {
      sp->ind[c++] = ind[e];
      sp->val[ind[e]] = val[e];
    }
    sp->count = c;
    double w = 0;
    applynewetas(f, mark[q], sp, &w);
    if (work) work->work += w;
    // The update's fill statistics count the spike in place of the
    // solved column, which was not kept.
    if (pc) {
      for (int t = 0; t < sp->count; t++) {
        pc->ind[t] = sp->ind[t];
        pc->val[t] = sp->val[sp->ind[t]];
      }
      pc->count = sp->count;
    }
    f->urowpos = -1;
    lp->leaverow = pos[q];
    lp->entercol = var[q];
    if (int why = refactorreasonof(lp, f, 0)) lp->refactorreason = why;
    if (timers) worktimerstart(&timers[XT_UPDATE], work);
    while ((rc = updatebasis<T>(lp, work)) == 1) {
    }
    if (timers) worktimerstop(&timers[XT_UPDATE], work);
    lp->refactorreason = 0;
    lp->leaverow = lp->entercol = -1;
    if (rc == 12) {
      *restart = 1;
      rc = 0;
      break;
    }
    if (rc > 1) break;
    rc = 0;
    if (lp->status < -999) {
      lp->status = 1;
      *restart = 1;
      break;
    }
  }
  discard();
  *refactored = lp->refactorcount != count;
  return rc;
}

template <class T> struct PrimalPush {
  LpWork *lp = nullptr;
  Env *env = nullptr;
  LuFactorT<T> *f = nullptr;
  int n = 0, m = 0;
  double *x = nullptr;
  double tol = 0;
  int initstatus = 0, norestart = 0, first = 0;
  PushResult *res = nullptr;
  WorkTimer *timers = nullptr;
  WorkCounter *work = nullptr;
  double inf = 0;
  int troublestart = 0, repairstart = 0;

  // Work arrays.
  T *xb = nullptr;     // basic values by position
  T *col = nullptr;    // solved column, dense by position
  int32_t *nz = nullptr;
  int32_t *items = nullptr;   // current sweep
  int32_t *later = nullptr;   // set aside for the next sweep
  int32_t *postponed = nullptr;  // per variable
  double *key = nullptr;
  SolveBuf<T> mainbuf;

  // Batching.
  int threads = 1, slots = 0;
  Batch<T> batch;
  int64_t batchversion = -1;
  int batchfirst = 0;   // sweep position of the batch's first item
  // The spike of the current item's solve and the update mark it is current at.
  SparseVecT<T> *itemspike = nullptr;
  int itemmark = 0;

  // Mark mode: the rows reached by the pivot rows of this sweep's basis
  // changes; an item with an entry in one of them may change with those
  // pivots and waits for the next sweep. The factor updates of the basis
  // changes wait meanwhile (the solves of the other items are the same
  // with or without them) and are applied together later.
  bool markmode = false;
  bool resetlist = false;
  int32_t *rowmark = nullptr;
  int32_t *aside = nullptr;
  WaitingUpdates<T> wait;
  double solvedlen = 0;
  int solves = 0;
  int formed = 0;      // items solved in batches of two or more
  bool nobatch = false;

  double V = 0;  // sum of primal infeasibilities of the basic values
  int ninf = 0;

  int alloc();
  void release();
  int64_t factorversion() const {
    return static_cast<int64_t>(lp->refactorcount) * 1000000007LL + f->etacount * 1000LL + f->updatecount;
  }
  void classify();
  void tally(const int32_t *nz, int k, int r, int v, int sign);
  int column(int pos, int count, int v, int *k);
  int formbatch(int pos, int count);
  bool touchesmarked(int v) const;
  int markpivotrow(int r);
  int defer(int e, int r, int leave);
  int flushpending(int *refactored);
  int basischange(int e, int r, int leave, int k, int *refactored);
  int item(int j, int pos, int count, int *outcome);
  int sweeps();
  void finish();
  int run();
};

template <class T> int PrimalPush<T>::alloc() {
  size_t N = static_cast<size_t>(n) + m + 1, M = static_cast<size_t>(m) + 1;
  xb = envzalloc<T>(env, M);
  col = envzalloc<T>(env, M);
  nz = envalloc<int32_t>(env, M);
  items = envalloc<int32_t>(env, N);
  later = envalloc<int32_t>(env, N);
  postponed = envzalloc<int32_t>(env, N);
  key = envalloc<double>(env, N);
  rowmark = envzalloc<int32_t>(env, M);
  aside = envalloc<int32_t>(env, N);
  if (!xb || !col || !nz || !items || !later || !postponed || !key || !rowmark || !aside || !wait.alloc(env, m) ||
      !mainbuf.alloc(env, m, n))
    return TVK_ERROR_OUT_OF_MEMORY;
  threads = std::min(std::max(getthreadcount(env), 1), MAXSLOTS);
  int s = m > 0 ? static_cast<int>(std::floor(0.5 * std::log(10.0 * m))) : 0;
  slots = std::min(threads, s);
  if (slots < 2) {
    slots = 0;
    return 0;
  }
  batch.slot = envzalloc<SolveBuf<T>>(env, static_cast<size_t>(slots));
  batch.task = envzalloc<SolveBuf<T>>(env, static_cast<size_t>(slots));
  if (!batch.slot || !batch.task) return TVK_ERROR_OUT_OF_MEMORY;
  for (int k = 0; k < slots; k++)
    if (!batch.slot[k].alloc(env, m, n) || !batch.task[k].alloc(env, m, n)) return TVK_ERROR_OUT_OF_MEMORY;
  if (newmutex(env, &batch.mutex)) return TVK_ERROR_OUT_OF_MEMORY;
  return 0;
}

template <class T> void PrimalPush<T>::release() {
  envfreearray(env, xb);
  envfreearray(env, col);
  envfreearray(env, nz);
  envfreearray(env, items);
  envfreearray(env, later);
  envfreearray(env, postponed);
  envfreearray(env, key);
  envfreearray(env, rowmark);
  envfreearray(env, aside);
  wait.release(env);
  mainbuf.release(env);
  if (batch.slot) {
    for (int k = 0; k < slots; k++) batch.slot[k].release(env);
    envfreearray(env, batch.slot);
  }
  if (batch.task) {
    for (int k = 0; k < slots; k++) batch.task[k].release(env);
    envfreearray(env, batch.task);
  }
  if (batch.mutex) freemutex(env, batch.mutex);
}

// x_B from the statuses and the nonbasic values, then V and the count of
// infeasible basic positions.
template <class T> void PrimalPush<T>::classify() {
  crossoverbasicvalues<T>(lp, x, xb, &mainbuf.in, &mainbuf.out, mainbuf.dense, mainbuf.mark, mainbuf.idx,
                          work);
  V = 0;
  ninf = 0;
  for (int i = 0; i < m; i++) {
    int v = f->basishead[i];
    double val = td(xb[i]);
    double viol = std::max(lp->lb[v] - val, val - lp->ub[v]);
    if (viol > tol) {
      V += viol;
      ninf++;
    }
  }
}

// Adds (sign 1) or takes away (sign -1) the violations beyond tol of the
// positions nz[0 .. k-1] to V and their count to ninf, with variable v at
// position r in place of the basic one (r -1: none), so that a step along
// a solved column keeps both up to date between the recomputations.
template <class T> void PrimalPush<T>::tally(const int32_t *nz, int k, int r, int v, int sign) {
  for (int q = 0; q < k; q++) {
    int i = nz[q];
    int b = i == r ? v : f->basishead[i];
    double val = td(xb[i]);
    double viol = std::max(lp->lb[b] - val, val - lp->ub[b]);
    if (viol > tol) {
      V += sign * viol;
      ninf += sign;
    }
  }
  if (ninf <= 0) {
    ninf = 0;
    V = 0;
  }
}

// Solves the batch of items from sweep position pos on: its size grows
// with the observed density of the solved columns.
template <class T> int PrimalPush<T>::formbatch(int pos, int count) {
  // Batches whose solves mostly go stale (a pivot of an earlier item
  // changes the factor) only cost the waits: the push goes on alone. The
  // choice changes which solves are made, never which are used.
  if (formed >= 32 && 2 * res->batched < formed) {
    nobatch = true;
    batch.count = 0;
    return 0;
  }
  int size = 1;
  if (solves > slots) {
    int dens = static_cast<int>(solvedlen / std::max(solves, 1) / 128.0);
    size = std::min(slots, std::max(1, std::min(threads, dens)));
  }
  int k = 0;
  for (int t = pos; t < count && k < size; t++) batch.var[k++] = items[t];
  batch.count = k;
  batch.next = 0;
  batch.lp = lp;
  batch.f = f;
  batchfirst = pos;
  batchversion = factorversion();
  if (k <= 1) {
    batch.count = 0;
    return 0;
  }
  formed += k;
  TaskArg<T> args[MAXSLOTS];
  ThreadTask *handles[MAXSLOTS];
  int ntask = std::min(k, slots);
  for (int t = 1; t < ntask; t++) {
    args[t] = {&batch, t};
    handles[t] = threadpoolsubmit(env, pushftrantask<T>, &args[t]);
  }
  args[0] = {&batch, 0};
  pushftrantask<T>(&args[0]);
  for (int t = 1; t < ntask; t++)
    if (handles[t]) threadpoolwait(env, handles[t]);
  // A task that could not be started left its items to the others; any
  // still unsolved are solved here.
  if (batch.next < batch.count) pushftrantask<T>(&args[0]);
  return 0;
}

// The solved column of item v at sweep position pos into col and nz; *k
// receives the nonzero count. A batch result serves while the factor is
// the one it was solved with (in mark mode the factor waits for the
// sweep's basis changes, so that the batch stays usable); otherwise the
// column is solved again, so that the solves used, and their work, are
// those of a run on one thread. itemspike and itemmark receive the spike
// of the solve used and the update mark it is current at.
template <class T> int PrimalPush<T>::column(int pos, int count, int v, int *k) {
  double w = 0;
  const SparseVecT<T> *out = nullptr;
  if (slots > 0 && !nobatch) {
    int at = pos - batchfirst;
    bool inbatch = batch.count > 0 && at >= 0 && at < batch.count && batch.var[at] == v;
    if (!inbatch && (batch.count == 0 || at >= batch.count || at < 0)) {
      formbatch(pos, count);
      at = 0;
      inbatch = batch.count > 0;
    }
    if (inbatch && batchversion == factorversion()) {
      out = &batch.slot[at].out;
      itemspike = &batch.slot[at].spike;
      w = batch.work[at];
      res->batched++;
    }
  }
  if (!out) {
    solvecolumn(lp, f, v, mainbuf, &w);
    out = &mainbuf.out;
    itemspike = &mainbuf.spike;
  }
  itemmark = factorupdatemark(f);
  if (work) work->work += w;
  *k = scatter(*out, m, col, nz, f->droptol > 0 ? f->droptol : 1e-14);
  solves++;
  solvedlen += *k;
  return 0;
}

// Mark mode: whether variable v has an entry in a marked row.
template <class T> bool PrimalPush<T>::touchesmarked(int v) const {
  if (v >= n) return rowmark[v - n] != 0;
  for (int64_t e = lp->colbeg[v]; e < lp->colbeg[v] + lp->collen[v]; e++)
    if (rowmark[lp->rowind[e]]) return true;
  return false;
}

// Marks the rows of e_r^T B^-1 (with the factor as it stands: its rows and
// those marked by the earlier pivots of the sweep cover the true pivot
// row). A dense result ends mark mode for the rest of the push: the
// deferred updates are applied and the list is taken up again from the
// items set aside.
template <class T> int PrimalPush<T>::markpivotrow(int r) {
  SparseVecT<T> &in = mainbuf.in, &out = mainbuf.out;
  in.count = 1;
  in.ind[0] = r;
  in.val[0] = T(1);
  btran(f, &in, &out, work);
  // A solve returned dense marks its nonzeros by position.
  int nnz = 0;
  if (out.count < 0) {
    for (int i = 0; i < m; i++) nnz += ad(out.val[i]) > 1e-14;
  } else {
    nnz = out.count;
  }
  if (10.0 * nnz <= m) {
    if (out.count < 0) {
      for (int i = 0; i < m; i++)
        if (ad(out.val[i]) > 1e-14) rowmark[i] = 1;
    } else {
      for (int t = 0; t < out.count; t++)
        if (ad(out.val[t]) > 1e-14) rowmark[out.ind[t]] = 1;
    }
    return 0;
  }
  markmode = false;
  resetlist = true;
  int refactored = 0;
  if (int rc = flushpending(&refactored)) return rc;
  classify();
  return 0;
}

template <class T> int PrimalPush<T>::defer(int e, int r, int leave) {
  if (int rc = wait.defer(env, lp, f, e, r, leave, itemspike, itemmark)) return rc;
  res->deferred++;
  return 0;
}

template <class T> int PrimalPush<T>::flushpending(int *refactored) {
  return wait.flush(lp, f, timers, work, &res->restart, refactored);
}

// The basis change of item e entering at position r (the leaving variable
// taking status leave), k the nonzeros of its solved column in col: in
// mark mode deferred while the update count allows, else the update of
// the factor with the item's own spike (no second solve of its column).
template <class T> int PrimalPush<T>::basischange(int e, int r, int leave, int k, int *refactored) {
  *refactored = 0;
  if (markmode) {
    int why = wait.full(f) ? 2 : refactorreasonof(lp, f, wait.npend);
    if (!why) return defer(e, r, leave);
    // The update limit, a full list of waiting updates or the fill of the
    // updates: the whole basis is factorised afresh.
    int p = f->basishead[r];
    lp->vstat[p] = leave;
    lp->vstat[e] = r;
    f->basishead[r] = e;
    lp->runiters++;
    wait.discard();
    int count = lp->refactorcount;
    if (int rc = refactor<T>(lp, why, &res->restart, &timers[XT_UPDATE], work)) return rc;
    *refactored = lp->refactorcount != count;
    return 0;
  }
  SparseVecT<T> *sp = f->spike;
  for (int t = 0; t < sp->count; t++) sp->val[sp->ind[t]] = T(0);
  for (int t = 0; t < itemspike->count; t++) {
    int i = itemspike->ind[t];
    sp->ind[t] = i;
    sp->val[i] = itemspike->val[i];
  }
  sp->count = itemspike->count;
  if (SparseVecT<T> *pc = lpvecs<T>(lp).pivotcol) {
    for (int q = 0; q < k; q++) {
      pc->ind[q] = nz[q];
      pc->val[q] = col[nz[q]];
    }
    pc->count = k;
  }
  int p = f->basishead[r];
  lp->vstat[p] = leave;
  lp->vstat[e] = r;
  f->basishead[r] = e;
  lp->leaverow = r;
  lp->entercol = e;
  int count = lp->refactorcount;
  if (int why = refactorreasonof(lp, f, 0)) lp->refactorreason = why;
  if (timers) worktimerstart(&timers[XT_UPDATE], work);
  int rc;
  while ((rc = updatebasis<T>(lp, work)) == 1) {
  }
  if (timers) worktimerstop(&timers[XT_UPDATE], work);
  lp->refactorreason = 0;
  lp->leaverow = lp->entercol = -1;
  lp->runiters++;
  *refactored = lp->refactorcount != count;
  if (rc == 12) {
    res->restart = 1;
    return 0;
  }
  if (rc > 1) return rc;
  if (lp->status < -999) {
    lp->status = 1;
    res->restart = 1;
  }
  return 0;
}

// One item: outcome 1 pushed (bound or basis), 0 postponed, 2 left
// superbasic for good, 3 stop (limit, error or restart), 4 set aside for
// the next sweep (its solve changes with a deferred basis change).
template <class T> int PrimalPush<T>::item(int j, int pos, int count, int *outcome) {
  *outcome = 3;
  int rc = 0;
  if (pollitem(lp, work, &rc)) return rc;
  int k = 0;
  column(pos, count, j, &k);
  // The solve is exact for the basis as it is only when the deferred
  // basis changes leave it alone (the marks make this the rule).
  if (wait.touches(col)) {
    clearlist(col, nz, k);
    res->aside++;
    *outcome = 4;
    return 0;
  }
  double t = lp->feastol;
  double val = x[j];
  double l = lp->lb[j], u = lp->ub[j];
  double D = l > -inf ? val - l : inf, U = u < inf ? u - val : inf;
  T dsum = fd<T>(lp->obj[j]);
  T s = T(0);
  for (int q = 0; q < k; q++) {
    int i = nz[q];
    int v = f->basishead[i];
    dsum -= fd<T>(lp->obj[v]) * col[i];
    double xv = td(xb[i]);
    if (xv < lp->lb[v] - tol) s += col[i];
    else if (xv > lp->ub[v] + tol) s -= col[i];
  }
  double delta = td(dsum), sd = td(s);
  // The direction: +1 up, -1 down.
  int dir;
  bool infeasible = ninf > 0;
  if (infeasible && delta > 100 * t && D < 100 * t) dir = -1;
  else if (infeasible && delta < -100 * t && U < 100 * t) dir = 1;
  else if (U > 10 * D && -D * delta < 0.01 * t && (!infeasible || -D * sd < 0.01 * t)) dir = -1;
  else if (D > 10 * U && U * delta < 0.01 * t && (!infeasible || U * sd < 0.01 * t)) dir = 1;
  else if (infeasible && std::fabs(sd) >= 0.01 * t) dir = sd > 0 ? -1 : 1;
  else dir = (delta > 0 || (U > 10 * D && -D * delta < 0.01 * t)) ? -1 : 1;
  if (dir < 0 && D >= inf && U < inf) dir = 1;
  else if (dir > 0 && U >= inf && D < inf) dir = -1;
  for (int attempt = 0; attempt < 2; attempt++) {
    double dist = dir > 0 ? U : D;
    double theta = 1e300;
    int r;
    if (!infeasible) {
      r = pushratiotest<T>(lp, f->basishead, col, nz, k, xb, dir, tol, true, &theta);
    } else {
      r = pushratiotestinf<T>(lp, f->basishead, col, nz, k, xb, dir, tol, &theta);
      if (r < 0 || std::fabs(td(col[r])) < 1e-3) {
        double theta2 = 1e300;
        int r2 = pushratiotestrobust<T>(lp, f->basishead, col, nz, k, xb, dir, tol, &theta2);
        if (r2 >= 0) {
          r = r2;
          theta = theta2;
        }
      }
    }
    bool favoured = dist <= 100 * t && (dir < 0 ? delta > 100 * t : delta < -100 * t);
    if (r < 0 && dist >= inf) {
      if (attempt == 0) {
        dir = -dir;
        continue;
      }
      *outcome = 2;  // free and unblocked either way
      clearlist(col, nz, k);
      return 0;
    }
    if (r < 0 || theta >= dist - 1e-10 || favoured) {
      // The item reaches its own bound.
      T step = fd<T>(dir * dist);
      tally(nz, k, -1, -1, -1);
      for (int q = 0; q < k; q++) xb[nz[q]] -= step * col[nz[q]];
      tally(nz, k, -1, -1, 1);
      x[j] = dir > 0 ? u : l;
      lp->vstat[j] = dir > 0 ? -2 : -1;
      lp->runiters++;
      res->pushes++;
      clearlist(col, nz, k);
      *outcome = 1;
      return 0;
    }
    double piv = td(col[r]);
    if (std::fabs(piv) < 1e-6) {
      postponed[j]++;
      clearlist(col, nz, k);
      *outcome = 0;
      return 0;
    }
    // The item enters at position r; the leaving variable goes to the
    // bound it reaches, or stays at the bound it was at or violated when
    // the step hardly moves it from there.
    int p = f->basishead[r];
    double g = -dir * piv;
    double xp = td(xb[r]), lp_ = lp->lb[p], up = lp->ub[p];
    double moved = std::fabs(g) * theta, slack2 = 2 * t * (theta + 1);
    int leave;
    if (lpfixedrange(up - lp_, lp->obj[p], lp->fixtol)) {
      leave = -4;
    } else if (g > 0) {
      bool stay = lp_ > -inf && ((xp < lp_ - t && std::fabs((lp_ - xp) / g - theta) <= slack2) ||
                                 (std::fabs(xp - lp_) <= t && moved < 2 * t));
      if (stay) leave = -1;
      else if (up < inf) leave = -2;
      else leave = lp_ > -inf ? -1 : -3;
    } else {
      bool stay = up < inf && ((xp > up + t && std::fabs((xp - up) / -g - theta) <= slack2) ||
                               (std::fabs(xp - up) <= t && moved < 2 * t));
      if (stay) leave = -2;
      else if (lp_ > -inf) leave = -1;
      else leave = up < inf ? -2 : -3;
    }
    double leaveval = leave == -2 ? up : (leave == -3 ? xp + g * theta : lp_);
    if (leave == -4) leaveval = lp_;
    T step = fd<T>(dir * theta);
    tally(nz, k, -1, -1, -1);
    for (int q = 0; q < k; q++) xb[nz[q]] -= step * col[nz[q]];
    xb[r] = fd<T>(val + dir * theta);
    tally(nz, k, r, j, 1);
    x[p] = leaveval;
    int refactored = 0;
    rc = basischange(j, r, leave, k, &refactored);
    clearlist(col, nz, k);
    if (rc) return rc;
    res->pushes++;
    res->pivots++;
    if (res->restart) return 0;
    if (markmode && !refactored && (rc = markpivotrow(r))) return rc;
    if (!norestart && (lp->troublecount != repairstart || lp->numtrouble > troublestart + 9)) {
      res->restart = 1;
      return 0;
    }
    if (refactored) {
      // The entering column against the fresh factor: an inaccurate one
      // asks for a refactorisation at the next basis change; one that no
      // tighter tolerance can mend asks the driver for a restart.
      int limit = 0;
      checkftranaccuracy<T>(lp, j, &limit, work);
      if (lp->status == STATUS_NUMERIC) {
        lp->status = 1;
        res->restart = 1;
        return 0;
      }
      classify();
      logsimplexline(lp, LOG_PPUSHES, 0, work, lp->itercount + lp->runiters, lp->objval, V, 0);
      if (initstatus == 2 && !norestart && V > 1e10) {
        res->restart = 1;
        return 0;
      }
    }
    *outcome = 1;
    return 0;
  }
  *outcome = 0;
  return 0;
}

template <class T> int PrimalPush<T>::sweeps() {
  int count = 0;
  for (int v = 0; v < n + m; v++)
    if (lp->vstat[v] == -3) items[count++] = v;
  // Short columns first, and among equal lengths the item nearest to its
  // bound; the binary128 instance keeps the collection order.
  if constexpr (std::is_same_v<T, double>) {
    for (int t = 0; t < count; t++) {
      int v = items[t];
      double l = lp->lb[v], u = lp->ub[v], xv = x[v];
      double dist = 2 * xv < l + u ? xv - l : u - xv;
      if (!(dist >= 0)) dist = 0;
      double len = v < n ? lp->collen[v] : 1;
      key[t] = -(len + std::min(dist, 0.99));
    }
    sortdblintdesc(count, key, items);
  }
  logsimplexline(lp, LOG_PPUSHES, 1, work, lp->itercount + lp->runiters, lp->objval, V, count);
  double root = std::sqrt(static_cast<double>(m));
  markmode = count >= root;
  while (count > 0) {
    int nlater = 0, naside = 0, progress = 0;
    bool marked = markmode;
    batch.count = 0;
    std::memset(rowmark, 0, sizeof(int32_t) * static_cast<size_t>(m));
    for (int pos = 0; pos < count; pos++) {
      int j = items[pos];
      if (lp->vstat[j] != -3) continue;
      if (postponed[j] > 2) {
        later[nlater++] = j;
        continue;
      }
      if (markmode && touchesmarked(j)) {
        aside[naside++] = j;
        res->aside++;
        continue;
      }
      int outcome = 0;
      if (int rc = item(j, pos, count, &outcome)) return rc;
      if (outcome == 3 || res->restart || lp->status != 1) return 0;
      if (outcome == 1) progress++;
      else if (outcome == 0) later[nlater++] = j;
      else if (outcome == 4) aside[naside++] = j;
      if (resetlist) {
        // Mark mode ended: the items set aside, then those not reached
        // yet, make up the rest of the sweep.
        resetlist = false;
        int rest = count - pos - 1;
        std::memmove(items + naside, items + pos + 1, sizeof(int32_t) * static_cast<size_t>(rest));
        std::memcpy(items, aside, sizeof(int32_t) * static_cast<size_t>(naside));
        count = naside + rest;
        naside = 0;
        pos = -1;
        batch.count = 0;
      }
    }
    int eligible = naside;
    for (int t = 0; t < nlater; t++)
      if (postponed[later[t]] <= 2) eligible++;
    std::memcpy(items, aside, sizeof(int32_t) * static_cast<size_t>(naside));
    std::memcpy(items + naside, later, sizeof(int32_t) * static_cast<size_t>(nlater));
    count = naside + nlater;
    if (eligible == 0) break;
    if (progress == 0) {
      // No item moved: with mark mode on, one more sweep without it.
      if (!marked) break;
      markmode = false;
    } else {
      markmode = marked && markmode && progress >= root;
    }
    // The refactorisation takes in the basis changes whose updates waited.
    wait.discard();
    int restart = 0;
    if (int rc = refactor<T>(lp, 10, &restart, &timers[XT_UPDATE], work)) return rc;
    if (restart) {
      res->restart = 1;
      return 0;
    }
    classify();
  }
  return 0;
}

// The pushed point into x and the settling of the items left.
template <class T> void PrimalPush<T>::finish() {
  classify();
  for (int i = 0; i < m; i++) x[f->basishead[i]] = td(xb[i]);
  logsimplexline(lp, LOG_PPUSHES, 1, work, lp->itercount + lp->runiters, lp->objval, V, 0);
  lp->primalinf = V;
  int R = 0;
  bool free = false;
  for (int v = 0; v < n + m; v++) {
    if (lp->vstat[v] != -3) continue;
    R++;
    if (lp->lb[v] <= -inf && lp->ub[v] >= inf) free = true;
  }
  int param = env ? env->Crossover : -1;
  bool tobounds = !free && R > 0 && (param != -1 || R >= std::max(5, lp->partialsize / 10));
  if (tobounds) {
    for (int v = 0; v < n + m; v++) {
      if (lp->vstat[v] != -3) continue;
      double l = lp->lb[v], u = lp->ub[v];
      bool lower = u >= inf || (l > -inf && l + u > 2 * x[v]);
      lp->vstat[v] = lower ? -1 : -2;
      x[v] = lower ? l : u;
    }
    res->remaining = R;
  } else {
    res->remaining = -R;
  }
}

template <class T> int PrimalPush<T>::run() {
  f = lpfactor<T>(lp);
  troublestart = lp->numtrouble;
  repairstart = lp->troublecount;
  if (int rc = alloc()) return rc;
  if (first) {
    if (int rc = refactor<T>(lp, 10, &res->restart, &timers[XT_REFACTOR], work)) return rc;
    if (res->restart) return 0;
    if (!norestart && (lp->troublecount != repairstart || lp->numtrouble > troublestart + 9)) {
      res->restart = 1;
      return 0;
    }
  }
  // Nonbasic values snap to their bounds; how far they moved is counted
  // against 0.001, 0.01 and 0.1 times the tolerance.
  double *given = envalloc<double>(env, static_cast<size_t>(n) + m + 1);
  EnvArrayGuard<double> g(env, given);
  if (!given) return TVK_ERROR_OUT_OF_MEMORY;
  std::memcpy(given, x, sizeof(double) * (static_cast<size_t>(n) + m));
  int n1 = 0, n2 = 0, n3 = 0, items = 0;
  for (int v = 0; v < n + m; v++) {
    int st = lp->vstat[v];
    if (st == -3) items++;
    if (st >= 0 || st == -3) continue;
    x[v] = nonbasicvalue(lp, v, st, x);
    if (st == -1 || st == -2) {
      double dist = std::fabs(given[v] - x[v]);
      n1 += dist > 0.001 * tol;
      n2 += dist > 0.01 * tol;
      n3 += dist > 0.1 * tol;
    }
  }
  classify();
  if (int rc = crossovertightenmarkowitz<T>(lp, x, xb, work)) return rc;
  // Snapping broke feasibility that the given point had: with a smaller
  // tolerance the values that were not at their bounds stay where they
  // were, as superbasic items.
  if (V > 1 && n3 < items && lp->primalinf < lp->feastol) {
    tol *= n1 < items ? 0.001 : (n2 < items ? 0.01 : 0.1);
    for (int v = 0; v < n + m; v++) {
      int st = lp->vstat[v];
      if (st != -1 && st != -2) continue;
      if (std::fabs(given[v] - x[v]) >= tol) {
        lp->vstat[v] = -3;
        x[v] = given[v];
      }
    }
    classify();
    if (int rc = crossovertightenmarkowitz<T>(lp, x, xb, work)) return rc;
  }
  res->kappa = kappaof(lp, work);
  if (V > 1e15) {
    lp->numtrouble++;
    res->restart = 1;
    return 0;
  }
  if (poorbasis(res->kappa, V, initstatus, norestart)) {
    res->restart = 1;
    return 0;
  }
  lp->runiters++;
  int rc = sweeps();
  if (wait.npend > 0) {
    // A push that stops leaves a factor of the basis it reached.
    int refactored = 0, rc2 = flushpending(&refactored);
    if (!rc) rc = rc2;
  }
  if (rc) return rc;
  if (res->restart || lp->status != 1) return 0;
  finish();
  res->kappa = kappaof(lp, work);
  if (poorbasis(res->kappa, V, initstatus, norestart)) res->restart = 1;
  return 0;
}

// ---- Dual push ---------------------------------------------------------------

template <class T> struct DualPush {
  LpWork *lp = nullptr;
  Env *env = nullptr;
  LuFactorT<T> *f = nullptr;
  int n = 0, m = 0;
  double *d = nullptr;
  const double *x = nullptr;
  double tol = 0;
  int initstatus = 0, norestart = 0, first = 0;
  PushResult *res = nullptr;
  WorkTimer *timers = nullptr;
  WorkCounter *work = nullptr;
  double inf = 0;

  T *rho = nullptr;      // dense by row
  T *alpha = nullptr;    // tableau row, dense over n + m
  int32_t *touched = nullptr;
  char *seen = nullptr;
  int32_t *cand = nullptr;
  int32_t *later = nullptr;
  double *key = nullptr;
  int32_t *rnz = nullptr;
  // The entries of the dual ratio test: variable, alpha' and d' of the
  // nonbasic ones, and the superbasic ones apart.
  int32_t *entj = nullptr, *superj = nullptr;
  double *enta = nullptr, *entd = nullptr;
  SparseVecT<T> in{0, nullptr, nullptr}, out{0, nullptr, nullptr};

  int alloc();
  void release();
  int collect();
  int leavestatus(int k) const;
  int chooseentering(int k, int newst, int nt, double *theta, bool *fromsuper);
  int candidate(int k, int *outcome);
  double measure();
  int sweeps(int count);
  int refresh(int count, const int32_t *list = nullptr);
  int basischange(int e, int k, int r, int newst, double rowpivot, int *refactored, int *inaccurate);
  int refreshlist(int t, int count, int nlater, bool withcurrent);
  bool freshcosts = true;
  // A refactorisation happened inside the sweep: the reduced costs are
  // recomputed from the new basis before the next candidate.
  bool midrefactor = false;
  bool endsweep = false;
  int32_t *rlist = nullptr;  // the candidates left, for that recomputation  // the reduced costs come from the basis, not the interior pair
  int run();

  // Mark mode: positions reached by the solved entering columns of this
  // sweep; a candidate at one of them waits for the next sweep, and the
  // factor updates of the sweep's basis changes wait meanwhile.
  bool markmode = false;
  int32_t *posmark = nullptr;
  WaitingUpdates<T> wait;
  SolveBuf<T> ebuf;
};

template <class T> int DualPush<T>::alloc() {
  size_t N = static_cast<size_t>(n) + m + 1, M = static_cast<size_t>(m) + 1;
  rho = envzalloc<T>(env, M);
  alpha = envzalloc<T>(env, N);
  touched = envalloc<int32_t>(env, N);
  seen = envzalloc<char>(env, N);
  cand = envalloc<int32_t>(env, M);
  later = envalloc<int32_t>(env, M);
  key = envalloc<double>(env, M);
  rnz = envalloc<int32_t>(env, M);
  entj = envalloc<int32_t>(env, N);
  superj = envalloc<int32_t>(env, N);
  enta = envalloc<double>(env, N);
  entd = envalloc<double>(env, N);
  posmark = envzalloc<int32_t>(env, M);
  rlist = envalloc<int32_t>(env, 2 * M);
  in.ind = envalloc<int>(env, M);
  in.val = envzalloc<T>(env, M);
  out.ind = envalloc<int>(env, M);
  out.val = envzalloc<T>(env, M);
  if (!rho || !alpha || !touched || !seen || !cand || !later || !key || !rnz || !entj || !superj || !enta ||
      !entd || !posmark || !rlist || !wait.alloc(env, m) || !ebuf.alloc(env, m, n) || !in.ind || !in.val || !out.ind ||
      !out.val)
    return TVK_ERROR_OUT_OF_MEMORY;
  return 0;
}

template <class T> void DualPush<T>::release() {
  envfreearray(env, rho);
  envfreearray(env, alpha);
  envfreearray(env, touched);
  envfreearray(env, seen);
  envfreearray(env, cand);
  envfreearray(env, later);
  envfreearray(env, key);
  envfreearray(env, rnz);
  envfreearray(env, entj);
  envfreearray(env, superj);
  envfreearray(env, enta);
  envfreearray(env, entd);
  envfreearray(env, posmark);
  envfreearray(env, rlist);
  wait.release(env);
  ebuf.release(env);
  envfreearray(env, in.ind);
  envfreearray(env, in.val);
  envfreearray(env, out.ind);
  envfreearray(env, out.val);
}

// The basic columns with |d| >= tol, then the basic slacks of '=' rows or
// with |y| >= tol, in index order. A push that runs second takes a column
// only when its value lies within tol of one of its bounds as well: the
// primal push before it left the others where they belong.
template <class T> int DualPush<T>::collect() {
  int c = 0;
  for (int j = 0; j < n; j++) {
    if (lp->vstat[j] < 0 || std::fabs(d[j]) < tol) continue;
    if (!first && !(x[j] - lp->lb[j] <= tol || lp->ub[j] - x[j] <= tol)) continue;
    cand[c++] = j;
  }
  for (int i = 0; i < m; i++) {
    int v = n + i;
    if (lp->vstat[v] < 0) continue;
    bool fixed = lp->ub[v] - lp->lb[v] <= 0;
    if (fixed || std::fabs(d[v]) >= tol) cand[c++] = v;
  }
  return c;
}

// The status of candidate k once it leaves, from its value.
template <class T> int DualPush<T>::leavestatus(int k) const {
  double t = lp->feastol, xv = x[k], l = lp->lb[k], u = lp->ub[k];
  if (lpfixedrange(u - l, lp->obj[k], lp->fixtol)) return -4;
  if (l > -inf && xv < l + t) return -1;
  if (u < inf && xv > u - t) return -2;
  if (l <= -inf && u >= inf) return -3;
  if (first || l <= -inf) return -3;
  if (u >= inf) return -1;
  return l + u > 2 * xv ? -1 : -2;
}

template <class T> int DualPush<T>::chooseentering(int k, int newst, int nt, double *theta, bool *fromsuper) {
  DualRatioWork w{entj, superj, enta, entd};
  int sup = 0;
  int e = dualpushentering<T>(lp, k, newst, touched, nt, alpha, d, &w, theta, &sup);
  *fromsuper = sup != 0;
  return e;
}

// One candidate: outcome 1 pushed, 0 set aside, 3 stop, 5 its pivot
// disagreed with the solved entering column: the basis is refactorised
// and the candidate may be tried again.
template <class T> int DualPush<T>::candidate(int k, int *outcome) {
  *outcome = 3;
  int rc = 0;
  if (pollitem(lp, work, &rc)) return rc;
  int r = lp->vstat[k];
  if (markmode && posmark[r]) {
    res->aside++;
    *outcome = 0;
    return 0;
  }
  // rho = e_r^T B^-1 and the tableau row over the nonbasic variables.
  in.count = 1;
  in.ind[0] = r;
  in.val[0] = T(1);
  btran(f, &in, &out, work);
  int nr = scatter(out, m, rho, rnz, 1e-14);
  int nt = 0;
  double ops = 0;
  for (int q = 0; q < nr; q++) {
    int i = rnz[q];
    T ri = rho[i];
    for (int64_t e = lp->rowbeg[i]; e < lp->rowbeg[i] + lp->rowlen[i]; e++) {
      int j = lp->rowcol[e];
      if (!seen[j]) {
        seen[j] = 1;
        touched[nt++] = j;
      }
      alpha[j] += ri * fd<T>(lp->rowval[e]);
    }
    ops += lp->rowlen[i];
    int v = n + i;
    if (!seen[v]) {
      seen[v] = 1;
      touched[nt++] = v;
    }
    alpha[v] += ri;
  }
  if (work) work->work += 2 * ops * lp->workfactor;
  clearlist(rho, rnz, nr);
  int newst = leavestatus(k);
  double theta = 0;
  bool fromsuper = false;
  int e = chooseentering(k, newst, nt, &theta, &fromsuper);
  if (e < 0) {
    for (int q = 0; q < nt; q++) {
      alpha[touched[q]] = T(0);
      seen[touched[q]] = 0;
    }
    *outcome = 0;
    return 0;
  }
  // The column of e, solved, must agree with the row at the pivot before
  // the basis changes; on disagreement the factor is renewed (reason 6)
  // with its update limit set again, and the candidate waits for it.
  int refactored = 0, inaccurate = 0;
  rc = basischange(e, k, r, newst, td(alpha[e]), &refactored, &inaccurate);
  if (refactored) midrefactor = true;
  if (rc || inaccurate) {
    for (int q = 0; q < nt; q++) {
      alpha[touched[q]] = T(0);
      seen[touched[q]] = 0;
    }
    if (rc) return rc;
    lp->numtrouble++;
    res->inaccurate++;
    setupdatelimit(lp);
    wait.discard();
    if ((rc = refactor<T>(lp, 6, &res->restart, &timers[XT_UPDATE], work))) return rc;
    midrefactor = true;
    *outcome = res->restart ? 3 : 5;
    return 0;
  }
  // The reduced costs along the row move by the step that zeroes d_e;
  // a negligible d_e from outside the superbasic entries moves nothing.
  // e is basic and k nonbasic by now: both are set apart.
  bool move = std::fabs(d[e]) > 1e-13 || fromsuper;
  double dk = d[k];
  for (int q = 0; q < nt; q++) {
    int j = touched[q];
    if (move && lp->vstat[j] < 0 && j != k) d[j] -= theta * td(alpha[j]);
    alpha[j] = T(0);
    seen[j] = 0;
  }
  d[k] = move ? dk - theta : dk;
  d[e] = 0;
  res->pushes++;
  res->pivots++;
  if (res->restart) return 0;
  if (!norestart && (lp->troublecount != 0 && lp->numtrouble > 9)) {
    res->restart = 1;
    return 0;
  }
  *outcome = 1;
  return 0;
}

// The basis change of e entering where k leaves (position r, status
// newst). In mark mode the column of e is solved with the factor as it
// stands; while no waiting change alters it, its update waits too and its
// positions are marked. A solve that a waiting change would alter first
// has the waiting updates applied (k's position is read again, a
// refactorisation may renumber it); a dense solve ends mark mode.
template <class T>
int DualPush<T>::basischange(int e, int k, int r, int newst, double rowpivot, int *refactored, int *inaccurate) {
  *refactored = 0;
  *inaccurate = 0;
  if (markmode) {
    double w = 0;
    solvecolumn(lp, f, e, ebuf, &w);
    if (work) work->work += w;
    int nr = scatter(ebuf.out, m, rho, rnz, 1e-14);
    bool touched = wait.touches(rho);
    bool dense = 10.0 * nr > m;
    if (!touched && !dense && !wait.full(f) && !refactorreasonof(lp, f, wait.npend)) {
      // The solve is exact for the basis as it is: its pivot entry is
      // checked here.
      if (lp->vstat[e] >= 0 || !pivotagrees(lp, td(rho[r]), rowpivot)) {
        clearlist(rho, rnz, nr);
        *inaccurate = 1;
        return 0;
      }
      for (int q = 0; q < nr; q++) posmark[rnz[q]] = 1;
      clearlist(rho, rnz, nr);
      if (int rc = wait.defer(env, lp, f, e, r, newst, &ebuf.spike, factorupdatemark(f))) return rc;
      res->deferred++;
      return 0;
    }
    clearlist(rho, rnz, nr);
    if (dense) {
      // A dense entering column ends mark mode and the sweep: the
      // candidates left wait for the next one.
      markmode = false;
      endsweep = true;
    }
    if (int rc = wait.flush(lp, f, timers, work, &res->restart, refactored)) return rc;
    if (res->restart) return 0;
    r = lp->vstat[k];
  }
  int again = 0;
  if (int rc = changebasis<T>(lp, e, r, newst, &again, &res->restart, timers ? &timers[XT_UPDATE] : nullptr, work,
                              rowpivot, inaccurate))
    return rc;
  *refactored = *refactored || again;
  return 0;
}

// The sum of the dual infeasibilities of the nonbasic variables plus |d|
// of the basic ones, into the record.
template <class T> double DualPush<T>::measure() {
  double s[6];
  dualinfeasmeasures<double>(n + m, d, lp->vstat, lp->opttol, s);
  lp->dualinf = s[1] + s[5];
  return s[5] + s[1];
}

// The sweeps over the candidates: the ones set aside form the next sweep,
// after a refactorisation, which also takes in the waiting updates.
template <class T> int DualPush<T>::sweeps(int count) {
  double root = std::sqrt(static_cast<double>(m));
  markmode = count >= root;
  while (count > 0) {
    int nlater = 0, progress = 0;
    bool marked = markmode;
    std::memset(posmark, 0, sizeof(int32_t) * static_cast<size_t>(m));
    for (int t = 0; t < count; t++) {
      int k = cand[t];
      if (lp->vstat[k] < 0 || std::fabs(d[k]) <= 1e-10) continue;
      int outcome = 0;
      // A candidate whose pivot disagreed is tried once more on the
      // renewed factor.
      for (int tries = 0;; tries++) {
        if (int rc = candidate(k, &outcome)) return rc;
        if (outcome == 3 || res->restart || lp->status != 1) return 0;
        if (midrefactor) {
          midrefactor = false;
          if (int rc = refreshlist(t, count, nlater, outcome == 5)) return rc;
          if (res->restart) return 0;
        }
        if (outcome != 5 || tries > 0 || lp->vstat[k] < 0 || std::fabs(d[k]) <= 1e-10) break;
      }
      if (outcome == 1) progress++;
      else if (lp->vstat[k] >= 0) later[nlater++] = k;
      if (endsweep) {
        endsweep = false;
        for (int q = t + 1; q < count; q++)
          if (lp->vstat[cand[q]] >= 0) later[nlater++] = cand[q];
        break;
      }
    }
    std::memcpy(cand, later, sizeof(int32_t) * nlater);
    count = nlater;
    if (progress == 0) {
      // Nothing moved: with mark mode on, one more sweep without it.
      if (!marked) break;
      markmode = false;
    } else {
      markmode = marked && markmode && progress >= root;
    }
    wait.discard();
    int restart = 0;
    if (int rc = refactor<T>(lp, 10, &restart, &timers[XT_UPDATE], work)) return rc;
    if (restart) {
      res->restart = 1;
      return 0;
    }
    if (int rc = refresh(count)) return rc;
    if (res->restart) return 0;
  }
  return 0;
}

// After a refactorisation: the reduced costs from the new basis, the
// candidates left keeping theirs (unless the interior ones are in use),
// measured and logged; a huge dual infeasibility from an optimal interior
// pair asks for a restart.
template <class T> int DualPush<T>::refresh(int count, const int32_t *list) {
  if (!freshcosts) return 0;
  T *dr = envalloc<T>(env, static_cast<size_t>(n) + m + 1);
  EnvArrayGuard<T> g(env, dr);
  if (!dr) return TVK_ERROR_OUT_OF_MEMORY;
  if (int rc = computereducedcosts<T>(lp, dr, count, list ? list : cand, d, d + n, work)) return rc;
  for (int v = 0; v < n + m; v++) d[v] = td(dr[v]);
  double V = measure();
  logsimplexline(lp, LOG_DPUSHES, 0, work, lp->itercount + lp->runiters, lp->objval, count, V);
  if (initstatus == 2 && !norestart && V > 1e10) res->restart = 1;
  return 0;
}

// A refactorisation inside a sweep at candidate t: the reduced costs from
// the new basis, the candidates left keeping theirs (those after t in the
// sweep, t itself when it is tried again, and the ones set aside).
template <class T> int DualPush<T>::refreshlist(int t, int count, int nlater, bool withcurrent) {
  if (!freshcosts) return 0;
  int c = 0;
  for (int q = withcurrent ? t : t + 1; q < count; q++)
    if (lp->vstat[cand[q]] >= 0) rlist[c++] = cand[q];
  for (int q = 0; q < nlater; q++)
    if (lp->vstat[later[q]] >= 0) rlist[c++] = later[q];
  res->midrefresh++;
  return refresh(c, rlist);
}

template <class T> int DualPush<T>::run() {
  f = lpfactor<T>(lp);
  if (int rc = alloc()) return rc;
  int troublestart = lp->numtrouble, repairstart = lp->troublecount;
  if (first) {
    if (int rc = refactor<T>(lp, 10, &res->restart, &timers[XT_REFACTOR], work)) return rc;
    if (res->restart) return 0;
    if (!norestart && (lp->troublecount != repairstart || lp->numtrouble > troublestart + 9)) {
      res->restart = 1;
      return 0;
    }
  }
  // Reduced costs from the basis, the candidates keeping theirs. A first
  // push looks for a candidate tolerance at which they are dual feasible;
  // the given ones stay when the recomputed ones are far worse.
  int count = 0;
  {
    T *dr = envalloc<T>(env, static_cast<size_t>(n) + m + 1);
    double *dd = envalloc<double>(env, static_cast<size_t>(n) + m + 1);
    EnvArrayGuard<T> g1(env, dr);
    EnvArrayGuard<double> g2(env, dd);
    if (!dr || !dd) return TVK_ERROR_OUT_OF_MEMORY;
    double fresh[6], floor = std::min(tol, 1e-9);
    bool accepted = false;
    for (;;) {
      count = collect();
      if (int rc = computereducedcosts<T>(lp, dr, count, cand, d, d + n, work)) return rc;
      for (int v = 0; v < n + m; v++) dd[v] = td(dr[v]);
      dualinfeasmeasures<double>(n + m, dd, lp->vstat, lp->opttol, fresh);
      if (fresh[4] <= lp->opttol) {
        accepted = true;
        break;
      }
      if (!first || fresh[4] < 3 * fresh[2] || tol / 10 < floor) break;
      tol /= 10;
    }
    bool usefresh = true;
    if (!accepted || !first) {
      double given[6];
      dualinfeasmeasures<double>(n + m, d, lp->vstat, lp->opttol, given);
      double g = given[4] + 0.01;
      if (fresh[4] > 10 * g) {
        usefresh = false;
        if (fresh[4] > 1e6 * g) lp->numtrouble++;
      }
    }
    if (usefresh) std::memcpy(d, dd, sizeof(double) * (static_cast<size_t>(n) + m));
    freshcosts = usefresh;
  }
  if constexpr (std::is_same_v<T, double>) {
    for (int t = 0; t < count; t++) key[t] = std::fabs(d[cand[t]]);
    sortdblint(count, key, cand);
  }
  double V = measure();
  if (first) res->kappa = kappaof(lp, work);
  if (poorbasis(res->kappa, V, initstatus, norestart)) {
    res->restart = 1;
    return 0;
  }
  lp->runiters++;
  logsimplexline(lp, LOG_DPUSHES, 1, work, lp->itercount + lp->runiters, lp->objval, count, V);
  int rc = sweeps(count);
  if (wait.npend > 0) {
    // A push that stops leaves a factor of the basis it reached.
    int refactored = 0, rc2 = wait.flush(lp, f, timers, work, &res->restart, &refactored);
    if (!rc) rc = rc2;
  }
  if (rc) return rc;
  if (res->restart || lp->status != 1) return 0;
  V = measure();
  logsimplexline(lp, LOG_DPUSHES, 1, work, lp->itercount + lp->runiters, lp->objval, 0, V);
  res->kappa = kappaof(lp, work);
  if (poorbasis(res->kappa, V, initstatus, norestart)) res->restart = 1;
  return 0;
}

}  // namespace

namespace {
thread_local int checkfactor = 0;
}

void setcrossoverfactorcheck(int on) { checkfactor = on; }
void setcrossoverpivottol(int on, double tol) {
  pivottolset = on != 0;
  pivottolgiven = tol;
}

// The settings both pushes share, then the push under its timer; its work
// arrays are freed on every exit.
template <class P>
int runpush(P &p, int timer, LpWork *lp, int initstatus, int norestart, int first, double tol, PushResult *res,
            WorkTimer *timers, WorkCounter *work) {
  *res = PushResult{};
  if (timers) worktimerstart(&timers[timer], work);
  p.lp = lp;
  p.env = lpenv(lp);
  p.n = lp->n;
  p.m = lp->m;
  p.tol = tol;
  p.initstatus = initstatus;
  p.norestart = norestart;
  p.first = first;
  p.res = res;
  p.timers = timers;
  p.work = work;
  p.inf = lp->infbound;
  int rc = p.run();
  p.release();
  if (checkfactor && !rc) {
    if constexpr (std::is_same_v<decltype(p.f), LuFactorT<double> *>) res->factordev = checklufactor<double>(lp);
    else res->factordev = checklufactor<quad>(lp);
  }
  if (timers) worktimerstop(&timers[timer], work);
  return rc;
}

template <class T>
int primalpush(LpWork *lp, int initstatus, int norestart, double *x, int first, double tol, PushResult *res,
               WorkTimer *timers, WorkCounter *work) {
  PrimalPush<T> p;
  p.x = x;
  return runpush(p, XT_PRIMALPUSH, lp, initstatus, norestart, first, tol, res, timers, work);
}

template <class T>
int dualpush(LpWork *lp, int initstatus, int norestart, double *d, const double *x, int first, double tol,
             PushResult *res, WorkTimer *timers, WorkCounter *work) {
  DualPush<T> p;
  p.d = d;
  p.x = x;
  return runpush(p, XT_DUALPUSH, lp, initstatus, norestart, first, tol, res, timers, work);
}

int primalpushquad(LpWork *lp, int initstatus, int norestart, double *x, int first, double tol, PushResult *res,
                   WorkTimer *timers, WorkCounter *work) {
  return primalpush<quad>(lp, initstatus, norestart, x, first, tol, res, timers, work);
}

int dualpushquad(LpWork *lp, int initstatus, int norestart, double *d, const double *x, int first, double tol,
                 PushResult *res, WorkTimer *timers, WorkCounter *work) {
  return dualpush<quad>(lp, initstatus, norestart, d, x, first, tol, res, timers, work);
}

#define TVK_INSTANTIATE(T)                                                                                     \
  template int pushratiotest<T>(const LpWork *, const int32_t *, const T *, const int32_t *, int, const T *, int,  \
                                double, bool, double *);                                                       \
  template int pushratiotestinf<T>(const LpWork *, const int32_t *, const T *, const int32_t *, int, const T *,   \
                                   int, double, double *);                                                     \
  template int pushratiotestrobust<T>(const LpWork *, const int32_t *, const T *, const int32_t *, int,           \
                                      const T *, int, double, double *);                                       \
  template int dualpushentering<T>(const LpWork *, int, int, const int32_t *, int, const T *, const double *,     \
                                   DualRatioWork *, double *, int *);                                          \
  template int primalpush<T>(LpWork *, int, int, double *, int, double, PushResult *, WorkTimer *,            \
                             WorkCounter *);                                                                   \
  template int dualpush<T>(LpWork *, int, int, double *, const double *, int, double, PushResult *,           \
                           WorkTimer *, WorkCounter *);
TVK_INSTANTIATE(double)
TVK_INSTANTIATE(quad)
#undef TVK_INSTANTIATE

}  // namespace tvk
