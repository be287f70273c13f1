// Dense stage and assembly of the factorisation: a remainder that has
// become dense is factorised as an array (LAPACK for large blocks in the
// double instance, an own partial-pivoting kernel otherwise, numerically
// zero columns moved to the end as deficient); the assembly then lays out
// U rows, L columns and their transposed copies in the factor store,
// converts indices to steps, and computes the statistics, level data and
// work of the factorisation.
#include <algorithm>
#include <cmath>
#include <type_traits>

#include "env/env.h"
#include "factor/lubuild.h"
#include "lp/lpwork.h"
#include "runtime/vtime.h"
#include "runtime/blaslock.h"

extern "C" void dgetrf_(const int *m, const int *n, double *a, const int *lda, int *ipiv, int *info);

namespace tvk {

namespace {

template <class T> void transpose(T *a, int s) {
  for (int i = 0; i < s; i++)
    for (int j = i + 1; j < s; j++) std::swap(a[static_cast<int64_t>(i) * s + j], a[static_cast<int64_t>(j) * s + i]);
}

// Fills the block from the active nodes or the semi-dense array: columns in
// bucket order, rows in increasing index; the empty rows and positions
// already sit at the end.
template <class T> void fillblock(LuBuild<T> &b) {
  LuFactorT<T> *f = b.f;
  int s = b.ds, k0 = b.dk0;
  T *a = b.sval + b.dbase;
  for (int64_t i = 0, n = static_cast<int64_t>(s) * s; i < n; i++) a[i] = 0;
  int ii = 0;
  for (int r = 0; r < b.m; r++) {
    if (f->rowperminv[r] >= 0 && f->rowperminv[r] < k0) continue;
    if (f->rowperminv[r] >= k0 + s - b.er) continue;  // an empty row
    f->rowperm[k0 + ii] = r;
    f->rowperminv[r] = k0 + ii;
    ii++;
  }
  int jj = 0;
  for (int c = 0; c < b.m && jj < s - b.ec; c++) {
    int h = b.cbhead[c];
    if (h < 0) continue;
    int p = h;
    do {
      f->colperm[k0 + jj] = p;
      if (b.semidense) {
        // From the semi-dense array: the entries of magnitude at least u.
        const T *sa = b.sval + b.sdbase;
        int dj = b.sdcolof[p];
        for (int i = 0; i < b.sdnr; i++) {
          T v = sa[static_cast<int64_t>(i) * b.sds + dj];
          if (!(Scalar<T>::abs(v) >= static_cast<T>(b.u))) continue;
          int di = f->rowperminv[b.sdrow[i]] - k0;
          a[static_cast<int64_t>(di) * s + jj] = v;
        }
      } else {
        for (int32_t id = b.colhead[p]; id >= 0; id = b.nnc(id)) {
          if (b.npos(id) < 0) continue;
          int di = f->rowperminv[b.nrow(id)] - k0;
          a[static_cast<int64_t>(di) * s + jj] = b.nval(id);
        }
      }
      jj++;
      p = b.cnext[p];
    } while (p != h);
  }
}

// Right-looking LU with row partial pivoting (largest magnitude, the
// diagonal first on ties). A column whose largest candidate is below u
// fails the kernel, or with allowmove is exchanged with the last usable
// column. Returns the number of pivoted columns, -1 on failure.
template <class T> int densekernel(T *a, int s, int32_t *rord, int32_t *cord, T u, bool allowmove) {
  int usable = s;
  auto at = [&](int i, int j) -> T & { return a[static_cast<int64_t>(i) * s + j]; };
  for (int j = 0; j < usable;) {
    int piv = j;
    T best = Scalar<T>::abs(at(j, j));
    for (int i = j + 1; i < s; i++) {
      T v = Scalar<T>::abs(at(i, j));
      if (v > best) {
        best = v;
        piv = i;
      }
    }
    if (!(best >= u)) {
      if (!allowmove) return -1;
      usable--;
      if (j != usable) {
        for (int i = 0; i < s; i++) std::swap(at(i, j), at(i, usable));
        std::swap(cord[j], cord[usable]);
      }
      continue;
    }
    if (piv != j) {
      for (int c = 0; c < s; c++) std::swap(at(j, c), at(piv, c));
      std::swap(rord[j], rord[piv]);
    }
    T pv = at(j, j);
    T *rowj = &at(j, 0);
    for (int i = j + 1; i < s; i++) {
      T *rowi = &at(i, 0);
      if (rowi[j] == 0) continue;
      T l = rowi[j] / pv;
      rowi[j] = l;
      for (int c = j + 1; c < s; c++) rowi[c] -= l * rowj[c];
    }
    j++;
  }
  for (int i = usable; i < s; i++)
    for (int c = usable; c < s; c++) at(i, c) = i == c ? T(1) : T(0);
  return usable;
}

// LAPACK on the block (double instance only); false when it failed or a
// diagonal entry came out below u.
template <class T> bool lapackfactor(LuBuild<T> &b, T *a, int s) {
  if constexpr (std::is_same_v<T, double>) {
    int32_t *piv = reinterpret_cast<int32_t *>(b.f->workblock->base);
    transpose(a, s);
    int info = 0, n = s;
    {
      BlasLock lock;
      dgetrf_(&n, &n, a, &n, piv, &info);
    }
    if (info != 0) return false;
    for (int i = 0; i < s; i++)
      if (!(std::fabs(a[static_cast<int64_t>(i) * s + i]) >= b.u)) return false;
    transpose(a, s);
    int32_t *rord = b.f->rowperm + b.dk0;
    for (int i = 0; i < s; i++)
      if (piv[i] - 1 != i) std::swap(rord[i], rord[piv[i] - 1]);
    return true;
  } else {
    (void)b;
    (void)a;
    (void)s;
    return false;
  }
}

}  // namespace

template <class T> int ludense(LuBuild<T> &b) {
  LuFactorT<T> *f = b.f;
  int s = b.m - b.dk0;
  if (s == b.ec) {
    b.dk0 = -1;
    return LU_GO;
  }
  double tri = 0.5 * static_cast<double>(s) * (s + 1);
  if (static_cast<double>(b.ltop - f->storefree) < 3 * tri || static_cast<double>(b.ubudget - b.ufill) < tri)
    return -1;
  b.bookwork(0.3 * tri);
  b.ds = s;
  b.dbase = (f->storefree + 3) / 4 * 4;
  fillblock(b);
  T *a = b.sval + b.dbase;
  int32_t *rord = f->rowperm + b.dk0, *cord = f->colperm + b.dk0;
  const T u = static_cast<T>(b.u);
  int usable = -1;
  // Large blocks go to LAPACK in the double instance; binary128 always
  // takes the own kernel.
  if (std::is_same_v<T, double> && s > 1000 && static_cast<double>(s) * s > b.m && b.ec == 0) {
    if (lapackfactor(b, a, s)) usable = s;
    else fillblock(b);
  } else if (s > 3 && b.ec == 0) {
    usable = densekernel(a, s, rord, cord, u, false);
    if (usable < 0) fillblock(b);
  }
  if (usable < 0) usable = densekernel(a, s, rord, cord, u, true);
  b.nsing = s - usable;
  return LU_GO;
}

namespace {

// Level of every step in the dependency graph of L and of its transpose.
template <class T> void computelevels(LuBuild<T> &b) {
  LuFactorT<T> *f = b.f;
  int m = b.m;
  if (!f->llevel || m <= 249 || f->densemult >= m) {
    f->lheight = f->ltheight = -1;
    return;
  }
  auto levels = [m](int32_t *lev, int32_t *start, int32_t *height, auto &&each) {
    for (int i = 0; i < m; i++) lev[i] = 0;
    each();
    int h = 0;
    for (int i = 0; i < m; i++) h = std::max(h, lev[i]);
    *height = h;
    for (int l = 0; l <= h + 1 && l <= m; l++) start[l] = 0;
    for (int i = 0; i < m; i++) start[lev[i] + 1 <= m ? lev[i] + 1 : m]++;
    for (int l = 1; l <= h && l <= m; l++) start[l] += start[l - 1];
    start[0] = 0;
  };
  // A column (row) of L holds no entry of its own step, so the level a
  // step passes on stays the same over its entries: it is read once per
  // step, with the arrays in locals.
  auto raise = [](int32_t *lev, const int64_t *start, const int32_t *idx, int kk) {
    int64_t e = start[kk], end = start[kk + 1];
    if (e == end) return;
    int next = lev[kk] + 1;
    for (; e < end; e++) {
      int r = idx[e];
      lev[r] = std::max(lev[r], next);
    }
  };
  levels(f->llevel, f->llevelstart, &f->lheight, [&] {
    int32_t *lev = f->llevel;
    const int64_t *cs = f->lcolstart;
    const int32_t *ci = f->lcolidx;
    for (int kk = 0; kk < m; kk++) raise(lev, cs, ci, kk);
  });
  levels(f->ltlevel, f->ltlevelstart, &f->ltheight, [&] {
    int32_t *lev = f->ltlevel;
    const int64_t *rs = f->lrowstart;
    const int32_t *ri = f->lrowidx;
    for (int kk = m - 1; kk >= 0; kk--) raise(lev, rs, ri, kk);
  });
  b.bookwork(2.0 * (static_cast<double>(f->lcolstart[m]) + m));
}

}  // namespace

template <class T> int luassemble(LuBuild<T> &b) {
  LuFactorT<T> *f = b.f;
  int m = b.m;
  int k0 = b.dk0, s = b.ds;
  const T u = static_cast<T>(b.u);
  T *a = k0 >= 0 ? b.sval + b.dbase : nullptr;
  if (k0 < 0) {
    // Completion: the empty rows and positions paired at the last steps.
    for (int kk = b.k; kk < m; kk++) {
      f->udiag[kk] = 1;
      f->lcolstart[kk] = b.ltop;
      f->urowstart[kk] = b.ufill;
    }
    b.nsing = m - b.k;
  }
  int64_t bl = m;
  if (k0 >= 0) {
    int64_t nz = 0;
    for (int i = 0; i < s; i++) {
      T &d = a[static_cast<int64_t>(i) * s + i];
      f->udiag[k0 + i] = d;
      d = 0;
    }
    for (int64_t i = 0, n = static_cast<int64_t>(s) * s; i < n; i++) {
      if (Scalar<T>::abs(a[i]) < u) a[i] = 0;
      else nz++;
    }
    bl = k0 + nz;
  }
  int64_t nls = f->storeend - b.ltop;
  if (f->storecap < 2 * (nls + b.ufill + bl)) return -1;
  for (int kk = 0; kk < m; kk++) {
    f->rowperminv[f->rowperm[kk]] = kk;
    f->colperminv[f->colperm[kk]] = kk;
  }
  int64_t usparse = k0 >= 0 ? b.ufill : -1;
  if (k0 >= 0) {
    // Dense U rows (indices already steps) and dense L columns appended to
    // the downward L area with LP rows, like the sparse steps.
    for (int i = 0; i < s; i++) {
      f->urowstart[k0 + i] = b.ufill;
      const T *row = a + static_cast<int64_t>(i) * s;
      for (int j = i + 1; j < s; j++) {
        if (row[j] == 0) continue;
        b.sidx[b.ufill] = k0 + j;
        b.sval[b.ufill] = row[j];
        b.ufill++;
      }
    }
    for (int j = 0; j < s; j++) {
      f->lcolstart[k0 + j] = b.ltop;
      for (int i = j + 1; i < s; i++) {
        T v = a[static_cast<int64_t>(i) * s + j];
        if (v == 0) continue;
        b.sidx[b.ltop] = f->rowperm[k0 + i];
        b.sval[b.ltop] = v;
        b.ltop--;
      }
    }
  }
  int64_t nu = b.ufill;
  f->urowstart[m] = nu;
  // L columns from the top of the store to nU on, rows made steps. The
  // rows of L and the positions of U are counted in the same passes that
  // make their indices steps, so that neither index array is read twice.
  int64_t nl = f->storeend - b.ltop;
  for (int kk = 0; kk < m; kk++) f->lcolstart[kk] = f->storeend - f->lcolstart[kk];
  f->lcolstart[m] = nl;
  f->lcolval = b.sval + nu;
  f->lcolidx = b.sidx + nu;
  int64_t *lrowstart = f->lrowstart, *ucolstart = f->ucolstart;
  for (int i = 0; i <= m; i++) lrowstart[i] = 0;
  for (int64_t t = 0; t < nl; t++) {
    int64_t from = f->storeend - t;
    int r = f->rowperminv[b.sidx[from]];
    f->lcolidx[t] = r;
    f->lcolval[t] = b.sval[from];
    lrowstart[r + 1]++;
  }
  // Sparse U rows: positions become steps.
  int64_t uconv = usparse >= 0 ? usparse : nu;
  for (int i = 0; i <= m; i++) ucolstart[i] = 0;
  for (int64_t e = 0; e < uconv; e++) {
    int c = f->colperminv[b.sidx[e]];
    b.sidx[e] = c;
    ucolstart[c + 1]++;
  }
  for (int64_t e = uconv; e < nu; e++) ucolstart[b.sidx[e] + 1]++;
  f->urowval = b.sval;
  f->urowidx = b.sidx;
  f->ucolval = b.sval + nu + nl;
  f->ucolidx = b.sidx + nu + nl;
  f->lrowval = b.sval + 2 * nu + nl;
  f->lrowidx = b.sidx + 2 * nu + nl;

  // Row-wise L: within a row the column steps come in decreasing order.
  // The fill pointers (in urowend) are a separate array from the starts,
  // so the loop bounds are read once per step.
  for (int i = 0; i < m; i++) lrowstart[i + 1] += lrowstart[i];
  int64_t *lfill = f->urowend;
  for (int kk = 0; kk < m; kk++) lfill[kk] = lrowstart[kk + 1];
  {
    const int64_t *cs = f->lcolstart;
    const int32_t *ci = f->lcolidx;
    const T *cv = f->lcolval;
    int32_t *ri = f->lrowidx;
    T *rv = f->lrowval;
    for (int kk = 0; kk < m; kk++)
      for (int64_t e = cs[kk], end = cs[kk + 1]; e < end; e++) {
        int64_t slot = --lfill[ci[e]];
        ri[slot] = kk;
        rv[slot] = cv[e];
      }
  }

  // Column-wise U: nucleus rows first, then the dependent-singleton rows.
  for (int i = 0; i < m; i++) ucolstart[i + 1] += ucolstart[i];
  int64_t *ucolend = f->ucolend;
  for (int c = 0; c < m; c++) ucolend[c] = ucolstart[c + 1];
  auto scatter = [&](int from, int to) {
    const int64_t *rs = f->urowstart;
    const int32_t *ui = b.sidx;
    const T *uv = b.sval;
    int32_t *ci = f->ucolidx;
    T *cv = f->ucolval;
    for (int kk = from; kk < to; kk++)
      for (int64_t e = rs[kk], end = rs[kk + 1]; e < end; e++) {
        int64_t slot = --ucolend[ui[e]];
        ci[slot] = kk;
        cv[slot] = uv[e];
      }
  };
  scatter(b.nindep, b.slackend);
  for (int c = 0; c < m; c++) f->ucolmid[c] = ucolend[c];
  scatter(b.slackend, m);
  for (int c = 0; c < m; c++) ucolend[c] = ucolstart[c + 1];
  f->ucolstart[m] = nu;

  f->storefree = 2 * nu + 2 * nl;
  f->lheadcols = b.lheadcols;
  f->nindep = b.nindep;
  f->slackend = b.slackend;
  f->nucleusstart = b.slackend;
  f->ltailstart = b.ltailstart;

  if (nl <= m) {
    f->densemult = 2;
  } else {
    double h = static_cast<double>(nl) / m + 1;
    f->densemult = m <= 5 * h * h ? m : static_cast<int32_t>(std::floor(5 * h * h));
  }
  int ns = f->nucleusstart;
  f->unucavg = ns >= m ? 1.5 : static_cast<double>(nu - f->urowstart[ns]) / (m - ns) + 1;
  f->usingavg = ns <= f->nindep
                    ? 1.5
                    : static_cast<double>(f->urowstart[ns] - f->urowstart[f->nindep]) / (ns - f->nindep) + 1;

  double bytes = 24.0 * static_cast<double>(nu + nl);
  double fac = bytes <= 2000000 ? 1 : bytes >= 4000000 ? 10 : 1 + 9 * (bytes - 2000000) / 2000000;
  b.bookwork((2.0 * m + static_cast<double>(nu + nl)) * 2 * fac);
  computelevels(b);

  Env *env = b.env;
  int endfac = env ? env->TORV_PAR_SIMPLEXENDFAC : 1;
  if (endfac != 0 && submiplevel(env) <= 1) {
    double d = (b.work ? b.work->work : 0.0) - b.lp->factorworkmark;
    b.lp->factorwork = b.lp->factorwork > 0 ? (b.lp->factorwork + d) / 2 : d;
  }
  return 0;
}

#define TVK_INSTANTIATE(T)                   \
  template int ludense<T>(LuBuild<T> &);     \
  template int luassemble<T>(LuBuild<T> &);
TVK_INSTANTIATE(double)
TVK_INSTANTIATE(quad)
#undef TVK_INSTANTIATE

}  // namespace tvk
