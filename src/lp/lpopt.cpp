// The LP optimisation entry: whether anything is to be solved, the warm
// start, the path of LP presolve, the symmetry path, the choice of the
// algorithm on the model, and the closing report. Every parameter the entry
// changes for a solve is put back before it returns.
#include "lp/lpopt.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "barrier/barrier.h"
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
#include "presolve/presolve.h"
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

// LP presolve comes with its own subsystem. Until then every value of
// Presolve takes the path of Presolve 0: the model is solved as it is, with
// no dual form and no presolve line in the log.
void presolvepassthrough() {}

// The parameters the entry may change and puts back on every exit.
struct SavedParams {
  int presolve, unscaledvio, precrush, warmbasis, lpwarmstart, presymmpasses;
  double markowitztol, fixtol, preinfbnd;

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
// outcome is the model's. The automatic setting tries it only on a model
// that presolve marked as a network: the network simplex is not built, and
// a primal solve without presolve must not fail for want of it.
int LpOpt::runnetwork(bool *done) {
  *done = false;
  int kind = model->pdata->classword;
  bool network = kind == 4 || kind == 8;
  bool asked = env->NetworkAlg == 1 || (env->NetworkAlg == -1 && method == 0 && network);
  if (mode != WSM_NONE || !asked || !(env->Presolve == 0 || network)) return 0;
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
    if ((rc = freshstart())) return rc;
    presolvepassthrough();
    rc = solveitself();
    if (rc != LP_WARMBASIS_REFUSED) return rc;
    // The simplex could not use the warm basis it was required to use:
    // start over, letting it fall back.
    env->TORV_PAR_WARMBASIS = 2;
    freelpwork(env, &model->lpwork);
  }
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
