// Reduced costs, dual measures and basic values of crossover, in both
// precisions.
#include "crossover/xcommon.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "crossover/crossover.h"
#include "env/errors.h"
#include "env/log.h"
#include "factor/factor.h"
#include "lp/basishelp.h"
#include "lp/lpwork.h"
#include "lp/quaddbl.h"
#include "runtime/malloc.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

template <class T> inline T fd(double x) { return Scalar<T>::fromdouble(x); }
template <class T> inline double td(T x) { return Scalar<T>::todouble(x); }


}  // namespace

double crossovernonbasicvalue(const LpWork *lp, int v, int st, const double *x) {
  double l = lp->lb[v], u = lp->ub[v], inf = lp->infbound;
  // A missing bound has a fallback: status -2 without an upper bound takes x[v], status -1 on
  // bounds [-inf, 4] takes 4, and on a free variable 0. Statuses not named here, such as -3, also
  // keep the value from x.
  if (st == -2 || st == -5) return u < inf ? u : x[v];
  if (st == -1 || st == -4) return l > -inf ? l : (u < inf ? u : 0.0);
  return x[v];
}

template <class T>
void crossoverbasicvalues(LpWork *lp, const double *x, T *xb, SparseVecT<T> *in, SparseVecT<T> *out, T *dense,
                          int32_t *mark, int32_t *idx, WorkCounter *work, double *rmax, double *resid) {
  // Solves B xb = b - N xN: the nonbasic variables are moved to the right-hand side, then the
  // factor is applied. The factorisation must belong to the basis that vstat describes. xb serves
  // first as right-hand side and then as result, and is indexed by basis position at the end.
  int n = lp->n, m = lp->m;
  LuFactorT<T> *f = lpfactor<T>(lp);
  for (int i = 0; i < m; i++) xb[i] = fd<T>(lp->rhs[i]);
  double ops = 0;
  for (int v = 0; v < n + m; v++) {
    int st = lp->vstat[v];
    if (st >= 0) continue;
    double val = crossovernonbasicvalue(lp, v, st, x);
    if (val == 0) continue;
    if (v >= n) {
      // A slack's column is a unit vector, so its value comes off a single row.
      xb[v - n] -= fd<T>(val);
      continue;
    }
    T tv = fd<T>(val);
    for (int64_t e = lp->colbeg[v]; e < lp->colbeg[v] + lp->collen[v]; e++)
      xb[lp->rowind[e]] -= tv * fd<T>(lp->val[e]);
    ops += lp->collen[v];
  }
  double big = 0;
  int k = 0;
  for (int i = 0; i < m; i++) {
    big = std::max(big, std::fabs(td(xb[i])));
    if (xb[i] != T(0)) {
      in->ind[k] = i;
      in->val[k] = xb[i];
      k++;
    }
  }
  in->count = k;
  // The largest right-hand side entry, measured before the solve, lets the caller judge how much
  // the solve enlarged the values.
  if (rmax) *rmax = big;
  T *r = nullptr;
  if (resid) {
    // The right-hand side is copied now because xb is overwritten by the solution.
    r = envalloc<T>(lpenv(lp), static_cast<size_t>(m) + 1);
    if (r) std::memcpy(static_cast<void *>(r), static_cast<const void *>(xb), sizeof(T) * m);
  }
  double w = 0;
  ftranconcurrent(f, in, out, static_cast<SparseVecT<T> *>(nullptr), dense, mark, idx, &w);
  for (int i = 0; i < m; i++) xb[i] = T(0);
  // A negative count means that the result is dense and val is indexed by row; otherwise ind lists
  // the positions that are set. xb is cleared first because the sparse form names only those.
  if (out->count < 0) {
    for (int i = 0; i < m; i++) xb[i] = out->val[i];
  } else {
    for (int t = 0; t < out->count; t++) xb[out->ind[t]] = out->val[t];
  }
  if (work) work->work += w + ops * lp->workfactor;
  if (resid) {
    *resid = 0;
    if (r) {
      // The copy enters the product with its sign reversed, so what remains is the difference
      // between B xb and the right-hand side. Its largest absolute entry is the residual reported.
      for (int i = 0; i < m; i++) r[i] = -r[i];
      basismatvec<T>(lp, xb, r);
      for (int i = 0; i < m; i++) *resid = std::max(*resid, std::fabs(td(r[i])));
      envfreearray(lpenv(lp), r);
      if (work) work->work += 2.0 * lp->nnz * lp->workfactor;
    }
  }
}

template <class T> int crossovertightenmarkowitz(LpWork *lp, const double *x, T *xb, WorkCounter *work) {
  // Besides adjusting the tolerance, this leaves the basic values in xb.
  int m = lp->m;
  if (m == 0) return 0;
  SolveBuf<T> b;
  if (!b.alloc(lpenv(lp), m, lp->n)) {
    b.release(lpenv(lp));
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  double rmax = 0, resid = 0;
  crossoverbasicvalues<T>(lp, x, xb, &b.in, &b.out, b.dense, b.mark, b.idx, work, &rmax, &resid);
  b.release(lpenv(lp));
  double ymax = 0;
  for (int i = 0; i < m; i++) ymax = std::max(ymax, std::fabs(td(xb[i])));
  double need = 1e-4;
  // Growth in the solve or a large residual calls for stricter pivoting. With rmax = 10 and ymax =
  // 5e10 the first limit, 1e11, is not reached but the second, 1e10, is, so the need is 0.25. The
  // tolerance is only ever raised here, and to at least 1e-4.
  if (ymax > 1e10 * rmax || resid > 1e-8) need = 0.5;
  else if (ymax > 1e9 * rmax || resid > 4e-9) need = 0.25;
  if (lp->markowitztol < need) {
    lp->markowitztol = need;
    setupdatelimit(lp);
    logprintf(lpenv(lp), "Warning: Markowitz tolerance tightened to %g\n", need);
  }
  if (resid > 1e-6) lp->numtrouble++;
  return 0;
}

template <class T>
int computereducedcosts(LpWork *lp, T *d, int count, const int32_t *list, const double *dcol, const double *drow,
                        WorkCounter *work) {
  // Chooses y so that listed basic variables get prescribed reduced costs and the other basic ones
  // get 0, then prices all columns with d = c - A'y. A basic column with cost 5 and prescribed
  // value 2 enters the system with 3, and pricing gives back 5 - 3 = 2.
  int n = lp->n, m = lp->m;
  LuFactorT<T> *f = lpfactor<T>(lp);
  Env *env = lpenv(lp);
  size_t M = static_cast<size_t>(m) + 1;
  SparseVecT<T> cb{0, envalloc<int>(env, M), envzalloc<T>(env, M)};
  SparseVecT<T> y{0, envalloc<int>(env, M), envzalloc<T>(env, M)};
  T *yd = envzalloc<T>(env, M);
  EnvArrayGuard<int> g1(env, cb.ind), g2(env, y.ind);
  EnvArrayGuard<T> g3(env, cb.val), g4(env, y.val), g5(env, yd);
  if (!cb.ind || !cb.val || !y.ind || !y.val || !yd) return TVK_ERROR_OUT_OF_MEMORY;
  for (int i = 0; i < m; i++) cb.val[i] = fd<T>(lp->obj[f->basishead[i]]);
  for (int t = 0; t < count; t++) {
    int k = list[t];
    if (lp->vstat[k] < 0) continue;
    // For a basic variable, vstat is its position in the basis and so the index into cb. An index
    // listed twice would be subtracted twice, so the list must hold distinct ones.
    cb.val[lp->vstat[k]] -= fd<T>(k < n ? dcol[k] : drow[k - n]);
  }
  // Marks the right-hand side as dense, matching how val was filled by position; ind is not set.
  cb.count = -1;
  double weight = f->workweight;
  // The factor's own work weight is set aside for this one solve and put back right after it.
  f->workweight = 1.0;
  btran(f, &cb, &y, work);
  f->workweight = weight;
  if (y.count < 0) {
    for (int i = 0; i < m; i++) yd[i] = y.val[i];
  } else {
    for (int t = 0; t < y.count; t++) yd[y.ind[t]] = y.val[t];
  }
  double tol = lp->zerotol;
  for (int j = 0; j < n; j++) d[j] = fd<T>(lp->obj[j]);
  double ops = 0;
  for (int i = 0; i < m; i++) {
    // The slack gets its value even when y_i is too small to be worth pricing; only the pass over
    // the row is skipped.
    d[n + i] = -yd[i];
    if (std::fabs(td(yd[i])) <= tol) continue;
    for (int64_t e = lp->rowbeg[i]; e < lp->rowbeg[i] + lp->rowlen[i]; e++)
      d[lp->rowcol[e]] -= yd[i] * fd<T>(lp->rowval[e]);
    ops += lp->rowlen[i];
  }
  if (work) work->work += 2 * ops * lp->workfactor;
  // Basic variables: 0 unless listed.
  for (int v = 0; v < n + m; v++)
    if (lp->vstat[v] >= 0) d[v] = T(0);
  for (int t = 0; t < count; t++) {
    int k = list[t];
    // Writes the prescribed values exactly, in place of the zeros just set, so no rounding from
    // the solve remains in them.
    if (lp->vstat[k] >= 0) d[k] = fd<T>(k < n ? dcol[k] : drow[k - n]);
  }
  return 0;
}

template <class T> void dualinfeasmeasures(int count, const T *d, const int32_t *status, double tol, double out[6]) {
  // The results come in pairs of maximum and sum: basic variables in 0 and 1, status -3 in 2 and
  // 3, wrong signs at a bound in 4 and 5. Other statuses, such as -4, add nothing.
  for (int k = 0; k < 6; k++) out[k] = 0;
  for (int v = 0; v < count; v++) {
    double a = std::fabs(td(d[v]));
    int st = status[v];
    if (st >= 0) {
      out[0] = std::max(out[0], a);
      out[1] += a;
    } else if (st == -3) {
      out[2] = std::max(out[2], a);
      out[3] += a;
    } else if (st == -1 || st == -2) {
      // At a lower bound a negative reduced cost is infeasible, at an upper bound a positive one.
      // With d = -1e-7, status -1 and tol = 1e-6, the maximum records 1e-7 but the sum stays
      // unchanged.
      double inf = st == -1 ? -td(d[v]) : td(d[v]);
      if (inf <= 0) continue;
      out[4] = std::max(out[4], inf);
      if (inf >= tol) out[5] += inf;
    }
  }
}

// The template bodies are in this source file, so both precisions must be instantiated here for
// other files to link against them.
#define TVK_INSTANTIATE(T)                                                                                      \
  template void crossoverbasicvalues<T>(LpWork *, const double *, T *, SparseVecT<T> *, SparseVecT<T> *, T *,   \
                                        int32_t *, int32_t *, WorkCounter *, double *, double *);               \
  template int crossovertightenmarkowitz<T>(LpWork *, const double *, T *, WorkCounter *);                      \
  template int computereducedcosts<T>(LpWork *, T *, int, const int32_t *, const double *, const double *,      \
                                      WorkCounter *);                                                           \
  template void dualinfeasmeasures<T>(int, const T *, const int32_t *, double, double[6]);
TVK_INSTANTIATE(double)
TVK_INSTANTIATE(quad)
#undef TVK_INSTANTIATE

int pushrefactorreason(int updates, int limit, int64_t lsize, int64_t usize, int64_t spikennz, int64_t etannz,
                       int m, int p, int numtrouble) {
  // The result is 0 to go on, 2 when the update limit is reached, and 10 when fill or numerical
  // trouble asks for a new factorisation.
  if (updates >= limit) return 2;
  double dm = m, dp = p;
  if (updates >= p) {
    // With m = 1000, p = 100 and factors of 11500 entries, l is 10000 and the limit is min(1e8,
    // 5e8) = 1e8. Fill is 2000 times the spike and eta entries, so more than 50000 of them trigger
    // a refactorisation. Doubles keep these products from overflowing.
    double l = static_cast<double>(lsize + usize) - 1.5 * dm;
    double fill = 2.0 * dm * (static_cast<double>(spikennz) + static_cast<double>(etannz));
    if (fill > std::min(l * l, 5.0 * dm * dm * dp)) return 10;
  }
  if (updates > p && numtrouble > 0) return 10;
  return 0;
}

}  // namespace tvk
