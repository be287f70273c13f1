// The LP optimisation entry: whether anything is to be solved, the warm
// start, the path of LP presolve, the symmetry path, the choice of the
// algorithm on the model, and the closing report. Every parameter the entry
// changes for a solve is put back before it returns.
#include "lp/lpopt.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "barrier/barrier.h"
#include "derived/derived.h"
#include "env/attributes.h"
#include "env/env.h"
#include "env/limits.h"
#include "env/log.h"
#include "lp/lpdisc.h"
#include "lp/lpprestep.h"
#include "lp/lpwarm.h"
#include "lp/lpwork.h"
#include "lp/plpcon.h"
#include "lp/quaddbl.h"
#include "lp/scale.h"
#include "lp/simplexlog.h"
#include "lp/solrec.h"
#include "lp/sopt.h"
#include "lp/userdata.h"
#include "lp/variants.h"
#include "model/callback.h"
#include "model/dynrows.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/warmstart.h"
#include "model/wsquery.h"
#include "pdhg/pdhg.h"
#include "presolve/lppost.h"
#include "presolve/prepmodel.h"
#include "presolve/presolve.h"
#include "presolve/presolverec.h"
#include "runtime/malloc.h"
#include "runtime/modelkind.h"
#include "runtime/thread.h"
#include "runtime/vtime.h"
#include "solve/concurrent.h"
#include "torvek_c.h"

namespace tvk {

namespace {

bool isuser(const Model *model) { return !model->usermodel || model->usermodel == model; }

bool decided(int status) { return status >= STATUS_OPTIMAL && status <= STATUS_UNBOUNDED; }

bool infeasorunbd(int status) { return status >= STATUS_INFEASIBLE && status <= STATUS_UNBOUNDED; }

bool limitstatus(int status) {
  return status == STATUS_ITERATION_LIMIT || status == STATUS_TIME_LIMIT || status == STATUS_INTERRUPTED ||
         status == STATUS_WORK_LIMIT || status == STATUS_MEM_LIMIT;
}

double elapsed(const WorkCounter *c) { return c && c->start >= 0 ? getwalltime() - c->start : 0.0; }

// The parameters the entry may change and puts back on every exit.
struct SavedParams {
  int presolve, unscaledvio, precrush, warmbasis, lpwarmstart, presymmpasses;
  double markowitztol, fixtol, preinfbnd, cutoff;

  void take(const Env *e) {
    presolve = e->Presolve;
    unscaledvio = e->TORV_PAR_UNSCALEDVIO;
    precrush = e->PreCrush;
    warmbasis = e->TORV_PAR_WARMBASIS;
    lpwarmstart = e->LPWarmStart;
    presymmpasses = e->TORV_PAR_PRESYMMPASSES;
    markowitztol = e->MarkowitzTol;
    fixtol = e->TORV_PAR_FIXTOL;
    preinfbnd = e->TORV_PAR_PREINFBND;
    cutoff = e->Cutoff;
  }
  void put(Env *e) const {
    e->Presolve = presolve;
    e->TORV_PAR_UNSCALEDVIO = unscaledvio;
    e->PreCrush = precrush;
    e->TORV_PAR_WARMBASIS = warmbasis;
    e->LPWarmStart = lpwarmstart;
    e->TORV_PAR_PRESYMMPASSES = presymmpasses;
    e->MarkowitzTol = markowitztol;
    e->TORV_PAR_FIXTOL = fixtol;
    e->TORV_PAR_PREINFBND = preinfbnd;
    e->Cutoff = cutoff;
  }
};

// Where the answer came from, for the iteration count of the report.
enum Source { FROM_SIMPLEX, FROM_BARRIER, FROM_PDHG };

struct LpOpt {
  Model *model;
  Env *env;
  WorkCounter *counter;
  SavedParams saved{};
  int method = -1;      // working copy of Method
  // The method that solved the presolved model when a race or the learned
  // choice picked it (-1: the working method did); the re-solve from the
  // mapped basis continues as that method alone would.
  int solvedby = -1;
  int threads = 1;
  bool concurrent = false;
  int mode = WSM_NONE;  // warm-start mode in use
  bool crossover = false;  // crossover from both start vectors
  Source source = FROM_SIMPLEX;
  LpStats stats{};      // statistics of working records other than the model's

  int run();
  int body(bool *report);
  bool earlyinterior(int *rc);
  void workingdata();
  bool shortcut();
  void pwlwarnings();
  int freshstart();
  void dropinfinitebasis();
  int solveitself();
  int runnetwork(bool *done);
  bool symmetryapplies() const;
  int simplex();
  int race();
  int interior();
  int report(int rc);
  void logclosing();
  int resolvemethod() const;

  // Presolve and the way back from the presolved model.
  const char *label() const { return env->relaxlog ? "Root relaxation presolve" : "Presolve"; }
  int resume(bool *resumed);
  int linkpresolvedenv(Model *pre);
  int presolvepath(bool *decided);
  int presolvedual(int *pstatus);
  int presolveauto(int *pstatus);
  int presolveoutcome(int pstatus, bool *decided);
  void dropdual();
  void dualmethod();
  int dumppresolved();
  int solvepresolved();
  int warmpresolved(Model *pre);
  int racepresolved(Model *pre);
  int backfrompresolved();
  int resolvefromrecord(int status);
  int resolvewithoutpresolve();
  int backfromdual();
};

// ---- Symmetry path ---------------------------------------------------------

// The parameters the symmetry path changes for its nested solve.
struct SymSaved {
  int method, predual, crossover, presymmpasses, quiet, outputflag, lpstats;
  double barconvtol;
};

SymSaved takesym(const Env *e) {
  return {e->Method,     e->PreDual,         e->Crossover,     e->TORV_PAR_PRESYMMPASSES,
          e->quietsolve, e->OutputFlag,      e->TORV_PAR_LPSTATS, e->BarConvTol};
}

void putsym(Env *e, const SymSaved &s) {
  e->Method = s.method;
  e->PreDual = s.predual;
  e->Crossover = s.crossover;
  e->TORV_PAR_PRESYMMPASSES = s.presymmpasses;
  e->quietsolve = s.quiet;
  e->OutputFlag = s.outputflag;
  e->TORV_PAR_LPSTATS = s.lpstats;
  e->BarConvTol = s.barconvtol;
}

void setcurrentmodel(Env *env, Model *model) {
  if (env->cbdata) env->cbdata->curmodel = model;
}

// The reduced model's environment for its nested, quieter solve.
void symsettings(Model *model, Model *sym, int method) {
  Env *env = model->env, *se = sym->env;
  se->TORV_PAR_PRESYMMPASSES = 0;
  if (env->SolutionTarget <= 0) se->quietsolve = 1;
  if (se->PreDual == -1 && sym->pdata->numconstrs > 3.0 * sym->pdata->numvars + 10) se->PreDual = 1;
  if (se->Method < 3 || se->Method == 6) se->Method = method;
  int v = se->TORV_PAR_LPSTATS;
  se->TORV_PAR_LPSTATS = v == 0 ? 0 : -(std::abs(v) + 1);
  if ((method == 2 || method == 6) && se->Crossover != 0 && env->SolutionTarget <= 0)
    se->BarConvTol = std::max(se->BarConvTol * 0.01, 1e-10);
}

void copysymcounts(Model *model, const Model *sym) {
  SolQuality *to = model->solquality;
  const SolQuality *from = sym->solquality;
  if (!to || !from) return;
  to->itercount = from->itercount;
  to->bariter = from->bariter;
  to->pdhgiter = from->pdhgiter;
  to->method = from->method;
}

// The optimal reduced solution mapped back, made basic by crossover when a
// basic solution is wanted.
int symoptimal(Model *model, const Model *sym, int method, WorkCounter *counter) {
  Env *env = model->env;
  int rc = mapsymmetrysol(model, 0, counter);
  if (rc) return rc;
  // The interior iterations were made on the reduced model; crossover
  // counts its own on top.
  if (SolQuality *to = model->solquality; to && sym->solquality) {
    to->bariter = sym->solquality->bariter;
    to->pdhgiter = sym->solquality->pdhgiter;
  }
  bool nobasis = (method == 2 && env->Crossover == 0) || !sym->lpwork;
  if (env->SolutionTarget > 0 || nobasis) {
    model->status = STATUS_OPTIMAL;
    return 0;
  }
  if (env->Crossover > 4) env->Crossover = -1;
  logprintf(env, "\nUse crossover to convert LP symmetric solution to basic solution...\n");
  model->symstate = 1;
  return dispatchcrossover(model, getthreadcount(env), counter, env->TimeLimit - elapsed(counter));
}

// Solves the reduced model and takes its outcome over; *flag as for
// solvesymmetric.
int solvereduced(Model *model, int method, int *flag, LpStats *kept, WorkCounter *counter) {
  Env *env = model->env;
  Model *sym = model->symmodel;
  symsettings(model, sym, method);
  if (SolQuality *q = sym->solquality) {
    q->logcarry = 1;
    q->runtime = elapsed(counter);
  }
  setcurrentmodel(env, sym);
  int rc = optimizelp(sym, counter);
  if (sym->lpwork) mergelpstats(kept, &sym->lpwork->lpstats);
  if (rc) return rc;
  int s = sym->status;
  if (s == STATUS_OPTIMAL) {
    *flag = 1;
    return symoptimal(model, sym, method, counter);
  }
  if (infeasorunbd(s) && (env->InfUnbdInfo == 1 || (s != STATUS_INFEASIBLE && env->LazyConstraints == 1))) return 0;
  if (limitstatus(s)) *flag = -1;
  model->status = s;
  copysymcounts(model, sym);
  return 0;
}

// The solve of the symmetry-reduced LP in place of the model. *flag: 1 the
// reduced solution was used, 0 the caller solves as usual, -1 the reduced
// solve ended at a limit or the reduction failed, -2 no reduced model.
int solvesymmetric(Model *model, int method, int *flag, WorkCounter *counter) {
  Env *env = model->env;
  SymSaved s = takesym(env);
  *flag = 0;
  int rc = 0;
  if (!model->symmodel) {
    rc = makesymmodel(model, 0, counter);
    if (rc || model->status > STATUS_LOADED)
      *flag = -1;
    else if (!model->symmodel)
      *flag = -2;
  }
  LpStats kept{};
  if (*flag == 0) {
    rc = solvereduced(model, method, flag, &kept, counter);
    env->Crossover = s.crossover;
    env->OutputFlag = s.outputflag;
    env->TORV_PAR_LPSTATS = s.lpstats;
  }
  if (model->lpwork) mergelpstats(&model->lpwork->lpstats, &kept);
  model->symstate = -3;
  freesymmodel(model);
  putsym(env, s);
  setcurrentmodel(env, model);
  return rc;
}

// ---- The entry -------------------------------------------------------------

// Barrier and PDHG on an LP without crossover hand the model over at once.
bool LpOpt::earlyinterior(int *rc) {
  if (method != 2 && method != 6) return false;
  if (isqp(model) || ispureqcp(model)) {
    if (method != 2 || cancrossover(model) || env->SolutionTarget > 0) return false;
  } else {
    const ProblemData *pd = model->pdata;
    if (pd->numconstrs == 0 || pd->numvars == 0 || pd->numnz == 0) {
      method = 0;
      return false;
    }
    if (method != 2 || env->Crossover != 0 || env->SolutionTarget > 0) return false;
  }
  *rc = solvebarrier(model, counter);
  return true;
}

// A working copy of the problem data survives only beside the working
// record whose result the model shows.
void LpOpt::workingdata() {
  LpWork *lp = model->lpwork;
  if (model->workpdata &&
      !(lp && (lp->status == model->status || (lp->status == STATUS_OPTIMAL && model->status == STATUS_LOADED)))) {
    freeproblemdata(env, &model->workpdata);
    freelpwork(env, &model->lpwork);
  }
  freeinteriorsol(model);
}

// A model whose working record holds this very answer is not solved again.
bool LpOpt::shortcut() {
  const LpWork *lp = model->lpwork;
  if (!lp || lp->status != model->status || !decided(lp->status)) return false;
  if (env->TORV_PAR_SIMPLEXENDFAC != 0 && getfactorupdates(lp) > 0) return false;
  SolQuality *q = model->solquality;
  if (q) {
    q->runtime = 0.0;
    q->itercount = 0.0;
    q->bariter = 0;
    q->pdhgiter = 0.0;
  }
  bindlpresultattrs(model);
  return true;
}

void LpOpt::pwlwarnings() {
  if (model->pdata->numpwl <= 0 || env->Presolve != 0 || (method != 2 && method != 6)) return;
  logprintf(env, method == 2 ? "Warning: Barrier needs presolve to translate PWL model into pure LP\n"
                             : "Warning: PDHG needs presolve to translate PWL model into pure LP\n");
  logprintf(env, "         Turning it on and applying it conservatively\n");
  env->Presolve = 1;
}

// A warm basis that leaves a row with an infinite right-hand side nonbasic
// has no finite basic solution.
void LpOpt::dropinfinitebasis() {
  WarmStart *ws = model->warmstart;
  if (!haswarmbasis(model)) return;
  const ProblemData *pd = model->pdata;
  int n = pd->numvars;
  for (int i = 0; i < pd->numconstrs; i++) {
    int code = ws->basis[n + i];
    if (code >= 0 || code == WS_NOT_GIVEN || std::fabs(pd->rhs[i]) < 1e20) continue;
    ws->basisstate = 0;
    if (isuser(model)) {
      logprintf(env, "\n");
      logprintf(env, "Warning: nonbasic slack with infinite rhs, warm-start basis discarded\n");
      logprintf(env, "\n");
    }
    return;
  }
}

int LpOpt::freshstart() {
  model->status = STATUS_LOADED;
  freemodelinternal(&model->presolved);
  freepresolverec(env, &model->presolverec);
  freeproblemdata(env, &model->dualpdata);
  if (!model->solquality && newsolquality(env, &model->solquality)) {
    model->status = TVK_ERROR_OUT_OF_MEMORY;
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  mode = WSM_NONE;
  crossover = false;
  if (env->LPWarmStart != 0) {
    mode = lpwarmstartmode(env, model);
    crossover = applywarmstartmode(model, mode) != 0;
  }
  if ((mode & WSM_BASIS) && method <= 1 && !model->lpwork) {
    int rc = unscalemodel(model, 0);
    if (rc) return rc;
    dropinfinitebasis();
  }
  if ((method == 2 || method == 6) && !(method == 6 && mode == WSM_BASIS)) freelpwork(env, &model->lpwork);
  return 0;
}

// The network simplex on a model that may be a network; *done when its
// outcome is the model's.
int LpOpt::runnetwork(bool *done) {
  *done = false;
  int kind = model->pdata->classword;
  bool asked = env->NetworkAlg == 1 || (NETWORK_SIMPLEX_BUILT && env->NetworkAlg == -1 && method == 0);
  if (mode != WSM_NONE || !asked || !(env->Presolve == 0 || kind == 4 || kind == 8)) return 0;
  int outcome = 1;
  int *basis = nullptr;
  int rc = networksimplex(model, counter, &outcome, &basis, nullptr);
  EnvGuard g(env, basis);
  if (rc || outcome == 1) return rc;
  *done = true;
  if (outcome == 2 && basis) {
    int n = model->pdata->numvars;
    return runsimplex(model, method, basis, basis + n, nullptr, nullptr, nullptr, nullptr, counter);
  }
  model->status = outcome;
  bindlpresultattrs(model);
  return 0;
}

bool LpOpt::symmetryapplies() const {
  const ProblemData *pd = model->pdata;
  int kind = pd->classword;
  return pd->numpwl <= 0 && !isquadratic(model) && !model->dualpdata && mode == WSM_NONE && kind != 2 &&
         kind != 3 && !model->lpwork && model->symstate >= -2 &&
         (model->symstate != 0 || env->TORV_PAR_PRESYMMPASSES > 0);
}

// A simplex run on the model itself asks for a proof of infeasibility or
// unboundedness in its strongest form when the host wants one.
int LpOpt::simplex() {
  bool proof = env->InfUnbdInfo > 0;
  if (proof) env->InfUnbdInfo = 2;
  int rc = runsimplex(model, method, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, counter);
  if (proof) env->InfUnbdInfo = 1;
  return rc;
}

// Several methods at once, or the barrier alone when the learned choice
// says it will do.
int LpOpt::race() {
  int choice = 0;
  int rc = learnedmethodchoice(model, &choice);
  if (rc) return rc;
  bool proof = env->InfUnbdInfo > 0;
  if (proof) env->InfUnbdInfo = 2;
  if (choice == 1) {
    source = FROM_BARRIER;
    rc = learnedbarrier(model, counter);
  } else {
    rc = concurrentlp(model, model, method, env->ConcurrentMethod, nullptr, nullptr, counter);
  }
  if (proof) env->InfUnbdInfo = 1;
  if (!rc && choice == 1 && env->SolutionTarget > 0 && !model->lpwork && model->interiorsol) unscaleinteriorsol(model);
  return rc;
}

int LpOpt::interior() {
  int solved = 0;
  if (method == 2 && env->Disconnected > 0 && env->Crossover != 0 && env->SolutionTarget != 1 && mode == WSM_NONE) {
    int rc = disconnectedlp(model, &solved, counter);
    if (rc || solved) return rc;
  }
  source = method == 6 ? FROM_PDHG : FROM_BARRIER;
  int rc = method == 6 ? solvepdhg(model, counter) : solvebarrier(model, counter);
  if (!rc && env->SolutionTarget > 0 && !model->lpwork && model->interiorsol) unscaleinteriorsol(model);
  return rc;
}

int LpOpt::solveitself() {
  if (env->TORV_PAR_UNSCALEDVIO == -2) env->TORV_PAR_UNSCALEDVIO = -1;
  bool done = false;
  int rc = runnetwork(&done);
  if (rc || done) return rc;
  if (symmetryapplies()) {
    int flag = 0;
    if ((rc = solvesymmetric(model, method, &flag, counter)) || flag == 1 || flag == -1) return rc;
  }
  if (crossover) {
    logprintf(env, "LP warm-start: perform crossover with primal and dual start vectors\n");
    return runcrossover(model, 1, counter);
  }
  if (method > 1) return interior();
  if (hasqobj(model)) return resolvefrombasis(model, method, nullptr, nullptr, counter);
  if (env->Disconnected > 0 && mode == WSM_NONE) {
    int solved = 0;
    if ((rc = disconnectedlp(model, &solved, counter))) return rc;
    // An infeasible or unbounded piece leaves the proof the host asked for
    // to a solve of the whole model.
    if (solved && !(env->InfUnbdInfo && infeasorunbd(model->status))) return 0;
  }
  if (concurrent && !issmallforconcurrent(model)) return race();
  return simplex();
}

// ---- Presolve ----------------------------------------------------------------

// The presolved model's own environment, a copy of the model's made while
// presolve ran (perhaps quietly, perhaps with parameters presolve changed
// for itself), solves as the host asks now: it takes the model's current
// parameters (limits, tolerances, output), obeys the model's termination
// requests and calls the callbacks the host has installed now, on the
// host's model. A dual's cutoff is on the primal objective, so the dual's
// solve has none.
int LpOpt::linkpresolvedenv(Model *pre) {
  int rc = tvk::linkpresolvedenv(env, pre, model->usermodel ? model->usermodel : model);
  if (!rc && model->dualpdata) pre->env->Cutoff = 1e100;
  return rc;
}

// A presolved solve stopped at a limit goes on from its working record,
// without a new warm start or presolve, under the parameters and callbacks
// in force now; the bound presolve took as infinite is set again, as
// presolve sets it on the way in.
int LpOpt::resume(bool *resumed) {
  *resumed = false;
  Model *pre = model->presolved;
  if (!limitstatus(model->status) || !pre || !pre->lpwork || !model->presolverec) return 0;
  model->status = STATUS_LOADED;
  *resumed = true;
  env->TORV_PAR_PREINFBND = preinfbound(model);
  return linkpresolvedenv(pre);
}

// The dual form and whatever was presolved from it go.
void LpOpt::dropdual() {
  freeproblemdata(env, &model->dualpdata);
  freemodelinternal(&model->presolved);
  freepresolverec(env, &model->presolverec);
}

// The explicit dual of the model's LP, presolved.
int LpOpt::presolvedual(int *pstatus) {
  env->TORV_PAR_PREINFBND = preinfbound(model);
  int rc = unscalemodel(model, 0);
  if (rc) return rc;
  model->dualpdata = builddualproblem(env, model->pdata, env->TORV_PAR_INFBOUND, env->TORV_PAR_PREINFBND);
  if (!model->dualpdata) {
    model->status = TVK_ERROR_OUT_OF_MEMORY;
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  return presolvelpstep(model, pstatus, counter);
}

// The automatic choice: the primal is presolved first, quietly; the dual
// is tried when the dualize test asks for it and kept only when the test
// on both presolved forms says so (or the dual presolved to nothing).
int LpOpt::presolveauto(int *pstatus) {
  int output = env->OutputFlag;
  env->OutputFlag = -1;
  int rc = presolvelpstep(model, pstatus, counter);
  env->OutputFlag = output;
  Model *pre = model->presolved;
  if (rc || *pstatus || !pre) return rc;
  const ProblemData *pp = pre->pdata;
  int sym = model->symstate;
  if (model->symmodel || (sym > 0 && !(pp->numvars * 70.0 <= pp->numconstrs)) ||
      (sym == -2 && pp->numconstrs < 3.5 * pp->numvars))
    return 0;
  double factor = 0.0;
  if (shoulddualize(env, model, pp, nullptr, &factor) == 0) return 0;
  PresolveRec *keptrec = model->presolverec;
  model->presolved = nullptr;
  model->presolverec = nullptr;
  int dstatus = 0;
  env->OutputFlag = -1;
  rc = presolvedual(&dstatus);
  env->OutputFlag = output;
  bool keep = false;
  if (!rc && !dstatus) {
    factor = 0.0;
    keep = !model->presolved || shoulddualize(env, model, pp, model->presolved->pdata, &factor) == 1;
  }
  if (keep) {
    freemodelinternal(&pre);
    freepresolverec(env, &keptrec);
    return 0;
  }
  dropdual();
  if (model->status == TVK_ERROR_OUT_OF_MEMORY) model->status = STATUS_LOADED;
  model->presolved = pre;
  model->presolverec = keptrec;
  return rc == TVK_ERROR_OUT_OF_MEMORY ? rc : 0;
}

int LpOpt::presolvepath(bool *decided) {
  *decided = false;
  if (env->Presolve == 0) return 0;
  const ProblemData *pd = model->pdata;
  int predual = env->PreDual;
  if (env->DualReductions == 0 || pd->numvars == 0 || pd->numpwl > 0 || hasqobj(model)) predual = 0;
  if (predual == 2 && threads == 1) predual = -1;
  // A warm start is crushed onto the presolved primal only.
  if (mode != WSM_NONE) predual = 0;
  int output = env->OutputFlag;
  if (env->relaxlog && predual == -1 && output < 3 && env->Presolve < 2) env->OutputFlag = -1;
  int pstatus = 0, rc;
  if (predual == 1)
    rc = presolvedual(&pstatus);
  else if (predual == 2)
    rc = presolvethread(model, &pstatus, counter);
  else if (predual == -1)
    rc = presolveauto(&pstatus);
  else
    rc = presolvelpstep(model, &pstatus, counter);
  env->OutputFlag = output;
  if (rc) return rc;
  if (!env->relaxlog) logprintf(env, "Presolve time: %.2fs\n", elapsed(counter));
  return presolveoutcome(pstatus, decided);
}

// The simplex on a dual may do better with the other simplex method,
// judged from the kinds of bounds the dual's columns have.
void LpOpt::dualmethod() {
  const ProblemData *d = model->presolved ? model->presolved->pdata : model->dualpdata;
  int n = d->numvars, m = d->numconstrs;
  double B = 0, S = 0, F = 0, A = 0;
  for (int j = 0; j < n; j++) {
    bool lf = d->lb[j] > -1e30 && d->lb[j] < 1e30, uf = d->ub[j] > -1e30 && d->ub[j] < 1e30;
    if (lf && uf)
      B++;
    else if (lf || uf)
      S++;
    else
      F++;
    if ((lf && !uf && d->obj[j] < -1e-10) || (uf && !lf && d->obj[j] > 1e-10)) A++;
  }
  if (B / (n + 100.0) > 0.2 || (F + A < 0.01 * m && m > std::min(n / 10.0, 30000.0))) return;
  if (S / (n + 100.0) <= 0.9 || (F + 100) / (n + 100.0) <= 0.00045 || (m > 2000 && n > 10.0 * m + 10000)) {
    method = 1 - method;
    if (env->ConcurrentMethod == 1)
      env->ConcurrentMethod = 2;
    else if (env->ConcurrentMethod == 2)
      env->ConcurrentMethod = 1;
  }
}

int LpOpt::presolveoutcome(int pstatus, bool *decided) {
  if (pstatus) {
    bool infunbd = pstatus >= STATUS_INFEASIBLE && pstatus <= STATUS_UNBOUNDED;
    bool unbd = pstatus == STATUS_INF_OR_UNBD || pstatus == STATUS_UNBOUNDED;
    bool again = (env->InfUnbdInfo == 1 && infunbd) ||
                 (unbd && saved.preinfbnd == 1e100 && env->TORV_PAR_PREINFBND < env->TORV_PAR_INFBOUND &&
                  isobjbounded(model, env->TORV_PAR_INFBOUND)) ||
                 (env->LazyConstraints == 1 && unbd) || pstatus == PREP_BYPASS;
    if (again) {
      // Solved without presolve, the proof or the hand-over asking for it.
      if (env->InfUnbdInfo == 1 && infunbd) env->TORV_PAR_PRESYMMPASSES = 0;
      env->Presolve = 0;
      dropdual();
      return 0;
    }
    model->status = pstatus;
    SolQuality *q = model->solquality;
    double sense = model->pdata->modelsense == -1 ? -1.0 : 1.0;
    q->itercount = 0.0;
    q->objval = sense * 1e100;
    q->objbound = -sense * 1e100;
    bindlpresultattrs(model);
    *decided = true;
    return 0;
  }
  Model *pre = model->presolved;
  bool quiet = env->quietsolve != 0;
  if (pre) {
    int rc = linkpresolvedenv(pre);
    if (rc) return rc;
    const ProblemData *pp = pre->pdata;
    if (!quiet) {
      logprintf(env, "%sd: %d rows, %d columns, %lu nonzeros\n", label(), pp->numconstrs, pp->numvars,
                static_cast<unsigned long>(pp->numnz));
      if (pp->numqnz > 0 && pp->classword != 7)
        logprintf(env, "%sd model has %d quadratic objective terms\n", label(), pp->numqnz);
      logprintf(env, "\n");
    }
  } else if (model->presolverec) {
    if (!quiet) logprintf(env, "%s: All rows and columns removed\n", label());
    if (env->SolutionTarget > 0) {
      int rc = postsolveinterior(model, nullptr, counter);
      if (rc) return rc;
      if (method != 2 && model->status == STATUS_OPTIMAL) *decided = true;
      return 0;
    }
  }
  if (method <= 1 && model->dualpdata) dualmethod();
  // A presolve that removed nothing is measured against the data it
  // presolved: the dual's when the dual is solved. The problem is then
  // solved as it is; a dual only by the simplex, the one method with a way
  // back from the dual itself (the interior methods solve the dual through
  // its presolved model).
  const ProblemData *cur = currentpdata(model);
  if (pre && env->Presolve == -1 && pre->pdata->numconstrs == cur->numconstrs &&
      pre->pdata->numvars == cur->numvars && pre->pdata->classword != 5 && pre->pdata->classword != 6) {
    bool keepdual = model->dualpdata && (method > 1 || (model->symstate >= -2 && (model->symstate != 0 ||
                                                        env->TORV_PAR_PRESYMMPASSES > 0 || env->InfUnbdInfo)));
    if (!keepdual) {
      freemodelinternal(&model->presolved);
      freepresolverec(env, &model->presolverec);
      if (largeforrelease(cur)) envreleasefree(env);
    }
  }
  return 0;
}

// The presolved model as a file for inspection, when asked.
int LpOpt::dumppresolved() {
  if (env->TORV_PAR_WRITEPREMODEL == 0 || !model->presolved || !isuser(model) || model->remote > 0 ||
      env->subsolve != 0 || env->TORV_PAR_FEASHELPER < -1)
    return 0;
  int rc = TVKwrite(reinterpret_cast<TVKmodel *>(model->presolved), "pre0.mps");
  if (rc) model->status = rc;
  return rc;
}

// A warm start carried onto the presolved model drives its solve.
int LpOpt::warmpresolved(Model *pre) {
  int rc;
  if (crossover) {
    logprintf(env, "LP warm-start: perform crossover with primal and dual start vectors\n");
    if ((rc = crushstartvectors(model, pre))) return rc;
    return runcrossover(pre, 1, counter);
  }
  if (!(mode & WSM_BASIS)) {
    if ((rc = crushstartvectors(model, pre))) return rc;
    return method == 6 ? solvepdhg(pre, counter)
                       : runsimplex(pre, method, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, counter);
  }
  int solved = 0;
  if ((rc = crushbasisstart(model, pre, method, &solved, counter)) || solved) return rc;
  if (hasprimaldualstart(pre) && (method == 6 || CROSSOVER_BUILT)) {
    if (method == 6) return solvepdhg(pre, counter);
    logprintf(env, "LP warm-start: perform crossover with primal and dual start vectors\n");
    return runcrossover(pre, 1, counter);
  }
  return runsimplex(pre, method, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, counter);
}

// Several methods at once on the presolved model, or the barrier alone.
int LpOpt::racepresolved(Model *pre) {
  int choice = 0;
  int rc = learnedmethodchoice(pre, &choice);
  if (rc) return rc;
  if (choice == 1) {
    source = FROM_BARRIER;
    solvedby = 2;
    return learnedbarrier(pre, counter);
  }
  return concurrentlp(model, pre, method, env->ConcurrentMethod, nullptr, &solvedby, counter);
}

int LpOpt::solvepresolved() {
  Model *pre = model->presolved;
  solvedby = -1;
  if (!pre) return 0;
  int rc;
  const ProblemData *pp = pre->pdata;
  int kind = pp->classword;
  if (pp->numpwl <= 0 && !isquadratic(pre) && !model->dualpdata && mode == WSM_NONE && kind != 2 && kind != 3 &&
      !pre->lpwork && pre->symstate >= -2 && (pre->symstate != 0 || env->TORV_PAR_PRESYMMPASSES > 0)) {
    int flag = 0;
    if ((rc = solvesymmetric(pre, method, &flag, counter)) || flag == 1 || flag == -1) return rc;
  }
  if (mode != WSM_NONE) return warmpresolved(pre);
  if (method == 6) {
    source = FROM_PDHG;
    return solvepdhg(pre, counter);
  }
  if (method == 2) {
    int solved = 0;
    if (env->Disconnected > 0 && env->Crossover != 0 && env->SolutionTarget != 1) {
      if ((rc = disconnectedlp(pre, &solved, counter)) || solved) return rc;
    }
    source = FROM_BARRIER;
    return solvebarrier(pre, counter);
  }
  if (hasqobj(pre)) return resolvefrombasis(pre, method, nullptr, nullptr, counter);
  if (env->Disconnected > 0) {
    int solved = 0;
    if ((rc = disconnectedlp(pre, &solved, counter)) || solved) return rc;
  }
  if (concurrent && !issmallforconcurrent(pre)) return racepresolved(pre);
  bool network = kind == 4 && (env->NetworkAlg == 1 || (NETWORK_SIMPLEX_BUILT && env->NetworkAlg == -1 && method == 0));
  if (network) {
    int outcome = 1;
    int *basis = nullptr;
    rc = networksimplex(pre, counter, &outcome, &basis, nullptr);
    EnvGuard g(env, basis);
    if (rc) return rc;
    int n = pp->numvars;
    if (outcome == 2 && basis)
      return runsimplex(pre, method, basis, basis + n, nullptr, nullptr, nullptr, nullptr, counter);
    if (outcome != 1) {
      pre->status = outcome;
      return 0;
    }
  }
  return runsimplex(pre, method, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, counter);
}

// The basis of the presolved solve mapped back through the record and the
// model solved again from it; status is what the presolved solve proved.
int LpOpt::resolvefromrecord(int status) {
  PresolveRec *rec = model->presolverec;
  Model *pre = model->presolved;
  const ProblemData *orig = currentpdata(model);
  int n = rec->mapcols, m = rec->maprows;
  // The presolved record is read for its basis and values only and freed
  // after the mapping: its factor and pricing arrays go first, so that the
  // mapping's vectors take their place instead of coming on top of them.
  if (pre) freeiterationarrays(pre->lpwork);
  size_t len = static_cast<size_t>(n) + m + 1;
  int32_t *basis = envalloc<int32_t>(env, len);
  double *xs = envalloc<double>(env, len), *dy = envalloc<double>(env, len);
  EnvGuard g1(env, basis), g2(env, xs), g3(env, dy);
  int rc = !basis || !xs || !dy ? TVK_ERROR_OUT_OF_MEMORY
                                : uncrushlpbasis(model, orig, pre ? pre->lpwork : nullptr, m, n, rec, basis, xs,
                                                 dy, pre ? pre->pdata : nullptr);
  if (rc) {
    // Without its factor the presolved record cannot go on: a later call
    // must not resume from it.
    freemodelinternal(&model->presolved);
    freepresolverec(env, &model->presolverec);
    return rc;
  }
  double fixrange = rec->maxfixrange;
  SolQuality *q = model->solquality;
  double before = q->itercount;
  q->logcarry = 1;
  q->runtime = elapsed(counter);
  if (pre && pre->solquality) q->headerdone = pre->solquality->headerdone;
  q->presolvedstart = status == STATUS_OPTIMAL ? 1 : 0;
  freemodelinternal(&model->presolved);
  freepresolverec(env, &model->presolverec);
  freelpwork(env, &model->lpwork);
  // The presolved model and its working record are gone: the re-solve
  // builds the model's own working record in memory handed back first.
  if (largeforrelease(orig)) envreleasefree(env);
  model->status = STATUS_LOADED;
  bool pwl = orig->numpwl > 0;
  int how = resolvemethod();
  double fixtol = env->TORV_PAR_FIXTOL;
  if (saved.fixtol < 0 && fixrange > 0 && status == STATUS_OPTIMAL) env->TORV_PAR_FIXTOL = fixrange;
  // The model itself is solved now: its optimum is checked in its own units,
  // as a solve without presolve checks it (saved and restored by the entry).
  if (env->TORV_PAR_UNSCALEDVIO == -2) env->TORV_PAR_UNSCALEDVIO = -1;
  HeldStart held;
  holdstartvectors(model, &held);
  // Postsolve answers in the original model's space: its row part starts
  // behind the original columns, not behind the working model's, which
  // may hold columns presolve added.
  int on = orig->numvars;
  if (hasqobj(model))
    rc = resolvefrombasis(model, how, basis, basis + on, counter);
  else
    rc = runsimplex(model, how, basis, basis + on, nullptr, nullptr, pwl ? dy : nullptr, pwl ? dy + on : nullptr,
                    counter);
  restorestartvectors(model, &held);
  env->TORV_PAR_FIXTOL = fixtol;
  if (rc) return rc;
  source = FROM_SIMPLEX;
  int extra = static_cast<int>(q->itercount - before);
  if (extra > 0) logprintf(env, "\nExtra simplex iterations after uncrush: %d\n", extra);
  return 0;
}

int LpOpt::backfrompresolved() {
  Model *pre = model->presolved;
  int rc;
  if (pre && env->SolutionTarget > 0 && pre->status == STATUS_OPTIMAL) {
    int done = 0;
    if ((rc = finishinterior(model, &done, counter)) || done) return rc;
  }
  SolQuality *q = model->solquality;
  double sense = model->pdata->modelsense == -1 ? -1.0 : 1.0;
  int s = pre ? pre->status : STATUS_OPTIMAL;
  const SolQuality *pq = pre ? pre->solquality : nullptr;
  if (pq) {
    q->itercount = pq->itercount;
    q->bariter = pq->bariter;
    q->pdhgiter = pq->pdhgiter;
    q->method = pq->method;
    q->runtime = pq->runtime;
  } else {
    q->itercount = 0.0;
  }
  const LpWork *plp = pre ? pre->lpwork : nullptr;
  if (!pre) {
    q->objval = q->objbound = sense * presolveobjconst(env, model->presolverec);
  } else if (plp) {
    q->objval = sense * plp->objval;
    q->objbound = s == STATUS_CUTOFF ? sense * env->Cutoff : sense * plp->objbound;
  } else {
    q->objval = sense * 1e100;
    q->objbound = -sense * 1e100;
  }
  bool simplexlp = source == FROM_SIMPLEX && !hasqobj(model) && model->pdata->numpwl <= 0;
  if (pre && s == STATUS_NUMERIC && simplexlp) return resolvewithoutpresolve();
  if (env->DualReductions != 0 && (s == STATUS_INFEASIBLE || s == STATUS_UNBOUNDED)) s = STATUS_INF_OR_UNBD;
  bool infunbd = s >= STATUS_INFEASIBLE && s <= STATUS_UNBOUNDED;
  bool unbd = s == STATUS_INF_OR_UNBD || s == STATUS_UNBOUNDED;
  bool proof = (infunbd && env->InfUnbdInfo == 1) ||
               (unbd && saved.preinfbnd == 1e100 && env->TORV_PAR_PREINFBND < env->TORV_PAR_INFBOUND &&
                isobjbounded(model, env->TORV_PAR_INFBOUND)) ||
               (unbd && env->LazyConstraints == 1);
  if (s != STATUS_OPTIMAL && !proof) {
    if (model->dualpdata && s == STATUS_INFEASIBLE)
      s = STATUS_UNBOUNDED;
    else if (model->dualpdata && s == STATUS_UNBOUNDED)
      s = STATUS_INFEASIBLE;
    model->status = s;
    bindlpresultattrs(model);
    // A presolved solve stopped at a limit stays, so that the next call
    // can go on from it.
    if (!limitstatus(s)) {
      freemodelinternal(&model->presolved);
      freepresolverec(env, &model->presolverec);
    }
    return 0;
  }
  if (proof && model->dualpdata) {
    // The proof is asked of the model itself, not of its dual.
    dropdual();
    env->Cutoff = saved.cutoff;
    env->Presolve = 0;
    model->status = STATUS_LOADED;
    return simplex();
  }
  bindlpresultattrs(model);
  return resolvefromrecord(s);
}

// A presolved LP that ended in numerical trouble in the simplex decides
// nothing about the model. Presolve's combined coefficients carry
// roundings of their own, which can move an LP onto the edge between
// feasible and infeasible: an infeasible LP whose presolved form has
// feasible points only at huge values, with neither such a point nor a
// proof within reach of the simplex. The model itself is solved again
// from the start, without presolve, so that a verdict stands on its own
// data.
int LpOpt::resolvewithoutpresolve() {
  SolQuality *q = model->solquality;
  const Model *pre = model->presolved;
  if (pre->solquality) q->headerdone = pre->solquality->headerdone;
  q->logcarry = 1;
  q->runtime = elapsed(counter);
  if (model->dualpdata) {
    dropdual();
    env->Cutoff = saved.cutoff;
  } else {
    freemodelinternal(&model->presolved);
    freepresolverec(env, &model->presolverec);
  }
  freelpwork(env, &model->lpwork);
  env->Presolve = 0;
  if (env->TORV_PAR_UNSCALEDVIO == -2) env->TORV_PAR_UNSCALEDVIO = -1;
  model->status = STATUS_LOADED;
  int kept = method;
  method = resolvemethod();
  int rc = simplex();
  method = kept;
  return rc;
}

// The model solved through its explicit dual: the dual's outcome read for
// the primal, and the primal solved from the basis complementarity gives.
int LpOpt::backfromdual() {
  LpWork *dl = model->lpwork;
  int s = model->status;
  if (s == STATUS_INFEASIBLE)
    s = STATUS_UNBOUNDED;
  else if (s == STATUS_UNBOUNDED)
    s = STATUS_INFEASIBLE;
  model->status = dl->status = s;
  if (s != STATUS_OPTIMAL) {
    if (!(s >= STATUS_INFEASIBLE && s <= STATUS_UNBOUNDED && env->InfUnbdInfo > 0)) return 0;
    freeproblemdata(env, &model->dualpdata);
    freelpwork(env, &model->lpwork);
    env->Presolve = 0;
    env->Cutoff = saved.cutoff;
    model->status = STATUS_LOADED;
    return simplex();
  }
  env->Cutoff = saved.cutoff;
  const ProblemData *pd = model->pdata;
  int n = pd->numvars, m = pd->numconstrs, nd = dl->n;
  double inf = std::min(env->TORV_PAR_INFBOUND, env->TORV_PAR_PREINFBND);
  int32_t *basis = envalloc<int32_t>(env, static_cast<size_t>(n) + m + 1);
  EnvGuard g(env, basis);
  if (!basis) return TVK_ERROR_OUT_OF_MEMORY;
  auto basic = [&](int k) { return dl->vstat[k] >= 0; };
  for (int i = 0; i < m; i++) basis[n + i] = basic(i) ? -1 : 0;
  int t = m;
  for (int j = 0; j < n; j++) {
    double l = pd->lb[j], u = pd->ub[j];
    bool lf = l > -inf, uf = u < inf;
    int code = 0;
    if (uf && basic(t)) code = -2;
    if (uf) t++;
    if (code == 0 && basic(nd + j)) code = lf ? -1 : (uf ? -2 : -3);
    basis[j] = code;
  }
  SolQuality *q = model->solquality;
  double before = q->itercount;
  q->logcarry = 1;
  q->runtime = elapsed(counter);
  q->headerdone = dl->headerdone;
  freeproblemdata(env, &model->dualpdata);
  freelpwork(env, &model->lpwork);
  freemodelinternal(&model->presolved);
  freepresolverec(env, &model->presolverec);
  model->status = STATUS_LOADED;
  int rc = runsimplex(model, resolvemethod(), basis, basis + n, nullptr, nullptr, nullptr, nullptr, counter);
  if (rc) return rc;
  source = FROM_SIMPLEX;
  int extra = static_cast<int>(q->itercount - before);
  if (extra > 0) logprintf(env, "\nExtra simplex iterations from dual to original model: %d\n", extra);
  return 0;
}

int LpOpt::body(bool *report) {
  *report = false;
  int rc = 0;
  if (earlyinterior(&rc)) return rc;
  *report = true;
  workingdata();
  if (method >= 3 && method <= 5) {
    method = 1;
    concurrent = threads > 1;
  }
  if (shortcut()) return 0;
  if (env->LPWarmStart == 0) {
    applywarmstartmode(model, WSM_NONE);
    freelpwork(env, &model->lpwork);
  }
  pwlwarnings();
  for (;;) {
    bool resumed = false;
    if ((rc = resume(&resumed))) return rc;
    if (!resumed) {
      if ((rc = freshstart())) return rc;
      bool decided = false;
      if ((rc = presolvepath(&decided)) || decided) return rc;
      if ((rc = dumppresolved())) return rc;
    }
    bool presolved = model->presolverec != nullptr;
    rc = presolved ? solvepresolved() : solveitself();
    if (rc == LP_WARMBASIS_REFUSED) {
      // The simplex could not use the warm basis it was required to use:
      // start over, letting it fall back.
      env->TORV_PAR_WARMBASIS = 2;
      freelpwork(env, &model->lpwork);
      continue;
    }
    if (rc) return rc;
    // A crushed warm basis that is optimal already ends the solve on the
    // model itself, without the presolved model.
    if (presolved && model->presolverec && (rc = backfrompresolved())) return rc;
    if (model->dualpdata && model->lpwork) rc = backfromdual();
    return rc;
  }
}

// The simplex of a re-solve from a mapped basis: the one that found the
// answer, the primal simplex after an interior method, so that the answer
// of a race's winner is finished as that method alone finishes it. (A
// barrier winner re-solved by the race's working dual simplex could end at
// a basis that met the tolerances well short of the optimum.)
int LpOpt::resolvemethod() const {
  int m = solvedby >= 0 ? solvedby : method;
  return m > 1 ? 0 : m;
}

void LpOpt::logclosing() {
  LpWork *lp = model->lpwork;
  if (model->status != STATUS_OPTIMAL || !lp || source != FROM_SIMPLEX) return;
  logclosingline(lp, counter, model->solquality ? model->solquality->objval : 0.0);
}

int LpOpt::report(int rc) {
  // A concurrent instance leaves the closing lines to its race.
  bool quiet = env->quietsolve || env->quietreport || env->relaxlog || env->concurrentinst;
  SolQuality *q = model->solquality;
  if (!rc) {
    logclosing();
    if (!quiet && q) {
      if (env->OutputFlag >= 0) q->runtime = elapsed(counter);
      double iters = q->itercount;
      if (env->SolutionTarget > 0 && source == FROM_BARRIER) iters = q->bariter;
      if (env->SolutionTarget > 0 && source == FROM_PDHG) iters = q->pdhgiter;
      double work = counter ? counter->work / WORK_UNIT : 0.0;
      logprintf(env, "\n");
      logprintf(env, "%s in %d iterations and %.2f seconds (%.2f work units)\n",
                decided(model->status) ? "Solved" : "Stopped", static_cast<int>(iters), elapsed(counter), work);
    }
  }
  if (model->dualpdata) {
    freeproblemdata(env, &model->dualpdata);
    freemodelinternal(&model->presolved);
    freepresolverec(env, &model->presolverec);
    freelpwork(env, &model->lpwork);
  }
  model->symstate = 0;
  if (model->presolved) model->presolved->symstate = 0;
  saved.put(env);
  if (!rc && model->status == STATUS_INF_OR_UNBD &&
      isobjbounded(model, std::min(env->TORV_PAR_INFBOUND, saved.preinfbnd)))
    model->status = STATUS_INFEASIBLE;
  if (!rc && !quiet) rc = logsimplexstatus(model, counter);
  LpWork *lp = model->lpwork;
  if (lp) mergelpstats(&lp->lpstats, &stats);
  const LpStats *shown = lp ? &lp->lpstats : &stats;
  int v = env->TORV_PAR_LPSTATS;
  if (v > 0 || (v == -1 && shown->stat[LPST_KAPPA].count > 0)) printlpstats(env, shown);
  return rc;
}

int LpOpt::run() {
  saved.take(env);
  method = env->Method;
  threads = getthreadcount(env);
  if (env->LPWarmStart == -1) env->LPWarmStart = method == 6 ? 2 : 1;
  hidedynrows(model->pdata);
  bool reported = false;
  int rc = body(&reported);
  if (reported)
    rc = report(rc);
  else
    saved.put(env);
  unhidedynrows(model->pdata);
  return rc;
}

}  // namespace

int learnedbarrier(Model *model, WorkCounter *counter) {
  Env *env = model->env;
  int method = env->Method;
  env->Method = 2;
  int rc = solvebarrier(model, counter);
  env->Method = method;
  return rc;
}

int optimizelp(Model *model, WorkCounter *counter) {
  LpOpt o{model, model->env, counter};
  return o.run();
}

}  // namespace tvk
