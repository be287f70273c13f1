// Concurrent MIP and concurrent crossover.
//
// Concurrent MIP runs several complete MIP solves at once, each on its own
// copy of the model with its own seed (or with the settings of the host's
// concurrent environments). The winner's figures become the model's, while
// the bounds are the best of every instance and every solution any
// instance found goes into the model's saved-solution store: a losing
// instance may still have found good solutions.
//
// Concurrent crossover runs two crossover strategies at once on two copies
// of the model's interior solution and re-solves the model from the basis
// of the first to finish.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "barrier/barrier.h"
#include "derived/derived.h"
#include "env/attributes.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/limits.h"
#include "env/log.h"
#include "lp/lpres.h"
#include "lp/lpwork.h"
#include "lp/solrec.h"
#include "lp/sopt.h"
#include "lp/userdata.h"
#include "mip/mip.h"
#include "mip/savedsols.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/updatework.h"
#include "runtime/malloc.h"
#include "runtime/modelkind.h"
#include "runtime/thread.h"
#include "solve/concurrent.h"

namespace tvk {

namespace {

constexpr double NO_LIMIT = 1e100;
constexpr double UNDEFINED_START = 1e101;
// runsimplex: the given basis could not be used.
constexpr int WARM_BASIS_REFUSED = 100001;

int refuse(Model *model, int code, const char *text) {
  setmodelerror(model, code, 1, "%s", text);
  return code;
}

// The log of instance i > 0: a log file of its own under
// TORV_PAR_CONCURRENTLOGS 1, else silent. Instance 0 shares the master's
// log and callbacks.
int instancelog(Env *master, ConcurrentInstance *rec, const char *label) {
  if (rec->index == 0) return concurrentinstancelog(master, rec);
  Env *e = rec->instance->env;
  if (master->TORV_PAR_CONCURRENTLOGS == 1 && master->OutputFlag > 0)
    return openinstancelog(master, e, openlogname(master), rec->index, label);
  int rc = openlogfile(e, "", "", 0);
  e->TORV_PAR_CONCURRENTLOGS = 0;
  e->OutputFlag = -1;
  return rc;
}

// A copy of v (n entries) padded with the undefined mark up to cap.
double *paddedstart(Env *env, const double *v, int n, int cap) {
  int len = std::max(std::max(n, cap), 1);
  double *a = envalloc<double>(env, static_cast<size_t>(len));
  if (!a) return nullptr;
  for (int k = 0; k < len; k++) a[k] = k < n ? v[k] : UNDEFINED_START;
  return a;
}

// The instance's own MIP starts: a copy of each of the master's, and the
// master's last solution as one more.
int copymipstarts(Model *master, Model *inst) {
  int have = 0;
  for (int s = 0; s < master->nmipstarts; s++) have += master->mipstarts[s] != nullptr;
  if (master->lastmipsol) have++;
  if (have == 0) return 0;
  Env *env = inst->env;
  int n = master->pdata->numvars, cap = varcapacity(inst->pdata);
  auto **starts = envzalloc<double *>(env, static_cast<size_t>(have));
  if (!starts) return TVK_ERROR_OUT_OF_MEMORY;
  int k = 0;
  bool failed = false;
  for (int s = 0; s < master->nmipstarts && !failed; s++) {
    if (!master->mipstarts[s]) continue;
    failed = !(starts[k++] = paddedstart(env, master->mipstarts[s], n, cap));
  }
  if (!failed && master->lastmipsol) failed = !(starts[k++] = paddedstart(env, master->lastmipsol, n, cap));
  if (failed) {
    for (int s = 0; s < k; s++) envfree(env, starts[s]);
    envfree(env, starts);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  for (int s = 0; s < inst->nmipstarts; s++) envfree(env, inst->mipstarts[s]);
  envfree(env, inst->mipstarts);
  inst->mipstarts = starts;
  inst->nmipstarts = have;
  return 0;
}

int mipstatusof(const ConcurrentInstance &r) {
  return r.instance && r.instance->mipresult ? r.instance->mipresult->status : STATUS_INTERRUPTED;
}

bool mipdecided(int s) {
  return (s >= STATUS_OPTIMAL && s <= STATUS_SOLUTION_LIMIT) || s == STATUS_USER_OBJ_LIMIT ||
         s == STATUS_WORK_LIMIT;
}

struct MipRace {
  Model *model;
  Env *env;
  WorkCounter *counter;
  ConcurrentInstance recs[MAX_CONCURRENT]{};
  int jobs = 0;
  int hostenvs = 0;
  int perinstance = 1;  // threads of an instance without a setting of its own
  double best = NO_LIMIT;     // work of the winner
  double proof = NO_LIMIT;    // work of an optimal (or memory-limit) winner
  double *vec = nullptr;
  Model *instances[MAX_CONCURRENT]{};  // the list the master publishes

  ~MipRace() { envfree(env, vec); }
  int run();
  int budget();
  int setup(int i);
  int rank();
  int collect();
  int takeresult(int winner);
  int finish(int rc);
};

// The number of instances and the threads of each.
int MipRace::budget() {
  int t = getthreadcount(env);
  hostenvs = model->numconcurrentenvs;
  int required = 0, open = 0;
  if (hostenvs > 0) {
    for (int k = 0; k < hostenvs; k++) {
      Env *h = model->concurrentenvs[k];
      if (!h) {
        setmodelerror(model, TVK_ERROR_INVALID_ARGUMENT, 1, "Concurrent environment %d missing", k);
        return TVK_ERROR_INVALID_ARGUMENT;
      }
      required += h->Threads > 0 ? h->Threads : 1;
      open += h->Threads > 0 ? 0 : 1;
    }
  } else {
    required = open = env->ConcurrentMIP;
  }
  int cap = getthreadsmax(env);
  if (env->Threads <= 0 && cap >= required) t = std::max(t, required);
  if (t < required) {
    char limit[64] = "";
    if (cap < required) std::snprintf(limit, sizeof limit, " (limit %d)", cap);
    setmodelerror(model, TVK_ERROR_INVALID_ARGUMENT, 1,
                  "Insufficient total thread count for concurrent MIP (\"Threads\" parameter set to %d%s, total "
                  "requested threads %d)",
                  env->Threads, limit, required);
    return TVK_ERROR_INVALID_ARGUMENT;
  }
  if (hostenvs > 0) {
    perinstance = open > 0 && required < t ? (t - required) / open + 1 : 1;
    jobs = hostenvs;
  } else {
    perinstance = t / env->ConcurrentMIP;
    jobs = env->ConcurrentMIP;
  }
  return 0;
}

int MipRace::setup(int i) {
  ConcurrentInstance &r = recs[i];
  int rc = newlinkedinstance(recs, i, jobs, model, counter);
  if (rc) return rc;
  Model *inst = r.instance;
  Env *e = inst->env;
  e->ConcurrentJobs = 0;
  e->DistributedMIPJobs = 0;
  inst->usermodel = model->usermodel ? model->usermodel : model;
  if ((rc = copymipstarts(model, inst))) return rc;
  if ((rc = instancelog(env, &r, "concurrent MIP"))) return rc;
  if (hostenvs > 0) {
    if (e->Threads <= 0) e->Threads = perinstance;
  } else {
    e->Threads = perinstance;
    e->Seed = env->Seed + i;
  }
  e->ConcurrentMIP = 1;
  return 0;
}

// The winner: the least-work instance with a decided status (or at the
// memory limit while TORV_PAR_CONCURRENTERROR is at most 1); under
// TORV_PAR_CONCURRENTMODE 1 an optimal instance is preferred. -1 for none.
int MipRace::rank() {
  int winner = -1;
  int mode = env->TORV_PAR_CONCURRENTMODE;
  bool memwins = env->TORV_PAR_CONCURRENTERROR <= 1;
  best = proof = NO_LIMIT;
  for (int i = 0; i < jobs; i++) {
    const ConcurrentInstance &r = recs[i];
    if (r.error != 0 || !r.instance) continue;
    int s = mipstatusof(r);
    double w = r.finishwork;
    if (w >= proof) continue;
    if (w < best) {
      if (memwins && s == STATUS_MEM_LIMIT) {
        winner = i;
        best = proof = w;
        continue;
      }
      if (!mipdecided(s)) continue;
    } else if (mode != 1 || s != STATUS_OPTIMAL) {
      continue;
    }
    if (mode != 1) {
      winner = i;
      best = w;
    } else if (s == STATUS_OPTIMAL) {
      winner = i;
      best = proof = w;
    } else {
      best = w;
      if (proof > 5e99) winner = i;
    }
  }
  return winner;
}

// Every solution of every instance goes into the master's store.
int MipRace::collect() {
  int rc = initsavedsols(model);
  if (rc) return rc;
  int n = model->pdata->numvars;
  vec = envalloc<double>(env, static_cast<size_t>(n) + 1);
  if (!vec) return TVK_ERROR_OUT_OF_MEMORY;
  for (int i = 0; i < jobs; i++) {
    Model *inst = recs[i].instance;
    if (!inst) continue;
    auto *h = reinterpret_cast<TVKmodel *>(inst);
    int count = 0;
    if (TVKgetintattr(h, "SolCount", &count)) continue;
    int saved = inst->env->SolutionNumber;
    for (int k = 0; k < count; k++) {
      inst->env->SolutionNumber = k;
      if (TVKgetdblattrarray(h, "PoolNX", 0, n, vec)) continue;
      if ((rc = addsavedsol(model, vec)) == TVK_ERROR_OUT_OF_MEMORY) break;
      rc = 0;
    }
    inst->env->SolutionNumber = saved;
    if (rc) return rc;
  }
  return 0;
}

// The master's result: the figures of the winner (instance 0 without one),
// the best objective and bounds of all instances, the best saved solution.
int MipRace::takeresult(int winner) {
  MipResult *r = model->mipresult;
  const ConcurrentInstance &used = recs[winner >= 0 ? winner : 0];
  const MipResult *w = used.instance ? used.instance->mipresult : nullptr;
  double sense = model->pdata->modelsense == -1 ? -1.0 : 1.0;
  if (w) {
    r->status = w->status;
    r->nodecount = w->nodecount;
    r->opennodecount = w->opennodecount;
    r->firstsolnode = w->firstsolnode;
    r->itercount = w->itercount;
    r->bariter = w->bariter;
    r->pdhgiter = w->pdhgiter;
    r->threads = w->threads;
  } else {
    r->status = STATUS_INTERRUPTED;
  }
  double obj = NO_LIMIT, bound = -NO_LIMIT, boundc = -NO_LIMIT, pool = -NO_LIMIT;
  for (int i = 0; i < jobs; i++) {
    const MipResult *m = recs[i].instance ? recs[i].instance->mipresult : nullptr;
    if (!m) continue;
    obj = std::min(obj, sense * m->objval);
    bound = std::max(bound, sense * m->objbound);
    boundc = std::max(boundc, sense * m->objboundc);
    pool = std::max(pool, sense * m->poolobjbound);
  }
  r->objval = sense * obj;
  r->objbound = sense * bound;
  r->objboundc = sense * boundc;
  r->poolobjbound = sense * pool;
  r->solcount = r->saved.count;
  envfreep(env, &r->x);
  if (r->saved.count > 0) {
    int n = model->pdata->numvars;
    r->x = envalloc<double>(env, static_cast<size_t>(n) + 1);
    if (!r->x) return TVK_ERROR_OUT_OF_MEMORY;
    std::memcpy(r->x, r->saved.sols[0], sizeof(double) * static_cast<size_t>(n));
  }
  workcountermax(counter, &used.counter);
  if (winner >= 0) {
    logprintf(env, "\n");
    logprintf(env, "Instance %d was solved\n", winner);
    r->concurrentwinner = winner;
  }
  return 0;
}

int MipRace::finish(int rc) {
  model->concurrentcount = 0;
  model->concurrentmodels = nullptr;
  if (rc) {
    releaseconcurrentinstances(model, recs, jobs);
    if (model->mipresult) model->mipresult->status = STATUS_INTERRUPTED;
  }
  for (int i = 0; i < jobs; i++) freemodelinternal(&recs[i].instance);
  return rc;
}

int MipRace::run() {
  if (ismultiscenario(model))
    return refuse(model, TVK_ERROR_NOT_SUPPORTED, "Concurrent MIP with multiple scenarios not supported");
  int rc = budget();
  if (rc) return rc;
  const char *title = "Concurrent MIP optimizer";
  logprintf(env, "\n");
  if (hostenvs > 0)
    logprintf(env, "%s: %d concurrent instances\n", title, jobs);
  else if (perinstance <= 1)
    logprintf(env, "%s: %d concurrent instances (1 thread per instance)\n", title, jobs);
  else
    logprintf(env, "%s: %d concurrent instances (%d threads per instance)\n", title, jobs, perinstance);
  logprintf(env, "\n");
  if (!model->mipresult && (rc = newmipresult(model))) return rc;
  for (int i = 0; i < MAX_CONCURRENT; i++) {
    recs[i].master = model;
    recs[i].method = 0;
  }
  for (int i = 0; i < jobs && !rc; i++) rc = setup(i);
  if (rc) return finish(rc);
  for (int i = 0; i < jobs; i++) instances[i] = recs[i].instance;
  model->concurrentcount = jobs;
  model->concurrentmodels = instances;
  rc = startconcurrentinstances(env, recs, jobs, concurrentworker);
  if (rc) return finish(rc);
  concurrentworker(&recs[0]);
  // The waits poll the host's callback but print no waiting line.
  waitconcurrentinstances(env, recs, jobs, nullptr);
  mergeconcurrentcallback(env, &recs[0]);
  int winner = jobs > 1 ? rank() : -1;
  double limit = NO_LIMIT;
  if (winner >= 0) limit = proof < 5e99 ? proof : env->TORV_PAR_CONCURRENTMODE > 0 ? NO_LIMIT : best;
  int k = winner;
  int e = pickconcurrenterror(env, jobs, recs, &k, limit);
  if (e) {
    takeconcurrenterror(env, &recs[k]);
    return finish(e);
  }
  if ((rc = collect())) return finish(rc);
  return finish(takeresult(winner));
}

// ---- Concurrent crossover -------------------------------------------------

bool lpdecided(int s) { return s >= STATUS_OPTIMAL && s <= STATUS_CUTOFF; }

struct CrossRace {
  Model *model;
  Env *env;
  WorkCounter *counter;
  ConcurrentInstance recs[2]{};
  int *basis = nullptr;

  ~CrossRace() { envfree(env, basis); }
  int run();
  int setup(int i, int threads);
  int rank(double *work);
  int resolve(Model *w);
  int finish(int rc);
};

int CrossRace::setup(int i, int threads) {
  ConcurrentInstance &r = recs[i];
  int rc = newconcurrentinstance(recs, i, 2, model, counter);
  if (rc) return rc;
  Model *inst = r.instance;
  Env *e = inst->env;
  e->Threads = threads;
  // The origin word steers the scaling, so that both copies hold the
  // interior solution in the working record's terms of the master.
  inst->pdata->scaleword = model->pdata->scaleword;
  linkconcurrentenv(e, env, &r);
  inst->usermodel = model->usermodel ? model->usermodel : model;
  // Crossover reads the status the interior method left.
  inst->status = model->status;
  freeinteriorsol(inst);
  if ((rc = copyinteriorsol(model, &inst->interiorsol))) return rc;
  if ((rc = instancelog(env, &r, "concurrent crossover"))) return rc;
  e->Crossover = i == 0 ? 1 : 3;
  return 0;
}

// The least-work instance without error whose status is decided (or at
// the memory limit while TORV_PAR_CONCURRENTERROR is at most 1); instance
// 0 on equal work. -1 for none.
int CrossRace::rank(double *work) {
  int winner = -1;
  bool memwins = env->TORV_PAR_CONCURRENTERROR <= 1;
  *work = NO_LIMIT;
  for (int i = 0; i < 2; i++) {
    const ConcurrentInstance &r = recs[i];
    if (r.error || !r.instance) continue;
    int s = r.instance->status;
    if (!lpdecided(s) && !(memwins && s == STATUS_MEM_LIMIT)) continue;
    if (winner < 0 || r.finishwork < *work) {
      winner = i;
      *work = r.finishwork;
    }
  }
  return winner;
}

// The master re-solved from the winner's basis.
int CrossRace::resolve(Model *w) {
  int n = model->pdata->numvars, m = model->pdata->numconstrs;
  if (hasstoredbasis(w)) {
    basis = envalloc<int>(env, static_cast<size_t>(n + m) + 1);
    if (!basis) return TVK_ERROR_OUT_OF_MEMORY;
    if (getlpbasis(w, basis, basis + n)) envfreep(env, &basis);
  }
  double markowitz = env->MarkowitzTol;
  int output = env->OutputFlag;
  if (w->lpwork) env->MarkowitzTol = w->lpwork->markowitztol;
  if (w->status == STATUS_OPTIMAL)
    env->OutputFlag = -1;
  else
    logprintf(env, "\n");
  // A working record the interior method left keeps the output setting it
  // was made with.
  if (model->lpwork) model->lpwork->outputflag = env->OutputFlag;
  int rc = runsimplex(model, 1, basis, basis ? basis + n : nullptr, nullptr, nullptr, nullptr, nullptr, counter);
  // A basis the simplex cannot use leaves it to start on its own.
  if (rc == WARM_BASIS_REFUSED)
    rc = runsimplex(model, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, counter);
  env->OutputFlag = output;
  env->MarkowitzTol = markowitz;
  if (model->lpwork) model->lpwork->outputflag = output;
  return rc;
}

int CrossRace::finish(int rc) {
  if (!model->solquality) {
    int q = newsolquality(env, &model->solquality);
    if (!rc) rc = q;
  }
  if (rc) releaseconcurrentinstances(model, recs, 2);
  for (int i = 0; i < 2; i++) freemodelinternal(&recs[i].instance);
  return rc;
}

int CrossRace::run() {
  int t = getthreadcount(env);
  for (int i = 0; i < 2; i++) {
    recs[i].master = model;
    recs[i].method = -1;
  }
  int rc = setup(0, t / 2);
  if (!rc) rc = setup(1, t - t / 2);
  if (!rc) rc = startconcurrentinstances(env, recs, 2, concurrentworker);
  if (rc) return finish(rc);
  concurrentworker(&recs[0]);
  waitconcurrentinstances(env, recs, 2, nullptr);
  mergeconcurrentcallback(env, &recs[0]);
  double work = NO_LIMIT;
  int winner = rank(&work);
  int k = winner;
  int e = pickconcurrenterror(env, 2, recs, &k, work);
  if (e) {
    if (recs[k].instance) model->status = recs[k].instance->status;
    takeconcurrenterror(env, &recs[k]);
    return finish(e);
  }
  if (!model->solquality && (rc = newsolquality(env, &model->solquality))) return finish(rc);
  SolQuality *q = model->solquality;
  if (winner < 0) {
    Model *first = recs[0].instance;
    workcountermax(counter, &recs[0].counter);
    freelpwork(env, &model->lpwork);
    model->status = first->status;
    if (first->solquality) q->itercount += first->solquality->itercount;
    return finish(0);
  }
  Model *w = recs[winner].instance;
  workcountermax(counter, &recs[winner].counter);
  double iters = w->solquality ? w->solquality->itercount : 0.0;
  q->itercount = iters;
  int s = w->status;
  if (s == STATUS_OPTIMAL || (s >= STATUS_INFEASIBLE && s <= STATUS_UNBOUNDED && env->InfUnbdInfo == 1)) {
    // The re-solve continues the log instance 0 wrote into the master's.
    const SolQuality *first = recs[0].instance->solquality;
    q->logcarry = 1;
    q->headerdone = first ? first->headerdone : 0;
    if ((rc = resolve(w))) return finish(rc);
    // The re-solve counts its own iterations; the crossover's come first.
    if ((q = model->solquality)) q->itercount = iters + (model->lpwork ? model->lpwork->runiters : 0.0);
  } else {
    freelpwork(env, &model->lpwork);
    model->status = s;
    if (w->solquality) q->objbound = w->solquality->objbound;
  }
  return finish(0);
}

}  // namespace

int solveconcurrentmip(Model *model, WorkCounter *counter) {
  MipRace race{model, model->env, counter};
  return race.run();
}

int concurrentcrossover(Model *model, WorkCounter *counter, double) {
  CrossRace race{model, model->env, counter};
  return race.run();
}

}  // namespace tvk
