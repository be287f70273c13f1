#include "heuristics/origheur.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "env/env.h"
#include "env/evalobj.h"
#include "env/log.h"
#include "env/quality.h"
#include "env/rowmatrix.h"
#include "heuristics/qubo.h"
#include "lp/scale.h"
#include "lp/solrec.h"
#include "mip/mip.h"
#include "mip/mipbuf.h"
#include "mip/miplog.h"
#include "mip/start.h"
#include "mipsets/solpool.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/wsquery.h"
#include "runtime/modelkind.h"
#include "runtime/numeric.h"
#include "runtime/signal.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;
constexpr double VIOL = 1e-6;
constexpr double MINMOVE = 1e-5;
// Bound points and row-sign points keep away from bounds this large.
constexpr double BIGVALUE = 1e8;
// The objective row of the walk: objective at most this.
constexpr double OBJLIMIT = 1e100;
constexpr int WALKROUNDS = 200;
constexpr double INFBOUND = 1e30;

char vtypeof(const ProblemData *pd, int j) { return pd->vtype ? pd->vtype[j] : 'C'; }
bool semitype(char t) { return t == 'S' || t == 'N'; }
// Integer types: binary, integer and semi-integer.
bool inttype(char t) { return t == 'B' || t == 'I' || t == 'N'; }
double objof(const ProblemData *pd, int j) { return pd->obj ? pd->obj[j] : 0.0; }

// Factor that turns stored row i into its less-or-equal form: '>' rows
// are stored negated once any was loaded (gtmarker set).
double rowsign(const ProblemData *pd, int i) { return pd->sense[i] == '>' && pd->gtmarker == 0 ? -1.0 : 1.0; }

bool violated(const ProblemData *pd, int i, double s) { return s < -VIOL || (pd->sense[i] == '=' && s > VIOL); }

// Linear rows only, with no SOS, general, quadratic, cone or nonlinear
// constraints: what the walk and the bound-flip sweep can reason about.
bool linearrows(Model *model) {
  const ProblemData *pd = model->pdata;
  return pd->numsos == 0 && pd->numgenconstrs == 0 && pd->numqconstrs == 0 && pd->numbilinear == 0 &&
         pd->numcones == 0 && !hasnlconstr(model);
}

// Slacks of every row in less-or-equal form; 1 work unit per entry.
void computeslacks(const ProblemData *pd, const double *x, double *slack, WorkCounter *work) {
  for (int i = 0; i < pd->numconstrs; i++) slack[i] = pd->rhs[i];
  for (int j = 0; j < pd->numvars; j++)
    if (x[j] != 0.0)
      for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++) slack[pd->vind[e]] -= pd->vval[e] * x[j];
  for (int i = 0; i < pd->numconstrs; i++) slack[i] *= rowsign(pd, i);
  workcounteradd(work, static_cast<double>(pd->numnz) + pd->numconstrs);
}

int countviolated(const ProblemData *pd, const double *slack) {
  int k = 0;
  for (int i = 0; i < pd->numconstrs; i++) k += violated(pd, i, slack[i]);
  return k;
}

int feasible(Model *model, const double *x, bool *ok, WorkCounter *work) {
  int flag = 0;
  int rc = issolfeasible(model, x, &flag);
  workcounteradd(work, static_cast<double>(model->pdata->numnz) + model->pdata->numvars);
  *ok = !rc && flag;
  return rc;
}

// The one-opt sweep of a linear model: each column in turn moves as far
// toward a better objective as its bounds and the inequality slacks
// allow; integer types by whole steps. A column in an equality row stays,
// and so does one whose move would reach an infinite bound.
void oneopt(Model *model, double *x, const double *lb, const double *ub, double *slack, WorkCounter *work) {
  const ProblemData *pd = model->pdata;
  const double feastol = model->env->FeasibilityTol;
  for (int j = 0; j < pd->numvars; j++) {
    workcounteradd(work, 5.0 + 4.0 * pd->vlen[j]);
    const double c = objof(pd, j);
    const char t = vtypeof(pd, j);
    double up = 0.0, down = 0.0;
    if (c > 1e-10)
      down = lb[j] <= -INFBOUND ? HUGE_VAL : x[j] - lb[j];
    else if (c < -1e-10)
      up = ub[j] >= INFBOUND ? HUGE_VAL : ub[j] - x[j];
    else
      continue;
    if (semitype(t)) {
      if (std::fabs(x[j]) < feastol) continue;
      if (x[j] <= 0.0)
        up = std::min(up, -x[j]);
      else
        down = std::min(down, x[j]);
    }
    bool fixed = false;
    for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j] && !fixed; e++) {
      const int i = pd->vind[e];
      const double a = rowsign(pd, i) * pd->vval[e];
      if (pd->sense[i] == '=') fixed = a != 0.0;
      else if (a > 0.0) up = std::min(up, slack[i] / a);
      else if (a < 0.0) down = std::min(down, slack[i] / -a);
    }
    if (fixed || !(up < INFBOUND) || !(down < INFBOUND)) continue;
    if (t != 'C') up = std::floor(up + 1e-10), down = std::floor(down + 1e-10);
    const double move = up > 0.0 ? up : down > 0.0 ? -down : 0.0;
    if (move == 0.0) continue;
    x[j] += move;
    for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++)
      slack[pd->vind[e]] -= rowsign(pd, pd->vind[e]) * pd->vval[e] * move;
  }
}

// Shrinking of huge entries of a point of a model that is not purely
// linear: entries at or above 1e8 / o are divided by 10 while the point
// stays feasible, o growing tenfold up to 1e8; on the first failure the
// last feasible point is divided instead by 5, then a further 4, then a
// further 2, and the first that stays feasible is kept. x ends feasible.
int shrink(Model *model, double *x, double *keep, WorkCounter *work) {
  const int n = model->pdata->numvars;
  std::memcpy(keep, x, sizeof(double) * static_cast<size_t>(n));
  for (double o = 1.0; o <= 1e8; o *= 10.0) {
    const double limit = 1e8 / o;
    bool any = false;
    for (int j = 0; j < n; j++)
      if (std::fabs(x[j]) >= limit) x[j] /= 10.0, any = true;
    workcounteradd(work, n);
    if (!any) return 0;
    bool ok = false;
    if (int rc = feasible(model, x, &ok, work)) return rc;
    if (ok) {
      std::memcpy(keep, x, sizeof(double) * static_cast<size_t>(n));
      continue;
    }
    std::memcpy(x, keep, sizeof(double) * static_cast<size_t>(n));
    for (double divisor : {5.0, 4.0, 2.0}) {
      for (int j = 0; j < n; j++)
        if (std::fabs(keep[j]) >= limit) x[j] /= divisor;
      if (int rc = feasible(model, x, &ok, work)) return rc;
      if (ok) return 0;
    }
    std::memcpy(x, keep, sizeof(double) * static_cast<size_t>(n));
    return 0;
  }
  return 0;
}

// The state of one run of the driver.
struct Run {
  Model *model;
  Env *env;
  ProblemData *pd;
  WorkCounter *work;
  RandState rand{0};
  int n, m;
  MipBuf<double> x, lb, ub, rlb, rub, start;

  Run(Model *mo, WorkCounter *w)
      : model(mo), env(mo->env), pd(mo->pdata), work(w), n(mo->pdata->numvars), m(mo->pdata->numconstrs),
        x(mo->env), lb(mo->env), ub(mo->env), rlb(mo->env), rub(mo->env), start(mo->env) {}

  bool noincumbent() const { return !(std::fabs(model->mipresult->objval) < 1e100); }
  int trysol() { return origtrysol(model, x.p, lb.p, ub.p, work); }
  int allocate();
  void roundbounds();
  bool fixstart(const double *s);
  int unfixedints() const;
  int boundpoints();
  void rowsignpoint();
  int boundflip();
  int qubo();
  int rounds();
};

int Run::allocate() {
  size_t cols = static_cast<size_t>(n);
  if (!x.alloc(cols, 0.0) || !lb.alloc(cols, 0.0) || !ub.alloc(cols, 0.0) || !rlb.alloc(cols, 0.0) ||
      !rub.alloc(cols, 0.0))
    return OOM;
  if (model->nmipstarts > 0 && !start.alloc(cols, 0.0)) return OOM;
  return 0;
}

void Run::roundbounds() {
  for (int j = 0; j < n; j++) {
    const char t = vtypeof(pd, j);
    double l = pd->lb[j], u = pd->ub[j];
    if (t == 'B') l = std::max(l, 0.0), u = std::min(u, 1.0);
    if (inttype(t)) l = std::ceil(l - 1e-5), u = std::floor(u + 1e-5);
    if (semitype(t) && l > u + 1e-6) l = u = 0.0;
    rlb[j] = l, rub[j] = u;
  }
  workcounteradd(work, 7.0 * n);
}

// The start rounded against the working bounds, with each defined value
// fixed; false when the start defines no value.
bool Run::fixstart(const double *s) {
  if (!s) return false;
  bool any = false;
  for (int j = 0; j < n && !any; j++) any = s[j] != START_UNSET;
  if (!any) return false;
  std::memcpy(start.p, s, sizeof(double) * static_cast<size_t>(n));
  int undefined = 0;
  roundstartvalues(start.p, lb.p, ub.p, pd->vtype, n, 0, &undefined);
  for (int j = 0; j < n; j++)
    if (start[j] != START_UNSET) lb[j] = ub[j] = start[j];
  workcounteradd(work, 2.0 * n);
  return true;
}

int Run::unfixedints() const {
  int k = 0;
  for (int j = 0; j < n; j++) {
    const char t = vtypeof(pd, j);
    k += ub[j] > lb[j] + 1e-10 && t != 'C' && t != 'S';
  }
  return k;
}

// The lower-bound and the upper-bound points, each toward the other bound
// (or 0) where its own is beyond 1e8.
int Run::boundpoints() {
  for (int j = 0; j < n; j++) x[j] = lb[j] > -BIGVALUE ? lb[j] : ub[j] < BIGVALUE ? ub[j] : 0.0;
  if (int rc = trysol()) return rc;
  for (int j = 0; j < n; j++) x[j] = ub[j] < BIGVALUE ? ub[j] : lb[j] > -BIGVALUE ? lb[j] : 0.0;
  return trysol();
}

// Each column at the bound that its row signs favour: SOS members at 0,
// a column outside equality rows with no positive coefficient up, one
// with only positive coefficients down, any other at its lower bound.
void Run::rowsignpoint() {
  for (int j = 0; j < n; j++) x[j] = HUGE_VAL;
  for (int k = 0; k < pd->numsos; k++)
    for (int e = pd->sosbeg[k]; e < pd->sosbeg[k + 1]; e++) x[pd->sosind[e]] = 0.0;
  for (int j = 0; j < n; j++) {
    if (x[j] == 0.0) continue;
    bool equality = false, positive = false, negative = false;
    for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++) {
      const int i = pd->vind[e];
      const double a = rowsign(pd, i) * pd->vval[e];
      equality = equality || pd->sense[i] == '=';
      positive = positive || a > 0.0;
      negative = negative || a < 0.0;
    }
    if (!equality && !positive)
      x[j] = std::min(ub[j], BIGVALUE);
    else if (!equality && !negative)
      x[j] = std::max(lb[j], -BIGVALUE);
    else
      x[j] = lb[j] > -BIGVALUE ? lb[j] : ub[j] < BIGVALUE ? ub[j] : 0.0;
    if (inttype(vtypeof(pd, j))) x[j] = std::floor(x[j] + 0.5);
  }
  workcounteradd(work, 7.0 * n);
}

// The weighted violation walk from x within the working bounds: rows are
// repaired one by one through single-column moves, rows that stay violated
// get heavier, and a stalled walk is perturbed back toward its start.
struct Walk {
  Run &R;
  const ProblemData *pd;
  const RowMatrix *rm = nullptr;
  MipBuf<double> slack, weight, ref, candval;
  MipBuf<int32_t> list, rowmark, colmark, cand;
  WorkTimer timer{};
  double v = 0.0, omega = 1.0;
  int count = 0, best = 0, nlist = 0, round = 0, accepted = 0, candidates = 0;
  int lastrow = -1;

  explicit Walk(Run &r)
      : R(r), pd(r.pd), slack(r.env), weight(r.env), ref(r.env), candval(r.env), list(r.env), rowmark(r.env),
        colmark(r.env), cand(r.env) {}

  int run(bool *success);
  bool objviolated() const { return v > OBJLIMIT; }
  void evaluate();
  double moveof(int j, double gap, double a, bool limited) const;
  int collect(int i, int *front);
  void trymove(int j, double delta);
  void repairrow(int i);
  void objectivesweep();
  void weightstep();
  void perturb();
};

void Walk::evaluate() {
  computeslacks(pd, R.x.p, slack.p, R.work);
  v = pd->objcon;
  for (int j = 0; j < R.n; j++) v += objof(pd, j) * R.x[j];
  count = countviolated(pd, slack.p) + objviolated();
  best = count;
}

// The move of column j that closes the gap through coefficient a, within
// the working bounds (a semi-variable may also go to 0, and one that would
// land between 0 and its bound takes the nearer of the two), rounded away
// from zero for integer types. limited bounds the move by 1e10 and keeps
// integer types within [-2e9, 2e9].
double Walk::moveof(int j, double gap, double a, bool limited) const {
  const char t = vtypeof(pd, j);
  const double xj = R.x[j], l = R.lb[j], u = R.ub[j];
  double d = gap / a;
  if (limited) d = clampto(d, -1e10, 1e10);
  if (semitype(t)) {
    d = clampto(d, std::min(l, 0.0) - xj, std::max(u, 0.0) - xj);
    const double to = xj + d;
    double bound = 0.0;
    bool between = false;
    if (std::fabs(to) > 1e-6 && l > 0.0 && to < l - 1e-6) bound = l, between = true;
    if (std::fabs(to) > 1e-6 && u < 0.0 && to > u + 1e-6) bound = u, between = true;
    if (between) d = (std::fabs(to) <= std::fabs(to - bound) ? 0.0 : bound) - xj;
  } else {
    d = clampto(d, l - xj, u - xj);
  }
  if (t != 'C' && t != 'S') {
    d = d > 0.0 ? std::ceil(d - 1e-6) : std::floor(d + 1e-6);
    if (limited) d = clampto(d, -2e9 - xj, 2e9 - xj);
  }
  return d;
}

// Candidates of row i: its unmarked columns with a worthwhile move,
// single-entry columns first (*front of them), the others after them.
int Walk::collect(int i, int *front) {
  int nc = 0;
  const double s = slack[i], sign = rowsign(pd, i);
  for (int pass = 0; pass < 2; pass++) {
    if (pass == 1) *front = nc;
    for (int64_t e = rm->rowbeg[i]; e < rm->rowend[i]; e++) {
      const int j = rm->rowind[e];
      const double a = sign * rm->rowval[e];
      if (colmark[j] == round || a == 0.0 || (pd->vlen[j] == 1) != (pass == 0)) continue;
      if (std::fabs(moveof(j, s, a, false)) >= MINMOVE) cand[nc] = j, candval[nc] = a, nc++;
    }
  }
  workcounteradd(R.work, 8.0 * static_cast<double>(rm->rowend[i] - rm->rowbeg[i]));
  return nc;
}

void Walk::trymove(int j, double delta) {
  int dc = 0;
  double dv = 0.0;
  colmark[j] = round;
  origmovedelta(R.model, j, slack.p, weight.p, &dc, &dv, R.work, delta, v, omega);
  if (!(dc < 0 || (dc == 0 && dv < 0.0) || (round % 3 == 2 && dv < 0.0))) return;
  R.x[j] += delta;
  v += delta * objof(pd, j);
  count += dc;
  best = std::min(best, count);
  for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++) {
    const int k = pd->vind[e];
    slack[k] -= delta * rowsign(pd, k) * pd->vval[e];
    if (rowmark[k] < round && violated(pd, k, slack[k])) list[nlist++] = k, rowmark[k] = round;
  }
  workcounteradd(R.work, 7.0 * pd->vlen[j] + 8.0);
  accepted++;
}

void Walk::repairrow(int i) {
  int front = 0;
  const int nc = collect(i, &front);
  for (int k = nc - 1; k >= front; k--) {
    const int p = front + randint(&R.rand) % (k - front + 1);
    std::swap(cand[k], cand[p]);
    std::swap(candval[k], candval[p]);
  }
  candidates += nc;
  lastrow = i;
  for (int k = 0; k < nc && violated(pd, i, slack[i]); k++) {
    const int j = cand[k];
    const double d = moveof(j, slack[i], candval[k], true);
    if (std::fabs(d) < MINMOVE) continue;
    trymove(j, d);
  }
}

// Moves toward the objective limit over all columns, cyclically from a
// random one, while the objective row is violated.
void Walk::objectivesweep() {
  if (R.n == 0) return;
  const int first = randint(&R.rand) % R.n;
  for (int t = 0; t < R.n && objviolated(); t++) {
    const int j = (first + t) % R.n;
    const double c = objof(pd, j) != 0.0 ? objof(pd, j) : 1e-13;
    const double d = moveof(j, OBJLIMIT - v, c, true);
    workcounteradd(R.work, 7.0);
    if (std::fabs(d) >= MINMOVE) trymove(j, d);
  }
}

void Walk::weightstep() {
  for (int i = 0; i < R.m; i++)
    if (violated(pd, i, slack[i])) weight[i] *= 2.0;
  if (objviolated()) omega *= 2.0;
  count = countviolated(pd, slack.p) + objviolated();
  workcounteradd(R.work, 2.0 * R.m);
}

// Resets a few binary-like columns to the walk's start (flipping them
// there in the first round) and evaluates the point afresh.
void Walk::perturb() {
  const int want = std::max(1, static_cast<int>(std::floor((round + 1) / 200.0 * 0.125 * pd->numint)));
  int hits = 0;
  for (int t = 0; t < R.n && hits < want; t++) {
    const int j = randint(&R.rand) % R.n;
    const char c = vtypeof(pd, j);
    if (!(c == 'B' || (inttype(c) && R.lb[j] > -0.5 && R.ub[j] < 1.5))) continue;
    if (round == 0) ref[j] = 1.0 - ref[j];
    R.x[j] = ref[j];
    hits++;
  }
  evaluate();
}

int Walk::run(bool *success) {
  *success = false;
  Env *env = R.env;
  const size_t rows = static_cast<size_t>(R.m), cols = static_cast<size_t>(R.n);
  if (!slack.alloc(rows, 0.0) || !weight.alloc(rows, 1.0) || !list.alloc(rows, 0) || !rowmark.alloc(rows, -1) ||
      !colmark.alloc(cols, -1) || !cand.alloc(cols, 0) || !candval.alloc(cols, 0.0) || !ref.alloc(cols, 0.0))
    return OOM;
  std::memcpy(ref.p, R.x.p, sizeof(double) * cols);
  if (R.m > 0) {
    if (int rc = getrowmatrix(env, R.pd, &rm)) return rc;
    if (!rm || !rm->rowbeg) return OOM;
  }
  evaluate();
  worktimerinitstart(&timer, R.work, 0);
  worktimersetbudget(&timer, 100.0 * static_cast<double>(pd->numnz) + 100000.0);
  int stall = 0;
  bool perturbed = false;
  for (round = 0; round < WALKROUNDS; round++) {
    if (worktimerbudgetspent(&timer, R.work)) break;
    nlist = accepted = candidates = 0;
    for (int i = 0; i < R.m; i++) {
      if (!violated(pd, i, slack[i])) continue;
      if (rm->rowend[i] == rm->rowbeg[i]) return 0;
      list[nlist++] = i, rowmark[i] = round;
    }
    workcounteradd(R.work, R.m);
    if (perturbed && lastrow >= 0)
      for (int k = 1; k < nlist; k++)
        if (list[k] == lastrow) std::swap(list[0], list[k]);
    perturbed = false;
    for (int k = 0; k < nlist; k++) {
      if (int rc = pollcallback(env, nullptr)) return rc;
      if (worktimerbudgetspent(&timer, R.work)) break;
      const int i = list[k];
      if (violated(pd, i, slack[i])) repairrow(i);
    }
    if (!accepted && objviolated()) objectivesweep();
    bool weigh = true;
    if (accepted) {
      stall = 0;
    } else {
      stall++;
      weigh = best == 0 || (candidates > 0 && stall <= 2) || worktimerbudgetspent(&timer, R.work);
    }
    if (!weigh) {
      perturb();
      perturbed = true;
      continue;
    }
    weightstep();
    if (count == 0) break;
  }
  *success = countviolated(pd, slack.p) == 0;
  return 0;
}

// Lower bounds (or the value nearest 0 where they are huge), then up to
// two sweeps that move each column to its other bound in turn; the first
// point on the way that meets every row is tried.
int Run::boundflip() {
  MipBuf<double> slack(env);
  if (!slack.alloc(static_cast<size_t>(m), 0.0)) return OOM;
  for (int j = 0; j < n; j++) {
    x[j] = lb[j];
    if (std::fabs(x[j]) > 1e6) x[j] = clampto(0.0, lb[j], ub[j]);
  }
  computeslacks(pd, x.p, slack.p, work);
  int count = countviolated(pd, slack.p);
  for (int sweep = 0; sweep < 2 && count > 0; sweep++) {
    for (int j = 0; j < n && count > 0; j++) {
      double to = x[j];
      if (x[j] == lb[j] && ub[j] < 1e6)
        to = ub[j];
      else if (x[j] == ub[j] && lb[j] > -1e6)
        to = lb[j];
      workcounteradd(work, 1.0 + 3.0 * pd->vlen[j]);
      const double d = to - x[j];
      if (d == 0.0) continue;
      x[j] = to;
      for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++) {
        const int i = pd->vind[e];
        const bool before = violated(pd, i, slack[i]);
        slack[i] -= d * rowsign(pd, i) * pd->vval[e];
        count += static_cast<int>(violated(pd, i, slack[i])) - static_cast<int>(before);
      }
    }
  }
  if (count > 0) return 0;
  return trysol();
}

// Rank-2 search and local search on a QUBO model, from nothing and from
// each solution saved when the follow-up began.
int Run::qubo() {
  std::memcpy(lb.p, rlb.p, sizeof(double) * static_cast<size_t>(n));
  std::memcpy(ub.p, rub.p, sizeof(double) * static_cast<size_t>(n));
  const SavedSols &saved = model->mipresult->saved;
  if (env->TORV_PAR_QUBORANK2HEUR != 0) {
    double z = 1e100, bestz = saved.count > 0 ? saved.objvals[0] : 1e100;
    if (int rc = quborank2(model, x.p, &z, &rand, 0, work)) return rc;
    if (z < bestz - 1e-6)
      if (int rc = trysol()) return rc;
  }
  // The store changes as solutions are added: the follow-up runs from a
  // copy of it as it stood.
  const int count = saved.count;
  if (count == 0) return 0;
  MipBuf<double> from(env), objs(env);
  if (!from.alloc(static_cast<size_t>(count) * n, 0.0) || !objs.alloc(static_cast<size_t>(count), 0.0)) return OOM;
  for (int k = 0; k < count; k++) {
    std::memcpy(from.p + static_cast<size_t>(k) * n, saved.sols[k], sizeof(double) * static_cast<size_t>(n));
    objs[k] = saved.objvals[k];
  }
  for (int k = 0; k < count; k++) {
    std::memcpy(x.p, from.p + static_cast<size_t>(k) * n, sizeof(double) * static_cast<size_t>(n));
    double z = objs[k];
    if (int rc = qubolocalsearch(model, x.p, &z, 0, &rand, work)) return rc;
    if (z < objs[k] - 1e-6)
      if (int rc = trysol()) return rc;
  }
  return 0;
}

int Run::rounds() {
  const bool structured = linearrows(model);
  for (int r = 0; r <= model->nmipstarts; r++) {
    std::memcpy(lb.p, rlb.p, sizeof(double) * static_cast<size_t>(n));
    std::memcpy(ub.p, rub.p, sizeof(double) * static_cast<size_t>(n));
    if (r > 0 && !fixstart(model->mipstarts[r - 1])) continue;
    const int unfixed = unfixedints();
    if (int rc = boundpoints()) return rc;
    rowsignpoint();
    if (int rc = trysol()) return rc;
    if (structured && env->Heuristics > 0.005 && unfixed > 10) {
      rowsignpoint();
      Walk walk(*this);
      bool success = false;
      if (int rc = walk.run(&success)) return rc;
      if (success && walk.v < env->Cutoff)
        if (int rc = trysol()) return rc;
    }
    if (structured && noincumbent())
      if (int rc = boundflip()) return rc;
  }
  return 0;
}

}  // namespace

void origmovedelta(Model *model, int j, const double *slack, const double *weight, int *dcount, double *dviolation,
                   WorkCounter *work, double delta, double v, double omega) {
  const ProblemData *pd = model->pdata;
  int dc = 0;
  double dv = 0.0;
  for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++) {
    const int i = pd->vind[e];
    const double before = slack[i], after = before - delta * rowsign(pd, i) * pd->vval[e];
    if (violated(pd, i, before)) dc--, dv -= weight[i] * std::fabs(before);
    if (violated(pd, i, after)) dc++, dv += weight[i] * std::fabs(after);
  }
  workcounteradd(work, 5.0 * pd->vlen[j]);
  const double moved = v + delta * objof(pd, j);
  if (v > OBJLIMIT) dc--, dv -= (v - OBJLIMIT) * omega;
  if (moved > OBJLIMIT) dc++, dv += (moved - OBJLIMIT) * omega;
  *dcount = dc;
  *dviolation = dv;
}

int origtrysol(Model *model, double *x, const double *lb, const double *ub, WorkCounter *work) {
  Env *env = model->env;
  const ProblemData *pd = model->pdata;
  const int n = pd->numvars;
  bool ok = false;
  if (int rc = feasible(model, x, &ok, work)) return rc;
  if (!ok) return 0;
  MipBuf<double> copy(env), scratch(env);
  if (!copy.alloc(static_cast<size_t>(n), 0.0)) return OOM;
  std::memcpy(copy.p, x, sizeof(double) * static_cast<size_t>(n));
  const bool linear = linearrows(model) && pd->numqnz == 0 && pd->numpwl == 0;
  if (linear) {
    if (!scratch.alloc(static_cast<size_t>(pd->numconstrs), 0.0)) return OOM;
    computeslacks(pd, x, scratch.p, work);
    oneopt(model, x, lb, ub, scratch.p, work);
  } else {
    if (!scratch.alloc(static_cast<size_t>(n), 0.0)) return OOM;
    if (int rc = shrink(model, x, scratch.p, work)) return rc;
  }
  if (int rc = feasible(model, x, &ok, work)) return rc;
  if (!ok) std::memcpy(x, copy.p, sizeof(double) * static_cast<size_t>(n));
  double z = 0.0;
  evalobj(model, x, &z);
  const double sense = pd->modelsense == -1 ? -1.0 : 1.0;
  if (!(z < sense * model->mipresult->objval)) return 0;
  int accepted = 0;
  if (int rc = cbchecksol(model, nullptr, x, &accepted, work)) return rc;
  if (!accepted) return 0;
  int added = 0;
  if (int rc = addsavedsol(model, x, &added)) return rc;
  if (added) {
    char text[64];
    formatlognum(text, 12, sense * z);
    logprintf(env, "Found heuristic solution: objective %s\n", text);
  }
  return 0;
}

int origmodelheurs(Model *model, WorkCounter *work) {
  Env *env = model->env;
  ProblemData *pd = model->pdata;
  if (!model->mipresult || !pd || env->Heuristics == 0 || env->Cutoff < 1e100) return 0;
  const double tol = std::max(env->FeasibilityTol, env->IntFeasTol);
  for (int j = 0; j < pd->numvars; j++)
    if (!semitype(vtypeof(pd, j)) && pd->lb[j] - pd->ub[j] > tol) return 0;
  // Without a counter of the caller's the walk's budget still holds.
  WorkCounter own{};
  if (!work) workcounterinit(&own, 0), work = &own;
  // Points are measured in the user's scale; scaled data go back to it
  // for the run and are scaled again afterwards.
  const int rescale = pd->colscale ? 1 : (pd->colflipped == 1 ? 0 : -1);
  if (rescale >= 0)
    if (int rc = unscalemodel(model, 1)) return rc;
  int rc = 0;
  {
    Run run(model, work);
    run.rand.state = static_cast<uint64_t>(env->Seed) + 20;
    rc = run.allocate();
    if (!rc) {
      run.roundbounds();
      rc = run.rounds();
    }
    if (!rc && isqubo(model)) rc = run.qubo();
  }
  if (rescale >= 0) {
    const int back = scalemodel(model, rescale);
    if (!rc) rc = back;
  }
  return rc;
}

}  // namespace tvk
