// Bookkeeping of the nucleus elimination shared by its sparse (linked
// nodes) and semi-dense (array) forms: count buckets of rows and positions,
// the empty rows and positions collected from the end, the step record,
// the dense switch and the Markowitz pivot search. Rows are LP rows and
// positions basis positions in both forms; counts are held as count - 1.
// Private to the factor folder.
#pragma once

#include <algorithm>
#include <cstdint>

#include "env/limits.h"
#include "factor/lubuild.h"

namespace tvk {

// Circular doubly linked bucket lists; a new member becomes the head.
inline void bucketinsert(int32_t *headarr, int32_t *prev, int32_t *next, int i, int c) {
  int h = headarr[c];
  if (h < 0) {
    prev[i] = next[i] = i;
  } else {
    int t = prev[h];
    next[t] = i;
    prev[i] = t;
    next[i] = h;
    prev[h] = i;
  }
  headarr[c] = i;
}

inline void bucketremove(int32_t *headarr, int32_t *prev, int32_t *next, int i, int c) {
  if (next[i] < 0) return;
  if (next[i] == i) {
    headarr[c] = -1;
  } else {
    prev[next[i]] = prev[i];
    next[prev[i]] = next[i];
    if (headarr[c] == i) headarr[c] = next[i];
  }
  next[i] = prev[i] = -1;
}

// The bucket moves run for every entry an elimination step touches, so
// they are inlined: the calls cost as much as their bodies.
#define TVK_BUCKETOP __attribute__((always_inline)) inline

template <class T> TVK_BUCKETOP void rowout(LuBuild<T> &b, int r) {
  bucketremove(b.rbhead, b.rprev, b.rnext, r, b.rcnt[r]);
}
template <class T> TVK_BUCKETOP void colout(LuBuild<T> &b, int p) {
  bucketremove(b.cbhead, b.cprev, b.cnext, p, b.ccnt[p]);
}

// Puts a row back into its bucket, or into the empty rows.
template <class T> TVK_BUCKETOP void rowin(LuBuild<T> &b, int r) {
  if (b.rcnt[r] < 0) {
    int slot = b.m - 1 - b.er++;
    b.f->rowperm[slot] = r;
    b.f->rowperminv[r] = slot;
    return;
  }
  bucketinsert(b.rbhead, b.rprev, b.rnext, r, static_cast<int>(b.rcnt[r]));
}

template <class T> TVK_BUCKETOP void colin(LuBuild<T> &b, int p) {
  if (b.ccnt[p] < 0) {
    int slot = b.m - 1 - b.ec++;
    b.f->colperm[slot] = p;
    b.f->colperminv[p] = slot;
    return;
  }
  bucketinsert(b.cbhead, b.cprev, b.cnext, p, static_cast<int>(b.ccnt[p]));
}

#undef TVK_BUCKETOP

// Records step k (row r, position p, pivot a); its L column and U row
// start at the current fill points.
template <class T> void beginstep(LuBuild<T> &b, int r, int p, T a) {
  LuFactorT<T> *f = b.f;
  f->rowperm[b.k] = r;
  f->colperm[b.k] = p;
  f->udiag[b.k] = a;
  f->rowperminv[r] = b.k;
  f->colperminv[p] = b.k;
  f->lcolstart[b.k] = b.ltop;
  f->urowstart[b.k] = b.ufill;
}

// Active entries counted exactly over the active positions.
template <class T> int64_t activecount(const LuBuild<T> &b) {
  int64_t e = 0;
  for (int p = 0; p < b.m; p++)
    if (b.f->colperminv[p] < 0) e += b.ccnt[p] + 1;
  return e;
}

// The dense switch: the estimate of the active entries is checked exactly
// once it suggests that the r0 active positions have become dense.
template <class T> bool densedue(LuBuild<T> &b, int r0) {
  double rr = static_cast<double>(r0) * r0;
  if (!(b.est > 0.36 * rr && r0 > 50 && 4.0 * b.m < rr && b.m + rr < 2e9)) return false;
  b.est = static_cast<double>(activecount(b));
  return b.est > 0.325 * rr;
}

// Smallest non-singleton bucket of the columns (a0) and of the rows (a1).
template <class T> void smallestbuckets(const LuBuild<T> &b, int *a0, int *a1) {
  int m = b.m;
  *a0 = *a1 = 1;
  if (m <= 1) return;
  *a0 = *a1 = m;
  for (int c = 1; c < m; c++)
    if (b.cbhead[c] >= 0) {
      *a0 = c;
      break;
    }
  for (int c = 1; c < m; c++)
    if (b.rbhead[c] >= 0) {
      *a1 = c;
      break;
    }
}

// Best pivot so far: its id in the active matrix, merit and ratio.
struct Pivot {
  int64_t id;
  double best;
  double ratio;
};

// Judges one entry of magnitude a against the maximum of its column or
// row: taken on a smaller merit above the threshold, or on an equal merit
// with a larger ratio.
template <class T> void considerpivot(Pivot *pv, int64_t id, double merit, T a, T mx, double tau) {
  if ((merit < pv->best && a > static_cast<T>(tau) * mx) || (merit == pv->best && a > static_cast<T>(pv->ratio) * mx)) {
    pv->best = merit;
    pv->ratio = Scalar<T>::todouble(a / mx);
    pv->id = id;
  }
}

// Markowitz search over the buckets from min(a0, a1) up: the columns of a
// bucket, then its rows, at most lim candidates, stopping once the lower
// bound of the merit reaches the best. The access A gives colmax(p),
// rowmax(r), judgecol(p, c, max, pv) and judgerow(r, c, max, pv). Returns
// the pivot id or -1; the search work goes to W.
template <class T, class A> int64_t markowitzsearch(LuBuild<T> &b, A &acc, int a0, int a1, int lim, double best0) {
  int m = b.m;
  double lb = static_cast<double>(a0) * a1;
  Pivot pv{-1, best0, 0.0};
  int count = 0;
  bool stop = false;
  const T u = static_cast<T>(b.u);
  for (int c = std::min(a0, a1); c < m && !stop; c++) {
    lb = std::max(lb, static_cast<double>(c) * c);
    if (lb >= pv.best) break;
    for (int side = 0; side < 2 && !stop; side++) {
      int32_t *bh = side == 0 ? b.cbhead : b.rbhead;
      int32_t *nx = side == 0 ? b.cnext : b.rnext;
      int h = bh[c];
      if (h < 0) continue;
      int i = h;
      do {
        int next = nx[i];
        int64_t before = pv.id;
        bool counted = false;
        T mx = side == 0 ? acc.colmax(i) : acc.rowmax(i);
        if (mx >= u) {
          if (side == 0) acc.judgecol(i, c, mx, &pv);
          else acc.judgerow(i, c, mx, &pv);
          counted = true;
        }
        if (counted && (++count >= lim || lb >= pv.best)) {
          stop = true;
          if (pv.id == before || pv.id < 0) bh[c] = next;  // start there next time
          break;
        }
        i = next;
      } while (i != h);
    }
  }
  b.wacc += 6 * lb * count;
  return pv.id;
}

// Books the accumulated work W once it exceeds 1e8; with check, the limit
// check runs too and a nonzero status ends the factorisation (result 0).
template <class T> int bookandcheck(LuBuild<T> &b, bool check) {
  if (b.wacc <= 1e8) return LU_GO;
  b.bookwork(b.wacc);
  b.wacc = 0;
  if (!check) return LU_GO;
  b.status = checklimits(b.env, b.work);
  return b.status ? 0 : LU_GO;
}

}  // namespace tvk
