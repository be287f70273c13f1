// The main loop of the nonlinear barrier: set-up of the barrier form and
// the KKT pattern, the start iterate, the barrier parameter update, the
// factor and direction passes, the line search, the step, the switches
// into and out of feasibility restoration, the log and the callback, and
// the hand-back of the point.
#include "nonlinear/nlbarsolve.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "barrier/numeric.h"
#include "env/env.h"
#include "env/limits.h"
#include "env/log.h"
#include "model/callback.h"
#include "model/model.h"
#include "nonlinear/nlbardata.h"
#include "nonlinear/nlbardir.h"
#include "nonlinear/nlbarkkt.h"
#include "nonlinear/nlbarls.h"
#include "nonlinear/nlbarterm.h"
#include "nonlinear/nlpvec.h"
#include "runtime/malloc.h"
#include "runtime/signal.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// Stands for "no value yet" in the best objective and the infeasibility history. A restoration
// threshold of this size or more switches restoration off.
constexpr double NONE = 1e100;
// What the caller finds in *status when nlbarsolve returns an error code before a status was
// reached.
constexpr int NO_STATUS = 11001;
// Also the starting value of the inequality slacks and of the elastic variables.
constexpr double START_MULTIPLIER = 10.0;
// Limit on the size of the row multipliers in restoration mode.
constexpr double RHO = 1000.0;
constexpr double EPS52 = 0x1p-52;
constexpr int MAX_PASSES = 100;

bool nonfinite(double v) { return !(std::fabs(v) <= DBL_MAX); }

bool anynonfinite(int64_t n, const double *v) {
  for (int64_t k = 0; k < n; k++)
    if (nonfinite(v[k])) return true;
  return false;
}

NlBarLayout makelayout(int64_t n, int64_t m) {
  // Offsets into three separate vectors. With n = 3 and m = 2 the primal parts start at 0, 3, 5
  // and 7 (length 9), the dual parts at 0, 2 and 5 (length 8), and the residual has length 17. The
  // parts p and q have room for all m rows and lie next to each other, which leaverestoration
  // relies on.
  NlBarLayout l{};
  l.x = 0, l.s = n, l.p = n + m, l.q = n + 2 * m, l.primallen = n + 3 * m;
  l.y = 0, l.zl = m, l.zu = m + n, l.duallen = 2 * n + m;
  l.rx = 0, l.rc = n, l.rs = n + m, l.rzl = n + 2 * m, l.rzu = 2 * n + 2 * m, l.rp = 3 * n + 2 * m;
  l.rq = 3 * n + 3 * m, l.residuallen = 3 * n + 4 * m;
  return l;
}

// The vectors of a state, in one list so that allocation and release walk
// the same fields.
struct StateVec {
  double *NlBarState::*field;
  int64_t NlBarLayout::*len;  // null: n entries
};

// A vector missing from this list is neither allocated nor released, so a new field of the state
// has to be entered here.
constexpr StateVec STATE_VECS[] = {
    {&NlBarState::bestx, nullptr},      {&NlBarState::xref, nullptr},
    {&NlBarState::proxweight, nullptr}, {&NlBarState::proxgrad, nullptr},
    {&NlBarState::jty, nullptr},        {&NlBarState::primal, &NlBarLayout::primallen},
    {&NlBarState::trial, &NlBarLayout::primallen}, {&NlBarState::dprimal, &NlBarLayout::primallen},
    {&NlBarState::dual, &NlBarLayout::duallen},    {&NlBarState::ddual, &NlBarLayout::duallen},
    {&NlBarState::residual, &NlBarLayout::residuallen},
};

int newnlbarstate(Env *env, const NlBarLayout *lay, int64_t n, NlBarState **out) {
  // The record is zeroed and handed out before its vectors exist, so after a failure the owner can
  // release what was allocated so far. The zeroed vectors matter too: slacks and multipliers of
  // equality rows start at 0 without being set.
  auto *st = envzalloc<NlBarState>(env, 1);
  if (!st) return TVK_ERROR_OUT_OF_MEMORY;
  *out = st;
  for (const StateVec &v : STATE_VECS) {
    int64_t len = v.len ? lay->*v.len : n;
    // At least one entry is requested, so a problem without rows doesn't lead to a request of size
    // zero.
    st->*v.field = envzalloc<double>(env, static_cast<size_t>(std::max<int64_t>(len, 1)));
    if (!(st->*v.field)) return TVK_ERROR_OUT_OF_MEMORY;
  }
  return 0;
}

// The scratch of the direction routines: reduced system, refinement and
// product vectors.
struct DirVec {
  double *NlBarDirWork::*field;
  int64_t NlBarLayout::*len;  // null: n + m entries
};

constexpr DirVec DIR_VECS[] = {
    {&NlBarDirWork::reducedrhs, nullptr},  {&NlBarDirWork::reducedsol, nullptr},
    {&NlBarDirWork::scratch1, nullptr},    {&NlBarDirWork::scratch2, nullptr},
    {&NlBarDirWork::corrprimal, &NlBarLayout::primallen}, {&NlBarDirWork::savedprimal, &NlBarLayout::primallen},
    {&NlBarDirWork::corrdual, &NlBarLayout::duallen},     {&NlBarDirWork::saveddual, &NlBarLayout::duallen},
    {&NlBarDirWork::refinerhs, &NlBarLayout::residuallen},
};

int newdirwork(Env *env, const NlBarLayout *lay, int64_t nm, NlBarDirWork *w) {
  // After a failure the vectors obtained so far stay in w; the destructor of the run releases them
  // through freedirwork.
  for (const DirVec &v : DIR_VECS) {
    int64_t len = v.len ? lay->*v.len : nm;
    w->*v.field = envzalloc<double>(env, static_cast<size_t>(std::max<int64_t>(len, 1)));
    if (!(w->*v.field)) return TVK_ERROR_OUT_OF_MEMORY;
  }
  return 0;
}

void freedirwork(Env *env, NlBarDirWork *w) {
  for (const DirVec &v : DIR_VECS) envfreep(env, &(w->*v.field));
}

// Zero when there is no work record or its clock was not started, marked by a negative start.
double elapsed(const WorkCounter *work) { return work && work->start >= 0 ? getwalltime() - work->start : 0.0; }

// One run of the barrier: the records it owns and the environment values
// it changes, released and restored on every way out.
struct NlBarRun {
  Model *model;
  Env *env;
  WorkCounter *work;
  NlpOutline *outline = nullptr;
  NlpData *data = nullptr;
  NlpEvalWork *ws = nullptr;
  NlBarLayout lay{};
  NlBarState *st = nullptr;
  NlBarKkt *kkt = nullptr;
  NlBarDirWork dirwork{};
  int savedbarkkt, savedoutput;
  int64_t n = 0, m = 0;
  double primalstep = 0, dualstep = 0;
  double tlast = 0;

  // The two environment values are saved here, so the run must be constructed before anything
  // changes them.
  NlBarRun(Model *mdl, WorkCounter *w)
      : model(mdl), env(mdl->env), work(w), savedbarkkt(env->TORV_PAR_BARKKT), savedoutput(env->OutputFlag) {}
  ~NlBarRun() {
    freedirwork(env, &dirwork);
    freenlbarkkt(env, &kkt);
    freenlbarstate(env, &st);
    freenlpevalwork(env, &ws);
    freenlpdata(env, &data);
    freenlpoutline(env, &outline);
    env->TORV_PAR_BARKKT = savedbarkkt;
    env->OutputFlag = savedoutput;
  }

  int &status() { return model->status; }
  // The stop test into the status word; true while the run goes on.
  bool goingon() {
    // The result replaces the status word. Code that sets a status itself therefore returns at
    // once, without another call of this test.
    status() = nlbartermination(model, st, ws->objective, work);
    return status() == STATUS_LOADED;
  }
  double *x() { return st->primal + lay.x; }
  double *y() { return st->dual + lay.y; }
  // In restoration the objective is replaced by the proximal term, so its gradient takes the place
  // of the user's gradient in the residual.
  const double *gradient() const { return st->mode == NLBAR_RESTORATION ? st->proxgrad : ws->grad; }

  int builddata();
  int setup();
  int start();
  int iterate();
  int iteration(bool *ended);
  int passes(bool *ended, bool *gaveup);
  bool updatemu();
  int restorationtrigger();
  void shiftstep(double step);
  void acceptstep();
  void enterrestoration();
  void leaverestoration();
  void resetsteps();
  void assemble();
  void residual();
  void jty();
  void measures();
  void heuristicprogress();
  int callback();
  void finish(int *statusout, double *xout, int *iterations, double *objective);
};

int NlBarRun::builddata() {
  // The first error skips the remaining steps; whatever was built by then belongs to the run and
  // goes with it.
  int rc = newnlpoutline(model, &outline);
  if (!rc) rc = newnlpdata(env, outline->ncols, outline->nrows, outline->jacnnz, outline->hessnnz, &data);
  if (!rc) rc = newnlpevalwork(env, data->ncols, data->nrows, data->jacnnz, data->hessnnz, &ws);
  if (!rc) rc = buildnlpdata(model, outline, data, ws);
  return rc;
}

void NlBarRun::assemble() {
  // In normal mode zeta is 0, which leaves the proximal weights out of the Hessian diagonal.
  nlbarkktassemble(kkt, ws->jaccount, ws->jacrows, ws->jaccols, ws->jacvals, ws->hesscount, ws->hessrows,
                   ws->hesscols, st->zeta, ws->hessvals, st->proxweight, work);
}

void NlBarRun::residual() {
  // Reads st->jty, so jty() has to run first whenever the Jacobian or y has changed.
  nlbarresidual(data, gradient(), ws->rowvals, &lay, st, st->jty, st->primal, st->dual, st->residual, work);
}

void NlBarRun::jty() {
  tripletmatvec(static_cast<int>(n), ws->jaccount, ws->jacrows, ws->jaccols, ws->jacvals, y(), st->jty,
                workfield(work));
}

void NlBarRun::measures() {
  // Undoes the scaling and the sense for display: a scaled objective of 10 with objscale 2 and
  // sense -1 shows as -5.
  st->dispobj = data->sense * ws->objective / data->objscale;
  nlbarmeasures(data, &lay, st->primal, st->dual, st->residual, ws->rowvals, st, work);
}

void NlBarRun::resetsteps() {
  // Negative steps and NONE mark empty history slots. Both modes start with a clean history, so
  // that progress made on one problem isn't judged against the other.
  for (double &s : st->steps) s = -1;
  st->stepmin = st->stepmax = -1;
  for (double &h : st->pinfhistory) h = NONE;
  st->prevpinf = NONE;
  st->watchdog = st->acceptiter = NLBAR_NOT_RUNNING;
  st->holdcount = 0;
}

void printstatistics(Env *env, const NlpEvalWork *ws, const NlBarKkt *kkt, int64_t dim) {
  double nz = 0, ops = 0;
  int threads = 0;
  getkktstats(kkt->factor, &nz, &ops, nullptr, nullptr, nullptr, nullptr, &threads);
  logprintf(env, "\nNL barrier statistics:\n");
  logprintf(env, "  Hessian NZ  : %.3e\n", static_cast<double>(ws->hesscount));
  logprintf(env, "  Jacobian NZ : %.3e\n", static_cast<double>(ws->jaccount));
  logprintf(env, "  Factor NZ   : %.3e\n", nz + static_cast<double>(dim));
  logprintf(env, "  Factor Ops  : %.3e\n", ops);
  logprintf(env, "  Threads     : %d\n", threads);
}

// Layout, state, KKT pattern and its analysis, the statistics block and
// the state's starting values. A run that must end here without an error
// sets the status word.
int NlBarRun::setup() {
  n = data->nvars, m = data->nrows;
  lay = makelayout(n, m);
  // The outline served only to size and fill the data in builddata, so its memory is given back
  // before the larger allocations.
  freenlpoutline(env, &outline);
  if (int rc = newnlbarstate(env, &lay, n, &st)) return rc;
  if (int rc = newdirwork(env, &lay, n + m, &dirwork)) return rc;
  // Crossed bounds end the run with a status and return code 0. nlbarsolve then returns before
  // finish, leaving x as the caller passed it.
  for (int64_t j = 0; j < n; j++)
    if (data->lb[j] > data->ub[j]) return (status() = STATUS_INFEASIBLE), 0;
  // Both triangles are stored, so an off-diagonal triplet may need two entries: 5 Jacobian and 4
  // Hessian triplets reserve 18.
  if (int rc = newnlbarkkt(model, static_cast<int>(n), static_cast<int>(m), 2 * (ws->jaccount + ws->hesscount), &kkt))
    return rc;
  // The symbolic analysis needs the row pattern, which only assembly creates. The functions are
  // evaluated later, in start, which assembles again with their values.
  assemble();
  // Changed for the rest of the run; the destructor puts the caller's value back.
  env->TORV_PAR_BARKKT = 2;
  if (int rc = kktsymbolic(kkt->factor, model, static_cast<int>(n + m), kkt->begins, kkt->indices, kkt->diag,
                           kkt->values, work))
    return rc;
  printstatistics(env, ws, kkt, n + m);
  st->rho = RHO;
  st->mode = NLBAR_NORMAL;
  st->mu = env->TORV_PAR_NLBARINITMU;
  st->damping = 1e-4 * st->mu;
  st->bestobj = st->bestviolation = NONE;
  resetsteps();
  nlbarkktreset(kkt);
  return 0;
}

// The start iterate, its evaluation, its residual and the first log line.
// Returns 0 with the status word no longer 1 when the run must end.
int NlBarRun::start() {
  double *x0 = x(), *s = st->primal + lay.s, *yy = y();
  std::copy(data->start, data->start + n, x0);
  // Only inequality rows get a positive slack and multiplier, as only these enter the barrier. The
  // slack is provisional until the row values are known.
  for (int64_t i = data->numeq; i < m; i++) s[i] = yy[i] = START_MULTIPLIER;
  std::fill(st->dual + lay.zl, st->dual + lay.zl + data->numlower, START_MULTIPLIER);
  std::fill(st->dual + lay.zu + data->numonesided, st->dual + lay.zu + data->numlower, START_MULTIPLIER);
  workcounteradd(work, 0.5 * (lay.primallen + lay.duallen));
  // The multipliers must be set before this call, because the Hessian of the Lagrangian depends on
  // them.
  nlpdataevalall(model, data, x0, yy, ws, work, 1.0);
  if (status() != STATUS_LOADED) return 0;
  if (nonfinite(ws->objective) || anynonfinite(m, ws->rowvals) || anynonfinite(n, ws->grad) ||
      anynonfinite(ws->jaccount, ws->jacvals) || anynonfinite(ws->hesscount, ws->hessvals)) {
    logprintf(env, "Warning: a nonlinear function could not be evaluated at starting point\n");
    status() = STATUS_NUMERIC;
    return 0;
  }
  // Where the row has room, the slack closes it exactly: rhs 25 and value 5 give s = 20 and no
  // infeasibility. With rhs 5 and value 0 the slack stays at 10, away from zero, and the row
  // starts 5 off.
  for (int64_t i = data->numeq; i < m; i++) s[i] = std::max(START_MULTIPLIER, data->rhs[i] - ws->rowvals[i]);
  // The order matters: the residual uses J^T y, and the measures below use the residual.
  jty();
  assemble();
  residual();
  if (nlbarcountinvalid(data, &lay, st->mode, st->primal, st->dual, st->residual, work, st->rho)) {
    status() = STATUS_NUMERIC;
    return 0;
  }
  measures();
  nlbarlogline(env, 1, st, st->dispobj, 0.0, elapsed(work));
  return callback();
}

int NlBarRun::callback() { return invokecb(env, nullptr, CB_NLBARRIER, st, 0, workfield(work)); }

// The barrier parameter falls superlinearly once the iterate is near its
// target, or after it has been held five times while the tolerances are
// met. True when mu changed.
bool NlBarRun::updatemu() {
  // Below this floor, a tenth of the complementarity tolerance but at least 1e-12, mu is left
  // alone.
  double mu = st->mu, mumin = std::max(0.1 * env->NLBarCFeasTol, 1e-12);
  if (mu <= mumin) return false;
  // The linear factor decides for large mu and the power for small: mu = 0.1 gives 0.015, mu =
  // 1e-4 gives about 2.5e-6. The switch lies near mu = 0.0087.
  double lower = std::max(mumin, std::min(0.15 * mu, std::pow(mu, 1.4)));
  bool near = st->pinfinf < std::max(0.095 * mu, 0.01 * env->NLBarPFeasTol) &&
              st->dinfinf < std::max(0.095 * mu, 0.01 * env->NLBarDFeasTol) &&
              st->complresidual < std::max(0.095 * mu, 0.9 * env->NLBarCFeasTol);
  if (near) {
    st->holdcount = 0;
    st->mu = lower;
  } else if (st->pinfinf < env->NLBarPFeasTol && st->dinfinf < env->NLBarDFeasTol &&
             st->complresidual < std::max(env->NLBarCFeasTol, 0.5 * mu)) {
    // The fifth qualifying iteration in a row lowers mu; a single one that misses the tolerances
    // starts the count again.
    if (++st->holdcount > 4) {
      st->holdcount = 0;
      st->mu = lower;
    }
  } else {
    st->holdcount = 0;
  }
  // When this is true the residual is out of date, and in restoration zeta and the matrix too; the
  // caller rebuilds them.
  return st->mu != mu;
}

// Restoration is asked for once the row infeasibility has stalled for ten
// iterations above the threshold while the multipliers blow up.
int NlBarRun::restorationtrigger() {
  double hmax = st->pinfhistory[0], hmin = st->pinfhistory[0];
  for (double h : st->pinfhistory) hmax = std::max(hmax, h), hmin = std::min(hmin, h);
  double ymax = vecnorm(static_cast<int>(m), y(), VECNORM_INF);
  // A slot still at NONE makes hmax < NONE false, so nothing triggers until the history is full.
  // Values between 4.6 and 5.0 count as stalled, since 0.4 is less than a tenth of 5.0.
  return hmax < NONE && env->TORV_PAR_NLBARFEASRELAXTHRESH < hmin && ymax > 1e6 && hmax - hmin < 0.1 * hmax;
}

void NlBarRun::shiftstep(double step) {
  // Newest first. The -1 entries left by resetsteps keep stepmin negative until real steps have
  // pushed them out.
  for (int k = 3; k > 0; k--) st->steps[k] = st->steps[k - 1];
  st->steps[0] = step;
  st->stepmin = st->stepmax = step;
  for (double s : st->steps) st->stepmin = std::min(st->stepmin, s), st->stepmax = std::max(st->stepmax, s);
}

// Factorisations and directions until one is accurate. *ended: the run
// ends (the status word says why); *gaveup: the inertia correction gave up
// in normal mode, the step is replaced by the switch to restoration.
int NlBarRun::passes(bool *ended, bool *gaveup) {
  int strengthen = 0;
  for (int pass = 0; pass < MAX_PASSES; pass++) {
    int failed = 0, inaccurate = 0;
    // The first pass builds a fresh diagonal from the iterate. Later passes keep that diagonal and
    // raise its regularisation, and an error such as NLBARKKT_NO_STRENGTHEN goes straight up to
    // the caller.
    if (int rc = nlbarkktfactor(model, data, kkt, &lay, st->mode, strengthen, st->primal, st->dual, st->mu,
                                st->rho, &failed, work))
      return rc;
    if (!goingon()) return (*ended = true), 0;
    // With restoration switched off, the loop carries on to the direction with the factor it has.
    if (failed && env->TORV_PAR_NLBARFEASRELAXTHRESH < NONE) {
      st->switchrequest = 1;
      // Restoration has no further fallback, so giving up there ends the run.
      if (st->mode == NLBAR_RESTORATION) return (status() = STATUS_NUMERIC), (*ended = true), 0;
      // No direction was computed in this iteration; zeros keep the one of an earlier iteration
      // from being taken for it.
      std::fill(st->dprimal, st->dprimal + lay.primallen, 0.0);
      std::fill(st->ddual, st->ddual + lay.duallen, 0.0);
      *gaveup = true;
      *ended = !goingon();
      return 0;
    }
    if (int rc = nlbardirection(model, data, ws, &lay, st, kkt, st->primal, st->dual, st->residual, st->dprimal,
                                st->ddual, &inaccurate, &dirwork, work))
      return rc;
    if (!goingon()) return (*ended = true), 0;
    if (!inaccurate) return 0;
    // An inaccurate direction is answered by more regularisation, not by repeating the same
    // factorisation.
    strengthen = 1;
  }
  status() = STATUS_NUMERIC;
  *ended = true;
  return 0;
}

void NlBarRun::acceptstep() {
  // The trial point already contains the primal step and the correction at the bounds. The
  // multipliers move by their own step length, which the line search did not shorten.
  std::copy(st->trial, st->trial + lay.primallen, st->primal);
  double a = dualstep, *yy = y(), *zl = st->dual + lay.zl, *zu = st->dual + lay.zu;
  const double *dy = st->ddual + lay.y, *dzl = st->ddual + lay.zl, *dzu = st->ddual + lay.zu;
  for (int64_t i = 0; i < m; i++) yy[i] += a * dy[i];
  for (int64_t j = 0; j < data->numlower; j++) zl[j] += a * dzl[j];
  for (int64_t j = data->numonesided; j < data->numlower; j++) zu[j] += a * dzu[j];
  if (st->mode == NLBAR_RESTORATION) {
    double rho = st->rho;
    for (int64_t i = 0; i < m; i++)
      if (yy[i] >= rho) yy[i] = rho - rho * EPS52;
    for (int64_t i = 0; i < data->numeq; i++)
      if (yy[i] <= -rho) yy[i] = -rho + rho * EPS52;
  }
  workcounteradd(work, 0.5 * lay.primallen + 2.0 * (m + data->numlower + data->numboxed));
  // The line search left the function values of the trial point in the work record. Taking them
  // over here, together with the proximal value, keeps them in step with the new primal.
  nlpdataaccepttrial(data, ws);
  st->proxvalue = st->proxtrial;
}

// Restoration minimises a proximal term around the current point subject
// to the rows relaxed by the elastic variables p and q.
void NlBarRun::enterrestoration() {
  st->mode = NLBAR_RESTORATION;
  st->damping = 0;
  // Saved before mu is overwritten. The infeasibility saved next to it is the yardstick for
  // leaving restoration.
  st->restoremu = st->mu;
  st->restorepinf = st->primalinf;
  const double *x0 = x();
  std::copy(x0, x0 + n, st->xref);
  st->mu = 1;
  // The regularisation history belongs to the matrix of the other mode and would mislead the first
  // factorisations of this one.
  nlbarkktreset(kkt);
  resetsteps();
  double *p = st->primal + lay.p, *q = st->primal + lay.q, *yy = y();
  for (int64_t i = 0; i < m; i++) {
    // The barrier has terms for p on all rows but for q on equality rows only, so q starts at 0
    // elsewhere. Equality multipliers start at 0, midway between -rho and rho.
    p[i] = START_MULTIPLIER;
    q[i] = i < data->numeq ? START_MULTIPLIER : 0.0;
    yy[i] = i < data->numeq ? 0.0 : START_MULTIPLIER;
  }
  st->zeta = std::sqrt(st->mu);
  // Large components are weighted by their inverse square, so that relative changes count: x = 10
  // gets 0.01, while x = 0.5 gets 1. The test for zero avoids a division by zero.
  for (int64_t j = 0; j < n; j++) st->proxweight[j] = x0[j] == 0 ? 1.0 : std::min(1.0, 1.0 / (x0[j] * x0[j]));
  st->proxvalue = 0;  // the reference point is the current point
  st->switchrequest = 0;
  workcounteradd(work, 3.0 * n + 3.0 * m);
}

// Back in normal mode the multipliers restart from their initial values.
void NlBarRun::leaverestoration() {
  st->mode = NLBAR_NORMAL;
  st->mu = st->restoremu;
  st->damping = 1e-4 * st->mu;
  nlbarkktreset(kkt);
  // Takes the proximal weights out of the next assembly.
  st->zeta = 0;
  resetsteps();
  // One fill clears both elastic parts, since q follows p directly. x and s keep the values
  // restoration reached.
  std::fill(st->primal + lay.p, st->primal + lay.p + 2 * m, 0.0);
  double *yy = y();
  for (int64_t i = 0; i < m; i++) yy[i] = i < data->numeq ? 0.0 : START_MULTIPLIER;
  std::fill(st->dual + lay.zl, st->dual + lay.zl + data->numlower, START_MULTIPLIER);
  std::fill(st->dual + lay.zu + data->numonesided, st->dual + lay.zu + data->numlower, START_MULTIPLIER);
  workcounteradd(work, 3.0 * m + 2.0 * n);
}

// Elapsed-time lines while the barrier runs inside the NLP heuristic.
void NlBarRun::heuristicprogress() {
  if (env->nlpheuroutput < 0 || env->TORV_PAR_NLPNOISE >= 2) return;
  double t = elapsed(work), interval = env->DisplayInterval;
  // Prints only when another display interval has begun. With an interval of 5, going from 4 s to
  // 6 s prints a line, going from 6 s to 9 s does not.
  if (std::floor(t / interval) <= std::floor(tlast / interval)) return;
  // Output is opened for this one line only and closed again with -1.
  env->OutputFlag = env->nlpheuroutput;
  logprintf(env, "  NLP heuristic elapsed time = %.2fs\n", t);
  env->OutputFlag = -1;
  tlast = t;
}

// One iteration; *ended when the run stops (the status word says why).
int NlBarRun::iteration(bool *ended) {
  *ended = true;
  // *ended is already true here, so an early return stops the loop; only an iteration that gets to
  // its end clears it.
  if (!goingon()) return 0;
  // In restoration zeta follows mu, which changes the Hessian diagonal, so the matrix is assembled
  // again. The damping is tied to mu in normal mode only.
  if (updatemu()) {
    if (st->mode == NLBAR_RESTORATION) {
      st->zeta = std::sqrt(st->mu);
      assemble();
    } else {
      st->damping = 1e-4 * st->mu;
    }
    residual();
  }
  if (st->mode == NLBAR_NORMAL) st->switchrequest = restorationtrigger();
  // Stay zero when no line search runs, so that the step history and the log show that the point
  // didn't move.
  primalstep = dualstep = 0;
  if (!st->switchrequest) {
    bool stop = false, gaveup = false;
    if (int rc = passes(&stop, &gaveup)) return rc;
    if (stop) return 0;
    if (!gaveup) {
      if (!goingon()) return 0;
      nlbarlinesearch(model, data, ws, &lay, st, env->TORV_PAR_NLBARLS, st->primal, st->dual, st->dprimal,
                      st->ddual, st->trial, &primalstep, &dualstep, work);
    }
  }
  // A request raised inside restoration, for instance by a failed line search, has nowhere left to
  // switch to.
  if (st->mode == NLBAR_RESTORATION && st->switchrequest) return (status() = STATUS_NUMERIC), 0;
  // With restoration disabled a request is dropped, and the last trial of a failed search is
  // accepted below. A factorisation that gave up can't get here with the request cleared, because
  // passes reports that only when restoration is enabled.
  if (env->TORV_PAR_NLBARFEASRELAXTHRESH >= NONE) st->switchrequest = 0;
  shiftstep(std::max(primalstep, dualstep));
  if (!goingon()) return 0;
  if (!st->switchrequest) acceptstep();
  // The residual is passed as null because it still belongs to the point before the step; it is
  // checked further down, once recomputed.
  if (nlbarcountinvalid(data, &lay, st->mode, st->primal, st->dual, nullptr, work, st->rho))
    return (status() = STATUS_NUMERIC), 0;
  pollcallback(env, nullptr);
  // If restoration began at an infeasibility of 2.0, it ends once primalinf is below 0.2. The else
  // keeps the run from leaving and entering in the same iteration.
  if (st->mode == NLBAR_RESTORATION && st->primalinf < 0.1 * st->restorepinf)
    leaverestoration();
  else if (st->mode == NLBAR_NORMAL && st->switchrequest)
    enterrestoration();
  double sigma = 1.0;
  if (st->mode == NLBAR_RESTORATION) {
    const double *xx = x();
    // The gradient of zeta / 2 times the weighted squared distance to xref, matching the value the
    // line search uses. With sigma = 0 the user's objective drops out of the derivatives.
    for (int64_t j = 0; j < n; j++) st->proxgrad[j] = st->zeta * st->proxweight[j] * (xx[j] - st->xref[j]);
    sigma = 0.0;
  }
  nlpdataevalderivs(model, data, x(), y(), ws, work, sigma);
  // The status word is read before goingon replaces it, so a code set during the evaluation
  // counts.
  if (status() != STATUS_LOADED || !goingon()) return 0;
  jty();
  // Has to be saved before measures() takes the figures of the new point.
  st->prevpinf = st->pinfinf;
  residual();
  if (nlbarcountinvalid(data, &lay, st->mode, st->primal, st->dual, st->residual, work, st->rho))
    return (status() = STATUS_NUMERIC), 0;
  st->iterations++;
  measures();
  // Keeps the best point within the feasibility tolerance, replaced only by a gain of more than
  // 1e-10. finish falls back on it when the run ends without convergence.
  if (st->violation < env->FeasibilityTol && ws->objective < st->bestobj - 1e-10) {
    std::copy(x(), x() + n, st->bestx);
    st->bestobj = ws->objective;
    st->bestviolation = st->violation;
  }
  bool acceptable = st->pinfinf < env->NLBarPFeasTol && st->dinfinf < env->NLBarDFeasTol &&
                    st->complmax < env->NLBarCFeasTol && st->violation < env->FeasibilityTol;
  // Records where the current unbroken stretch of iterates within tolerance began; one miss clears
  // it.
  if (!acceptable)
    st->acceptiter = NLBAR_NOT_RUNNING;
  else if (st->acceptiter == NLBAR_NOT_RUNNING)
    st->acceptiter = st->iterations;
  nlbarlogline(env, 0, st, st->dispobj, primalstep, elapsed(work));
  heuristicprogress();
  if (int rc = callback()) return rc;
  if (!goingon()) return 0;
  // The next factorisation needs the new derivatives; a run that stops above saves this work.
  assemble();
  *ended = false;
  return 0;
}

int NlBarRun::iterate() {
  bool ended = false;
  while (!ended)
    if (int rc = iteration(&ended)) return rc;
  return 0;
}

// The current point after convergence or an interrupt; otherwise the best
// feasible point seen, if any.
void NlBarRun::finish(int *statusout, double *xout, int *iterations, double *objective) {
  // With neither a final nor a stored point, xout is not written and the objective stays at the
  // NONE set by nlbarsolve.
  double viol = NONE;
  int s = status();
  if (s == NLBAR_CONVERGED || s == STATUS_INTERRUPTED) {
    // The objective is unscaled but keeps the internal sense; only the log line below multiplies
    // by data->sense.
    nlpdatatoorig(data, x(), xout);
    *objective = ws->objective / data->objscale;
    viol = st->violation;
  } else if (st->bestobj < NONE) {
    nlpdatatoorig(data, st->bestx, xout);
    *objective = st->bestobj / data->objscale;
    viol = st->bestviolation;
    // A feasible point is in hand, so these two outcomes become suboptimal. Other codes, such as
    // those of limits, pass through with the stored point.
    if (s == NLBAR_LOCALLYINFEASIBLE || s == STATUS_NUMERIC) s = STATUS_SUBOPTIMAL;
  }
  if (env->TORV_PAR_NLPNOISE > 0) {
    env->OutputFlag = 1;
    logprintf(env, "NLbar: status %d, obj %.6e, iters %d, viol %.2e\n", s, *objective * data->sense,
              st->iterations, viol);
  }
  *iterations = st->iterations;
  *statusout = s;
}

}  // namespace

void freenlbarstate(Env *env, NlBarState **state) {
  if (!*state) return;
  // The vectors go first because their pointers live in the record. This also copes with a state
  // whose allocation stopped halfway.
  for (const StateVec &v : STATE_VECS) envfree(env, (*state)->*v.field);
  envfree(env, *state);
  *state = nullptr;
}

void nlbarlogline(Env *env, int header, const NlBarState *state, double objective, double step, double time) {
  if (header) {
    logprintf(env, "\n%36s\n", "Residuals");
    logprintf(env, "%4s %13s %11s %8s %10s %8s  %7s\n", "Iter", "Objective", "Primal", "Dual", "Compl", "Step",
              "Time");
  }
  // An asterisk after the iteration number marks restoration mode.
  logprintf(env, "%4d%c %15.8e  %.2e  %.2e  %.2e  %.2e  %4.0fs\n", state->iterations,
            state->mode == NLBAR_RESTORATION ? '*' : ' ', objective, state->primalinf, state->dinfinf,
            state->complavg, step, time);
  pollcallback(env, nullptr);
}

int nlbarsolve(Model *model, int *status, double *x, int *iterations, double *objective, WorkCounter *work) {
  *status = NO_STATUS;
  *iterations = 0;
  *objective = NONE;
  // From here on each return runs the destructor, which frees the records and restores the
  // environment values.
  NlBarRun run(model, work);
  Env *env = model->env;
  model->status = STATUS_LOADED;
  if (env->TORV_PAR_NLPNOISE > 1) env->OutputFlag = 1;
  // Without this, time spent before the barrier would count as a passed interval and print a
  // progress line at once.
  if (env->nlpheuroutput >= 0) run.tlast = elapsed(work);
  if (int rc = run.builddata()) return rc;
  // A limit reached while the data was built: its code is the status.
  if (model->status != STATUS_LOADED) return (*status = model->status), 0;
  if (int rc = run.setup()) return rc;
  if (model->status != STATUS_LOADED) return (*status = model->status), 0;
  if (int rc = run.start()) return rc;
  if (model->status == STATUS_LOADED)
    if (int rc = run.iterate()) return rc;
  // Also reached when start ended the run, for instance on a function that could not be evaluated;
  // no point is stored then, so only the status and the counters carry news.
  run.finish(status, x, iterations, objective);
  return 0;
}

}  // namespace tvk
