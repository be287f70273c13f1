// FTRAN: solves B x = a with B^-1 = U^-1 E_k ... E_1 L^-1 P. Each stage
// (L, the row etas, U) picks a dense or a sparse kernel from counts and the
// density figures of the factor; the sparse kernels cost in proportion to
// the entries they reach. Operation counts go to the caller's counter.
#include <algorithm>
#include <cmath>
#include <type_traits>

#include "env/env.h"
#include "factor/solvework.h"
#include "lp/lpwork.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace tvk {

namespace {

template <class T> bool small(const LuFactorT<T> *f, T x) { return !(Scalar<T>::abs(x) > static_cast<T>(f->droptol)); }

// The hot loops keep the tolerance, the factor's arrays and the operation
// count in locals: stores into the value arrays could otherwise alias the
// record's double fields and the count, which would then be reloaded and
// stored again at every step. The order of every sum stays as written.
template <class T> bool dropped(T x, T tol) { return !(Scalar<T>::abs(x) > tol); }
template <class T> T droptolof(const LuFactorT<T> *f) { return static_cast<T>(f->droptol); }

// ---------------- L stage ----------------

// x -= xi times the entries [b, e) of a column (or row) of a factor.
template <class T> void axpyentries(T *x, T xi, const int32_t *idx, const T *val, int64_t b, int64_t e) {
  scattersub(x, xi, idx, val, b, e);
}

template <class T> void lsolvedense(const LuFactorT<T> *f, SolveVec<T> &v, SolveWork<T> &w) {
  scatterdense(v, f->dim, w);
  T *x = v.cur->val;
  int dim = f->dim;
  const int64_t *cs = f->lcolstart;
  const int32_t *ci = f->lcolidx;
  const T *cv = f->lcolval;
  const T tol = droptolof(f);
  double ops = tallied(w.ops, [&](auto &c) {
    // Columns by a negative offset from the range's end (see scattersub).
    auto sweep = [&](int from, int to) {
      const T *xt = x + to;
      const int64_t *ct = cs + to;
      for (int64_t k = from - to; k < 0; k++) {
        T xi = xt[k];
        if (dropped(xi, tol)) continue;
        int64_t b = ct[k], e = ct[k + 1];
        axpyentries(x, xi, ci, cv, b, e);
        addops(c, 2 * (e - b));
      }
    };
    sweep(0, f->lheadcols);
    sweep(f->ltailstart, dim);
  });
  ops += 2.0 * (dim - f->ltailstart) + 2.0 * f->lheadcols;
  w.ops = ops;
}

template <class T> void lsolvesparse(const LuFactorT<T> *f, SolveVec<T> &v, SolveWork<T> &w) {
  int dim = f->dim, t = dim - f->ltailstart;
  const SparseVecT<T> *in = v.cur;
  SparseVecT<T> *out = v.spare;
  double lsize = static_cast<double>(f->lsize);
  int64_t tailnz = f->lcolstart[dim] - f->lcolstart[f->ltailstart];
  if (t >= 6 && static_cast<double>(dim) < 10.0 * t * t && tailnz > 10 * t) {
    int tailmin = dim;
    int nout = kahnsolve(f->lcolstart, f->lcolidx, f->lcolval, f->ltailstart, in, out, w, f->droptol, &tailmin);
    int64_t headnz = f->lcolstart[f->lheadcols];
    w.ops += (static_cast<double>(headnz) + 2.0 * t) * 7.0 * nout / (f->ltailstart + 1.0);
    const int64_t *cs = f->lcolstart;
    const int32_t *ci = f->lcolidx;
    const T *cv = f->lcolval;
    const T tol = droptolof(f);
    T *dense = w.dense;
    int32_t *mark = w.mark, *oind = out->ind;
    T *oval = out->val;
    double ops = w.ops;
    for (int i = tailmin; i < dim; i++) {
      if (!mark[i]) continue;
      T xi = dense[i];
      dense[i] = 0;
      mark[i] = 0;
      if (dropped(xi, tol)) continue;
      oind[nout] = i;
      oval[nout] = xi;
      nout++;
      int64_t b = cs[i], e1 = cs[i + 1];
      for (int64_t e = b; e < e1; e++) {
        int r = ci[e];
        mark[r] = 1;
        dense[r] -= xi * cv[e];
      }
      ops += 2.0 * static_cast<double>(e1 - b);
    }
    ops += 2.0 * (dim - tailmin);
    w.ops = ops;
    out->count = nout;
  } else if (f->lheight >= 0) {
    out->count = levelsolve(f->lcolstart, f->lcolidx, f->lcolval, f->llevel, f->llevelstart, in, out, w, dim,
                            f->droptol);
    w.ops += (lsize + 2.0 * dim) * 5.0 * out->count / (dim + 1.0);
  } else {
    int tailmin = dim;
    out->count = kahnsolve(f->lcolstart, f->lcolidx, f->lcolval, dim, in, out, w, f->droptol, &tailmin);
    w.ops += (lsize + 2.0 * dim) * 7.0 * out->count / (dim + 1.0);
  }
  v.swap();
}

template <class T> void lstage(const LuFactorT<T> *f, SolveVec<T> &v, SolveWork<T> &w) {
  int dim = f->dim;
  int c = v.cur->count;
  if (c < 0 || static_cast<double>(dim) < static_cast<double>(f->densemult) * c || f->lheight >= 0.1 * dim)
    lsolvedense(f, v, w);
  else
    lsolvesparse(f, v, w);
}

// ---------------- eta stage ----------------

template <class T> void applyetarange(const LuFactorT<T> *f, T *x, int from) {
  const T tol = droptolof(f);
  const RowEtaT<T> *etas = f->etas;
  for (int e = from, ne = f->etacount; e < ne; e++) {
    const RowEtaT<T> &eta = etas[e];
    const int32_t *idx = eta.idx;
    const T *val = eta.val;
    T sum = etadot(x, idx, val, eta.count);
    x[eta.pivot] = dropped(sum, tol) ? T(0) : sum;
  }
}

template <class T> void applyetasdense(const LuFactorT<T> *f, SolveVec<T> &v, SolveWork<T> &w) {
  int s = 0;
  if (v.cur->count >= 0) {
    s = f->etacount;
    for (int t = 0; t < v.cur->count; t++) s = std::min(s, f->etafirst[v.cur->ind[t]]);
  }
  scatterdense(v, f->dim, w);
  applyetarange(f, v.cur->val, s);
  w.ops += 2.0 * f->etannz;
}

template <class T> void applyetassparse(const LuFactorT<T> *f, SolveVec<T> &v, SolveWork<T> &w) {
  const SparseVecT<T> *in = v.cur;
  SparseVecT<T> *out = v.spare;
  int32_t *list = w.idx, *mark = w.mark;
  T *dense = w.dense;
  const T tol = droptolof(f);
  const RowEtaT<T> *etas = f->etas;
  double ops = w.ops;
  int n = 0, s = f->etacount, ne = f->etacount;
  for (int t = 0; t < in->count; t++) {
    int i = in->ind[t];
    dense[i] = in->val[t];
    mark[i] = 1;
    list[n++] = i;
    s = std::min(s, f->etafirst[i]);
  }
  for (int e = s; e < ne; e++) {
    const RowEtaT<T> &eta = etas[e];
    const int32_t *idx = eta.idx;
    const T *val = eta.val;
    int c = eta.count;
    T sum = etadot(dense, idx, val, c);
    ops += 3.0 + 2.0 * c;
    int pv = eta.pivot;
    if (!mark[pv]) {
      if (sum == 0) continue;
      mark[pv] = 1;
      list[n++] = pv;
    }
    dense[pv] = dropped(sum, tol) ? T(0) : sum;
  }
  int nout = 0;
  int32_t *oind = out->ind;
  T *oval = out->val;
  for (int q = 0; q < n; q++) {
    int i = list[q];
    T xi = dense[i];
    dense[i] = 0;
    mark[i] = 0;
    if (dropped(xi, tol)) continue;
    oind[nout] = i;
    oval[nout] = xi;
    nout++;
  }
  ops += 3.0 * n;
  w.ops = ops;
  out->count = nout;
  v.swap();
}

template <class T> void etastage(const LuFactorT<T> *f, SolveVec<T> &v, SolveWork<T> &w) {
  int c = v.cur->count;
  if (c < 0 || static_cast<double>(f->dim) < static_cast<double>(f->densemult) * c)
    applyetasdense(f, v, w);
  else
    applyetassparse(f, v, w);
}

// ---------------- U stage ----------------

template <class T> T divdiag(const LuFactorT<T> *f, int p, T x) {
  T q = x / f->udiag[p];
  return small(f, q) ? T(0) : q;
}

// Backward sweep over the nucleus orders [lo .. nucleusstart] with the
// columns' ranges [start, mid) or [start, end); nonzero results are
// appended to out when given.
template <class T>
void unucleussweep(const LuFactorT<T> *f, T *x, int top, bool nucleuspart, SparseVecT<T> *out, int *nout,
                   SolveWork<T> &w) {
  const int32_t *posidx = f->posidx, *ci = f->ucolidx;
  const int64_t *cs = f->ucolstart, *ce = nucleuspart ? f->ucolmid : f->ucolend;
  const T *cv = f->ucolval, *diag = f->udiag;
  const T tol = droptolof(f);
  int32_t *oind = out ? out->ind : nullptr;
  T *oval = out ? out->val : nullptr;
  int c = out ? *nout : 0;
  w.ops = tallied(w.ops, [&](auto &ops) {
    int ns = f->nucleusstart;
    if constexpr (wholetally<std::decay_t<decltype(ops)>>) addops(ops, 3 * static_cast<int64_t>(top - ns + 1));
    const int32_t *pn = posidx + ns;
    for (int64_t j = top - ns; j >= 0; j--) {
      int p = pn[j];
      T xp = x[p];
      if constexpr (!wholetally<std::decay_t<decltype(ops)>>) addops(ops, 3);
      if (dropped(xp, tol)) {
        x[p] = 0;
        continue;
      }
      T q = xp / diag[p];
      if (dropped(q, tol)) {
        x[p] = 0;
        continue;
      }
      x[p] = q;
      int64_t b = cs[p], end = ce[p];
      axpyentries(x, q, ci, cv, b, end);
      addops(ops, 2 * (end - b));
      if (oind) {
        oind[c] = p;
        oval[c] = q;
        c++;
      }
    }
  });
  if (out) *nout = c;
}

// The singleton positions below the nucleus divided by their diagonals;
// the value of position p is x1[S p] (S = 2: one lane of the pair array).
template <int S = 1, class T> void dividesingletons(const LuFactorT<T> *f, T *x1, double *opsp) {
  const int32_t *posidx = f->posidx;
  const T *diag = f->udiag;
  const T tol = droptolof(f);
  const int32_t *pe = posidx + f->nucleusstart;
  for (int64_t k = -static_cast<int64_t>(f->nucleusstart); k < 0; k++) {
    int p = pe[k];
    T xp = x1[S * p];
    if (xp == 0) continue;
    T q = xp / diag[p];
    x1[S * p] = dropped(q, tol) ? T(0) : q;
  }
  *opsp += 3.0 * f->nucleusstart;
}

template <class T> void usolvedense(const LuFactorT<T> *f, SolveVec<T> &v, SolveWork<T> &w) {
  scatterdense(v, f->dim, w);
  T *x = v.cur->val;
  unucleussweep(f, x, f->dim - 1, false, static_cast<SparseVecT<T> *>(nullptr), nullptr, w);
  dividesingletons(f, x, &w.ops);
}

template <class T> void usolvesparse(const LuFactorT<T> *f, SolveVec<T> &v, SolveWork<T> &w) {
  const SparseVecT<T> *in = v.cur;
  SparseVecT<T> *out = v.spare;
  int dim = f->dim, ns = f->nucleusstart, nout = 0;
  double avg = f->unucavg + f->usingavg, avg2 = avg * avg;
  T *x = w.dense;
  int32_t *mark = w.mark;
  int32_t *heap = w.idx, *side = w.idx + dim;
  int32_t *oind = out->ind;
  T *oval = out->val;
  const int32_t *cls = f->idxclass, *posidx = f->posidx, *idxpos = f->idxpos, *ci = f->ucolidx;
  const int64_t *cs = f->ucolstart, *cm = f->ucolmid, *ce = f->ucolend;
  const T *cv = f->ucolval, *diag = f->udiag;
  const T tol = droptolof(f);
  auto divide = [&](int p, T xp) {
    T q = xp / diag[p];
    return dropped(q, tol) ? T(0) : q;
  };
  double ops = w.ops;
  int nheap = 0, nside = 0;
  for (int t = 0; t < in->count; t++) {
    int p = in->ind[t];
    int c = cls[p];
    if (c == -1) {
      T q = divide(p, in->val[t]);
      if (q != 0) {
        oind[nout] = p;
        oval[nout] = q;
        nout++;
      }
      continue;
    }
    x[p] = in->val[t];
    mark[p] = 1;
    if (c == -2) heap[nheap++] = idxpos[p];
    else side[nside++] = p;
    ops += 2;
  }
  bool sweep = static_cast<double>(in->count) * avg2 >= dim ||
               static_cast<double>(dim - ns + f->ndep) < (nheap + nside) * avg2;
  int firstnuc = nout;
  if (sweep) {
    for (int q = 0; q < nheap; q++) mark[posidx[heap[q]]] = 0;
    w.ops = ops;
    unucleussweep(f, x, dim - 1, false, out, &nout, w);
    ops = w.ops;
  } else {
    // Hypersparse: a max-heap of nucleus orders.
    for (int q = 1; q <= nheap; q++) {
      int n2 = q - 1;
      heappush(heap, &n2, heap[q - 1], true);
    }
    int abandoned = -1;
    while (nheap > 0) {
      if (nheap > 1 && 6.0 * nheap > heap[0] - ns) {
        abandoned = heap[0];
        for (int q = 0; q < nheap; q++) mark[posidx[heap[q]]] = 0;
        nheap = 0;
        break;
      }
      int o = heappop(heap, &nheap, true);
      int p = posidx[o];
      mark[p] = 0;
      ops += 8;
      T q = divide(p, x[p]);
      if (q == 0) {
        x[p] = 0;
        continue;
      }
      x[p] = q;
      oind[nout] = p;
      oval[nout] = q;
      nout++;
      int64_t b = cs[p], e1 = cm[p];
      for (int64_t e = b; e < e1; e++) {
        int r = ci[e];
        if (!mark[r]) {
          mark[r] = 1;
          heappush(heap, &nheap, idxpos[r], true);
        }
        x[r] -= q * cv[e];
      }
      ops += 3.0 * static_cast<double>(e1 - b);
    }
    if (abandoned >= 0) {
      ops += 5.0 * (abandoned - ns + 1);
      w.ops = ops;
      unucleussweep(f, x, abandoned, true, out, &nout, w);
      ops = w.ops;
    }
    // Deferred singleton parts of the emitted nucleus columns.
    int64_t deferred = 0;
    for (int t = firstnuc; t < nout; t++) {
      int p = oind[t];
      deferred += ce[p] - cm[p];
    }
    if (f->ndep < 2.5 * static_cast<double>(deferred)) {
      for (int t = firstnuc; t < nout; t++) {
        int p = oind[t];
        int64_t b = cm[p], e1 = ce[p];
        axpyentries(x, oval[t], ci, cv, b, e1);
        ops += 2.0 * static_cast<double>(e1 - b) + 4;
      }
      for (int s = 0; s < nside; s++) mark[side[s]] = 0;
      sweep = true;  // divide the whole deplist below
    } else {
      for (int t = firstnuc; t < nout; t++) {
        int p = oind[t];
        T q = oval[t];
        int64_t b = cm[p], e1 = ce[p];
        for (int64_t e = b; e < e1; e++) {
          int r = ci[e];
          if (!mark[r]) {
            mark[r] = 1;
            side[nside++] = r;
          }
          x[r] -= q * cv[e];
        }
        ops += 2.0 * static_cast<double>(e1 - b) + 4;
      }
      for (int s = 0; s < nside; s++) {
        int p = side[s];
        mark[p] = 0;
        T q = divide(p, x[p]);
        x[p] = 0;
        if (q != 0) {
          oind[nout] = p;
          oval[nout] = q;
          nout++;
        }
      }
      ops += 3.0 * nside;
    }
  }
  for (int t = firstnuc; t < nout; t++) x[oind[t]] = 0;
  if (sweep) {
    for (int s = 0; s < nside; s++) mark[side[s]] = 0;
    const int32_t *dep = f->deplist;
    for (int d = 0, nd = f->ndep; d < nd; d++) {
      int p = dep[d];
      if (x[p] == 0) continue;
      T q = divide(p, x[p]);
      x[p] = 0;
      if (q != 0) {
        oind[nout] = p;
        oval[nout] = q;
        nout++;
      }
    }
    ops += 2.0 * f->ndep;
  }
  w.ops = ops;
  out->count = nout;
  v.swap();
}

template <class T> bool udense(const LuFactorT<T> *f, int count) {
  if (count < 0) return true;
  double avg = f->unucavg + f->usingavg;
  return count + f->ndep >= f->nucleusstart && count * avg * avg >= 2.0 * f->dim;
}

template <class T> void ustage(const LuFactorT<T> *f, SolveVec<T> &v, SolveWork<T> &w) {
  if (udense(f, v.cur->count))
    usolvedense(f, v, w);
  else
    usolvesparse(f, v, w);
}

// ---------------- partial U stage ----------------

// Requested positions carry a marked class while a partial stage runs:
// -1 -> -4 (independent), -2 -> -3 (nucleus), k -> -k - 5 (dependent).
template <class T> void markrequested(LuFactorT<T> *f, int n, const int32_t *list) {
  for (int t = 0; t < n; t++) {
    int32_t &c = f->idxclass[list[t]];
    if (c == -1) c = -4;
    else if (c == -2) c = -3;
    else if (c >= 0) c = -c - 5;
  }
}

template <class T> void unmarkrequested(LuFactorT<T> *f, int n, const int32_t *list) {
  for (int t = 0; t < n; t++) {
    int32_t &c = f->idxclass[list[t]];
    if (c == -4) c = -1;
    else if (c == -3) c = -2;
    else if (c <= -5) c = -c - 5;
  }
}

inline bool nucleusclass(int c) { return c == -2 || c == -3; }
inline bool independentclass(int c) { return c == -1 || c == -4; }

// Value of position p from x once the nucleus values in x are final and x
// holds the input at singleton positions: a nucleus value as it is, a
// singleton's over its diagonal after its row of U (dependent ones). The
// value of position i is x[S i].
template <int S, class T, class C> T partialvalue(const LuFactorT<T> *f, const T *x, int p, C *ops) {
  int c = f->idxclass[p];
  if (nucleusclass(c)) return x[S * p];
  if (independentclass(c)) return divdiag(f, p, x[S * p]);
  T sum = x[S * p];
  const int32_t *ri = f->urowidx;
  const T *rv = f->urowval;
  int64_t b = f->urowstart[p], e1 = f->urowend[p];
  sum = gathersub<S>(sum, x, ri, rv, b, e1);
  addops(*ops, 2 * (e1 - b + 2));
  return divdiag(f, p, sum);
}

// The listed positions' values in list order (value of position i at x[S i]).
template <int S = 1, class T>
void gatherrequested(const LuFactorT<T> *f, const T *x, int n, const int32_t *list, SparseVecT<T> *out,
                     SolveWork<T> &w) {
  int32_t *oind = out->ind;
  T *oval = out->val;
  double ops = tallied(w.ops, [&](auto &c) {
    for (int t = 0; t < n; t++) {
      oind[t] = list[t];
      oval[t] = partialvalue<S>(f, x, list[t], &c);
    }
  });
  out->count = n;
  ops += 2.0 * n;
  w.ops = ops;
}

// Back substitution over the nucleus parts [start, mid) of the columns
// from order top down to the nucleus start: each value divided by its
// diagonal (0 when the value or the quotient is negligible) and a nonzero
// one applied. Counts perpos per visited position (with Perpos) and 2 per
// entry plus Colterm per applied column.
template <bool Perpos, int Colterm, class T, class C>
void partsweep(const LuFactorT<T> *f, T *x, int top, C &ops, int perpos) {
  const int32_t *posidx = f->posidx, *ci = f->ucolidx;
  const int64_t *cs = f->ucolstart, *cm = f->ucolmid;
  const T *cv = f->ucolval, *diag = f->udiag;
  const T tol = droptolof(f);
  const int32_t *pn = posidx + f->nucleusstart;
  for (int64_t j = top - f->nucleusstart; j >= 0; j--) {
    int p = pn[j];
    if constexpr (Perpos) addops(ops, perpos);
    T xp = x[p];
    T q = 0;
    if (!dropped(xp, tol)) {
      q = xp / diag[p];
      if (dropped(q, tol)) q = 0;
    }
    x[p] = q;
    if (q == 0) continue;
    int64_t b = cs[p], end = cm[p];
    axpyentries(x, q, ci, cv, b, end);
    addops(ops, 2 * (end - b) + Colterm);
  }
}

// Nucleus back substitution applying only the nucleus parts of the
// columns: the nucleus values become final, singleton positions keep their
// input.
template <class T> void unucleuspartsweep(const LuFactorT<T> *f, T *x, SolveWork<T> &w, int perpos) {
  w.ops = tallied(w.ops, [&](auto &ops) {
    if constexpr (wholetally<std::decay_t<decltype(ops)>>) {
      addops(ops, static_cast<int64_t>(perpos) * (f->dim - f->nucleusstart));
      partsweep<false, 4>(f, x, f->dim - 1, ops, 0);
    } else {
      partsweep<true, 4>(f, x, f->dim - 1, ops, perpos);
    }
  });
}

// Hypersparse nucleus substitution over the nucleus parts: a max-heap of
// orders, abandoned for a sweep from the top order down once it is large.
// Pushed positions are appended to touched; returns the top order of the
// abandoning sweep (-1 without one).
template <class T>
int unucleusheap(const LuFactorT<T> *f, T *x, int32_t *heap, int nheap, int32_t *touched, int *ntouched,
                 int *visited, SolveWork<T> &w) {
  int ns = f->nucleusstart;
  const int32_t *posidx = f->posidx, *idxpos = f->idxpos, *ci = f->ucolidx;
  const int64_t *cs = f->ucolstart, *cm = f->ucolmid;
  const T *cv = f->ucolval, *diag = f->udiag;
  const T tol = droptolof(f);
  int32_t *mark = w.mark;
  int nt = *ntouched, nv = *visited;
  double ops = w.ops;
  for (int q = 1; q < nheap; q++) {
    int n2 = q;
    heappush(heap, &n2, heap[q], true);
  }
  int top = -1;
  while (nheap > 0) {
    if (nheap > 1 && 6.0 * nheap > heap[0] - ns) {
      top = heap[0];
      for (int q = 0; q < nheap; q++) mark[posidx[heap[q]]] = 0;
      nv += top - ns + 1;
      ops += 5.0 * (top - ns + 1);
      partsweep<false, 0>(f, x, top, ops, 0);
      break;
    }
    int p = posidx[heappop(heap, &nheap, true)];
    mark[p] = 0;
    ops += 8;
    nv++;
    T q = x[p] / diag[p];
    if (dropped(q, tol)) q = 0;
    x[p] = q;
    if (q == 0) continue;
    int64_t b = cs[p], e1 = cm[p];
    for (int64_t e = b; e < e1; e++) {
      int r = ci[e];
      if (!mark[r]) {
        mark[r] = 1;
        touched[nt++] = r;
        heappush(heap, &nheap, idxpos[r], true);
      }
      x[r] -= q * cv[e];
    }
    ops += 3.0 * static_cast<double>(e1 - b);
  }
  *ntouched = nt;
  *visited = nv;
  w.ops = ops;
  return top;
}

// U stage that computes only the listed positions; the result holds their
// values in list order (count n). visited receives the listed positions
// plus the nucleus positions processed.
template <class T>
void usolvepartial(LuFactorT<T> *f, SolveVec<T> &v, int n, const int32_t *list, SolveWork<T> &w, int *visited) {
  int dim = f->dim, ns = f->nucleusstart;
  if (udense(f, v.cur->count)) {
    // The dense sweep reads no class and gatherrequested tells a marked
    // class from its plain one alike, so the listed positions stay unmarked.
    scatterdense(v, dim, w);
    unucleuspartsweep(f, v.cur->val, w, 5);
    gatherrequested(f, v.cur->val, n, list, v.spare, w);
    *visited = n + dim - ns;
  } else {
    markrequested(f, n, list);
    // Inputs at singletons nobody asked for are ignored, requested ones
    // start their values, nucleus inputs are propagated.
    const SparseVecT<T> *in = v.cur;
    T *x = w.dense;
    int32_t *heap = w.idx, *touched = w.idx + dim;
    int nheap = 0, ntouched = 0, nvisit = 0;
    for (int t = 0; t < in->count; t++) {
      int p = in->ind[t], c = f->idxclass[p];
      if (!nucleusclass(c) && c > -4) continue;
      x[p] = in->val[t];
      touched[ntouched++] = p;
      if (nucleusclass(c)) {
        w.mark[p] = 1;
        heap[nheap++] = f->idxpos[p];
      }
    }
    w.ops += 2.0 * in->count;
    double avg2 = f->unucavg * f->unucavg;
    int top;
    if (avg2 * in->count >= dim || static_cast<double>(dim - ns) < 5.0 * nheap * avg2) {
      for (int q = 0; q < nheap; q++) w.mark[f->posidx[heap[q]]] = 0;
      unucleuspartsweep(f, x, w, 3);
      nvisit = dim - ns;
      top = dim - 1;
    } else {
      top = unucleusheap(f, x, heap, nheap, touched, &ntouched, &nvisit, w);
    }
    gatherrequested(f, x, n, list, v.spare, w);
    for (int t = 0; t < ntouched; t++) x[touched[t]] = 0;
    for (int o = top; o >= ns; o--) x[f->posidx[o]] = 0;
    w.ops += ntouched + (top >= ns ? top - ns + 1 : 0);
    *visited = n + nvisit;
    unmarkrequested(f, n, list);
  }
  v.swap();
}

// ---------------- FTRAN ----------------

template <class T> void clearspike(SparseVecT<T> *spike) {
  for (int t = 0; t < spike->count; t++) spike->val[spike->ind[t]] = 0;
  spike->count = 0;
}

template <class T> void savespike(const LuFactorT<T> *f, const SparseVecT<T> *x, SparseVecT<T> *spike, int sign) {
  int n = 0;
  T sg = static_cast<T>(sign);
  int32_t *sind = spike->ind;
  T *sval = spike->val;
  const T *xv = x->val;
  if (x->count < 0) {
    const T tol = droptolof(f);
    for (int i = 0, dim = f->dim; i < dim; i++) {
      T xi = xv[i];
      if (dropped(xi, tol)) continue;
      sind[n++] = i;
      sval[i] = sg * xi;
    }
  } else {
    const int32_t *xi = x->ind;
    for (int t = 0, c = x->count; t < c; t++) {
      sind[n++] = xi[t];
      sval[xi[t]] = sg * xv[t];
    }
  }
  spike->count = n;
}

template <class T> void permuteinput(const LuFactorT<T> *f, SolveVec<T> &v) {
  if (v.cur->count < 0) {
    int dim = f->dim;
    T *out = v.spare->val + dim;
    const T *in = v.cur->val;
    const int32_t *perm = f->rowperm + dim;
    for (int64_t k = -static_cast<int64_t>(dim); k < 0; k++) out[k] = in[perm[k]];
    v.spare->count = -1;
    v.swap();
  } else {
    // The count and the arrays in locals: a store into ind could otherwise
    // be the count.
    int n = v.cur->count;
    int32_t *ind = v.cur->ind + n;
    const int32_t *inv = f->rowperminv;
    for (int64_t k = -static_cast<int64_t>(n); k < 0; k++) ind[k] = inv[ind[k]];
  }
}

// L, etas and U on in (LP rows); the result (positions) ends in out.
// Returns false when a stage left nothing. partial: U stage for listed positions only.
template <class T>
bool ftranstages(const LuFactorT<T> *f, SolveVec<T> &v, SparseVecT<T> *spike, int sign, SolveWork<T> &w) {
  if (spike && sign) clearspike(spike);
  if (v.cur->count == 0) return false;
  permuteinput(f, v);
  lstage(f, v, w);
  if (v.cur->count == 0) return false;
  if (f->etacount > 0) {
    etastage(f, v, w);
    if (v.cur->count == 0) return false;
  }
  if (spike && sign) savespike(f, v.cur, spike, sign);
  return true;
}

template <class T> void finish(SparseVecT<T> *in, SparseVecT<T> *out, SolveVec<T> &v, bool nonempty) {
  if (!nonempty) {
    out->count = 0;
    return;
  }
  if (v.cur != out) swapsparsevec(in, out);
}

// ---------------- two vectors ----------------

template <class T> bool ldense(const LuFactorT<T> *f, int c) {
  return c < 0 || static_cast<double>(f->dim) < static_cast<double>(f->densemult) * c || f->lheight >= 0.1 * f->dim;
}

template <class T> bool etadense(const LuFactorT<T> *f, int c) {
  return c < 0 || static_cast<double>(f->dim) < static_cast<double>(f->densemult) * c;
}

// Two dense double vectors side by side (entry i of both in one pair), so
// that a column applied to both updates each pair with one vector
// operation: the same products and differences per entry as one at a time.
typedef double dblpair __attribute__((vector_size(16), aligned(8)));

inline void interleave(const double *x1, const double *x2, double *z, int dim) {
  for (int i = 0; i < dim; i++) {
    z[2 * i] = x1[i];
    z[2 * i + 1] = x2[i];
  }
}

inline void deinterleave(const double *z, double *x1, double *x2, int dim) {
  for (int i = 0; i < dim; i++) {
    x1[i] = z[2 * i];
    x2[i] = z[2 * i + 1];
  }
}

// A vector into its lane of the pair array: dense values copied, packed
// ones scattered into the zeroed lane (counted as the scatter into a dense
// array); the record of the dense array becomes the current one.
inline void intolane(SolveVec<double> &v, double *z, int lane, int dim, SolveWork<double> &w) {
  if (v.cur->count < 0) {
    const double *x = v.cur->val;
    for (int i = 0; i < dim; i++) z[2 * i + lane] = x[i];
    return;
  }
  for (int i = 0; i < dim; i++) z[2 * i + lane] = 0;
  for (int t = 0; t < v.cur->count; t++) z[2 * v.cur->ind[t] + lane] = v.cur->val[t];
  w.ops += 2.0 * v.cur->count + dim;
  v.spare->count = -1;
  v.swap();
}

// z[2r + lane] -= a * val over the entries [b, e) of a column.
inline void axpylane(double *z, int lane, double a, const int32_t *idx, const double *val, int64_t b, int64_t e) {
  scattersub<2>(z + lane, a, idx, val, b, e);
}

// Both lanes of z: z[r] -= (a1, a2) * val.
inline void axpypair(double *z, double a1, double a2, const int32_t *idx, const double *val, int64_t b, int64_t e) {
  const dblpair q = {a1, a2};
  const int32_t *ie = idx + e;
  const double *ve = val + e;
  for (int64_t k = b - e; k < 0; k++) {
    dblpair *zp = reinterpret_cast<dblpair *>(z + 2 * static_cast<int64_t>(ie[k]));
    const dblpair c = {ve[k], ve[k]};
    *zp = *zp - q * c;
  }
}

// The pair form pays when the factor has a few entries per position.
template <class T> bool pairsweep(const LuFactorT<T> *f, int64_t entries) {
  return std::is_same_v<T, double> && entries > 4 * static_cast<int64_t>(f->dim);
}

// The L sweep on the pair array (4 per entry applied to both lanes, 2 per
// entry applied to one).
inline void lsweeppairs(const LuFactorT<double> *f, double *z, double *opsp) {
  const int64_t *cs = f->lcolstart;
  const int32_t *ci = f->lcolidx;
  const double *cv = f->lcolval;
  const double tol = droptolof(f);
  int dim = f->dim;
  // A lane whose value is dropped at a column takes no update from it
  // (subtracting a zero multiple leaves every value as it is).
  double ops = tallied(*opsp, [&](auto &c) {
    auto sweep = [&](int from, int to) {
      for (int i = from; i < to; i++) {
        double a1 = z[2 * i], a2 = z[2 * i + 1];
        bool use1 = !dropped(a1, tol), use2 = !dropped(a2, tol);
        if (!use1 && !use2) continue;
        int64_t b = cs[i], e1 = cs[i + 1];
        if (use1 && use2) axpypair(z, a1, a2, ci, cv, b, e1);
        else if (use1) axpylane(z, 0, a1, ci, cv, b, e1);
        else axpylane(z, 1, a2, ci, cv, b, e1);
        addops(c, 2 * (use1 + use2) * (e1 - b));
      }
    };
    sweep(0, f->lheadcols);
    sweep(f->ltailstart, dim);
  });
  *opsp = ops + (2.0 * (dim - f->ltailstart) + 2.0 * f->lheadcols);
}

// One sweep over the L columns for two dense vectors (4 per entry applied
// to both).
template <class T> void lsolvedensetwo(const LuFactorT<T> *f, SolveVec<T> &v1, SolveVec<T> &v2, SolveWork<T> &w) {
  int dim = f->dim;
  if constexpr (std::is_same_v<T, double>) {
    if (pairsweep(f, f->lsize - dim)) {
      // The inputs go straight into their lanes (the same count as the
      // scatter into dense arrays); the dense arrays are written once, at
      // the end.
      double *z = f->workval2;
      intolane(v1, z, 0, dim, w);
      intolane(v2, z, 1, dim, w);
      lsweeppairs(f, z, &w.ops);
      deinterleave(z, v1.cur->val, v2.cur->val, dim);
      return;
    }
  }
  scatterdense(v1, dim, w);
  scatterdense(v2, dim, w);
  T *x1 = v1.cur->val, *x2 = v2.cur->val;
  const int64_t *cs = f->lcolstart;
  const int32_t *ci = f->lcolidx;
  const T *cv = f->lcolval;
  const T tol = droptolof(f);
  double ops = w.ops;
  // A vector whose value is dropped at a column takes no update from it
  // (subtracting a zero multiple leaves every value as it is).
  ops = tallied(ops, [&](auto &c) {
    auto sweep = [&](int from, int to) {
      for (int i = from; i < to; i++) {
        T a1 = x1[i], a2 = x2[i];
        bool use1 = !dropped(a1, tol), use2 = !dropped(a2, tol);
        if (!use1 && !use2) continue;
        int64_t b = cs[i], e1 = cs[i + 1];
        if (use1 && use2) {
          scattersubtwo(x1, a1, x2, a2, ci, cv, b, e1);
        } else if (use1) {
          axpyentries(x1, a1, ci, cv, b, e1);
        } else {
          axpyentries(x2, a2, ci, cv, b, e1);
        }
        addops(c, 2 * (use1 + use2) * (e1 - b));
      }
    };
    sweep(0, f->lheadcols);
    sweep(f->ltailstart, dim);
  });
  ops += 2.0 * (dim - f->ltailstart) + 2.0 * f->lheadcols;
  w.ops = ops;
}

// All etas on two dense vectors in one pass.
template <class T> void applyetasdensetwo(const LuFactorT<T> *f, SolveVec<T> &v1, SolveVec<T> &v2, SolveWork<T> &w) {
  scatterdense(v1, f->dim, w);
  scatterdense(v2, f->dim, w);
  T *x1 = v1.cur->val, *x2 = v2.cur->val;
  const T tol = droptolof(f);
  const RowEtaT<T> *etas = f->etas;
  for (int e = 0, ne = f->etacount; e < ne; e++) {
    const RowEtaT<T> &eta = etas[e];
    const int32_t *ie = eta.idx + eta.count;
    const T *ve = eta.val + eta.count;
    T s1 = 0, s2 = 0;
    for (int64_t k = -static_cast<int64_t>(eta.count); k < 0; k++) {
      s1 += ve[k] * x1[ie[k]];
      s2 += ve[k] * x2[ie[k]];
    }
    x1[eta.pivot] = dropped(s1, tol) ? T(0) : s1;
    x2[eta.pivot] = dropped(s2, tol) ? T(0) : s2;
  }
  w.ops += 4.0 * f->etannz;
}

// Permutation, L and eta stages of both vectors, together where both are
// dense. Returns whether the first vector is nonzero; *ok2 the second.
template <class T>
bool twofront(const LuFactorT<T> *f, SolveVec<T> &v1, SolveVec<T> &v2, bool *ok2, SolveWork<T> &w) {
  clearspike(f->spike);
  bool ok1 = v1.cur->count != 0;
  *ok2 = v2.cur->count != 0;
  if (ok1) permuteinput(f, v1);
  if (*ok2) permuteinput(f, v2);
  if (ok1 && *ok2 && ldense(f, v1.cur->count) && ldense(f, v2.cur->count)) {
    lsolvedensetwo(f, v1, v2, w);
  } else {
    if (ok1) lstage(f, v1, w);
    if (*ok2) lstage(f, v2, w);
  }
  ok1 = ok1 && v1.cur->count != 0;
  *ok2 = *ok2 && v2.cur->count != 0;
  if (f->etacount > 0) {
    if (ok1 && *ok2 && etadense(f, v1.cur->count) && etadense(f, v2.cur->count)) {
      applyetasdensetwo(f, v1, v2, w);
    } else {
      if (ok1) etastage(f, v1, w);
      if (*ok2) etastage(f, v2, w);
    }
    ok1 = ok1 && v1.cur->count != 0;
    *ok2 = *ok2 && v2.cur->count != 0;
  }
  return ok1;
}

// The nucleus sweep of usolvedensetwo on two separate arrays.
template <class T> void usolvedensetwosweep(const LuFactorT<T> *f, T *x1, T *x2, double &ops) {
  const int32_t *posidx = f->posidx, *ci = f->ucolidx;
  const int64_t *cs = f->ucolstart, *cm = f->ucolmid, *ce = f->ucolend;
  const T *cv = f->ucolval, *diag = f->udiag;
  const T tol = droptolof(f);
  auto quotient = [&](T x, T d) {
    if (dropped(x, tol)) return T(0);
    T q = x / d;
    return dropped(q, tol) ? T(0) : q;
  };
  ops = tallied(ops, [&](auto &c) {
    int ns = f->nucleusstart;
    if constexpr (wholetally<std::decay_t<decltype(c)>>) addops(c, 5 * static_cast<int64_t>(f->dim - ns));
    const int32_t *pn = posidx + ns;
    for (int64_t j = f->dim - 1 - ns; j >= 0; j--) {
      int p = pn[j];
      T d = diag[p];
      T q1 = quotient(x1[p], d);
      T q2 = quotient(x2[p], d);
      x1[p] = q1;
      x2[p] = q2;
      if constexpr (!wholetally<std::decay_t<decltype(c)>>) addops(c, 5);
      int64_t st = cs[p], mid = cm[p], end = ce[p];
      if (q1 != 0 && q2 != 0) {
        scattersubtwo(x1, q1, x2, q2, ci, cv, st, mid);
        addops(c, 4 * (mid - st));
      } else if (q2 != 0) {
        axpyentries(x2, q2, ci, cv, st, mid);
        addops(c, 2 * (mid - st));
      } else if (q1 != 0) {
        axpyentries(x1, q1, ci, cv, st, mid);
        addops(c, 2 * (mid - st));
      }
      if (q1 != 0) {
        axpyentries(x1, q1, ci, cv, mid, end);
        addops(c, 2 * (end - mid + 2));
      }
    }
  });
}

// The nucleus sweep of the U stage on the pair array: both lanes through
// the nucleus parts of the columns, the first lane also through their
// singleton parts.
inline void usweeppairs(const LuFactorT<double> *f, double *z, double *opsp) {
  const int32_t *posidx = f->posidx, *ci = f->ucolidx;
  const int64_t *cs = f->ucolstart, *cm = f->ucolmid, *ce = f->ucolend;
  const double *cv = f->ucolval, *diag = f->udiag;
  const double tol = droptolof(f);
  auto quotient = [&](double x, double d) {
    if (dropped(x, tol)) return 0.0;
    double q = x / d;
    return dropped(q, tol) ? 0.0 : q;
  };
  *opsp = tallied(*opsp, [&](auto &c) {
    int ns = f->nucleusstart;
    if constexpr (wholetally<std::decay_t<decltype(c)>>) addops(c, 5 * static_cast<int64_t>(f->dim - ns));
    const int32_t *pn = posidx + ns;
    for (int64_t j = f->dim - 1 - ns; j >= 0; j--) {
      int p = pn[j];
      double d = diag[p];
      double q1 = quotient(z[2 * p], d);
      double q2 = quotient(z[2 * p + 1], d);
      z[2 * p] = q1;
      z[2 * p + 1] = q2;
      if constexpr (!wholetally<std::decay_t<decltype(c)>>) addops(c, 5);
      int64_t st = cs[p], mid = cm[p], end = ce[p];
      if (q1 != 0 && q2 != 0) {
        axpypair(z, q1, q2, ci, cv, st, mid);
        addops(c, 4 * (mid - st));
      } else if (q2 != 0) {
        axpylane(z, 1, q2, ci, cv, st, mid);
        addops(c, 2 * (mid - st));
      } else if (q1 != 0) {
        axpylane(z, 0, q1, ci, cv, st, mid);
        addops(c, 2 * (mid - st));
      }
      if (q1 != 0) {
        axpylane(z, 0, q1, ci, cv, mid, end);
        addops(c, 2 * (end - mid + 2));
      }
    }
  });
}

// The entries of the dense values x[S i] above the drop tolerance packed
// into dst.
template <int S, class T> void packdense(const LuFactorT<T> *f, const T *x, SparseVecT<T> *dst) {
  int32_t *dind = dst->ind;
  T *dval = dst->val;
  const T tol = droptolof(f);
  int c = 0, i = 0, dim = f->dim;
#if defined(__SSE2__)
  if constexpr (std::is_same_v<T, double>) {
    // Two values per step: one pair of compares (false for a NaN, as in
    // dropped) tells which are kept, and a step keeping neither writes
    // nothing. A lane of the pair array is read value by value.
    const __m128d tt = _mm_set1_pd(tol);
    const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
    for (; i + 1 < dim; i += 2) {
      __m128d v;
      if constexpr (S == 1) v = _mm_loadu_pd(x + i);
      else v = _mm_loadh_pd(_mm_load_sd(x + S * static_cast<int64_t>(i)), x + S * static_cast<int64_t>(i + 1));
      int keep = _mm_movemask_pd(_mm_cmplt_pd(tt, _mm_and_pd(v, magnitude)));
      if (keep == 0) continue;
      dind[c] = i;
      _mm_store_sd(dval + c, v);
      c += keep & 1;
      dind[c] = i + 1;
      _mm_storeh_pd(dval + c, v);
      c += keep >> 1;
    }
  }
#endif
  for (; i < dim; i++) {
    T xi = x[S * static_cast<int64_t>(i)];
    // Every entry is written; only those above the tolerance are kept.
    dind[c] = i;
    dval[c] = xi;
    c += !dropped(xi, tol);
  }
  dst->count = c;
}

// Moves the entry of position r, when listed, to the end of a packed vector.
template <class T> void leavinglast(SparseVecT<T> *x, int r) {
  for (int t = 0; t + 1 < x->count; t++) {
    if (x->ind[t] != r) continue;
    std::swap(x->ind[t], x->ind[x->count - 1]);
    std::swap(x->val[t], x->val[x->count - 1]);
    break;
  }
}

// leavinglast for a vector packed in increasing position order: the entry
// of r is found by bisection.
template <class T> void sortedleavinglast(SparseVecT<T> *x, int r) {
  const int32_t *ind = x->ind;
  int t = static_cast<int>(std::lower_bound(ind, ind + x->count, r) - ind);
  if (t + 1 >= x->count || ind[t] != r) return;
  std::swap(x->ind[t], x->ind[x->count - 1]);
  std::swap(x->val[t], x->val[x->count - 1]);
}

// The first vector of ftrantwo packed (entries above the drop tolerance)
// with the leaving position r last when it is listed.
template <class T> void packleavinglast(const LuFactorT<T> *f, SolveVec<T> &v, int r, SolveWork<T> &w) {
  if (v.cur->count < 0) {
    packdense<1>(f, v.cur->val, v.spare);
    w.ops += f->dim;
    v.swap();
    sortedleavinglast(v.cur, r);
    return;
  }
  leavinglast(v.cur, r);
}

// The end of ftrantwo from the pair array after the U sweep, both vectors
// held in dense records: the first lane's singleton positions divided, the
// first vector packed from its lane with r last, and the second gathered
// from its lane at the positions of the first; the lanes are never copied
// out into the dense arrays.
inline void finishpairs(const LuFactorT<double> *f, double *z, SolveVec<double> &v1, SolveVec<double> &v2, int r,
                        SolveWork<double> &w) {
  dividesingletons<2>(f, z, &w.ops);
  packdense<2>(f, z, v1.spare);
  w.ops += f->dim;
  v1.swap();
  sortedleavinglast(v1.cur, r);
  gatherrequested<2>(f, z + 1, v1.cur->count, v1.cur->ind, v2.spare, w);
  v2.swap();
}

// Dense U stage of the first vector with the nucleus-part sweep of the
// second in the same pass. On the pair array it also ends ftrantwo there
// (finishpairs) and returns true; otherwise the dense arrays hold the
// results.
template <class T>
bool usolvedensetwo(LuFactorT<T> *f, SolveVec<T> &v1, SolveVec<T> &v2, int r, SolveWork<T> &w) {
  T *x1 = v1.cur->val, *x2 = v2.cur->val;
  if constexpr (std::is_same_v<T, double>) {
    if (pairsweep(f, f->usize - f->dim)) {
      double *z = f->workval2;
      interleave(x1, x2, z, f->dim);
      usweeppairs(f, z, &w.ops);
      finishpairs(f, z, v1, v2, r, w);
      return true;
    }
  }
  double ops = w.ops;
  usolvedensetwosweep(f, x1, x2, ops);
  dividesingletons(f, x1, &ops);
  w.ops = ops;
  return false;
}

// Both vectors side by side from the scatter to the end of the U sweep,
// when both take the dense L stage and L and U both have the entries for
// the pair form (the stages after a dense L are dense for both): the same
// operations per entry and lane as the stages one at a time, without the
// separations and rejoins between them. A packed input goes straight into
// its lane; the dense arrays are written whole at the end.
template <class T> bool pairedroute(const LuFactorT<T> *f, const SparseVecT<T> *in1, const SparseVecT<T> *in2) {
  if constexpr (!std::is_same_v<T, double>) {
    return false;
  } else {
    return in1->count != 0 && in2->count != 0 && ldense(f, in1->count) && ldense(f, in2->count) &&
           pairsweep(f, f->lsize - f->dim) && pairsweep(f, f->usize - f->dim);
  }
}

inline void solvepaired(LuFactorT<double> *f, SolveVec<double> &v1, SolveVec<double> &v2, int r,
                        SolveWork<double> &w) {
  clearspike(f->spike);
  permuteinput(f, v1);
  permuteinput(f, v2);
  int dim = f->dim;
  double *z = f->workval2;
  intolane(v1, z, 0, dim, w);
  intolane(v2, z, 1, dim, w);
  lsweeppairs(f, z, &w.ops);
  const double tol = droptolof(f);
  if (f->etacount > 0) {
    for (int e = 0, ne = f->etacount; e < ne; e++) {
      const RowEtaT<double> &eta = f->etas[e];
      const int32_t *ie = eta.idx + eta.count;
      const double *ve = eta.val + eta.count;
      // Both sums in one pair: each lane adds the same products in the
      // same order as its own sum would.
      dblpair s = {0.0, 0.0};
      for (int64_t k = -static_cast<int64_t>(eta.count); k < 0; k++) {
        const dblpair *zp = reinterpret_cast<const dblpair *>(z + 2 * static_cast<int64_t>(ie[k]));
        const dblpair v = {ve[k], ve[k]};
        s = s + v * *zp;
      }
      double s1 = s[0], s2 = s[1];
      z[2 * eta.pivot] = dropped(s1, tol) ? 0.0 : s1;
      z[2 * eta.pivot + 1] = dropped(s2, tol) ? 0.0 : s2;
    }
    w.ops += 4.0 * f->etannz;
  }
  SparseVecT<double> *spike = f->spike;
  int n = 0;
  for (int i = 0; i < dim; i++) {
    double xi = z[2 * i];
    if (dropped(xi, tol)) continue;
    spike->ind[n++] = i;
    spike->val[i] = xi;
  }
  spike->count = n;
  usweeppairs(f, z, &w.ops);
  finishpairs(f, z, v1, v2, r, w);
}

// A zero result at the listed positions.
template <class T> void zerorequested(SparseVecT<T> *out, int n, const int32_t *list) {
  for (int t = 0; t < n; t++) {
    out->ind[t] = list[t];
    out->val[t] = 0;
  }
  out->count = n;
}

}  // namespace

template <class T> int ftran(LuFactorT<T> *f, SparseVecT<T> *in, SparseVecT<T> *out, int sign, WorkCounter *work) {
  SolveWork<T> w = factorwork(f);
  SolveVec<T> v{in, out};
  bool ok = ftranstages(f, v, f->spike, sign, w);
  if (ok) ustage(f, v, w);
  finish(in, out, v, ok);
  if (work) work->work += w.ops * f->workweight;
  return 0;
}

template <class T>
int ftranconcurrent(const LuFactorT<T> *f, SparseVecT<T> *in, SparseVecT<T> *out, SparseVecT<T> *spike, T *dense,
                    int32_t *mark, int32_t *idx, double *work) {
  if (!dense || !mark || !idx) return TVK_ERROR_INVALID_ARGUMENT;
  SolveWork<T> w{dense, mark, idx, 0.0};
  SolveVec<T> v{in, out};
  bool ok = ftranstages(f, v, spike, spike ? 1 : 0, w);
  if (ok) ustage(f, v, w);
  finish(in, out, v, ok);
  if (work) *work += w.ops * f->workweight;
  return 0;
}


template <class T>
int ftranpartial(LuFactorT<T> *f, SparseVecT<T> *in, SparseVecT<T> *out, int n, const int32_t *list,
                 WorkCounter *work) {
  SolveWork<T> w = factorwork(f);
  SolveVec<T> v{in, out};
  bool ok = ftranstages(f, v, static_cast<SparseVecT<T> *>(nullptr), 0, w);
  if (!list) {
    if (ok) ustage(f, v, w);
    finish(in, out, v, ok);
  } else if (!ok) {
    zerorequested(out, n, list);
  } else {
    int visited = 0;
    usolvepartial(f, v, n, list, w, &visited);
    finish(in, out, v, true);
  }
  if (work) work->work += w.ops * f->workweight;
  return 0;
}

template <class T>
int ftrantwo(LuFactorT<T> *f, SparseVecT<T> *out1, SparseVecT<T> *in1, SparseVecT<T> *out2, SparseVecT<T> *in2,
             int *size, int r, WorkCounter *work) {
  SolveWork<T> w = factorwork(f);
  SolveVec<T> v1{in1, out1}, v2{in2, out2};
  *size = 0;
  if constexpr (std::is_same_v<T, double>) {
    if (pairedroute(f, in1, in2)) {
      solvepaired(f, v1, v2, r, w);
      *size = f->dim - f->nucleusstart;
      finish(in1, out1, v1, true);
      finish(in2, out2, v2, true);
      if (work) work->work += w.ops * f->workweight;
      return 0;
    }
  }
  bool ok2 = false;
  bool ok1 = twofront(f, v1, v2, &ok2, w);
  if (!ok1) {
    out1->count = 0;
    out2->count = 0;
  } else {
    savespike(f, v1.cur, f->spike, 1);
    if (ok2 && v1.cur->count < 0 && v2.cur->count < 0) {
      // Both dense: one sweep over the nucleus for both vectors.
      if (!usolvedensetwo(f, v1, v2, r, w)) {
        packleavinglast(f, v1, r, w);
        gatherrequested(f, v2.cur->val, v1.cur->count, v1.cur->ind, v2.spare, w);
        v2.swap();
      }
      *size = f->dim - f->nucleusstart;
    } else {
      ustage(f, v1, w);
      packleavinglast(f, v1, r, w);
      if (ok2) usolvepartial(f, v2, v1.cur->count, v1.cur->ind, w, size);
    }
    finish(in1, out1, v1, true);
    if (ok2) finish(in2, out2, v2, true);
    else zerorequested(out2, out1->count, out1->ind);
  }
  if (work) work->work += w.ops * f->workweight;
  return 0;
}

template <class T> int factorupdatemark(const LuFactorT<T> *f) { return f->etacount; }

template <class T> void applynewetas(const LuFactorT<T> *f, int first, SparseVecT<T> *vec, double *work) {
  if (first >= f->etacount) return;
  double ops = 0;
  int n = 0, s = f->etacount;
  for (int t = 0; t < vec->count; t++) {
    int i = vec->ind[t];
    if (small(f, vec->val[i])) {
      vec->val[i] = 0;
      continue;
    }
    vec->ind[n++] = i;
    s = std::min(s, f->etafirst[i]);
  }
  ops += 3.0 * vec->count;
  T *x = vec->val;
  for (int e = std::max(first, s); e < f->etacount; e++) {
    const RowEtaT<T> &eta = f->etas[e];
    T sum = 0;
    for (int j = 0; j < eta.count; j++) sum += eta.val[j] * x[eta.idx[j]];
    ops += 3.0 * eta.count;
    bool held = x[eta.pivot] != 0;
    if (small(f, sum)) sum = held ? static_cast<T>(1e-99) : T(0);
    if (!held && sum != 0) vec->ind[n++] = eta.pivot;
    x[eta.pivot] = sum;
  }
  int k = 0;
  for (int t = 0; t < n; t++) {
    int i = vec->ind[t];
    if (small(f, x[i])) x[i] = 0;
    else vec->ind[k++] = i;
  }
  vec->count = k;
  if (work) *work += ops * f->workweight;
}

template <class T>
int ftrancatchup(const LuFactorT<T> *f, int mark, SparseVecT<T> *spike, SparseVecT<T> *tmp, SparseVecT<T> *out,
                 T *dense, int32_t *marks, int32_t *idx, double *work) {
  if (!dense || !marks || !idx) return TVK_ERROR_INVALID_ARGUMENT;
  applynewetas(f, mark, spike, work);
  // The spike keeps its values by row; the U stage reads a packed vector.
  int k = spike->count;
  for (int t = 0; t < k; t++) {
    int i = spike->ind[t];
    tmp->ind[t] = i;
    tmp->val[t] = spike->val[i];
    spike->val[i] = T(0);
  }
  spike->count = 0;
  tmp->count = k;
  SolveWork<T> w{dense, marks, idx, 2.0 * k};
  SolveVec<T> v{tmp, out};
  bool ok = k > 0;
  if (ok) ustage(f, v, w);
  finish(tmp, out, v, ok);
  if (work) *work += w.ops * f->workweight;
  return 0;
}

// Shared with the BTRAN and update sources.
template <class T> void ftranlstage(const LuFactorT<T> *f, SolveVec<T> &v, SolveWork<T> &w) { lstage(f, v, w); }
template <class T> void ftranustage(const LuFactorT<T> *f, SolveVec<T> &v, SolveWork<T> &w) { ustage(f, v, w); }
template <class T> bool ftranfront(const LuFactorT<T> *f, SolveVec<T> &v, SparseVecT<T> *spike, int sign, SolveWork<T> &w) {
  return ftranstages(f, v, spike, sign, w);
}

#define TVK_INSTANTIATE(T)                                                                                   \
  template int ftran<T>(LuFactorT<T> *, SparseVecT<T> *, SparseVecT<T> *, int, WorkCounter *);              \
  template int ftranconcurrent<T>(const LuFactorT<T> *, SparseVecT<T> *, SparseVecT<T> *, SparseVecT<T> *, \
                                  T *, int32_t *, int32_t *, double *);                                      \
  template int ftranpartial<T>(LuFactorT<T> *, SparseVecT<T> *, SparseVecT<T> *, int, const int32_t *,          \
                               WorkCounter *);                                                               \
  template int ftrantwo<T>(LuFactorT<T> *, SparseVecT<T> *, SparseVecT<T> *, SparseVecT<T> *, SparseVecT<T> *, \
                           int *, int, WorkCounter *);                                                       \
  template int factorupdatemark<T>(const LuFactorT<T> *);                                                        \
  template void applynewetas<T>(const LuFactorT<T> *, int, SparseVecT<T> *, double *);                     \
  template int ftrancatchup<T>(const LuFactorT<T> *, int, SparseVecT<T> *, SparseVecT<T> *, SparseVecT<T> *,  \
                               T *, int32_t *, int32_t *, double *);                                        \
  template void ftranlstage<T>(const LuFactorT<T> *, SolveVec<T> &, SolveWork<T> &);                        \
  template void ftranustage<T>(const LuFactorT<T> *, SolveVec<T> &, SolveWork<T> &);                        \
  template bool ftranfront<T>(const LuFactorT<T> *, SolveVec<T> &, SparseVecT<T> *, int, SolveWork<T> &);
TVK_INSTANTIATE(double)
TVK_INSTANTIATE(quad)
#undef TVK_INSTANTIATE

}  // namespace tvk
