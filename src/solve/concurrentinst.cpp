// The concurrent instance machinery: the plan table, the worker of one
// instance, the wait of the calling thread, the error and fallback picks,
// the plan choice, the start and result lines of a concurrent LP, and what
// the workers of the two concurrent LP drivers share.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>

#include "barrier/barrier.h"
#include "derived/derived.h"
#include "env/attributes.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/limits.h"
#include "env/log.h"
#include "lp/lpbasis.h"
#include "lp/lpopt.h"
#include "lp/lpwarm.h"
#include "lp/lpwork.h"
#include "lp/solrec.h"
#include "lp/variants.h"
#include "model/callback.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/update.h"
#include "model/warmstart.h"
#include "runtime/malloc.h"
#include "runtime/misc.h"
#include "runtime/modelkind.h"
#include "runtime/signal.h"
#include "runtime/thread.h"
#include "solve/concurrent.h"
#include "solve/solve.h"

namespace tvk {

// The row number is the plan that chooseconcurrentplan returns and also the index of the title
// lines in logconcurrentstart, so rows can't be reordered alone. A race may use fewer jobs than a
// row holds: plan 4 with 3 threads runs the first three columns and drops the last.
const int jobmethod[NUM_PLANS][PLAN_JOBS] = {
    {2, 1, 0, -1},  // barrier, dual, primal
    {2, 1, -1, -1}, // barrier, dual
    {2, 0, -1, -1}, // barrier, primal
    {0, 1, -1, -1}, // primal, dual
    {0, 1, 1, 0},   // primal, dual on the primal model; dual, primal on the dual model
};

namespace {

// Stands for "no finish yet" in work and in time; tests against 5e99 tell it apart from a real
// value.
constexpr double NO_LIMIT = 1e100;
constexpr int SPIN_ROUNDS = 200001;
constexpr int POLL_SPINS = 10000;
constexpr int SPIN_MILLISECONDS = 5;

// A plain pointer without synchronization, read by each thread that enters concurrentlpentry,
// which is why it may change only between races.
int (*lpsolvehook)(Model *, WorkCounter *) = nullptr;

// A missing counter or a negative start counts as no time elapsed.
double elapsed(const WorkCounter *c) { return !c || c->start < 0.0 ? 0.0 : getwalltime() - c->start; }

void setroles(Env *env, int role) { env->concurrentrole = env->searchrole = env->concurrentinst = role; }

// The master's basis, read by the driver, through the instance's basis
// attributes.
int warmbasis(const ConcurrentWarm *warm, Model *inst) {
  int n = inst->pdata->numvars, m = inst->pdata->numconstrs;
  auto *h = reinterpret_cast<TVKmodel *>(inst);
  // The buffer holds n column codes followed by m row codes, as readconcurrentwarm laid them out;
  // the instance is a copy of the master, so its sizes match.
  int rc = TVKsetintattrarray(h, "VBasis", 0, n, warm->basis);
  if (!rc) rc = TVKsetintattrarray(h, "CBasis", 0, m, warm->basis + n);
  // Attribute changes stay pending until they are applied, so the basis has to be flushed into the
  // copy before its solve begins.
  return rc ? rc : applypendingchanges(inst);
}

// The master's start vector and its kind.
int warmvectors(const ConcurrentWarm *warm, Model *inst) {
  int total = inst->pdata->numvars + inst->pdata->numconstrs;
  if (!warm->start || total <= 0) return 0;
  Env *env = inst->env;
  WarmStart *ws = inst->warmstart;
  // The copy may come without a warm-start record. A new one is attached before its vector is
  // allocated, so the model owns it even if that allocation fails.
  if (!ws) {
    ws = envzalloc<WarmStart>(env, 1);
    if (!ws) return TVK_ERROR_OUT_OF_MEMORY;
    ws->count = total;
    inst->warmstart = ws;
  }
  if (!ws->start && !(ws->start = envalloc<double>(env, static_cast<size_t>(total)))) return TVK_ERROR_OUT_OF_MEMORY;
  // The values are copied because warm->start points into the master, which instances on other
  // threads read too.
  std::memcpy(ws->start, warm->start, sizeof(double) * static_cast<size_t>(total));
  ws->startkind = warm->startkind;
  return 0;
}

// The worker first takes the master's warm start, as its mode says, from
// the driver's reading of it.
int warmfrommaster(ConcurrentInstance *rec) {
  const ConcurrentWarm *warm = rec->warm;
  if (!warm) return 0;
  // A failed read by the driver becomes the error of each worker that takes this warm start.
  if (warm->error) return warm->error;
  int rc = 0;
  // The basis goes first, and a failure there skips the vectors. A mode may ask for both.
  if ((warm->mode & WSM_BASIS) && warm->basis) rc = warmbasis(warm, rec->instance);
  if (!rc && (warm->mode & WSM_VECTORS)) rc = warmvectors(warm, rec->instance);
  return rc;
}

// Solves the instance as its kind asks; mipkind tells which status counts.
int solveinstance(ConcurrentInstance *rec, int *mipkind) {
  Model *inst = rec->instance;
  Env *env = inst->env;
  *mipkind = ismip(inst) || isquadratic(inst);
  // The kind test comes before the method tests, so a MIP or quadratic copy takes the general
  // solve whatever its Method says.
  if (*mipkind) return solvemodel(inst, &rec->counter);
  bool interior = env->Method == 2 || env->Method == 6;
  // An interior method that ends without crossover, or with a solution target, also needs the
  // general solve; the tests below would send it to crossover or to the plain LP entry.
  if (interior && (env->Crossover == 0 || env->SolutionTarget > 0)) return solvemodel(inst, &rec->counter);
  if (rec->method == -1) return runcrossover(inst, 0, &rec->counter);
  return concurrentlpentry(inst, &rec->counter);
}

// The end of the worker: whether its outcome stops the others.
void outcome(ConcurrentInstance *rec, int error, int mipkind, double work) {
  Env *env = rec->instance->env;
  int ce = env->TORV_PAR_CONCURRENTERROR;
  // Stop flags are raised for MIP-kind solves and for Method 3. Otherwise siblings get just the
  // solvedelsewhere mark and the work bound, since in a deterministic race one with less work may
  // still be the winner.
  int interrupt = mipkind || rec->method == 3;
  if (error) {
    // Setting 2 lets the siblings run on after any error, setting 1 after any error but lack of
    // memory; with other values the first error stops the race.
    if (ce == 2 || (ce == 1 && error != TVK_ERROR_OUT_OF_MEMORY)) {
      logprintf(env, "Concurrent optimizer error %d. Waiting for other threads to terminate...\n", error);
      return;
    }
    stopconcurrentothers(rec, work, interrupt);
    return;
  }
  int s = instancestatus(rec, mipkind);
  // In this mode just an optimal result ends the race; an infeasible or limit outcome leaves the
  // siblings running.
  if (env->TORV_PAR_CONCURRENTMODE == 1) {
    if (s == STATUS_OPTIMAL) stopconcurrentothers(rec, work, interrupt);
    return;
  }
  if ((s >= STATUS_OPTIMAL && s <= STATUS_SOLUTION_LIMIT) || s == STATUS_USER_OBJ_LIMIT || s == STATUS_WORK_LIMIT) {
    stopconcurrentothers(rec, work, interrupt);
  } else if (s == STATUS_MEM_LIMIT) {
    // Above 1, a memory limit in one instance is not taken as the end of the race, as with errors
    // under setting 2.
    if (ce > 1)
      logprintf(env, "Concurrent optimizer hit memory limit. Waiting for other threads to terminate...\n");
    else
      stopconcurrentothers(rec, work, interrupt);
  }
}

// The least finish work from index `from` on, skipping quitters and, with
// avoidmem, memory-limit outcomes; -1 when there is none.
int leastwork(ConcurrentInstance *recs, int from, int n, bool avoidmem) {
  int k = -1;
  for (int i = from; i < n; i++) {
    int s = instancestatus(&recs[i], 0);
    if (s == STATUS_QUIT_EARLY || (avoidmem && s == STATUS_MEM_LIMIT)) continue;
    // The strict comparison keeps the lower index on equal work, so the pick doesn't depend on
    // timing.
    if (k < 0 || recs[i].finishwork < recs[k].finishwork) k = i;
  }
  return k;
}

// Memory-limit and interrupted outcomes are left out because pickfallbackinstance ranks them below
// these.
bool stoppedatlimit(int s) {
  return s == STATUS_ITERATION_LIMIT || s == STATUS_TIME_LIMIT || s == STATUS_USER_OBJ_LIMIT ||
         s == STATUS_WORK_LIMIT;
}

void nondeterminism(Env *env) { logprintf(env, "Warning: Possible non-determinism after error\n"); }

}  // namespace

void setconcurrentlpsolve(int (*solve)(Model *, WorkCounter *)) { lpsolvehook = solve; }

void readconcurrentwarm(Model *master, ConcurrentWarm *warm) {
  *warm = ConcurrentWarm{};
  warm->mode = lpwarmstartmode(master->env, master);
  const ProblemData *pd = master->pdata;
  int n = pd->numvars, m = pd->numconstrs;
  if (warm->mode & WSM_BASIS) {
    // The extra entry keeps the request above zero for a model without columns and rows, so null
    // can be read as a failed allocation.
    warm->basis = envalloc<int>(master->env, static_cast<size_t>(n + m) + 1);
    if (!warm->basis) {
      warm->error = TVK_ERROR_OUT_OF_MEMORY;
      return;
    }
    // A master without a readable basis gives none.
    if (getlpbasis(master, warm->basis, warm->basis + n)) envfreep(master->env, &warm->basis);
  }
  const WarmStart *from = master->warmstart;
  if ((warm->mode & WSM_VECTORS) && from && from->start) {
    // This pointer is borrowed, not copied: the master's vector must stay in place until the
    // workers have taken it.
    warm->start = from->start;
    warm->startkind = from->startkind;
  }
}

// Frees the basis alone; the start vector still belongs to the master.
void freeconcurrentwarm(Env *env, ConcurrentWarm *warm) { envfreep(env, &warm->basis); }

int concurrentlpentry(Model *model, WorkCounter *counter) {
  return lpsolvehook ? lpsolvehook(model, counter) : optimizelp(model, counter);
}

int instancestatus(const ConcurrentInstance *rec, int mipkind) {
  const Model *inst = rec->instance;
  // A record whose copy was not made reads as status 0, so callers can scan the whole array
  // without testing for it.
  if (!inst) return 0;
  // Without a MIP result the model's own status answers, even for a MIP-kind solve.
  if (mipkind && inst->mipresult) return inst->mipresult->status;
  return inst->status;
}

void stopconcurrentothers(ConcurrentInstance *rec, double work, int interrupt) {
  ConcurrentInstance *all = rec->instances;
  for (int j = 0; j < rec->count; j++) {
    ConcurrentInstance &other = all[j];
    // Records without a copy have no environment to signal.
    if (!other.instance) continue;
    Env *env = other.instance->env;
    env->solvedelsewhere.store(1, std::memory_order_relaxed);
    // Two finishers may lower the bound at once; the smaller work stays.
    double bound = env->concurrentbound.load(std::memory_order_relaxed);
    // A failed exchange reloads bound, so the test is repeated against the newest value. With
    // finishers at 120 and 80, either order ends at 80: if 80 lands first, the 120 sees it on
    // reload and gives up.
    while (work < bound && !env->concurrentbound.compare_exchange_weak(bound, work, std::memory_order_relaxed)) {
    }
    if (interrupt) other.stopflag.store(1, std::memory_order_relaxed);
  }
}

void finishconcurrent(ConcurrentInstance *rec, double work, int error) {
  rec->finishwall = getwalltime();
  rec->finishwork = work;
  rec->error = error;
  // The release pairs with the acquire load in waitconcurrent, so a waiter that sees 1 also sees
  // the three fields above. Nothing in the record may be written by the worker after this.
  rec->done.store(1, std::memory_order_release);
}

void logconcurrentspin(Env *env, double first, double start) {
  double now = getwalltime();
  double spin = now - first;
  // The hint needs a wait above 0.1 s and above a tenth of the whole run. With the first finish at
  // 8 s and now at 10 s, the spin of 2 s exceeds 1 s and the hint is printed.
  if (env->Method == 4 && spin > std::max(0.1, 0.1 * (now - start)))
    logprintf(env, "Concurrent spin time: %.2fs (can be avoided by choosing Method=3)\n", spin);
  else
    logprintf(env, "Concurrent spin time: %.2fs\n", spin);
}

void linkconcurrentenv(Env *inst, Env *master, ConcurrentInstance *rec) {
  inst->termlinks[0].store(master->termlinks[0].load());
  // The environment keeps the address of the record's own flag, so the record must not move or be
  // freed while the instance can still run.
  inst->termlinks[1].store(&rec->stopflag);
  inst->termlinks[2].store(master->termlinks[2].load());
  inst->workbound = master->workbound;
  // The instance starts with no stop request and no sibling's finish recorded, whatever its
  // environment held before.
  inst->termflag.store(0);
  inst->solvedelsewhere.store(0);
  inst->concurrentbound.store(NO_LIMIT);
  // Pointing the link at its own flag keeps one instance's memory limit apart from the others'.
  inst->memlimitlink = &inst->memlimitflag;
  rec->message[0] = '\0';
  inst->message = rec->message;
}

int newconcurrentinstance(ConcurrentInstance *recs, int i, int n, Model *model, const WorkCounter *counter) {
  ConcurrentInstance &r = recs[i];
  r.instances = recs;
  r.count = n;
  r.index = i;
  // Each instance counts on its own copy, so threads don't write one shared counter and finishwork
  // belongs to this instance.
  workcountercopy(&r.counter, counter);
  return dupmodel(model, nullptr, &r.instance);
}

int newlinkedinstance(ConcurrentInstance *recs, int i, int n, Model *model, const WorkCounter *counter) {
  int rc = newconcurrentinstance(recs, i, n, model, counter);
  if (rc) return rc;
  Model *inst = recs[i].instance;
  if (model->numconcurrentenvs > 0) {
    // Host environments are matched to instances by index, so i must lie below their number
    // whenever there are any.
    Env *host = model->concurrentenvs[i], *sub = nullptr;
    if ((rc = makesubenv(model->env, host, &sub))) return rc;
    // The environment made by the copy is released before the new one takes its place; on a failed
    // makesubenv above, the instance keeps the old one.
    releaseenv(&inst->env);
    inst->env = sub;
    if (host->Threads <= 0) sub->Threads = host->Threads;
  }
  // Linking comes after the exchange because the links live in the environment; set earlier, they
  // would go away with the released one.
  linkconcurrentenv(inst->env, model->env, &recs[i]);
  return 0;
}


int concurrentinstancelog(Env *master, ConcurrentInstance *rec) {
  Model *inst = rec->instance;
  Env *e = inst->env;
  int rc = 0;
  if (rec->index == 0) {
    if (master->logfile && !e->logfile && (rc = openlogfile(e, openlogname(master), "", 0))) return rc;
    if ((rc = copycallbacks(master, e, inst))) return rc;
    // Callbacks raised while instance 0 runs must refer to the copy being solved, not to the
    // master.
    if (master->callback && e->cbdata) e->cbdata->curmodel = inst;
    e->TORV_PAR_CONCURRENTLOGS = 0;
  } else if (master->TORV_PAR_CONCURRENTLOGS == 1 && master->OutputFlag > 0) {
    rc = openinstancelog(master, e, openlogname(master), rec->index, "concurrent LP");
  } else {
    e->TORV_PAR_CONCURRENTLOGS = 0;
    // The remaining instances are silenced so that their lines don't mix with the log of instance
    // 0.
    e->OutputFlag = -1;
  }
  return rc;
}

int startconcurrentinstances(Env *master, ConcurrentInstance *recs, int n, void (*worker)(void *)) {
  // Counting starts at 1 because the calling thread runs instance 0 itself.
  for (int i = 1; i < n; i++) {
    recs[i].task = threadpoolsubmit(master, worker, &recs[i]);
    if (recs[i].task) continue;
    // Tasks submitted before the refusal may already be running, so the driver has to release them
    // before it frees any record.
    if (master->TORV_PAR_CONCURRENTERROR != 2) return TVK_ERROR_OUT_OF_MEMORY;
    // The task stays null, so the waits pass this record over, while the error pick still finds
    // its error.
    recs[i].error = TVK_ERROR_OUT_OF_MEMORY;
  }
  return 0;
}

void waitconcurrentinstances(Env *master, ConcurrentInstance *recs, int n, const WorkCounter *counter) {
  double interval = concurrentwaitinterval(master);
  for (int i = 0; i < n; i++) {
    ConcurrentInstance &r = recs[i];
    if (!r.task) continue;
    waitconcurrent(master, &r, counter, interval);
    // done is set just before the worker returns, so the task itself must still be joined.
    // Clearing the pointer afterwards keeps releaseconcurrentinstances from waiting on it again.
    threadpoolwait(master, r.task);
    r.task = nullptr;
  }
}

void mergeconcurrentcallback(Env *master, const ConcurrentInstance *rec) {
  CallbackData *mine = master->cbdata, *theirs = rec->instance->env->cbdata;
  if (!master->callback || !mine || !theirs) return;
  // Failed instances and quitters add nothing to the master's callback figures.
  if (rec->error || rec->instance->status == STATUS_QUIT_EARLY) return;
  mine->calls += theirs->calls;
  mine->seconds += theirs->seconds;
  cbupdatework(mine, theirs->work);
}

void takeconcurrenterror(Env *master, const ConcurrentInstance *rec) {
  // The text goes through "%s" because it may contain percent signs. Without a text, the master's
  // message is left as it is.
  if (rec->error && rec->message[0]) seterror(master, rec->error, 1, "%s", rec->message);
}

void concurrentworker(void *arg) {
  auto *rec = static_cast<ConcurrentInstance *>(arg);
  Env *env = rec->instance->env;
  int error = warmfrommaster(rec);
  if (error) {
    // A failed start ends with work 0 and doesn't pass through outcome, so the siblings aren't
    // signalled from here.
    finishconcurrent(rec, 0.0, error);
    return;
  }
  // The roles hold just for the solve and are cleared right after it: 1 marks the instance on the
  // calling thread, 2 those in the pool.
  setroles(env, rec->index == 0 ? 1 : 2);
  int mipkind = 0;
  error = solveinstance(rec, &mipkind);
  setroles(env, 0);
  double work = rec->counter.work;
  // The siblings are signalled before done is set, because after that the driver may go on and
  // release the records.
  outcome(rec, error, mipkind, work);
  finishconcurrent(rec, work, error);
}

double concurrentwaitinterval(const Env *env) {
  double d = env->DisplayInterval;
  // A display interval of 2 gives 24 seconds, 5 gives 60, and 100 stays 100.
  return std::max(d, std::min(12.0 * d, 60.0));
}

void waitconcurrent(Env *env, ConcurrentInstance *rec, const WorkCounter *counter, double interval) {
  double last = elapsed(counter);
  // Sets how many sleeps pass between clock checks: 200 per whole second of interval, so 12000 for
  // 60. An interval below 1 truncates to 0, which turns the waiting line off.
  long every = 200L * static_cast<long>(interval);
  long spins = 0, sleeps = 0;
  // Spinning answers a quick finish at once. On a loaded machine each yield
  // can give the processor away for a whole time slice, so the spinning
  // also ends after a few milliseconds, and the wait goes on polling the
  // callback once per sleep.
  const auto spinend = std::chrono::steady_clock::now() + std::chrono::milliseconds(SPIN_MILLISECONDS);
  while (!rec->done.load(std::memory_order_acquire)) {
    if (spins < SPIN_ROUNDS) {
      // The first round polls too, so a callback is served even when the spinning ends early.
      if (env && spins % POLL_SPINS == 0) pollcallback(env, nullptr);
      spinyield();
      spins++;
      // The clock is read every 100th round to keep the spin cheap; setting spins to its limit
      // moves the loop to sleeping for good.
      if (spins % 100 == 0 && std::chrono::steady_clock::now() >= spinend) spins = SPIN_ROUNDS;
      continue;
    }
    sleepusec(1000.0);
    // Without an environment there is no callback to poll and no log to write, so the wait just
    // sleeps.
    if (!env) continue;
    pollcallback(env, nullptr);
    if (!counter || every <= 0 || ++sleeps % every != 0) continue;
    double e = elapsed(counter);
    if (e > last + interval) {
      logprintf(env, "Waiting for other threads to finish...      %6.0fs\n", e);
      last = e;
    }
  }
}

int pickconcurrenterror(Env *env, int n, ConcurrentInstance *recs, int *winner, double limit) {
  int mem = -1, other = -1;
  for (int i = 0; i < n; i++) {
    const ConcurrentInstance &r = recs[i];
    // A failure that took more work than the limit is passed over: with a winner at work 50, an
    // error at 70 doesn't count, but one at 40 does.
    if (r.error == 0 || r.finishwork > limit) continue;
    int &slot = r.error == TVK_ERROR_OUT_OF_MEMORY ? mem : other;
    if (slot < 0 || r.finishwork < recs[slot].finishwork) slot = i;
  }
  if (mem < 0 && other < 0) return 0;
  // The other error when it finished with strictly less work, else memory.
  int lesser = other >= 0 && (mem < 0 || recs[other].finishwork < recs[mem].finishwork) ? other : mem;
  // With a memory failure at work 40 and another error at 30, lesser is the other one; if both
  // stand at 40, it is the memory failure.
  int pick;
  switch (env->TORV_PAR_CONCURRENTERROR) {
    case 1:
      // Under setting 1 a winner outranks ordinary errors, but a memory failure within the limit
      // still replaces it.
      if (mem < 0 && *winner >= 0) return 0;
      pick = mem >= 0 ? mem : other;
      break;
    case 2:
      // Under setting 2 an existing winner stands; a memory failure brings just the warning.
      if (*winner >= 0) {
        if (mem >= 0) nondeterminism(env);
        return 0;
      }
      pick = lesser;
      break;
    default: pick = lesser; break;
  }
  if (mem >= 0 && (pick == mem || env->TORV_PAR_CONCURRENTERROR == 2)) nondeterminism(env);
  *winner = pick;
  return recs[pick].error;
}

int concurrenterrorcheck(Env *env, ConcurrentInstance *recs, int n, int *winner, double work) {
  double limit = work;
  // Without a winner every failure counts, whatever its work. The same holds in the modes above 0
  // when the work given is still the "none" value.
  if (*winner < 0 || (work >= 5e99 && env->TORV_PAR_CONCURRENTMODE > 0)) limit = NO_LIMIT;
  return pickconcurrenterror(env, n < 0 ? -n : n, recs, winner, limit);
}

int pickfallbackinstance(ConcurrentInstance *recs, int winner, int n, int deterministic) {
  if (winner >= 0) return winner;
  if (n < 1) return 0;
  int f = 0;
  while (f < n && instancestatus(&recs[f], 0) == STATUS_QUIT_EARLY) f++;
  // When all instances quit early, index 0 is returned as a plain default.
  if (f == n) return 0;
  if (deterministic) {
    // Record f is not a quitter, so this search finds at least that one and k is a valid index.
    int k = leastwork(recs, f, n, false);
    const Env *env = recs[k].instance ? recs[k].instance->env : nullptr;
    if (env && env->TORV_PAR_CONCURRENTERROR == 2 && instancestatus(&recs[k], 0) == STATUS_MEM_LIMIT) {
      // Under setting 2 a memory-limit outcome gives way to the next least work among the others,
      // if there is one.
      int other = leastwork(recs, f, n, true);
      if (other >= 0) k = other;
    }
    return k;
  }
  int s = instancestatus(&recs[f], 0);
  // In a race that isn't deterministic the first non-quitter stands, unless it was interrupted or
  // ran out of memory; then a later one may tell more.
  if (s != STATUS_INTERRUPTED && s != STATUS_MEM_LIMIT) return f;
  int lastmem = -1;
  for (int i = f + 1; i < n; i++) {
    int si = instancestatus(&recs[i], 0);
    // Statuses interrupted, memory limit, time limit give index 2; interrupted, memory limit give
    // index 1; memory limit, interrupted stay at 0.
    if (stoppedatlimit(si)) return i;
    if (si == STATUS_MEM_LIMIT) lastmem = i;
  }
  return lastmem >= 0 ? lastmem : f;
}

void releaseconcurrentinstances(Model *model, ConcurrentInstance *recs, int n) {
  for (int i = 0; i < n; i++) {
    ConcurrentInstance &r = recs[i];
    // A record whose copy failed has no environment to mark.
    if (r.instance) r.instance->env->solvedelsewhere.store(1, std::memory_order_relaxed);
    if (r.task) {
      threadpoolwait(model->env, r.task);
      r.task = nullptr;
    }
  }
}

int issmallforconcurrent(Model *model) { return model->pdata->numvars < 500 ? 1 : 0; }

namespace {

int dualizes(Model *model) {
  Env *env = model->env;
  const ProblemData *pd = model->pdata;
  // The product is formed in double, so many columns can't overflow it. With 500 columns, 4999
  // rows pass and 5000 don't.
  if (env->PreDual != -1 || pd->numconstrs >= 10.0 * pd->numvars) return 0;
  double factor = 1.0;
  return shoulddualize(env, model, pd, nullptr, &factor) == 1 ? 1 : 0;
}

}  // namespace

int preferdualmodel(Model *model) { return dualizes(model); }

int chooseconcurrentplan(int threads, Model *model, int method, int dualpartner, int cm, int relaxrole,
                         int nodualmodel, int warn, int *plan) {
  // One job is the result for small models, for a single thread and for a cm that no case below
  // handles.
  int p = 1, jobs = 1;
  Env *env = model->env;
  if (issmallforconcurrent(model) || threads <= 1) {
    if (plan) *plan = p;
    return jobs;
  }
  if (method == 5) {
    if (warn) {
      logprintf(env, "Warning: Method TVK_METHOD_DETERMINISTIC_CONCURRENT_SIMPLEX (5) has been deprecated.\n");
      if (cm != -1) logprintf(env, "Warning: Ignoring non-default concurrent method %d.\n", cm);
    }
    // Method 5 is mapped to the simplex-only choice, replacing whatever cm the caller gave.
    cm = 3;
  }
  switch (cm) {
    case -1:
      // Without the interior-point method the automatic choice races the
      // two simplex methods.
      if (!BARRIER_AVAILABLE) {
        jobs = 2, p = 3;
      } else if (threads > 4 || (relaxrole > 0 && threads > 2)) {
        jobs = 3, p = 0;
      } else {
        jobs = 2, p = dualpartner != 0 ? 1 : 2;
      }
      break;
    case 0:
      // One thread was handled above, so 2 is the one count too small for three jobs; barrier and
      // dual remain.
      if (threads == 2) {
        if (warn) logprintf(env, "Warning: not enough threads for concurrent method 0.\n");
        jobs = 2, p = 1;
      } else {
        jobs = 3, p = 0;
      }
      break;
    case 1:
    // For these two settings the plan number equals cm.
    case 2: jobs = 2, p = cm; break;
    case 3:
      // The dualization test stands last, so it runs just when the caller allows the dual model
      // and there are threads for it.
      if (nodualmodel == 0 && threads > 2 && dualizes(model)) {
        // Three threads give three jobs and leave out primal on the dual model; four or more give
        // all four.
        jobs = std::min(threads, 4), p = 4;
      } else {
        jobs = 2, p = 3;
      }
      break;
    default: break;
  }
  if (plan) *plan = p;
  return jobs;
}

void logconcurrentstart(Model *model, int deterministic, int userenvs, int plan) {
  Env *env = model->env;
  const char *title = deterministic ? "Deterministic concurrent LP optimizer" : "Concurrent LP optimizer";
  static const char *const lines[NUM_PLANS] = {
      "%s: primal simplex, dual simplex, and barrier\n", "%s: dual simplex and barrier\n",
      "%s: primal simplex and barrier\n", "%s: primal and dual simplex\n",
      "%s: primal and dual simplex (primal and dual model)\n"};
  if (userenvs) {
    logprintf(env, "%s: user settings\n", title);
    logprintf(env, "Showing first log only...\n");
  } else if (plan >= 0 && plan < NUM_PLANS) {
    logprintf(env, lines[plan], title);
    // The log shown is that of instance 0, which takes column 0 of the plan: barrier in plans 0 to
    // 2, primal in 3 and 4.
    logprintf(env, plan >= 3 ? "Showing primal log only...\n" : "Showing barrier log only...\n");
  }
  logprintf(env, "\n");
}

void logconcurrentresult(Model *model, ConcurrentInstance *recs, int winner, int n, int printtimes, int intiters,
                         const WorkCounter *counter) {
  (void)n;
  Env *env = model->env;
  // The counts and times printed below come from the master's record as it stands now, so a
  // winner's result must have been moved over by takeconcurrentresult before this call.
  SolQuality *q = model->solquality;
  logprintf(env, "\n");
  if (winner >= 0) {
    // The method is read from the winner's environment, so its copy must still exist here.
    int method = recs[winner].instance->env->Method;
    if (q) q->method = method;
    switch (method) {
      case 0: logprintf(env, "Solved with primal simplex%s\n", ""); break;
      case 1: logprintf(env, "Solved with dual simplex%s\n", ""); break;
      case 2: logprintf(env, "Solved with barrier%s\n", ""); break;
      case 6: logprintf(env, "Solved with PDHG%s\n", ""); break;
      default: break;
    }
  }
  if (!printtimes || !q) return;
  double runtime = q->runtime;
  double work = counter ? counter->work / WORK_UNIT : 0.0;
  if (winner >= 0 && intiters)
    logprintf(env, "Solved in %d iterations and %.2f seconds (%.2f work units)\n", q->bariter, runtime, work);
  else if (winner >= 0)
    logprintf(env, "Solved in %.0f iterations and %.2f seconds (%.2f work units)\n", q->itercount, runtime, work);
  else if (intiters)
    logprintf(env, "Stopped in %d iterations and %.2f seconds (%.2f work units)\n", q->bariter, runtime, work);
  else
    logprintf(env, "Stopped in %.0f iterations and %.2f seconds (%.2f work units)\n", q->itercount, runtime, work);
}

int rankconcurrentlp(ConcurrentInstance *recs, int n, int mode, int memwins, double *first, double *best) {
  int winner = -1;
  // any is the least work accepted so far; proof is set by an outcome that settles the race, an
  // optimal one in mode 1 or a memory limit with memwins. In mode 1, infeasible at 30 followed by
  // optimal at 50 picks the optimal one although it took more work.
  double any = NO_LIMIT, proof = NO_LIMIT;
  *first = NO_LIMIT;
  for (int i = 0; i < n; i++) {
    const ConcurrentInstance &r = recs[i];
    int s = instancestatus(&r, 0);
    if (r.error != 0 || !r.instance || s == STATUS_QUIT_EARLY) continue;
    *first = std::min(*first, r.finishwall);
    double w = r.finishwork;
    // Once proof is set, an instance with equal or more work can't win; on a tie the lower index
    // stays.
    if (w >= proof) continue;
    if (w < any) {
      if (memwins && s == STATUS_MEM_LIMIT) {
        winner = i;
        any = proof = w;
        continue;
      }
      // Other outcomes can't win, though their finish time has already counted towards *first.
      if (s < STATUS_OPTIMAL || s > STATUS_CUTOFF) continue;
    } else if (mode != 1 || s != STATUS_OPTIMAL) {
      continue;
    }
    if (mode != 1) {
      winner = i;
      any = w;
    } else if (s == STATUS_OPTIMAL) {
      winner = i;
      any = proof = w;
    } else {
      any = w;
      // In mode 1 a result that isn't optimal leads just while no settling outcome has been seen.
      if (proof > 5e99) winner = i;
    }
  }
  *best = any;
  return winner;
}

int takeconcurrentresult(Model *master, Model *winner) {
  // The records are exchanged, not copied: the winner takes over the master's old ones and remains
  // their owner, so nothing is freed twice or lost when the copy is freed.
  std::swap(master->lpwork, winner->lpwork);
  std::swap(master->pdata, winner->pdata);
  std::swap(master->dualpdata, winner->dualpdata);
  std::swap(master->workpdata, winner->workpdata);
  std::swap(master->solquality, winner->solquality);
  // The copy's data carry the copy's name and default-name counters.
  ProblemData *mine = master->pdata, *theirs = winner->pdata;
  std::swap(mine->modelname, theirs->modelname);
  std::swap(mine->nextconstrname, theirs->nextconstrname);
  std::swap(mine->nextvarname, theirs->nextvarname);
  // After the exchange, theirs is the master's former data, so this keeps the master's own value.
  mine->scaleword = theirs->scaleword;
  // Every binding of either index points into the other model now.
  freeattrindex(winner);
  freeattrindex(master);
  // A failure here is returned at the end, after the back pointer and status are set, so the
  // master is consistent with its new records either way.
  int rc = buildattrindex(master);
  if (LpWork *lp = master->lpwork) {
    // The working record still points to the winner's model, which the driver will free. The
    // output flag is reset too, since a pool instance may have run silenced.
    lp->model = master;
    lp->outputflag = master->env->OutputFlag;
  }
  master->status = winner->status;
  return rc;
}

}  // namespace tvk
