// Concurrent LP of the solve dispatch: several LP methods (a plan of
// jobmethod, or one per concurrent environment of the host) race on copies
// of the model, and the winner's result is taken over by the model.
#include <algorithm>
#include <cstring>

#include "derived/derived.h"
#include "env/attributes.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/limits.h"
#include "env/log.h"
#include "lp/lpbasis.h"
#include "lp/lpquality.h"
#include "lp/lpwork.h"
#include "lp/simplexlog.h"
#include "lp/solrec.h"
#include "lp/sopt.h"
#include "lp/userdata.h"
#include "model/callback.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/warmstart.h"
#include "runtime/malloc.h"
#include "runtime/thread.h"
#include "solve/concurrent.h"

namespace tvk {

namespace {

// Races several LP instances and puts the outcome on the master model, all through one Race
// object. run() takes job and thread counts from budget(), builds the instances with setup(),
// starts them in start(), which also solves instance 0 on the calling thread, and joins them in
// wait(). The ranking then leads to winnerpath(), which takes over the winner's records or
// re-solves from its basis, or to loser(), which hands on a status and an error code. Once setup
// has begun, each path leaves through finish(), which frees the instances.
double elapsed(const WorkCounter *c) { return !c || c->start < 0.0 ? 0.0 : getwalltime() - c->start; }

// The methods that may be given more than one thread; the thread accounting counts other methods
// as one thread each.
bool interiormethod(int m) { return m == 2 || m == 6; }

// Owns the shared warm start and the three arrays of resolve(), so the early returns there need no
// cleanup of their own. The instances in recs are not released by the destructor but by finish().
struct Race {
  Model *model;
  Env *env;
  WorkCounter *counter;
  ConcurrentInstance recs[MAX_CONCURRENT]{};
  int jobs = 0;
  // Row of jobmethod. It stays -1 with host environments, whose methods come from their own
  // settings.
  int plan = -1;
  int hostenvs = 0;      // concurrent environments of the host in use
  int perbarrier = 1;    // threads of each barrier instance
  int bias = 1;          // the method that does not quit early
  // InfUnbdInfo given to the instances; run() sets it to 0 when the model has numpwl above 0.
  int infunbd = 0;
  double startwall = 0.0;
  double firstfinish = 0.0;  // earliest finish of the instances ranked
  bool forcedcrossover = false;
  double markowitz = 0.0;
  int outputflag = 0;
  int *basis = nullptr;
  double *x = nullptr;
  double *pi = nullptr;
  ConcurrentWarm warm{};

  // Runs after finish() has freed the instances, so the warm start that their records point to
  // outlives them.
  ~Race() {
    freeconcurrentwarm(env, &warm);
    envfree(env, basis);
    envfree(env, x);
    envfree(env, pi);
  }
  int run();
  int budget();
  int hostbudget(int *threads);
  int setup(int i);
  void jobsettings(ConcurrentInstance &r, int i);
  int start();
  void wait();
  int loser(int k, int winner);
  int winnerpath(int w);
  int transfer(int w, int *intiters);
  int resolve(ConcurrentInstance &r);
  int finish(int rc);
};

int refuse(Model *model, const char *text) {
  setmodelerror(model, TVK_ERROR_INVALID_ARGUMENT, 1, "%s", text);
  return TVK_ERROR_INVALID_ARGUMENT;
}

// The required threads of the host's environments and the threads each
// barrier or PDHG instance without a Threads setting gets.
int Race::hostbudget(int *threads) {
  int required = 0, open = 0;
  for (int k = 0; k < hostenvs; k++) {
    Env *h = model->concurrentenvs[k];
    if (!h) {
      setmodelerror(model, TVK_ERROR_INVALID_ARGUMENT, 1, "Concurrent environment %d missing", k);
      return TVK_ERROR_INVALID_ARGUMENT;
    }
    int m = h->Method;
    if (m != 0 && m != 1 && !interiormethod(m))
      return refuse(model, "Concurrent sub-algorithm must be Primal, Dual, Barrier, or PDHG");
    // An interior method with its own Threads counts in full, anything else as one. Threads=4 on a
    // barrier, a dual simplex and a barrier without Threads give required = 4 + 1 + 1 = 6 and open
    // = 1.
    required += interiormethod(m) && h->Threads > 0 ? h->Threads : 1;
    if (interiormethod(m) && h->Threads <= 0) open++;
  }
  int t = *threads;
  int cap = getthreadsmax(env);
  // Only an automatic thread count is raised to the requirement, and only if the limit allows it;
  // an explicit Threads that is too low ends in the error below.
  if (env->Threads <= 0 && cap >= required) t = std::max(t, required);
  if (t < required) {
    char limit[64] = "";
    if (cap < required) std::snprintf(limit, sizeof limit, " (limit %d)", cap);
    setmodelerror(model, TVK_ERROR_INVALID_ARGUMENT, 1,
                  "Insufficient total thread count for concurrent LP (\"Threads\" parameter set to %d%s, total "
                  "requested threads %d)",
                  env->Threads, limit, required);
    return TVK_ERROR_INVALID_ARGUMENT;
  }
  // Each open instance already has one thread in required, hence the + 1. With t = 8, required = 6
  // and open = 1 it gets 2 / 1 + 1 = 3 threads, which uses up all 8. The division rounds down, so
  // the total does not pass t.
  perbarrier = open > 0 && required < t ? (t - required) / open + 1 : 1;
  *threads = t;
  jobs = hostenvs;
  return 0;
}

// The number of instances and their threads.
int Race::budget() {
  int t = getthreadcount(env);
  hostenvs = model->numconcurrentenvs;
  if (hostenvs > 0) return hostbudget(&t);
  int cm = env->ConcurrentMethod;
  // Smallest thread count for the requested ConcurrentMethod. With setting 0, an automatic count
  // of 2 and a limit of 8, need is 3 and t becomes 3.
  int need = cm == 0 ? std::max(t, 3) : cm == 1 || cm == 2 ? std::max(t, 2) : cm == 3 ? 2 : t;
  if (env->Threads <= 0 && getthreadsmax(env) >= need) t = std::max(t, need);
  jobs = chooseconcurrentplan(t, model, env->Method, env->Method, cm, env->relaxrole, 0, 1, &plan);
  // Every job takes one thread and the barrier gets the rest: t = 8 with 3 jobs gives 8 - 3 + 1 =
  // 6. With more jobs than threads the difference is clamped, so one thread remains.
  perbarrier = std::max(t - jobs, 0) + 1;
  int b = env->TORV_PAR_CONCURRENTBIAS;
  bias = b == 2 ? 0 : b == 3 ? 2 : 1;
  return 0;
}

// Method and threads of instance i.
void Race::jobsettings(ConcurrentInstance &r, int i) {
  Env *e = r.instance->env;
  if (hostenvs > 0) {
    // A Threads value already set on the instance is kept, as hostbudget() has counted it; only
    // the open ones get the computed share.
    if (interiormethod(e->Method)) {
      if (e->Threads <= 0) e->Threads = perbarrier;
    } else {
      e->Threads = 1;
    }
    return;
  }
  int m = jobmethod[plan][i];
  e->Method = m;
  e->TORV_PAR_EARLYQUIT = m != bias ? 1 : 0;
  if (m == 2) {
    e->Threads = perbarrier;
    // transfer() takes an interior solution as it stands only with host environments or a
    // SolutionTarget, so a planned barrier job has to reach a basis. Only the value 0 is replaced,
    // and the flag lets start() warn once for the whole race.
    if (e->Crossover == 0) {
      e->Crossover = 1;
      forcedcrossover = true;
    }
    return;
  }
  e->Threads = 1;
  // Plan 4 splits its simplex jobs by PreDual: from job 2 on it is 1, for job 1 it is 0. Job 0
  // gets 0 only when there are more than three jobs and otherwise keeps its setting.
  if (plan == 4) {
    if (i >= 2) e->PreDual = 1;
    else if (jobs > 3 || i == 1) e->PreDual = 0;
  }
  if (m == 0) {
    if (e->Crossover <= 0 && hasprimaldualstart(model)) e->Crossover = 3;
    if (env->relaxrole == 2) e->TORV_PAR_PRIMDUALSWITCH = 0;
  }
}

// Instance i, from the record to its environment's settings.
int Race::setup(int i) {
  ConcurrentInstance &r = recs[i];
  int rc = newlinkedinstance(recs, i, jobs, model, counter);
  if (rc) return rc;
  Model *inst = r.instance;
  Env *e = inst->env;
  e->InfUnbdInfo = infunbd;
  // Zero job counts keep an instance from starting a distributed solve of its own.
  e->ConcurrentJobs = 0;
  e->DistributedMIPJobs = 0;
  // Points past the master to the user's model if the master is itself a copy, so chains of copies
  // do not build up.
  inst->usermodel = model->usermodel ? model->usermodel : model;
  if ((rc = concurrentinstancelog(env, &r))) return rc;
  jobsettings(r, i);
  return 0;
}

// The pool runs instances 1 on, the calling thread instance 0,
// each from the one reading of the master's warm start made here.
int Race::start() {
  readconcurrentwarm(model, &warm);
  for (int i = 0; i < jobs; i++) recs[i].warm = &warm;
  // The pool has to start first: the call for instance 0 below occupies this thread until that
  // instance returns.
  int rc = startconcurrentinstances(env, recs, jobs, concurrentworker);
  if (rc) return rc;
  if (forcedcrossover) logprintf(env, "Warning: Concurrent optimizer requires crossover - forcing it on\n");
  concurrentworker(&recs[0]);
  return 0;
}

void Race::wait() {
  waitconcurrentinstances(env, recs, jobs, counter);
  mergeconcurrentcallback(env, &recs[0]);
}

// No winner, or an error that replaced it; k reports.
int Race::loser(int k, int winner) {
  ConcurrentInstance &r = recs[k];
  workcountermax(counter, &r.counter);
  freelpwork(env, &model->lpwork);
  model->status = r.instance->status;
  // The master's record exists here, because run() creates it before wait(); the instance may have
  // none.
  SolQuality *q = model->solquality, *theirs = r.instance->solquality;
  if (theirs) {
    q->bariter = theirs->bariter;
    q->itercount += theirs->itercount;
  }
  if (env->OutputFlag >= 0) q->runtime = elapsed(counter);
  logconcurrentresult(model, recs, winner, jobs, env->relaxlog == 0, 0, counter);
  takeconcurrenterror(env, &r);
  return r.error;
}

// The re-solve of the master from the winner's basis.
int Race::resolve(ConcurrentInstance &r) {
  Model *w = r.instance;
  int s = w->status;
  int n = model->pdata->numvars, m = model->pdata->numconstrs;
  auto *wh = reinterpret_cast<TVKmodel *>(w);
  bool dropped = false;
  // The basis is one array, n variable entries followed by m constraint entries; the extra element
  // keeps the size above zero for an empty model. With numpwl above 0 the basis is used only
  // together with the primal and dual values of an optimal winner; for another status it is
  // dropped and the simplex is started with flag 0.
  if (hasstoredbasis(w)) {
    basis = envalloc<int>(env, static_cast<size_t>(n + m) + 1);
    if (!basis) return TVK_ERROR_OUT_OF_MEMORY;
    int rc = getlpbasis(w, basis, basis + n);
    if (rc) return rc;
    if (w->pdata->numpwl > 0 && s == STATUS_OPTIMAL) {
      x = envalloc<double>(env, static_cast<size_t>(n) + 1);
      pi = envalloc<double>(env, static_cast<size_t>(m) + 1);
      if (!x || !pi) return TVK_ERROR_OUT_OF_MEMORY;
      if ((rc = TVKgetdblattrarray(wh, "X", 0, n, x)) || (rc = getlprcpi(w, nullptr, pi))) return rc;
    } else if (w->pdata->numpwl > 0) {
      envfreep(env, &basis);
      dropped = true;
    }
  }
  // The settings changed from here on are put back right after runsimplex(), before its code is
  // looked at. The error returns above come before any change.
  if (w->lpwork) env->MarkowitzTol = w->lpwork->markowitztol;
  if (s == STATUS_OPTIMAL) env->OutputFlag = -1;
  int rc = runsimplex(model, dropped ? 0 : 1, basis, basis ? basis + n : nullptr, x, nullptr, nullptr, pi, counter);
  env->MarkowitzTol = markowitz;
  env->OutputFlag = outputflag;
  SolQuality *q = model->solquality, *theirs = w->solquality;
  // Done after the re-solve, so the winner's iterations are added to those of the cleanup.
  if (q && theirs) {
    q->bariter = theirs->bariter;
    q->itercount += theirs->itercount;
  }
  double extra = model->lpwork ? model->lpwork->runiters : 0.0;
  if (extra > 0) logprintf(env, "Extra simplex iterations for concurrent cleanup: %d\n", static_cast<int>(extra));
  return rc;
}

// The winner's records move to the master, or the master is
// re-solved from them.
int Race::transfer(int wi, int *intiters) {
  Model *w = recs[wi].instance;
  int s = w->status;
  // The winner has an interior solution but no simplex data, so there is nothing to re-solve from.
  // The swap leaves the master's former interiorsol with the instance, and intiters tells the
  // result log which case this was.
  if ((hostenvs > 0 || env->SolutionTarget > 0) && !w->lpwork && w->pdata && w->interiorsol && w->solquality) {
    freelpwork(env, &model->lpwork);
    std::swap(model->interiorsol, w->interiorsol);
    int rc = takeconcurrentresult(model, w);
    model->status = s;
    *intiters = 1;
    return rc;
  }
  if (w->lpwork && model->pdata->numpwl <= 0 && w->pdata && w->solquality) return takeconcurrentresult(model, w);
  return resolve(recs[wi]);
}

int Race::winnerpath(int wi) {
  ConcurrentInstance &r = recs[wi];
  Model *w = r.instance;
  if (model->warmstart) invalidatewarmstart(env, model->warmstart);
  workcountermax(counter, &r.counter);
  if (env->TORV_PAR_CONCURRENTMODE != 1 && env->Method != 3) logconcurrentspin(env, firstfinish, startwall);
  int s = w->status;
  int intiters = 0, rc = 0;
  // An infeasible or unbounded result is transferred in full only if InfUnbdInfo asks for the
  // details behind it; otherwise the status and the quality records are enough.
  if (s == STATUS_OPTIMAL || (s >= STATUS_INFEASIBLE && s <= STATUS_UNBOUNDED && env->InfUnbdInfo == 1)) {
    rc = transfer(wi, &intiters);
    if (rc) return rc;
  } else {
    freelpwork(env, &model->lpwork);
    model->status = s;
    // Must precede the swaps, so that it resets the master's old records and not those just taken
    // from the winner.
    resetresultattrs(model);
    std::swap(model->solquality, w->solquality);
    std::swap(model->interiorsol, w->interiorsol);
  }
  if (env->OutputFlag >= 0 && model->solquality) model->solquality->runtime = elapsed(counter);
  logconcurrentresult(model, recs, wi, jobs, env->relaxlog == 0, intiters, counter);
  return 0;
}

// The end of the race: on failure the instances are released, then the
// status line and the instances freed.
int Race::finish(int rc) {
  if (rc) releaseconcurrentinstances(model, recs, jobs);
  if (env->relaxlog == 0) {
    int rc2 = logsimplexstatus(model, counter);
    if (!rc) rc = rc2;
  }
  for (int i = 0; i < jobs; i++) freemodelinternal(&recs[i].instance);
  return rc;
}

int Race::run() {
  int rc = budget();
  if (rc) return rc;
  infunbd = model->pdata->numpwl > 0 ? 0 : env->InfUnbdInfo;
  // With a single job there is nothing to race: the model is solved directly with method 1. No
  // instance exists yet, so finish() is not needed.
  if (jobs <= 1) {
    env->Method = 1;
    rc = concurrentlpentry(model, counter);
    bindlpresultattrs(model);
    return rc;
  }
  markowitz = env->MarkowitzTol;
  outputflag = env->OutputFlag;
  for (int i = 0; i < MAX_CONCURRENT; i++) {
    recs[i].master = model;
    recs[i].method = env->Method;
  }
  logprintf(env, "\n");
  logconcurrentstart(model, env->Method != 3, hostenvs, plan);
  startwall = getwalltime();
  // Stops at the first failure; finish() then goes over all the job slots, including those not set
  // up.
  for (int i = 0; i < jobs && !rc; i++) rc = setup(i);
  if (!rc) rc = start();
  if (!rc && !model->solquality) rc = newsolquality(env, &model->solquality);
  if (rc) return finish(rc);
  wait();
  double best = 0.0;
  int winner = rankconcurrentlp(recs, jobs, env->TORV_PAR_CONCURRENTMODE, env->TORV_PAR_CONCURRENTERROR <= 1,
                                &firstfinish, &best);
  // k starts as the winner and may be redirected by the error check to the instance whose error is
  // to be reported. It is still negative if neither step chose one, and a fallback instance then
  // supplies the status.
  int k = winner;
  int e = concurrenterrorcheck(env, recs, jobs, &k, best);
  if (winner >= 0 && e == 0) {
    rc = winnerpath(winner);
  } else {
    if (k < 0) k = pickfallbackinstance(recs, -1, jobs, env->Method != 3);
    // The winner is passed as -1 even if one was ranked, since an error has replaced it.
    rc = loser(k, -1);
  }
  return finish(rc);
}

}  // namespace

int solveconcurrentlp(Model *model, WorkCounter *counter) {
  Race race{model, model->env, counter};
  return race.run();
}

}  // namespace tvk
