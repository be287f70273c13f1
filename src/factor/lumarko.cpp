// Markowitz elimination of the nucleus with threshold pivoting: the active
// submatrix is held as element nodes linked by row and by column in the
// free part of the factor store, rows and positions in count buckets;
// singletons are taken first, a remainder that has become dense goes to
// the dense stage, and rows and positions that become empty are collected
// as rank-deficient.
#include <algorithm>
#include <cmath>

#include "factor/lunucleus.h"
#include "lp/lpwork.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

// ---- nodes ----
template <class T> bool newspan(LuBuild<T> &b, int64_t size) {
  int64_t start = (b.f->storefree + 3) / 4 * 4;
  if (b.ltop - start <= size) return false;
  b.poolnext = start;
  b.poolend = start + size;
  b.f->storefree = b.poolend;
  b.lfloor = std::max(b.ubudget, b.f->storefree);
  return true;
}

// A new node linked at the head of its row and column lists; -1 when the
// store has no room for another span. Inlined: it runs once per entry of
// the nucleus and per fill-in, and the call costs as much as its body.
template <class T> __attribute__((always_inline)) inline int32_t newnode(LuBuild<T> &b, int r, int p, T v) {
  if (b.poolnext + 4 > b.poolend && !newspan(b, 16 * static_cast<int64_t>(b.m))) return -1;
  int32_t id = static_cast<int32_t>(b.poolnext / 4);
  b.poolnext += 4;
  b.nval(id) = v;
  b.nrow(id) = r;
  b.npos(id) = p;
  b.nnr(id) = b.rowhead[r];
  b.rowhead[r] = id;
  b.nnc(id) = b.colhead[p];
  b.colhead[p] = id;
  return id;
}

// Walks a row (position) list, unlinking deleted nodes, calling fn(id).
template <class T, class F> void walkrow(LuBuild<T> &b, int r, F fn) {
  int32_t prev = -1;
  for (int32_t id = b.rowhead[r]; id >= 0;) {
    int32_t next = b.nnr(id);
    if (b.npos(id) < 0) {
      if (prev < 0) b.rowhead[r] = next;
      else b.nnr(prev) = next;
    } else {
      prev = id;
      fn(id);
    }
    id = next;
  }
}

template <class T, class F> void walkcol(LuBuild<T> &b, int p, F fn) {
  int32_t prev = -1;
  for (int32_t id = b.colhead[p]; id >= 0;) {
    int32_t next = b.nnc(id);
    if (b.npos(id) < 0) {
      if (prev < 0) b.colhead[p] = next;
      else b.nnc(prev) = next;
    } else {
      prev = id;
      fn(id);
    }
    id = next;
  }
}

template <class T> T colmaxof(LuBuild<T> &b, int p) {
  if (b.colmax[p] == 0) {
    T mx = 0;
    walkcol(b, p, [&](int32_t id) { mx = std::max(mx, Scalar<T>::abs(b.nval(id))); });
    b.colmax[p] = mx;
  }
  return b.colmax[p];
}

template <class T> void carvemarkowitz(LuBuild<T> &b) {
  unsigned char *p = b.f->workblock->base;
  size_t m = static_cast<size_t>(b.m);
  b.colmax = reinterpret_cast<T *>(p);
  p += sizeof(T) * m;
  int32_t **arrays[] = {&b.rbhead, &b.cbhead, &b.rprev, &b.rnext, &b.cprev, &b.cnext, &b.rowhead, &b.colhead};
  for (int32_t **a : arrays) {
    *a = reinterpret_cast<int32_t *>(p);
    p += 4 * m;
  }
  b.rcnt = b.f->urowend;
  b.ccnt = b.f->urowcap;
}

// The work of the triangular phases, booked once they are done; the
// counter before it marks the start of this factorisation, also when the
// triangular phases pivoted every position, so that the factorisation's
// own work is measured from here and never the work done before it.
template <class T> void booktriangular(LuBuild<T> &b) {
  b.lp->factorworkmark = b.work ? b.work->work : 0.0;
  int64_t lu = b.ufill + (b.f->storeend - b.ltop);
  b.bookwork(3.0 * lu + 5.0 * b.m + 100);
}

// The active entries become nodes in the one pass over the nucleus columns
// that also counts the nonzeros ci the node span is sized by: the nodes
// fill the free store from the span's start while it holds them, and a
// span of 4 ci entries that does not fit below the L area fails the
// factorisation, as does a node that did not fit (ci counts it too).
template <class T> int setupnucleus(LuBuild<T> &b) {
  LuFactorT<T> *f = b.f;
  int m = b.m;
  carvemarkowitz(b);
  if (f->storefree > b.ltop) return -1;
  for (int i = 0; i < m; i++) {
    b.rcnt[i] = b.ccnt[i] = -1;
    b.rowhead[i] = b.colhead[i] = -1;
    b.rbhead[i] = b.cbhead[i] = -1;
    b.rnext[i] = b.rprev[i] = b.cnext[i] = b.cprev[i] = -1;
    b.colmax[i] = 0;
  }
  int64_t start = (f->storefree + 3) / 4 * 4;
  // The pass keeps the fill point, the counts of the column and its
  // largest magnitude in locals: the count stores through b.rcnt would
  // otherwise reload and store the fill point of b at every entry.
  const int32_t *rowperminv = f->rowperminv;
  int32_t *sidx = b.sidx, *rowhead = b.rowhead;
  T *sval = b.sval;
  int64_t *rcnt = b.rcnt;
  const int64_t poolend = b.ltop;
  const double utol = b.u;
  int64_t next = start;
  int64_t ci = 0;
  bool full = false;
  auto place = [&](int r, int p, T v, int32_t &chead) {
    int32_t id = static_cast<int32_t>(next >> 2);
    sval[next] = v;
    sidx[next] = r;
    sidx[next + 1] = p;
    sidx[next + 2] = rowhead[r];
    rowhead[r] = id;
    sidx[next + 3] = chead;
    chead = id;
    next += 4;
    rcnt[r]++;
  };
  for (int p = 0; p < m; p++) {
    if (f->colperminv[p] >= 0) continue;
    if (b.isslack(p)) {
      int r = b.head[p] - b.n;
      if (rowperminv[r] >= 0) continue;
      ci++;
      if (full || (full = next + 4 > poolend)) continue;
      place(r, p, T(1), b.colhead[p]);
      b.ccnt[p]++;
      b.colmax[p] = 1;
      continue;
    }
    int j = b.head[p];
    int32_t chead = -1;
    int64_t cnt = -1;
    T cmax = 0;
    for (int64_t e = b.colbeg[j], end = e + b.collen[j]; e < end; e++) {
      int r = b.rowind[e];
      if (rowperminv[r] >= 0) continue;
      if (b.val[e] != 0) ci++;
      T v = static_cast<T>(b.val[e]);
      if (!(Scalar<T>::abs(v) >= utol)) continue;
      if (full || (full = next + 4 > poolend)) continue;
      place(r, p, v, chead);
      cnt++;
      cmax = std::max(cmax, Scalar<T>::abs(v));
    }
    b.colhead[p] = chead;
    b.ccnt[p] = cnt;
    b.colmax[p] = cmax;
  }
  b.poolnext = next;
  b.poolend = poolend;
  if (ci < 1) ci = 1;
  if (full || b.ltop - start <= 4 * ci) return -1;
  b.poolend = start + 4 * ci;
  f->storefree = b.poolend;
  b.lfloor = std::max(b.ubudget, f->storefree);
  for (int i = 0; i < m; i++) {
    if (f->rowperminv[i] < 0) rowin(b, i);
  }
  for (int i = 0; i < m; i++) {
    if (f->colperminv[i] < 0) colin(b, i);
  }
  b.est = static_cast<double>(b.nzb);
  b.bookwork(7.0 * ci + 3.0 * b.nzb + 10.0 * m);
  return LU_GO;
}

// Deletes a node from the active submatrix (unlinked lazily).
template <class T> void killnode(LuBuild<T> &b, int32_t id) { b.npos(id) = -1; }

template <class T> int columnsingleton(LuBuild<T> &b, int c) {
  int32_t pid = -1;
  walkcol(b, c, [&](int32_t id) { pid = id; });
  if (pid < 0) {  // counted but empty: an empty position
    colout(b, c);
    b.ccnt[c] = -1;
    colin(b, c);
    return LU_GO;
  }
  int r = b.nrow(pid);
  T a = b.nval(pid);
  if (b.ubudget - b.ufill < b.rcnt[r]) return -1;
  colout(b, c);
  rowout(b, r);
  killnode(b, pid);
  beginstep(b, r, c, a);
  double len = static_cast<double>(b.rcnt[r]) + 1;
  walkrow(b, r, [&](int32_t id) {
    int q = b.npos(id);
    T v = b.nval(id);
    b.sidx[b.ufill] = q;
    b.sval[b.ufill] = v;
    b.ufill++;
    killnode(b, id);
    if (!(b.colmax[q] > Scalar<T>::abs(v) + static_cast<T>(b.u))) b.colmax[q] = 0;
    colout(b, q);
    b.ccnt[q]--;
    colin(b, q);
  });
  b.wacc += 10 * len;
  b.k++;
  return LU_GO;
}

template <class T> int rowsingleton(LuBuild<T> &b, int r) {
  int32_t pid = -1;
  walkrow(b, r, [&](int32_t id) { pid = id; });
  if (pid < 0) {
    rowout(b, r);
    b.rcnt[r] = -1;
    rowin(b, r);
    return LU_GO;
  }
  int c = b.npos(pid);
  T a = b.nval(pid);
  if (b.ltop - b.lfloor < b.ccnt[c]) return -1;
  rowout(b, r);
  colout(b, c);
  killnode(b, pid);
  beginstep(b, r, c, a);
  double len = static_cast<double>(b.ccnt[c]) + 1;
  walkcol(b, c, [&](int32_t id) {
    int i = b.nrow(id);
    b.sidx[b.ltop] = i;
    b.sval[b.ltop] = b.nval(id) / a;
    b.ltop--;
    killnode(b, id);
    rowout(b, i);
    b.rcnt[i]--;
    rowin(b, i);
  });
  b.wacc += 10 * len;
  b.k++;
  return LU_GO;
}

// The sparse form's view of the active matrix for the pivot search: column
// maxima cached, row maxima computed at every visit, pivots by node id.
template <class T> struct NodeAccess {
  LuBuild<T> &b;
  T colmax(int p) { return colmaxof(b, p); }
  T rowmax(int r) {
    T mx = 0;
    walkrow(b, r, [&](int32_t id) { mx = std::max(mx, Scalar<T>::abs(b.nval(id))); });
    return mx;
  }
  void judgecol(int p, int c, T cmax, Pivot *pv) {
    walkcol(b, p, [&](int32_t id) {
      double merit = static_cast<double>(b.rcnt[b.nrow(id)]) * c;
      considerpivot(pv, id, merit, Scalar<T>::abs(b.nval(id)), cmax, b.tau);
    });
  }
  void judgerow(int r, int c, T rmax, Pivot *pv) {
    walkrow(b, r, [&](int32_t id) {
      double merit = static_cast<double>(b.ccnt[b.npos(id)]) * c;
      considerpivot(pv, id, merit, Scalar<T>::abs(b.nval(id)), rmax, b.tau);
    });
  }
};

// Eliminates the pivot node as step k.
template <class T> int eliminate(LuBuild<T> &b, int32_t pid) {
  LuFactorT<T> *f = b.f;
  int r = b.nrow(pid), p = b.npos(pid);
  T a = b.nval(pid);
  rowout(b, r);
  colout(b, p);
  int64_t cc = b.ccnt[p], rr = b.rcnt[r];
  beginstep(b, r, p, a);
  killnode(b, pid);
  double sc = 0, sr = 0;
  walkcol(b, p, [&](int32_t id) { sc += static_cast<double>(b.rcnt[b.nrow(id)]); });
  walkrow(b, r, [&](int32_t id) { sr += static_cast<double>(b.ccnt[b.npos(id)]); });
  if (b.ubudget - b.ufill < rr || b.ltop - b.lfloor < cc) return -1;
  const T u = static_cast<T>(b.u);
  if (sc < sr) {
    // By rows: the U row is scattered, each row of the pivot column updated.
    int64_t u0 = b.ufill;
    walkrow(b, r, [&](int32_t id) {
      int q = b.npos(id);
      colout(b, q);
      b.sidx[b.ufill] = q;
      b.sval[b.ufill] = b.nval(id);
      b.ufill++;
      f->workval[q] = b.nval(id);
      b.ccnt[q]--;
      killnode(b, id);
    });
    int64_t u1 = b.ufill;
    int fail = 0;
    walkcol(b, p, [&](int32_t id) {
      if (fail) return;
      int i = b.nrow(id);
      rowout(b, i);
      T l = b.nval(id) / a;
      b.sidx[b.ltop] = i;
      b.sval[b.ltop] = l;
      b.ltop--;
      killnode(b, id);
      b.rcnt[i]--;
      walkrow(b, i, [&](int32_t id2) {
        int q = b.npos(id2);
        if (f->workval[q] == 0) return;
        f->workmark[q] = 1;
        T x = b.nval(id2) - l * f->workval[q];
        b.nval(id2) = x;
        if (Scalar<T>::abs(x) < u) {
          killnode(b, id2);
          b.rcnt[i]--;
          b.ccnt[q]--;
        }
      });
      for (int64_t e = u0; e < u1; e++) {
        int q = b.sidx[e];
        if (f->workmark[q]) {
          f->workmark[q] = 0;
          continue;
        }
        T fill = -l * b.sval[e];
        if (Scalar<T>::abs(fill) < u) continue;
        if (newnode(b, i, q, fill) < 0) {
          fail = 1;
          return;
        }
        b.rcnt[i]++;
        b.ccnt[q]++;
      }
      rowin(b, i);
    });
    if (fail) return -1;
    for (int64_t e = u0; e < u1; e++) {
      int q = b.sidx[e];
      f->workval[q] = 0;
      f->workmark[q] = 0;
      b.colmax[q] = 0;
      colin(b, q);
    }
    b.wacc += 10 * sc;
  } else {
    // By columns: the L column is scattered, each column of the pivot row updated.
    int64_t l0 = b.ltop;
    walkcol(b, p, [&](int32_t id) {
      int i = b.nrow(id);
      rowout(b, i);
      T l = b.nval(id) / a;
      b.sidx[b.ltop] = i;
      b.sval[b.ltop] = l;
      b.ltop--;
      f->workval[i] = l;
      b.rcnt[i]--;
      killnode(b, id);
    });
    int64_t l1 = b.ltop;
    int fail = 0;
    walkrow(b, r, [&](int32_t id) {
      if (fail) return;
      int q = b.npos(id);
      colout(b, q);
      T v = b.nval(id);
      b.sidx[b.ufill] = q;
      b.sval[b.ufill] = v;
      b.ufill++;
      killnode(b, id);
      b.ccnt[q]--;
      T mx = 0;
      walkcol(b, q, [&](int32_t id2) {
        int i = b.nrow(id2);
        if (f->workval[i] != 0) {
          f->workmark[i] = 1;
          T x = b.nval(id2) - v * f->workval[i];
          b.nval(id2) = x;
          if (Scalar<T>::abs(x) < u) {
            killnode(b, id2);
            b.rcnt[i]--;
            b.ccnt[q]--;
            return;
          }
        }
        mx = std::max(mx, Scalar<T>::abs(b.nval(id2)));
      });
      for (int64_t e = l0; e > l1; e--) {
        int i = b.sidx[e];
        if (f->workmark[i]) {
          f->workmark[i] = 0;
          continue;
        }
        T fill = -v * b.sval[e];
        if (Scalar<T>::abs(fill) < u) continue;
        if (newnode(b, i, q, fill) < 0) {
          fail = 1;
          return;
        }
        b.rcnt[i]++;
        b.ccnt[q]++;
        mx = std::max(mx, Scalar<T>::abs(fill));
      }
      b.colmax[q] = mx;
      colin(b, q);
    });
    if (fail) return -1;
    for (int64_t e = l0; e > l1; e--) {
      int i = b.sidx[e];
      f->workval[i] = 0;
      f->workmark[i] = 0;
      rowin(b, i);
    }
    b.wacc += 10 * sr;
  }
  b.est += static_cast<double>(cc - 1) * static_cast<double>(rr - 1) - 2;
  b.k++;
  return LU_GO;
}

}  // namespace

template <class T> int lumarkowitz(LuBuild<T> &b) {
  int m = b.m;
  booktriangular(b);
  if (b.k >= m) return LU_GO;
  int rc = setupnucleus(b);
  if (rc != LU_GO) return rc;
  for (;;) {
    if (b.cbhead[0] >= 0) {
      if ((rc = columnsingleton(b, b.cbhead[0])) != LU_GO) return rc;
      continue;
    }
    if (b.rbhead[0] >= 0) {
      if ((rc = rowsingleton(b, b.rbhead[0])) != LU_GO) return rc;
      continue;
    }
    int r0 = m - b.k - b.ec;
    if (r0 <= 0) break;
    if (densedue(b, r0)) {
      b.dk0 = b.k;
      break;
    }
    int a0, a1;
    smallestbuckets(b, &a0, &a1);
    // A nucleus with long rows and columns that is not yet dense goes on
    // in an array.
    double rr = static_cast<double>(r0) * r0;
    if (r0 >= 201 && r0 <= 9999 && static_cast<double>(a0) * a1 > 0.1 * r0 && b.est < 0.25 * rr) {
      b.bookwork(b.wacc);
      b.wacc = 0;
      return lusemidense(b);
    }
    int lim = (a0 == 1 || a1 == 1) ? 4 : std::max(4, std::min(a0, a1) / 2);
    NodeAccess<T> acc{b};
    int64_t pid = markowitzsearch(b, acc, a0, a1, std::min(r0, lim), static_cast<double>(m) * m);
    if (pid < 0) return 10034;
    if (Scalar<T>::abs(b.nval(static_cast<int32_t>(pid))) > static_cast<T>(b.cap)) return 10034;
    if ((rc = eliminate(b, static_cast<int32_t>(pid))) != LU_GO) return rc;
    if ((rc = bookandcheck(b, true)) != LU_GO) return rc;
  }
  b.bookwork(b.wacc);
  b.wacc = 0;
  return LU_GO;
}

#define TVK_INSTANTIATE(T) template int lumarkowitz<T>(LuBuild<T> &);
TVK_INSTANTIATE(double)
TVK_INSTANTIATE(quad)
#undef TVK_INSTANTIATE

}  // namespace tvk
