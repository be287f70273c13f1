// Aggregation of columns through quadratic equalities: a continuous column
// x that lives only in the linear part of one quadratic equality
// a x + g = r is the function (r - g)/a of the other columns. When the
// equality implies both bounds of x, x and the equality go; when it implies
// one and x costs nothing, the equality relaxes to the inequality that keeps
// the other bound. The cost of x moves onto the remaining columns; in
// convex mode only where the objective stays convex, which the
// semi-definiteness test of a quadratic form decides.
#include <algorithm>
#include <cmath>

#include "barrier/barfactor.h"
#include "barrier/qpsd.h"
#include "env/env.h"
#include "model/model.h"
#include "model/pdata.h"
#include "presolve/prepmodel.h"
#include "presolve/prepstack.h"
#include "presolve/prepsubstprod.h"
#include "presolve/presolvequad.h"
#include "presolve/qcpconvert.h"
#include "presolve/redlog.h"
#include "runtime/envbuf.h"
#include "runtime/numeric.h"

namespace tvk {

namespace {

constexpr int OOM = 10001;
constexpr double INF = 1e30;
constexpr double UNBOUNDED = -1e100;
constexpr double ZERO = 1e-13;
constexpr double OBJZERO = 1e-10;
constexpr double BOUNDTOL = 1e-6;
constexpr double FORMZERO = 1e-10;
constexpr int64_t PSDSEED = 20230202;
constexpr int32_t CANDFLAGS = PCF_QCLIN | PCF_PRIORITY;

double snap(double v) { return std::fabs(v) <= FORMZERO ? 0.0 : v; }

// The full test: the factorisation of s Q over the model's variables, every
// column of a product given its (zero) square. *ispsd is left 0 when a
// column lies beyond the model's variables or a limit stopped the
// factorisation.
int factorcheck(Model *model, int s, int n, int ncols, const int32_t *rows, const int32_t *cols, const double *vals,
                int *ispsd, WorkCounter *counter) {
  Env *env = model->env;
  const int nvars = model->pdata ? model->pdata->numvars : 0;
  EnvBuf<int> r, c, mark;
  EnvBuf<double> v;
  if (!r.make(env, 2 * int64_t{n}) || !c.make(env, 2 * int64_t{n}) || !v.make(env, 2 * int64_t{n}) ||
      !mark.make(env, ncols))
    return OOM;
  for (int t = 0; t < n; t++) {
    if (rows[t] >= nvars || cols[t] >= nvars) return 0;
    r[t] = rows[t];
    c[t] = cols[t];
    v[t] = s * vals[t];
  }
  int cnt = n;
  addzerodiagterms(&cnt, r.get(), c.get(), v.get(), mark.get());
  int64_t old = 0, unused = 0;
  setmodelseed(model, PSDSEED, &old);
  BarrierWork *w = nullptr;
  BarrierFactor *f = nullptr;
  int rc = factorqmatrix(model, &w, &f, 1, cnt, r.get(), c.get(), v.get(), counter);
  setmodelseed(model, old, &unused);
  if (rc) {
    freepsdcheckrecs(env, w, f);
    return rc;
  }
  if (f) {
    double adj = 0.0;
    for (int p = 0; p < f->n; p++) adj = std::max(adj, f->diagadjust[p]);
    *ispsd = adj <= env->PSDTol;
  }
  freepsdcheckrecs(env, w, f);
  return 0;
}

// The implied range of x = (r - rest)/a over the bounds of the rest of
// constraint h, and which sides of x's own bounds it implies.
struct Implied {
  bool low, up;
};

Implied impliedsides(PresolveModel *pm, int h, int32_t pos, double a) {
  const double *lb = pm->lb, *ub = pm->ub;
  const int x = pm->qclinind[pos];
  const int32_t qb = pm->qcqbeg[h];
  const int nq = pm->qcqend[h] - qb;
  int mininf = 0, maxinf = 0;
  double work = 0.0;
  double lo = minactivityquadcount(nq, pm->qcqrow + qb, pm->qcqcol + qb, pm->qcqval + qb, 0, nullptr, nullptr, lb, 1.0,
                                   ub, &mininf, &work);
  double neghi = minactivityquadcount(nq, pm->qcqrow + qb, pm->qcqcol + qb, pm->qcqval + qb, 0, nullptr, nullptr, lb,
                                      -1.0, ub, &maxinf, &work);
  for (int32_t p = pm->qclinbeg[h]; p < pm->qclinend[h]; p++) {
    if (p == pos) continue;
    int j = pm->qclinind[p];
    double v = pm->qclinval[p];
    double m = mintermlin(j, lb, ub, v, INF), nm = mintermlin(j, lb, ub, -v, INF);
    if (m <= UNBOUNDED) mininf++;
    else lo += m;
    if (nm <= UNBOUNDED) maxinf++;
    else neghi += nm;
  }
  prepcharge(pm, work + 4.0 * (pm->qclinend[h] - pm->qclinbeg[h]));
  const double r = pm->qcrhs[h], hi = -neghi;
  // x = (r - rest)/a: its smallest value comes from the largest rest when
  // a > 0 and from the smallest when a < 0.
  const bool lowfinite = a > 0 ? maxinf == 0 : mininf == 0;
  const bool upfinite = a > 0 ? mininf == 0 : maxinf == 0;
  double xlo = a > 0 ? (r - hi) / a : (r - lo) / a;
  double xhi = a > 0 ? (r - lo) / a : (r - hi) / a;
  xlo = std::nextafter(xlo, -HUGE_VAL);
  xhi = std::nextafter(xhi, HUGE_VAL);
  Implied s;
  s.low = lb[x] <= -INF || (lowfinite && lb[x] <= xlo + BOUNDTOL);
  s.up = ub[x] >= INF || (upfinite && ub[x] >= xhi - BOUNDTOL);
  return s;
}

struct Aggregation {
  Env *env;
  PresolveModel *pm;
  bool convex;
  EnvBuf<int32_t> lincount{};  // per column: occurrences in linear parts
  EnvBuf<char> cand{};
  EnvBuf<double> dense{};      // 2 ncols, the form test's scratch
  GrowBuf<int32_t> qrows{nullptr}, qcols{nullptr};
  GrowBuf<double> qvals{nullptr};
  bool anyemptied = false;

  int setup();
  int curvature(int h, int s, int *ok);
  int choose(int h, int32_t *pos, Implied *sides);
  int apply(int h, int32_t pos, Implied sides);
  void relax(int h, int32_t pos, Implied sides);
  void pushcols(int h);
};

int Aggregation::setup() {
  const int n = pm->ncols;
  if (!lincount.make(env, n) || !cand.make(env, n) || (convex && !dense.make(env, 2 * int64_t{n}))) return OOM;
  qrows.env = qcols.env = qvals.env = env;
  EnvBuf<char> inquad, eqlin;  // in a quadratic term; in an equality's linear part
  if (!inquad.make(env, n) || !eqlin.make(env, n)) return OOM;
  int64_t walked = 0;
  for (int k = 0; k < pm->nqc; k++) {
    for (int32_t p = pm->qcqbeg[k]; p < pm->qcqend[k]; p++) inquad[pm->qcqrow[p]] = inquad[pm->qcqcol[p]] = 1;
    for (int32_t p = pm->qclinbeg[k]; p < pm->qclinend[k]; p++) {
      lincount[pm->qclinind[p]]++;
      if (pm->qcsense[k] == '=') eqlin[pm->qclinind[p]] = 1;
    }
    walked += (pm->qcqend[k] - pm->qcqbeg[k]) + (pm->qclinend[k] - pm->qclinbeg[k]);
  }
  const int limit = std::min(n, pm->ncols0);
  for (int j = 0; j < limit; j++) {
    if (pm->colcnt[j] != 0 || !eqlin[j] || inquad[j]) continue;
    if (pm->coltype && pm->coltype[j] != 'C') continue;
    if (pm->colflags[j] & ~CANDFLAGS) continue;
    // A cost held as one linear piece would be lost with the column.
    if (pm->pwlcnt && pm->pwlcnt[j] > 0) continue;
    if (pm->qdiag && (pm->qdiag[j] != 0.0 || (pm->qcnt && pm->qcnt[j] > 0))) continue;
    cand[j] = 1;
  }
  prepcharge(pm, 2.0 * static_cast<double>(walked) + 3.0 * n);
  return 0;
}

// ok = 1 when s times the quadratic part of h is positive semi-definite.
int Aggregation::curvature(int h, int s, int *ok) {
  const int32_t qb = pm->qcqbeg[h];
  return isqformpsd(pm->model, s, pm->qcqend[h] - qb, pm->ncols, dense.get(), pm->qcqrow + qb, pm->qcqcol + qb,
                    pm->qcqval + qb, 1, ok, pm->workcounter);
}

// The first acceptable column of h's linear part; *pos = -1 for none.
int Aggregation::choose(int h, int32_t *pos, Implied *sides) {
  *pos = -1;
  int psd = -1, nsd = -1;
  for (int32_t p = pm->qclinbeg[h]; p < pm->qclinend[h]; p++) {
    const int x = pm->qclinind[p];
    const double a = pm->qclinval[p], c = pm->obj[x];
    if (!cand[x] || lincount[x] != 1 || a == 0.0) continue;
    const bool costly = std::fabs(c) > OBJZERO;
    // The cost c x becomes (c/a) r - (c/a) g: convex when -(c/a) times the
    // quadratic part of g is.
    if (convex && costly) {
      int *verdict = c * a > 0 ? &nsd : &psd;
      if (*verdict < 0) {
        if (int rc = curvature(h, c * a > 0 ? -1 : 1, verdict)) return rc;
      }
      if (!*verdict) continue;
    }
    Implied s{true, true};
    if (pm->lb[x] > -INF || pm->ub[x] < INF) s = impliedsides(pm, h, p, a);
    if ((s.low && s.up) || ((s.low || s.up) && !costly)) {
      *pos = p;
      *sides = s;
      return 0;
    }
  }
  return 0;
}

void Aggregation::pushcols(int h) {
  if (!pm->stacks) return;
  for (int32_t p = pm->qclinbeg[h]; p < pm->qclinend[h]; p++) preppushcol(pm->stacks, pm->qclinind[p]);
  for (int32_t p = pm->qcqbeg[h]; p < pm->qcqend[h]; p++) {
    preppushcol(pm->stacks, pm->qcqrow[p]);
    preppushcol(pm->stacks, pm->qcqcol[p]);
  }
}

// x leaves h, which keeps x's bound that h does not imply:
// x = r/a - (1/a) rest <= ub or >= lb, written as an inequality on the rest.
void Aggregation::relax(int h, int32_t pos, Implied sides) {
  const int x = pm->qclinind[pos];
  const double a = pm->qclinval[pos], r = pm->qcrhs[h];
  const bool keepub = sides.low;
  const double f = keepub ? -1.0 / a : 1.0 / a;
  pm->qcrhs[h] = keepub ? pm->ub[x] - r / a : r / a - pm->lb[x];
  const int32_t b = pm->qclinbeg[h];
  int32_t out = b;
  for (int32_t p = b; p < pm->qclinend[h]; p++) {
    if (p == pos) continue;
    pm->qclinind[out] = pm->qclinind[p];
    pm->qclinval[out++] = f * pm->qclinval[p];
  }
  // Repeated columns summed, sums within ZERO dropped.
  const int len = out - b;
  for (int i = 1; i < len; i++)
    for (int k = i; k > 0 && pm->qclinind[b + k - 1] > pm->qclinind[b + k]; k--) {
      std::swap(pm->qclinind[b + k - 1], pm->qclinind[b + k]);
      std::swap(pm->qclinval[b + k - 1], pm->qclinval[b + k]);
    }
  int32_t kept = b;
  for (int32_t p = b; p < out;) {
    int j = pm->qclinind[p];
    double v = 0.0;
    while (p < out && pm->qclinind[p] == j) v += pm->qclinval[p++];
    if (std::fabs(v) <= ZERO) continue;
    pm->qclinind[kept] = j;
    pm->qclinval[kept++] = v;
  }
  pm->qclinend[h] = kept;
  for (int32_t p = pm->qcqbeg[h]; p < pm->qcqend[h]; p++) pm->qcqval[p] *= f;
  pm->qcsense[h] = '<';
  prepcharge(pm, 3.0 * len + 2.0 * (pm->qcqend[h] - pm->qcqbeg[h]));
  pushcols(h);
}

int Aggregation::apply(int h, int32_t pos, Implied sides) {
  const int x = pm->qclinind[pos];
  const double a = pm->qclinval[pos], r = pm->qcrhs[h], c = pm->obj[x];
  const int32_t lb0 = pm->qclinbeg[h], qb = pm->qcqbeg[h];
  const int nl = pm->qclinend[h] - lb0, nq = pm->qcqend[h] - qb;
  EnvBuf<int32_t> lcols;
  EnvBuf<double> lvals, qv;
  if (!lcols.make(env, nl) || !lvals.make(env, nl) || !qv.make(env, nq)) return OOM;
  int m = 0;
  for (int32_t p = lb0; p < lb0 + nl; p++) {
    if (p == pos) continue;
    lcols[m] = pm->qclinind[p];
    lvals[m++] = -pm->qclinval[p] / a;
  }
  for (int t = 0; t < nq; t++) qv[t] = -pm->qcqval[qb + t] / a;
  if (int rc = redlogquaddef(env, pm, x, r / a, m, lcols.get(), lvals.get(), nq, pm->qcqrow + qb, pm->qcqcol + qb,
                             qv.get()))
    return rc;
  pm->colcnt[x] = -3;
  pm->ncolsdel++;
  if (std::fabs(c) > OBJZERO) {
    // c x = (c/a) r + sum (-c/a) a_k x_k + sum (-c/a) q x_i x_j.
    for (int t = 0; t < m; t++) pm->obj[lcols[t]] += c * lvals[t];
    for (int t = 0; t < nq; t++)
      if (!qrows.push(pm->qcqrow[qb + t]) || !qcols.push(pm->qcqcol[qb + t]) || !qvals.push(c * qv[t])) return OOM;
    pm->objconst += c / a * r;
  }
  pm->obj[x] = 0.0;
  prepcharge(pm, 4.0 * (nl + nq));
  if (sides.low && sides.up) {
    pushcols(h);
    prepqcsettle(pm, h);
    anyemptied = true;
  } else {
    relax(h, pos, sides);
  }
  return 0;
}

}  // namespace

int isqformpsd(Model *model, int s, int n, int ncols, double *densework, const int32_t *rows, const int32_t *cols,
               const double *vals, int fullcheck, int *ispsd, WorkCounter *counter) {
  *ispsd = 0;
  double *diag = densework, *off = densework + ncols;
  for (int t = 0; t < n; t++) {
    const int i = rows[t], j = cols[t];
    if (i == j) {
      diag[i] += s * vals[t];
    } else {
      off[i] += std::fabs(vals[t]);
      off[j] += std::fabs(vals[t]);
    }
  }
  bool zerodiag = false;
  double least = HUGE_VAL;
  for (int t = 0; t < n; t++)
    for (int col : {rows[t], cols[t]}) {
      const double d = snap(diag[col]), o = snap(off[col]);
      if (d == 0.0 && o != 0.0) zerodiag = true;
      least = std::min(least, d - o);
    }
  for (int t = 0; t < n; t++) diag[rows[t]] = diag[cols[t]] = off[rows[t]] = off[cols[t]] = 0.0;
  chargecounter(counter, 6.0 * n);
  // A zero diagonal beside a product leaves a direction of negative
  // curvature: no factorisation can help.
  if (zerodiag) return 0;
  if (n == 0 || least >= -model->env->PSDTol) {
    *ispsd = 1;
    return 0;
  }
  if (!fullcheck) return 0;
  return factorcheck(model, s, n, ncols, rows, cols, vals, ispsd, counter);
}

int aggregateqceqcols(Env *env, PresolveModel *pm, int convopt) {
  if (pm->nqc == 0) return 0;
  Aggregation g{env, pm, convopt > 0};
  if (int rc = g.setup()) return rc;
  for (int h = 0; h < pm->nqc; h++) {
    if (pm->qcsense[h] != '=' || pm->qclinend[h] == pm->qclinbeg[h] || pm->qcqend[h] == pm->qcqbeg[h]) continue;
    int32_t pos = -1;
    Implied sides{false, false};
    if (int rc = g.choose(h, &pos, &sides)) return rc;
    if (pos < 0) continue;
    if (int rc = g.apply(h, pos, sides)) return rc;
  }
  prepcharge(pm, 2.0 * pm->nqc);
  if (g.qvals.n > 0) {
    if (int rc = prepqobjaddterms(env, pm, g.qvals.n, g.qrows.p, g.qcols.p, g.qvals.p)) return rc;
  }
  if (g.anyemptied) {
    prepqccompact(pm);
    updateqcolflags(pm, pm->workcounter);
  }
  return 0;
}

}  // namespace tvk
