// Small helpers shared by the sources of the dual simplex: the record's
// vectors and sub-records of one precision, bounds by status, work
// accounting and the model's random stream. Private to the simplex folder.
#pragma once

#include <algorithm>
#include <cstdint>
#include <type_traits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "env/env.h"
#include "factor/factor.h"
#include "lp/lpwork.h"
#include "model/model.h"
#include "runtime/numeric.h"
#include "runtime/quad.h"
#include "runtime/vtime.h"
#include "simplex/simplex.h"

namespace tvk {

// The Markowitz threshold below which the factorisation counts as at its default.
constexpr double MARKOWITZ_LOW = 0.0078125;

// Status inside the dual loop only: a variable held at an artificial bound
// still asks for more once the bounds are released and shows a ray, so the
// LP is dual infeasible. The loop then looks for a primal feasible basis
// (costs set to zero) before the primal simplex takes over; it never
// leaves the loop.
constexpr int32_t LPS_DUALINFEASIBLE = -1100;

template <class T> inline T *djs(LpWork *lp) { return lpvecs<T>(lp).dj; }
template <class T> inline T *xbas(LpWork *lp) { return lpvecs<T>(lp).xbasic; }
template <class T> inline DualPricingT<T> *dpr(LpWork *lp) { return lpdualpricing<T>(lp); }
template <class T> inline LuFactorT<T> *fac(LpWork *lp) { return lpfactor<T>(lp); }
template <class T> inline int updates(LpWork *lp) { return lpfactor<T>(lp) ? lpfactor<T>(lp)->updatecount : 0; }

inline Env *dualenv(const LpWork *lp) { return factorenv(lp); }

inline void addwork(const LpWork *lp, WorkCounter *work, double units) {
  if (work) work->work += units * lp->workfactor;
}

inline bool infub(const LpWork *lp, int j) { return lp->ub[j] >= lp->infbound; }
inline bool inflb(const LpWork *lp, int j) { return lp->lb[j] <= -lp->infbound; }

// Status at a lower bound (-1 at lower, -4 fixed at lower).
inline bool atlower(int st) { return st == -1 || st == -4; }
// Status at an upper bound (-2, or -5 fixed at upper).
inline bool atupper(int st) { return st == -2 || st == -5; }

// Value of nonbasic variable j by its status: its lower or upper bound, else 0.
inline double nonbasicvalue(const LpWork *lp, int j) {
  int st = lp->vstat[j];
  if (atlower(st)) return lp->lb[j];
  if (atupper(st)) return lp->ub[j];
  return 0.0;
}

// The model's random stream.
inline RandState *modelrand(LpWork *lp) { return reinterpret_cast<RandState *>(&lp->model->randstate); }

// Column of structural j: entries colbeg[j] .. colbeg[j] + collen[j].
inline int64_t colend(const LpWork *lp, int j) { return lp->colbeg[j] + lp->collen[j]; }

template <class T> inline double dbl(T x) { return Scalar<T>::todouble(x); }
template <class T> inline T fromd(double x) { return Scalar<T>::fromdouble(x); }
template <class T> inline T tabs(T x) { return Scalar<T>::abs(x); }

// The feasibility tolerance of the pricing: wider while artificial bounds hold.
inline double pricingtol(const LpWork *lp) {
  return lp->ndualinf > 0 ? lp->feastol * lp->infbound * 1e-5 : lp->feastol;
}

// Whether row i's slack belongs to an adaptive or cut row.
inline bool adaptiveorcut(const LpWork *lp, int i) {
  if (i >= lp->firstcutrow) return true;
  return lp->adaptflags && i >= lp->adaptfirst && i < lp->adaptend && lp->adaptflags[i - lp->adaptfirst];
}

// Whether structural j is not continuous (variable types present).
inline bool integral(const LpWork *lp, int j) { return lp->vtype && j < lp->n && lp->vtype[j] != 'C'; }

// The dense vector v (m entries, count < 0) packed in place into its
// entries above tol in magnitude (never a NaN), in order; returns the sum
// of len over the kept entries, 0 without len.
template <class T> int64_t packdense(SparseVecT<T> *v, int m, T tol, const int32_t *len);

// The breakpoints 0 .. nb - 1 of the bound-flipping ratio test, popped in
// the order they are passed: larger ratio first, then smaller slope, then
// smaller index, a strict total order unless a ratio or a slope is NaN.
// Up to SMALLSET of them are sorted once by insertion, the first one last,
// and a pop takes the last. More go to a heap, whose order is its own when
// a NaN is among them. A long row has thousands of breakpoints of which a
// few are passed: from LONGSET of them on and without a NaN, those with a
// ratio below a floor wait outside the heap, which takes them in only when
// the ones above are all gone, and every one of those comes first anyway.
// (Shorter rows pass beyond the floor too often for the split to pay.)
template <class T> struct BreakOrder {
  static constexpr int SMALLSET = 16;
  static constexpr int LONGSET = 1024;
  const T *ratio = nullptr, *slope = nullptr;
  int32_t *slots = nullptr;  // nb entries: those waiting, then the heap
  int32_t *heap = nullptr;
  int nheap = 0;
  int nwait = 0;  // waiting at slots[0 .. nwait)
  bool sorted = false;

  bool before(int a, int b) const {
    T ra = ratio[a], rb = ratio[b];
    if (ra != rb) return ra > rb;
    T sa = slope[a], sb = slope[b];
    if (sa != sb) return sa < sb;
    return a < b;
  }
  int left() const { return nheap + nwait; }

  void build(int nb, T floor) {
    int32_t *h = slots;
    heap = h;
    nheap = nb;
    nwait = 0;
    auto less = [this](int a, int b) { return before(b, a); };
    if (nb <= SMALLSET) {
      bool nan = false;
      for (int k = 0; k < nb; k++) {
        h[k] = k;
        nan |= (ratio[k] != ratio[k]) | (slope[k] != slope[k]);
      }
      sorted = !nan;
      if (!sorted) {
        std::make_heap(h, h + nb, less);
        return;
      }
      for (int k = 1; k < nb; k++) {
        int t = k;
        for (; t > 0 && before(h[t - 1], k); t--) h[t] = h[t - 1];
        h[t] = k;
      }
      return;
    }
    sorted = false;
    if (nb < LONGSET) {
      for (int k = 0; k < nb; k++) h[k] = k;
      std::make_heap(h, h + nb, less);
      return;
    }
    // Each one goes to both free ends, and the end it belongs to moves: no
    // branch on the side.
    bool nan = false;
    int lo = 0, hi = nb;
    for (int k = 0; k < nb; k++) {
      T r = ratio[k];
      nan |= (r != r) | (slope[k] != slope[k]);
      bool up = r >= floor;
      h[lo] = k;
      h[hi - 1] = k;
      lo += !up;
      hi -= up;
    }
    if (nan) {
      for (int k = 0; k < nb; k++) h[k] = k;
    } else {
      nwait = lo;
      heap = h + lo;
      nheap = nb - lo;
    }
    std::make_heap(heap, heap + nheap, less);
  }

  int pop() {
    auto less = [this](int a, int b) { return before(b, a); };
    if (nheap == 0) {
      heap = slots;
      nheap = nwait;
      nwait = 0;
      std::make_heap(heap, heap + nheap, less);
    }
    if (!sorted) std::pop_heap(heap, heap + nheap, less);
    nheap--;
    return heap[nheap];
  }
};

// The step of the basic values along the entering column (indices ind,
// distinct, values val, cnt of them): x[ind[k]] -= t * val[k] and, with a
// weight array, first the steepest-edge update of row ind[k] with
// fr = val[k] / ar: weight = beta fr^2 - 2 fr tau[k] + weight, at least lo
// (kept when a NaN). Row skip (the pivot's) keeps its values: every entry
// is stepped and that one's two values put back after, so that the double
// instance goes two entries a turn without a test per entry. Each lane
// forms its values as the scalar loop does.
template <class T>
inline void stepentering(T *x, T *weight, const int32_t *ind, const T *val, const T *tau, int cnt, T t, T beta,
                         T ar, T lo, int skip) {
  const T xs = x[skip];
  const T ws = weight ? weight[skip] : T(0);
  int k = 0;
  auto one = [&](int e) {
    int i = ind[e];
    T a = val[e];
    if (weight) {
      T fr = a / ar;
      T w = beta * fr * fr - T(2) * fr * tau[e] + weight[i];
      weight[i] = w < lo ? lo : w;
    }
    x[i] -= t * a;
  };
#if defined(__SSE2__)
  if constexpr (std::is_same_v<T, double>) {
    const __m128d tt = _mm_set1_pd(t);
    if (weight) {
      const __m128d bb = _mm_set1_pd(beta), aa = _mm_set1_pd(ar), ll = _mm_set1_pd(lo);
      for (; k + 2 <= cnt; k += 2) {
        int i0 = ind[k], i1 = ind[k + 1];
        __m128d a = _mm_loadu_pd(val + k);
        __m128d fr = _mm_div_pd(a, aa);
        __m128d u = _mm_mul_pd(_mm_mul_pd(bb, fr), fr);
        __m128d v = _mm_mul_pd(_mm_add_pd(fr, fr), _mm_loadu_pd(tau + k));
        __m128d w = _mm_loadh_pd(_mm_load_sd(weight + i0), weight + i1);
        w = _mm_max_pd(ll, _mm_add_pd(_mm_sub_pd(u, v), w));
        _mm_store_sd(weight + i0, w);
        _mm_storeh_pd(weight + i1, w);
        __m128d xv = _mm_loadh_pd(_mm_load_sd(x + i0), x + i1);
        xv = _mm_sub_pd(xv, _mm_mul_pd(tt, a));
        _mm_store_sd(x + i0, xv);
        _mm_storeh_pd(x + i1, xv);
      }
    } else {
      for (; k + 2 <= cnt; k += 2) {
        int i0 = ind[k], i1 = ind[k + 1];
        __m128d xv = _mm_loadh_pd(_mm_load_sd(x + i0), x + i1);
        xv = _mm_sub_pd(xv, _mm_mul_pd(tt, _mm_loadu_pd(val + k)));
        _mm_store_sd(x + i0, xv);
        _mm_storeh_pd(x + i1, xv);
      }
    }
  }
#endif
  for (; k < cnt; k++) one(k);
  x[skip] = xs;
  if (weight) weight[skip] = ws;
}

}  // namespace tvk
