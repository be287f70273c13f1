// Sparse LU factorisation of the simplex basis: entry, the row-wise copy of
// the basis, and the triangular phases (row singletons, slacks and column
// singletons of B, column singletons of the remaining matrix). The nucleus
// left over goes to the Markowitz elimination, a dense remainder to the
// dense stage, and the assembly lays the factors out for the solves.
#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "factor/lubuild.h"
#include "lp/lpwork.h"
#include "runtime/vtime.h"

namespace tvk {

template <class T> void LuBuild<T>::bookwork(double w) const {
  if (work) work->work += w * wscale;
}

namespace {

template <class T> void takestep(LuBuild<T> &b, int r, int p, T pivot) {
  LuFactorT<T> *f = b.f;
  f->rowperm[b.k] = r;
  f->colperm[b.k] = p;
  f->udiag[b.k] = pivot;
  f->rowperminv[r] = b.k;
  f->colperminv[p] = b.k;
  f->lcolstart[b.k] = b.ltop;
}

// Work block layout of the triangular phases.
template <class T> void carvetriangular(LuBuild<T> &b) {
  unsigned char *p = b.f->workblock->base;
  size_t m = static_cast<size_t>(b.m);
  b.rwbeg = reinterpret_cast<int64_t *>(p);
  p += 8 * (m + 1);
  b.rwend = reinterpret_cast<int64_t *>(p);
  p += 8 * m;
  b.rowcount = reinterpret_cast<int32_t *>(p);
  p += 4 * m;
  b.colcount = reinterpret_cast<int32_t *>(p);
  p += 4 * m;
  b.stack = reinterpret_cast<int32_t *>(p);
  p += 4 * m;
  b.hlink = reinterpret_cast<int32_t *>(p);
  p += 4 * m;
  b.hfirst = reinterpret_cast<int32_t *>(p);
  p += 4 * m;
  b.hsecond = reinterpret_cast<int32_t *>(p);
  p += 4 * m;
  b.pairs = reinterpret_cast<int32_t *>(p);
}

// Phase 1: row singletons, each with an L column and an empty U row. The
// one column left in a singleton row is read off the row's XOR of the
// positions of its entries in the unpivoted columns (in colcount, which
// phase 2 clears), so that this phase needs no row-wise copy.
template <class T> int rowsingletons(LuBuild<T> &b) {
  LuFactorT<T> *f = b.f;
  int32_t *rowxor = b.colcount;
  int top = 0;
  for (int i = 0; i < b.m; i++)
    if (b.rowcount[i] == 1) b.stack[top++] = i;
  while (top > 0) {
    int r = b.stack[--top];
    if (b.rowcount[r] <= 0) continue;
    b.rowcount[r] = 0;
    int p = rowxor[r];
    // The XOR names the row's one unpivoted column as long as no column
    // lists a row twice, which loading refuses; should that ever fail, the
    // row is passed by as one without a column, never read out of range.
    if (p < 0 || p >= b.m || b.head[p] >= b.n || f->colperminv[p] >= 0) continue;
    int j = b.head[p];
    int64_t at = b.colbeg[j], end = at + b.collen[j];
    while (at < end && (b.rowind[at] != r || b.val[at] == 0)) at++;
    if (at == end) continue;
    T a = static_cast<T>(b.val[at]);
    int64_t len = b.collen[j];
    if (b.nzb + b.ubudget + len > b.ltop) return -1;
    takestep(b, r, p, a);
    f->urowstart[b.k] = 0;
    for (int64_t e = b.colbeg[j], end = e + b.collen[j]; e < end; e++) {
      int r2 = b.rowind[e];
      if (b.val[e] == 0 || f->rowperminv[r2] >= 0) continue;
      b.sidx[b.ltop] = r2;
      b.sval[b.ltop] = static_cast<T>(b.val[e]) / a;
      b.ltop--;
      rowxor[r2] ^= p;
      if (--b.rowcount[r2] == 1) b.stack[top++] = r2;
    }
    b.k++;
  }
  b.lheadcols = b.k;
  return LU_GO;
}

// Phase 2: slacks and structural columns of length 1, with U rows only.
template <class T> int slacksandsingletons(LuBuild<T> &b) {
  LuFactorT<T> *f = b.f;
  int m = b.m;
  for (int p = 0; p < m; p++) {
    if (!b.isslack(p)) continue;
    int s = b.head[p] - b.n;
    if (b.rowcount[s] != m + 1) continue;
    takestep(b, s, p, T(1));
    b.rowcount[s] = 1;
    b.k++;
  }
  b.nindep = b.k;
  for (int p = 0; p < m; p++) {
    if (f->colperminv[p] >= 0) continue;
    if (b.isslack(p)) {
      int s = b.head[p] - b.n;
      takestep(b, s, p, T(1));
      b.rowcount[s] -= m;
      b.k++;
      continue;
    }
    int j = b.head[p];
    if (b.collen[j] != 1 || b.val[b.colbeg[j]] == 0) continue;
    int r = b.rowind[b.colbeg[j]];
    if (b.rowcount[r] > m || f->rowperminv[r] >= 0) continue;
    takestep(b, r, p, static_cast<T>(b.val[b.colbeg[j]]));
    b.k++;
  }
  b.slackend = b.k;

  // U rows of the phase-2 steps in consecutive ranges from 0; urowend
  // serves as their fill pointers.
  int64_t total = 0;
  for (int t = 0; t < b.lheadcols; t++) f->urowstart[t] = 0;
  for (int t = b.lheadcols; t < b.slackend; t++) {
    f->urowstart[t] = total;
    f->urowend[t] = total;
    total += b.rowcount[f->rowperm[t]] - 1;
  }
  if (total > b.ubudget) return -1;
  f->urowstart[b.slackend] = total;
  b.ufill = total;

  // The row-wise copy again, for the unpivoted rows only.
  int64_t pos = b.ubudget;
  for (int i = 0; i < m; i++) {
    b.rwbeg[i] = b.rwend[i] = pos;
    if (f->rowperminv[i] < 0) pos += b.rowcount[i];
  }
  b.rwbeg[m] = pos;
  for (int p = 0; p < m; p++) b.colcount[p] = 0;
  for (int p = 0; p < m; p++) {
    if (f->colperminv[p] >= 0 || b.isslack(p)) continue;
    int j = b.head[p];
    for (int64_t e = b.colbeg[j], end = e + b.collen[j]; e < end; e++) {
      if (b.val[e] == 0) continue;
      int r = b.rowind[e];
      int s = f->rowperminv[r];
      int64_t slot = s >= 0 ? f->urowend[s]++ : b.rwend[r]++;
      b.sidx[slot] = p;
      b.sval[slot] = static_cast<T>(b.val[e]);
      if (s < 0) b.colcount[p]++;
    }
  }
  return LU_GO;
}

// Phase 3: column singletons of the remaining matrix, with U rows only.
template <class T> int columnsingletons(LuBuild<T> &b) {
  LuFactorT<T> *f = b.f;
  int top = 0;
  for (int p = 0; p < b.m; p++)
    if (f->colperminv[p] < 0 && b.colcount[p] == 1) b.stack[top++] = p;
  while (top > 0) {
    int p = b.stack[--top];
    if (b.colcount[p] <= 0) continue;
    b.colcount[p] = 0;
    int j = b.head[p], r = -1;
    T a = 0;
    for (int64_t e = b.colbeg[j], end = e + b.collen[j]; e < end; e++) {
      if (b.val[e] != 0 && f->rowperminv[b.rowind[e]] < 0) {
        r = b.rowind[e];
        a = static_cast<T>(b.val[e]);
        break;
      }
    }
    if (r < 0) continue;
    if (b.ufill + (b.rwend[r] - b.rwbeg[r]) > b.ubudget) return -1;
    takestep(b, r, p, a);
    f->urowstart[b.k] = b.ufill;
    for (int64_t e = b.rwbeg[r]; e < b.rwend[r]; e++) {
      int q = b.sidx[e];
      if (f->colperminv[q] >= 0) continue;
      b.sidx[b.ufill] = q;
      b.sval[b.ufill] = b.sval[e];
      b.ufill++;
      if (--b.colcount[q] == 1) b.stack[top++] = q;
    }
    b.k++;
  }
  b.ltailstart = b.k;
  return LU_GO;
}

}  // namespace

template <class T> int lutriangular(LuBuild<T> &b) {
  int m = b.m;
  carvetriangular(b);
  // The row counts and XORs of the basis columns, through locals: their
  // stores could otherwise alias the record's fields, which would then be
  // read again at every entry.
  const int32_t *head = b.head, *collen = b.collen, *rowind = b.rowind;
  const int64_t *colbeg = b.colbeg;
  const double *val = b.val;
  int32_t *rowcount = b.rowcount;
  const int n = b.n;
  int32_t *rowxor = b.colcount;
  for (int i = 0; i < m; i++) rowcount[i] = rowxor[i] = 0;
  for (int p = 0; p < m; p++) {
    int j = head[p];
    if (j >= n) {
      rowcount[j - n] += m + 1;
      continue;
    }
    for (int64_t e = colbeg[j], end = e + collen[j]; e < end; e++)
      if (val[e] != 0) {
        int r = rowind[e];
        rowcount[r]++;
        rowxor[r] ^= p;
      }
  }
  int rc = rowsingletons(b);
  if (rc != LU_GO) return rc;
  if ((rc = slacksandsingletons(b)) != LU_GO) return rc;
  if ((rc = columnsingletons(b)) != LU_GO) return rc;
  return lupairs(b);
}

template <class T> int lufactor(LpWork *lp, LuFactorT<T> *f, int *nsing, int *status, WorkCounter *work) {
  *nsing = 0;
  *status = 0;
  f->etacount = f->etannz = f->updatecount = 0;
  int m = lp->m;
  if (m <= 0) return 0;
  LuBuild<T> b{};
  b.lp = lp;
  b.f = f;
  b.env = factorenv(lp);
  b.work = work;
  b.m = m;
  b.n = lp->n;
  b.colbeg = lp->colbeg;
  b.collen = lp->collen;
  b.rowind = lp->rowind;
  b.val = lp->val;
  b.head = f->basishead;
  b.u = lp->zerotol;
  b.tau = lp->markowitztol;
  b.wscale = lp->workfactor;
  b.cap = (lp->runiters + lp->itercount == 0 && (lp->warmbasis == 1 || lp->warmbasis == 2)) ? lp->infbound
                                                                                             : 1e99;
  b.sidx = f->storeidx;
  b.sval = f->storeval;
  b.dk0 = -1;
  f->workblock->used = 0;

  b.nzb = 0;
  for (int p = 0; p < m; p++) {
    int j = b.head[p];
    b.nzb += j < b.n ? b.collen[j] : 1;
  }
  double rho = static_cast<double>(b.nzb) / m, g;
  if (m <= 499)
    g = rho * rho;
  else if (m <= 2999)
    g = rho * std::sqrt(rho);
  else if (m <= 9999)
    g = rho * std::pow(rho, 0.25);
  else
    g = rho;
  double want = 2.0 * m * std::min(std::floor(m / 2.0) + 2, g);
  b.ubudget = static_cast<int64_t>(std::floor(std::max(static_cast<double>(f->storecap / 5), want)));
  f->storefree = b.ubudget;
  f->urowval = f->storeval;
  f->urowidx = f->storeidx;
  for (int i = 0; i < m; i++) f->rowperminv[i] = f->colperminv[i] = -1;
  if (b.nzb + b.ubudget >= f->storeend) return -1;
  b.ltop = f->storeend;
  b.lfloor = b.ubudget;

  int rc = lutriangular(b);
  if (rc == LU_GO) rc = lumarkowitz(b);
  if (rc == LU_GO && b.dk0 >= 0) rc = ludense(b);
  if (rc == LU_GO) rc = luassemble(b);
  // Scatter arrays are zero again on every result.
  for (int i = 0; i < m; i++) {
    f->workmark[i] = 0;
    f->workval[i] = 0;
  }
  f->workblock->used = 0;
  f->sdsteps = b.sdsteps;
  f->densesize = b.ds;
  *status = b.status;
  if (rc == 0) *nsing = b.nsing;
  return rc;
}

#define TVK_INSTANTIATE(T)                                                              \
  template void LuBuild<T>::bookwork(double) const;                                     \
  template int lutriangular<T>(LuBuild<T> &);                                           \
  template int lufactor<T>(LpWork *, LuFactorT<T> *, int *, int *, WorkCounter *);
TVK_INSTANTIATE(double)
TVK_INSTANTIATE(quad)
#undef TVK_INSTANTIATE

}  // namespace tvk
