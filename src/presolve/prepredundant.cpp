// Rows implied by a nonnegative combination of two others. Every row with
// two or more entries gets the signature sum_k a_k / (k + 1.3712) over its
// column indices k, divided by the magnitude of its leading coefficient (the
// one of its lowest column index); a combination that cancels a shared
// column has a signature that follows from the two rows' own, so candidates
// are found by a binary search among the sorted inequality rows and compared
// entry by entry only on a match.
#include "presolve/prepredundant.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "env/env.h"
#include "mip/mipbuf.h"
#include "presolve/prepmodel.h"
#include "presolve/prepstack.h"
#include "presolve/prepsubsume.h"
#include "runtime/sort.h"

namespace tvk {

namespace {

// Lowest and second-lowest column of a row with their coefficients.
struct Lead {
  int32_t col[2];
  double val[2];
};

struct Redundant {
  PresolveModel *pm;
  MipBuf<double> sig, keys;
  MipBuf<Lead> lead;
  MipBuf<int32_t> sorted, touched;
  int nsorted = 0;
  Redundant(PresolveModel *p, Env *e) : pm(p), sig(e), keys(e), lead(e), sorted(e), touched(e) {}

  void signature(int r) {
    Lead &l = lead[r];
    l = Lead{{-1, -1}, {0.0, 0.0}};
    double sum = 0.0;
    for (const PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) {
      if (z->col < 0) continue;
      int j = z->col;
      sum += z->value / (j + 1.3712);
      if (l.col[0] < 0 || j < l.col[0]) {
        l.col[1] = l.col[0], l.val[1] = l.val[0];
        l.col[0] = j, l.val[0] = z->value;
      } else if (l.col[1] < 0 || j < l.col[1]) {
        l.col[1] = j, l.val[1] = z->value;
      }
    }
    sig[r] = sum / std::fabs(l.val[0]);
  }

  // The lowest column of row r other than c, with its coefficient.
  void leadother(int r, int c, int *col, double *val) const {
    const Lead &l = lead[r];
    int k = l.col[0] == c ? 1 : 0;
    *col = l.col[k];
    *val = l.val[k];
  }

  // d p + s q - y / |lead of y| has no entry of magnitude 1e-10 or more.
  bool same(int y, int p, double d, int q, double s) {
    double *acc = pm->accum;
    int32_t *mark = pm->marks;
    int n = 0;
    auto add = [&](int r, double f) {
      int walked = 0;
      for (const PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) {
        if (z->col < 0) continue;
        walked++;
        if (!mark[z->col]) mark[z->col] = 1, touched[n++] = z->col;
        acc[z->col] += f * z->value;
      }
      return walked;
    };
    int wy = add(y, -1.0 / std::fabs(lead[y].val[0]));
    int wpq = add(p, d) + add(q, s);
    prepcharge(pm, 3.0 * wy + 11.0 * wpq);
    bool equal = true;
    for (int k = 0; k < n; k++) {
      int j = touched[k];
      if (std::fabs(acc[j]) >= 1e-10) equal = false;
      acc[j] = 0.0;
      mark[j] = 0;
    }
    return equal;
  }

  // First position of the sorted rows whose signature is at least v.
  int lowerbound(double v) {
    int lo = 0, hi = nsorted;
    while (lo < hi) {
      int mid = lo + (hi - lo) / 2;
      prepcharge(pm, 2.0);
      if (keys[mid] < v) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  }
};

}  // namespace

int prepredundant(PresolveModel *pm, Env *env) {
  if (pm->compressed || pm->nrows < 10) return 0;
  const int m = pm->nrows, n = pm->ncols;
  int ineq = 0;
  for (int r = 0; r < m; r++) ineq += pm->rowcnt[r] > 0 && pm->sense[r] == '<';
  if (ineq <= 9) return 0;

  Redundant R(pm, env);
  MipBuf<int64_t> hist(env);
  if (!R.sig.alloc(m, 0.0) || !R.keys.alloc(m, 0.0) || !R.lead.alloc(m, Lead{{-1, -1}, {0.0, 0.0}}) ||
      !R.sorted.alloc(m, 0) || !R.touched.alloc(static_cast<size_t>(n), 0) ||
      !hist.alloc(static_cast<size_t>(m) + 1, 0))
    return 10001;

  // Budget and the column cut-off: pairing through a column of j entries
  // costs about j (j - 1) row pairs.
  int64_t nnz = 0;
  int maxcnt = 0;
  for (int j = 0; j < n; j++) {
    int k = pm->colcnt[j];
    if (k <= 0) continue;
    nnz += k;
    hist[std::min(k, m)]++;
    maxcnt = std::max(maxcnt, std::min(k, m));
  }
  prepcharge(pm, 2.0 * n + m);
  const double budget = (10.0 * static_cast<double>(nnz) + 1000.0) / std::log2(static_cast<double>(ineq));
  int cutoff = 1;
  double pairs = 0.0;
  for (int k = 2; k <= maxcnt; k++) {
    pairs += static_cast<double>(hist[k]) * k * (k - 1);
    if (pairs > budget) break;
    cutoff = k;
  }
  if (cutoff < 2) return 0;

  for (int r = 0; r < m; r++) {
    if (pm->rowcnt[r] <= 1) continue;
    R.signature(r);
    prepcharge(pm, 6.0 * pm->rowcnt[r]);
    if (pm->sense[r] == '<') {
      R.keys[R.nsorted] = R.sig[r];
      R.sorted[R.nsorted++] = r;
    }
  }
  sortdblint(R.nsorted, R.keys.p, R.sorted.p);

  int64_t lookups = 0;
  int removed = 0;
  for (int p = 0; p < m; p++) {
    if (pm->rowcnt[p] <= 1) continue;
    if (removed == 0 && lookups > budget / 10) break;
    for (const PresolveNz *zp = pm->rowhead[p]; zp && pm->rowcnt[p] > 1; zp = zp->nextinrow) {
      int c = zp->col;
      if (c < 0 || pm->colcnt[c] > cutoff) continue;
      for (const PresolveNz *zq = pm->colhead[c]; zq; zq = zq->nextincol) {
        int q = zq->row;
        if (zq->col < 0 || q == p || pm->rowcnt[q] <= 1) continue;
        prepcharge(pm, 6.0);
        if (pm->sense[p] == '=' && pm->sense[q] == '<') continue;
        if (pm->sense[p] == pm->sense[q] && q < p) continue;
        // p + s q cancels c; scaled by d its leading coefficient has
        // magnitude 1, as the signatures assume.
        prepcharge(pm, 12.0);
        double s = -zp->value / zq->value, vp, vq;
        int cp, cq;
        R.leadother(p, c, &cp, &vp);
        R.leadother(q, c, &cq, &vq);
        int low = std::min(cp, cq);
        double v = (cp == low ? vp : 0.0) + s * (cq == low ? vq : 0.0);
        if (std::fabs(v) <= 1e-6) continue;
        double d = 1.0 / std::fabs(v);
        s *= d;
        if (d < 1e-4 || d > 1e4 || std::fabs(s) < 1e-4 || std::fabs(s) > 1e4) continue;
        if (!(s > 0 || pm->sense[q] == '=')) continue;
        double u = std::fabs(R.lead[p].val[0]) * d * R.sig[p] + std::fabs(R.lead[q].val[0]) * s * R.sig[q];
        double delta = std::fabs(u) > 1e-5 ? std::fabs(u) * 1e-10 : 1e-15;
        double side = d * pm->rhs[p] + s * pm->rhs[q];
        lookups++;
        for (int k = R.lowerbound(u - delta); k < R.nsorted && R.keys[k] <= u + delta; k++) {
          int y = R.sorted[k];
          if (y == p || y == q || pm->rowcnt[y] <= 0) continue;
          if (side > pm->rhs[y] / std::fabs(R.lead[y].val[0]) + 1e-10) continue;
          if (!R.same(y, p, d, q, s)) continue;
          preppushrowcols(pm->stacks, pm, y);
          prepremoveredundantrow(pm, y);
          removed++;
        }
      }
    }
  }
  return 0;
}

}  // namespace tvk
