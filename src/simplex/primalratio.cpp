// The ratio tests of the primal simplex: two sweeps in the manner of
// Harris. The first finds how far the entering variable may move with every
// bound relaxed by the feasibility tolerance; the second takes, among the
// rows that block within that distance, the one with the largest pivot. The
// piecewise phase-1 test steps to the breakpoint where the sum of
// infeasibilities stops falling. A small pivot against its column raises
// the threshold once and repeats the test.
//
// A basic variable i moves by -theta * alpha_i for a step theta >= 0.
#include <utility>

#include "lp/lpwork.h"
#include "factor/factor.h"
#include "runtime/vtime.h"
#include "simplex/primal.h"

namespace tvk {

namespace {

// One view of packed and dense columns. The loops run over entry numbers t; pos(t) gives the basis
// position, and the two coincide only for a dense column. The vector is borrowed, not owned.
template <class T> struct Column {
  const SparseVecT<T> *v;
  int m;
  bool dense() const { return v->count < 0; }
  int size() const { return dense() ? m : v->count; }
  int pos(int t) const { return dense() ? t : v->ind[t]; }
  T val(int t) const { return v->val[t]; }
};

void charge(const LpWork *lp, WorkCounter *work, double ops) {
  if (work) work->work += ops * lp->workfactor;
}

// Shared end of the first sweep: the bound flip, the unbounded step and the
// fallback of a repeated attempt. 1 when the result is decided.
template <class T> struct Outcome {
  // An entry number of the column, not a basis position; -1 means that no row blocks, and theta is
  // then the entering variable's own range or the infinite step.
  int row = -1;
  T theta = 0;
  T pivot = 0;
};

// c stands for infinity and d is the entering variable's own range, where h started. With d = 4, a
// smallest relaxed ratio of 5 leaves h at 4 and gives a bound flip with step 4, while 3 leads on
// to the second sweep.
template <class T> bool earlyend(LpWork *lp, int recorded, T h, double c, double d, int attempt,
                                 const Outcome<T> &first, Outcome<T> *out) {
  if (d < c && h >= static_cast<T>(d)) {
    *out = Outcome<T>{-1, static_cast<T>(d), T(0)};
    return true;
  }
  if (recorded > 0 && h != static_cast<T>(c)) return false;
  // On the first attempt the step is unbounded. On the second, rows may be missing only because
  // the threshold was raised, so the first attempt's pivot is used after all.
  if (attempt == 0) {
    *out = Outcome<T>{-1, static_cast<T>(c), T(0)};
    return true;
  }
  *out = first;
  // With more than 16 updates on the factor, the doubtful pivot may come from accumulated error; a
  // refactorization is requested and the leaving row withdrawn.
  if (lpfactor<T>(lp)->updatecount > 16) {
    lp->refactorreason = 2;
    lp->leaverow = -1;
  }
  return true;
}

}  // namespace

// Returns 1 when the test should be repeated with a larger threshold, which is stored in *e.
// *pivot must be an absolute value. Clearing *retry limits this to one repeat.
template <class T> int checkpivotsize(const SparseVecT<T> *col, int m, T *pivot, double *e, int *retry) {
  if (!*retry) return 0;
  double p = Scalar<T>::todouble(*pivot);
  if (p >= 0.1) return 0;
  Column<T> c{col, m};
  double big = 0;
  for (int t = 0; t < c.size(); t++) {
    double v = Scalar<T>::todouble(Scalar<T>::abs(c.val(t)));
    if (v > big) big = v;
  }
  double f = big < 10 ? 0.1 : big < 1e4 ? 0.01 : big < 1e7 ? 1e-3 : big < 1e10 ? 1e-4 : big < 1e13 ? 1e-5 : 1e-6;
  double scaled = big * f;
  // With a largest entry of 5000, f is 0.01 and scaled is 50; for e = 1e-7 a pivot of 2e-6 is
  // below 5e-6, so the repeat ignores entries up to 5e-6. Chosen pivots already exceed e, so this
  // can succeed only when scaled is above 1, that is, when the largest entry is above 100.
  if (p < scaled * *e) {
    *e = scaled * *e;
    *retry = 0;
    return 1;
  }
  return 0;
}

// Ratio test for a basis with infeasible variables. Values are measured from the lower bound, so
// the bounds sit at 0 and range[i]. The returned row is an entry number of col. wi and wr need one
// slot per column entry.
template <class T>
int primalratiophase1(LpWork *lp, int m, const SparseVecT<T> *col, const T *x, const T *range, const char *letters,
                      int32_t *wi, T *wr, double a, double e, double c, double d, T *theta, T *pivot,
                      WorkCounter *work) {
  Column<T> cl{col, m};
  const T ta = static_cast<T>(a), tc = static_cast<T>(c);
  Outcome<T> first, out;
  int retry = 1;
  double ops = 0;
  for (int attempt = 0;; attempt++) {
    // Read again in each attempt, because checkpivotsize may have raised e.
    const T te = static_cast<T>(e);
    T h = static_cast<T>(d);
    int r = 0, k = 0;
    for (int t = 0; t < cl.size(); t++) {
      T al = cl.val(t);
      if (!(Scalar<T>::abs(al) > te)) continue;
      k++;
      int i = cl.pos(t);
      char s = letters[i];
      T ratio, relaxed;
      bool strict = false;
      if (al > te) {
        // This variable lies above its upper bound and falls, so it blocks on reaching range[i],
        // where it becomes feasible. A falling 'B' is already below its lower bound and does not
        // block.
        if (s == 'A') {
          ratio = (x[i] - range[i]) / al;
          relaxed = (x[i] - range[i] + ta) / al;
        } else if (s == 'N' || s == 'L' || s == 'U' || s == 'X') {
          ratio = x[i] / al;
          relaxed = (x[i] + ta) / al;
        } else {
          continue;
        }
      } else {
        // The mirror case: a variable below its lower bound rises and blocks at 0, not at its
        // upper bound.
        if (s == 'B') {
          ratio = x[i] / al;
          relaxed = (x[i] - ta) / al;
        } else if (((s == 'N' || s == 'L') && range[i] < tc) || s == 'U' || s == 'X') {
          ratio = (x[i] - range[i]) / al;
          relaxed = (x[i] - range[i] - ta) / al;
          strict = cl.dense() && (s == 'U' || s == 'X');
        } else {
          continue;
        }
      }
      // h only shrinks, so a row whose plain ratio already exceeds it could never pass the second
      // sweep and need not be stored.
      if (strict ? !(ratio < h) : !(ratio <= h)) continue;
      wi[r] = t;
      wr[r] = ratio;
      r++;
      if (relaxed < h) h = relaxed;
    }
    ops += cl.dense() ? 2.0 * k + m + 2.0 * r : 4.0 * cl.size() + 2.0 * r;
    if (earlyend(lp, r, h, c, d, attempt, first, &out)) break;
    int best = -1;
    T bestabs = 0;
    for (int q = 0; q < r; q++) {
      // Rows stored while h was still larger can fail here. The row that set h passes, since its
      // plain ratio is not above its relaxed one, so best is set when the loop ends.
      if (!(wr[q] <= h)) continue;
      T v = Scalar<T>::abs(cl.val(wi[q]));
      if (best < 0 || v > bestabs) {
        best = q;
        bestabs = v;
      }
    }
    // The step is the chosen row's own ratio, not h. It can be slightly negative when that
    // variable already violates its bound within the tolerance; nothing here clips it to 0.
    out = Outcome<T>{wi[best], wr[best], bestabs};
    if (attempt == 0 && checkpivotsize(col, m, &out.pivot, &e, &retry)) {
      // Kept so that earlyend can fall back on it if the repeat finds no blocking row.
      first = out;
      continue;
    }
    break;
  }
  charge(lp, work, ops);
  *theta = out.theta;
  *pivot = out.pivot;
  return out.row;
}

// Ratio test for a feasible basis. The letters serve only to let 'F' rows fall without limit; a
// rising variable blocks wherever its range is finite. With x = 2, range 5 and alpha = -0.5 the
// ratio is 6, and a tolerance of 1e-6 relaxes it to 6.000002.
template <class T>
int primalratiophase2(LpWork *lp, int m, int s, const int32_t *collen, const int32_t *head, const SparseVecT<T> *col,
                      const T *x, const T *range, double a, double e, double c, double d, const char *letters,
                      int32_t *wi, T *wr, T *theta, T *pivot, WorkCounter *work) {
  Column<T> cl{col, m};
  const T ta = static_cast<T>(a), tc = static_cast<T>(c);
  Outcome<T> first, out;
  int retry = 1;
  double ops = 0;
  for (int attempt = 0;; attempt++) {
    const T te = static_cast<T>(e);
    T h = static_cast<T>(d);
    int r = 0, k = 0;
    for (int t = 0; t < cl.size(); t++) {
      T al = cl.val(t);
      if (!(Scalar<T>::abs(al) > te)) continue;
      k++;
      int i = cl.pos(t);
      T ratio, relaxed;
      if (al > te) {
        if (letters[i] == 'F') continue;
        ratio = x[i] / al;
        relaxed = (x[i] + ta) / al;
      } else {
        if (!(range[i] < tc)) continue;
        ratio = (x[i] - range[i]) / al;
        relaxed = (x[i] - range[i] - ta) / al;
      }
      if (!(ratio <= h)) continue;
      wi[r] = t;
      wr[r] = ratio;
      r++;
      if (relaxed < h) h = relaxed;
    }
    ops += cl.dense() ? 2.0 * k + m + 3.0 * r : 4.0 * cl.size() + 3.0 * r;
    if (earlyend(lp, r, h, c, d, attempt, first, &out)) break;
    int best = -1;
    T bestw = 0;
    for (int q = 0; q < r; q++) {
      if (!(wr[q] <= h)) continue;
      T v = Scalar<T>::abs(cl.val(wi[q]));
      T w = v;
      int var = head[cl.pos(wi[q])];
      if (var < s) {
        // Prefers to drive long structural columns out of the basis. Length 1 gives factor 1,
        // length 6 gives 1.5, and 11 or more gives 2, so a pivot of 0.4 in a column of length 11
        // (0.8) beats a slack's 0.7.
        double f = 1.0 + (collen[var] - 1) / 10.0;
        w *= static_cast<T>(f < 2.0 ? f : 2.0);
      }
      if (best < 0 || w > bestw) {
        best = q;
        bestw = w;
      }
    }
    // The pivot goes out without the length factor, because checkpivotsize must judge its true
    // size.
    out = Outcome<T>{wi[best], wr[best], Scalar<T>::abs(cl.val(wi[best]))};
    if (attempt == 0 && checkpivotsize(col, m, &out.pivot, &e, &retry)) {
      first = out;
      continue;
    }
    break;
  }
  charge(lp, work, ops);
  *theta = out.theta;
  *pivot = out.pivot;
  return out.row;
}

namespace {

// Breakpoints of the piecewise test: ratio and entry.
template <class T> struct Breaks {
  // Both arrays belong to the caller. add does not check bounds, so they need two slots per column
  // entry.
  int32_t *entry;
  T *ratio;
  int n = 0;
  void add(int t, T r) {
    entry[n] = t;
    ratio[n] = r;
    n++;
  }
};

// The ratio at which the slope g (< 0) first turns nonnegative, the slope
// growing by |alpha| at each breakpoint passed. The breakpoints are
// partitioned around the first element of the range rather than sorted.
template <class T> T signchange(const Column<T> &cl, Breaks<T> &b, T g, double *ops) {
  int lo = 0, hi = b.n;
  T last = b.ratio[0];
  for (int q = 1; q < b.n; q++)
    if (b.ratio[q] > last) last = b.ratio[q];
  while (lo < hi) {
    T p = b.ratio[lo];
    // Three-way partition: [lo, lt) < p, [lt, gt) == p, [gt, hi) > p.
    int lt = lo, gt = hi, q = lo;
    while (q < gt) {
      if (b.ratio[q] < p) {
        // Ratio and entry move together, or the slopes summed below would belong to other
        // breakpoints.
        std::swap(b.ratio[q], b.ratio[lt]);
        std::swap(b.entry[q], b.entry[lt]);
        lt++;
        q++;
      } else if (b.ratio[q] > p) {
        gt--;
        std::swap(b.ratio[q], b.ratio[gt]);
        std::swap(b.entry[q], b.entry[gt]);
      } else {
        q++;
      }
    }
    *ops += 3.0 * (hi - lo);
    T sl = 0, se = 0;
    for (q = lo; q < lt; q++) sl += Scalar<T>::abs(cl.val(b.entry[q]));
    for (q = lt; q < gt; q++) se += Scalar<T>::abs(cl.val(b.entry[q]));
    // The turn lies among the smaller ratios, so g stays as it is and the search narrows to them.
    // Otherwise their sizes are added for good and never visited again. Each round drops at least
    // p itself, so the loop ends.
    if (g + sl >= T(0)) {
      hi = lt;
      continue;
    }
    g += sl;
    if (g + se >= T(0)) return p;
    g += se;
    lo = gt;
  }
  return last;
}

}  // namespace

// Lets infeasible variables pass their bounds as long as the objective still falls. First the
// starting slope g and the breakpoints are collected, then signchange finds the step h, then a
// pivot is chosen among the rows whose bound lies at h. wi and wr need two slots per column entry.
template <class T>
int primalratiopiecewise(LpWork *lp, int m, const SparseVecT<T> *col, const T *x, const T *range,
                         const char *letters, T *theta, T *pivot, double a, double e, double c, double d, int32_t *wi,
                         T *wr, WorkCounter *work) {
  Column<T> cl{col, m};
  const T ta = static_cast<T>(a), tc = static_cast<T>(c), td = static_cast<T>(d);
  Outcome<T> first, out;
  int retry = 1;
  double ops = 0;
  for (int attempt = 0;; attempt++) {
    const T te = static_cast<T>(e);
    // Rebuilt in each attempt: the threshold differs and signchange has reordered the arrays.
    Breaks<T> b{wi, wr};
    T g = 0, atonce = 0;
    int k = 0;
    for (int t = 0; t < cl.size(); t++) {
      T al = cl.val(t);
      if (!(Scalar<T>::abs(al) > te)) continue;
      k++;
      int i = cl.pos(t);
      char s = letters[i];
      auto brk = [&](T r, bool always) {
        // Breakpoints beyond the entering variable's own range are dropped, except those added
        // with always, so a stored ratio can still be td or more.
        if (always || r < td) b.add(t, r);
      };
      if (al > te) {
        if (s == 'A') {
          // Falling from above, the variable first reduces the infeasibility, costs nothing
          // between its bounds and adds to it below 0. The slope therefore grows by al twice, at
          // two breakpoints.
          g -= al;
          brk((x[i] - range[i]) / al, false);
          brk(x[i] / al, false);
        } else if (s == 'B') {
          g += al;
        } else if (s == 'N' || s == 'U') {
          brk(x[i] / al, !cl.dense());
        } else if (s == 'L' || s == 'X') {
          // These rows become infeasible with the first move, so they count in the starting slope
          // instead of giving a breakpoint at step 0.
          atonce += al;
        }
      } else {
        if (s == 'A') {
          g -= al;
        } else if (s == 'B') {
          g += al;
          brk(x[i] / al, false);
          if (range[i] < tc) brk((x[i] - range[i]) / al, false);
        } else if ((s == 'N' || s == 'L') && range[i] < tc) {
          brk((x[i] - range[i]) / al, false);
        } else if (s == 'U' || s == 'X') {
          atonce += Scalar<T>::abs(al);
        }
      }
    }
    // With the true costs in the phase-1 objective, the slope starts from
    // the entering variable's reduced cost (in units of the infeasibility
    // weight): stepping on until the infeasibility alone stops falling
    // would overshoot the composite objective.
    const PrimalPricingT<T> *pp = lpprimalpricing<T>(lp);
    // The slope summed over the rows is replaced here, and only atonce is kept. With enterdj =
    // -50, bigm = 10 and atonce = 2 the start is -5 + 2 = -3.
    if (pp && pp->composite == 1 && pp->bigm > 0 && pp->enterdj != T(0))
      g = -Scalar<T>::abs(pp->enterdj) / static_cast<T>(pp->bigm) + atonce;
    else
      g += atonce;
    ops += cl.dense() ? m + k + 4.0 * b.n : 2.0 * k + 4.0 * b.n;
    // If the slope is not negative at the start, h stays 0 and only rows already at a bound can be
    // chosen below.
    T h = 0;
    if (b.n == 0) {
      if (g < T(0)) {
        if (attempt == 0) {
          out = Outcome<T>{-1, static_cast<T>(d < c ? d : c), T(0)};
        } else {
          out = first;
          if (lpfactor<T>(lp)->updatecount > 16) {
            lp->refactorreason = 2;
            lp->leaverow = -1;
          }
        }
        break;
      }
    } else if (g < T(0)) {
      h = signchange(cl, b, g, &ops);
      if (d < c && h >= td) {
        out = Outcome<T>{-1, td, T(0)};
        break;
      }
    }
    // The entry at its nearest bound at h with the largest pivot.
    int best = -1;
    T bestabs = 0, besttheta = 0;
    for (int t = 0; t < cl.size(); t++) {
      T al = cl.val(t);
      if (!(Scalar<T>::abs(al) > te)) continue;
      int i = cl.pos(t);
      char s = letters[i];
      // lo and up are the distances to the lower and upper bound after a step h. With x = 3, al =
      // 1.5 and h = 2, lo is 0, so this row sits at its lower bound there. The step later reported
      // is the row's own ratio th.
      T lo = x[i] - h * al, up = x[i] - range[i] - h * al, th;
      bool ok = false;
      if (al > te) {
        if (s == 'A') {
          if (T(2) * Scalar<T>::abs(up) <= ta) {
            ok = true;
            th = (x[i] - range[i]) / al;
          } else if (T(2) * Scalar<T>::abs(lo) <= ta) {
            ok = true;
            th = x[i] / al;
          }
        } else if (s == 'N' || s == 'U') {
          ok = T(2) * Scalar<T>::abs(lo) <= ta;
          th = x[i] / al;
        } else if (s == 'L' || s == 'X') {
          // These rows get the full tolerance, where a bound reached by the other letters must lie
          // within half of it.
          ok = Scalar<T>::abs(lo) <= ta;
          th = x[i] / al;
        }
      } else {
        th = (x[i] - range[i]) / al;
        if (s == 'B') {
          if (T(2) * Scalar<T>::abs(lo) <= ta) {
            ok = true;
            th = x[i] / al;
          } else {
            ok = range[i] < tc && T(2) * Scalar<T>::abs(up) <= ta;
          }
        } else if (s == 'N' || s == 'L') {
          ok = range[i] < tc && T(2) * Scalar<T>::abs(up) <= ta;
        } else if (s == 'U' || s == 'X') {
          ok = Scalar<T>::abs(up) <= ta;
        }
      }
      if (ok && (best < 0 || Scalar<T>::abs(al) > bestabs)) {
        best = t;
        bestabs = Scalar<T>::abs(al);
        besttheta = th;
      }
    }
    ops += cl.dense() ? 3.0 * m : 4.0 * cl.size();
    if (best >= 0) {
      out = Outcome<T>{best, besttheta, bestabs};
    } else if (b.n == 0) {
      out = Outcome<T>{-1, tc, T(0)};
      break;
    } else {
      // No row lies close enough to a bound at h, so the test falls back on the nearest
      // breakpoint.
      int q = 0;
      for (int p = 1; p < b.n; p++)
        if (b.ratio[p] < b.ratio[q]) q = p;
      // A first breakpoint beyond the entering variable's own range is
      // never pivoted on: the variable reaches its other bound first.
      if (d < c && b.ratio[q] >= td) {
        out = Outcome<T>{-1, td, T(0)};
        break;
      }
      out = Outcome<T>{b.entry[q], b.ratio[q], Scalar<T>::abs(cl.val(b.entry[q]))};
    }
    if (attempt == 0 && checkpivotsize(col, m, &out.pivot, &e, &retry)) {
      first = out;
      continue;
    }
    break;
  }
  charge(lp, work, ops);
  *theta = out.theta;
  *pivot = out.pivot;
  return out.row;
}

// Only the four externally visible functions are listed; the helpers in the unnamed namespaces are
// instantiated through them.
#define TVK_INSTANTIATE(T)                                                                                          \
  template int checkpivotsize<T>(const SparseVecT<T> *, int, T *, double *, int *);                                \
  template int primalratiophase1<T>(LpWork *, int, const SparseVecT<T> *, const T *, const T *, const char *,       \
                                    int32_t *, T *, double, double, double, double, T *, T *, WorkCounter *);        \
  template int primalratiophase2<T>(LpWork *, int, int, const int32_t *, const int32_t *, const SparseVecT<T> *,    \
                                    const T *, const T *, double, double, double, double, const char *, int32_t *, \
                                    T *, T *, T *, WorkCounter *);                                                  \
  template int primalratiopiecewise<T>(LpWork *, int, const SparseVecT<T> *, const T *, const T *, const char *,    \
                                       T *, T *, double, double, double, double, int32_t *, T *, WorkCounter *);
TVK_INSTANTIATE(double)
TVK_INSTANTIATE(quad)
#undef TVK_INSTANTIATE

}  // namespace tvk
