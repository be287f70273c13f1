#include "heuristics/partitionheur.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <new>

#include "env/env.h"
#include "env/errors.h"
#include "env/limits.h"
#include "env/log.h"
#include "heuristics/fixprop.h"
#include "heuristics/heurstats.h"
#include "heuristics/submip.h"
#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "mip/root.h"
#include "mip/workerctx.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/node.h"
#include "runtime/lock.h"
#include "runtime/malloc.h"
#include "runtime/misc.h"
#include "runtime/numeric.h"
#include "runtime/signal.h"
#include "runtime/thread.h"
#include "runtime/vtime.h"
#include "solve/solve.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;
// The random stream of the job partitions restarts from this seed every
// round, so that a round's triples depend only on P.
constexpr uint64_t ROUND_SEED = 4312;
// A job whose freed columns all sit at the node relaxation's values in the
// reference point has nothing to gain from a sub-MIP.
constexpr double SAME_AS_RELAX = 1e-5;
constexpr int POLL_SPINS = 10000;
constexpr int SLEEP_SPINS = 200000;
// The dive needs a model large enough that fixing a share of it leaves a
// sub-problem worth completing.
constexpr int MIN_DIVE_COLS = 30;

TVKmodel *handle(Model *m) { return reinterpret_cast<TVKmodel *>(m); }
bool isintcol(char t) { return t == 'B' || t == 'I' || t == 'N'; }

// The largest partition number (P), -1 when every column is never freed.
int maxpartition(const int32_t *part, int n) {
  int P = -1;
  for (int j = 0; j < n; j++) P = std::max(P, static_cast<int>(part[j]));
  return P;
}

// One sub-MIP job: which partitions it frees and what it found.
struct PartitionJob {
  int32_t *flags;  // P + 1 entries; flags[k] = 1 frees partition k (flag 0 always set)
  double obj;      // result objective, 1e100 when none
  double *x;       // result point over the MIP's columns, owned until collected
  int error;
  double work;
  std::atomic<int> done;
  double submitted;  // the incumbent objective the submission left
};

struct PartitionShared {
  NodeHandle *node;
  MipWork *mip;
  double *ref;     // the incumbent when the round started
  double *lb, *ub; // the global column bounds when the round started
  double cutoff;   // the cutoff when the round started
  double *relaxx;  // the node's relaxation point, or null
  int mark;
  WorkCounter *counter;
  WorkCounter base;  // the main counter at the round's start
  int T;
  int njobs;
  int next;  // next job to take; guarded by mutex
  PartitionJob *jobs;
  std::atomic<int> stop;
  Mutex mutex;
  ThreadTask **tasks;
  // Per pool thread its argument and a private copy of the environment to
  // build sub-MIPs on: a copy made on a pool thread would read the record
  // while the driver's log lines write it.
  struct PoolThread *threads;

  // Driver-side state of one round.
  int P;
  int collected;     // jobs collected so far, in job order
  int limitstatus;   // what the last MIP limit check reported (1: go on)
  double lastlog;    // wall seconds of the last elapsed-time line
};

struct PoolThread {
  PartitionShared *shared;
  Env *env;
};

// The driver thread's wall-clock timer of the elapsed-time lines.
struct DriverClock {
  double start;
};

Env *envof(const PartitionShared *s) { return mipenv(s->mip); }

// Takes the next job index under the mutex; -1 when none is left.
int takejob(PartitionShared *s) {
  lockmutex(s->mutex);
  int e = s->next < s->njobs ? s->next++ : -1;
  unlockmutex(s->mutex);
  return e;
}

bool jobsleft(PartitionShared *s) {
  lockmutex(s->mutex);
  bool left = s->next < s->njobs;
  unlockmutex(s->mutex);
  return left;
}

// The box of job e: the global bounds, every column that the job does not
// free fixed at its reference value. Returns whether a freed column of a
// positive partition stands away from the node's relaxation point.
bool jobbox(const PartitionShared *s, const PartitionJob &job, double *lb, double *ub, WorkCounter *counter) {
  MipWork *mip = s->mip;
  const int n = mip->model->pdata->numvars;
  const double *glb = s->lb, *gub = s->ub;
  const int32_t *part = mip->partition;
  bool differs = s->relaxx == nullptr;
  for (int j = 0; j < n; j++) {
    const int p = part[j];
    const bool freed = p == 0 || (p > 0 && p <= s->P && job.flags[p]);
    if (freed) {
      lb[j] = glb[j];
      ub[j] = gub[j];
      if (p > 0 && !differs && std::fabs(s->ref[j] - s->relaxx[j]) > SAME_AS_RELAX) differs = true;
    } else {
      lb[j] = ub[j] = s->ref[j];
    }
  }
  workcounteradd(counter, 2.0 * n);
  return differs;
}

// Sets the sub-MIP's environment and start, solves it, and keeps its point
// in the job when it beats the round's cutoff.
int solvejob(PartitionShared *s, PartitionJob &job, Env *env, Model *sub, const int32_t *colmap, const double *fixed,
             bool driver, WorkCounter *counter) {
  MipWork *mip = s->mip;
  Env *senv = sub->env;
  const int n = mip->model->pdata->numvars, ns = sub->pdata->numvars;
  // Only the driver's log lines write the search's environment while jobs
  // run: its parameters may be read from any thread.
  Env *menv = envof(s);
  setsubmipparams(senv, menv, 0, counter, menv->SubMIPNodes, 1e100, s->cutoff);
  // The sub-MIP obeys the search's interruptions and ends as soon as the
  // driver has an improvement in hand.
  inheritterminate(senv, menv);
  senv->termlinks[2].store(&s->stop);
  for (int j = 0; j < n; j++)
    if (colmap[j] >= 0)
      if (int rc = TVKsetdblattrelement(handle(sub), "Start", colmap[j], s->ref[j])) return rc;
  if (driver)
    if (int rc = forwardcallback(mip->model, sub)) return rc;
  if (int rc = solvemodel(sub, counter)) return rc;
  int solcount = 0, nsub = 0;
  if (int rc = TVKgetintattr(handle(sub), "SolCount", &solcount)) return rc;
  if (int rc = TVKgetintattr(handle(sub), "NumVars", &nsub)) return rc;
  if (solcount <= 0 || nsub != ns) return 0;
  double obj = 1e100;
  if (int rc = TVKgetdblattr(handle(sub), "ObjVal", &obj)) return rc;
  if (!(obj < s->cutoff)) return 0;
  MipBuf<double> subx(env);
  double *x = envalloc<double>(env, static_cast<size_t>(n) + 1);
  if (!x || !subx.alloc(static_cast<size_t>(ns), 0.0)) {
    envfree(env, x);
    return OOM;
  }
  if (int rc = TVKgetdblattrarray(handle(sub), "X", 0, ns, subx.p)) {
    envfree(env, x);
    return rc;
  }
  for (int j = 0; j < n; j++) x[j] = colmap[j] >= 0 ? subx[static_cast<size_t>(colmap[j])] : fixed[j];
  job.x = x;
  job.obj = obj;
  return 0;
}

// Runs job e on the calling thread with env, the thread's environment; the
// driver's thread forwards the host's callback to the sub-MIP.
void runjob(PartitionShared *s, int e, Env *env, bool driver) {
  PartitionJob &job = s->jobs[e];
  MipWork *mip = s->mip;
  const int n = mip->model->pdata->numvars;
  WorkCounter jc{};
  workcountercopy(&jc, &s->base);
  auto body = [&]() -> int {
    MipBuf<double> lb(env), ub(env);
    MipBuf<int32_t> colmap(env);
    if (!lb.alloc(static_cast<size_t>(n), 0.0) || !ub.alloc(static_cast<size_t>(n), 0.0) ||
        !colmap.alloc(static_cast<size_t>(n), -1))
      return OOM;
    if (!jobbox(s, job, lb.p, ub.p, &jc)) return 0;
    Model *sub = nullptr;
    if (int rc = buildsubmip(env, mip->model, mip->vtype, nullptr, nullptr, nullptr, &sub, colmap.p, lb.p, ub.p, &jc))
      return rc;
    if (!sub) return 0;
    int rc = solvejob(s, job, env, sub, colmap.p, lb.p, driver, &jc);
    freemodelinternal(&sub);
    return rc;
  };
  job.error = body();
  if (job.error && job.x) envfreep(env, &job.x);
  job.work = jc.work - s->base.work;
  job.done.store(1, std::memory_order_release);
}

void freejob(Env *env, PartitionJob &job) {
  envfreep(env, &job.x);
  envfreep(env, &job.flags);
}

// Waits for job k to finish: spins with yields, polling the host's
// callback now and then, and sleeps between polls once the wait is long.
int waitjob(PartitionShared *s, int k) {
  Env *env = envof(s);
  for (long spins = 1; !s->jobs[k].done.load(std::memory_order_acquire); spins++) {
    if (spins > SLEEP_SPINS) {
      sleepusec(1000.0);
      if (int rc = pollcallback(env, nullptr)) return rc;
    } else {
      spinyield();
      if (spins % POLL_SPINS == 0)
        if (int rc = pollcallback(env, nullptr)) return rc;
    }
  }
  return 0;
}

// The driver collects the finished jobs in job order: their work goes to
// the main counter divided by T, their points to the search. It returns to
// its own jobs when the next job is still running and jobs are left to
// take. z is the incumbent objective when the driver's job loop began.
int collect(PartitionShared *s, const DriverClock *clock, double z) {
  MipWork *mip = s->mip;
  Env *env = envof(s);
  while (s->collected < s->njobs) {
    PartitionJob &job = s->jobs[s->collected];
    if (!job.done.load(std::memory_order_acquire)) {
      if (jobsleft(s)) return 0;
      if (int rc = waitjob(s, s->collected)) return rc;
    }
    s->collected++;
    workcounteradd(s->counter, job.work / s->T);
    if (job.x) {
      double out = 1e100;
      int rc = addheursol(s->node, nullptr, job.x, HEUR_PARTITION, &out, s->counter, job.obj);
      job.submitted = out;
      if (rc) return rc;
    }
    freejob(env, job);
    if (getincumbentobj(mip) < z) {
      s->stop.store(1, std::memory_order_release);
      return 0;
    }
    const double now = getwalltime();
    if (now - s->lastlog >= env->DisplayInterval) {
      logprintf(env, "Elapsed time for partition heuristic: %.0fs\n", now - clock->start);
      s->lastlog = now;
    }
    MipWork *top = mip->top ? mip->top : mip;
    s->limitstatus = checkmiplimits(top, s->counter);
    if (s->limitstatus != 1) {
      s->stop.store(1, std::memory_order_release);
      return 0;
    }
  }
  return 0;
}

// Runs jobs on env until none is left or the stop flag is set. clock is
// given on the driver's thread only, which also collects.
int partitionjobs(PartitionShared *s, Env *env, const DriverClock *clock) {
  const double z = clock ? getincumbentobj(s->mip) : 1e100;
  while (!s->stop.load(std::memory_order_acquire)) {
    const int e = takejob(s);
    if (e < 0) break;
    runjob(s, e, env, clock != nullptr);
    if (clock)
      if (int rc = collect(s, clock, z)) return rc;
  }
  if (clock && !s->stop.load(std::memory_order_acquire)) return collect(s, clock, z);
  return 0;
}

void partitionthread(void *arg) {
  auto *t = static_cast<PoolThread *>(arg);
  partitionjobs(t->shared, t->env, nullptr);
}

// The P jobs of round i: job k frees partitions 0 and k, and from the
// second round on one more partition q != k drawn from the round's stream.
int makejobs(PartitionShared *s, int round) {
  Env *env = envof(s);
  const int P = s->P;
  s->jobs = envalloc<PartitionJob>(env, static_cast<size_t>(P));
  if (!s->jobs) return OOM;
  s->njobs = 0;
  RandState rand{ROUND_SEED};
  for (int k = 1; k <= P; k++) {
    PartitionJob &job = *new (&s->jobs[k - 1]) PartitionJob{};
    job.flags = envalloc<int32_t>(env, static_cast<size_t>(P) + 1);
    job.obj = job.submitted = 1e100;
    s->njobs = k;
    if (!job.flags) return OOM;
    std::fill(job.flags, job.flags + P + 1, 0);
    job.flags[0] = 1;
    job.flags[k] = 1;
    if (round > 0) {
      const int r = randint(&rand) % (P - 1);
      job.flags[r + 1 + (r + 1 >= k ? 1 : 0)] = 1;
    }
  }
  workcounteradd(s->counter, static_cast<double>(P) * (P + 1));
  return 0;
}

void freejobs(PartitionShared *s) {
  Env *env = envof(s);
  for (int k = 0; k < s->njobs; k++) freejob(env, s->jobs[k]);
  envfreep(env, &s->jobs);
  s->njobs = 0;
}

// One round: the driver runs jobs with T - 1 pool threads and collects.
int runround(PartitionShared *s, const DriverClock *clock) {
  s->stop.store(0, std::memory_order_release);
  s->next = 0;
  s->collected = 0;
  workcountercopy(&s->base, s->counter);
  // Threads beyond the jobs would find none to take; a thread the pool
  // cannot give leaves its jobs to the others.
  const int helpers = std::min(s->T, s->njobs) - 1;
  for (int t = 0; t < helpers; t++) s->tasks[t] = threadpoolsubmit(envof(s), partitionthread, &s->threads[t]);
  int rc = partitionjobs(s, envof(s), clock);
  // A failure of the driver ends the other threads' jobs as well.
  if (rc) s->stop.store(1, std::memory_order_release);
  for (int t = 0; t < helpers; t++)
    if (s->tasks[t]) threadpoolwait(envof(s), s->tasks[t]);
  return rc;
}

// The round's reference point and box; 0 when there is no incumbent.
int refreshround(PartitionShared *s, int n) {
  const double *inc = getincumbentx(s->mip);
  if (!inc) return 0;
  std::copy(inc, inc + n, s->ref);
  const double *glb = getgloballb(s->mip), *gub = getglobalub(s->mip);
  std::copy(glb, glb + n, s->lb);
  std::copy(gub, gub + n, s->ub);
  workcounteradd(s->counter, 3.0 * n);
  return 1;
}

// The rounds of partitionheur after the start line.
int partitionrounds(PartitionShared *s, double z0, double *objout) {
  MipWork *mip = s->mip;
  Env *env = envof(s);
  const int n = mip->model->pdata->numvars;
  DriverClock clock{getwalltime()};
  s->lastlog = clock.start;
  for (int round = 0;; round++) {
    s->cutoff = getworkercutoff(nullptr, mip);
    if (mipstatus(mip) != 1 || !refreshround(s, n) || (round > 0 && s->P < 2)) break;
    if (int rc = makejobs(s, round)) {
      freejobs(s);
      return rc;
    }
    const double z = getincumbentobj(mip);
    int rc = runround(s, &clock);
    freejobs(s);
    if (rc) return rc;
    if (s->limitstatus != 1 || !(getincumbentobj(mip) < z)) break;
  }
  logprintf(env, "Completed partition heuristic\n");
  // The heuristic succeeded when any of its rounds lowered the incumbent.
  if (objout && getincumbentobj(mip) < z0) *objout = getincumbentobj(mip);
  return 0;
}

}  // namespace

int partitionheur(NodeHandle *node, int mark, double *objout, WorkCounter *counter) {
  if (objout) *objout = 1e100;
  MipWork *mip = node->data->mip;
  Env *env = mipenv(mip);
  const int n = mip->model->pdata->numvars;
  if (mipstatus(mip) != 1 || !hasincumbent(mip) || !mip->partition || n < 1) return 0;
  const int T = mip->threads - numhelperthreads(mip);
  if (T < 1) return 0;
  const int P = maxpartition(mip->partition, n);
  workcounteradd(counter, n);
  if (P < 1) return 0;
  logprintf(env, "Starting partition heuristic: %d partitions, %d threads\n", P, T);

  PartitionShared s{};
  s.node = node;
  s.mip = mip;
  s.mark = mark;
  s.counter = counter;
  s.T = T;
  s.P = P;
  s.limitstatus = 1;
  MipBuf<double> ref(env), lb(env), ub(env), relaxx(env);
  MipBuf<ThreadTask *> tasks(env);
  if (!ref.alloc(static_cast<size_t>(n), 0.0) || !lb.alloc(static_cast<size_t>(n), 0.0) ||
      !ub.alloc(static_cast<size_t>(n), 0.0) || !tasks.alloc(static_cast<size_t>(T), nullptr))
    return OOM;
  s.ref = ref.p;
  s.lb = lb.p;
  s.ub = ub.p;
  s.tasks = tasks.p;
  if (const NodeLpResult *r = node->data->lpresult; r && r->x) {
    if (!relaxx.alloc(static_cast<size_t>(n), 0.0)) return OOM;
    std::copy(r->x, r->x + n, relaxx.p);
    s.relaxx = relaxx.p;
  }
  MipBuf<PoolThread> threads(env);
  if (!threads.alloc(static_cast<size_t>(T), PoolThread{&s, nullptr})) return OOM;
  s.threads = threads.p;
  int rc = 0;
  for (int t = 0; !rc && t + 1 < std::min(T, P); t++) rc = cloneenv(env, &threads[static_cast<size_t>(t)].env, nullptr, 0);
  if (!rc) rc = newmutex(env, &s.mutex);
  if (!rc) rc = partitionrounds(&s, getincumbentobj(mip), objout);
  freemutex(env, s.mutex);
  for (int t = 0; t < T; t++)
    if (threads[static_cast<size_t>(t)].env) releaseenv(&threads[static_cast<size_t>(t)].env);
  return rc;
}

namespace {

// Fisher-Yates from the end.
template <class T> void shuffle(T *a, int len, RandState *rand) {
  for (int i = len - 1; i > 0; i--) std::swap(a[i], a[randint(rand) % (i + 1)]);
}

// The order in which the dive takes partitions: 0 first, then 1 ... P in
// random order (nine times in ten), else spreading out from a random
// partition.
void diveorder(int P, RandState *rand, int32_t *order) {
  order[0] = 0;
  int32_t *rest = order + 1;
  if (randint(rand) % 10 != 0) {
    for (int k = 0; k < P; k++) rest[k] = k + 1;
    shuffle(rest, P, rand);
    return;
  }
  const int c = randint(rand) % P + 1;
  int len = 0;
  for (int d = 0; len < P; d++) {
    if (c + d <= P) rest[len++] = c + d;
    if (d > 0 && c - d >= 1 && len < P) rest[len++] = c - d;
  }
}

}  // namespace

int partitiondive(NodeHandle *node, WorkerContext *worker, RandState *rand, double *objout, WorkCounter *counter,
                  double worklimit) {
  if (objout) *objout = 1e100;
  MipWork *mip = node->data->mip;
  Env *env = mipenv(mip);
  const int n = mip->model->pdata->numvars;
  const double *ref = hasincumbent(mip) ? getincumbentx(mip) : mip->guide;
  if (!ref || n < MIN_DIVE_COLS || !mip->partition) return 0;
  const int32_t *part = mip->partition;
  const int P = maxpartition(part, n);
  if (P < 1) return 0;
  const double f = mip->rinsfixfrac;

  MipBuf<int32_t> size(env), order(env);
  if (!size.alloc(static_cast<size_t>(P) + 1, 0) || !order.alloc(static_cast<size_t>(P) + 1, 0)) return OOM;
  for (int j = 0; j < n; j++)
    if (part[j] >= 0) size[static_cast<size_t>(part[j])]++;
  workcounteradd(counter, n);
  if (size[0] >= f * n) return 0;
  diveorder(P, rand, order.p);

  // At most P - 2 partitions (none when P <= 2), until they hold f n columns.
  MipBuf<uint8_t> taken(env);
  if (!taken.alloc(static_cast<size_t>(P) + 1, 0)) return OOM;
  int ntaken = 0;
  double cols = 0;
  for (int i = 0; i <= P && ntaken < P - 2 && cols < f * n; i++) {
    taken[static_cast<size_t>(order[i])] = 1;
    cols += size[static_cast<size_t>(order[i])];
    ntaken++;
  }
  if (ntaken == 0) return 0;

  MipBuf<int32_t> list(env);
  MipBuf<double> targets(env);
  if (!list.alloc(static_cast<size_t>(n), 0) || !targets.alloc(static_cast<size_t>(n), 0.0)) return OOM;
  int len = 0;
  for (int j = 0; j < n; j++)
    if (part[j] >= 0 && taken[static_cast<size_t>(part[j])]) list[static_cast<size_t>(len++)] = j;
  shuffle(list.p, len, rand);
  const double *glb = getgloballb(mip), *gub = getglobalub(mip);
  for (int i = 0; i < len; i++) {
    const int j = list[static_cast<size_t>(i)];
    double t = isintcol(mip->vtype[j]) ? std::floor(ref[j] + 0.5) : ref[j];
    targets[static_cast<size_t>(i)] = std::min(std::max(t, glb[j]), gub[j]);
  }
  workcounteradd(counter, 3.0 * n);
  return fixandpropagate(HEUR_PARTITION, node, worker, len, list.p, nullptr, targets.p, 0, f, worklimit, 0, 0, objout,
                         nullptr, nullptr, 1, counter);
}

}  // namespace tvk
