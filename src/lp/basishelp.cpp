// The entering-column FTRAN, the basis product, the factor accuracy test and
// the limits of a simplex run.
#include "lp/basishelp.h"

#include "env/env.h"
#include "env/limits.h"
#include "env/log.h"
#include "factor/factor.h"
#include "lp/lpwork.h"
#include "lp/quaddbl.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

// Column k (or e_i for the slack n + i) into v, negated when asked.
template <class T> void gathercolumn(const LpWork *lp, int k, bool negate, SparseVecT<T> *v) {
  T sign = Scalar<T>::fromdouble(negate ? -1.0 : 1.0);
  int count = 0;
  if (k < lp->n) {
    for (int64_t e = lp->colbeg[k]; e < lp->colbeg[k] + lp->collen[k]; e++) {
      v->ind[count] = lp->rowind[e];
      v->val[count] = sign * Scalar<T>::fromdouble(lp->val[e]);
      count++;
    }
  } else {
    // The slack of row i is stored as the single entry i, with the sign as its value.
    v->ind[0] = k - lp->n;
    v->val[0] = sign;
    count = 1;
  }
  v->count = count;
}

// Largest |y_i - delta(i, p)| over the listed entries, or over all rows
// of a dense result.
template <class T> double uniterror(const SparseVecT<T> *y, int m, int p) {
  T r = 0;
  auto see = [&](int i, T v) {
    T d = Scalar<T>::abs(v - (i == p ? T(1) : T(0)));
    if (d > r) r = d;
  };
  if (y->count < 0) {
    for (int i = 0; i < m; i++) see(i, y->val[i]);
  } else {
    for (int t = 0; t < y->count; t++) see(y->ind[t], y->val[t]);
  }
  return Scalar<T>::todouble(r);
}

}  // namespace

template <class T> int ftranentercol(LpWork *lp, int mode, WorkCounter *work) {
  if (mode == 1) lp->enterdown = 1;
  if (mode == 0) lp->enterdown = 0;
  SimplexVecs<T> &v = lpvecs<T>(lp);
  // enterdown must be settled before this point, since it decides the sign of the gathered column
  // and of the spike argument below.
  gathercolumn(lp, lp->entercol, lp->enterdown != 0, v.workvec1);
  return ftran(lpfactor<T>(lp), v.workvec1, v.pivotcol, lp->enterdown ? -1 : 1, work);
}

template <class T> void basismatvec(const LpWork *lp, const T *v, T *out) {
  int n = lp->n, m = lp->m;
  for (int k = 0; k < n + m; k++) {
    int p = lp->vstat[k];
    // A status of 0 or more is the column's basis position, which also indexes v; negative ones
    // are nonbasic and add nothing.
    if (p < 0) continue;
    if (k >= n) {
      out[k - n] += v[p];
      continue;
    }
    for (int64_t e = lp->colbeg[k]; e < lp->colbeg[k] + lp->collen[k]; e++)
      out[lp->rowind[e]] += v[p] * Scalar<T>::fromdouble(lp->val[e]);
  }
}

void ftranaccuracyreaction(LpWork *lp, double r, int *updatelimit) {
  // An acceptable error only shortens the wait until the next test: 3e-7 gives 10 updates, while
  // 1e-8 or less keeps the caller's value.
  if (r <= lp->bigtol) {
    if (r > 1e-6)
      *updatelimit = 5;
    else if (r > 1e-7)
      *updatelimit = 10;
    else if (r > 1e-8)
      *updatelimit = 20;
    return;
  }
  // With no updates since the last factorisation and the tolerance already at 0.5 or more,
  // factoring again has nothing left to tighten, so the run ends.
  if (getfactorupdates(lp) == 0 && lp->markowitztol >= 0.5 && lp->endfac == 0) {
    lp->status = STATUS_NUMERIC;
    return;
  }
  lp->refactorreason = 6;
  lp->accuracyrefactors++;
  setupdatelimit(lp);
  // The tolerance is only raised here, so a later failure on a fresh factor can reach the numeric
  // status above.
  if (lp->markowitztol < 0.5) {
    lp->markowitztol = 0.5;
    debugprintf(lpenv(lp), "Markowitz tolerance tightened to 0.5.\n");
  }
}

template <class T> void checkftranaccuracy(LpWork *lp, int var, int *updatelimit, WorkCounter *work) {
  *updatelimit = 50;
  if (var < 0 || lp->vstat[var] < 0) return;
  int p = lp->vstat[var];
  SimplexVecs<T> &v = lpvecs<T>(lp);
  gathercolumn(lp, var, false, v.workvec1);
  // The column is basic at position p, so an exact factor would return the unit vector e_p, and
  // the distance from it is the error. A failed FTRAN leaves the limit at 50.
  if (ftran(lpfactor<T>(lp), v.workvec1, v.workvec2, 0, work)) return;
  ftranaccuracyreaction(lp, uniterror(v.workvec2, lp->m, p), updatelimit);
}

// The template bodies are visible only in this source file, so both number types are instantiated
// here to match the extern declarations.
template int ftranentercol<double>(LpWork *, int, WorkCounter *);
template int ftranentercol<quad>(LpWork *, int, WorkCounter *);
template void basismatvec<double>(const LpWork *, const double *, double *);
template void basismatvec<quad>(const LpWork *, const quad *, quad *);
template void checkftranaccuracy<double>(LpWork *, int, int *, WorkCounter *);
template void checkftranaccuracy<quad>(LpWork *, int, int *, WorkCounter *);

int checksimplexlimits(const LpWork *lp, const WorkCounter *timer) {
  double iterations = lp->itercount + lp->runiters;
  // Tested before the timer, so the iteration limit holds without one and ahead of the minimum
  // iteration count.
  if (iterations >= lp->iterlimit) return STATUS_ITERATION_LIMIT;
  if (!timer) return 0;
  const Env *env = lpenv(lp);
  double least = env->TORV_PAR_SOFTLIMITMINITER;
  if (least < 0) least = 5;
  if (iterations < least) return 0;
  double soft = env->TORV_PAR_TIMESOFTLIMIT;
  if (soft < 1e100) {
    // A negative start counts as no elapsed time.
    double e = timer->start >= 0 ? getwalltime() - timer->start : 0.0;
    if (e >= soft) return STATUS_TIME_LIMIT;
  }
  double vsoft = env->TORV_PAR_VTIMESOFTLIMIT;
  // Compares accumulated work, not seconds; a limit of 1e100 or more switches the test off.
  if (vsoft < 1e100 && vsoft <= timer->work) return STATUS_TIME_LIMIT;
  return 0;
}

}  // namespace tvk
