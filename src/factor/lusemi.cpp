// Semi-dense elimination of the nucleus: when every remaining row and
// position has several active entries but the active part is not yet
// dense, the active matrix moves from the linked nodes into an array of the
// factor store and is eliminated there with the same threshold search.
// Rows and columns keep short lists of the indices of their nonzeros while
// they are short and are scanned densely otherwise. An entry cancelled
// below the zero tolerance stays in the array as a tiny placeholder, which
// keeps it listed and out of the counts; a remainder that becomes dense
// goes on to the dense stage.
#include <algorithm>
#include <cmath>

#include "factor/lunucleus.h"
#include "lp/lpwork.h"

namespace tvk {

namespace {

// Placeholder of a cancelled entry, and the magnitude up to which an
// array value counts as zero.
constexpr double TINY = 1e-100;
constexpr double TWO63 = 9223372036854775808.0;

template <class T> struct SemiDense {
  LuBuild<T> &b;
  T *a;        // s x s values, row i and column j at i s + j
  int32_t *rl;  // per dense row: list length (-1: scanned densely), then K indices
  int32_t *cl;  // the same per dense column
  int s, K;

  T &at(int i, int j) { return a[static_cast<int64_t>(i) * s + j]; }
  int32_t *rowlist(int i) { return rl + static_cast<int64_t>(i) * (K + 1); }
  int32_t *collist(int j) { return cl + static_cast<int64_t>(j) * (K + 1); }
  static bool significant(T v) { return Scalar<T>::abs(v) > static_cast<T>(TINY); }

  // Adds an index to a list with room; a full list gives way to dense scans.
  void listadd(int32_t *l, int idx) {
    if (l[0] < 0) return;
    if (l[0] < K) l[++l[0]] = idx;
    else l[0] = -1;
  }

  // fn(j) for every column j whose entry in row i is not exactly 0; a
  // listed row drops the entries that became 0 (pivoted columns).
  template <class F> void eachinrow(int i, F fn) {
    int32_t *l = rowlist(i);
    if (l[0] < 0) {
      for (int j = 0; j < b.sdnc; j++)
        if (at(i, j) != 0) fn(j);
      return;
    }
    int n = 0;
    for (int t = 1; t <= l[0]; t++) {
      int j = l[t];
      if (at(i, j) == 0) continue;
      l[++n] = j;
      fn(j);
    }
    l[0] = n;
  }

  template <class F> void eachincol(int j, F fn) {
    int32_t *l = collist(j);
    if (l[0] < 0) {
      for (int i = 0; i < b.sdnr; i++)
        if (at(i, j) != 0) fn(i);
      return;
    }
    int n = 0;
    for (int t = 1; t <= l[0]; t++) {
      int i = l[t];
      if (at(i, j) == 0) continue;
      l[++n] = i;
      fn(i);
    }
    l[0] = n;
  }

  // The search's view: maxima recomputed at every visit, pivots by array index.
  T colmax(int p) {
    int j = b.sdcolof[p];
    T mx = 0;
    eachincol(j, [&](int i) {
      if (significant(at(i, j))) mx = std::max(mx, Scalar<T>::abs(at(i, j)));
    });
    return mx;
  }
  T rowmax(int r) {
    int i = b.sdrowof[r];
    T mx = 0;
    eachinrow(i, [&](int j) {
      if (significant(at(i, j))) mx = std::max(mx, Scalar<T>::abs(at(i, j)));
    });
    return mx;
  }
  void judgecol(int p, int c, T cmax, Pivot *pv) {
    int j = b.sdcolof[p];
    eachincol(j, [&](int i) {
      T v = Scalar<T>::abs(at(i, j));
      if (v > static_cast<T>(TINY))
        considerpivot(pv, static_cast<int64_t>(i) * s + j, static_cast<double>(b.rcnt[b.sdrow[i]]) * c, v, cmax,
                      b.tau);
    });
  }
  void judgerow(int r, int c, T rmax, Pivot *pv) {
    int i = b.sdrowof[r];
    eachinrow(i, [&](int j) {
      T v = Scalar<T>::abs(at(i, j));
      if (v > static_cast<T>(TINY))
        considerpivot(pv, static_cast<int64_t>(i) * s + j, static_cast<double>(b.ccnt[b.sdcol[j]]) * c, v, rmax,
                      b.tau);
    });
  }

  // The only entry of a singleton column (row); -1 after moving a
  // singleton without a significant entry to the empty ones.
  int64_t columnsingleton(int p) {
    int j = b.sdcolof[p];
    int64_t id = -1;
    eachincol(j, [&](int i) {
      if (id < 0 && significant(at(i, j))) id = static_cast<int64_t>(i) * s + j;
    });
    if (id < 0) {
      colout(b, p);
      b.ccnt[p] = -1;
      colin(b, p);
    }
    return id;
  }
  int64_t rowsingleton(int r) {
    int i = b.sdrowof[r];
    int64_t id = -1;
    eachinrow(i, [&](int j) {
      if (id < 0 && significant(at(i, j))) id = static_cast<int64_t>(i) * s + j;
    });
    if (id < 0) {
      rowout(b, r);
      b.rcnt[r] = -1;
      rowin(b, r);
    }
    return id;
  }

  int eliminate(int ir, int jc);
};

// Pivot (dense row ir, dense column jc) as step k: its row's nonzeros
// become the U row, its column's nonzeros over the pivot the L column, and
// every row of the L column is updated along the U row.
template <class T> int SemiDense<T>::eliminate(int ir, int jc) {
  int r = b.sdrow[ir], p = b.sdcol[jc];
  T piv = at(ir, jc);
  rowout(b, r);
  colout(b, p);
  int64_t cc = b.ccnt[p], rr = b.rcnt[r];
  if (b.ubudget - b.ufill < rr || b.ltop - b.lfloor < cc) return -1;
  beginstep(b, r, p, piv);
  at(ir, jc) = 0;
  int64_t u0 = b.ufill;
  eachinrow(ir, [&](int q) {
    T v = at(ir, q);
    at(ir, q) = 0;
    if (!significant(v)) return;
    int pq = b.sdcol[q];
    colout(b, pq);
    b.ccnt[pq]--;
    b.sidx[b.ufill] = pq;
    b.sval[b.ufill] = v;
    b.ufill++;
  });
  int64_t l0 = b.ltop;
  eachincol(jc, [&](int i) {
    T v = at(i, jc);
    at(i, jc) = 0;
    if (!significant(v)) return;
    int ri = b.sdrow[i];
    rowout(b, ri);
    b.rcnt[ri]--;
    b.sidx[b.ltop] = ri;
    b.sval[b.ltop] = v / piv;
    b.ltop--;
  });
  const T u = static_cast<T>(b.u);
  for (int64_t e = l0; e > b.ltop; e--) {
    int ri = b.sidx[e], i = b.sdrowof[ri];
    T l = b.sval[e];
    for (int64_t g = u0; g < b.ufill; g++) {
      int pq = b.sidx[g], q = b.sdcolof[pq];
      T &x = at(i, q);
      T old = x, nx = old - l * b.sval[g];
      if (Scalar<T>::abs(nx) < u) {
        if (old == 0) continue;  // no fill below the tolerance
        if (significant(old)) {
          b.rcnt[ri]--;
          b.ccnt[pq]--;
        }
        x = static_cast<T>(TINY);
        continue;
      }
      if (!significant(old)) {
        b.rcnt[ri]++;
        b.ccnt[pq]++;
        if (old == 0) {
          listadd(rowlist(i), q);
          listadd(collist(q), i);
        }
      }
      x = nx;
    }
    rowin(b, ri);
  }
  for (int64_t g = u0; g < b.ufill; g++) colin(b, b.sidx[g]);
  b.wacc += 8.0 * static_cast<double>(cc) * static_cast<double>(rr);
  b.est += static_cast<double>(cc - 1) * static_cast<double>(rr - 1) - 2;
  b.k++;
  b.sdsteps++;
  return LU_GO;
}

// Room for the array of size s (the L and U entries it may produce
// included); when short, the capacity wanted is written to storecap and
// storeend and the result is -1.
template <class T> int semidenseroom(LuBuild<T> &b, int s) {
  LuFactorT<T> *f = b.f;
  double ss = static_cast<double>(s) * s;
  double free = static_cast<double>(b.ltop - f->storefree);
  double ufree = static_cast<double>(b.ubudget - b.ufill);
  if (free >= 1.3 * ss && free >= b.m && ufree >= 0.3 * ss) return LU_GO;
  if (f->storecap == INT64_MAX) return -1;
  double lack = std::max({1.3 * ss - free, 0.3 * ss - ufree, b.m - free, 0.0});
  double want = 1.4 * (static_cast<double>(f->storecap) + lack);
  f->storecap = f->storeend = want >= TWO63 ? INT64_MAX : static_cast<int64_t>(want);
  return -1;
}

// Moves the active nodes into the array: dense rows in increasing row
// order, dense columns in increasing position order. The buckets stay.
template <class T> void movetoarray(LuBuild<T> &b, SemiDense<T> &sd) {
  LuFactorT<T> *f = b.f;
  int m = b.m, nr = 0, nc = 0;
  int64_t entries = 0;
  for (int r = 0; r < m; r++) {
    b.sdrowof[r] = -1;
    if (f->rowperminv[r] >= 0) continue;
    b.sdrowof[r] = nr;
    b.sdrow[nr] = r;
    sd.rowlist(nr)[0] = b.rcnt[r] + 1 < sd.K ? 0 : -1;
    nr++;
  }
  b.sdnr = nr;
  for (int p = 0; p < m; p++) {
    int32_t head = b.colhead[p];  // the position map takes the list heads' place
    b.sdcolof[p] = -1;
    if (f->colperminv[p] >= 0) continue;
    int j = nc++;
    b.sdcolof[p] = j;
    b.sdcol[j] = p;
    sd.collist(j)[0] = b.ccnt[p] + 1 < sd.K ? 0 : -1;
    for (int32_t id = head; id >= 0; id = b.nnc(id)) {
      if (b.npos(id) < 0) continue;
      int i = b.sdrowof[b.nrow(id)];
      sd.at(i, j) = b.nval(id);
      sd.listadd(sd.rowlist(i), j);
      sd.listadd(sd.collist(j), i);
      entries++;
    }
  }
  b.sdnc = nc;
  b.wacc += static_cast<double>(sd.s) * sd.s + 4.0 * static_cast<double>(entries);
}

}  // namespace

template <class T> int lusemidense(LuBuild<T> &b) {
  LuFactorT<T> *f = b.f;
  int m = b.m;
  int s = m - b.k - std::min(b.er, b.ec);
  int rc = semidenseroom(b, s);
  if (rc != LU_GO) return rc;
  // Lists of up to K indices per row and per column and the column map fit
  // the s^2 index entries; entered with s >= 201, the minimums of small
  // sizes never apply.
  int64_t s64 = s;
  int K = static_cast<int>((s64 * s64 - 3 * s64) / (2 * s64));
  K = std::max(K, s < 7 ? 3 : (s + 2) / 3);
  int64_t len = std::max(static_cast<int64_t>(s) * s, 2 * static_cast<int64_t>(s) * (K + 1) + s);
  b.semidense = true;
  b.sdbase = f->storefree;
  b.sds = s;
  b.sdk = K;
  f->storefree += len;
  b.lfloor = std::max(b.ubudget, f->storefree);
  SemiDense<T> sd{b, b.sval + b.sdbase, b.sidx + b.sdbase, b.sidx + b.sdbase + static_cast<int64_t>(s) * (K + 1), s, K};
  b.sdcol = sd.cl + static_cast<int64_t>(s) * (K + 1);
  // LAPACK's pivots take the start of the scratch, the row map follows.
  b.sdrow = reinterpret_cast<int32_t *>(b.colmax) + m;
  b.sdrowof = b.rowhead;
  b.sdcolof = b.colhead;
  for (int64_t t = 0, n = static_cast<int64_t>(s) * s; t < n; t++) sd.a[t] = 0;
  movetoarray(b, sd);

  for (;;) {
    int r0 = m - b.k - b.ec;
    if (r0 <= 0) break;
    if (densedue(b, r0)) {
      b.dk0 = b.k;
      break;
    }
    int64_t id;
    if (b.cbhead[0] >= 0) {
      id = sd.columnsingleton(b.cbhead[0]);
    } else if (b.rbhead[0] >= 0) {
      id = sd.rowsingleton(b.rbhead[0]);
    } else {
      int a0, a1;
      smallestbuckets(b, &a0, &a1);
      id = markowitzsearch(b, sd, a0, a1, std::min(r0, 4), static_cast<double>(s) * s);
      if (id < 0) return 10014;
      if (Scalar<T>::abs(sd.a[id]) > static_cast<T>(b.cap)) return 10034;
    }
    if (id < 0) continue;
    if ((rc = sd.eliminate(static_cast<int>(id / s), static_cast<int>(id % s))) != LU_GO) return rc;
    bookandcheck(b, false);
  }
  b.bookwork(b.wacc);
  b.wacc = 0;
  return LU_GO;
}

#define TVK_INSTANTIATE(T) template int lusemidense<T>(LuBuild<T> &);
TVK_INSTANTIATE(double)
TVK_INSTANTIATE(quad)
#undef TVK_INSTANTIATE

}  // namespace tvk
