// The pivot step of the QP simplex: the choice of the entering variable
// (a shift-list entry, the partner of the most infeasible candidate, or
// the driving variable of a running major cycle), its direction, the
// ratio test over the watched side, and the bookkeeping of the pivot,
// bound flip or move to a target, with the pivot history.
#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "env/env.h"
#include "env/limits.h"
#include "factor/factor.h"
#include "lp/basishelp.h"
#include "lp/lpwork.h"
#include "lp/quaddbl.h"
#include "lp/sopt.h"
#include "torvek_c.h"
#include "variants/qpsimplex.h"

namespace tvk {

namespace {

constexpr double NOLIMIT = 1e300;

template <class T> QpWorkT<T> *qpw(LpWork *lp) { return lpqpwork<T>(lp); }

// The outcome of the ratio test: a leaving position, or a move of the
// entering variable without basis change to the value it may reach.
struct Ratio {
  int pos = -1;
  bool move = false;
  double step = 0;
  // The distinguished variable moves away from feasibility (or, in mode
  // D, lies inside its bounds): refactorise first (refactor), or force it
  // out at zero or a bound (forced, pos its position, step signed).
  bool refactor = false;
  bool forced = false;
};

// How the distinguished variable takes part in the ratio test.
struct DistRule {
  int pos = -1;        // its position; -1 when it takes no part
  double ratio = 0;    // step at which it blocks (when blocks)
  bool blocks = false; // it reaches its violated bound moving toward it
  bool away = false;   // it moves away or lies strictly inside its bounds
  bool inside = false; // mode D: it lies strictly inside its bounds
  double bound = 0;    // the violated bound, or the nearer one when inside
  double rate = 0;     // its change per unit step
};

// Value of basic position p.
template <class T> double basicval(LpWork *lp, int p) { return Scalar<T>::todouble(lpvecs<T>(lp).xbasic[p]); }

// True when primal-side variable d is basic and within its bounds widened
// by the feasibility tolerance.
template <class T> bool dinside(LpWork *lp, int d) {
  int p = lp->vstat[d];
  if (p < 0) return false;
  double val = basicval<T>(lp, p), t = lp->feastol, inf = lp->infbound;
  return (lp->lb[d] <= -inf || val >= lp->lb[d] - t) && (lp->ub[d] >= inf || val <= lp->ub[d] + t);
}

// Limits of the watched basic variable v in the current mode; false when
// it is not watched.
template <class T> bool watchlimits(LpWork *lp, int v, double val, double *lo, double *hi) {
  QpWorkT<T> *q = qpw<T>(lp);
  int n = q->n, N = n + q->m;
  double inf = lp->infbound;
  *lo = -NOLIMIT;
  *hi = NOLIMIT;
  int d = q->distinguished;
  bool primal = qpprimalside(v, n, N);
  // The distinguished variable has its own rule (distrule).
  if (v == d) return false;
  if (q->mode == 1 && d >= 0 && v == qppartner(d, N) && dinside<T>(lp, d)) {
    // The distinguished variable of mode D already lies within its
    // bounds: its dual partner reaching zero closes the pair as well.
    if (val >= 0) *lo = 0;
    if (val <= 0) *hi = 0;
    return true;
  }
  if (q->mode == 0) {
    if (!primal) return false;
    if (lp->lb[v] > -inf) *lo = lp->lb[v];
    if (lp->ub[v] < inf) *hi = lp->ub[v];
    return *lo > -NOLIMIT || *hi < NOLIMIT;
  }
  if (primal) return false;
  int s = lp->vstat[qppartner(v, N)];
  if (s >= 0) return false;
  if (v >= N) {
    if (s == -1) *lo = 0;
    else if (s == -2) *hi = 0;
    else if (s == -3) *lo = *hi = 0;
    else return false;
    return true;
  }
  // y_i is signed only for an inequality row (upper bound 0).
  if (lp->ub[v] >= inf) return false;
  *hi = 0;
  return true;
}

// The distinguished variable d with column entry c. In mode P (a
// dual-side variable) it blocks at zero when the step moves it toward
// zero or it lies within 1e-10 of it, and moves away otherwise. In mode D
// (a primal-side variable) it blocks at the bound it violates when the
// step moves it toward that bound, or when it lies within 1e-10 of a
// bound; it moves away, or lies strictly inside its bounds, otherwise. An
// entry of at most a hundredth of the pivot tolerance leaves it out of
// the test.
template <class T> DistRule distrule(LpWork *lp, int sigma, double ptol) {
  QpWorkT<T> *q = qpw<T>(lp);
  DistRule dr;
  int d = q->distinguished;
  if (d < 0 || lp->vstat[d] < 0) return dr;
  int pd = lp->vstat[d];
  double c = Scalar<T>::todouble(q->colval[pd]);
  if (std::fabs(c) <= ptol / 100) return dr;
  double val = basicval<T>(lp, pd), lb = lp->lb[d], ub = lp->ub[d], inf = lp->infbound;
  dr.pos = pd;
  dr.rate = -sigma * c;
  if (q->mode == 0) {
    // Mode P drives a dual-side variable to zero.
    dr.bound = 0;
    bool toward = (val > 0 && dr.rate < 0) || (val < 0 && dr.rate > 0);
    if (toward || std::fabs(val) <= 1e-10) {
      dr.blocks = true;
      dr.ratio = std::max(0.0, -val / dr.rate);
    } else {
      dr.away = true;
    }
    return dr;
  }
  bool below = lb > -inf && val < lb, above = ub < inf && val > ub;
  if (below || above) {
    dr.bound = below ? lb : ub;
    bool toward = below ? dr.rate > 0 : dr.rate < 0;
    if (toward || std::fabs(val - dr.bound) <= 1e-10) {
      dr.blocks = true;
      dr.ratio = std::max(0.0, (dr.bound - val) / dr.rate);
      return dr;
    }
  } else {
    bool lofin = lb > -inf, hifin = ub < inf;
    if (!lofin && !hifin) {
      dr.pos = -1;
      return dr;
    }
    dr.bound = !hifin || (lofin && val - lb <= ub - val) ? lb : ub;
    if (std::fabs(val - dr.bound) <= 1e-10) {
      // At its bound: it leaves there, whichever way the step goes.
      dr.blocks = true;
      dr.ratio = std::max(0.0, (dr.bound - val) / dr.rate);
      return dr;
    }
    dr.inside = true;
  }
  dr.away = true;
  return dr;
}

// Ratio test for entering variable e moving in direction sigma (+1 up,
// -1 down) with column alpha by position; reach is how far e itself may
// move (its other bound or its target), NOLIMIT when unlimited; either
// when e may move both ways (the distinguished variable then only blocks).
// Column entries of at most ptol take no part.
template <class T> Ratio ratiotest(LpWork *lp, int sigma, double reach, double *maxalpha, bool either, double ptol) {
  QpWorkT<T> *q = qpw<T>(lp);
  int N = q->n + q->m;
  const int32_t *head = lubasishead(lpfactor<T>(lp));
  const T *alpha = q->colval;
  double t = lp->feastol;
  ptol = std::max(ptol, 1e-11);
  double bound = NOLIMIT;
  *maxalpha = 1;
  (void)N;
  DistRule dr = distrule<T>(lp, sigma, ptol);
  if (dr.away && !either) {
    Ratio r;
    if (getfactorupdates(lp) > 0) {
      // The values may have drifted: confirm them on a fresh factor.
      r.refactor = true;
      return r;
    }
    // A violated bound needs a clear entry to be reached in one step; a
    // variable already inside its bounds leaves at the nearer one.
    if (std::fabs(dr.rate) > 1000 * ptol || dr.inside) {
      r.forced = true;
      r.pos = dr.pos;
      r.step = (dr.bound - basicval<T>(lp, dr.pos)) / dr.rate;
      return r;
    }
  }
  for (int k = 0; k < q->ntouched; k++) {
    int p = q->posvar[k];
    double a = Scalar<T>::todouble(alpha[p]);
    if (std::fabs(a) <= ptol) continue;
    double lo, hi, val = basicval<T>(lp, p);
    if (!watchlimits<T>(lp, head[p], val, &lo, &hi)) continue;
    double delta = -sigma * a;
    *maxalpha = std::max(*maxalpha, std::fabs(a));
    if (delta < 0 && lo > -NOLIMIT) bound = std::min(bound, (val - lo + t) / -delta);
    else if (delta > 0 && hi < NOLIMIT) bound = std::min(bound, (hi - val + t) / delta);
  }
  if (dr.blocks) bound = std::min(bound, dr.ratio + t / std::fabs(dr.rate));
  // When the distinguished variable comes within the tolerance of where it
  // blocks by the time e reaches its own limit, it leaves and e enters at
  // most at that limit: a move of e would leave it basic and feasible
  // beside its basic partner, where the next driving variable's column may
  // not reach it, and the cycle could never close.
  bool dfirst = dr.blocks && reach < NOLIMIT && dr.ratio - t / std::fabs(dr.rate) <= reach;
  if (dfirst) {
    dr.ratio = std::min(dr.ratio, reach);
    bound = std::min(bound, reach);
  }
  Ratio r;
  if (reach < NOLIMIT && reach <= bound && !dfirst) {
    r.move = true;
    r.step = reach;
    return r;
  }
  if (bound >= NOLIMIT) return r;
  double best = 0;
  if (dr.blocks && dr.ratio <= bound) {
    // Preferred over other positions, as its leaving ends the cycle.
    best = 100 * std::fabs(Scalar<T>::todouble(alpha[dr.pos]));
    r.pos = dr.pos;
    r.step = dr.ratio;
  }
  for (int k = 0; k < q->ntouched; k++) {
    int p = q->posvar[k];
    double a = Scalar<T>::todouble(alpha[p]);
    if (std::fabs(a) <= ptol) continue;
    double lo, hi, val = basicval<T>(lp, p);
    if (!watchlimits<T>(lp, head[p], val, &lo, &hi)) continue;
    double delta = -sigma * a, ratio;
    if (delta < 0 && lo > -NOLIMIT) ratio = (val - lo) / -delta;
    else if (delta > 0 && hi < NOLIMIT) ratio = (hi - val) / delta;
    else continue;
    if (ratio > bound) continue;
    double size = std::fabs(a);
    if (head[p] == q->distinguished) size *= 100;
    if (size > best) {
      best = size;
      r.pos = p;
      r.step = std::max(ratio, 0.0);
    }
  }
  return r;
}

// The ratio test of the pivot step, in direction sigma (flipped in place
// when either way is allowed and the first finds nothing), with the
// bookkeeping of a forced exit of the distinguished variable. A small
// pivot against the largest column entry is checked by a second test with
// the pivot tolerance raised to 1e-12 of that entry; its answer is taken
// when it finds a leaving position or a move. *giveup is set when the
// test gives up: a forced exit that takes the trouble count of mode D
// past 50, or one inside a nested sub-solve, which does not spend effort
// on a basis in numerical trouble.
template <class T>
Ratio pivotratio(LpWork *lp, int e, int *sigma, double cur, double reach, double *maxalpha, bool either, bool *giveup) {
  QpWorkT<T> *q = qpw<T>(lp);
  int n = q->n, N = n + q->m;
  double inf = lp->infbound;
  *giveup = false;
  Ratio r = ratiotest<T>(lp, *sigma, reach, maxalpha, either, lp->pivottol);
  if (r.refactor) return r;
  if (r.forced) {
    if (q->mode == 1 && ++lp->troublescore > 50) *giveup = true;
    const Env *env = lpenv(lp);
    if (env && env->subsolve > 1) *giveup = true;
    if (*giveup) return r;
    setupdatelimit(lp);
    return r;
  }
  if (!r.move && r.pos < 0 && either) {
    *sigma = -*sigma;
    if (qpprimalside(e, n, N)) {
      reach = NOLIMIT;
      if (*sigma > 0 && lp->ub[e] < inf) reach = lp->ub[e] - cur;
      if (*sigma < 0 && lp->lb[e] > -inf) reach = cur - lp->lb[e];
    }
    r = ratiotest<T>(lp, *sigma, reach, maxalpha, either, lp->pivottol);
    if (r.refactor || r.forced) return r;
  }
  if (r.move || r.pos < 0 || *maxalpha <= 1) return r;
  const int32_t *head = lubasishead(lpfactor<T>(lp));
  double piv = std::fabs(Scalar<T>::todouble(q->colval[r.pos]));
  if (head[r.pos] == q->distinguished) piv *= 100;
  double tol = std::max(lp->pivottol, 1e-12 * *maxalpha);
  if (piv >= tol) return r;
  double ma = 1;
  Ratio again = ratiotest<T>(lp, *sigma, reach, &ma, either, tol);
  if (!again.refactor && !again.forced && (again.move || again.pos >= 0)) {
    *maxalpha = std::max(ma, *maxalpha);
    return again;
  }
  return r;
}

// The FTRANned column of e, by basis position, into colval.
template <class T> int entercolumn(LpWork *lp, int e, WorkCounter *work) {
  QpWorkT<T> *q = qpw<T>(lp);
  int N = q->n + q->m;
  lp->entercol = e;
  int rc = ftranentercol<T>(lp, 0, work);
  if (rc) return rc;
  const SparseVecT<T> *c = lpvecs<T>(lp).pivotcol;
  T *a = q->colval;
  for (int k = 0; k < q->ntouched; k++) a[q->posvar[k]] = T(0);
  q->ntouched = 0;
  if (c->count < 0) {
    for (int p = 0; p < N; p++)
      if (c->val[p] != T(0)) {
        a[p] = c->val[p];
        q->posvar[q->ntouched++] = p;
      }
  } else {
    for (int k = 0; k < c->count; k++) {
      int p = c->ind[k];
      if (c->val[k] == T(0) || a[p] != T(0)) continue;
      a[p] = c->val[k];
      q->posvar[q->ntouched++] = p;
    }
  }
  return 0;
}

// Direction in which e may move by its own bounds or sign: +1, -1, or 0
// when either way is allowed.
template <class T> int owndirection(LpWork *lp, int e) {
  QpWorkT<T> *q = qpw<T>(lp);
  int n = q->n, N = n + q->m;
  int s = lp->vstat[e];
  if (qpprimalside(e, n, N)) {
    if (s == -1) return 1;
    if (s == -2) return -1;
    return 0;
  }
  int ps = lp->vstat[qppartner(e, N)];
  if (ps >= 0) return 0;
  if (e >= N) return ps == -1 ? 1 : (ps == -2 ? -1 : 0);
  return lp->ub[e] < lp->infbound ? -1 : 0;
}

// Direction of e entering at the start of a major cycle beside its basic
// partner d, by the sign of d's infeasibility: a free x_j moves against
// the sign of z_j; z_j rises while x_j lies below its lower bound; y_i
// falls while s_i lies below its lower bound. 0 when none applies.
template <class T> int partnerdirection(LpWork *lp, int e, int d) {
  QpWorkT<T> *q = qpw<T>(lp);
  int n = q->n, N = n + q->m;
  int p = lp->vstat[d];
  if (p < 0) return 0;
  double val = basicval<T>(lp, p);
  if (qpprimalside(e, n, N)) return val > 0 ? -1 : (val < 0 ? 1 : 0);
  int below = val < lp->lb[d] ? 1 : (val > lp->ub[d] ? -1 : 0);
  return e >= N ? below : -below;
}

// Direction that moves the distinguished variable toward feasibility, by
// the sign of its column entry; 0 when the entry is too small to tell.
template <class T> int towardfeasible(LpWork *lp, int d) {
  QpWorkT<T> *q = qpw<T>(lp);
  int p = lp->vstat[d];
  if (p < 0) return 0;
  double a = Scalar<T>::todouble(q->colval[p]);
  if (std::fabs(a) < 1e-9) return 0;
  double val = basicval<T>(lp, p), want;
  if (q->mode == 0) want = val > 0 ? -1 : 1;
  else want = val < lp->lb[d] ? 1 : -1;
  // d changes by -sigma a per unit step.
  return a * want < 0 ? 1 : -1;
}

// A history entry of the pivot, and the cycle detector: the watched
// variable's first return sets the period, later returns at multiples of
// it count as repeats.
template <class T> void record(LpWork *lp, int e, int leave, int code) {
  QpWorkT<T> *q = qpw<T>(lp);
  double it = lp->runiters;
  if (lp->cyclecol == -2) {
    lp->cyclecol = e;
    lp->cycleiter = it;
  } else if (e == lp->cyclecol) {
    int dist = static_cast<int>(it - lp->cycleiter);
    if (lp->cycleperiod == 0) lp->cycleperiod = dist;
    else if (dist % lp->cycleperiod == 0) lp->cyclecount++;
  }
  q->lastenter = e;
  if (!q->histenter) return;
  if (q->histlen >= q->histcap) {
    int half = q->histcap / 2;
    for (int k = 0; k < q->histcap - half; k++) {
      q->histenter[k] = q->histenter[k + half];
      q->histleave[k] = q->histleave[k + half];
      q->histcode[k] = q->histcode[k + half];
    }
    q->histlen = q->histcap - half;
    q->histphase = std::max(0, q->histphase - half);
  }
  q->histenter[q->histlen] = e;
  q->histleave[q->histlen] = leave;
  q->histcode[q->histlen] = code;
  q->histlen++;
}

// The status of primal-side variable v leaving at the bound its value val
// (after the step) has reached: the nearer one. The distinguished variable
// of mode D reaches its lower bound moving up, so the direction of the
// step does not tell.
int leavestatus(const LpWork *lp, int v, double val) {
  if (lp->ub[v] - lp->lb[v] <= lp->fixtol) return -4;
  double inf = lp->infbound;
  if (lp->ub[v] >= inf) return -1;
  if (lp->lb[v] <= -inf) return -2;
  return std::fabs(val - lp->lb[v]) <= std::fabs(val - lp->ub[v]) ? -1 : -2;
}

// Moves every basic value along the column by step t in direction sigma.
template <class T> void movebasics(LpWork *lp, int sigma, double t) {
  QpWorkT<T> *q = qpw<T>(lp);
  T *xb = lpvecs<T>(lp).xbasic;
  T st = Scalar<T>::fromdouble(sigma * t);
  for (int k = 0; k < q->ntouched; k++) {
    int p = q->posvar[k];
    xb[p] -= st * q->colval[p];
  }
}

// Classifies again the positions whose values or partner statuses the
// step changed: the column's, and those of the given variables when basic.
template <class T> void reclassify(LpWork *lp, std::initializer_list<int> vars) {
  QpWorkT<T> *q = qpw<T>(lp);
  for (int k = 0; k < q->ntouched; k++) qpclassifyat<T>(lp, q->posvar[k]);
  for (int v : vars)
    if (v >= 0 && lp->vstat[v] >= 0) qpclassifyat<T>(lp, lp->vstat[v]);
}

// No candidate left at pricing: give the barred candidates back, confirm
// on a fresh factor, declare optimality, stop here when the caller asked
// to stop at a refactorisation (removing the shifts would start the next
// phase), or remove the shifts.
template <class T> void nocandidate(LpWork *lp) {
  QpWorkT<T> *q = qpw<T>(lp);
  if (lp->ntmpfix > 0) {
    lp->ntmpfix = 0;
    lp->refactorreason = 4;
    return;
  }
  if (getfactorupdates(lp) > 0 || q->pivotsince > 0) {
    lp->refactorreason = 4;
    return;
  }
  if (q->boundshifts <= 0 && q->costshifts <= 0) {
    lp->status = STATUS_OPTIMAL;
    q->phase = 2;
    return;
  }
  if (refactorquit(lp)) {
    lp->status = LPS_REFACTORQUIT;
    return;
  }
  qpremoveshifts<T>(lp);
}

// Bars (or frees, bar false) the positions whose variables may not start
// a major cycle: basic partners of nonbasic temporarily fixed variables
// and partners of the exclusion list.
template <class T> void markbarred(LpWork *lp, bool bar) {
  QpWorkT<T> *q = qpw<T>(lp);
  int N = q->n + q->m;
  auto mark = [&](int w) {
    int p = lp->vstat[w];
    if (p < 0) return;
    if (bar) q->posflag[p] |= 2;
    else q->posflag[p] &= ~2;
  };
  for (int k = 0; k < lp->ntmpfix; k++) {
    int v = lp->stmpfixlist[k];
    if (lp->vstat[v] < 0) mark(qppartner(v, N));
  }
  for (int k = 0; k < q->nexcl; k++) mark(qppartner(q->excl[k], N));
}

// The candidate of a new major cycle from the partial list: list members
// that are no longer candidates or fell below the threshold leave it, and
// the largest value above half the threshold is chosen. Without a choice
// a full scan refills the list at a tenth of the threshold. The position,
// or -1 when no candidate exists.
template <class T> int choosecandidate(LpWork *lp) {
  QpWorkT<T> *q = qpw<T>(lp);
  int N = q->n + q->m;
  markbarred<T>(lp, true);
  int best = -1, kept = 0;
  T bestval = q->threshold / T(2);
  for (int k = 0; k < q->ncand; k++) {
    int p = q->candlist[k];
    T v = q->candval[p];
    if (v <= T(0) || v < q->threshold) {
      q->posflag[p] &= ~1;
      continue;
    }
    q->candlist[kept++] = p;
    // Ties go to the lowest position, as a scan of all positions would.
    if (!(q->posflag[p] & 2) && (v > bestval || (v == bestval && best >= 0 && p < best))) {
      bestval = v;
      best = p;
    }
  }
  q->ncand = kept;
  if (best < 0) {
    T cut = q->threshold / T(10), top = T(0);
    for (int k = 0; k < q->ncand; k++) q->posflag[q->candlist[k]] &= ~1;
    q->ncand = 0;
    for (int p = 0; p < N; p++) {
      T v = q->candval[p];
      if (v <= T(0) || (q->posflag[p] & 2)) continue;
      if (v > top) {
        top = v;
        best = p;
      }
      if (v >= cut) {
        q->posflag[p] |= 1;
        q->candlist[q->ncand++] = p;
      }
    }
    if (q->ncand > 0) {
      q->threshold = cut;
    } else if (best >= 0) {
      q->posflag[best] |= 1;
      q->candlist[q->ncand++] = best;
      q->threshold = top;
    } else {
      q->threshold = T(1e-13);
    }
  }
  markbarred<T>(lp, false);
  return best;
}

// Attempts at a step that finds no leaving variable while the
// distinguished variable is already feasible.
constexpr int QP_ATTEMPTS = 11;

// The value a target variable must reach, kept apart from "no target".
double targetof(double v) { return v == 0.0 ? 1e-50 : v; }

// No major cycle runs: no distinguished, driving or target variable.
template <class T> void endcycle(QpWorkT<T> *q) {
  q->distinguished = q->driver = q->target = -1;
  q->targetvalue = 0;
  q->stepdir = -1;
}

// Direction and distance of shift-list entry e held at cur: a primal-side
// variable moves back to the bound it lies beyond, a dual-side one back
// to zero.
template <class T> void shifttarget(LpWork *lp, int e, double cur, int *sigma, double *reach) {
  QpWorkT<T> *q = qpw<T>(lp);
  int n = q->n, N = n + q->m;
  if (!qpprimalside(e, n, N)) {
    *sigma = cur >= 0 ? -1 : 1;
    *reach = std::fabs(cur);
    return;
  }
  double inf = lp->infbound;
  if (lp->lb[e] > -inf && cur < lp->lb[e]) {
    *sigma = 1;
    *reach = lp->lb[e] - cur;
  } else if (lp->ub[e] < inf && cur > lp->ub[e]) {
    *sigma = -1;
    *reach = cur - lp->ub[e];
  } else {
    // Already within its bounds: it only leaves the list.
    *sigma = 1;
    *reach = 0;
  }
}

// The direction of the partner of leaving variable L (0 up, 1 down) from
// the pivot element, positive when L fell to where it left: after x_j or
// z_j the partner rises when L fell, after y_i or s_i it falls, so that
// the pair keeps its sign condition (s_i pairs with -y_i).
int nextdirection(int L, int n, int N, double pivot) {
  bool rowpair = (L >= n && L < N) || L >= N + n;
  if (rowpair) return pivot > 0 ? 1 : 0;
  return pivot > 0 ? 0 : 1;
}

// True when a step without leaving variable should be chosen again rather
// than taken as a proof of infeasibility: inside a running cycle of mode D
// without shift-list entries, the driving column does not reach the
// distinguished variable, which lies within its bounds widened by the
// feasibility tolerance.
template <class T> bool retryable(LpWork *lp, int d) {
  QpWorkT<T> *q = qpw<T>(lp);
  if (q->mode != 1 || q->distatstart < 0 || q->nshift > 0 || d < 0 || lp->vstat[d] < 0) return false;
  double c = std::fabs(Scalar<T>::todouble(q->colval[lp->vstat[d]]));
  return c < 1e-10 && dinside<T>(lp, d);
}

// The bookkeeping of a step: the basic values moved along the column, the
// history and the cycle detector, then a bound flip or move to a target
// of e without basis change, or e taking the leaving position with the
// status of the leaving variable, the direction of its partner and the
// error estimate of the values.
template <class T>
int applypivot(LpWork *lp, int e, int d, int sigma, double cur, double maxalpha, bool fromshift, const Ratio &r,
               WorkCounter *work) {
  QpWorkT<T> *q = qpw<T>(lp);
  int n = q->n, N = n + q->m;
  double inf = lp->infbound;
  int code = lp->vstat[e] + (q->distatstart < 0 ? 20 : 0) + (q->nshift > 0 ? 200 : 0) + (q->pivotsince == 0 ? 2000 : 0);
  movebasics<T>(lp, sigma, r.step);
  if (r.step < 0.1 * lp->feastol) lp->degencount++;
  lp->runiters += 1;
  q->pivotsince++;
  if (r.move) {
    // e reaches its other bound or its target without a basis change.
    double val = cur + sigma * r.step;
    qpdropshift<T>(lp, e);
    if (qpprimalside(e, n, N)) {
      if (lp->ub[e] - lp->lb[e] <= lp->fixtol) lp->vstat[e] = -4;
      else if (std::fabs(val - lp->ub[e]) < std::fabs(val - lp->lb[e])) lp->vstat[e] = -2;
      else lp->vstat[e] = -1;
    } else {
      lp->vstat[e] = (!fromshift && e < N && lp->ub[e] < inf) ? -2 : -3;
    }
    record<T>(lp, e, -1, code);
    // e counts as the leaving variable; it fell when it moved down.
    lp->colpivot = -sigma;
    if (fromshift || q->distatstart < 0 || e == qppartner(d, N)) {
      endcycle(q);
    } else {
      q->driver = qppartner(e, N);
      q->stepdir = nextdirection(e, n, N, lp->colpivot);
    }
    reclassify<T>(lp, {qppartner(e, N), d});
    return 0;
  }
  // A basis change: e takes position p from L.
  int p = r.pos;
  int32_t *head = lubasishead(lpfactor<T>(lp));
  int L = head[p];
  T *xb = lpvecs<T>(lp).xbasic;
  double lval = basicval<T>(lp, p);
  double pivot = sigma * Scalar<T>::todouble(q->colval[p]);
  q->errest += std::fabs(r.step * maxalpha) * q->residratio;
  if (qpprimalside(L, n, N)) {
    int s = leavestatus(lp, L, lval);
    if (q->mode == 0 && L != d) {
      // A Harris step may carry the variable slightly past its bound.
      if (s == -1 && lval < lp->lb[L]) {
        lp->lb[L] = lval;
        q->boundshifts += 1;
      } else if (s == -2 && lval > lp->ub[L]) {
        lp->ub[L] = lval;
        q->boundshifts += 1;
      }
    }
    lp->vstat[L] = s;
  } else {
    if (q->mode == 1 && std::fabs(lval) > 1e-12) {
      // The remaining value of a leaving dual-side variable goes into the
      // costs, so that it leaves at exactly zero.
      if (L >= N) {
        lp->rhs[L - N] -= lval;
      } else {
        for (int64_t k = lp->colbeg[L]; k < lp->colbeg[L] + lp->collen[L]; k++)
          lp->rhs[lp->rowind[k]] -= lval * lp->val[k];
      }
      q->costshifts += 1;
    }
    lp->vstat[L] = (L != q->target && L < N && lp->ub[L] < inf && lp->lb[L] <= -inf) ? -2 : -3;
  }
  qpdropshift<T>(lp, e);
  xb[p] = Scalar<T>::fromdouble(cur + sigma * r.step);
  head[p] = e;
  lp->enterstatus = lp->vstat[e];
  lp->vstat[e] = p;
  lp->leavevar = L;
  lp->colpivot = pivot;
  record<T>(lp, e, L, code);
  if (fromshift) {
    if (L == qppartner(e, N)) {
      endcycle(q);
    } else {
      q->distinguished = e;
      q->driver = qppartner(L, N);
      q->stepdir = nextdirection(L, n, N, pivot);
    }
  } else if (L == d || L == qppartner(d, N) || L == q->target) {
    endcycle(q);
  } else {
    q->driver = qppartner(L, N);
    q->stepdir = nextdirection(L, n, N, pivot);
  }
  reclassify<T>(lp, {e, qppartner(e, N), d, qppartner(L, N)});
  lp->leaverow = p;
  int rc = qpbasisupdate<T>(lp, work);
  lp->leaverow = -1;
  if (rc == 1) return 0;
  return rc;
}

}  // namespace

template <class T>
int qpratiotest(LpWork *lp, int e, int sigma, double reach, int either, int *pos, double *step, double *maxalpha) {
  bool giveup = false;
  double cur = qpnbvalue<T>(lp, e);
  *maxalpha = 1;
  Ratio r = pivotratio<T>(lp, e, &sigma, cur, reach < 0 ? NOLIMIT : reach, maxalpha, either != 0, &giveup);
  *pos = r.move ? -2 : r.pos;
  *step = r.step * sigma;
  if (r.refactor) lp->refactorreason = 6;
  return giveup ? 1 : 0;
}

template <class T> int qppivotstep(LpWork *lp, WorkCounter *work) {
  QpWorkT<T> *q = qpw<T>(lp);
  int n = q->n, N = n + q->m;
  double inf = lp->infbound;
  q->distatstart = q->distinguished;
  q->attempts = QP_ATTEMPTS;
  for (;;) {
    int e = -1, d = q->distinguished;
    bool fromshift = false;
    if (d >= 0) {
      e = q->driver;
      if (q->shiftmap[e] >= 0) q->targetvalue = targetof(qpnbvalue<T>(lp, e));
    } else if (q->nshift > 0) {
      e = q->shiftvar[q->nshift - 1];
      fromshift = true;
      q->target = e;
      q->targetvalue = targetof(qpnbvalue<T>(lp, e));
    } else {
      const int32_t *head = lubasishead(lpfactor<T>(lp));
      int bp = choosecandidate<T>(lp);
      if (bp < 0) {
        nocandidate<T>(lp);
        return 0;
      }
      d = head[bp];
      e = qppartner(d, N);
      double val = basicval<T>(lp, bp);
      q->choseninf = qpprimalside(d, n, N) ? qpprimalinf(lp, d, val) : qpdualinf<T>(lp, d, val);
      if (getfactorupdates(lp) > 0 && q->choseninf < 0.1 * q->errest) {
        // The infeasibility may be no more than the error the updates
        // have gathered: recompute the values on a fresh factor first.
        lp->refactorreason = 2;
        endcycle(q);
        lp->entercol = lp->leaverow = -1;
        lp->runiters += 1;
        return 0;
      }
    }
    if (int rc = entercolumn<T>(lp, e, work)) return rc;
    double cur = qpnbvalue<T>(lp, e);
    int sigma = 0;
    double reach = NOLIMIT;
    if (fromshift) {
      shifttarget<T>(lp, e, cur, &sigma, &reach);
    } else {
      if (q->distatstart >= 0 && q->stepdir >= 0) {
        // The cycle goes on: the partner of the last leaving variable moves
        // the way that keeps the sign condition of the pair it left.
        sigma = q->stepdir == 1 ? -1 : 1;
      } else {
        sigma = owndirection<T>(lp, e);
        if (sigma == 0 && e == qppartner(d, N)) sigma = partnerdirection<T>(lp, e, d);
        if (sigma == 0) sigma = towardfeasible<T>(lp, d);
      }
      if (qpprimalside(e, n, N)) {
        if (sigma > 0 && lp->ub[e] < inf) reach = lp->ub[e] - cur;
        if (sigma < 0 && lp->lb[e] > -inf) reach = cur - lp->lb[e];
      }
    }
    bool either = sigma == 0;
    if (either) sigma = 1;
    q->distinguished = d;
    double maxalpha = 1;
    bool giveup = false;
    Ratio r = pivotratio<T>(lp, e, &sigma, cur, reach, &maxalpha, either, &giveup);
    if (giveup) return STATUS_NUMERIC;
    if (r.refactor) {
      // No pivot: the cycle goes on from a fresh factor, unless it had not
      // begun (the distinguished variable's partner is still nonbasic).
      if (d >= 0 && lp->vstat[qppartner(d, N)] < 0) endcycle(q);
      lp->refactorreason = 6;
      lp->entercol = -1;
      return 0;
    }
    if (!r.move && r.pos < 0) {
      if (d >= 0 && lp->vstat[qppartner(d, N)] < 0) endcycle(q);
      lp->entercol = -1;
      if (getfactorupdates(lp) > 0) {
        lp->refactorreason = 5;
        return 0;
      }
      // A ray found after repaired singular bases rests on numerics that
      // already failed once: no proof of infeasibility or unboundedness.
      if (q->singular > 0) {
        lp->status = STATUS_NUMERIC;
        return 0;
      }
      if (retryable<T>(lp, d)) {
        // The driving column does not reach a distinguished variable that
        // is already feasible: no ray proves infeasibility. The choice is
        // made again a limited number of times before giving up.
        if (--q->attempts > 0) continue;
        lp->status = STATUS_NUMERIC;
        return 0;
      }
      lp->status = q->mode == 0 ? STATUS_UNBOUNDED : STATUS_INFEASIBLE;
      return 0;
    }
    if (!r.move && r.pos >= 0 && q->distatstart < 0 && getfactorupdates(lp) > 0 &&
        std::fabs(Scalar<T>::todouble(q->colval[r.pos])) < 1e-6) {
      // A tiny pivot opening a major cycle on an updated factor is refused:
      // the candidate is barred until the next classification and the
      // refactorisation decision of the loop comes next. A shift-list entry
      // has no candidate to bar and would be taken again at once: it is
      // retried on a fresh factor, where the pivot is not refused.
      if (d >= 0 && lp->vstat[d] >= 0) q->posflag[lp->vstat[d]] |= 2;
      else lp->refactorreason = 6;
      endcycle(q);
      lp->entercol = -1;
      return 0;
    }
    return applypivot<T>(lp, e, d, sigma, cur, maxalpha, fromshift, r, work);
  }
}

#define TVK_INSTANTIATE(T)                                   \
  template int qppivotstep<T>(LpWork *, WorkCounter *);      \
  template int qpratiotest<T>(LpWork *, int, int, double, int, int *, double *, double *);
TVK_INSTANTIATE(double)
TVK_INSTANTIATE(quad)
#undef TVK_INSTANTIATE

}  // namespace tvk
