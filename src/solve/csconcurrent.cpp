// The concurrent LP on distributed workers: copies of the model race on
// compute-server workers with different methods (or the settings of the
// host's concurrent environments), the calling thread polls them, relays
// job 0's log and the user's polling callback, stops the others when one
// finishes and re-solves the model locally from the winner's basis.
#include <algorithm>

#include "derived/derived.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/limits.h"
#include "env/log.h"
#include "env/param.h"
#include "lp/lpwork.h"
#include "lp/simplexlog.h"
#include "lp/solrec.h"
#include "lp/sopt.h"
#include "model/callback.h"
#include "model/model.h"
#include "model/pdata.h"
#include "remote/async.h"
#include "runtime/lock.h"
#include "runtime/malloc.h"
#include "runtime/misc.h"
#include "runtime/vtime.h"
#include "solve/concurrent.h"
#include "solve/distmip.h"
#include "solve/solve.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// Takes one LpRace through setup(), poll(), stop(), result() and finish(). An error skips the
// steps that remain, except that stop() runs whenever the start of the jobs was reached and
// finish() runs in every case. The arrays envs, jobs, errors, status and relays share the job
// number as index. Only an optimal outcome is rebuilt locally; for other statuses the code alone
// is copied. The worker environments are used up by the race: finish() frees them, while the array
// holding them stays with the caller.
constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;

// Data of the log callback. The records and their common mutex must live until the jobs are freed,
// which is why finish() releases them last.
struct RelayRec {
  Model *master;
  WorkCounter *counter;
  Mutex mutex;
  int job;
  double work;
};

// Job 0's log lines on the master's log, serialised with the polling
// callback of the calling thread.
int relaydistlog(char *message, void *data) {
  RelayRec *r = static_cast<RelayRec *>(data);
  lockmutex(r->mutex);
  logprintf(r->master->env, "%s", message);
  unlockmutex(r->mutex);
  return 0;
}

// Only a change of pointer type for the public API; no new object or ownership arises.
TVKmodel *h(Model *m) { return reinterpret_cast<TVKmodel *>(m); }
TVKenv *h(Env *e) { return reinterpret_cast<TVKenv *>(e); }

// The statuses that win the race. A job ending with any other one does not win, and poll() goes on
// as long as another job is running.
bool decides(int s) { return s >= 2 && s <= 6; }

struct LpRace {
  Model *model;
  Env *env;
  WorkCounter *counter;
  Env **envs;
  int n;
  Model **jobs = nullptr;
  int *errors = nullptr;
  int *status = nullptr;
  RelayRec *relays = nullptr;
  Mutex mutex = nullptr;
  int *basis = nullptr;
  int winner = -1;
  // Set before the first asynchronous start, so that stop() also ends the jobs already running
  // when a later one fails to start.
  bool started = false;

  int setup();
  int poll();
  int stop();
  int result();
  int finish(int rc);
  // Notes a failure under its job and passes the code through, so callers can return it directly.
  int joberror(int j, int rc) {
    if (rc) errors[j] = rc;
    return rc;
  }
};

int LpRace::setup() {
  // Zeroed memory lets finish() tell from a null entry which copies were never made.
  jobs = envzalloc<Model *>(env, static_cast<size_t>(n));
  errors = envzalloc<int>(env, static_cast<size_t>(n));
  status = envzalloc<int>(env, static_cast<size_t>(n));
  relays = envzalloc<RelayRec>(env, static_cast<size_t>(n));
  if (!jobs || !errors || !status || !relays) return OOM;
  const int hosts = model->numconcurrentenvs;
  for (int j = 0; j < n; j++) {
    Env *w = envs[j];
    int rc;
    // A host environment supplies all the settings of its job. Without one the master's settings
    // are copied and only the method differs: job 0 gets 2, job 1 gets 1 and later jobs get 0.
    if (j < hosts && model->concurrentenvs[j]) {
      rc = copyworkerparams(env, model->concurrentenvs[j], w);
    } else {
      rc = copyparams(env, w);
      if (!rc) rc = setintparamenv(w, "Method", j == 0 ? 2 : j == 1 ? 1 : 0, 1, 0);
    }
    // Has to follow the copying of parameters, which could bring back the master's job count and
    // have a worker start a race itself.
    if (!rc) rc = setintparamenv(w, "ConcurrentJobs", 0, 1, 0);
    if (!rc) rc = setintparamenv(w, "LogToConsole", 0, 1, 0);
    if (joberror(j, rc)) return rc;
  }
  if (const char *dup = findduplicateserver(n, envs)) {
    logprintf(env, "\n");
    logprintf(env, "NOTE: some servers received more than one job (e.g., '%s')\n", dup);
  }
  logprintf(env, "\n");
  logprintf(env, "Distributed concurrent optimizer job count: %d\n", n);
  logprintf(env, "Showing log from job 0\n");
  logprintf(env, "\n");
  // Comes before the relay records, which store a copy of the mutex handle.
  if (int rc = newmutex(env, &mutex)) return rc;
  for (int j = 0; j < n; j++) relays[j] = RelayRec{model, counter, mutex, j, 1e100};
  for (int j = 0; j < n; j++)
    if (int rc = joberror(j, dupmodel(model, envs[j], &jobs[j]))) return rc;
  // Registered before the start, so the first log lines of job 0 are relayed too.
  if (int rc = TVKsetlogcallbackfunc(h(jobs[0]), relaydistlog, &relays[0])) return joberror(0, rc);
  started = true;
  for (int j = 0; j < n; j++)
    if (int rc = joberror(j, optimizemodelasync(jobs[j]))) return rc;
  return 0;
}

int LpRace::poll() {
  for (;;) {
    bool running = false;
    double least = 1e100;
    for (int j = 0; j < n; j++) {
      double t = 0;
      // A job that cannot report its time is left out of the minimum, whereas a failed status
      // query ends the race.
      if (TVKgetdblattr(h(jobs[j]), "RunVTime", &t) == 0) least = std::min(least, t);
      int s = 0;
      if (int rc = TVKgetintattr(h(jobs[j]), "Status", &s)) return joberror(j, rc);
      status[j] = s;
      // The loop does not stop at a winner, so status is filled for all jobs; if two finish within
      // one pass, the higher index wins.
      if (decides(s)) winner = j;
      running = running || s == TVK_INPROGRESS;
    }
    // The counter follows the slowest clock: times of 5, 3 and 4 raise it to 3.
    if (least < 1e100) workcounterraise(counter, least);
    if (winner >= 0 || !running) return 0;
    // A requested stop is no error: stop() ends the jobs and result() reports the status of job 0.
    if (checkterminate(env)) return 0;
    sleepusec(10000.0);
    // Keeps the user's callback and relaydistlog() from running at the same time. The sleep lies
    // outside the lock, so log lines still get through while this thread waits.
    lockmutex(mutex);
    int rc = invokecb(env, nullptr, CB_POLLING, nullptr, 0, nullptr);
    unlockmutex(mutex);
    if (rc) return rc;
  }
}

int LpRace::stop() {
  // All jobs are told to stop before the first wait, so they wind down together. Each one is
  // waited for even after a failure, and the first error is returned.
  for (int j = 0; j < n; j++)
    if (jobs[j]) TVKterminate(h(jobs[j]));
  int first = 0;
  for (int j = 0; j < n; j++)
    if (jobs[j])
      if (int rc = waitasync(jobs[j]); rc && !first) first = joberror(j, rc);
  return first;
}

int LpRace::result() {
  int s = 0;
  // The winner's status was stored by poll(); without a winner job 0 is asked now, after it has
  // stopped.
  if (winner >= 0) {
    s = status[winner];
  } else if (int rc = TVKgetintattr(h(jobs[0]), "Status", &s)) {
    return joberror(0, rc);
  }
  Model *w = jobs[winner >= 0 ? winner : 0];
  const int cols = model->pdata->numvars, rows = model->pdata->numconstrs;
  if (s == TVK_OPTIMAL) {
    basis = envalloc<int>(env, static_cast<size_t>(cols + rows) + 1);
    if (!basis) return OOM;
    int rc = TVKgetintattrarray(h(w), "VBasis", 0, cols, basis);
    if (!rc) rc = TVKgetintattrarray(h(w), "CBasis", 0, rows, basis + cols);
    if (rc) return joberror(winner >= 0 ? winner : 0, rc);
    const int output = env->OutputFlag;
    // Silences the local cleanup run; the flag is restored before the error code is examined.
    env->OutputFlag = -1;
    rc = runsimplex(model, 1, basis, basis + cols, nullptr, nullptr, nullptr, nullptr, counter);
    env->OutputFlag = output;
    double extra = model->lpwork ? model->lpwork->runiters : 0.0;
    if (extra > 0) logprintf(env, "Extra simplex iterations for concurrent cleanup: %d\n", static_cast<int>(extra));
    if (rc) return rc;
  } else {
    freelpwork(env, &model->lpwork);
    model->status = s;
  }
  SolQuality *q = model->solquality;
  double iters = 0, runvtime = 0;
  int bariters = 0;
  TVKgetdblattr(h(w), "IterCount", &iters);
  TVKgetintattr(h(w), "BarIterCount", &bariters);
  if (q) {
    // Replaces the count of the local run, whose iterations appear only in the cleanup message
    // above. If the query fails, the count is 0.
    q->itercount = iters;
    q->bariter = bariters;
  }
  if (TVKgetdblattr(h(w), "RunVTime", &runvtime) == 0) workcounterraise(counter, runvtime);
  if (q && env->OutputFlag >= 0) q->runtime = counter && counter->start >= 0 ? getwalltime() - counter->start : 0.0;
  if (winner < 0) return 0;
  logprintf(env, "\n");
  int method = -1;
  // Read back from the worker, since a host environment may have chosen the method; values other
  // than 0, 1 and 2 print no method line.
  TVKgetintparam(h(envs[winner]), "Method", &method);
  if (method == 0) logprintf(env, "Solved with primal simplex\n");
  if (method == 1) logprintf(env, "Solved with dual simplex\n");
  if (method == 2) logprintf(env, "Solved with barrier\n");
  logprintf(env, "Instance %d was solved\n", winner);
  logprintf(env, "Solved in %.0f iterations and %.2f seconds (%.2f work units)\n", q ? q->itercount : 0.0,
            q ? q->runtime : 0.0, counter ? counter->work / 1e9 : 0.0);
  return 0;
}

int LpRace::finish(int rc) {
  if (jobs) {
    int st = logsimplexstatus(model, counter);
    // A failure of the run itself (worker start, callback, wait) is the
    // result: the final status line does not turn it into a success.
    if (!rc) rc = st;
    for (int j = 0; !rc && j < n; j++)
      if (errors[j]) rc = errors[j];
    for (int j = 0; j < n; j++) {
      if (!jobs[j]) continue;
      // The job must be stopped and synchronised before it is freed, as its log callback uses the
      // mutex and the relay records released below.
      TVKterminate(h(jobs[j]));
      TVKsync(h(jobs[j]));
      TVKfreemodel(h(jobs[j]));
    }
  }
  if (mutex) freemutex(env, mutex);
  // Follows the loop over the models, because each model lives in its worker's environment.
  for (int j = 0; j < n; j++)
    if (envs[j]) TVKfreeenv(h(envs[j]));
  envfree(env, jobs);
  envfree(env, errors);
  envfree(env, status);
  envfree(env, relays);
  envfree(env, basis);
  return rc;
}

int ensurequality(Model *model) {
  // Existing quality data is kept, so a second call on the same path changes nothing.
  if (model->solquality) return 0;
  if (int rc = newsolquality(model->env, &model->solquality)) return rc;
  resetsolquality(model->env, model->solquality);
  return 0;
}

}  // namespace

int distconcurrentlponworkers(Model *model, WorkCounter *counter, Env **envs, int count) {
  LpRace r{model, model->env, counter, envs, count};
  int rc = ensurequality(model);
  if (!rc) rc = r.setup();
  if (!rc && r.started) rc = r.poll();
  // Also runs after a failed poll or a partial start, but its own error counts only if nothing
  // failed earlier.
  int stoprc = r.started ? r.stop() : 0;
  if (!rc) rc = stoprc;
  if (!rc) rc = r.result();
  return r.finish(rc);
}

int solvedistconcurrent(Model *model, WorkCounter *counter) {
  Env *env = model->env;
  const int hosts = model->numconcurrentenvs;
  // One job per host environment, or three without any, capped by ConcurrentJobs: a setting of 5
  // gives 3 jobs without host environments and 2 with two of them.
  int n = std::min(env->ConcurrentJobs, hosts > 0 ? hosts : 3);
  Env **envs = envzalloc<Env *>(env, static_cast<size_t>(n));
  if (!envs) return OOM;
  int rc = ensurequality(model);
  // n is passed by address, and the value it holds afterwards is the job count used from here on.
  if (!rc) rc = startworkers(model, envs, &n);
  // This call frees the worker environments on success and failure alike, so they are freed here
  // only if it was not reached.
  if (!rc) rc = distconcurrentlponworkers(model, counter, envs, n);
  else
    for (int j = 0; j < n; j++) TVKfreeenv(h(envs[j]));
  envfree(env, envs);
  return rc;
}

}  // namespace tvk
