// The safeguards of the dual ratio test: random cost shifts that remove
// small dual infeasibilities, the Harris sweep, the rejected-row list, and
// the ladder that reacts to a pivot on which the row and the column
// disagree.
#include <algorithm>
#include <cmath>

#include "env/log.h"
#include "lp/quaddbl.h"
#include "lp/simplexlog.h"
#include "simplex/dualwork.h"

namespace tvk {

// Lifts a negative reduced cost by a random multiple of its size and returns the amount added. The
// caller must pass d[j] < 0: with t = -d[j], adding factor * t leaves (factor - 1) * t, which is
// not negative for a factor of at least 1.
template <class T> T randomshift(LpWork *lp, int j) {
  T *d = djs<T>(lp);
  DualPricingT<T> *p = dpr<T>(lp);
  // The amount and the objective offset are formed in the instance's
  // precision, so that the shifted reduced cost cannot stay negative by a
  // rounding of the narrowed value.
  T t = -d[j];
  double td = dbl(t);
  double tol = lp->opttol;
  double range = lp->ub[j] - lp->lb[j];
  double factor;
  // With opttol 1e-6, t passes below 5e-10 alone, or below 5e-8 when range * t also stays under
  // 1e-7. Such shifts raise shiftlevel only to 1, larger ones to 2; neither branch lowers it.
  if (td < 5e-4 * tol || (td < 0.05 * tol && fromd<T>(range) * t < fromd<T>(0.1 * tol))) {
    factor = 1 + randdbl(modelrand(lp));
    if (lp->shiftlevel == 0) lp->shiftlevel = 1;
  } else {
    factor = 1 + ((randint(modelrand(lp)) % 500) + 111) / 1000.0;
    if (lp->shiftlevel <= 1) lp->shiftlevel = 2;
  }
  T dt = fromd<T>(factor) * t;
  d[j] += dt;
  if (lp->vstat[j] == -1) {
    p->shift[j] += dt;
    lp->shiftobj = dbl(fromd<T>(lp->shiftobj) - dt * fromd<T>(lp->lb[j]));
  } else {
    // A column at its upper bound stores its reduced cost with the sign turned, so raising d[j] by
    // dt lowers the cost by dt. shiftobj gathers the opposite of the objective change: dt = 0.5 at
    // ub = 4 lowers the objective by 2 and adds 2 here.
    p->shift[j] -= dt;
    lp->shiftobj = dbl(fromd<T>(lp->shiftobj) + dt * fromd<T>(lp->ub[j]));
  }
  return dt;
}

// Returns 1 when a cost was shifted and 0 otherwise; basic and fixed columns fall through
// untouched.
template <class T> int shiftcost(LpWork *lp, int j) {
  T *d = djs<T>(lp);
  int st = lp->vstat[j];
  if (st == -1 || st == -2) {
    if (d[j] >= T(0)) return 0;
    // A negative value this small is set to zero as rounding, with no shift recorded and 0
    // returned.
    if (d[j] >= fromd<T>(-1e-13)) {
      d[j] = 0;
      return 0;
    }
    randomshift<T>(lp, j);
    bool inf = st == -1 ? inflb(lp, j) : infub(lp, j);
    // On an infinite bound even a tiny shift counts as level 2.
    if (inf && lp->shiftlevel <= 1) lp->shiftlevel = 2;
    return 1;
  }
  if (st == -3) {
    double a = std::fabs(dbl(d[j]));
    int changed = 0;
    if (a > 1e-13) {
      // The cost of a free variable moves by the whole reduced cost.
      dpr<T>(lp)->shift[j] -= d[j];
      if (a < 5e-4 * lp->opttol) {
        if (lp->shiftlevel == 0) lp->shiftlevel = 1;
      } else if (lp->shiftlevel <= 1) {
        lp->shiftlevel = 2;
      }
      changed = 1;
    }
    d[j] = 0;
    return changed;
  }
  return 0;
}

// Keeps the entries whose ratio d/a lies below the current bound. bound, maxratio and smallratio
// are read and written back, so successive calls continue from each other.
template <class T>
int harrispass(LpWork *lp, int count, const int32_t *entries, int32_t *retained, T *maxratio, T *bound, T *smallratio,
               WorkCounter *work, T pivotbound) {
  SparseVecT<T> *row = lpvecs<T>(lp).pivotrow;
  T *d = djs<T>(lp);
  T b = *bound, mx = *maxratio, sm = *smallratio;
  int k = 0;
  for (int t = 0; t < count; t++) {
    int e = entries[t];
    int j = row->ind[e];
    T a = row->val[e];
    // Shifting first leaves dj at or above -opttol, so the relaxed numerator below cannot be
    // negative.
    if (d[j] < fromd<T>(-lp->opttol)) shiftcost<T>(lp, j);
    T dj = d[j];
    T h = (lp->opttol + dj) / a;
    if (tabs(a) < pivotbound) {
      // Entries below pivotbound are not retained; only their largest relaxed ratio is reported.
      sm = std::max(sm, h);
    } else if (dj < a * b) {
      retained[k++] = e;
      mx = std::max(mx, h);
      // The bound can grow during the sweep, so the outcome depends on entry order. With opttol
      // 0.01, b = 1, a = 2 and dj = 1.999, h is 1.0045, and a later ratio of 1.002 is then
      // retained too.
      if (dj >= T(0) && h > b) b = h;
    }
  }
  *bound = b;
  *maxratio = mx;
  *smallratio = sm;
  addwork(lp, work, 3.0 * count + k);
  return k;
}

template <class T> void rejectleavingrow(LpWork *lp) {
  DualPricingT<T> *p = dpr<T>(lp);
  int r = lp->leaverow;
  if (p->fullmode == 1 && r >= 0) {
    // A full list is emptied first, which keeps the index k below m.
    if (std::abs(lp->nrejected) >= lp->m) releaserejectedrows<T>(lp, 0);
    bool off = lp->nrejected < 0;
    int k = std::abs(lp->nrejected);
    lp->rejectedrows[k] = r;
    // The sign of nrejected is a flag and its magnitude the count, so appending keeps the sign: -3
    // becomes -4.
    lp->nrejected = off ? -(k + 1) : k + 1;
    lp->rowstate[r] = DRS_REJECTED;
    // The row leaves the candidate list so that a release lists it once.
    for (int t = 0, nc = std::min(p->ncand, lp->m); t < nc; t++)
      if (p->candlist[t] == r) {
        p->candlist[t] = p->candlist[--p->ncand];
        break;
      }
    // Negated, so the smallest value marks the rejected row with the largest |maxval|.
    double v = -std::fabs(lp->maxval);
    if (v < lp->bestrejectedval) {
      lp->bestrejected = r;
      lp->bestrejectedval = v;
    }
  } else if (p->fullmode != 1 && lp->pricecursor >= p->ninfeas) {
    int upd = updates<T>(lp);
    if (lp->pricecursor / 2 >= upd) {
      // Taken when half the cursor covers the updates: cursor 12 with 5 updates gives 6 >= 5,
      // while 9 updates lead only to the refactorisation below.
      p->fullmode = -1;
      lp->refactorreason = 6;
    } else if (upd > 0) {
      lp->refactorreason = 6;
    }
  }
  lp->leaverow = -1;
  lp->entercol = -1;
}

template <class T> void releaserejectedrows(LpWork *lp, int count) {
  if (lp->nrejected == 0) return;
  if (lp->nrejected < 0) lp->nrejected = -lp->nrejected;
  int k = lp->nrejected;
  // A count below 1 means all rows, and only a full release resets bestrejected.
  if (count < 1 || count >= k) {
    for (int t = 0; t < k; t++) {
      int i = lp->rejectedrows[t];
      if (lp->rowstate[i] == DRS_REJECTED) repricerow<T>(lp, i, true);
    }
    lp->nrejected = 0;
    lp->bestrejected = -2;
    lp->bestrejectedval = 0;
    return;
  }
  for (int t = 0; t < count; t++) {
    int i = lp->rejectedrows[t];
    if (lp->rowstate[i] == DRS_REJECTED) repricerow<T>(lp, i, false);
  }
  // The oldest rows go first and the rest move down: with k = 5 and count = 2, entries 2 to 4 land
  // at 0 to 2.
  for (int t = count; t < k; t++) lp->rejectedrows[t - count] = lp->rejectedrows[t];
  lp->nrejected = k - count;
}

// Compares the pivot from the row with the one from the column. A return of 0 with entercol kept
// accepts the pivot, 0 with entercol -1 drops it, and 12 gives up.
template <class T> int pivotladder(LpWork *lp, int toupper) {
  Env *env = dualenv(lp);
  DualPricingT<T> *p = dpr<T>(lp);
  int q = lp->entercol;
  double a = toupper ? -lp->maxval : lp->maxval;
  double c = lp->vstat[q] == -2 ? -lp->colpivot : lp->colpivot;
  double err = std::fabs(a - c) / (1 + std::fabs(lp->colpivot));
  recordlpstat(&lp->lpstats.stat[LPST_PIVOTERR], err);
  // The error alone is not enough: two tiny pivots of opposite sign differ by little, yet must
  // fail.
  bool same = std::min(a, c) > lp->zerotol || std::max(a, c) < -lp->zerotol;
  if (same && err <= lp->bigtol) return 0;
  lp->entercol = -1;
  lp->numtrouble++;
  if (lp->markowitztol < 0.5) {
    setupdatelimit(lp);
    lp->refactorreason = 6;
    lp->markowitztol = 0.5;
    debugprintf(env, "Markowitz tolerance tightened to 0.5.\n");
  } else if (lp->markowitztol < 0.9 && lp->recoverycount > 0) {
    lp->recoverycount++;
    setupdatelimit(lp);
    lp->refactorreason = 6;
    lp->markowitztol = 0.9;
    debugprintf(env, "Markowitz tolerance tightened to 0.9.\n");
  } else if (p->fullmode == 0) {
    lp->maxval *= 0.001;
    rejectleavingrow<T>(lp);
  } else if (lp->bestrejected < 0) {
    debugprintf(env, "Rejection triggered due to numerics.\n");
    // Scaled before the call, because rejectleavingrow ranks the row by |maxval|. Once
    // bestrejected is set, later trouble passes to the rungs below until a full release.
    lp->maxval *= 0.001;
    rejectleavingrow<T>(lp);
  } else if (updates<T>(lp) > 0) {
    debugprintf(env, "Refactor triggered due to numerics.\n");
    lp->refactorreason = 6;
  } else if (submiplevel(env) >= 2) {
    return 12;
  } else if (lp->precision == 0 && env && env->Quad == -1) {
    debugprintf(env, "Switch to quad due to numerics.\n");
    lp->status = LPS_TOQUAD;
  } else if (lp->recoverycount <= 5) {
    debugprintf(env, "Basis recovery due to numerics.\n");
    lp->status = LPS_RECOVER;
    // This count ends the recoveries after a few rounds, and being positive it also opens the 0.9
    // rung above.
    lp->recoverycount++;
  } else if (a * c <= 0) {
    return 12;
  } else {
    // With every remedy used up, a pivot whose signs agree is accepted despite its error.
    lp->entercol = q;
  }
  return 0;
}

#define TVK_INSTANTIATE(T)                                                                                     \
  template T randomshift<T>(LpWork *, int);                                                                    \
  template int shiftcost<T>(LpWork *, int);                                                                    \
  template int harrispass<T>(LpWork *, int, const int32_t *, int32_t *, T *, T *, T *, WorkCounter *, T);            \
  template void rejectleavingrow<T>(LpWork *);                                                                 \
  template void releaserejectedrows<T>(LpWork *, int);                                                         \
  template int pivotladder<T>(LpWork *, int);
// The template bodies live in this source file, so other sources can link only the types
// instantiated here.
TVK_INSTANTIATE(double)
TVK_INSTANTIATE(quad)
#undef TVK_INSTANTIATE

}  // namespace tvk
