#include "pdhg/pdhg.h"

#include "barrier/barrier.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/log.h"
#include "lp/lpopt.h"
#include "lp/lpwork.h"
#include "lp/scale.h"
#include "lp/solrec.h"
#include "model/model.h"
#include "model/pdata.h"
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
  const int savedcrossover = env->Crossover;
  freeinteriorsol(model);
  freelpwork(env, &model->lpwork);
  if (newinteriorsol(env, &model->interiorsol)) return TVK_ERROR_OUT_OF_MEMORY;
  model->status = 1;
  const bool crossover = cancrossover(model) != 0;
  if (!crossover) env->Crossover = 0;
  int rc = runpdhg(model, counter);
  const int V = model->status;
  // A concurrent crossover has already finished the solve inside the run.
  const bool concurrent = crossover && env->TORV_PAR_PDHGCROSSOVER < 1e100;
  if (!rc && !concurrent) {
    if (crossover && env->SolutionTarget <= 0 && V != 9 && V != 11 && V != 16)
      rc = barriercrossover(model, counter);
    else if (env->SolutionTarget <= 0)
      unscaleinteriorsol(model);
  }
  env->Crossover = savedcrossover;
  return rc;
}

}  // namespace tvk
