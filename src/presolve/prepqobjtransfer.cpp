// Adds multiples of quadratic equalities to the objective. An equality
// q(x) + l(x) = r holds on every feasible point, so K (q + l - r) may be
// added to the objective without changing it there; K is chosen so that
// objective quadratic terms cancel. The result is kept only when it cannot
// make a convex objective non-convex: a convex objective must end as a sum
// of nonnegative squares.
#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "presolve/prepmodel.h"
#include "presolve/prepstack.h"
#include "presolve/presolvequad.h"
#include "runtime/envbuf.h"
#include "runtime/malloc.h"

namespace tvk {

namespace {

constexpr double TINYTERM = 1e-13;  // a term whose doubled value is this small is dropped
constexpr double MINCOEF = 1e-6;    // smallest constraint coefficient a candidate comes from
constexpr double MAXRATIO = 1e6;    // largest candidate multiple
constexpr double RUNWIDTH = 1e-10;  // candidates this close count as one value

bool live(const PresolveModel *pm, int j) { return pm->colcnt[j] >= 0; }

// Objective terms (j, k), k >= j, per column in order of k: a square holds
// 0.5 d_j, a product the value v of its contribution v x_j x_k.
struct Table {
  EnvBuf<int32_t> beg, part;
  EnvBuf<double> val;
  int n = 0;

  int find(int j, int k) const {
    const int32_t *b = part.get() + beg[j], *e = part.get() + beg[j + 1];
    const int32_t *p = std::lower_bound(b, e, k);
    return p != e && *p == k ? static_cast<int>(p - part.get()) : -1;
  }
};

int products(const PresolveModel *pm, int j) { return pm->qbeg && pm->qcnt ? pm->qcnt[j] : 0; }

// The table, with repeated partners of a column merged. 0 or 10001.
int buildtable(Env *env, PresolveModel *pm, Table *t) {
  const int n = pm->ncols;
  int64_t size = 0;
  for (int j = 0; j < n; j++)
    if (live(pm, j)) size += (pm->qdiag[j] != 0.0) + products(pm, j);
  if (!t->beg.make(env, int64_t{n} + 1) || !t->part.make(env, size) || !t->val.make(env, size)) return 10001;
  t->n = n;
  int32_t at = 0;
  for (int j = 0; j < n; j++) {
    t->beg[j] = at;
    if (!live(pm, j)) continue;
    if (pm->qdiag[j] != 0.0) {
      t->part[at] = j;
      t->val[at++] = 0.5 * pm->qdiag[j];
    }
    int32_t first = at;
    for (int e = 0; e < products(pm, j); e++) {
      int k = pm->qind[pm->qbeg[j] + e];
      if (k <= j || !live(pm, k)) continue;
      t->part[at] = k;
      t->val[at++] = pm->qval[pm->qbeg[j] + e];
    }
    // Order the products by partner (insertion: lists are short), merging repeats.
    for (int32_t p = first + 1; p < at; p++)
      for (int32_t q = p; q > first && t->part[q - 1] > t->part[q]; q--) {
        std::swap(t->part[q - 1], t->part[q]);
        std::swap(t->val[q - 1], t->val[q]);
      }
    int32_t w = first;
    for (int32_t p = first; p < at; p++) {
      if (w > first && t->part[w - 1] == t->part[p]) {
        t->val[w - 1] += t->val[p];
        continue;
      }
      t->part[w] = t->part[p];
      t->val[w++] = t->val[p];
    }
    at = w;
    prepcharge(pm, 3.0 * products(pm, j) + 2.0);
  }
  t->beg[n] = at;
  return 0;
}

bool nonconvex(const PresolveModel *pm, const Table &t) {
  auto square = [&](int j) { return 0.5 * pm->qdiag[j]; };
  for (int j = 0; j < t.n; j++)
    for (int32_t p = t.beg[j]; p < t.beg[j + 1]; p++) {
      int k = t.part[p];
      if (k == j && t.val[p] < -TINYTERM) return true;
      if (k != j && square(j) <= TINYTERM && square(k) <= TINYTERM) return true;
    }
  return false;
}

// The most frequent candidate: runs of the descending order within
// RUNWIDTH of their first value; the longest run, on equal length the one
// of smaller magnitude.
double mostfrequent(double *c, int m) {
  std::sort(c, c + m, [](double x, double y) { return x > y; });
  double best = 0.0;
  int bestlen = 0;
  for (int i = 0; i < m;) {
    int e = i + 1;
    while (e < m && c[i] - c[e] <= RUNWIDTH) e++;
    if (e - i > bestlen || (e - i == bestlen && std::fabs(c[i]) < std::fabs(best))) {
      bestlen = e - i;
      best = c[i];
    }
    i = e;
  }
  return best;
}

struct Transfer {
  Env *env = nullptr;
  PresolveModel *pm = nullptr;
  Table t;
  EnvBuf<int32_t> pos;    // table position of each term of the constraint
  EnvBuf<double> cand;
  EnvBuf<double> dobj;    // linear objective changes
  double dconst = 0.0;
  bool any = false;

  int make() {
    int64_t longest = 1;
    for (int k = 0; k < pm->nqc; k++) longest = std::max<int64_t>(longest, pm->qcqend[k] - pm->qcqbeg[k]);
    if (int rc = buildtable(env, pm, &t)) return rc;
    if (!pos.make(env, longest) || !cand.make(env, longest) || !dobj.make(env, pm->ncols)) return 10001;
    return 0;
  }

  void equality(int k) {
    int32_t q0 = pm->qcqbeg[k], qe = pm->qcqend[k];
    // A piecewise-linear objective column has no plain linear coefficient
    // to take the transfer.
    for (int32_t p = pm->qclinbeg[k]; p < pm->qclinend[k]; p++)
      if (pm->colflags[pm->qclinind[p]] & PCF_PWL) return;
    int m = 0;
    for (int32_t q = q0; q < qe; q++) {
      int i = std::min(pm->qcqrow[q], pm->qcqcol[q]), j = std::max(pm->qcqrow[q], pm->qcqcol[q]);
      int p = t.find(i, j);
      if (p < 0) return;
      pos[q - q0] = p;
      double a = pm->qcqval[q];
      if (std::fabs(a) <= MINCOEF) continue;
      double c = -t.val[p] / a;
      if (std::fabs(c) <= MAXRATIO) cand[m++] = c;
    }
    prepcharge(pm, 6.0 * (qe - q0));
    if (m == 0) return;
    double K = mostfrequent(cand.get(), m);
    if (std::fabs(K) <= MINCOEF) return;
    for (int32_t q = q0; q < qe; q++) {
      double &v = t.val[pos[q - q0]], d = K * pm->qcqval[q];
      v += d;
      if (std::fabs(v) <= std::fabs(d) * 1e-15) v = 0.0;
    }
    for (int32_t p = pm->qclinbeg[k]; p < pm->qclinend[k]; p++) dobj[pm->qclinind[p]] += K * pm->qclinval[p];
    dconst -= K * pm->qcrhs[k];
    any = true;
  }

  // Every term left is a square with a nonnegative value.
  bool diagonal() const {
    for (int j = 0; j < t.n; j++)
      for (int32_t p = t.beg[j]; p < t.beg[j + 1]; p++)
        if (std::fabs(2.0 * t.val[p]) > TINYTERM && (t.part[p] != j || t.val[p] < 0)) return false;
    return true;
  }

  void push(int j) {
    if (pm->stacks) preppushcol(pm->stacks, j);
  }

  // Writes the table back into the objective lists in place (terms only
  // vanish); returns whether any quadratic term remains.
  bool writeback(EnvBuf<int32_t> &seen) {
    const int n = pm->ncols;
    auto kept = [](double v) { return std::fabs(2.0 * v) > TINYTERM; };
    int vanished = 0;
    for (int j = 0; j < n; j++)
      for (int32_t p = t.beg[j]; p < t.beg[j + 1]; p++) vanished += !kept(t.val[p]);
    bool left = false;
    for (int j = 0; j < n; j++) {
      if (!live(pm, j)) continue;
      int sq = t.find(j, j);
      if (sq >= 0) pm->qdiag[j] = kept(t.val[sq]) ? 2.0 * t.val[sq] : 0.0;
      int w = 0;
      for (int e = 0; e < products(pm, j); e++) {
        int32_t at = pm->qbeg[j] + e;
        int k = pm->qind[at];
        double v = pm->qval[at];
        if (live(pm, k)) {
          if (seen[k] == j + 1) continue;  // a repeat: its value went to the first entry
          seen[k] = j + 1;
          int p = t.find(std::min(j, k), std::max(j, k));
          if (p >= 0) v = t.val[p];
          if (!kept(v)) continue;
        }
        pm->qind[pm->qbeg[j] + w] = k;
        pm->qval[pm->qbeg[j] + w++] = v;
      }
      if (pm->qcnt) pm->qcnt[j] = w;
      if (dobj[j] != 0.0) {
        pm->obj[j] += dobj[j];
        push(j);
      }
      bool quad = pm->qdiag[j] != 0.0 || w > 0;
      left = left || quad;
      if (!quad && (pm->colflags[j] & PCF_QOBJ)) {
        pm->colflags[j] &= ~PCF_QOBJ;
        push(j);
      }
      prepcharge(pm, 4.0 * products(pm, j) + 3.0);
    }
    pm->objconst += dconst;
    pm->nqobjdel += vanished;
    return left;
  }
};

bool hasquadterm(const PresolveModel *pm) {
  if (!pm->qdiag) return false;
  for (int j = 0; j < pm->ncols; j++)
    if (live(pm, j) && (pm->qdiag[j] != 0.0 || products(pm, j) > 0)) return true;
  return false;
}

void dropquadratic(Env *env, PresolveModel *pm) {
  envfreearray(env, pm->qdiag);
  envfreearray(env, pm->qbeg);
  envfreearray(env, pm->qcnt);
  envfreearray(env, pm->qind);
  envfreearray(env, pm->qval);
  pm->qdiag = nullptr;
  pm->qbeg = pm->qcnt = pm->qind = nullptr;
  pm->qval = nullptr;
  pm->qcap = 0;
}

}  // namespace

int prepqobjtransfer(Env *env, PresolveModel *pm) {
  bool equalities = false;
  for (int k = 0; k < pm->nqc && !equalities; k++) equalities = pm->qcsense[k] == '=' && pm->qcqend[k] > pm->qcqbeg[k];
  if (!equalities || !hasquadterm(pm)) return 0;
  Transfer x;
  x.env = env;
  x.pm = pm;
  if (int rc = x.make()) return rc;
  const bool wasnonconvex = nonconvex(pm, x.t);
  for (int k = 0; k < pm->nqc; k++)
    if (pm->qcsense[k] == '=' && pm->qcqend[k] > pm->qcqbeg[k]) x.equality(k);
  if (!x.any || (!wasnonconvex && !x.diagonal())) return 0;
  EnvBuf<int32_t> seen;
  if (!seen.make(env, pm->ncols)) return 10001;
  if (!x.writeback(seen)) dropquadratic(env, pm);
  return 0;
}

}  // namespace tvk
