#include "barrier/barrier.h"
#include "env/errors.h"
#include "env/env.h"
#include "model/model.h"
#include "runtime/modelkind.h"

#include <algorithm>
#include <cstring>

#include "barrier/barrun.h"
#include "barrier/barwork.h"
#include "barrier/dualmap.h"
#include "barrier/socpouter.h"
#include "barrier/symbolic.h"
#include "derived/derived.h"
#include "env/limits.h"
#include "env/log.h"
#include "lp/lpopt.h"
#include "lp/lpprestep.h"
#include "lp/lpwork.h"
#include "lp/scale.h"
#include "lp/solrec.h"
#include "model/pdata.h"
#include "model/warmstart.h"
#include "model/wsquery.h"
#include "presolve/presolve.h"
#include "runtime/malloc.h"
#include "runtime/thread.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

constexpr int OOM = 10001;

double elapsedseconds(const WorkCounter *c) { return c && c->start >= 0 ? getwalltime() - c->start : 0.0; }
double workunits(const WorkCounter *c) { return c ? c->work / 1e9 : 0.0; }

const char *verdict(int status) {
  switch (status) {
    case STATUS_INFEASIBLE: return "Model is infeasible\n";
    case STATUS_INF_OR_UNBD: return "Model is infeasible or unbounded\n";
    case STATUS_UNBOUNDED: return "Model is unbounded\n";
    default: return nullptr;
  }
}

// One call of solvebarrier: the parameters found at entry, the route
// decisions and the records the call owns until its end.
struct BarrierEntry {
  Model *model;
  Env *env;
  WorkCounter *counter;
  double savedcutoff;
  int savedcrossover;
  double startwork;
  const char *label;
  int crossover = 0;  // crossover follows the solve
  int predual = 0;    // the PreDual decision of the presolve route
  BarrierWork *work = nullptr;
  Model *dualqp = nullptr;
  Model *dualcone = nullptr;

  BarrierEntry(Model *m, WorkCounter *c)
      : model(m), env(m->env), counter(c), savedcutoff(env->Cutoff), savedcrossover(env->Crossover),
        startwork(c ? c->work : 0.0), label(env->relaxlog != 0 ? "Root relaxation presolve" : "Presolve") {}

  int run();
  void finish();
  bool alreadysolved();
  int degeneratelp();
  int choosepredual(bool *parallel);
  int presolveroute();
  int verdictwithoutpresolve();
  void reportdecided(int status);
  void reportpresolved(const Model *pre);
  void reportempty(bool cutofftest, bool *ended);
  int makeauxmodel(ProblemData *pdata, Model **out);
  int builddualmodels(const Model *pre);
  int runbarrierwithcutoff(Model *target, bool loosen);
  int solvepresolved(Model *pre);
  int directroute();
  int crossoverstep();
};

// A stored answer that still matches the model status is reported again
// without any work.
bool BarrierEntry::alreadysolved() {
  InteriorSol *sol = model->interiorsol;
  SolQuality *q = model->solquality;
  const int s = model->status;
  if (!q || !sol || sol->status != s || s < STATUS_OPTIMAL || s > STATUS_UNBOUNDED) return false;
  sol->bariter = 0;
  sol->pdhgiter = 0.0;
  q->runtime = 0.0;
  q->itercount = 0.0;
  if (s == STATUS_OPTIMAL) {
    logprintf(env, "Barrier solved model in 0 iterations and %.2f seconds (%.2f work units)\n",
              elapsedseconds(counter), workunits(counter));
    logprintf(env, "Optimal objective %.8e\n", sol->objval);
  } else {
    logprintf(env, "Barrier performed 0 iterations in %.2f seconds (%.2f work units)\n", elapsedseconds(counter),
              workunits(counter));
    logprintf(env, "%s", verdict(s));
  }
  return true;
}

// An LP without rows or without columns has nothing for the interior-point
// method to do; the simplex path settles it.
int BarrierEntry::degeneratelp() {
  const int saved = env->Method;
  env->Method = 1;
  int rc = optimizelp(model, counter);
  env->Method = saved;
  return rc;
}

int BarrierEntry::run() {
  if (alreadysolved()) return 0;
  if (!model->solquality && newsolquality(env, &model->solquality)) return OOM;
  const ProblemData *pd = model->pdata;
  const bool qp = isqp(model) != 0, qcp = ispureqcp(model) != 0;
  if (!qp && !qcp && (pd->numconstrs == 0 || pd->numvars == 0)) return degeneratelp();
  freeinteriorsol(model);
  freemipresult(model);
  freelpwork(env, &model->lpwork);
  if (newinteriorsol(env, &model->interiorsol)) return OOM;
  model->status = STATUS_LOADED;
  crossover = !(hasqobj(model) || qcp || env->Crossover == 0);
  if (!crossover) env->Crossover = 0;
  const bool presolved = (!crossover && env->Presolve != 0 && env->SolutionTarget <= 0) || pd->numqconstrs > 0 ||
                         pd->numpwl > 0;
  if (!presolved) return directroute();
  if (int rc = presolveroute()) return rc;
  return verdictwithoutpresolve();
}

// With InfUnbdInfo the host asks for a definite verdict on the model
// itself: presolve's dual reductions leave only "infeasible or unbounded",
// and a verdict on the presolved model is not one on the model. As the LP
// driver does, the model is then solved again without presolve. Models
// that need presolve to be solved at all (quadratic constraints, a
// piecewise-linear objective) keep the presolved verdict.
int BarrierEntry::verdictwithoutpresolve() {
  const int s = model->status;
  const ProblemData *pd = model->pdata;
  if (env->InfUnbdInfo != 1 || s < STATUS_INFEASIBLE || s > STATUS_UNBOUNDED || pd->numqconstrs > 0 ||
      pd->numpwl > 0)
    return 0;
  freemodelinternal(&model->presolved);
  freepresolverec(env, &model->presolverec);
  freeproblemdata(env, &model->dualpdata);
  freemodelinternal(&dualqp);
  freemodelinternal(&dualcone);
  freeinteriorsol(model);
  if (newinteriorsol(env, &model->interiorsol)) return OOM;
  model->status = STATUS_LOADED;
  logprintf(env, "\nSolving the model without presolve for a definite infeasible or unbounded verdict\n");
  const int saved = env->Presolve;
  env->Presolve = 0;
  int rc = directroute();
  env->Presolve = saved;
  return rc;
}

// Primal or dual form on the presolve route. *parallel asks for the
// presolve that tries both forms at once.
int BarrierEntry::choosepredual(bool *parallel) {
  ProblemData *pd = model->pdata;
  const bool qp = isqp(model) != 0, qcp = ispureqcp(model) != 0;
  int P = env->PreDual;
  *parallel = false;
  if (pd->numvars == 0 || pd->numpwl > 0) {
    if (P > 0 && pd->numpwl > 0) logprintf(env, "Warning: PreDual = %d isn't supported for PW Linear objective.\n", P);
    P = 0;
  } else if (P == -1) {
    if (!qp && !qcp) {
      P = choosedualform(pd);
      *parallel = P == 2;
    }
  } else if (P == 2) {
    if (qp) {
      logprintf(env, "Warning: PreDual = 2 isn't supported for quadratic objective.\n");
      P = 0;
    } else if (qcp) {
      logprintf(env, "Warning: PreDual = 2 isn't supported for quadratic constraints.\n");
      P = 0;
    } else if (getthreadcount(env) > 1) {
      *parallel = true;
    } else {
      P = choosedualform(pd);
      *parallel = P == 2;
    }
  }
  predual = P;
  // The parallel presolve undoes the scaling itself.
  if (!*parallel) {
    if (int rc = unscalemodel(model, 0)) return rc;
  }
  if (P == 1 && !qp && !qcp) {
    const double inf = env->TORV_PAR_INFBOUND;
    freeproblemdata(env, &model->dualpdata);
    model->dualpdata = builddualproblem(env, pd, inf, std::min(inf, env->TORV_PAR_PREINFBND));
    if (!model->dualpdata) return OOM;
  }
  return 0;
}

// Presolve decided the model or stopped at a limit.
void BarrierEntry::reportdecided(int status) {
  model->status = status;
  switch (status) {
    case STATUS_TIME_LIMIT: logprintf(env, "\nTime limit reached\n"); break;
    case STATUS_WORK_LIMIT: logprintf(env, "\nWork limit reached\n"); break;
    case STATUS_MEM_LIMIT: logprintf(env, "\nMemory limit reached\n"); break;
    case STATUS_INTERRUPTED: break;
    default:
      logprintf(env, "\n");
      logprintf(env, "Barrier solved model in 0 iterations and %.2f seconds (%.2f work units)\n",
                elapsedseconds(counter), workunits(counter));
      if (const char *v = verdict(status)) logprintf(env, "%s", v);
  }
}

void BarrierEntry::reportpresolved(const Model *pre) {
  const ProblemData *q = pre->pdata;
  logprintf(env, "%sd: %d rows, %d columns, %lu nonzeros\n", label, q->numconstrs, q->numvars,
            static_cast<unsigned long>(q->numnz));
  if (q->numqnz > 0 && q->classword != 7)
    logprintf(env, "%sd model has %d quadratic objective terms\n", label, q->numqnz);
  if (q->numcones > 1) logprintf(env, "%sd model has %d second-order cone constraints\n", label, q->numcones);
  else if (q->numcones == 1) logprintf(env, "%sd model has 1 second-order cone constraint\n", label);
}

// Presolve removed every row and column: the objective constant is the
// answer, unless the cutoff rules it out (*ended then).
void BarrierEntry::reportempty(bool cutofftest, bool *ended) {
  *ended = false;
  logprintf(env, "%s: All rows and columns removed\n", label);
  logprintf(env, "\n");
  logprintf(env, "Barrier solved model in 0 iterations and %.2f seconds (%.2f work units)\n",
            elapsedseconds(counter), workunits(counter));
  double obj = presolveobjconst(env, model->presolverec);
  if (model->dualpdata) obj = -obj;
  const double sense = model->pdata->modelsense;
  if (cutofftest && env->Cutoff < obj) {
    logprintf(env, "Objective cutoff exceeded\n");
    model->status = STATUS_CUTOFF;
    InteriorSol *sol = model->interiorsol;
    sol->status = STATUS_CUTOFF;
    sol->objval = sol->dualobj = sol->objbound = sense * obj;
    *ended = true;
    return;
  }
  double shown = sense * obj;
  if (env->relaxlog == -1) shown = -shown;
  logprintf(env, "Optimal objective %.8e\n", shown);
}

// An auxiliary model around built problem data (owned by the model from
// here on), reporting to the same root model.
int BarrierEntry::makeauxmodel(ProblemData *pdata, Model **out) {
  if (!pdata) return OOM;
  Model *aux = allocmodel(env, 0, 0);
  if (!aux) {
    freeproblemdata(env, &pdata);
    return OOM;
  }
  aux->pdata = pdata;
  aux->usermodel = model->usermodel;
  aux->status = STATUS_LOADED;
  *out = aux;
  return 0;
}

// PreDual 1 on a cone or QP model: the dual is built explicitly from the
// presolved model and solved instead of it.
int BarrierEntry::builddualmodels(const Model *pre) {
  const ProblemData *q = pre->pdata;
  const double inf = env->TORV_PAR_INFBOUND;
  if (q->numcones > 0) return makeauxmodel(buildconedual(env, q, inf), &dualcone);
  if (q->numqnz > 0) return makeauxmodel(buildqpdual(env, q, inf), &dualqp);
  return 0;
}

// A dual form has its objective negated, so the user's cutoff means
// nothing to it: its environment runs without one for the solve.
int BarrierEntry::runbarrierwithcutoff(Model *target, bool loosen) {
  Env *e = target->env;
  const double saved = e->Cutoff;
  if (loosen) e->Cutoff = 1e100;
  freebarrierwork(env, work);
  work = nullptr;
  int rc = runbarrier(target, &work, counter);
  e->Cutoff = saved;
  return rc;
}

int BarrierEntry::solvepresolved(Model *pre) {
  if (env->TORV_PAR_SOCPOUTER != 0 && pre->pdata->numcones > 0) return solvesocpouter(pre, counter);
  if (dualcone) {
    if (int rc = runbarrierwithcutoff(dualcone, true)) return rc;
    return mapconedualsol(dualcone, pre);
  }
  if (dualqp) {
    if (int rc = runbarrierwithcutoff(dualqp, true)) return rc;
    return mapqpdualsol(dualqp, pre);
  }
  return runbarrierwithcutoff(pre, model->dualpdata != nullptr);
}

// LP presolve (possibly with the dual form), the solve of what remains,
// and postsolve; no crossover on this route.
int BarrierEntry::presolveroute() {
  bool parallel = false;
  if (int rc = choosepredual(&parallel)) return rc;
  int pstatus = 0;
  const double t0 = getwalltime();
  int rc = parallel ? presolvethread(model, &pstatus, counter) : presolvelp(model, counter, &pstatus, 0);
  if (rc) return rc;
  logprintf(env, "%s time: %.2fs\n", label, getwalltime() - t0);
  if (pstatus != 0) {
    reportdecided(pstatus);
    return 0;
  }
  Model *pre = model->presolved;
  if (pre) {
    reportpresolved(pre);
    if (!parallel && predual == 1 && (rc = builddualmodels(pre))) return rc;
    if ((rc = solvepresolved(pre))) return rc;
  } else {
    bool ended = false;
    reportempty(!parallel, &ended);
    if (ended) return 0;
  }
  if ((rc = postsolvelp(model, 0, counter))) return rc;
  freewarmstart(model);
  return 0;
}

int BarrierEntry::crossoverstep() {
  WorkTimer *t = work ? &work->timers[9] : nullptr;
  if (t) worktimerstart(t, counter);
  int rc = barriercrossover(model, counter, startwork);
  if (t) worktimerstop(t, counter);
  return rc;
}

// The model as it stands (the LP driver presolved it already when it
// wanted to), then crossover or the interior answer in user terms.
int BarrierEntry::directroute() {
  if (env->Presolve == 0 && model->presolved) {
    freemodelinternal(&model->presolved);
    freepresolverec(env, &model->presolverec);
  }
  const ProblemData *pd = model->pdata;
  int rc = env->TORV_PAR_SOCPOUTER != 0 && pd->numcones > 0 ? solvesocpouter(model, counter)
                                                             : runbarrierwithcutoff(model, false);
  if (rc) return rc;
  const int s = model->status;
  const InteriorSol *sol = model->interiorsol;
  switch (s) {
    case STATUS_INFEASIBLE:
    case STATUS_INF_OR_UNBD:
    case STATUS_UNBOUNDED:
    case STATUS_TIME_LIMIT:
    case STATUS_INTERRUPTED:
    case STATUS_WORK_LIMIT:
    case STATUS_MEM_LIMIT:
      if (sol && sol->x && sol->slack && sol->pi && sol->rc) unscaleinteriorsol(model);
      break;
    case STATUS_OPTIMAL:
      if (env->SolutionTarget > 0) break;
      if (crossover) rc = crossoverstep();
      else unscaleinteriorsol(model);
      break;
    default:
      if (crossover) rc = crossoverstep();
      else if (!(s == STATUS_SUBOPTIMAL && env->SolutionTarget > 0)) unscaleinteriorsol(model);
  }
  if (rc) return rc;
  freewarmstart(model);
  return 0;
}

// Every path ends here: deterministic work, the iteration count for the
// quality report, the parameters as found, and the call's own records.
void BarrierEntry::finish() {
  if (work && counter) workcounterraise(counter, work->projwork);
  if (model->solquality && model->interiorsol) model->solquality->bariter = model->interiorsol->bariter;
  env->Cutoff = savedcutoff;
  env->Crossover = savedcrossover;
  freebarrierwork(env, work);
  work = nullptr;
  freemodelinternal(&dualqp);
  freemodelinternal(&dualcone);
}

}  // namespace

int solvebarrier(Model *model, WorkCounter *counter) {
  BarrierEntry e(model, counter);
  int rc = e.run();
  e.finish();
  return rc;
}

int cancrossover(Model *model) {
  return objqkind(model) == 0 && !ispureqcp(model) && model->env->Crossover != 0 ? 1 : 0;
}

namespace {

int duplicate(Env *env, const double *from, int n, double **to) {
  *to = nullptr;
  if (!from || n <= 0) return 0;
  *to = envalloc<double>(env, n);
  if (!*to) return OOM;
  std::memcpy(*to, from, sizeof(double) * n);
  return 0;
}

}  // namespace

int copyinteriorsol(Model *model, InteriorSol **copy) {
  *copy = nullptr;
  const InteriorSol *from = model->interiorsol;
  if (!from) return 0;
  Env *env = model->env;
  auto *c = envalloc<InteriorSol>(env, 1);
  if (!c) return OOM;
  *c = *from;
  c->x = c->slack = c->pi = c->rc = c->qcslack = c->qcpi = c->auxvec = nullptr;
  const int n = model->pdata->numvars, m = model->pdata->numconstrs;
  if (duplicate(env, from->x, n, &c->x) || duplicate(env, from->rc, n, &c->rc) ||
      duplicate(env, from->slack, m, &c->slack) || duplicate(env, from->pi, m, &c->pi)) {
    resetinteriorsol(env, c);  // frees the arrays copied so far
    envfreearray(env, c);
    return OOM;
  }
  *copy = c;
  return 0;
}

}  // namespace tvk
