// FTRAN: solves B x = a with B^-1 = U^-1 E_k ... E_1 L^-1 P. Each stage
// (L, the row etas, U) picks a dense or a sparse kernel from counts and the
// density figures of the factor; the sparse kernels cost in proportion to
// the entries they reach. Operation counts go to the caller's counter.
#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "factor/solvework.h"
#include "lp/lpwork.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace tvk {

namespace {

template <class T> bool small(const LuFactorT<T> *f, T x) { return !(Scalar<T>::abs(x) > static_cast<T>(f->droptol)); }

// ---------------- L stage ----------------

template <class T> void lsolvedense(const LuFactorT<T> *f, SolveVec<T> &v, SolveWork<T> &w) {
  scatterdense(v, f->dim, w);
  T *x = v.cur->val;
  int dim = f->dim;
  auto sweep = [&](int from, int to) {
    for (int i = from; i < to; i++) {
      T xi = x[i];
      if (small(f, xi)) continue;
      for (int64_t e = f->lcolstart[i]; e < f->lcolstart[i + 1]; e++) x[f->lcolidx[e]] -= xi * f->lcolval[e];
      w.ops += 2.0 * static_cast<double>(f->lcolstart[i + 1] - f->lcolstart[i]);
    }
  };
  sweep(0, f->lheadcols);
  sweep(f->ltailstart, dim);
  w.ops += 2.0 * (dim - f->ltailstart) + 2.0 * f->lheadcols;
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
    for (int i = tailmin; i < dim; i++) {
      if (!w.mark[i]) continue;
      T xi = w.dense[i];
      w.dense[i] = 0;
      w.mark[i] = 0;
      if (!(Scalar<T>::abs(xi) > static_cast<T>(f->droptol))) continue;
      out->ind[nout] = i;
      out->val[nout] = xi;
      nout++;
      for (int64_t e = f->lcolstart[i]; e < f->lcolstart[i + 1]; e++) {
        int r = f->lcolidx[e];
        w.mark[r] = 1;
        w.dense[r] -= xi * f->lcolval[e];
      }
      w.ops += 2.0 * static_cast<double>(f->lcolstart[i + 1] - f->lcolstart[i]);
    }
    w.ops += 2.0 * (dim - tailmin);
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
  for (int e = from; e < f->etacount; e++) {
    const RowEtaT<T> &eta = f->etas[e];
    T sum = 0;
    for (int j = 0; j < eta.count; j++) sum += eta.val[j] * x[eta.idx[j]];
    x[eta.pivot] = small(f, sum) ? T(0) : sum;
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
  int32_t *list = w.idx;
  int n = 0, s = f->etacount;
  for (int t = 0; t < in->count; t++) {
    int i = in->ind[t];
    w.dense[i] = in->val[t];
    w.mark[i] = 1;
    list[n++] = i;
    s = std::min(s, f->etafirst[i]);
  }
  for (int e = s; e < f->etacount; e++) {
    const RowEtaT<T> &eta = f->etas[e];
    T sum = 0;
    for (int j = 0; j < eta.count; j++) sum += eta.val[j] * w.dense[eta.idx[j]];
    w.ops += 3.0 + 2.0 * eta.count;
    if (!w.mark[eta.pivot]) {
      if (sum == 0) continue;
      w.mark[eta.pivot] = 1;
      list[n++] = eta.pivot;
    }
    w.dense[eta.pivot] = small(f, sum) ? T(0) : sum;
  }
  int nout = 0;
  for (int q = 0; q < n; q++) {
    int i = list[q];
    T xi = w.dense[i];
    w.dense[i] = 0;
    w.mark[i] = 0;
    if (small(f, xi)) continue;
    out->ind[nout] = i;
    out->val[nout] = xi;
    nout++;
  }
  w.ops += 3.0 * n;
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
  for (int o = top; o >= f->nucleusstart; o--) {
    int p = f->posidx[o];
    T xp = x[p];
    w.ops += 3;
    if (small(f, xp)) {
      x[p] = 0;
      continue;
    }
    T q = xp / f->udiag[p];
    if (small(f, q)) {
      x[p] = 0;
      continue;
    }
    x[p] = q;
    int64_t end = nucleuspart ? f->ucolmid[p] : f->ucolend[p];
    for (int64_t e = f->ucolstart[p]; e < end; e++) x[f->ucolidx[e]] -= q * f->ucolval[e];
    w.ops += 2.0 * static_cast<double>(end - f->ucolstart[p]);
    if (out) {
      out->ind[*nout] = p;
      out->val[*nout] = q;
      (*nout)++;
    }
  }
}

template <class T> void usolvedense(const LuFactorT<T> *f, SolveVec<T> &v, SolveWork<T> &w) {
  scatterdense(v, f->dim, w);
  T *x = v.cur->val;
  unucleussweep(f, x, f->dim - 1, false, static_cast<SparseVecT<T> *>(nullptr), nullptr, w);
  for (int o = 0; o < f->nucleusstart; o++) {
    int p = f->posidx[o];
    if (x[p] != 0) x[p] = divdiag(f, p, x[p]);
  }
  w.ops += 3.0 * f->nucleusstart;
}

template <class T> void usolvesparse(const LuFactorT<T> *f, SolveVec<T> &v, SolveWork<T> &w) {
  const SparseVecT<T> *in = v.cur;
  SparseVecT<T> *out = v.spare;
  int dim = f->dim, ns = f->nucleusstart, nout = 0;
  double avg = f->unucavg + f->usingavg, avg2 = avg * avg;
  T *x = w.dense;
  int32_t *heap = w.idx, *side = w.idx + dim;
  int nheap = 0, nside = 0;
  for (int t = 0; t < in->count; t++) {
    int p = in->ind[t];
    int cls = f->idxclass[p];
    if (cls == -1) {
      T q = divdiag(f, p, in->val[t]);
      if (q != 0) {
        out->ind[nout] = p;
        out->val[nout] = q;
        nout++;
      }
      continue;
    }
    x[p] = in->val[t];
    w.mark[p] = 1;
    if (cls == -2) heap[nheap++] = f->idxpos[p];
    else side[nside++] = p;
    w.ops += 2;
  }
  bool sweep = static_cast<double>(in->count) * avg2 >= dim ||
               static_cast<double>(dim - ns + f->ndep) < (nheap + nside) * avg2;
  int firstnuc = nout;
  if (sweep) {
    for (int q = 0; q < nheap; q++) w.mark[f->posidx[heap[q]]] = 0;
    unucleussweep(f, x, dim - 1, false, out, &nout, w);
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
        for (int q = 0; q < nheap; q++) w.mark[f->posidx[heap[q]]] = 0;
        nheap = 0;
        break;
      }
      int o = heappop(heap, &nheap, true);
      int p = f->posidx[o];
      w.mark[p] = 0;
      w.ops += 8;
      T q = divdiag(f, p, x[p]);
      if (q == 0) {
        x[p] = 0;
        continue;
      }
      x[p] = q;
      out->ind[nout] = p;
      out->val[nout] = q;
      nout++;
      for (int64_t e = f->ucolstart[p]; e < f->ucolmid[p]; e++) {
        int r = f->ucolidx[e];
        if (!w.mark[r]) {
          w.mark[r] = 1;
          heappush(heap, &nheap, f->idxpos[r], true);
        }
        x[r] -= q * f->ucolval[e];
      }
      w.ops += 3.0 * static_cast<double>(f->ucolmid[p] - f->ucolstart[p]);
    }
    if (abandoned >= 0) {
      w.ops += 5.0 * (abandoned - ns + 1);
      unucleussweep(f, x, abandoned, true, out, &nout, w);
    }
    // Deferred singleton parts of the emitted nucleus columns.
    int64_t deferred = 0;
    for (int t = firstnuc; t < nout; t++) {
      int p = out->ind[t];
      deferred += f->ucolend[p] - f->ucolmid[p];
    }
    if (f->ndep < 2.5 * static_cast<double>(deferred)) {
      for (int t = firstnuc; t < nout; t++) {
        int p = out->ind[t];
        T q = out->val[t];
        for (int64_t e = f->ucolmid[p]; e < f->ucolend[p]; e++) x[f->ucolidx[e]] -= q * f->ucolval[e];
        w.ops += 2.0 * static_cast<double>(f->ucolend[p] - f->ucolmid[p]) + 4;
      }
      for (int s = 0; s < nside; s++) w.mark[side[s]] = 0;
      sweep = true;  // divide the whole deplist below
    } else {
      for (int t = firstnuc; t < nout; t++) {
        int p = out->ind[t];
        T q = out->val[t];
        for (int64_t e = f->ucolmid[p]; e < f->ucolend[p]; e++) {
          int r = f->ucolidx[e];
          if (!w.mark[r]) {
            w.mark[r] = 1;
            side[nside++] = r;
          }
          x[r] -= q * f->ucolval[e];
        }
        w.ops += 2.0 * static_cast<double>(f->ucolend[p] - f->ucolmid[p]) + 4;
      }
      for (int s = 0; s < nside; s++) {
        int p = side[s];
        w.mark[p] = 0;
        T q = divdiag(f, p, x[p]);
        x[p] = 0;
        if (q != 0) {
          out->ind[nout] = p;
          out->val[nout] = q;
          nout++;
        }
      }
      w.ops += 3.0 * nside;
    }
  }
  for (int t = firstnuc; t < nout; t++) x[out->ind[t]] = 0;
  if (sweep) {
    for (int s = 0; s < nside; s++) w.mark[side[s]] = 0;
    for (int d = 0; d < f->ndep; d++) {
      int p = f->deplist[d];
      if (x[p] == 0) continue;
      T q = divdiag(f, p, x[p]);
      x[p] = 0;
      if (q != 0) {
        out->ind[nout] = p;
        out->val[nout] = q;
        nout++;
      }
    }
    w.ops += 2.0 * f->ndep;
  }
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

// ---------------- FTRAN ----------------

template <class T> void clearspike(SparseVecT<T> *spike) {
  for (int t = 0; t < spike->count; t++) spike->val[spike->ind[t]] = 0;
  spike->count = 0;
}

template <class T> void savespike(const LuFactorT<T> *f, const SparseVecT<T> *x, SparseVecT<T> *spike, int sign) {
  int n = 0;
  T sg = static_cast<T>(sign);
  if (x->count < 0) {
    for (int i = 0; i < f->dim; i++) {
      if (small(f, x->val[i])) continue;
      spike->ind[n++] = i;
      spike->val[i] = sg * x->val[i];
    }
  } else {
    for (int t = 0; t < x->count; t++) {
      spike->ind[n++] = x->ind[t];
      spike->val[x->ind[t]] = sg * x->val[t];
    }
  }
  spike->count = n;
}

template <class T> void permuteinput(const LuFactorT<T> *f, SolveVec<T> &v) {
  if (v.cur->count < 0) {
    for (int i = 0; i < f->dim; i++) v.spare->val[i] = v.cur->val[f->rowperm[i]];
    v.spare->count = -1;
    v.swap();
  } else {
    for (int t = 0; t < v.cur->count; t++) v.cur->ind[t] = f->rowperminv[v.cur->ind[t]];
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
  if (ok) ustage(f, v, w);
  if (!list) {
    finish(in, out, v, ok);
  } else {
    // The listed positions in list order, gathered from the full result.
    SparseVecT<T> *res = v.cur, *dst = v.spare;
    if (!ok) {
      for (int t = 0; t < n; t++) dst->val[t] = 0;
    } else if (res->count < 0) {
      for (int t = 0; t < n; t++) dst->val[t] = res->val[list[t]];
    } else {
      for (int t = 0; t < res->count; t++) w.dense[res->ind[t]] = res->val[t];
      for (int t = 0; t < n; t++) dst->val[t] = w.dense[list[t]];
      for (int t = 0; t < res->count; t++) w.dense[res->ind[t]] = 0;
      w.ops += 2.0 * res->count;
    }
    for (int t = 0; t < n; t++) dst->ind[t] = list[t];
    dst->count = n;
    w.ops += 2.0 * n;
    if (dst != out) swapsparsevec(in, out);
  }
  if (work) work->work += w.ops * f->workweight;
  return 0;
}

template <class T>
int ftrantwo(LuFactorT<T> *f, SparseVecT<T> *out1, SparseVecT<T> *in1, SparseVecT<T> *out2, SparseVecT<T> *in2,
             int *size, int r, WorkCounter *work) {
  ftran(f, in1, out1, 1, work);
  if (out1->count < 0) {
    // Packed, keeping the entries above the drop tolerance.
    int c = 0;
    for (int i = 0; i < f->dim; i++) {
      T x = out1->val[i];
      if (small(f, x)) continue;
      in1->ind[c] = i;
      in1->val[c] = x;
      c++;
    }
    in1->count = c;
    swapsparsevec(in1, out1);
  }
  for (int t = 0; t + 1 < out1->count; t++) {
    if (out1->ind[t] != r) continue;
    std::swap(out1->ind[t], out1->ind[out1->count - 1]);
    std::swap(out1->val[t], out1->val[out1->count - 1]);
    break;
  }
  *size = f->dim - f->nucleusstart;
  return ftranpartial(f, in2, out2, out1->count, out1->ind, work);
}

template <class T> int getetacount(const LuFactorT<T> *f) { return f->etacount; }

template <class T> void applyetasfrom(const LuFactorT<T> *f, int first, SparseVecT<T> *vec, double *work) {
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
  template int getetacount<T>(const LuFactorT<T> *);                                                        \
  template void applyetasfrom<T>(const LuFactorT<T> *, int, SparseVecT<T> *, double *);                     \
  template void ftranlstage<T>(const LuFactorT<T> *, SolveVec<T> &, SolveWork<T> &);                        \
  template void ftranustage<T>(const LuFactorT<T> *, SolveVec<T> &, SolveWork<T> &);                        \
  template bool ftranfront<T>(const LuFactorT<T> *, SolveVec<T> &, SparseVecT<T> *, int, SolveWork<T> &);
TVK_INSTANTIATE(double)
TVK_INSTANTIATE(quad)
#undef TVK_INSTANTIATE

}  // namespace tvk
