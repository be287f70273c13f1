// The internal optimize that every solve goes through (solvemodel), its
// core dispatch (solvecore) and the model header of a solve.
#include <algorithm>
#include <cstdint>

#include "barrier/barrier.h"
#include "env/attributes.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/log.h"
#include "env/modelattrs.h"
#include "env/modelstats.h"
#include "env/qualityreport.h"
#include "io/io.h"
#include "lp/lpopt.h"
#include "lp/lpwork.h"
#include "lp/solrec.h"
#include "lp/userdata.h"
#include "mip/lazy.h"
#include "mip/mip.h"
#include "mip/savedsols.h"
#include "model/callback.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/update.h"
#include "pdhg/pdhg.h"
#include "presolve/presolve.h"
#include "runtime/malloc.h"
#include "runtime/modelkind.h"
#include "runtime/vtime.h"
#include "solve/concurrent.h"
#include "solve/multiobj.h"
#include "solve/scenarios.h"
#include "solve/solve.h"

namespace tvk {

namespace {

bool isuser(const Model *model) { return !model->usermodel || model->usermodel == model; }

bool decided(int status) { return status >= 2 && status <= 6; }

bool nonconvexerror(int rc) { return rc == TVK_ERROR_Q_NOT_PSD || rc == TVK_ERROR_QCP_EQUALITY_CONSTRAINT; }

bool quadratic(Model *model) { return hasqobj(model) || hasqcornl(model); }

double updatethreshold(const ProblemData *pd) {
  double m = pd->numconstrs, n = pd->numvars, k = pd->numobj;
  double nz = static_cast<double>(pd->numnz) + pd->numqnz + pd->qcnumnz;
  return 1e7 + 10.0 * (m + n) + 1000.0 * nz + 10.0 * k * n;
}

// The fingerprint line is left out where it would only repeat what an
// earlier solve of the same data printed: inner solves, silent solves and
// LP re-solves from a basis or start vectors.
bool wantfingerprint(Model *model) {
  Env *env = model->env;
  int mode = env->TORV_PAR_FINGERPRINT;
  if (mode != -1) return mode == 1;
  if (env->submiplevel != 0) return false;
  if (!(env->OutputFlag > 0 || (env->OutputFlag == 0 && hasactivecallback(env)))) return false;
  return ismip(model) || env->OptimalityTarget == 1 || (!hasstoredbasis(model) && !haswarmstartvec(model));
}

int readfingerprint(Model *model, uint32_t *fp) {
  // The solve thread of an asynchronous solve may not read attributes.
  if (atomicget(model->async)) return modelfingerprint(model, fp);
  int saved = model->optimizing;
  model->optimizing = 0;
  int value = 0;
  int rc = TVKgetintattr(reinterpret_cast<TVKmodel *>(model), "Fingerprint", &value);
  model->optimizing = saved;
  *fp = static_cast<uint32_t>(value);
  return rc;
}

// ---- The core dispatch ----------------------------------------------------

struct CoreSolve {
  Model *model;
  Env *env;
  int logheader;
  WorkCounter *counter;
  ParamSandbox box{};
  int32_t *savedlazy = nullptr;  // the host's Lazy array while an override runs
  bool lazyswapped = false;
  bool report = false;     // the end-of-solve report of the MIP path follows
  bool concurrent = false;
  MethodChoice choice{};

  int run();
  void finish();

  int localtarget();
  int lazyoverride();
  void normalizemethod();
  int trialpresolve();
  int resultrecords(SavedSols *saved);
  int distributed(bool mip);
  void adjustparams(bool mip);
  int lpdispatch();
  int mipbranch(SavedSols *saved);
};

void CoreSolve::finish() {
  if (lazyswapped) {
    envfree(env, model->lazy);
    model->lazy = savedlazy;
  }
  restoresandbox(env, &box);
}

int refuse(Env *env, int code, const char *text) {
  seterror(env, code, 1, "%s", text);
  return code;
}

int CoreSolve::localtarget() {
  const ProblemData *pd = model->pdata;
  if (ismultiscenario(model))
    return refuse(env, TVK_ERROR_NOT_SUPPORTED, "Local optimization cannot be used on multi-scenario models");
  if (pd->numint > 0 || pd->numsos > 0)
    return refuse(env, TVK_ERROR_NOT_FOR_MIP,
                  "Local optimization cannot be used for discrete problems or SOS constraints");
  if (pd->numpwl > 0)
    return refuse(env, TVK_ERROR_NOT_FOR_MIP, "Local optimization cannot be used with piecewise linear objective");
  if (pd->numobj > 1)
    return refuse(env, TVK_ERROR_NOT_SUPPORTED, "Local optimization cannot be used with multiple objectives");
  for (int i = 0; model->lazy && i < pd->numconstrs; i++)
    if (model->lazy[i] != 0)
      return refuse(env, TVK_ERROR_NOT_SUPPORTED, "Local optimization cannot be used with lazy constraints");
  if (env->Method != -1) logprintf(env, "Warning: Method parameter currently ignored for local optimization\n");
  if (env->submiplevel == 0) {
    if (model->mipresult) clearsavedsols(model);
    if (env->TORV_PAR_NLBARLS == -1) env->TORV_PAR_NLBARLS = 1;
  } else if (env->TORV_PAR_NLBARLS == -1) {
    env->TORV_PAR_NLBARLS = 0;
  }
  return 0;
}

// Every positive Lazy value reads as the parameter's value for this solve;
// the host's array comes back at the exit.
int CoreSolve::lazyoverride() {
  int value = env->TORV_PAR_LAZYATTR;
  if (value == -1 || model->presolved || !model->lazy) return 0;
  int m = model->pdata->numconstrs;
  int32_t *copy = envalloc<int32_t>(env, m > 0 ? static_cast<size_t>(m) : 1);
  if (!copy) return TVK_ERROR_OUT_OF_MEMORY;
  for (int i = 0; i < m; i++) copy[i] = model->lazy[i] > 0 ? value : model->lazy[i];
  savedlazy = model->lazy;
  model->lazy = copy;
  lazyswapped = true;
  return 0;
}

void CoreSolve::normalizemethod() {
  env->TORV_PAR_DUMP = 0;
  if (env->Method == 5) {
    logprintf(env, "Warning: Method TVK_METHOD_DETERMINISTIC_CONCURRENT_SIMPLEX (5) has been deprecated.\n");
    env->Method = 3;
    if (env->ConcurrentMethod != -1)
      logprintf(env, "Warning: Ignoring non-default concurrent method %d.\n", env->ConcurrentMethod);
    env->ConcurrentMethod = 3;
  }
  if (env->Method != -1 && env->TORV_PAR_MLALGSELECTION == -1) env->TORV_PAR_MLALGSELECTION = 0;
}

// A presolve run on a quadratic or nonlinear model finds non-convexity
// before any solving effort is spent; what it builds is dropped.
int CoreSolve::trialpresolve() {
  if (!quadratic(model) || env->NonConvex != 0 || env->submiplevel != 0 || !isuser(model)) return 0;
  int presolve = env->Presolve, output = env->OutputFlag;
  env->Presolve = 0;
  env->OutputFlag = -1;
  WorkCounter copy;
  workcountercopy(&copy, counter);
  int outcome = 0;
  int rc = ismip(model) ? presolvemip(model, env->TORV_PAR_PREPROBE, nullptr, &copy, &outcome)
                        : presolvelp(model, &copy, &outcome, 0);
  freemodelinternal(&model->presolved);
  env->Presolve = presolve;
  env->OutputFlag = output;
  return rc;
}

int CoreSolve::resultrecords(SavedSols *saved) {
  bool mip = ismip(model);
  if (mip && model->mipresult) {
    *saved = model->mipresult->saved;
    model->mipresult->saved = SavedSols{};
  }
  freemipresult(model);
  bool localuser = islocaltarget(model) && env->submiplevel == 0;
  if (model->presolved && !localuser) freemipresult(model->presolved);
  return 0;
}

// Concurrent and distributed drivers print their own summary; the
// end-of-solve report of the MIP path is left out after them.
int CoreSolve::distributed(bool mip) {
  int rc;
  if (env->ConcurrentJobs <= 0) {
    rc = solveconcurrentmip(model, counter);
  } else if (model->remote > 0) {
    rc = refuse(env, TVK_ERROR_INVALID_ARGUMENT, "Distributed concurrent optimization requires a WorkerPool");
  } else {
    rc = mip ? distconcurrentmip(model, counter) : solvedistconcurrent(model, counter);
  }
  if (rc) return rc;
  if (!mip) {
    bindlpresultattrs(model);
    return 0;
  }
  return finishmipresult(model, counter);
}

void CoreSolve::adjustparams(bool mip) {
  trimlazyattr(model);
  env->UpdateMode = 0;
  if (env->TORV_PAR_FORCESOCP) env->MIQCPMethod = 0;
  if (env->Presolve == 0 || env->PoolSearchMode > 1) env->DualReductions = 0;
  if (env->LazyConstraints) {
    env->DualReductions = 0;
    env->PreCrush = std::max(env->PreCrush, 1);
  }
  if (mip && env->ObjScale == 0 && env->NumericFocus == 0) env->ObjScale = -3;
  if (env->TORV_PAR_PRESYMMPASSES < 0) {
    if (env->Symmetry == 0)
      env->TORV_PAR_PRESYMMPASSES = 0;
    else if (mip && env->TORV_PAR_PRESYMMPASSES == -1)
      env->TORV_PAR_PRESYMMPASSES = -3;
  }
  int focus = env->NumericFocus;
  if (focus <= 0) return;
  if (env->TORV_PAR_SIMPLEXENDFAC == 1) env->TORV_PAR_SIMPLEXENDFAC = 2;
  env->TORV_PAR_AGGMULTLIMIT = focus == 1 ? 1e10 : 1e6;
  env->MarkowitzTol = std::max(env->MarkowitzTol, focus == 1 ? 0.5 : 0.9);
  auto automatic = [](int32_t &param, int value) {
    if (param == -1) param = value;
  };
  if (focus == 2) {
    automatic(env->CutPasses, 3);
    automatic(env->CutAggPasses, 1);
    automatic(env->GomoryPasses, 0);
  } else if (focus >= 3) {
    if (env->Quad < 0) env->Quad = 1;
    automatic(env->CutPasses, 0);
    automatic(env->CutAggPasses, 0);
    automatic(env->GomoryPasses, 0);
  }
}

int withmethod(Model *model, int method, int (*solve)(Model *, WorkCounter *), WorkCounter *counter) {
  Env *env = model->env;
  int saved = env->Method;
  env->Method = method;
  int rc = solve(model, counter);
  env->Method = saved;
  return rc;
}

int CoreSolve::lpdispatch() {
  int m = choice.method, c = choice.crossover;
  int rc;
  if (m >= 3 && m <= 5) {
    bool learned = env->TORV_PAR_PLPCONCURRENT != 0 && model->pdata->numpwl <= 0 && model->numconcurrentenvs == 0 &&
                   !hasstoredbasis(model) && !hasprimaldualstart(model);
    rc = withmethod(model, m, learned ? optimizelp : solveconcurrentlp, counter);
    if (env->SolutionTarget > 0 && model->interiorsol)
      bindbarresultattrs(model);
    else
      bindlpresultattrs(model);
    if (model->solquality && model->solquality->method == -1 && decided(model->status)) model->solquality->method = 1;
  } else if (c == 0 && m == 6 && env->SolutionTarget != 1) {
    rc = solvepdhg(model, counter);
    bindbarresultattrs(model);
  } else if (c == 0 && m == 2 && env->SolutionTarget != 1) {
    rc = solvebarrier(model, counter);
    bindbarresultattrs(model);
    InteriorSol *sol = model->interiorsol;
    if (!rc && env->TORV_PAR_QCPCLEAN && sol && sol->status == 2 && ispureqcp(model))
      rc = qcpcleanup(model, sol->x, counter);
  } else {
    rc = withmethod(model, m, optimizelp, counter);
    if (!model->lpwork && model->interiorsol && env->SolutionTarget == 1) {
      if (model->solquality) model->solquality->bariter = model->interiorsol->bariter;
      bindbarresultattrs(model);
    } else {
      bindlpresultattrs(model);
      if (choice.remembered >= 0 && decided(model->status) && model->solquality)
        model->solquality->method = choice.remembered;
    }
  }
  return rc;
}

int CoreSolve::mipbranch(SavedSols *saved) {
  logmipdata(model);
  if (concurrent) return distributed(true);
  if (env->DistributedMIPJobs > 0) {
    int rc = distributedmip(model, counter);
    return rc ? rc : finishmipresult(model, counter);
  }
  adjustparams(true);
  report = true;
  return solvemippath(model, logheader, sandboxforcestart(&box), saved, counter);
}

int CoreSolve::run() {
  bool mip = ismip(model);
  if (env->TORV_PAR_TRIGGERRESTART) env->TORV_PAR_TRIGGERRESTART = 0;
  if (mip) {
    concurrent = model->numconcurrentenvs > 0 || (env->ConcurrentMIP >= 2 && env->Threads != 1) ||
                 env->ConcurrentJobs > 0;
  } else {
    if (env->ConcurrentJobs > 0) {
      if (isqp(model) || hasqcornl(model))
        logprintf(env, "NOTE: distributed concurrent not available for QP, QCP, or NLP\n");
      else
        concurrent = true;
    }
    if (model->lpwork) model->lpwork->headerdone = 0;
  }
  int rc;
  if (isuser(model)) {
    if (logheader && (rc = logmodelheader(model, "Optimize"))) return rc;
    if ((rc = printcoefstats(model, logheader))) return rc;
    logprintf(env, "\n");
  }
  if (islocaltarget(model) && (rc = localtarget())) return rc;
  if ((rc = lazyoverride())) return rc;
  if (getnumobj(model)) return optimizemultiobj(model, counter);
  normalizemethod();
  if (!mip && (rc = choosemethod(model, &choice, counter))) return rc;
  if (mip || quadratic(model)) {
    env->LPWarmStart = 1;
    env->SolutionTarget = -1;
  }
  if ((rc = trialpresolve())) return rc;
  SavedSols saved{};
  resultrecords(&saved);
  if (mip) {
    rc = mipbranch(&saved);
    freesavedsols(env, &saved);
  } else if (concurrent) {
    return distributed(false);
  } else {
    adjustparams(false);
    rc = lpdispatch();
    if (choice.deferpsd && model->status == 12) {
      int rc2 = checkadjustedpsd(model, counter, 1);
      if (model->status == 1) model->status = 12;
      if (rc2) return rc2;
    }
  }
  if (mip && nonconvexerror(rc) && (env->NonConvex == -1 || env->NonConvex == 2)) {
    logprintf(env, "\n");
    logprintf(env, "Numeric error: possibly due to the PSD tolerance.\n");
    logprintf(env, "               Consider setting the parameter 'PSDTol' to 0.\n");
    if (model->mipresult) model->mipresult->status = 12;
    rc = 0;
  }
  return rc;
}

void recordruntime(Model *model, const WorkCounter *counter) {
  if (!counter) {
    model->Runtime = model->Work = model->RunVTime = 0.0;
    return;
  }
  model->Runtime = counter->start < 0.0 ? 0.0 : getwalltime() - counter->start;
  model->Work = counter->work / WORK_UNIT;
  model->RunVTime = counter->work;
}

}  // namespace

void warnupdatecost(Model *model) {
  const ProblemData *pd = model->pdata;
  if (pd && model->updatecost > updatethreshold(pd)) {
    Env *env = model->env;
    logprintf(env, "\n");
    logprintf(env, "Warning: excessive time spent in model updates.\n");
    logprintf(env, "Consider calling update less frequently.\n");
    logprintf(env, "\n");
  }
  model->updatecost = 0.0;
}

int logmodelheader(Model *model, const char *verb) {
  Env *env = model->env;
  const ProblemData *pd = model->pdata;
  logprintf(env, "%s a model with %d rows, %d columns and %lu nonzeros (%s)\n", verb, pd->numconstrs, pd->numvars,
            static_cast<unsigned long>(pd->numnz), pd->modelsense == -1 ? "Max" : "Min");
  uint32_t fp = 0;
  if (wantfingerprint(model) && readfingerprint(model, &fp) == 0) logprintf(env, "Model fingerprint: 0x%08x\n", fp);
  int rc = printmodelstats(model);
  if (rc) return rc;
  if (env->submiplevel == 0 && ismip(model)) printvartypes(model);
  return 0;
}

int solvecore(Model *model, int logheader, WorkCounter *counter) {
  CoreSolve core{model, model->env, logheader, counter};
  Env *env = model->env;
  savesandbox(env, &core.box);
  env->SolutionNumber = env->ObjNumber = env->ObjPassNumber = env->ScenarioNumber = env->StartNumber = 0;
  env->TORV_PAR_FORCESTART = 0;
  int rc = core.run();
  // The report shows this solve's time, so it is recorded first.
  recordruntime(model, counter);
  if (core.report && mipreportwanted(model)) {
    int rc2 = logmipreport(model, rc);
    if (rc2) rc = rc2;
  }
  core.finish();
  return rc;
}

namespace {

struct SolveModel {
  Model *model;
  Env *env;
  int forcemip = 0, forcemipparam = 0, target = 0;
  double startwall = 0.0, startwork = 0.0;

  void enter(WorkCounter *counter) {
    startwall = model->solvestartwall;
    startwork = model->solvestartwork;
    model->solvestartwall = !counter || counter->start < 0.0 ? 0.0 : getwalltime() - counter->start;
    model->solvestartwork = counter ? counter->work : 0.0;
    freecbsolutions(env, env->cbdata);
    forcemipparam = env->TORV_PAR_FORCEMIP;
    env->TORV_PAR_FORCEMIP = 0;
    target = env->OptimalityTarget;
    forcemip = model->solveasmip;
  }
  void leave() {
    freecbsolutions(env, env->cbdata);
    model->solveasmip = forcemip;
    env->TORV_PAR_FORCEMIP = forcemipparam;
    env->OptimalityTarget = target;
    model->solvestartwall = startwall;
    model->solvestartwork = startwork;
  }
  void forcemode() {
    if (ismip(model)) return;
    if (forcemipparam) {
      model->solveasmip = 1;
      logprintf(env, "Solving continuous model as a MIP\n");
    } else if (env->TORV_PAR_FORCENLP) {
      model->solveasmip = 1;
      env->OptimalityTarget = 1;
      logprintf(env, "Solving convex model as an NLP\n");
    }
  }
  int retry(int rc, WorkCounter *counter) {
    if (!nonconvexerror(rc) || ismip(model) || !(env->NonConvex == -1 || env->NonConvex >= 2)) return rc;
    if (env->QCPDual && env->NonConvex == -1) {
      logprintf(env, "\n");
      logprintf(env, "Error: Continuous model is non-convex but QCP duals are requested.\n");
      logprintf(env, "       Either set QCPDuals to 0, or set NonConvex to 2 to solve model as a MIP.\n");
      logprintf(env, "\n");
      return rc;
    }
    logprintf(env, "\n");
    logprintf(env, "Continuous model is non-convex -- %s",
              env->OptimalityTarget == 1 ? "solving with NL barrier\n" : "solving as a MIP\n");
    logprintf(env, "\n");
    freemodelinternal(&model->presolved);
    model->nonconvexretry = 1;
    // The retry takes the MIP path, which also serves the local target.
    model->solveasmip = 1;
    return solvecore(model, 0, counter);
  }
};

}  // namespace

int solvemodel(Model *model, WorkCounter *counter) {
  Env *env = model->env;
  warnupdatecost(model);
  int rc = applypendingchanges(model);
  if (rc) return rc;
  SolveModel s{model, env};
  s.enter(counter);
  s.forcemode();
  ProblemData *pd = model->pdata;
  if (ismip(model) && (pd->colscale || pd->scaled)) rc = resetmodel(model, 0);
  if (!rc && env->TORV_PAR_DUMP && !atomicget(model->async)) rc = dumpmodel(model, "torvek");
  if (!rc) {
    pd = model->pdata;
    if (pd->numscen > 0) {
      rc = logmodelheader(model, "Optimize");
      if (!rc) rc = printcoefstats(model, 1);
      if (!rc) rc = solvescenarios(model, counter);
    } else {
      rc = s.retry(solvecore(model, 1, counter), counter);
    }
  }
  s.leave();
  return rc;
}

}  // namespace tvk
