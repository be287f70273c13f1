// Work arrays and kernels shared by FTRAN and BTRAN. Private to the factor
// folder.
#pragma once

#include <algorithm>
#include <cstdint>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "factor/factor.h"

namespace tvk {

// Scratch of one solve: a dense value array and a mark array (both zero
// between calls), an index array of at least 2 dim entries, and the
// operation count.
template <class T> struct SolveWork {
  T *dense;
  int32_t *mark;
  int32_t *idx;
  double ops;
};

template <class T> SolveWork<T> factorwork(const LuFactorT<T> *f) {
  return SolveWork<T>{f->workval, f->workmark, f->workidx, 0.0};
}

// A vector in a solve: the record holding it now and a spare record whose
// arrays may be overwritten; exchanging them is free.
template <class T> struct SolveVec {
  SparseVecT<T> *cur;
  SparseVecT<T> *spare;
  void swap() {
    SparseVecT<T> *t = cur;
    cur = spare;
    spare = t;
  }
};

// Makes a packed vector dense in the spare record (zeroed first) and
// exchanges the records.
template <class T> void scatterdense(SolveVec<T> &v, int dim, SolveWork<T> &w) {
  if (v.cur->count < 0) return;
  T *x = v.spare->val;
  for (int i = 0; i < dim; i++) x[i] = 0;
  for (int t = 0; t < v.cur->count; t++) x[v.cur->ind[t]] = v.cur->val[t];
  w.ops += 2.0 * v.cur->count + dim;
  v.spare->count = -1;
  v.swap();
}

// Operation counts totalled as whole numbers. A solve's count is a double
// that only the sparse L stages give a fraction; while it is a whole number
// below 2^52, adding whole numbers to it is exact in any grouping, so a
// kernel may total its whole terms as an integer and add them once and end
// on the same bits as adding them one by one. tallied runs a kernel body
// with such a tally when the count allows it and with the count itself
// otherwise (a generic body, instantiated for both); addops adds a term.
struct WholeTally {
  double base;
  int64_t n;
};
inline void addops(double &c, int64_t k) { c += static_cast<double>(k); }
inline void addops(WholeTally &c, int64_t k) { c.n += k; }
// A whole tally takes a fixed term of every visited position in one sum
// (the kernel adds it before its loop), a running count term by term.
template <class C> constexpr bool wholetally = std::is_same_v<C, WholeTally>;
inline bool wholecount(double ops) {
  return ops >= 0 && ops < 0x1p52 && ops == static_cast<double>(static_cast<int64_t>(ops));
}
template <class F> double tallied(double ops, F &&body) {
  if (wholecount(ops)) {
    WholeTally t{ops, 0};
    body(t);
    return t.base + static_cast<double>(t.n);
  }
  body(ops);
  return ops;
}

// The entry loops of the kernels run a negative offset k up to zero over
// arrays based at the end of their range [b, e): the increment sets the
// flags the loop branch reads, a compare less per entry. Entries keep their
// order.

// x[S r] -= a * val over the entries [b, e) of a column or row of a factor
// (rows r in idx), entry by entry in order. For doubles an odd range takes
// its first entry alone and the rest go two entries per loop turn: one
// vector product for both, then each entry's difference as a scalar
// subtraction, the second entry's row read after the first one's store (a
// row listed twice in a row still takes both differences in order).
template <int S = 1, class T>
inline void scattersub(T *x, T a, const int32_t *idx, const T *val, int64_t b, int64_t e) {
  const int32_t *ie = idx + e;
  const T *ve = val + e;
  int64_t k = b - e;
#if defined(__SSE2__)
  if constexpr (std::is_same_v<T, double>) {
    if (k & 1) {
      x[S * static_cast<int64_t>(ie[k])] -= a * ve[k];
      k++;
    }
    const __m128d aa = _mm_set1_pd(a);
    for (; k < 0; k += 2) {
      __m128d p = _mm_mul_pd(_mm_loadu_pd(ve + k), aa);
      double *x0 = x + S * static_cast<int64_t>(ie[k]);
      _mm_store_sd(x0, _mm_sub_sd(_mm_load_sd(x0), p));
      p = _mm_unpackhi_pd(p, p);
      double *x1 = x + S * static_cast<int64_t>(ie[k + 1]);
      _mm_store_sd(x1, _mm_sub_sd(_mm_load_sd(x1), p));
      // Keeps the offset counting up to zero (the loop branch reads the
      // flags of its increment) instead of a new counter and a compare.
      asm("" : "+r"(k));
    }
    return;
  }
#endif
  for (; k < 0; k++) x[S * static_cast<int64_t>(ie[k])] -= a * ve[k];
}

// The same entries applied to two separate arrays: x1 -= a1 * val and
// x2 -= a2 * val entry by entry, the first array before the second.
template <class T>
inline void scattersubtwo(T *x1, T a1, T *x2, T a2, const int32_t *idx, const T *val, int64_t b, int64_t e) {
  const int32_t *ie = idx + e;
  const T *ve = val + e;
  for (int64_t k = b - e; k < 0; k++) {
    int64_t r = ie[k];
    x1[r] -= a1 * ve[k];
    x2[r] -= a2 * ve[k];
  }
}

// sum - val * x[S r] over the entries [b, e), entry by entry in order.
template <int S = 1, class T>
inline T gathersub(T sum, const T *x, const int32_t *idx, const T *val, int64_t b, int64_t e) {
  const int32_t *ie = idx + e;
  const T *ve = val + e;
  for (int64_t k = b - e; k < 0; k++) sum -= ve[k] * x[S * static_cast<int64_t>(ie[k])];
  return sum;
}

// The sum of val * x[r] over the n entries of an eta, in order from 0.
template <class T> inline T etadot(const T *x, const int32_t *idx, const T *val, int n) {
  const int32_t *ie = idx + n;
  const T *ve = val + n;
  T sum = 0;
  for (int64_t k = -static_cast<int64_t>(n); k < 0; k++) sum += ve[k] * x[ie[k]];
  return sum;
}

// Min-heap and max-heap of ints in a caller's array.
inline void heappush(int32_t *h, int *n, int32_t v, bool maxheap) {
  int i = (*n)++;
  while (i > 0) {
    int p = (i - 1) / 2;
    if (maxheap ? h[p] >= v : h[p] <= v) break;
    h[i] = h[p];
    i = p;
  }
  h[i] = v;
}

inline int32_t heappop(int32_t *h, int *n, bool maxheap) {
  int32_t top = h[0], last = h[--(*n)];
  int i = 0, sz = *n;
  for (;;) {
    int c = 2 * i + 1;
    if (c >= sz) break;
    if (c + 1 < sz && (maxheap ? h[c + 1] > h[c] : h[c + 1] < h[c])) c++;
    if (maxheap ? last >= h[c] : last <= h[c]) break;
    h[i] = h[c];
    i = c;
  }
  if (sz > 0) h[i] = last;
  return top;
}

// Kahn-style traversal of the columns [0, bound) reached from the packed
// input: positions are released once every reached column pointing to them
// is applied; entries at or above bound only accumulate in w.dense.
// Results below bound go to out; returns the number emitted.
template <class T>
inline int kahnsolve(const int64_t *start, const int32_t *idx, const T *val, int bound, const SparseVecT<T> *in,
              SparseVecT<T> *out, SolveWork<T> &w, double droptol, int *tailmin) {
  int32_t *list = w.idx;
  int nlist = 0;
  // Reach: marks 1 for reached positions below bound; values scattered.
  for (int t = 0; t < in->count; t++) {
    int i = in->ind[t];
    w.dense[i] = in->val[t];
    if (i >= bound) {
      if (!w.mark[i]) {
        w.mark[i] = 1;
        *tailmin = std::min(*tailmin, i);
      }
      continue;
    }
    if (!w.mark[i]) {
      w.mark[i] = 1;
      list[nlist++] = i;
    }
  }
  for (int q = 0; q < nlist; q++) {
    int i = list[q];
    for (int64_t e = start[i]; e < start[i + 1]; e++) {
      int r = idx[e];
      if (w.mark[r]) continue;
      w.mark[r] = 1;
      if (r >= bound) *tailmin = std::min(*tailmin, r);
      else list[nlist++] = r;
    }
  }
  // In-degrees over the reached columns: mark = 1 + number of predecessors.
  for (int q = 0; q < nlist; q++) {
    int i = list[q];
    for (int64_t e = start[i]; e < start[i + 1]; e++)
      if (idx[e] < bound) w.mark[idx[e]]++;
  }
  int32_t *queue = w.idx + nlist;
  int qh = 0, qt = 0, nout = 0;
  for (int q = 0; q < nlist; q++)
    if (w.mark[list[q]] == 1) queue[qt++] = list[q];
  while (qh < qt) {
    int i = queue[qh++];
    T xi = w.dense[i];
    bool keep = Scalar<T>::abs(xi) > static_cast<T>(droptol);
    w.dense[i] = 0;
    w.mark[i] = 0;
    if (keep) {
      out->ind[nout] = i;
      out->val[nout] = xi;
      nout++;
    }
    for (int64_t e = start[i]; e < start[i + 1]; e++) {
      int r = idx[e];
      if (keep) w.dense[r] -= xi * val[e];
      if (r < bound && --w.mark[r] == 1) queue[qt++] = r;
    }
  }
  return nout;
}

// Level buckets: positions processed by increasing level; newly reached
// positions enter the bucket of their level.
template <class T>
inline int levelsolve(const int64_t *start, const int32_t *idx, const T *val, const int32_t *level,
               const int32_t *levelstart, const SparseVecT<T> *in, SparseVecT<T> *out, SolveWork<T> &w,
               int dim, double droptol) {
  int32_t *bucket = w.idx, *fill = w.idx + dim;
  int lo = dim, hi = -1;
  for (int t = 0; t < in->count; t++) lo = std::min(lo, level[in->ind[t]]);
  auto put = [&](int i) {
    int l = level[i];
    while (hi < l) fill[++hi] = 0;
    bucket[levelstart[l] + fill[l]++] = i;
    w.mark[i] = 1;
  };
  for (int t = 0; t < in->count; t++) {
    int i = in->ind[t];
    w.dense[i] = in->val[t];
    if (!w.mark[i]) put(i);
  }
  int nout = 0;
  for (int l = lo; l <= hi; l++) {
    for (int q = 0; q < fill[l]; q++) {
      int i = bucket[levelstart[l] + q];
      T xi = w.dense[i];
      w.dense[i] = 0;
      w.mark[i] = 0;
      if (!(Scalar<T>::abs(xi) > static_cast<T>(droptol))) continue;
      out->ind[nout] = i;
      out->val[nout] = xi;
      nout++;
      int64_t e1 = start[i + 1];
      const int32_t *ie = idx + e1;
      const T *ve = val + e1;
      for (int64_t k = start[i] - e1; k < 0; k++) {
        int r = ie[k];
        if (!w.mark[r]) put(r);
        w.dense[r] -= xi * ve[k];
      }
    }
  }
  return nout;
}

}  // namespace tvk
