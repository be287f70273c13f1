// Substitution of columns that a quadratic constraint defines as a
// product, a x + q y z (sense) r, for a model solved to local optimality:
// x = r/a - (q/a) y z goes into every linear row (which becomes a quadratic
// constraint) and into the objective, so that the local solver sees one
// column and one constraint fewer. Also the column-flag refresh and the
// edit of the objective's quadratic part that the quadratic reductions
// share.
#include "presolve/prepsubstprod.h"

#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "presolve/prepmodel.h"
#include "presolve/presolvequad.h"
#include "presolve/redlog.h"
#include "runtime/envbuf.h"
#include "runtime/numeric.h"

namespace tvk {

namespace {

constexpr int OOM = 10001;
constexpr double INF = 1e30;
constexpr double UNBOUNDED = -1e100;  // minimum of a term unbounded below
constexpr double ZERO = 1e-13;        // merged coefficients at or below this go
constexpr double OBJZERO = 1e-10;     // objective coefficients at or below this count as 0
constexpr double RANGETOL = 1e-6;
constexpr int32_t CANDFLAGS = PCF_QCLIN | PCF_PRIORITY | PCF_PWL;

struct Trip {
  int32_t a, b;
  double v;
};

bool bylist(const Trip &x, const Trip &y) { return x.a != y.a ? x.a < y.a : x.b < y.b; }

// Sorts t[0..n) by (a, b), sums repeated pairs and drops the sums within
// ZERO; returns the number kept.
int mergetrips(Trip *t, int n) {
  std::sort(t, t + n, bylist);
  int out = 0;
  for (int p = 0; p < n;) {
    Trip s = t[p++];
    while (p < n && t[p].a == s.a && t[p].b == s.b) s.v += t[p++].v;
    if (std::fabs(s.v) > ZERO) t[out++] = s;
  }
  return out;
}

double termmin(int y, int z, const double *lb, const double *ub, double c) {
  return y == z ? mintermsqr(y, lb, ub, c, INF) : mintermbilin(y, z, lb, ub, c, INF);
}

bool isdead(const PresolveModel *pm, int k) {
  return pm->qclinend[k] == pm->qclinbeg[k] && pm->qcqend[k] == pm->qcqbeg[k];
}

// One candidate: column x defined by constraint h as r/a - (q/a) y z.
struct Cand {
  int h, x, y, z;
  double a, q, r;
};

// Whether x = r/a + (-q/a) y z stays within x's bounds over the bounds of
// y and z (up to RANGETOL).
bool rangefits(const PresolveModel *pm, const Cand &c) {
  const double f = -c.q / c.a, s = c.r / c.a;
  double lo = termmin(c.y, c.z, pm->lb, pm->ub, f);
  double neghi = termmin(c.y, c.z, pm->lb, pm->ub, -f);
  const double lbx = pm->lb[c.x], ubx = pm->ub[c.x];
  bool lowok = lbx <= -INF || (lo > UNBOUNDED && lbx <= lo + s + RANGETOL);
  bool upok = ubx >= INF || (neghi > UNBOUNDED && ubx >= -neghi + s - RANGETOL);
  return lowok && upok;
}

// For an inequality a x + q y z <= r: x may be pushed to make it tight
// when moving x that way never hurts the objective or a linear row.
bool tightallowed(PresolveModel *pm, const Cand &c) {
  const double cost = pm->obj[c.x];
  bool rise = cost <= OBJZERO, fall = cost >= -OBJZERO;
  int64_t walked = 0;
  for (const PresolveNz *z = pm->colhead[c.x]; z && (rise || fall); z = z->nextincol) {
    walked++;
    if (z->col < 0 || pm->rowcnt[z->row] < 0) continue;
    if (pm->sense[z->row] == '=') rise = fall = false;
    else if (z->value > 0) rise = false;
    else fall = false;
  }
  prepcharge(pm, 2.0 * static_cast<double>(walked));
  return c.a > 0 ? rise : fall;
}

bool rowholdscand(const PresolveModel *pm, int r, const int32_t *candof) {
  for (const PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow)
    if (z->col >= 0 && candof[z->col] >= 0) return true;
  return false;
}

struct Substitution {
  Env *env;
  PresolveModel *pm;
  WorkCounter *counter;
  Cand *cands = nullptr;
  int ncand = 0;
  int32_t *candof = nullptr;  // per column: index into cands, -1 for none

  void charge(double k) { chargecounter(counter, k * pm->workscale); }
  int findcandidates(Cand *out, int32_t *lincount);
  int rewriterows();
  int fillrow(int r, int k, Trip *prods, int32_t *lcols, double *lvals);
  int moveobjective();
  int finish();
};

int Substitution::findcandidates(Cand *out, int32_t *lincount) {
  const bool dual = env->DualReductions != 0;
  int n = 0;
  int64_t walked = 0;
  for (int h = 0; h < pm->nqc; h++) {
    for (int32_t p = pm->qclinbeg[h]; p < pm->qclinend[h]; p++) lincount[pm->qclinind[p]]++;
    walked += pm->qclinend[h] - pm->qclinbeg[h];
  }
  for (int h = 0; h < pm->nqc; h++) {
    if (pm->qclinend[h] - pm->qclinbeg[h] != 1 || pm->qcqend[h] - pm->qcqbeg[h] != 1) continue;
    Cand c{h, pm->qclinind[pm->qclinbeg[h]], pm->qcqrow[pm->qcqbeg[h]], pm->qcqcol[pm->qcqbeg[h]],
           pm->qclinval[pm->qclinbeg[h]], pm->qcqval[pm->qcqbeg[h]], pm->qcrhs[h]};
    const int x = c.x;
    if (c.a == 0.0 || c.q == 0.0 || pm->colcnt[x] < 0 || x == c.y || x == c.z) continue;
    if (pm->colflags[x] & ~CANDFLAGS) continue;
    // A piecewise-linear cost is not linear in x: substituting x would drop
    // it from the objective.
    if ((pm->colflags[x] & PCF_PWL) || (pm->pwlcnt && pm->pwlcnt[x] > 0)) continue;
    // An integer x would lose its integrality as a function of y and z.
    if (pm->coltype && pm->coltype[x] != 'C') continue;
    if (pm->coltype && (pm->coltype[c.y] == 'B' || pm->coltype[c.z] == 'B')) continue;
    if (lincount[x] != 1) continue;
    if (!rangefits(pm, c)) continue;
    // Taking an inequality as tight is a dual argument.
    if (pm->qcsense[h] != '=' && (!dual || !tightallowed(pm, c))) continue;
    out[n++] = c;
  }
  charge(2.0 * static_cast<double>(walked) + 4.0 * pm->nqc);
  return n;
}

// Row r becomes quadratic constraint k (appended, without room yet):
// its non-candidate entries form the linear part, each candidate entry
// brings the candidate's product.
int Substitution::fillrow(int r, int k, Trip *prods, int32_t *lcols, double *lvals) {
  int nl = 0, nq = 0;
  double side = pm->rhs[r];
  int64_t walked = 0;
  for (PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) {
    walked++;
    if (z->col < 0) continue;
    int j = z->col, t = candof[j];
    if (t < 0) {
      lcols[nl] = j;
      lvals[nl++] = z->value;
    } else {
      const Cand &c = cands[t];
      const double f = -z->value / c.a;
      prods[nq++] = {std::min(c.y, c.z), std::max(c.y, c.z), c.q * f};
      side += f * c.r;
    }
    pm->colcnt[j]--;
    z->col = -1;
  }
  nq = mergetrips(prods, nq);
  charge(6.0 * static_cast<double>(walked) + 3.0 * nq);
  // The linear room holds one entry per product more, as the clean-up of
  // fixed columns expects.
  const int32_t L = pm->qclinbeg[k], Q = pm->qcqbeg[k];
  const int64_t needl = int64_t{L} + nl + nq, needq = int64_t{Q} + nq;
  if (needl > INT32_MAX || needq > INT32_MAX) return 10025;
  if (int rc = prepgrowqcterms(env, pm, needl, needq)) return rc;
  for (int t = 0; t < nl; t++) {
    pm->qclinind[L + t] = lcols[t];
    pm->qclinval[L + t] = lvals[t];
  }
  for (int t = 0; t < nq; t++) {
    pm->qcqrow[Q + t] = prods[t].a;
    pm->qcqcol[Q + t] = prods[t].b;
    pm->qcqval[Q + t] = prods[t].v;
  }
  pm->qclinend[k] = L + nl;
  pm->qclinbeg[k + 1] = static_cast<int32_t>(needl);
  pm->qcqend[k] = Q + nq;
  pm->qcqbeg[k + 1] = static_cast<int32_t>(needq);
  pm->qcsense[k] = pm->sense[r];
  pm->qcrhs[k] = side;
  pm->rowcnt[r] = -2;
  pm->nrowsdel++;
  pm->rowsdropped = 1;  // the row lives on as a constraint, without a record
  charge(2.0 * (nl + nq));
  return 0;
}

int Substitution::rewriterows() {
  int m = 0, longest = 0;
  for (int r = 0; r < pm->nrows; r++) {
    if (pm->rowcnt[r] < 0 || !rowholdscand(pm, r, candof)) continue;
    m++;
    longest = std::max(longest, pm->rowcnt[r]);
  }
  charge(2.0 * static_cast<double>(pm->nnz) + pm->nrows);
  if (m == 0) return 0;
  EnvBuf<Trip> prods;
  EnvBuf<int32_t> lcols;
  EnvBuf<double> lvals;
  if (!prods.make(env, longest) || !lcols.make(env, longest) || !lvals.make(env, longest)) return OOM;
  const int first = pm->nqc;
  if (int rc = prepaddqconstrs(env, pm, m)) return rc;
  int k = first;
  for (int r = 0; r < pm->nrows && k < first + m; r++) {
    if (pm->rowcnt[r] < 0 || !rowholdscand(pm, r, candof)) continue;
    if (int rc = fillrow(r, k++, prods.get(), lcols.get(), lvals.get())) return rc;
  }
  return 0;
}

int Substitution::moveobjective() {
  EnvBuf<int32_t> rows, cols;
  EnvBuf<double> vals;
  if (!rows.make(env, ncand) || !cols.make(env, ncand) || !vals.make(env, ncand)) return OOM;
  int n = 0;
  for (int t = 0; t < ncand; t++) {
    const Cand &c = cands[t];
    const double cost = pm->obj[c.x];
    pm->obj[c.x] = 0.0;
    if (std::fabs(cost) <= OBJZERO) continue;
    pm->objconst += cost / c.a * c.r;
    rows[n] = c.y;
    cols[n] = c.z;
    vals[n++] = -cost / c.a * c.q;
  }
  charge(3.0 * ncand);
  if (n == 0) return 0;
  return prepqobjaddterms(env, pm, n, rows.get(), cols.get(), vals.get());
}

int Substitution::finish() {
  for (int t = 0; t < ncand; t++) {
    const Cand &c = cands[t];
    if (int rc = redlogproduct(env, pm, c.x, c.y, c.z, -c.q / c.a, c.r / c.a)) return rc;
    pm->qclinend[c.h] = pm->qclinbeg[c.h];
    pm->qcqend[c.h] = pm->qcqbeg[c.h];
    pm->qcrhs[c.h] = 0.0;
    pm->colcnt[c.x] = -3;
    pm->ncolsdel++;
  }
  charge(4.0 * ncand);
  // A rewritten row whose products cancelled is only a side condition now.
  const double tol = env->FeasibilityTol;
  for (int k = 0; k < pm->nqc; k++) {
    if (!isdead(pm, k)) continue;
    double s = pm->qcrhs[k];
    if (s < -tol || (pm->qcsense[k] == '=' && s > tol)) return 3;
  }
  prepqccompact(pm);
  updateqcolflags(pm, counter);
  return 0;
}

}  // namespace

void updateqcolflags(PresolveModel *pm, WorkCounter *counter) {
  const int n = pm->ncols;
  const bool qobj = pm->qdiag != nullptr;
  int32_t clear = PCF_QCQUAD | PCF_QCLIN | (qobj ? PCF_QOBJ : 0);
  for (int j = 0; j < n; j++) pm->colflags[j] &= ~clear;
  int64_t walked = n;
  for (int k = 0; k < pm->nqc; k++) {
    for (int32_t p = pm->qcqbeg[k]; p < pm->qcqend[k]; p++) {
      pm->colflags[pm->qcqrow[p]] |= PCF_QCQUAD;
      pm->colflags[pm->qcqcol[p]] |= PCF_QCQUAD;
    }
    for (int32_t p = pm->qclinbeg[k]; p < pm->qclinend[k]; p++) pm->colflags[pm->qclinind[p]] |= PCF_QCLIN;
    walked += (pm->qcqend[k] - pm->qcqbeg[k]) + (pm->qclinend[k] - pm->qclinbeg[k]);
  }
  if (qobj) {
    for (int j = 0; j < n; j++) {
      int cnt = pm->qcnt ? pm->qcnt[j] : 0;
      if (pm->qdiag[j] != 0.0 || cnt > 0) pm->colflags[j] |= PCF_QOBJ;
      walked += cnt;
    }
  }
  chargecounter(counter, static_cast<double>(walked) * pm->workscale);
}

int prepqobjaddterms(Env *env, PresolveModel *pm, int count, const int32_t *rows, const int32_t *cols,
                     const double *coef) {
  const int n = pm->ncols;
  const int cap = std::max(pm->colcap, n);
  int64_t old = 0;
  if (pm->qdiag && pm->qcnt && pm->qbeg)
    for (int j = 0; j < n; j++) old += pm->qcnt[j];
  int64_t total = old + 2 * int64_t{count};
  if (total > INT32_MAX) return 10025;
  EnvBuf<Trip> all;
  EnvBuf<double> diag;
  EnvBuf<int32_t> beg, cnt;
  if (!all.make(env, total) || !diag.make(env, cap) || !beg.make(env, int64_t{cap} + 1) || !cnt.make(env, cap))
    return OOM;
  int m = 0;
  if (pm->qdiag) {
    std::copy(pm->qdiag, pm->qdiag + n, diag.get());
    if (pm->qcnt && pm->qbeg)
      for (int j = 0; j < n; j++)
        for (int e = 0; e < pm->qcnt[j]; e++) all[m++] = {j, pm->qind[pm->qbeg[j] + e], pm->qval[pm->qbeg[j] + e]};
  }
  for (int t = 0; t < count; t++) {
    int i = rows[t], j = cols[t];
    if (i == j) {
      diag[i] += 2.0 * coef[t];
    } else {
      all[m++] = {i, j, coef[t]};
      all[m++] = {j, i, coef[t]};
    }
  }
  m = mergetrips(all.get(), m);
  EnvBuf<int32_t> ind;
  EnvBuf<double> val;
  if (!ind.make(env, m) || !val.make(env, m)) return OOM;
  for (int t = 0; t < m; t++) {
    ind[t] = all[t].b;
    val[t] = all[t].v;
    cnt[all[t].a]++;
  }
  for (int j = 0, pos = 0; j <= cap; j++) {
    beg[j] = pos;
    if (j < cap) pos += cnt[j];
  }
  for (int j = 0; j < n; j++)
    if (std::fabs(diag[j]) <= ZERO) diag[j] = 0.0;
  // Everything is in place: swap the new part in.
  envfreep(env, &pm->qdiag);
  envfreep(env, &pm->qbeg);
  envfreep(env, &pm->qcnt);
  envfreep(env, &pm->qind);
  envfreep(env, &pm->qval);
  pm->qdiag = diag.release();
  pm->qbeg = beg.release();
  pm->qcnt = cnt.release();
  pm->qind = ind.release();
  pm->qval = val.release();
  pm->qcap = std::max(m, 1);
  for (int j = 0; j < n; j++) {
    pm->colflags[j] &= ~PCF_QOBJ;
    if (pm->qdiag[j] != 0.0 || pm->qcnt[j] > 0) pm->colflags[j] |= PCF_QOBJ;
  }
  prepcharge(pm, 4.0 * static_cast<double>(total) + 2.0 * n);
  return 0;
}

int substprodcols(Env *env, PresolveModel *pm, WorkCounter *counter) {
  // The rows are rewritten through the linked form.
  if (pm->compressed || pm->nqc == 0) return 0;
  Substitution s{env, pm, counter};
  const int n = pm->ncols;
  updateqcolflags(pm, counter);
  EnvBuf<Cand> cands;
  EnvBuf<int32_t> candof, lincount;
  if (!cands.make(env, pm->nqc) || !candof.make(env, n) || !lincount.make(env, n)) return OOM;
  s.ncand = s.findcandidates(cands.get(), lincount.get());
  if (s.ncand == 0) return 0;
  s.cands = cands.get();
  s.candof = candof.get();
  for (int j = 0; j < n; j++) candof[j] = -1;
  for (int t = 0; t < s.ncand; t++) candof[cands[t].x] = t;
  s.charge(1.0 * n + s.ncand);
  if (int rc = s.rewriterows()) return rc;
  if (int rc = s.moveobjective()) return rc;
  return s.finish();
}

}  // namespace tvk
