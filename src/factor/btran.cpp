// BTRAN: solves B^T y = e with the transposed factors in reverse order
// (U^T, the row etas last first, L^T, then the row permutation), the row of
// U^-1 kept for the next update, and the row-density estimates of B^-1.
#include <algorithm>
#include <cmath>

#include "factor/solvework.h"
#include "lp/lpwork.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

template <class T> bool small(const LuFactorT<T> *f, T x) { return !(Scalar<T>::abs(x) > static_cast<T>(f->droptol)); }

// The hot loops keep the tolerance, the factor's arrays and the operation
// count in locals: stores into the value arrays could otherwise alias the
// record's double fields and the count. Every sum keeps its order.
template <class T> bool dropped(T x, T tol) { return !(Scalar<T>::abs(x) > tol); }

// The U rows as the transposed solve reads them.
template <class T> struct URows {
  const int32_t *posidx, *idx;
  const int64_t *start, *end;
  const T *val, *diag;
  T tol;
  explicit URows(const LuFactorT<T> *f)
      : posidx(f->posidx), idx(f->urowidx), start(f->urowstart), end(f->urowend), val(f->urowval), diag(f->udiag),
        tol(static_cast<T>(f->droptol)) {}
  // Processes order o on the dense array: divide, then push row p.
  template <class C> bool apply(T *x, int o, C &ops) const {
    int p = posidx[o];
    T y = x[p];
    if (dropped(y, tol)) {
      x[p] = 0;
      return false;
    }
    T q = y / diag[p];
    if (dropped(q, tol)) {
      x[p] = 0;
      return false;
    }
    x[p] = q;
    int64_t b = start[p], e1 = end[p];
    scattersub(x, q, idx, val, b, e1);
    addops(ops, 2 * (e1 - b));
    return true;
  }
};

template <class T> void utsolvedense(const LuFactorT<T> *f, SolveVec<T> &v, SolveWork<T> &w) {
  scatterdense(v, f->dim, w);
  T *x = v.cur->val;
  URows<T> u(f);
  double ops = tallied(w.ops, [&](auto &c) {
    for (int o = 0, dim = f->dim; o < dim; o++) u.apply(x, o, c);
  });
  ops += 2.0 * f->dim;
  w.ops = ops;
}

// Sparse U^T stage: packed in, packed out.
template <class T> void utsolvesparse(const LuFactorT<T> *f, SolveVec<T> &v, SolveWork<T> &w) {
  const SparseVecT<T> *in = v.cur;
  SparseVecT<T> *out = v.spare;
  int dim = f->dim, ns = f->nucleusstart, nout = 0;
  T *x = w.dense;
  int32_t *mark = w.mark, *oind = out->ind;
  T *oval = out->val;
  const int32_t *idxpos = f->idxpos, *posidx = f->posidx, *ridx = f->urowidx;
  const int64_t *rs = f->urowstart, *re = f->urowend;
  URows<T> u(f);
  double ops = w.ops;
  auto emit = [&](int p) {
    oind[nout] = p;
    oval[nout] = x[p];
    nout++;
  };
  if (f->unucavg > 5) {
    int lo = dim;
    for (int t = 0; t < in->count; t++) {
      int p = in->ind[t];
      x[p] += in->val[t];
    }
    for (int t = 0; t < in->count; t++) {
      int p = in->ind[t];
      int o = idxpos[p];
      if (o >= ns) {
        lo = std::min(lo, o);
        continue;
      }
      if (x[p] == 0) continue;
      if (u.apply(x, o, ops)) emit(p);
      x[p] = 0;
      for (int64_t e = rs[p]; e < re[p]; e++) lo = std::min(lo, idxpos[ridx[e]]);
    }
    for (int o = lo; o < dim; o++) {
      int p = posidx[o];
      if (u.apply(x, o, ops)) emit(p);
      x[p] = 0;
    }
    ops += 3.0 * in->count + 2.0 * (dim - lo);
  } else {
    int32_t *heap = w.idx;
    int nheap = 0;
    for (int t = 0; t < in->count; t++) {
      int p = in->ind[t];
      x[p] = in->val[t];
      mark[p] = 1;
      heappush(heap, &nheap, idxpos[p], false);
    }
    int from = -1;
    while (nheap > 0) {
      if (6.0 * nheap >= dim - heap[0]) {
        from = heap[0];
        for (int q = 0; q < nheap; q++) mark[posidx[heap[q]]] = 0;
        break;
      }
      int o = heappop(heap, &nheap, false);
      int p = posidx[o];
      mark[p] = 0;
      ops += 8;
      if (!u.apply(x, o, ops)) continue;
      emit(p);
      x[p] = 0;
      for (int64_t e = rs[p], e1 = re[p]; e < e1; e++) {
        int r = ridx[e];
        if (!mark[r]) {
          mark[r] = 1;
          heappush(heap, &nheap, idxpos[r], false);
        }
      }
    }
    if (from >= 0) {
      for (int o = from; o < dim; o++) {
        int p = posidx[o];
        if (u.apply(x, o, ops)) emit(p);
        x[p] = 0;
      }
      ops += 5.0 * (dim - from);
    }
  }
  w.ops = ops;
  out->count = nout;
  v.swap();
}

template <class T> void etastagebtran(const LuFactorT<T> *f, SolveVec<T> &v, SolveWork<T> &w) {
  int c = v.cur->count;
  const RowEtaT<T> *etas = f->etas;
  if (c < 0 || static_cast<double>(f->dim) < static_cast<double>(f->densemult) * c) {
    scatterdense(v, f->dim, w);
    T *y = v.cur->val;
    for (int e = f->etacount - 1; e >= 0; e--) {
      const RowEtaT<T> &eta = etas[e];
      int pv = eta.pivot;
      T yp = y[pv];
      if (yp == 0) continue;
      const int32_t *idx = eta.idx;
      const T *val = eta.val;
      int ec = eta.count;
      // An eta lists each position once, and the U^T solve that made it
      // emits its pivot first unless the pivot's value was dropped: then
      // the other entries need no test against the pivot.
      if (ec > 0 && idx[0] == pv) {
        T np = val[0] * yp;
        const int32_t *ie = idx + ec;
        const T *ve = val + ec;
        for (int64_t k = 1 - static_cast<int64_t>(ec); k < 0; k++) y[ie[k]] += ve[k] * yp;
        y[pv] = np;
        continue;
      }
      T np = 0;
      for (int j = 0; j < ec; j++) {
        if (idx[j] == pv) np = val[j] * yp;
        else y[idx[j]] += val[j] * yp;
      }
      y[pv] = np;
    }
    w.ops += 2.0 * f->etannz;
    return;
  }
  const SparseVecT<T> *in = v.cur;
  SparseVecT<T> *out = v.spare;
  int32_t *list = w.idx, *mark = w.mark;
  int n = 0;
  T *y = w.dense;
  double ops = w.ops;
  for (int t = 0; t < in->count; t++) {
    int i = in->ind[t];
    y[i] = in->val[t];
    mark[i] = 1;
    list[n++] = i;
  }
  ops += 5.0 * in->count + 2.0 * f->etacount;
  for (int e = f->etacount - 1; e >= 0; e--) {
    const RowEtaT<T> &eta = etas[e];
    int pv = eta.pivot;
    T yp = y[pv];
    if (yp == 0) continue;
    const int32_t *ie = eta.idx + eta.count;
    const T *ve = eta.val + eta.count;
    T np = 0;
    for (int64_t k = -static_cast<int64_t>(eta.count); k < 0; k++) {
      int q = ie[k];
      if (q == pv) {
        np = ve[k] * yp;
        continue;
      }
      if (!mark[q]) {
        mark[q] = 1;
        list[n++] = q;
        ops += 5;
      }
      y[q] += ve[k] * yp;
    }
    y[pv] = np;
    ops += 3.0 * eta.count;
  }
  int nout = 0;
  const T tol = static_cast<T>(f->droptol);
  int32_t *oind = out->ind;
  T *oval = out->val;
  for (int q = 0; q < n; q++) {
    int i = list[q];
    T yi = y[i];
    y[i] = 0;
    mark[i] = 0;
    if (dropped(yi, tol)) continue;
    oind[nout] = i;
    oval[nout] = yi;
    nout++;
  }
  ops += 3.0 * nout;
  w.ops = ops;
  out->count = nout;
  v.swap();
}

// The L rows as the transposed solve reads them, held in locals for the
// sweeps (the loads from the record would otherwise repeat per row).
template <class T> struct LRows {
  const int64_t *start;
  const int32_t *idx;
  const T *val;
  explicit LRows(const LuFactorT<T> *f) : start(f->lrowstart), idx(f->lrowidx), val(f->lrowval) {}
  // Applies row p of L to the dense array (y[c] -= y[p] L(p, c)).
  template <class C> void apply(T *y, int p, T yp, C &ops) const {
    int64_t b = start[p], e1 = start[p + 1];
    scattersub(y, yp, idx, val, b, e1);
    addops(ops, 2 * (e1 - b));
  }
};

// Dense L^T stage, ending in row order in the spare record: a row of L
// reaches only lower positions, so a position's value is final once the
// sweep has passed it and goes to its row there, without a pass of its own.
template <class T> void ltsolvedense(const LuFactorT<T> *f, SolveVec<T> &v, SolveWork<T> &w) {
  scatterdense(v, f->dim, w);
  T *y = v.cur->val, *out = v.spare->val;
  const int32_t *rowperm = f->rowperm;
  const T tol = static_cast<T>(f->droptol);
  LRows<T> l(f);
  double ops = tallied(w.ops, [&](auto &c) {
    auto step = [&](int p) {
      T yp = y[p];
      if (!dropped(yp, tol)) l.apply(y, p, yp, c);
      out[rowperm[p]] = yp;
    };
    // Four positions per loop turn, each finished before the next is read.
    int p = f->dim - 1;
    for (; p >= 3; p -= 4) {
      step(p);
      step(p - 1);
      step(p - 2);
      step(p - 3);
    }
    for (; p >= 0; p--) step(p);
  });
  ops += 2.0 * f->dim;
  w.ops = ops;
  v.spare->count = -1;
  v.swap();
}

template <class T> void ltsolvesparse(const LuFactorT<T> *f, SolveVec<T> &v, SolveWork<T> &w) {
  const SparseVecT<T> *in = v.cur;
  SparseVecT<T> *out = v.spare;
  int dim = f->dim, nout = 0;
  T *y = w.dense;
  double lsize = static_cast<double>(f->lsize);
  LRows<T> l(f);
  auto emit = [&](int p, T yp) {
    out->ind[nout] = p;
    out->val[nout] = yp;
    nout++;
  };
  int t = dim - f->ltailstart;
  int64_t tailnz = f->lrowstart[dim] - f->lrowstart[f->ltailstart];
  int q = 0;
  for (int s = 0; s < in->count; s++) q += in->ind[s] >= f->ltailstart;
  double e2 = static_cast<double>(tailnz) / (2.0 * t);
  if (t >= 6 && static_cast<double>(dim) < 10.0 * t * t && f->lheadcols < 2 * t && tailnz > 10 * t &&
      t < q * e2 * e2) {
    // Tail split: tail swept downward from its highest touched position,
    // the middle final at once, the head swept last.
    int hi = -1;
    for (int s = 0; s < in->count; s++) {
      int p = in->ind[s];
      y[p] = in->val[s];
      if (p >= f->ltailstart) hi = std::max(hi, p);
    }
    w.ops += 3.0 * in->count;
    for (int p = hi; p >= f->ltailstart; p--) {
      T yp = y[p];
      y[p] = 0;
      if (small(f, yp)) continue;
      emit(p, yp);
      l.apply(y, p, yp, w.ops);
    }
    if (hi >= 0) w.ops += 2.0 * (hi - f->ltailstart + 1);
    for (int s = 0; s < in->count; s++) {
      int p = in->ind[s];
      if (p < f->lheadcols || p >= f->ltailstart) continue;
      T yp = y[p];
      y[p] = 0;
      if (small(f, yp)) continue;
      emit(p, yp);
      l.apply(y, p, yp, w.ops);
    }
    // A row-singleton step's row of L can reach the steps before it (a
    // chain of row singletons), so the head applies its rows as well.
    for (int p = f->lheadcols - 1; p >= 0; p--) {
      T yp = y[p];
      y[p] = 0;
      if (small(f, yp)) continue;
      emit(p, yp);
      l.apply(y, p, yp, w.ops);
    }
    w.ops += 2.0 * f->lheadcols;
  } else if (f->ltheight >= 0) {
    nout = levelsolve(f->lrowstart, f->lrowidx, f->lrowval, f->ltlevel, f->ltlevelstart, in, out, w, dim, f->droptol);
    w.ops += (lsize + 2.0 * dim) * 5.0 * nout / (dim + 1.0);
  } else {
    int32_t *heap = w.idx;
    int nheap = 0;
    for (int s = 0; s < in->count; s++) {
      int p = in->ind[s];
      y[p] = in->val[s];
      w.mark[p] = 1;
      heappush(heap, &nheap, p, true);
    }
    int from = -1;
    while (nheap > 0) {
      if (nheap > 1 && 6.0 * nheap >= heap[0]) {
        from = heap[0];
        for (int s = 0; s < nheap; s++) w.mark[heap[s]] = 0;
        break;
      }
      int p = heappop(heap, &nheap, true);
      w.mark[p] = 0;
      T yp = y[p];
      y[p] = 0;
      if (small(f, yp)) continue;
      emit(p, yp);
      for (int64_t e = f->lrowstart[p]; e < f->lrowstart[p + 1]; e++) {
        int c = f->lrowidx[e];
        if (!w.mark[c]) {
          w.mark[c] = 1;
          heappush(heap, &nheap, c, true);
        }
        y[c] -= yp * f->lrowval[e];
      }
    }
    for (int p = from; p >= 0; p--) {
      T yp = y[p];
      y[p] = 0;
      if (small(f, yp)) continue;
      emit(p, yp);
      l.apply(y, p, yp, w.ops);
    }
    w.ops += (lsize + 2.0 * dim) * 7.0 * nout / (dim + 1.0);
  }
  out->count = nout;
  v.swap();
}

template <class T> void btranstages(LuFactorT<T> *f, SolveVec<T> &v, bool save, SolveWork<T> &w) {
  int dim = f->dim;
  int r = v.cur->count > 0 ? v.cur->ind[0] : -1;
  if (save && r >= 0 && f->urowend[r] > f->urowstart[r]) {
    f->urowpos = r;
    utsolvesparse(f, v, w);
    SparseVecT<T> *ur = f->urow;
    for (int t = 0; t < v.cur->count; t++) {
      ur->ind[t] = v.cur->ind[t];
      ur->val[t] = v.cur->val[t];
    }
    ur->count = v.cur->count;
  } else {
    if (save) {
      f->urowpos = r;
      f->urow->count = 0;
    }
    int c = v.cur->count;
    double avg = std::floor(f->unucavg + f->usingavg);
    if (c < 0 || c * avg > dim) utsolvedense(f, v, w);
    else utsolvesparse(f, v, w);
  }
  if (v.cur->count == 0) return;
  if (f->etacount > 0) {
    etastagebtran(f, v, w);
    if (v.cur->count == 0) return;
  }
  int c = v.cur->count;
  if (c < 0 || static_cast<double>(dim) < static_cast<double>(f->densemult) * c || f->ltheight >= 0.1 * dim)
    ltsolvedense(f, v, w);
  else
    ltsolvesparse(f, v, w);
  if (v.cur->count >= 0)
    for (int t = 0; t < v.cur->count; t++) v.cur->ind[t] = f->rowperm[v.cur->ind[t]];
}

template <class T>
void btranrun(LuFactorT<T> *f, SparseVecT<T> *in, SparseVecT<T> *out, bool save, double *opsout) {
  f->opcount = 0;
  if (in->count == 0) {
    out->count = 0;
    if (save) f->urow->count = 0;
    return;
  }
  SolveWork<T> w = factorwork(f);
  SolveVec<T> v{in, out};
  btranstages(f, v, save, w);
  if (v.cur->count == 0) out->count = 0;
  else if (v.cur != out) swapsparsevec(in, out);
  f->opcount = w.ops;
  if (opsout) *opsout += w.ops * f->workweight;
}

}  // namespace

template <class T> int btran(LuFactorT<T> *f, SparseVecT<T> *in, SparseVecT<T> *out, WorkCounter *work) {
  double ops = 0;
  btranrun(f, in, out, false, &ops);
  if (work) work->work += ops;
  return 0;
}

template <class T> int btranpivotrow(LuFactorT<T> *f, SparseVecT<T> *in, SparseVecT<T> *out, double *work) {
  btranrun(f, in, out, true, work);
  return 0;
}

template <class T> void computeurow(LuFactorT<T> *f, SparseVecT<T> *wv, int r, double *work) {
  f->opcount = 0;
  SparseVecT<T> *ur = f->urow;
  if (f->urowend[r] <= f->urowstart[r]) {
    ur->count = 0;
    return;
  }
  SolveWork<T> w = factorwork(f);
  wv->count = 1;
  wv->ind[0] = r;
  wv->val[0] = 1;
  SolveVec<T> v{wv, ur};
  utsolvesparse(f, v, w);
  if (v.cur != ur) swapsparsevec(wv, ur);
  f->opcount = w.ops;
  if (work) *work += w.ops * f->workweight;
}

template <class T> void estimaterowdensity(const LuFactorT<T> *f, int *mode, int n, double *est, WorkCounter *work) {
  double nn = n, sum = 0;
  int64_t unz = 0;
  double *e1 = est;
  for (int i = 0; i < n; i++) {
    double s = 1;
    for (int64_t e = f->lrowstart[i]; e < f->lrowstart[i + 1]; e++) {
      double sj = e1[f->lrowidx[e]];
      s = sj + s - sj * s / nn;
    }
    e1[i] = s;
  }
  // U rows from the last position down, on top of the L estimate.
  for (int i = n - 1; i >= 0; i--) {
    double s = 1;
    for (int64_t e = f->urowstart[i]; e < f->urowend[i]; e++) {
      double sj = e1[f->urowidx[e]];
      s = sj + s - sj * s / nn;
    }
    unz += f->urowend[i] - f->urowstart[i];
    e1[i] = e1[i] + s;
    sum += e1[i];
  }
  double c = 0.1 * nn + 100;
  if (*mode == 2 || sum > c * nn) {
    *mode = 2;
    for (int i = 0; i < n; i++) est[i] = c;
  } else {
    for (int i = 0; i < n; i++) est[i] = std::min(est[i] + 100, c);
  }
  if (work) work->work += (static_cast<double>(unz) + 3.0 * n) * f->workweight;
}

template <class T> void updaterowdensity(int n, const SparseVecT<T> *v, int r, double *est, double inc) {
  if (v->count > 0)
    for (int t = 0; t < v->count; t++) {
      int p = v->ind[t];
      est[p] = std::min(n / 2.0, est[p] + inc);
    }
  est[r] = std::max(est[r], inc + 100);
}

#define TVK_INSTANTIATE(T)                                                                          \
  template int btran<T>(LuFactorT<T> *, SparseVecT<T> *, SparseVecT<T> *, WorkCounter *);          \
  template int btranpivotrow<T>(LuFactorT<T> *, SparseVecT<T> *, SparseVecT<T> *, double *);       \
  template void computeurow<T>(LuFactorT<T> *, SparseVecT<T> *, int, double *);                    \
  template void estimaterowdensity<T>(const LuFactorT<T> *, int *, int, double *, WorkCounter *);  \
  template void updaterowdensity<T>(int, const SparseVecT<T> *, int, double *, double);
TVK_INSTANTIATE(double)
TVK_INSTANTIATE(quad)
#undef TVK_INSTANTIATE

}  // namespace tvk
