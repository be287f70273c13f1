// Forrest-Tomlin update: the column of the leaving position p becomes the
// spike (the entering column after L and the earlier etas), row p of U is
// eliminated by one row eta made of the row of U^-1 of p, and p moves in
// the U order to the last order its new column reaches. U is kept
// column-wise and row-wise, with reserved room per row, and its positions
// in three classes (independent singletons, dependent singletons, nucleus).
#include <algorithm>
#include <cmath>

#include "factor/factor.h"
#include "factor/updbashooks.h"
#include "lp/lpwork.h"
#include "runtime/malloc.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr double TINYPIVOT = 1e-13;

template <class T> struct Ft {
  LpWork *lp;
  LuFactorT<T> *f;
  double ops;
};

template <class T> void setorder(LuFactorT<T> *f, int pos, int order) {
  f->idxpos[pos] = order;
  f->posidx[order] = pos;
}

template <class T> void exchange(LuFactorT<T> *f, int o1, int o2) {
  int a = f->posidx[o1], b = f->posidx[o2];
  setorder(f, a, o2);
  setorder(f, b, o1);
}

// Column p out of the row-wise copy.
template <class T> void dropoldcolumn(Ft<T> &s, int p, int bnd) {
  LuFactorT<T> *f = s.f;
  for (int64_t e = f->ucolstart[p]; e < f->ucolend[p]; e++) {
    int i = f->ucolidx[e];
    int64_t q = f->urowstart[i];
    while (f->urowidx[q] != p) q++;
    s.ops += static_cast<double>(q - f->urowstart[i]) + 5;
    int64_t last = --f->urowend[i];
    f->urowidx[q] = f->urowidx[last];
    f->urowval[q] = f->urowval[last];
    if (f->urowend[i] == f->urowstart[i] && f->idxpos[i] <= bnd) {
      if (f->idxclass[i] >= 0) depremove(f, i);
      f->idxclass[i] = -1;
      s.ops += 3;
    }
  }
}

// Row p out of the column-wise copy after its eta.
template <class T> void droprow(Ft<T> &s, int p, int mode) {
  LuFactorT<T> *f = s.f;
  for (int64_t e = f->urowstart[p]; e < f->urowend[p]; e++) {
    int j = f->urowidx[e];
    int64_t q = mode == 1 ? f->ucolmid[j] : f->ucolstart[j];
    while (f->ucolidx[q] != p) q++;
    s.ops += static_cast<double>(q - f->ucolstart[j]) + 3;
    if (mode == 1) {
      int64_t last = --f->ucolend[j];
      f->ucolidx[q] = f->ucolidx[last];
      f->ucolval[q] = f->ucolval[last];
    } else {
      int64_t lastn = --f->ucolmid[j];
      f->ucolidx[q] = f->ucolidx[lastn];
      f->ucolval[q] = f->ucolval[lastn];
      int64_t last = --f->ucolend[j];
      f->ucolidx[lastn] = f->ucolidx[last];
      f->ucolval[lastn] = f->ucolval[last];
    }
    if (f->ucolend[j] == f->ucolstart[j]) f->ulastfull = std::max(f->ulastfull, f->idxpos[j]);
  }
  f->urowend[p] = f->urowstart[p];
}

// Moves p's row entries between the parts of their columns: into the
// nucleus parts (tonucleus) or out of them.
template <class T> void moverowparts(LuFactorT<T> *f, int p, bool tonucleus) {
  for (int64_t e = f->urowstart[p]; e < f->urowend[p]; e++) {
    int j = f->urowidx[e];
    int64_t from = tonucleus ? f->ucolmid[j] : f->ucolstart[j];
    int64_t to = tonucleus ? f->ucolend[j] : f->ucolmid[j];
    int64_t q = from;
    while (q < to && f->ucolidx[q] != p) q++;
    if (q >= to) continue;
    int64_t swapat = tonucleus ? f->ucolmid[j]++ : --f->ucolmid[j];
    std::swap(f->ucolidx[q], f->ucolidx[swapat]);
    std::swap(f->ucolval[q], f->ucolval[swapat]);
  }
}

// Appends (col, v) to row i, moving a full row to the free store first.
template <class T> void rowappend(LuFactorT<T> *f, int i, int col, T v) {
  if (f->urowend[i] == f->urowcap[i]) {
    int64_t len = f->urowend[i] - f->urowstart[i];
    int64_t room = std::min<int64_t>(len > 7 ? len / 2 : 4, std::max(0, f->updatelimit - f->updatecount));
    int64_t start = f->storefree;
    for (int64_t e = 0; e < len; e++) {
      f->storeidx[start + e] = f->urowidx[f->urowstart[i] + e];
      f->storeval[start + e] = f->urowval[f->urowstart[i] + e];
    }
    f->urowstart[i] = start;
    f->urowend[i] = start + len;
    f->urowcap[i] = start + len + room;
    f->storefree += len + room;
    if (f->urowcap[i] == f->urowend[i]) {  // no room left: one slot more
      f->urowcap[i]++;
      f->storefree++;
    }
  }
  int64_t at = f->urowend[i]++;
  f->urowidx[at] = col;
  f->urowval[at] = v;
}

// Entries the store must take for this update.
template <class T> int64_t roomneeded(const LuFactorT<T> *f, int p, double *ops) {
  const SparseVecT<T> *sp = f->spike;
  int64_t oldlen = f->ucolend[p] - f->ucolstart[p];
  int64_t need = sp->count > oldlen ? sp->count : 0;
  need += f->urow->count;
  for (int t = 0; t < sp->count; t++) {
    int i = sp->ind[t];
    if (f->urowend[i] != f->urowcap[i]) continue;
    int64_t len = f->urowend[i] - f->urowstart[i];
    need += len + std::min<int64_t>(std::max<int64_t>(4, len / 2), std::max(0, f->updatelimit - f->updatecount)) + 1;
  }
  *ops += 3.0 * sp->count;
  return need;
}

template <class T> int growforupdate(LpWork *lp, LuFactorT<T> *f) {
  Env *env = factorenv(lp);
  int rc;
  if (f->needalloc) {
    if ((rc = allocluarrays(env, f->dim, f, 0))) return rc;
  } else {
    envfreestore(env, f);
  }
  if ((rc = growstore(env, &f->storecap))) return rc;
  f->storegrowths++;
  if ((rc = reallocstore(env, f))) return rc;
  f->storeend = f->storecap - 1;
  f->fresh = 0;
  lp->refactorreason = 11;
  return 1;
}

// The order update, with the chain of exchanges for short columns.
template <class T> void reorder(Ft<T> &s, int p, int q0, int o1, int Z) {
  LuFactorT<T> *f = s.f;
  if (Z < o1) {
    exchange(f, f->idxpos[p], o1);
    return;
  }
  if (q0 < o1) exchange(f, q0, o1);
  if (Z == o1) return;
  int c = f->posidx[Z];
  while (f->ucolend[c] - f->ucolstart[c] < Z - o1) {
    int t = highestbelow(f->ucolidx, f->idxpos, f->ucolstart[c], f->ucolend[c], o1, Z);
    s.ops += 2.0 * static_cast<double>(f->ucolend[c] - f->ucolstart[c]) + 5;
    exchange(f, o1, Z);
    if (t == o1) return;
    Z = t;
    c = f->posidx[Z];
  }
  int first = f->posidx[o1];
  for (int o = o1; o < Z; o++) setorder(f, f->posidx[o + 1], o);
  setorder(f, first, Z);
  s.ops += 2.0 * (Z - o1);
}

// The spike becomes column p; each entry joins its row.
template <class T> void storespike(Ft<T> &s, int p, int bnd) {
  LuFactorT<T> *f = s.f;
  SparseVecT<T> *sp = f->spike;
  int64_t n = sp->count;
  int64_t start = f->ucolstart[p];
  if (n > f->ucolend[p] - f->ucolstart[p]) {
    // Column starts count from the base of the column-wise copy.
    start = f->storefree - (f->ucolidx - f->storeidx);
    f->storefree += n;
  }
  int64_t lo = start, hi = start + n;
  for (int t = 0; t < n; t++) {
    int i = sp->ind[t];
    T v = sp->val[i];
    sp->val[i] = 0;
    int64_t at;
    if (f->idxpos[i] > bnd) {
      at = lo++;
    } else {
      at = --hi;
      if (f->idxclass[i] == -1) depadd(f, i);
    }
    f->ucolidx[at] = i;
    f->ucolval[at] = v;
    rowappend(f, i, p, v);
  }
  f->ucolstart[p] = start;
  f->ucolmid[p] = lo;
  f->ucolend[p] = start + n;
  if (n == 0) f->ulastfull = std::max(f->ulastfull, f->idxpos[p]);
  s.ops += 5.0 * static_cast<double>(n);
}

}  // namespace

template <class T> void envfreestore(Env *env, LuFactorT<T> *f) {
  envfreep(env, &f->storeidx);
  envfreep(env, &f->storeval);
}

template <class T> int ftupdate(LpWork *lp, LuFactorT<T> *f, WorkCounter *work) {
  Ft<T> s{lp, f, 0.0};
  SparseVecT<T> *sp = f->spike;
  int p = lp->leaverow;
  const SparseVecT<T> *pc = lpvecs<T>(lp).pivotcol;
  int64_t sz = 1;
  if (pc) {
    if (pc->count >= 0) {
      sz += pc->count;
    } else {
      for (int i = 0; i < f->dim; i++)
        if (Scalar<T>::abs(pc->val[i]) > static_cast<T>(lp->zerotol)) sz++;
    }
  }
  f->spikennzsum += sz;
  if (f->basishead[p] < lp->n) f->identity = 0;
  // Every eta slot of the work block is taken: refactorise instead.
  if (f->etacount >= f->updatelimit) {
    lp->refactorreason = 11;
    return 1;
  }

  // The largest order the spike reaches besides p.
  int a = f->nucleusstart, q0 = f->idxpos[p];
  int v = std::max(a - 1, q0), Z = v, pslot = -1;
  for (int t = 0; t < sp->count; t++) {
    int i = sp->ind[t];
    if (i == p) pslot = t;
    else Z = std::max(Z, f->idxpos[i]);
  }
  // The new pivot.
  T delta;
  bool fail = false;
  if (Z == v) {
    f->urow->count = 0;
    delta = sp->val[p];
  } else {
    if (f->urowpos != p) computeurow(f, lpvecs<T>(lp).workvec1, p, &s.ops);
    SparseVecT<T> *ur = f->urow;
    if (ur->count == 0) {
      fail = f->urowend[p] > f->urowstart[p];
      delta = sp->val[p];
    } else {
      delta = 0;
      for (int t = 0; t < ur->count; t++) delta += sp->val[ur->ind[t]] * ur->val[t];
      s.ops += 3.0 * ur->count;
      sp->val[p] = delta;
    }
  }
  // p leaves the spike's list.
  if (pslot >= 0) sp->ind[pslot] = sp->ind[--sp->count];
  // Stability.
  if (fail || Scalar<T>::abs(delta) < static_cast<T>(TINYPIVOT)) {
    sp->val[p] = 0;
    if (f->updatecount > 0) {
      lp->refactorreason = 6;
      return 1;
    }
    if (lp->numtrouble > 99) return 12;
    lp->numtrouble += 10;
    if (lpprimalpricing<T>(lp)) {
      int rc = pricingnumtrouble<T>(lp);
      if (rc) return rc;
    }
    lp->refactorreason = 6;
    return 1;
  }
  bool others = sp->count > 0;
  // Placement.
  int bnd = a - 1, o1 = v;
  bool grow = false, promote = false, casea = Z == v, casecfound = false;
  if (casea) {
    if (q0 <= a - 1 && others) grow = true;
  } else if (q0 == v) {
    if (others && q0 == a - 1) grow = true;
  } else {
    int h = -1;
    for (int o = f->ulastfull; o > v; o--) {
      s.ops += 3;
      int w = f->posidx[o];
      if (f->ucolend[w] == f->ucolstart[w]) {
        h = o;
        break;
      }
    }
    if (h >= 0) {
      f->ulastfull = h;
      o1 = h;
      promote = casecfound = true;
    } else {
      if (v < f->ulastfull) f->ulastfull = v;
      grow = true;
    }
  }
  if (grow) bnd = a - 2;
  int mode;
  if (f->urow->count > 0) mode = q0 > a - 1 ? 2 : 1;
  else mode = ((casea || casecfound) && Z == o1 && others && q0 <= a - 1) ? 3 : 0;

  // Column p out of the row-wise copy, then the room check: a full store
  // refactors or grows.
  dropoldcolumn(s, p, bnd);
  if (f->storeend - f->storefree < roomneeded(f, p, &s.ops)) {
    sp->val[p] = 0;
    if (f->updatecount > 30 || f->updatelimit < f->etacount) {
      lp->refactorreason = 11;
      return 1;
    }
    if (refactorquitdue(lp) && pricingorqp(lp)) {
      lp->status = LPS_REFACTORQUIT;
      return 0;
    }
    return growforupdate(lp, f);
  }
  // The row eta, and row p out of the column-wise copy.
  SparseVecT<T> *ur = f->urow;
  if (ur->count > 0) {
    RowEtaT<T> &eta = f->etas[f->etacount];
    eta.pivot = p;
    eta.count = ur->count;
    eta.idx = f->storeidx + f->storefree;
    eta.val = f->storeval + f->storefree;
    for (int t = 0; t < ur->count; t++) {
      eta.idx[t] = ur->ind[t];
      eta.val[t] = ur->val[t];
      f->etafirst[ur->ind[t]] = std::min(f->etafirst[ur->ind[t]], f->etacount);
    }
    f->storefree += ur->count;
    f->etacount++;
    f->etannz += ur->count;
    droprow(s, p, mode);
  } else if (mode == 3) {
    moverowparts(f, p, true);
  }
  // The position with an empty column at o1 becomes a singleton.
  if (promote) {
    int w = f->posidx[o1];
    if (f->urowend[w] > f->urowstart[w]) {
      if (f->idxclass[w] < 0) depadd(f, w);
      moverowparts(f, w, false);
    } else {
      if (f->idxclass[w] >= 0) depremove(f, w);
      f->idxclass[w] = -1;
    }
  }
  // The order update.
  if (others || Z != o1 || o1 != a - 1) {
    if (f->idxclass[p] >= 0) depremove(f, p);
    f->idxclass[p] = -2;
    reorder(s, p, q0, o1, Z);
  } else if (q0 < o1) {
    exchange(f, q0, o1);
  }
  // The new diagonal, the spike stored as column p, and the counts.
  if (grow) f->nucleusstart = a - 1;
  f->udiag[p] = delta;
  sp->val[p] = 0;
  storespike(s, p, bnd);
  sp->count = 0;
  f->updatecount++;
  if (work) work->work += s.ops * lp->workfactor;
  if (lpdualpricing<T>(lp)) return pricingafterupdate<T>(lp, p);
  return 0;
}

#define TVK_INSTANTIATE(T)                                     \
  template int ftupdate<T>(LpWork *, LuFactorT<T> *, WorkCounter *); \
  template void envfreestore<T>(Env *, LuFactorT<T> *);
TVK_INSTANTIATE(double)
TVK_INSTANTIATE(quad)
#undef TVK_INSTANTIATE

}  // namespace tvk
