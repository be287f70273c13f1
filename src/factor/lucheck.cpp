// Developer checks of the factor against the basis: FTRAN of every basis
// column must give its unit vector, and every basis column rebuilt from L,
// the etas and U must match the matrix. Not called by any solve path.
#include <algorithm>
#include <cmath>

#include "env/log.h"
#include "factor/factor.h"
#include "lp/lpwork.h"
#include "runtime/malloc.h"

namespace tvk {

namespace {

// Column of variable v of the basis matrix, dense over LP rows.
template <class T> void basiscolumn(const LpWork *lp, int v, T *x) {
  // Clears all m entries first, so the caller can reuse one buffer for every column.
  for (int i = 0; i < lp->m; i++) x[i] = 0;
  // Variables from n on are slacks with a unit column: with n = 5, v = 7 puts a 1 in row 2.
  if (v >= lp->n) {
    x[v - lp->n] = 1;
    return;
  }
  for (int64_t e = lp->colbeg[v], end = e + lp->collen[v]; e < end; e++) x[lp->rowind[e]] = static_cast<T>(lp->val[e]);
}

// Scratch vectors of length m for one check; the destructor releases them on every return path, so
// the checks can leave early.
template <class T> struct DebugVecs {
  Env *env;
  SparseVecT<T> a, b;
  T *x;
  bool ok;
  DebugVecs(Env *e, int m) : env(e), a{0, nullptr, nullptr}, b{0, nullptr, nullptr}, x(nullptr) {
    // At least one element is requested, so an empty basis does not ask for zero bytes.
    size_t mm = m > 0 ? static_cast<size_t>(m) : 1;
    a.ind = envalloc<int32_t>(env, mm);
    a.val = envalloc<T>(env, mm);
    b.ind = envalloc<int32_t>(env, mm);
    b.val = envalloc<T>(env, mm);
    x = envalloc<T>(env, mm);
    ok = a.ind && a.val && b.ind && b.val && x;
  }
  ~DebugVecs() {
    envfree(env, a.ind);
    envfreearray(env, a.val);
    envfreearray(env, b.ind);
    envfreearray(env, b.val);
    envfreearray(env, x);
  }
};

}  // namespace

// Solves with basis column i, which must give unit vector i. Stops at the first column that
// deviates, logs it and returns 1.
template <class T> int beqlu(LpWork *lp) {
  Env *env = factorenv(lp);
  LuFactorT<T> *f = lpfactor<T>(lp);
  int m = lp->m;
  DebugVecs<T> d(env, m);
  if (!d.ok) {
    logprintf(env, "Out of memory in simplex debug code\n");
    return 0;
  }
  for (int i = 0; i < m; i++) {
    int o = f->basishead[i];
    basiscolumn(lp, o, d.a.val);
    // A negative count marks the vector as dense: the values are read by index and the index list
    // is unused.
    d.a.count = -1;
    ftran(f, &d.a, &d.b, 0, static_cast<WorkCounter *>(nullptr));
    for (int t = 0; t < m; t++) d.x[t] = 0;
    if (d.b.count < 0) {
      for (int t = 0; t < m; t++) d.x[t] = d.b.val[t];
    } else {
      for (int t = 0; t < d.b.count; t++) d.x[d.b.ind[t]] = d.b.val[t];
    }
    // Subtracting the expected unit vector leaves the pure error, so one absolute tolerance serves
    // all entries.
    d.x[i] -= 1;
    int bad = -1;
    for (int t = 0; t < m; t++)
      if (Scalar<T>::abs(d.x[t]) > static_cast<T>(1e-4)) bad = t;
    if (bad >= 0) {
      logprintf(env, "Warning in beqlu: i=%d, o=%d, j=%d\n", i, o, bad);
      return 1;
    }
  }
  return 0;
}

// Multiplies the factors back together one U column at a time and returns the largest absolute
// difference from the matrix, or -1 when memory runs out.
template <class T> double checklufactor(LpWork *lp) {
  Env *env = factorenv(lp);
  LuFactorT<T> *f = lpfactor<T>(lp);
  int m = lp->m;
  DebugVecs<T> d(env, m);
  if (!d.ok) {
    logprintf(env, "Out of memory in simplex debug code\n");
    return -1;
  }
  T *y = d.a.val, *col = d.b.val;
  double worst = 0;
  for (int q = 0; q < m; q++) {
    for (int i = 0; i < m; i++) y[i] = 0;
    y[q] = f->udiag[q];
    for (int64_t e = f->ucolstart[q]; e < f->ucolend[q]; e++) y[f->ucolidx[e]] += f->ucolval[e];
    // Inverse etas, last first: x_p = (x_p - sum_{j != p} v_j x_j) / v_p.
    for (int e = f->etacount - 1; e >= 0; e--) {
      // With entries 1 for the pivot and 2 for j, y_p = 7 and y_j = 3 give back (7 - 6) / 1 = 1.
      const RowEtaT<T> &eta = f->etas[e];
      T rest = 0, vp = 0;
      for (int j = 0; j < eta.count; j++) {
        if (eta.idx[j] == eta.pivot) vp = eta.val[j];
        else rest += eta.val[j] * y[eta.idx[j]];
      }
      y[eta.pivot] = vp != 0 ? (y[eta.pivot] - rest) / vp : T(0);
    }
    // Column k of L only changes later steps, so going downward reads each y[k] before earlier
    // columns add to it. Going upward would multiply already changed values.
    for (int k = m - 1; k >= 0; k--) {
      T z = y[k];
      if (z == 0) continue;
      for (int64_t e = f->lcolstart[k]; e < f->lcolstart[k + 1]; e++) y[f->lcolidx[e]] += f->lcolval[e] * z;
    }
    basiscolumn(lp, f->basishead[q], col);
    for (int i = 0; i < m; i++) {
      // y is indexed by step and col by LP row; rowperm maps the one to the other.
      double diff = Scalar<T>::todouble(Scalar<T>::abs(y[i] - col[f->rowperm[i]]));
      worst = std::max(worst, diff);
    }
  }
  return worst;
}

#define TVK_INSTANTIATE(T)           \
  template int beqlu<T>(LpWork *);   \
  template double checklufactor<T>(LpWork *);
TVK_INSTANTIATE(double)
TVK_INSTANTIATE(quad)
#undef TVK_INSTANTIATE

}  // namespace tvk
