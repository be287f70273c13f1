// Row-wise copy of the nonbasic, non-fixed structural columns, kept current
// at every basis change, bound flip and status change, and the products
// formed from it row by row (pivot rows, reduced-cost updates).
#include <algorithm>
#include <bit>
#include <cmath>
#include <type_traits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "factor/factor.h"
#include "factor/rnmat.h"
#include "lp/lpwork.h"
#include "runtime/malloc.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace tvk {

namespace {

int64_t entryextent(const LpWork *lp) {
  int64_t e = 0;
  for (int j = 0; j < lp->n; j++) e = std::max(e, lp->colbeg[j] + lp->collen[j]);
  return e;
}

int64_t rowcapacity(const LpWork *lp, int i) {
  return lp->rowlen ? lp->rowlen[i] : lp->rowbeg[i + 1] - lp->rowbeg[i];
}

bool stored(int status) { return status == -1 || status == -2 || status == -3; }

bool compactrows(const NonbasicRowMatrix *a) { return a->oddcount != nullptr; }

// Decides per row whether its entries share one magnitude (compact).
void decidecompact(const LpWork *lp, NonbasicRowMatrix *a, int64_t *compactrowsn, int64_t *compactnz) {
  double h = static_cast<double>(lp->n + lp->m) / lp->n;
  *compactrowsn = *compactnz = 0;
  for (int i = 0; i < lp->m; i++) {
    a->rowmag[i] = 0;
    int64_t len = rowcapacity(lp, i);
    if (len * h < 128) continue;
    double mag[4];
    int64_t cnt[4];
    int nm = 0;
    bool many = false;
    for (int64_t e = lp->rowbeg[i]; e < lp->rowbeg[i] + len && !many; e++) {
      double v = std::fabs(lp->rowval[e]);
      int t = 0;
      while (t < nm && mag[t] != v) t++;
      if (t == nm) {
        if (nm == 4) {
          many = true;
          break;
        }
        mag[nm] = v;
        cnt[nm++] = 0;
      }
      cnt[t]++;
    }
    if (many || nm == 0) continue;
    int best = 0;
    for (int t = 1; t < nm; t++)
      if (cnt[t] > cnt[best]) best = t;
    if (h * cnt[best] >= 128 && cnt[best] >= 0.9 * len) {
      a->rowmag[i] = mag[best];
      (*compactrowsn)++;
      *compactnz += cnt[best];
    }
  }
}

void setslot(NonbasicRowMatrix *a, int64_t slot, int64_t entry, int32_t col, double v) {
  a->slotentry[slot] = entry;
  a->slotcol[slot] = col;
  a->slotval[slot] = v;
  a->entryslot[entry] = slot;
}

void moveslot(NonbasicRowMatrix *a, int64_t from, int64_t to) {
  if (from == to) return;
  setslot(a, to, a->slotentry[from], a->slotcol[from], a->slotval[from]);
}

void insertentry(NonbasicRowMatrix *a, int i, int64_t entry, int j, double v, double t) {
  int64_t base = a->rowbeg[i];
  double sv = t * v;
  if (compactrows(a) && a->rowmag[i] != 0 && std::fabs(v) == a->rowmag[i]) {
    setslot(a, base + a->rowcount[i], entry, j | (sv < 0 ? NBM_NEGBIT : 0), 0.0);
  } else if (compactrows(a)) {
    if (a->rowcount[i] > a->oddcount[i]) moveslot(a, base + a->oddcount[i], base + a->rowcount[i]);
    setslot(a, base + a->oddcount[i], entry, j, sv);
    a->oddcount[i]++;
  } else {
    setslot(a, base + a->rowcount[i], entry, j, sv);
  }
  a->rowcount[i]++;
}

void removeentry(NonbasicRowMatrix *a, int i, int64_t entry) {
  int64_t base = a->rowbeg[i], s = a->entryslot[entry];
  int64_t last = base + a->rowcount[i] - 1;
  if (compactrows(a) && s < base + a->oddcount[i]) {
    int64_t lastodd = base + a->oddcount[i] - 1;
    moveslot(a, lastodd, s);
    moveslot(a, last, lastodd);
    a->oddcount[i]--;
  } else {
    moveslot(a, last, s);
  }
  a->rowcount[i]--;
}

bool iscompactslot(const NonbasicRowMatrix *a, int i, int64_t s) {
  return compactrows(a) && s >= a->rowbeg[i] + a->oddcount[i];
}

void negatecolumn(NonbasicRowMatrix *a, const LpWork *lp, int j) {
  for (int64_t e = lp->colbeg[j], end = e + lp->collen[j]; e < end; e++) {
    int i = lp->rowind[e];
    int64_t s = a->entryslot[e];
    if (iscompactslot(a, i, s)) a->slotcol[s] ^= NBM_NEGBIT;
    else a->slotval[s] = -a->slotval[s];
  }
}

double slotvalue(const NonbasicRowMatrix *a, int i, int64_t s) {
  if (!iscompactslot(a, i, s)) return a->slotval[s];
  return (a->slotcol[s] & NBM_NEGBIT) ? -a->rowmag[i] : a->rowmag[i];
}

// Calls one(s) for the slots s = from .. to - 1 in order, four a turn
// after the first (to - from) mod 4 of them, which saves the loop test of
// three slots in four and a loop for the rest.
template <class F> inline void eachslot(int64_t from, int64_t to, F &&one) {
  int64_t s = from;
  switch ((to - from) & 3) {
    case 3:
      one(s++);
      [[fallthrough]];
    case 2:
      one(s++);
      [[fallthrough]];
    case 1:
      one(s++);
      break;
    default:
      break;
  }
  for (; s < to; s += 4) {
    one(s);
    one(s + 1);
    one(s + 2);
    one(s + 3);
  }
}

// Calls fn(column, value) for every stored entry of row i, in slot order:
// the entries with their own values, then the compact ones (one magnitude,
// a sign bit each).
template <class F> inline void eachrowentry(const NonbasicRowMatrix *a, int i, F &&fn) {
  int64_t base = a->rowbeg[i], end = base + a->rowcount[i];
  int64_t odd = compactrows(a) ? base + a->oddcount[i] : end;
  const int32_t *col = a->slotcol;
  const double *val = a->slotval;
  // Only compact entries carry the sign bit: the others give their column as stored.
  eachslot(base, odd, [&](int64_t s) { fn(col[s], val[s]); });
  if (odd == end) return;
  double mag = a->rowmag[i];
  eachslot(odd, end, [&](int64_t s) { fn(col[s] & NBM_COLMASK, (col[s] & NBM_NEGBIT) ? -mag : mag); });
}

// The dense gather of the pivot row's doubles two at a time: a block of
// four columns is read and cleared in two pairs, and its kept columns
// (|v| > tol, false for a NaN as in the scalar test) are told by two
// compares; a block without one costs no scalar test at all. A block with
// one writes its kept columns' indices as four at once and every value at
// its place from the table, without a branch on the pattern. The sign is
// applied only when negating. Returns the columns done, a multiple of
// four; the rest goes the scalar way.
template <bool NEG> int gatherpairs(double *acc, int n, double tol, int32_t *oind, double *oval, int *count) {
  int j = 0;
#if defined(__SSE2__)
  int32_t *pi = oind + *count;
  double *pv = oval + *count;
  const __m128d mag = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
  const __m128d lim = _mm_set1_pd(tol);
  const __m128d zero = _mm_setzero_pd(), sgn = _mm_set1_pd(-1.0);
  for (; j + 4 <= n; j += 4) {
    __m128d v01 = _mm_loadu_pd(acc + j), v23 = _mm_loadu_pd(acc + j + 2);
    _mm_storeu_pd(acc + j, zero);
    _mm_storeu_pd(acc + j + 2, zero);
    int keep = _mm_movemask_pd(_mm_cmpgt_pd(_mm_and_pd(v01, mag), lim)) |
               (_mm_movemask_pd(_mm_cmpgt_pd(_mm_and_pd(v23, mag), lim)) << 2);
    if (keep == 0) continue;
    if constexpr (NEG) {
      // The sign goes on in pairs, the same product in each lane.
      v01 = _mm_mul_pd(sgn, v01);
      v23 = _mm_mul_pd(sgn, v23);
    }
    storekept(pi, pv, j, keep, v01, v23);
  }
  *count = static_cast<int>(pi - oind);
#else
  (void)acc, (void)n, (void)tol, (void)oind, (void)oval, (void)count;
#endif
  return j;
}

// acc[col] += r * x over the stored entries of row i, the dense sums of a
// pivot row; in the double instance the entries with their own values by
// addscaled.
template <class T> inline void addrowdense(const NonbasicRowMatrix *a, int i, T r, T *acc) {
  if constexpr (std::is_same_v<T, double>) {
    int64_t s = a->rowbeg[i], end = s + a->rowcount[i];
    int64_t odd = compactrows(a) ? s + a->oddcount[i] : end;
    const int32_t *col = a->slotcol;
    addscaled(acc, col, a->slotval, s, odd, r);
    if (odd == end) return;
    double mag = a->rowmag[i];
    eachslot(odd, end, [&](int64_t t) { acc[col[t] & NBM_COLMASK] += r * ((col[t] & NBM_NEGBIT) ? -mag : mag); });
    return;
  }
  eachrowentry(a, i, [&](int col, double x) { acc[col] += r * static_cast<T>(x); });
}

// The dense sums of a pivot row over the rows of rho, in their order. Kept
// apart from the rest of the product so that its loop holds its pointers
// in registers; rows without a compact part go straight to addscaled.
template <class T> __attribute__((noinline)) void addrowsdense(const NonbasicRowMatrix *a, const SparseVecT<T> *rho, T *acc) {
  const int k = rho->count;
  const int32_t *rind = rho->ind;
  const T *rval = rho->val;
  if constexpr (std::is_same_v<T, double>) {
    if (!compactrows(a)) {
      const int64_t *rowbeg = a->rowbeg;
      const int32_t *rowcount = a->rowcount, *col = a->slotcol;
      const double *val = a->slotval;
      for (int t = 0; t < k; t++) {
        int i = rind[t];
        int64_t s = rowbeg[i];
        addscaled(acc, col, val, s, s + rowcount[i], rval[t]);
      }
      return;
    }
  }
  for (int t = 0; t < k; t++) addrowdense(a, rind[t], rval[t], acc);
}

}  // namespace

int newnonbasicmat(LpWork *lp, NonbasicRowMatrix **out) {
  if (*out) return 0;
  Env *env = factorenv(lp);
  int m = lp->m;
  int64_t nnz = lp->rowbeg ? lp->rowbeg[m] : 0, ext = entryextent(lp);
  NonbasicRowMatrix *a = envzalloc<NonbasicRowMatrix>(env, 1);
  if (!a) return TVK_ERROR_OUT_OF_MEMORY;
  a->nrow = m;
  a->ncol = lp->n;
  a->sign = 1;
  a->rowbeg = lp->rowbeg;
  bool ok = true;
  auto get = [&](auto **p, int64_t count) {
    using E = std::remove_reference_t<decltype(**p)>;
    *p = count > 0 ? envalloc<E>(env, static_cast<size_t>(count)) : nullptr;
    if (count > 0 && !*p) ok = false;
  };
  get(&a->rowcount, m);
  get(&a->entryslot, ext);
  get(&a->slotentry, nnz);
  get(&a->slotcol, nnz);
  get(&a->slotval, nnz);
  get(&a->oddcount, m);
  get(&a->rowmag, m);
  if (!ok) {
    freenonbasicmat(env, &a);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  int64_t nrows = 0, nz = 0;
  if (m > 0 && lp->n > 0) decidecompact(lp, a, &nrows, &nz);
  if (nrows < m / 8.0 || nz < nnz / 8.0 || nrows == 0) {
    envfreep(env, &a->oddcount);
    envfreep(env, &a->rowmag);
  }
  for (int i = 0; i < m; i++) a->rowcount[i] = 0;
  *out = a;
  return 0;
}

void freenonbasicmat(Env *env, NonbasicRowMatrix **a) {
  if (!*a) return;
  envfree(env, (*a)->rowcount);
  envfree(env, (*a)->entryslot);
  envfree(env, (*a)->slotentry);
  envfree(env, (*a)->slotcol);
  envfree(env, (*a)->slotval);
  envfree(env, (*a)->oddcount);
  envfree(env, (*a)->rowmag);
  envfreep(env, a);
}

void fillnonbasicmat(NonbasicRowMatrix *a, LpWork *lp, int negate, WorkCounter *work) {
  a->sign = negate ? -1 : 1;
  for (int i = 0; i < a->nrow; i++) {
    a->rowcount[i] = 0;
    if (a->oddcount) a->oddcount[i] = 0;
  }
  for (int j = 0; j < lp->n; j++) {
    int st = lp->vstat[j];
    if (!stored(st)) continue;
    double t = st == -2 ? a->sign : 1;
    for (int64_t e = lp->colbeg[j], end = e + lp->collen[j]; e < end; e++)
      insertentry(a, lp->rowind[e], e, j, lp->val[e], t);
  }
  a->valid = 1;
  if (work) work->work += 2.0 * static_cast<double>(lp->nnz) * lp->workfactor;
}

void invalidatenonbasicmat(NonbasicRowMatrix *a) {
  if (a) a->valid = 0;
}

int isnonbasicmatvalid(const NonbasicRowMatrix *a) { return a && a->valid ? 1 : 0; }

double getnonbasicmatsign(const NonbasicRowMatrix *a) { return a && a->valid ? a->sign : 0.0; }

void setnonbasicmatsign(NonbasicRowMatrix *a, LpWork *lp, int negate) {
  if (!isnonbasicmatvalid(a)) return;
  double want = negate ? -1 : 1;
  if (want == a->sign) return;
  for (int j = 0; j < lp->n; j++)
    if (lp->vstat[j] == -2) negatecolumn(a, lp, j);
  a->sign = want;
}

void dropfixedfromnonbasicmat(NonbasicRowMatrix *a, LpWork *lp) {
  if (!isnonbasicmatvalid(a)) return;
  for (int j = 0; j < lp->n; j++) {
    int st = lp->vstat[j];
    if ((st != -1 && st != -2) || !lpfixedrange(lp, j)) continue;
    lp->vstat[j] = st - 3;
    for (int64_t e = lp->colbeg[j], end = e + lp->collen[j]; e < end; e++) removeentry(a, lp->rowind[e], e);
  }
}

void negatenonbasicmatcol(NonbasicRowMatrix *a, LpWork *lp, int j) {
  if (isnonbasicmatvalid(a) && a->sign == -1) negatecolumn(a, lp, j);
}

double addnonbasicmatcol(NonbasicRowMatrix *a, LpWork *lp, int j, double sign) {
  if (!isnonbasicmatvalid(a)) return 1;
  double t = a->sign == -1 ? sign : 1;
  for (int64_t e = lp->colbeg[j], end = e + lp->collen[j]; e < end; e++)
    insertentry(a, lp->rowind[e], e, j, lp->val[e], t);
  return t;
}

void delnonbasicmatcol(NonbasicRowMatrix *a, LpWork *lp, int j) {
  if (!isnonbasicmatvalid(a)) return;
  for (int64_t e = lp->colbeg[j], end = e + lp->collen[j]; e < end; e++) removeentry(a, lp->rowind[e], e);
}

int64_t countnonbasicmatnz(const NonbasicRowMatrix *a, int k, const int32_t *rows) {
  if (!isnonbasicmatvalid(a)) return 0;
  int64_t s = 0;
  for (int t = 0; t < k; t++) s += a->rowcount[rows[t]];
  return s;
}

int getnonbasicmatrowlen(const NonbasicRowMatrix *a, int i) { return isnonbasicmatvalid(a) ? a->rowcount[i] : 0; }

double nonbasicmatentry(const NonbasicRowMatrix *a, int i, int t, int *col) {
  int64_t s = a->rowbeg[i] + t;
  *col = a->slotcol[s] & NBM_COLMASK;
  return slotvalue(a, i, s);
}

template <class T> void flipnonbasicmatcol(NonbasicRowMatrix *a, T *dense, LpWork *lp, int j, T x) {
  if (j >= lp->n) {
    dense[j - lp->n] += x;
    return;
  }
  for (int64_t e = lp->colbeg[j], end = e + lp->collen[j]; e < end; e++)
    dense[lp->rowind[e]] += x * static_cast<T>(lp->val[e]);
  if (isnonbasicmatvalid(a)) negatecolumn(a, lp, j);
}

template <class T>
int flipnonbasicmatcolsparse(NonbasicRowMatrix *a, int k, int32_t *list, T *values, int32_t *marks, LpWork *lp, int j,
                             T x) {
  auto add = [&](int i, T v) {
    if (!marks[i]) {
      marks[i] = 1;
      list[k++] = i;
    }
    values[i] += v;
  };
  if (j >= lp->n) {
    add(j - lp->n, x);
    return k;
  }
  for (int64_t e = lp->colbeg[j], end = e + lp->collen[j]; e < end; e++) add(lp->rowind[e], x * static_cast<T>(lp->val[e]));
  if (isnonbasicmatvalid(a)) negatecolumn(a, lp, j);
  return k;
}

template <class T>
void formpivotrowbyrow(NonbasicRowMatrix *a, LpWork *lp, int dense, double estimate, int negate,
                       const SparseVecT<T> *rho, SparseVecT<T> *out, int *nstruct, double tol, WorkCounter *work) {
  int n = lp->n, k = rho->count;
  T sg = negate ? T(-1) : T(1);
  const T tl = static_cast<T>(tol);
  double ops = 0;
  int c = 0;
  if (k == 1) {
    int i = rho->ind[0];
    T r = sg * rho->val[0];
    bool all = Scalar<T>::abs(rho->val[0]) >= T(1);
    int len = a->rowcount[i];
    eachrowentry(a, i, [&](int col, double x) {
      T v = r * static_cast<T>(x);
      if (!all && !(Scalar<T>::abs(v) > tl)) return;
      out->ind[c] = col;
      out->val[c] = v;
      c++;
    });
    ops += 2.0 * len + 5 + (all ? 2.0 : 3.0) * len;
  } else if (dense) {
    // The sums go to the record's array that is kept zero between uses, and
    // the gather below returns it to zero, so no clearing pass over n
    // entries comes first.
    T *acc = lpvecs<T>(lp).zerofill;
    addrowsdense(a, rho, acc);
    // Every column of a block written and only those above the tolerance
    // kept: no branch on the unpredictable sizes. A block of four without a
    // kept column is passed over whole (the row's zeros come in runs where
    // its rows miss whole groups of columns); what lies beyond the kept
    // entries is never read.
    int32_t *oind = out->ind;
    T *oval = out->val;
    int j = 0;
    if constexpr (std::is_same_v<T, double>)
      j = negate ? gatherpairs<true>(acc, n, tl, oind, oval, &c) : gatherpairs<false>(acc, n, tl, oind, oval, &c);
    for (; j + 4 <= n; j += 4) {
      T v0 = acc[j], v1 = acc[j + 1], v2 = acc[j + 2], v3 = acc[j + 3];
      acc[j] = acc[j + 1] = acc[j + 2] = acc[j + 3] = 0;
      int k0 = Scalar<T>::abs(v0) > tl, k1 = Scalar<T>::abs(v1) > tl;
      int k2 = Scalar<T>::abs(v2) > tl, k3 = Scalar<T>::abs(v3) > tl;
      if ((k0 | k1 | k2 | k3) == 0) continue;
      oind[c] = j;
      oval[c] = sg * v0;
      c += k0;
      oind[c] = j + 1;
      oval[c] = sg * v1;
      c += k1;
      oind[c] = j + 2;
      oval[c] = sg * v2;
      c += k2;
      oind[c] = j + 3;
      oval[c] = sg * v3;
      c += k3;
    }
    for (; j < n; j++) {
      T v = acc[j];
      acc[j] = 0;
      oind[c] = j;
      oval[c] = sg * v;
      c += Scalar<T>::abs(v) > tl;
    }
    ops += 3.0 * k + 2.5 * n + 2 * estimate;
  } else {
    T *acc = lpvecs<T>(lp).tinyfill;
    const T tiny = static_cast<T>(1e-200);
    int64_t touched = 0;
    int32_t *touch = out->ind;
    if constexpr (std::is_same_v<T, double>) {
      // The same steps with the marker told by its bits: a double equals
      // the marker (a normal number) exactly when it has its bits, and an
      // integer compare and select cost fewer steps than the floating ones
      // with their unordered cases.
      // The sums are written through an alias of acc, so that each access
      // takes its own indexed address.
      const uint64_t mark = std::bit_cast<uint64_t>(tiny), negmark = std::bit_cast<uint64_t>(-tiny);
      double *put = acc;
      asm("" : "+r"(put));
      for (int t = 0; t < k; t++) {
        int i = rho->ind[t];
        double r = rho->val[t];
        eachrowentry(a, i, [&](int col, double x) {
          double old = acc[col];
          touch[touched] = col;
          touched += std::bit_cast<uint64_t>(old) == mark;
          uint64_t sum = std::bit_cast<uint64_t>(r * x + old);
          put[col] = std::bit_cast<double>(sum == mark ? negmark : sum);
        });
      }
    } else {
      for (int t = 0; t < k; t++) {
        int i = rho->ind[t];
        T r = rho->val[t];
        eachrowentry(a, i, [&](int col, double x) {
          // Listed on its first touch, without a branch on whether it is.
          T old = acc[col];
          touch[touched] = col;
          touched += old == tiny;
          T sum = old + r * static_cast<T>(x);
          // A sum that returns to the marker exactly would list the column again.
          acc[col] = sum == tiny ? -tiny : sum;
        });
      }
    }
    int32_t *oind = out->ind;
    T *oval = out->val;
    for (int t = 0; t < touched; t++) {
      int j = oind[t];
      T v = acc[j] - tiny;
      acc[j] = tiny;
      oind[c] = j;
      oval[c] = sg * v;
      c += Scalar<T>::abs(v) > tl;
    }
    ops += 3.5 * estimate + 6.0 * k + 3.0 * touched;
  }
  *nstruct = c;
  bool flipslack = a->sign == -1 && lp->ndualinf != 0;
  for (int t = 0; t < k; t++) {
    int i = rho->ind[t];
    T v = sg * rho->val[t];
    if (flipslack && lp->vstat[n + i] == -2) v = -v;
    out->ind[c] = n + i;
    out->val[c] = v;
    c++;
  }
  ops += 5.5 * k + (flipslack ? 4.0 * k : 0.0);
  out->count = c;
  if (work) work->work += ops * lp->workfactor;
}

template <class T> void subtractrowproduct(const NonbasicRowMatrix *a, T *redcost, const T *y, double tol) {
  int n = a->ncol;
  for (int i = 0; i < a->nrow; i++) {
    T yi = y[i];
    if (!(Scalar<T>::abs(yi) > static_cast<T>(tol))) continue;
    redcost[n + i] -= yi;
    if constexpr (std::is_same_v<T, double>) {
      // redcost - yi x is redcost + (-yi) x exactly: the entries with their
      // own values go to addscaled.
      int64_t s = a->rowbeg[i], end = s + a->rowcount[i];
      int64_t odd = compactrows(a) ? s + a->oddcount[i] : end;
      const int32_t *col = a->slotcol;
      addscaled(redcost, col, a->slotval, s, odd, -yi);
      if (odd == end) continue;
      double mag = a->rowmag[i];
      eachslot(odd, end, [&](int64_t t) { redcost[col[t] & NBM_COLMASK] -= yi * ((col[t] & NBM_NEGBIT) ? -mag : mag); });
      continue;
    }
    eachrowentry(a, i, [&](int col, double x) { redcost[col] -= yi * static_cast<T>(x); });
  }
}

template <class T>
void formrowproduct(int dense, LpWork *lp, const NonbasicRowMatrix *a, const SparseVecT<T> *y, SparseVecT<T> *out,
                    double *work, double tol) {
  int n = lp->n, m = lp->m;
  const T tl = static_cast<T>(tol);
  double ops = 0;
  auto rows = [&](auto &&fn) {
    if (y->count < 0) {
      for (int i = 0; i < m; i++)
        if (Scalar<T>::abs(y->val[i]) > tl) fn(i, y->val[i]);
    } else {
      for (int t = 0; t < y->count; t++) fn(y->ind[t], y->val[t]);
    }
  };
  if (dense) {
    T *o = out->val;
    if (out->count != -1)
      for (int j = 0; j < n + m; j++) o[j] = 0;
    rows([&](int i, T yi) {
      eachrowentry(a, i, [&](int col, double x) { o[col] += yi * static_cast<T>(x); });
      o[n + i] = yi;
      ops += 2.0 * a->rowcount[i];
    });
    out->count = -1;
    ops += y->count < 0 ? 3.0 * m : 5.5 * y->count;
  } else {
    T *acc = lpvecs<T>(lp).scratch;
    int32_t *mark = lp->markwork;
    int touched = 0;
    rows([&](int i, T yi) {
      eachrowentry(a, i, [&](int col, double x) {
        if (!mark[col]) {
          mark[col] = 1;
          out->ind[touched++] = col;
          acc[col] = 0;
        }
        acc[col] += yi * static_cast<T>(x);
      });
      ops += 2.5 * a->rowcount[i];
    });
    int c = 0;
    for (int t = 0; t < touched; t++) {
      int j = out->ind[t];
      mark[j] = 0;
      T v = acc[j];
      acc[j] = 0;
      if (!(Scalar<T>::abs(v) > tl)) continue;
      out->ind[c] = j;
      out->val[c] = v;
      c++;
    }
    rows([&](int i, T yi) {
      out->ind[c] = n + i;
      out->val[c] = yi;
      c++;
    });
    out->count = c;
    ops += 3.0 * touched + 7.0 * (y->count < 0 ? m : y->count);
  }
  if (work) *work += ops * lp->workfactor;
}

#define TVK_INSTANTIATE(T)                                                                                      \
  template void flipnonbasicmatcol<T>(NonbasicRowMatrix *, T *, LpWork *, int, T);                            \
  template int flipnonbasicmatcolsparse<T>(NonbasicRowMatrix *, int, int32_t *, T *, int32_t *, LpWork *, int, \
                                           T);                                                                  \
  template void formpivotrowbyrow<T>(NonbasicRowMatrix *, LpWork *, int, double, int, const SparseVecT<T> *,   \
                                     SparseVecT<T> *, int *, double, WorkCounter *);                            \
  template void subtractrowproduct<T>(const NonbasicRowMatrix *, T *, const T *, double);                  \
  template void formrowproduct<T>(int, LpWork *, const NonbasicRowMatrix *, const SparseVecT<T> *,              \
                                  SparseVecT<T> *, double *, double);
TVK_INSTANTIATE(double)
TVK_INSTANTIATE(quad)
#undef TVK_INSTANTIATE

}  // namespace tvk
