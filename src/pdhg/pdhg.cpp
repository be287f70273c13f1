#include "pdhg/pdhg.h"

#include <algorithm>

#include "barrier/barrier.h"
#include "derived/derived.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/log.h"
#include "lp/lpopt.h"
#include "lp/lpprestep.h"
#include "lp/lpres.h"
#include "lp/lpwarm.h"
#include "lp/lpwork.h"
#include "lp/userdata.h"
#include "model/warmstart.h"
#include "model/wsquery.h"
#include "presolve/presolve.h"
#include "lp/scale.h"
#include "lp/solrec.h"
#include "lp/sopt.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/update.h"
#include "runtime/malloc.h"
#include "pdhg/pdhgwork.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace tvk {

static double secondsof(const WorkCounter *counter) {
  return counter && counter->start >= 0 ? getwalltime() - counter->start : 0.0;
}

static const char *verdict(int status) {
  switch (status) {
    case 3: return "Model is infeasible\n";
    case 4: return "Model is infeasible or unbounded\n";
    case 5: return "Model is unbounded\n";
    default: return nullptr;
  }
}

// A stored answer that matches the model status is reported again.
static bool alreadysolved(Model *model, WorkCounter *counter) {
  InteriorSol *sol = model->interiorsol;
  int s = model->status;
  if (!sol || sol->status != s || s < 2 || s > 5) return false;
  Env *env = model->env;
  sol->bariter = 0;
  sol->pdhgiter = 0.0;
  if (SolQuality *q = model->solquality) {
    q->runtime = 0.0;
    q->itercount = 0.0;
  }
  double work = counter ? counter->work / 1e9 : 0.0;
  if (s == 2) {
    logprintf(env, "PDHG solved model in 0 iterations and %.2f seconds (%.2f work units)\n", secondsof(counter), work);
    logprintf(env, "Optimal objective %.8e\n", sol->objval);
  } else {
    logprintf(env, "PDHG performed 0 iterations in %.2f seconds (%.2f work units)\n", secondsof(counter), work);
    logprintf(env, "%s", verdict(s));
  }
  return true;
}

// The warm-start lines of the entry and the discard LPWarmStart 0 asks for.
static void warmstartlines(Model *model, int W) {
  Env *env = model->env;
  const bool basis = haswarmbasis(model) != 0, vectors = haswarmstartvec(model) != 0;
  const WarmStart *ws = model->warmstart;
  const bool incomplete = ws && ws->start && !vectors;
  if (env->LPWarmStart == 0) {
    if (basis && vectors) logprintf(env, "LP warm-start: discard basis and start vectors\n");
    else if (basis) logprintf(env, "LP warm-start: discard basis\n");
    else if (vectors || incomplete) logprintf(env, "LP warm-start: discard start vectors\n");
    freelpwork(env, &model->lpwork);
    freewarmstart(model);
  } else if (incomplete && !W) {
    logprintf(env, "Warning, invalid warm-start solution discarded\n");
  }
}

// The report of a model that presolve solved by removing everything: its
// answer is the objective constant.
static void reportempty(Model *model, const char *name, WorkCounter *counter) {
  Env *env = model->env;
  logprintf(env, "%s: All rows and columns removed\n", name);
  logprintf(env, "\n");
  logprintf(env, "PDHG solved model in 0 iterations and %.2f seconds (%.2f work units)\n", secondsof(counter),
            counter->work / 1e9);
  double obj = presolveobjconst(env, model->presolverec) * model->pdata->modelsense;
  if (model->dualpdata) obj = -obj;
  if (env->relaxlog == -1) obj = -obj;
  logprintf(env, "Optimal objective %.8e\n", obj);
  model->status = 2;
}

// Presolve of the entry: on two threads (primal and dual form) with
// PreDual 2, else of the primal or, with PreDual 1, of its dual. *pre
// receives the presolved model (null when presolve decided the model or
// removed everything); *ended is set when the call is over with the model
// status presolve gave.
static int presolvestep(Model *model, int W, WorkCounter *counter, Model **pre, bool *ended) {
  Env *env = model->env;
  *pre = nullptr;
  *ended = false;
  const char *name = env->relaxlog != 0 ? "Root relaxation presolve" : "Presolve";
  double t0 = getwalltime();
  int outcome = 0;
  if (W == 0 && env->PreDual == 2) {
    if (int rc = presolvethread(model, &outcome, counter)) return rc;
    logprintf(env, "%s time: %.2fs\n", name, getwalltime() - t0);
    // A decided model has its status and results from the presolve.
    if (outcome) {
      *ended = true;
      return 0;
    }
    if (Model *p = model->presolved) {
      const ProblemData *q = p->pdata;
      logprintf(env, "%sd: %d rows, %d columns, %lu nonzeros\n", name, q->numconstrs, q->numvars,
                static_cast<unsigned long>(q->numnz));
      *pre = p;
    } else {
      reportempty(model, name, counter);
    }
    return 0;
  }
  if (W != 0) env->PreCrush = 1;
  if (int rc = unscalemodel(model, 0)) return rc;
  if (W == 0 && env->PreDual == 1) {
    const double inf = env->TORV_PAR_INFBOUND;
    freeproblemdata(env, &model->dualpdata);
    model->dualpdata = builddualproblem(env, model->pdata, inf, std::min(inf, env->TORV_PAR_PREINFBND));
    if (!model->dualpdata) return TVK_ERROR_OUT_OF_MEMORY;
  }
  if (int rc = presolvelp(model, counter, &outcome, 0)) return rc;
  logprintf(env, "Presolve time: %.2fs\n", getwalltime() - t0);
  if (Model *p = model->presolved) {
    const ProblemData *q = p->pdata;
    logprintf(env, "%sd: %d rows, %d columns, %lu nonzeros\n", name, q->numconstrs, q->numvars,
              static_cast<unsigned long>(q->numnz));
    logprintf(env, "\n");
    *pre = p;
    return 0;
  }
  if (outcome == 0) {
    reportempty(model, name, counter);
    return 0;
  }
  switch (outcome) {
    case 9: logprintf(env, "\nTime limit reached\n"); break;
    case 11: break;
    case 16: logprintf(env, "\nWork limit reached\n"); break;
    case 17: logprintf(env, "\nMemory limit reached\n"); break;
    default:
      logprintf(env, "\n");
      logprintf(env, "PDHG solved model in 0 iterations and %.2f seconds (%.2f work units)\n", secondsof(counter),
                counter->work / 1e9);
      if (const char *v = verdict(outcome)) logprintf(env, "%s", v);
  }
  model->status = outcome;
  *ended = true;
  return 0;
}

// The stored basis as start vectors of the model itself: a simplex run
// without iterations installs it and yields its primal and dual values.
static int basisstartvectors(Model *model, WorkCounter *counter) {
  Env *env = model->env;
  logprintf(env, "LP warm-start: get start vectors from basis\n");
  const double iterlimit = env->IterationLimit;
  const int output = env->OutputFlag;
  env->IterationLimit = 0;
  env->OutputFlag = -1;
  int rc = runsimplex(model, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, counter);
  env->IterationLimit = iterlimit;
  env->OutputFlag = output;
  const int n = model->pdata->numvars, m = model->pdata->numconstrs;
  double *values = rc ? nullptr : envalloc<double>(env, static_cast<size_t>(std::max(n, m)) + 1);
  if (!rc && !values) rc = TVK_ERROR_OUT_OF_MEMORY;
  if (!rc) rc = getlpxslack(model, values, nullptr);
  if (!rc) rc = chglpstart(model, 1, 0, n, nullptr, values);
  if (!rc) rc = getlppi(model, 0, m, nullptr, values);
  if (!rc) rc = chglpstart(model, 2, 0, m, nullptr, values);
  if (!rc) rc = applypendingchanges(model);
  envfree(env, values);
  model->status = 1;
  freelpwork(env, &model->lpwork);
  return rc;
}

// The warm start carried onto U, the model PDHG will run on (pre when
// presolve left one, else the model itself).
static int warmstartstep(Model *model, Model *pre, int W, bool crossover, WorkCounter *counter) {
  Env *env = model->env;
  if (pre) {
    if (W == WSM_BASIS) {
      int solved = 0;
      int rc = crushbasisstart(model, pre, 6, &solved, counter);
      // The evaluation of the basis left its status on the model.
      model->status = 1;
      freelpwork(env, &model->lpwork);
      return rc;
    }
    return W == WSM_VECTORS ? crushstartvectors(model, pre) : 0;
  }
  if (W == WSM_BASIS) return basisstartvectors(model, counter);
  if (W == WSM_VECTORS && !crossover && env->SolutionTarget < 1) logprintf(env, "LP warm-start: use start vectors\n");
  return 0;
}

// Keeps the user-scale PDHG answer as the model's new start vectors.
static void installstart(Model *model) {
  Env *env = model->env;
  const InteriorSol *sol = model->interiorsol;
  const ProblemData *pd = model->pdata;
  if (!env->TORV_PAR_PDHGINSTALLSTART || env->SolutionTarget >= 1 || pd->scaleword != 0) return;
  if (!sol || !sol->x || !sol->pi) return;
  // The user-scale duals are those the Pi attribute reports.
  if (chglpstart(model, 1, 0, pd->numvars, nullptr, sol->x)) return;
  chglpstart(model, 2, 0, pd->numconstrs, nullptr, sol->pi);
}

int solvepdhg(Model *model, WorkCounter *counter) {
  Env *env = model->env;
  ProblemData *pd = model->pdata;
  if (pd->numqnz > 0) {
    logprintf(env, "PDHG is not available for QP.\n");
    return 0;
  }
  if (pd->numqconstrs > 0) {
    logprintf(env, "PDHG is not available for QCP.\n");
    return 0;
  }
  if (alreadysolved(model, counter)) return 0;
  if (pd->numconstrs == 0 || pd->numvars == 0 || pd->numnz == 0) {
    int saved = env->Method;
    env->Method = 1;
    int rc = optimizelp(model, counter);
    env->Method = saved;
    return rc;
  }
  WorkCounter local;
  if (!counter) {
    workcounterinit(&local, 1);
    counter = &local;
  }
  const int savedcrossover = env->Crossover, savedpresolve = env->Presolve, savedprecrush = env->PreCrush;
  freeinteriorsol(model);
  freelpwork(env, &model->lpwork);
  if (newinteriorsol(env, &model->interiorsol)) return TVK_ERROR_OUT_OF_MEMORY;
  model->status = 1;
  const int W = lpwarmstartmode(env, model);
  warmstartlines(model, W);
  if (W != 0 && env->LPWarmStart == 1) env->Presolve = 0;
  const int w = env->LPWarmStart == 0 ? 0 : W;
  const bool crossover = cancrossover(model) != 0;
  if (!crossover) env->Crossover = 0;
  const bool skip = pd->numpwl == 0 && (crossover || env->Presolve == 0 || env->SolutionTarget > 0);
  Model *U = model;
  int rc = 0;
  bool ended = false, presolved = false;
  if (!skip) {
    Model *pre = nullptr;
    rc = presolvestep(model, w, counter, &pre, &ended);
    presolved = !rc && !ended;
    if (pre) U = pre;
  }
  if (!rc && !ended && model->status == 1) rc = warmstartstep(model, U == model ? nullptr : U, w, crossover, counter);
  // Presolve that removed everything leaves status 2 and nothing to run.
  if (!rc && !ended && model->status == 1) rc = runpdhg(U, counter);
  auto restore = [&] {
    env->Presolve = savedpresolve;
    env->Crossover = savedcrossover;
    env->PreCrush = savedprecrush;
  };
  if (rc || ended) {
    freewarmstart(model);
    restore();
    return rc;
  }
  // The start went to the presolved model; the model itself keeps none.
  if (U != model) freewarmstart(model);
  const int V = U->status;
  const double pdhgiters = U->interiorsol ? U->interiorsol->pdhgiter : 0.0;
  // A concurrent crossover has already finished the solve inside the run.
  const bool concurrent = crossover && env->TORV_PAR_PDHGCROSSOVER < 1e100;
  if (!rc && !concurrent) {
    if (crossover && env->SolutionTarget <= 0 && V != 9 && V != 11 && V != 16)
      rc = barriercrossover(model, counter);
    else if (env->SolutionTarget <= 0) {
      if (presolved) rc = postsolvelp(model, 0, counter);
      else unscaleinteriorsol(model);
      if (!rc) installstart(model);
    }
  }
  restore();
  // The PDHG iterations stay reported after crossover or postsolve.
  if (SolQuality *q = model->solquality) q->pdhgiter = pdhgiters;
  return rc;
}

}  // namespace tvk
