// Second-order cones from the quadratic objective and the quadratic
// constraints of a presolved model, for the barrier. Each form is analysed
// first (cone structure, shifts, the L*D*L' factor of a front part), so
// that a form that is not convex stops the conversion before the model
// changes. Every cone entry is a new column defined by one linear row, and
// the cone columns are moved to the front, where the barrier expects them.
#include "presolve/prepsoc.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "barrier/qpsd.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/limits.h"
#include "env/qualitywork.h"
#include "model/load.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/update.h"
#include "presolve/prepqccone.h"
#include "presolve/presolverec.h"
#include "presolve/redlog.h"
#include "runtime/envbuf.h"
#include "runtime/malloc.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;
constexpr int NOTCONVEX = TVK_ERROR_Q_NOT_PSD;
constexpr int INFEASIBLE = 3;
constexpr double INF = 1e30;
constexpr double FREE = -1e100;

TVKmodel *handle(Model *m) { return reinterpret_cast<TVKmodel *>(m); }

template <class T> using Buf = GrowBuf<T>;

// One linear form sum c_k x_k in a shared pool.
struct Pool {
  Buf<int> beg, idx;
  Buf<double> coef;
  explicit Pool(Env *e) : beg(e), idx(e), coef(e) {}
  int count() const { return beg.n; }
  bool open() { return beg.push(idx.n); }
  bool term(int j, double c) { return idx.push(j) && coef.push(c); }
};

// What the analysis kept of one quadratic constraint.
struct QcPlan {
  int state = 0;  // -1 linear only, -2 hyperbolic, else analysed
  int kind = 0, head = -1, front = 0, count = 0;
  int termbeg = 0;          // its terms in the shared term arrays
  int factorbeg = 0, factorend = 0;  // its factor members in the pool
  ConeForm *cf = nullptr;
  double b = 0;
  int hx = -1, hz = -1;     // hyperbolic: x and z
  double hd = 0;
};

struct Converter {
  Model *model, *pre;
  Model *retired = nullptr;  // the presolved model the rebuild replaced
  Env *env;
  ProblemData *pd;
  WorkCounter *work;
  int n, m, nq;
  // Working bounds of the original columns (the analysis tightens them).
  double *lb = nullptr, *ub = nullptr;
  int *occ = nullptr, *sqcount = nullptr;
  double *dense = nullptr;
  int *fvars = nullptr;
  double *fcoefs = nullptr;
  QcPlan *plans = nullptr;
  // Columns that serve as cone entries themselves (barrier mode): the
  // mapped column behind each, the scale that makes its square's
  // coefficient 1, and whether it may still be taken.
  bool reuse = false;
  int boundmode = 0;
  int *inv = nullptr;
  double *scale = nullptr;
  char *taken = nullptr;
  Buf<int> trow, tcol;
  Buf<double> tval;
  Pool factors;
  HomogTerms homog{};
  // Objective cone: its factor members and isolated squares.
  int objfactorbeg = 0, objfactorend = 0, objfront = 0, objcount = 0;
  Buf<int> otrow, otcol;
  Buf<double> otval;
  // New columns, rows and cones.
  Buf<double> newlb, newub, newobj;
  Buf<int> rbeg, rind;
  Buf<double> rval, rrhs;
  Buf<char> rsense;
  Buf<int> conebeg, conecols;

  explicit Converter(Model *mod)
      : model(mod), pre(mod->presolved), env(mod->presolved->env), pd(mod->presolved->pdata), trow(env), tcol(env),
        tval(env), factors(env), otrow(env), otcol(env), otval(env), newlb(env), newub(env), newobj(env), rbeg(env),
        rind(env), rval(env), rrhs(env), rsense(env), conebeg(env), conecols(env) {}
  ~Converter() {
    if (plans)
      for (int i = 0; i < nq; i++) freeconeform(env, &plans[i].cf);
    envfreearray(env, plans);
    envfreearray(env, lb);
    envfreearray(env, ub);
    envfreearray(env, occ);
    envfreearray(env, sqcount);
    envfreearray(env, dense);
    envfreearray(env, fvars);
    envfreearray(env, fcoefs);
    envfreearray(env, inv);
    envfreearray(env, scale);
    envfreearray(env, taken);
    freehomogterms(env, &homog);
  }

  int setup();
  int factorof(int count, const int *rows, const int *cols, const double *vals, int objective, int *beg, int *end);
  int analyseobjective();
  int analyseqc(int i);
  int col(double l, double u = 1e100, double c = 0) {
    int j = n + newlb.n;
    if (!newlb.push(l) || !newub.push(u) || !newobj.push(c)) return -1;
    return j;
  }
  bool row(int k, const int *idx, const double *val, char sense, double rhs) {
    if (!rbeg.push(rind.n) || !rsense.push(sense) || !rrhs.push(rhs)) return false;
    for (int t = 0; t < k; t++)
      if (!rind.push(idx[t]) || !rval.push(val[t])) return false;
    return true;
  }
  // A new column y (lower bound l) with sum c x - y = rhs.
  int defined(int k, const int *idx, const double *c, double rhs, double l = FREE) {
    int y = col(l);
    if (y < 0 || !rbeg.push(rind.n) || !rsense.push('=') || !rrhs.push(rhs)) return -1;
    for (int t = 0; t < k; t++)
      if (!rind.push(idx[t]) || !rval.push(c[t])) return -1;
    if (!rind.push(y) || !rval.push(-1.0)) return -1;
    return y;
  }
  bool opencone() { return conebeg.push(conecols.n); }
  bool entry(int j) { return j >= 0 && conecols.push(j); }
  int factormembers(int beg, int end);
  int squaremember(int j, double q, double shift) {
    if (shift == 0 && reusable(j)) return direct(j, std::sqrt(q), -INF);
    double c = std::sqrt(q);
    return defined(1, &j, &c, shift * c);
  }
  bool reusable(int j) const { return reuse && inv[j] >= 0 && sqcount[j] > 0 && !taken[j]; }
  int direct(int j, double s, double target);
  int markheavy();
  int buildobjective();
  int buildqc(int i);
  double rotatedscale(int i, double b) const;
  int buildkind2(int t, int u, double q, double st, double su, double lot, double lou, double hiu);
  int rebuild();
  int rewriteascones();
};

// The column itself as a cone entry scaled by s: its bounds are brought to
// what a cone entry may carry (target 0 for a head, -inf for a member),
// those it loses becoming rows as the bound mode asks.
int Converter::direct(int j, double s, double target) {
  taken[j] = 1;
  scale[j] = s;
  double one = 1.0, minus = -1.0;
  if (target == 0 && std::fabs(lb[j]) < env->FeasibilityTol) lb[j] = 0;
  bool lower = lb[j] > target && ((boundmode & 1) || (boundmode == 0 && ub[j] < INF));
  if (lower) {
    if (!row(1, &j, &minus, '<', -lb[j])) return -1;
    lb[j] = target;
  }
  if ((boundmode & 2) && ub[j] < INF) {
    if (!row(1, &j, &one, '<', ub[j])) return -1;
    ub[j] = INF;
  }
  return j;
}

// Columns in very many rows and squares are kept out of the cones when
// there are few of them.
int Converter::markheavy() {
  if (!reuse) return 0;
  int heavy = 0;
  for (int j = 0; j < n; j++)
    if (sqcount[j] > 0 && sqcount[j] + pd->vlen[j] > 999) heavy++;
  if (heavy > m + nq) return 0;
  for (int j = 0; j < n; j++)
    if (sqcount[j] > 0 && sqcount[j] + pd->vlen[j] > 999) taken[j] = 1;
  return 0;
}

int Converter::setup() {
  n = pd->numvars;
  m = pd->numconstrs;
  nq = pd->numqconstrs;
  size_t N = static_cast<size_t>(std::max(n, 1));
  lb = envalloc<double>(env, N);
  ub = envalloc<double>(env, N);
  occ = envzalloc<int>(env, N + 1);
  sqcount = envzalloc<int>(env, N + 1);
  dense = envzalloc<double>(env, N + 1);
  fvars = envalloc<int>(env, N + 1);
  fcoefs = envalloc<double>(env, N + 1);
  plans = envalloc<QcPlan>(env, static_cast<size_t>(std::max(nq, 1)));
  if (!lb || !ub || !occ || !sqcount || !dense || !fvars || !fcoefs || !plans) return OOM;
  for (int i = 0; i < nq; i++) plans[i] = QcPlan{};
  for (int j = 0; j < n; j++) {
    lb[j] = pd->lb[j] <= -INF ? -INF : pd->lb[j];
    ub[j] = pd->ub[j] >= INF ? INF : pd->ub[j];
  }
  homog.homcol = n;
  const PresolveRec *rec = model->presolverec;
  reuse = reuse && rec && rec->arena && rec->colmap;
  boundmode = env->PreDual >= 1 ? 3 : env->TORV_PAR_SOCPBOUNDS;
  inv = envalloc<int>(env, N);
  scale = envzalloc<double>(env, N);
  taken = envzalloc<char>(env, N);
  if (!inv || !scale || !taken) return OOM;
  std::fill(inv, inv + n, -1);
  if (reuse)
    for (int i = 0; i < rec->mapcols; i++)
      if (rec->colmap[i] >= 0 && rec->colmap[i] < n) inv[rec->colmap[i]] = i;
  return 0;
}

// The convexity test of one form; its members (sqrt(D_k) L_k' x) go to the
// pool. A limit reached inside the test ends the conversion with the
// model's status.
int Converter::factorof(int count, const int *rows, const int *cols, const double *vals, int objective, int *beg,
                        int *end) {
  *beg = *end = factors.count();
  if (count == 0) return 0;
  int dim = 0, zero = 0;
  BarrierWork *w = nullptr;
  BarrierFactor *f = nullptr;
  int rc = checkqconstrpsd(pre, objective, 0, count, rows, cols, vals, &dim, &zero, &w, &f, work);
  if (!rc && !f) {
    int s = pre->status;
    if (s == STATUS_TIME_LIMIT || s == STATUS_INTERRUPTED || s == STATUS_WORK_LIMIT || s == STATUS_MEM_LIMIT)
      return s;
  }
  for (int p = 0; p < dim && !rc; p++) {
    int k = 0;
    double pivot = 0;
    getqfactorcolumn(p, w, f, &k, &pivot, fvars, fcoefs);
    if (k == 0 || pivot <= 0) continue;
    double s = std::sqrt(pivot);
    if (!factors.open()) rc = OOM;
    for (int t = 0; t < k && !rc; t++)
      if (!factors.term(fvars[t], s * fcoefs[t])) rc = OOM;
  }
  freepsdcheckrecs(env, w, f);
  *end = factors.count();
  return rc;
}

int Converter::analyseobjective() {
  if (pd->numqnz <= 0) return 0;
  objcount = pd->numqnz;
  if (!otrow.reserve(objcount) || !otcol.reserve(objcount) || !otval.reserve(objcount)) return OOM;
  for (int k = 0; k < objcount; k++) {
    otrow.p[k] = pd->qrow[k];
    otcol.p[k] = pd->qcol[k];
    otval.p[k] = pd->qval[k];
  }
  otrow.n = otcol.n = otval.n = objcount;
  int front, head, kind;
  classifyqterms(1, objcount, otrow.p, otcol.p, otval.p, occ, sqcount, &front, &head, &kind);
  objfront = front;
  for (int k = front; k < objcount; k++)
    if (otval.p[k] < 0) return NOTCONVEX;
  return factorof(front, otrow.p, otcol.p, otval.p, 1, &objfactorbeg, &objfactorend);
}

int Converter::analyseqc(int i) {
  QcPlan &P = plans[i];
  int lb0 = pd->qclbeg[i], nlin = pd->qclbeg[i + 1] - lb0;
  int qb0 = pd->qcqbeg[i], cnt = pd->qcqbeg[i + 1] - qb0;
  double b = pd->qcrhs[i];
  const double tol = env->FeasibilityTol;
  if (cnt == 0) {
    P.state = -1;
    if (nlin > 0) return 0;
    bool bad = pd->qcsense[i] == '=' ? std::fabs(b) > tol : b < -tol;
    return bad ? INFEASIBLE : 0;
  }
  if (pd->qcsense[i] == '=') return TVK_ERROR_QCP_EQUALITY_CONSTRAINT;
  const int *qr = pd->qcqrow + qb0, *qc = pd->qcqcol + qb0;
  const double *qv = pd->qcqval + qb0;
  const int *lc = pd->qclind + lb0;
  const double *lv = pd->qclval + lb0;
  if (ishyperbolicqc(nlin, lc, lv, cnt, qr, qc, qv, lb, b, ub) == 1) {
    P.state = -2;
    for (int k = 0; k < 2; k++) {
      int x = lc[k], z = lc[1 - k];
      double d = lv[1 - k];
      if (std::fabs(lv[k] - 1) <= 1e-10 && std::fabs(d + qv[0]) <= 1e-10 && lb[x] >= -1e-10 &&
          (d < 0 ? lb[z] >= -1e-10 : ub[z] <= 1e-10)) {
        P.hx = x, P.hz = z, P.hd = d;
        break;
      }
    }
    return 0;
  }
  // Room for the binary squares the transform may append.
  P.termbeg = trow.n;
  if (!trow.reserve(trow.n + cnt + nlin) || !tcol.reserve(tcol.n + cnt + nlin) || !tval.reserve(tval.n + cnt + nlin))
    return OOM;
  int *rows = trow.p + P.termbeg, *cols = tcol.p + P.termbeg;
  double *vals = tval.p + P.termbeg;
  for (int k = 0; k < cnt; k++) rows[k] = qr[k], cols[k] = qc[k], vals[k] = qv[k];
  int *lincols = envalloc<int>(env, static_cast<size_t>(std::max(nlin, 1)));
  double *linvals = envalloc<double>(env, static_cast<size_t>(std::max(nlin, 1)));
  EnvGuard g1(env, lincols), g2(env, linvals);
  if (!lincols || !linvals) return OOM;
  for (int k = 0; k < nlin; k++) lincols[k] = lc[k], linvals[k] = lv[k];
  int strict = nlin == 0 && b > 1e-10;
  int front, head, kind;
  classifyqterms(strict, cnt, rows, cols, vals, occ, sqcount, &front, &head, &kind);
  int count = cnt, rc = 0;
  if (kind != QFORM_GENERAL) {
    rc = conetransformqc(env, &kind, &head, lb, ub, nullptr, &count, &front, b, sqcount, rows, cols, vals, &nlin,
                         lincols, linvals, dense, &P.cf, &homog);
    if (rc) return rc;
  }
  trow.n = tcol.n = tval.n = P.termbeg + count;
  ConeForm *cf = P.cf;
  if (cf && cf->kind == QFORM_TRIANGLE && cf->lo2 > cf->hi2 + tol) return INFEASIBLE;
  if (cf && (kind == QFORM_STANDARD || kind == QFORM_ROTATED) && cf->shiftcount == 0 &&
      !cf->homogenised) {
    // A plain cone: the column bounds say all the form does.
    b = cf->constant;
    freeconeform(env, &P.cf);
    cf = nullptr;
  }
  if (cf) b = cf->constant;
  P.kind = kind, P.head = head, P.front = front, P.count = count, P.b = b;
  if (cf && cf->homogenised) {
    // The homogenising column n stands for the constant 1; it is counted
    // in the model for the time of the test.
    pd->numvars = n + 1;
    rc = factorof(homog.count, homog.rows, homog.cols, homog.vals, 0, &P.factorbeg, &P.factorend);
    pd->numvars = n;
    if (rc) return rc;
  } else if (kind <= QFORM_ROTATED && front > 0) {
    if ((rc = factorof(front, rows, cols, vals, 0, &P.factorbeg, &P.factorend))) return rc;
  }
  if (kind <= QFORM_ROTATED && (front > 0 || (cf && cf->homogenised))) {
    if (cf && cf->applybounds) {
      int vars[2] = {cf->var1, cf->var2};
      double lo[2] = {cf->lo1, cf->lo2}, hi[2] = {cf->hi1, cf->hi2}, sh[2] = {cf->shift1, cf->shift2};
      for (int v = 0; v < 2; v++) {
        if (vars[v] < 0) continue;
        if (lo[v] > -INF) lb[vars[v]] = std::max(lb[vars[v]], lo[v] + sh[v]);
        if (hi[v] < INF) ub[vars[v]] = std::min(ub[vars[v]], hi[v] + sh[v]);
      }
    }
  }
  // A general form is non-negative: it cannot stay below a negative side.
  if (kind == QFORM_GENERAL && nlin == 0 && b < -tol) return INFEASIBLE;
  P.state = nlin;  // linear terms a general form keeps
  return 0;
}

// One member y = sqrt(D_k) L_k' x per factor column; a coefficient on the
// homogenising column (index n while the pool is filled, before any new
// column exists) is the constant part of the member.
int Converter::factormembers(int beg, int end) {
  for (int f = beg; f < end; f++) {
    int s = factors.beg.p[f], e = f + 1 < factors.count() ? factors.beg.p[f + 1] : factors.idx.n;
    double r = 0;
    int k = 0;
    for (int t = s; t < e; t++) {
      if (factors.idx.p[t] == n) {
        r -= factors.coef.p[t];
        continue;
      }
      fvars[k] = factors.idx.p[t];
      fcoefs[k++] = factors.coef.p[t];
    }
    if (!entry(defined(k, fvars, fcoefs, r))) return OOM;
  }
  return 0;
}

// v - w = 1, obj w + 0.5: (v, w, members) bounds half the sum of squares.
int Converter::buildobjective() {
  if (objcount == 0) return 0;
  int v = col(0), w = col(FREE, 1e100, pd->modelsense);
  if (v < 0 || w < 0 || !opencone() || !entry(v) || !entry(w)) return OOM;
  int idx[2] = {v, w};
  double val[2] = {1, -1};
  if (!row(2, idx, val, '=', 1.0)) return OOM;
  if (factormembers(objfactorbeg, objfactorend)) return OOM;
  // The objective's squares get members of their own: taking the columns
  // themselves into the objective cone left the barrier short of an
  // optimum on small models whose constraints square the same columns.
  for (int k = objfront; k < objcount; k++) {
    double c = std::sqrt(otval.p[k]);
    if (!entry(defined(1, &otrow.p[k], &c, 0.0))) return OOM;
  }
  return 0;
}

// Head h and member g of q (t - st)(u - su) over the shifted ranges.
int Converter::buildkind2(int t, int u, double q, double st, double su, double lot, double lou, double hiu) {
  double c = std::sqrt(std::fabs(q)) / 2;
  int idx[2] = {t, u};
  double hsign, hv[2], gv[2];
  if (q > 0) {
    hsign = lot >= hiu ? 1.0 : -1.0;
    hv[0] = hsign * c, hv[1] = -hsign * c;
    gv[0] = c, gv[1] = c;
  } else {
    hsign = lot + lou >= 0 ? 1.0 : -1.0;
    hv[0] = hsign * c, hv[1] = hsign * c;
    gv[0] = c, gv[1] = -c;
  }
  int h = defined(2, idx, hv, hv[0] * st + hv[1] * su, 0.0);
  int g = defined(2, idx, gv, gv[0] * st + gv[1] * su);
  return entry(h) && entry(g) ? 0 : OOM;
}

// The scale beta of the rotated pair t - u = beta, a'x + 2 beta t = b +
// beta^2 (so t^2 - u^2 = b - a'x). At the optimum t + u = ||y||^2 / beta:
// with beta far below ||y||, t and u both grow to about ||y||^2 / (2 beta)
// beside members of size ||y||, and the barrier stalls near such a cone
// point or ends with the constraint violated. beta^2 is the size of the
// form, the sum of |q| over its terms (at least |b| and 1), so that a
// constraint multiplied by a factor (the sum staying above 1) gets the
// same cone point times the factor's square root.
// (Weighing the terms by the magnitudes of the column bounds as well
// overshoots on small forms in wide bounds, and a beta far above ||y||
// fails in the same way.)
double Converter::rotatedscale(int i, double b) const {
  double total = 0;
  for (int k = pd->qcqbeg[i]; k < pd->qcqbeg[i + 1]; k++) total += std::fabs(pd->qcqval[k]);
  return std::sqrt(std::min(std::max({1.0, std::fabs(b), total}), 1e12));
}

int Converter::buildqc(int i) {
  QcPlan &P = plans[i];
  int lb0 = pd->qclbeg[i], nlin = pd->qclbeg[i + 1] - lb0;
  const int *lc = pd->qclind + lb0;
  const double *lv = pd->qclval + lb0;
  if (P.state == -1) {
    if (nlin > 0 && !row(nlin, lc, lv, pd->qcsense[i], pd->qcrhs[i])) return OOM;
    return 0;
  }
  if (!opencone()) return OOM;
  if (P.state == -2) {
    int x = P.hx, z = P.hz;
    double d = P.hd, hx = -0.5, hz = -d, half = 0.5;
    int idx[2] = {z, x};
    double hv[2] = {hz, hx};
    int h = defined(2, idx, hv, -0.5, 0.0);
    int m1 = defined(1, &x, &half, -0.5);
    int m2 = defined(1, &z, &hz, 0.0);
    return entry(h) && entry(m1) && entry(m2) ? 0 : OOM;
  }
  const int *rows = trow.p + P.termbeg, *cols = tcol.p + P.termbeg;
  const double *vals = tval.p + P.termbeg;
  const ConeForm *cf = P.cf;
  double b = P.b;
  int first = P.front;  // isolated squares start here
  switch (P.kind) {
    case QFORM_GENERAL: {
      if (nlin > 0) {
        // t^2 - u^2 = b - a'x with a'x + 2 beta t = b + beta^2 and t - u = beta.
        int t = col(0), u = col(FREE);
        if (t < 0 || u < 0) return OOM;
        Buf<int> idx(env);
        Buf<double> val(env);
        for (int k = 0; k < nlin; k++)
          if (!idx.push(lc[k]) || !val.push(lv[k])) return OOM;
        double beta = rotatedscale(i, b);
        if (!idx.push(t) || !val.push(2.0 * beta)) return OOM;
        int tu[2] = {t, u};
        double one[2] = {1, -1};
        if (!row(idx.n, idx.p, val.p, '=', b + beta * beta) || !row(2, tu, one, '=', beta)) return OOM;
        if (!entry(t) || !entry(u)) return OOM;
      } else {
        // t <= sqrt(b) as a row: the barrier keeps cone heads free above.
        int t = col(0);
        double one = 1.0;
        if (!entry(t) || !row(1, &t, &one, '<', std::sqrt(std::max(b, 0.0)))) return OOM;
      }
      break;
    }
    case QFORM_STANDARD: {
      int t = rows[P.head];
      double q = vals[P.head], s = cf ? cf->shift1 : 0.0, hi = cf ? cf->hi1 : ub[t];
      double sigma = hi <= 1e-10 ? 1.0 : -1.0, c = std::sqrt(-q);
      first = P.head + 1;
      if (s == 0 && sigma < 0 && reusable(t)) {
        if (!entry(direct(t, c, 0.0))) return OOM;
        break;
      }
      int h = col(0);
      int idx[2] = {t, h};
      double val[2] = {c, sigma};
      if (h < 0 || !row(2, idx, val, '=', c * s) || !entry(h)) return OOM;
      break;
    }
    case QFORM_ROTATED: {
      int t = rows[P.head], u = cols[P.head];
      if (cf && cf->var1 == u) std::swap(t, u);
      double st = cf ? cf->shift1 : 0, su = cf ? cf->shift2 : 0;
      double lot = cf ? cf->lo1 : lb[t], lou = cf ? cf->lo2 : lb[u], hiu = cf ? cf->hi2 : ub[u];
      if (buildkind2(t, u, vals[P.head], st, su, lot, lou, hiu)) return OOM;
      first = P.head + 1;
      break;
    }
    case QFORM_TWOVAR: {
      int idx[2] = {cf->var1, cf->var2};
      double ra = cf->form1[0] * cf->shift1 + cf->form1[1] * cf->shift2;
      double rb = cf->form2[0] * cf->shift1 + cf->form2[1] * cf->shift2;
      int h = defined(2, idx, cf->form1, ra, 0.0);
      int g = defined(2, idx, cf->form2, rb);
      if (!entry(h) || !entry(g)) return OOM;
      break;
    }
    case QFORM_STAR: {
      Buf<int> idx(env);
      Buf<double> val(env);
      for (int k = 0; k < P.front; k++)
        if (!idx.push(cols[k]) || !val.push(vals[k])) return OOM;
      // w = sum c_k y_k; the product is (g - shift1)(w + shift2).
      double lo = cf->lo2 > -INF ? cf->lo2 - cf->shift2 : FREE, hi = cf->hi2 < INF ? cf->hi2 - cf->shift2 : 1e100;
      int w = defined(idx.n, idx.p, val.p, 0.0, lo);
      if (w < 0) return OOM;
      newub.p[w - n] = hi;
      if (buildkind2(cf->var1, w, 1.0, cf->shift1, -cf->shift2, cf->lo1, cf->lo2, cf->hi2)) return OOM;
      break;
    }
    case QFORM_TRIANGLE: {
      int x = cf->var1, y = cf->var2, z = cf->var3;
      double q0 = 0, q1 = 0, q2 = 0;
      for (int k = 0; k < 3; k++) {
        int r = rows[k], c2 = cols[k];
        bool hasx = r == x || c2 == x, hasy = r == y || c2 == y, hasz = r == z || c2 == z;
        if (hasx && hasy) q0 = vals[k];
        else if (hasx && hasz) q1 = vals[k];
        else if (hasy && hasz) q2 = vals[k];
      }
      double a = cf->shift1, bp = cf->shift2, sg = q0 > 0 ? 1.0 : -1.0, c = std::sqrt(std::fabs(q0)) / 2;
      int idx[3] = {x, y, z};
      double hv[3] = {c, -sg * c, c * (a - sg * bp)}, gv[3] = {c, sg * c, c * (sg * bp + a)};
      // The head c (F0 - sg F1) must be non-negative over the factor ranges
      // (the constraint itself fixes the sign of F1 once F0 > 0).
      double lo = sg > 0 ? cf->lo1 - cf->hi2 : cf->lo1 + cf->lo2;
      if (!(lo >= -1e-9)) return NOTCONVEX;
      int kh = std::fabs(hv[2]) <= 1e-10 ? 2 : 3, kg = std::fabs(gv[2]) <= 1e-10 ? 2 : 3;
      int h = defined(kh, idx, hv, 0.0, 0.0);
      int g = defined(kg, idx, gv, 0.0);
      double zc = -q1 * q2 / q0;
      if (!entry(h) || !entry(g) || !entry(squaremember(z, zc, 0.0))) return OOM;
      break;
    }
    default: break;
  }
  if (P.kind != QFORM_GENERAL && b < -1e-10) {
    double one = 1.0;
    int k = col(FREE);
    if (k < 0 || !row(1, &k, &one, '=', std::sqrt(-b)) || !entry(k)) return OOM;
  }
  if (factormembers(P.factorbeg, P.factorend)) return OOM;
  for (int k = first; k < P.count; k++)
    if (rows[k] == cols[k] && vals[k] > 0 && !entry(squaremember(rows[k], vals[k], cf ? cf->shifts[k] : 0.0)))
      return OOM;
  return 0;
}

// The presolved model again, cone columns first, without quadratic parts
// and with the cones in its cone section.
int Converter::rebuild() {
  const int N = pd->numvars, M = pd->numconstrs, K = conecols.n, C = conebeg.n;
  size_t sN = static_cast<size_t>(std::max(N, 1));
  int *newpos = envalloc<int>(env, sN), *order = envalloc<int>(env, sN);
  int64_t *vbeg = envalloc<int64_t>(env, sN);
  int *vlen = envalloc<int>(env, sN);
  int *vind = envalloc<int>(env, static_cast<size_t>(std::max<int64_t>(pd->numnz, 1)));
  double *vval = envalloc<double>(env, static_cast<size_t>(std::max<int64_t>(pd->numnz, 1)));
  double *obj = envalloc<double>(env, sN), *l = envalloc<double>(env, sN), *u = envalloc<double>(env, sN);
  double *rhs = envalloc<double>(env, static_cast<size_t>(std::max(M, 1)));
  char *vtype = pd->numint > 0 ? envalloc<char>(env, sN) : nullptr;
  EnvGuard g1(env, newpos), g2(env, order), g3(env, vbeg), g4(env, vlen), g5(env, vind), g6(env, vval),
      g7(env, obj), g8(env, l), g9(env, u), g10(env, rhs), g11(env, vtype);
  if (!newpos || !order || !vbeg || !vlen || !vind || !vval || !obj || !l || !u || !rhs ||
      (pd->numint > 0 && !vtype))
    return OOM;
  std::fill(newpos, newpos + N, -1);
  int next = 0;
  for (int e = 0; e < K; e++) order[next] = conecols.p[e], newpos[conecols.p[e]] = next++;
  for (int j = 0; j < N; j++)
    if (newpos[j] < 0) order[next] = j, newpos[j] = next++;
  const double sense = pd->modelsense == -1 ? -1.0 : 1.0;
  PresolveRec *rec = model->presolverec;
  int64_t pos = 0;
  for (int p = 0; p < N; p++) {
    int j = order[p];
    // A column taken into a cone as itself becomes s x_j.
    double s = j < n && scale[j] > 0 ? scale[j] : 1.0;
    if (s != 1.0 && redlogcolscalerec(env, rec, inv[j], 1.0 / s)) return OOM;
    vbeg[p] = pos;
    for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++) {
      double v = (negatedrow(pd, pd->vind[e]) ? -pd->vval[e] : pd->vval[e]) / s;
      if (s != 1.0 && std::fabs(v) <= 1e-13 * s) continue;
      vind[pos] = pd->vind[e];
      vval[pos++] = v;
    }
    vlen[p] = static_cast<int>(pos - vbeg[p]);
    obj[p] = sense * pd->obj[j] / s;
    double lo = j < n ? lb[j] : pd->lb[j], hi = j < n ? ub[j] : pd->ub[j];
    l[p] = lo > -INF && s * lo > -1e100 ? s * lo : lo;
    u[p] = hi < INF && s * hi < 1e100 ? s * hi : hi;
    if (vtype) vtype[p] = pd->vtype[j];
  }
  for (int i = 0; i < M; i++) rhs[i] = negatedrow(pd, i) ? -pd->rhs[i] : pd->rhs[i];
  double objcon = sense * (pd->objcon + (objcount > 0 ? 0.5 : 0.0));
  Model *copy = nullptr;
  int rc = loadmodelinternal(env, &copy, 1, 1, nullptr, N, M, pd->modelsense, objcon, obj, pd->sense, rhs, vbeg, vlen,
                             vind, vval, l, u, vtype, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 1);
  if (rc) return rc;
  copy->pdata->objoffset = pd->objoffset;
  int *ids = envalloc<int>(env, static_cast<size_t>(std::max(K, 1)));
  EnvGuard g12(env, ids);
  if (!ids) rc = OOM;
  for (int e = 0; e < K && !rc; e++) ids[e] = e;
  for (int c = 0; c < C && !rc; c++) {
    int s = conebeg.p[c], e = c + 1 < C ? conebeg.p[c + 1] : K;
    rc = TVKaddcone(handle(copy), e - s, ids + s);
  }
  if (!rc) rc = applypendingchanges(copy);
  if (rc) {
    freemodelinternal(&copy);
    return rc;
  }
  if (rec) {
    for (int i = 0; i < rec->mapcols; i++)
      if (rec->colmap[i] >= 0) rec->colmap[i] = newpos[rec->colmap[i]];
    envfreep(env, &rec->invcolmap);
    rec->precols = N;
    rec->prerows = M;
  }
  copy->usermodel = pre->usermodel == pre ? copy : pre->usermodel;
  copy->submipdepth = pre->submipdepth;
  // The old presolved model owns the environment every working array of
  // the conversion lives on: it is freed once those are.
  retired = model->presolved;
  model->presolved = copy;
  return 0;
}

// The MIP path keeps each cone as sum m^2 - t^2 <= 0 in place of the
// quadratic constraints; columns keep their order.
int Converter::rewriteascones() {
  TVKmodel *h = handle(pre);
  const int K = conecols.n, C = conebeg.n;
  int *ids = envalloc<int>(env, static_cast<size_t>(std::max(std::max(nq, K), 1)));
  double *vals = envalloc<double>(env, static_cast<size_t>(std::max(K, 1)));
  EnvGuard g1(env, ids), g2(env, vals);
  if (!ids || !vals) return OOM;
  for (int i = 0; i < nq; i++) ids[i] = i;
  int rc = nq > 0 ? TVKdelqconstrs(h, nq, ids) : 0;
  for (int c = 0; c < C && !rc; c++) {
    int s = conebeg.p[c], e = c + 1 < C ? conebeg.p[c + 1] : K;
    for (int t = s; t < e; t++) vals[t - s] = t == s ? -1.0 : 1.0;
    rc = TVKaddqconstr(h, 0, nullptr, nullptr, e - s, conecols.p + s, conecols.p + s, vals, '<', 0.0, nullptr);
  }
  // Bounds the analysis tightened.
  for (int j = 0; j < n && !rc; j++) {
    if (lb[j] != (pd->lb[j] <= -INF ? -INF : pd->lb[j])) rc = TVKsetdblattrelement(h, "LB", j, lb[j]);
    if (!rc && ub[j] != (pd->ub[j] >= INF ? INF : pd->ub[j])) rc = TVKsetdblattrelement(h, "UB", j, ub[j]);
  }
  return rc ? rc : applypendingchanges(pre);
}

int convertwith(Converter &cv, int mode, WorkCounter *work) {
  cv.work = work;
  const bool barrier = mode == SOC_BARRIER;
  cv.reuse = barrier;
  int rc = cv.setup();
  if (!rc && barrier) rc = cv.analyseobjective();
  for (int i = 0; i < cv.nq && !rc; i++) rc = cv.analyseqc(i);
  if (!rc) rc = cv.markheavy();
  if (!rc && barrier) rc = cv.buildobjective();
  for (int i = 0; i < cv.nq && !rc; i++) rc = cv.buildqc(i);
  if (rc) return rc;
  Model *pre = cv.pre;
  TVKmodel *h = handle(pre);
  int k = cv.newlb.n;
  if (k > 0)
    rc = TVKaddvars(h, k, 0, nullptr, nullptr, nullptr, cv.newobj.p, cv.newlb.p, cv.newub.p, nullptr, nullptr);
  if (!rc) rc = applypendingchanges(pre);
  int r = cv.rbeg.n;
  if (!rc && r > 0)
    rc = TVKaddconstrs(h, r, cv.rind.n, cv.rbeg.p, cv.rind.p, cv.rval.p, cv.rsense.p, cv.rrhs.p, nullptr);
  if (!rc) rc = applypendingchanges(pre);
  if (rc) return rc;
  cv.pd = pre->pdata;
  return barrier ? cv.rebuild() : cv.rewriteascones();
}

int convert(Model *model, int mode, WorkCounter *work) {
  Model *retired = nullptr;
  int rc = 0;
  {
    Converter cv(model);
    rc = convertwith(cv, mode, work);
    retired = cv.retired;
  }
  if (retired) freemodelinternal(&retired);
  return rc;
}

}  // namespace

int convertqcptosoc(Model *model, int mode, WorkCounter *work) {
  if (!model->presolved) return 0;
  int rc = convert(model, mode, work);
  if (rc) freemodelinternal(&model->presolved);
  else if (mode != SOC_BARRIER) model->presolved->pdata->qcascones = 1;
  return rc;
}

}  // namespace tvk
