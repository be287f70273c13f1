// Concurrent LP of the LP entry: the instances of a plan (or the dual and
// the primal simplex from a start, for sifting) race on copies of the
// model; the winner is the least-work instance with a decided status, so
// that the outcome does not depend on the clock, and its working record,
// problem data and results move to the model.
#include <algorithm>
#include <utility>

#include "barrier/barrier.h"
#include "derived/derived.h"
#include "env/attributes.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/limits.h"
#include "env/log.h"
#include "lp/lpopt.h"
#include "lp/lpwork.h"
#include "lp/plpcon.h"
#include "lp/scale.h"
#include "lp/solrec.h"
#include "lp/sopt.h"
#include "lp/variants.h"
#include "model/callback.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/update.h"
#include "model/warmstart.h"
#include "runtime/malloc.h"
#include "runtime/thread.h"
#include "solve/concurrent.h"

namespace tvk {

namespace {

// Races copies of an LP against each other and moves one copy's outcome back to the model. run
// chooses the jobs, sets up one instance per job, solves instance 0 on the calling thread beside
// the started workers, waits, and ranks the ends; takeover then moves the winner's result, or
// fallback copies the status and error of one instance. Each worker passes its end to outcome,
// which decides whether the others are stopped. Once set-up has begun, run leaves through stop,
// which releases the instances, so whatever the model needs must be moved before that.
double elapsed(const WorkCounter *c) { return !c || c->start < 0.0 ? 0.0 : getwalltime() - c->start; }

// The three role fields change together: 1 while instance 0 solves, 2 for another instance, 0
// again after the solve.
void setroles(Env *env, int role) { env->concurrentrole = env->searchrole = env->concurrentinst = role; }

void workertask(void *slot) { concurrentlpworker(static_cast<ConcurrentInstance *>(slot)); }

// The barrier instance, with the settings it needs as a race instance.
int runbarrier(Model *m, WorkCounter *counter) {
  Env *e = m->env;
  int save = e->TORV_PAR_BARSAVEMATRIX, passes = e->TORV_PAR_PRESYMMPASSES;
  e->TORV_PAR_BARSAVEMATRIX = 1;
  e->TORV_PAR_PRESYMMPASSES = 0;
  int rc = solvebarrier(m, counter);
  // Both parameters are restored whatever solvebarrier returned, so later readers of this
  // environment see the values it had before.
  e->TORV_PAR_BARSAVEMATRIX = save;
  e->TORV_PAR_PRESYMMPASSES = passes;
  return rc;
}

// The simplex instance, on the dual of the model when the model works on
// its dual.
int runsimplexinstance(ConcurrentInstance *slot) {
  Model *m = slot->instance;
  Env *e = m->env;
  // The instance builds a dual from its own problem data and does not share the master's, so each
  // copy can be released separately.
  if (slot->master->dualpdata) {
    double bound = e->TORV_PAR_INFBOUND;
    m->dualpdata = builddualproblem(e, m->pdata, bound, std::min(bound, e->TORV_PAR_PREINFBND));
    if (!m->dualpdata) return TVK_ERROR_OUT_OF_MEMORY;
  }
  int n = m->pdata->numvars;
  const int *basis = slot->startbasis;
  // A pure network goes to the network simplex first; the simplex finishes
  // from its basis, or runs cold when it was not attempted.
  if (e->Method == 0 && !basis && e->NetworkAlg != 0 && m->pdata->scaleword == 4) {
    // The value 1 means undecided: if networksimplex leaves it there, control falls through to the
    // ordinary simplex run below.
    int outcome = 1, *found = nullptr;
    int rc = networksimplex(m, &slot->counter, &outcome, &found, nullptr);
    EnvGuard guard(e, found);
    if (rc) return rc;
    if (outcome == STATUS_OPTIMAL && found)
      return runsimplex(m, 0, found, found + n, nullptr, nullptr, nullptr, nullptr, &slot->counter);
    // Another verdict of the network simplex is final and is stored without a simplex run;
    // takeover therefore also handles a winner that has no working record.
    if (outcome != 1) {
      m->status = outcome;
      return 0;
    }
  }
  // Each start array holds n column entries followed by the row entries. The offset is added only
  // to a non-null array, because runsimplex must get null for an absent part.
  double *primal = slot->startprimal, *dual = slot->startdual;
  return runsimplex(m, e->Method, basis, basis ? basis + n : nullptr, primal, primal ? primal + n : nullptr, dual,
                    dual ? dual + n : nullptr, &slot->counter);
}

// The first test is a range over the status numbering, so a code placed between optimal and
// iteration limit would also stop the race.
bool provedorlimit(int s) {
  return (s >= STATUS_OPTIMAL && s <= STATUS_ITERATION_LIMIT) || s == STATUS_TIME_LIMIT || s == STATUS_WORK_LIMIT ||
         s == STATUS_MEM_LIMIT;
}

// The end of an instance: whether its outcome stops the others.
void outcome(ConcurrentInstance *slot, int rc, double work) {
  Model *m = slot->instance;
  Env *e = m->env;
  // In the sifting race an error stops nobody here; run finds it after the wait and returns it for
  // the whole race.
  if (rc && slot->startform) return;
  int ce = e->TORV_PAR_CONCURRENTERROR;
  // slot->method is the Method of the master's environment, copied in run, not the method this
  // instance runs.
  int interrupt = !slot->startform && slot->method == 3;
  if (rc) {
    // With setting 2 each error lets the others go on; with 1 an out-of-memory error still stops
    // them; with other values every error does.
    if (ce == 2 || (ce == 1 && rc != TVK_ERROR_OUT_OF_MEMORY))
      logprintf(e, "Concurrent optimizer error %d. Waiting for other threads to terminate...\n", rc);
    else
      stopconcurrentothers(slot, work, interrupt);
    return;
  }
  int s = m->status;
  const char *name = nullptr;
  if (s == STATUS_MEM_LIMIT && ce == 2) {
    logprintf(e, "Concurrent optimizer hit memory limit. Waiting for other threads to terminate...\n");
  } else if (e->TORV_PAR_CONCURRENTMODE == 1) {
    // In mode 1 limits and infeasibility do not stop the others, only an optimal end does.
    if (s == STATUS_OPTIMAL) stopconcurrentothers(slot, work, interrupt);
  } else if (provedorlimit(s)) {
    if (e->Method == 2 && s >= STATUS_INFEASIBLE && s <= STATUS_UNBOUNDED && e->InfUnbdInfo == 2) {
      getstatusname(s, &name);
      logprintf(e, "InfOrUnbd info required, Barrier status %s, waiting for Simplex to finish\n", name);
      logprintf(e, "\n");
      // The barrier's verdict is replaced so that it no longer counts as decided and the simplex
      // can supply the requested information. The name was fetched before this, for the log line.
      m->status = STATUS_QUIT_EARLY;
    } else {
      stopconcurrentothers(slot, work, interrupt);
    }
  } else if (s != STATUS_INTERRUPTED && s != STATUS_QUIT_EARLY) {
    getstatusname(s, &name);
    logprintf(e, "Barrier returned with status %s, waiting for Simplex to finish\n", name);
    logprintf(e, "\n");
  }
}

// The state of one race. concurrentlp fills the first eight members by position, so their order
// must match its initialiser; the members after timer start from their defaults.
struct LpRace {
  Model *usermodel;
  Model *model;
  Env *env;
  int method;
  int cm;
  const ConcurrentStart *start;
  int *winmethod;
  WorkCounter *timer;
  ConcurrentInstance recs[MAX_CONCURRENT]{};
  int jobs = 0;
  int plan = -1;
  int threads = 1;
  // Method whose instance runs without the early-quit setting.
  int preferred = 1;
  bool sifting = false;
  bool deterministic = true;
  bool forcedcrossover = false;
  double startwall = 0.0;
  double firstfinish = 0.0;

  int run();
  int setup(int i);
  void settings(ConcurrentInstance &r, int i);
  int startform(ConcurrentInstance &r, int i);
  int begin();
  void wait();
  void interior(Model *w);
  int takeover(int wi);
  int fallback(int k);
  int stop(int rc);
};

void LpRace::settings(ConcurrentInstance &r, int i) {
  Env *e = r.instance->env;
  int m = jobmethod[plan][i];
  e->Method = m;
  e->TORV_PAR_EARLYQUIT = m != preferred ? 1 : 0;
  if (m == 2) {
    // The other instances take one thread each and the barrier gets the rest: 8 threads and 3 jobs
    // give it 8 - 3 + 1 = 6.
    e->Threads = threads - jobs + 1;
    if (e->Crossover == 0) {
      e->Crossover = 1;
      // Only noted here; begin prints the warning once, in the log of the race's own environment.
      forcedcrossover = true;
    }
  }
  if (m == 0 && env->relaxrole == 2) e->TORV_PAR_PRIMDUALSWITCH = 0;
}

// The sifting race: dual simplex (instance 0) against primal simplex, both
// from the start basis; instance 0 also takes the start vectors, or, with
// dual norms, the basis and the norms as its warm start.
int LpRace::startform(ConcurrentInstance &r, int i) {
  Model *inst = r.instance;
  Env *e = inst->env;
  e->Method = i == 0 ? 1 : 0;
  r.startform = 1;
  r.startbasis = start->basis;
  if (i != 0) return 0;
  if (!start->normlist || !start->normvalues) {
    r.startprimal = start->primal;
    r.startdual = start->dual;
    return 0;
  }
  // With norms the basis travels as a pending change of the instance, so the slot's pointer is
  // cleared and runsimplexinstance passes no explicit start. The start vectors are not handed over
  // in this case.
  r.startbasis = nullptr;
  e->SimplexPricing = 1;
  e->TORV_PAR_EXACTNORM = 1;
  int n = inst->pdata->numvars;
  int rc = chgbasis(inst, start->basis, start->basis + n);
  if (!rc) rc = chgdualnorms(inst, 0, start->normcount, start->normlist, start->normvalues, 0);
  if (!rc) rc = applypendingchanges(inst);
  return rc;
}

int LpRace::setup(int i) {
  ConcurrentInstance &r = recs[i];
  int rc = newconcurrentinstance(recs, i, jobs, model, timer);
  if (rc) return rc;
  Model *inst = r.instance;
  Env *e = inst->env;
  // runsimplexinstance reads this word from the instance's data when it decides about the network
  // simplex.
  inst->pdata->scaleword = model->pdata->scaleword;
  linkconcurrentenv(e, env, &r);
  inst->usermodel = usermodel;
  // One thread is the default; settings runs later and raises it for the barrier, so the order
  // matters.
  e->Threads = 1;
  if ((rc = concurrentinstancelog(env, &r))) return rc;
  if (sifting) return startform(r, i);
  settings(r, i);
  return 0;
}

int LpRace::begin() {
  int rc = startconcurrentinstances(env, recs, jobs, workertask);
  if (rc) return rc;
  if (forcedcrossover) logprintf(env, "Warning: Concurrent optimizer requires crossover - forcing it on\n");
  // This call solves instance 0 to its end, so begin returns only after that.
  concurrentlpworker(&recs[0]);
  // fallback writes into this record without a test, so it must exist before the ranking.
  if (!model->solquality) return newsolquality(env, &model->solquality);
  return 0;
}

void LpRace::wait() {
  waitconcurrentinstances(env, recs, jobs, timer);
  for (int i = 0; i < jobs; i++) mergeconcurrentcallback(env, &recs[i]);
}

// The winner's interior solution in the model's scale and signs.
void LpRace::interior(Model *w) {
  InteriorSol *sol = w->interiorsol;
  if (!sol) return;
  if (usermodel == model) {
    unscaleinteriorsol(w);
  } else {
    // The instance's sign flips are undone before its scaling; the model's scaling is then applied
    // before its flips, the mirrored order.
    flipsolsigns(w->pdata, sol->x, sol->slack, sol->rc, sol->pi);
    unscalesol(w, sol->x, sol->slack, sol->rc, sol->pi);
    scalesol(model, sol->x, sol->slack, sol->rc, sol->pi);
    flipsolsigns(model->pdata, sol->x, sol->slack, sol->rc, sol->pi);
  }
  freeinteriorsol(model);
  std::swap(model->interiorsol, w->interiorsol);
}

int LpRace::takeover(int wi) {
  Model *w = recs[wi].instance;
  // A winner without dual data leaves the model's dual data without a counterpart, so they are
  // dropped before the result moves.
  if (model->dualpdata && !w->dualpdata) freeproblemdata(env, &model->dualpdata);
  workcountermax(timer, &recs[wi].counter);
  if (!sifting && env->Method != 3 && env->TORV_PAR_CONCURRENTMODE != 1)
    logconcurrentspin(env, firstfinish, startwall);
  interior(w);
  int rc = 0;
  if (w->lpwork) {
    rc = takeconcurrentresult(model, w);
  } else {
    resetresultattrs(model);
    std::swap(model->solquality, w->solquality);
    model->status = w->status;
  }
  return rc;
}

// No winner: the model takes the status and error of instance k.
int LpRace::fallback(int k) {
  ConcurrentInstance &r = recs[k];
  workcountermax(timer, &r.counter);
  freelpwork(env, &model->lpwork);
  model->status = r.instance->status;
  SolQuality *q = model->solquality, *theirs = r.instance->solquality;
  if (theirs) {
    q->objbound = theirs->objbound;
    q->bariter = theirs->bariter;
    q->pdhgiter = theirs->pdhgiter;
    // Iterations add to the model's count, while the bound and the other two counters are
    // overwritten.
    q->itercount += theirs->itercount;
  }
  takeconcurrenterror(env, &r);
  return r.error;
}

// Hands rc back unchanged so that run can end with it. The instances are gone afterwards, so their
// Method and log data must be read earlier.
int LpRace::stop(int rc) {
  releaseconcurrentinstances(model, recs, jobs);
  for (int i = 0; i < jobs; i++) freemodelinternal(&recs[i].instance);
  return rc;
}

int LpRace::run() {
  if (winmethod) *winmethod = -1;
  for (int i = 0; i < MAX_CONCURRENT; i++) {
    recs[i].master = model;
    recs[i].method = env->Method;
  }
  threads = getthreadcount(env);
  sifting = start && start->basis;
  if (sifting) {
    jobs = 2;
  } else {
    jobs = chooseconcurrentplan(threads, model, env->Method, method, cm, env->relaxrole, 1, 1, &plan);
    int bias = env->TORV_PAR_CONCURRENTBIAS;
    // Bias -1 prefers the caller's method, 2 the primal simplex, 3 the barrier, and other values
    // the dual simplex.
    preferred = bias == -1 ? method : bias == 2 ? 0 : bias == 3 ? 2 : 1;
    if (jobs <= 1) {
      int saved = env->Method;
      // A single job needs no copies: the model is solved directly with Method 1, and the old
      // value is restored before the return. winmethod stays -1.
      env->Method = 1;
      int rc = optimizelp(model, timer);
      env->Method = saved;
      bindlpresultattrs(model);
      return rc;
    }
    deterministic = env->Method != 3;
    logconcurrentstart(model, deterministic, 0, plan);
  }
  startwall = getwalltime();
  int rc = 0;
  for (int i = 0; i < jobs && !rc; i++) rc = setup(i);
  if (!rc) rc = begin();
  if (rc) return stop(rc);
  wait();
  // One failed instance ends the sifting race with its error, even if the other one finished.
  for (int i = 0; sifting && i < jobs; i++) {
    if (!recs[i].error) continue;
    takeconcurrenterror(env, &recs[i]);
    return stop(recs[i].error);
  }
  double best = 0.0;
  int winner = rankconcurrentlp(recs, jobs, env->TORV_PAR_CONCURRENTMODE, 0, &firstfinish, &best);
  // k enters as the winner and the error check may redirect it; a nonzero e then discards the
  // winner and passes k on to the choice of the fallback instance.
  int k = winner, e = 0;
  if (!sifting) e = concurrenterrorcheck(env, recs, jobs, &k, best);
  if (winner >= 0 && e == 0) {
    rc = takeover(winner);
  } else {
    winner = -1;
    k = sifting ? 0 : pickfallbackinstance(recs, e ? k : -1, jobs, deterministic);
    rc = fallback(k);
  }
  if (usermodel == model) bindlpresultattrs(model);
  if (usermodel->env->OutputFlag >= 0 && model->solquality) model->solquality->runtime = elapsed(timer);
  if (winmethod && winner >= 0) *winmethod = recs[winner].instance->env->Method;
  if (!sifting) {
    logconcurrentresult(model, recs, winner, jobs, 0, 0, timer);
  } else if (winner >= 0) {
    switch (recs[winner].instance->env->Method) {
      case 0: logprintf(env, "Solved with primal simplex\n"); break;
      case 1: logprintf(env, "Solved with dual simplex\n"); break;
      default: logprintf(env, "Solved with barrier\n"); break;
    }
    const SolQuality *q = model->solquality;
    logprintf(env, "Solved in %.0f iterations and %.2f seconds (%.2f work units)\n", q->itercount, q->runtime,
              timer ? timer->work / WORK_UNIT : 0.0);
  }
  return stop(rc);
}

}  // namespace

int concurrentlpworker(ConcurrentInstance *slot) {
  Model *m = slot->instance;
  Env *e = m->env;
  setroles(e, slot->index == 0 ? 1 : 2);
  int rc = e->Method == 2 ? runbarrier(m, &slot->counter) : runsimplexinstance(slot);
  setroles(e, 0);
  double work = slot->counter.work;
  // outcome may still change the instance's status, so it runs before finishconcurrent reports the
  // end.
  outcome(slot, rc, work);
  finishconcurrent(slot, work, rc);
  return 1;
}

int concurrentlp(Model *usermodel, Model *model, int method, int concmethod, const ConcurrentStart *start,
                 int *winmethod, WorkCounter *timer) {
  // The race and its slots live in this stack frame, so workers must be done with them before run
  // returns; wait sees to that on the normal path.
  LpRace race{usermodel, model, model->env, method, concmethod, start, winmethod, timer};
  return race.run();
}

}  // namespace tvk
