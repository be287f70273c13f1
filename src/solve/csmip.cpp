// Distributed MIP and distributed concurrent MIP: the model is copied to
// every worker, each searches it with a seed (or parameter set) of its
// own, and the master follows them. In the concurrent form the first
// worker to finish decides; in distributed MIP this start is the ramp-up,
// ended once enough workers reach a ramp-up limit, after which one worker's
// tree is continued by all (distphase.cpp).
//
// The master works in the internal sense (minimisation): job values are
// taken times the job model's objective sense, whatever sense the copies
// keep.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "derived/derived.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/limits.h"
#include "env/log.h"
#include "env/param.h"
#include "lp/solrec.h"
#include "mip/mip.h"
#include "mip/miplog.h"
#include "mip/mipwork.h"
#include "mip/restart.h"
#include "mip/savedsols.h"
#include "mipsets/nodeset.h"
#include "model/callback.h"
#include "model/model.h"
#include "model/pdata.h"
#include "presolve/presolve.h"
#include "presolve/presolverec.h"
#include "presolve/redlog.h"
#include "remote/async.h"
#include "runtime/lock.h"
#include "runtime/malloc.h"
#include "runtime/misc.h"
#include "runtime/vtime.h"
#include "solve/concurrent.h"
#include "solve/distmip.h"
#include "solve/multiobjcb.h"
#include "solve/solve.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// Runs one MIP solve on several workers and merges what they find into the calling model's result.
// Control passes from set-up, where parameters, model copies, callbacks and starts are given out
// before any job begins, to a polling loop, then to stopping and reading the jobs, in distributed
// MIP possibly to the shared tree phase, and last to writing the result. Meanwhile the workers'
// callbacks report new solutions, so the best objective, the node counts and the log are shared
// between them and the loop. One mutex covers log lines, user callbacks and saved solutions.
// Cleanup also works after a set-up that stopped halfway.
constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;

TVKmodel *h(Model *m) { return reinterpret_cast<TVKmodel *>(m); }
TVKenv *h(Env *e) { return reinterpret_cast<TVKenv *>(e); }

// Interruption is the only difference between the two tests. A worker at a limit lets the others
// go on, while monitor() takes one that was interrupted as having ended the run, because its
// status is not a limit status.
bool limitstatus(int s) { return s == TVK_NODE_LIMIT || s == TVK_TIME_LIMIT || s == TVK_WORK_LIMIT; }
bool stopstatus(int s) { return s == TVK_NODE_LIMIT || s == TVK_TIME_LIMIT || s == TVK_INTERRUPTED || s == TVK_WORK_LIMIT; }

// The factor that turns an objective or bound into minimisation form, and back again since it is
// its own inverse. Only a modelsense of -1 flips the sign; a model without problem data counts as
// minimising.
double sense(const Model *m) { return m->pdata && m->pdata->modelsense == -1 ? -1.0 : 1.0; }

// A failed read gives the fallback instead of an error, so callers choose a value that cannot win
// their min or max, or the last value they knew.
double dblattr(Model *m, const char *name, double fallback) {
  double v = fallback;
  return TVKgetdblattr(h(m), name, &v) == 0 ? v : fallback;
}

// The callback of a worker model, as the host's callback type calls it.
int workercb(TVKmodel *worker, void *cbdata, int where, void *record) {
  return workercallback(reinterpret_cast<Model *>(worker), cbdata, where, record);
}

void starline(FILE *f, int stars, const char *title) {
  std::fprintf(f, "\n");
  for (int k = 0; k < stars; k++) std::fputc('*', f);
  std::fprintf(f, "\n%s", title);
  for (int k = 0; k < stars; k++) std::fputc('*', f);
  std::fprintf(f, "\n\n");
  std::fflush(f);
}

// State of one run. The per-job arrays are indexed by the job's current place, which can change
// when monitor() drops a lost job; startno keeps the number the job began with. Objectives and
// bounds here are all in minimisation form, with 1e100 and -1e100 meaning that nothing is known
// yet.
struct DistMip {
  Model *model;
  Env *env;
  WorkCounter *counter;
  // 1 is distributed MIP, 0 is the concurrent form. It may be 0 on a call that asked for 1, when
  // distmipchecks() falls back.
  int variant;
  int n;
  // The job count at the start, while n shrinks as jobs are lost. The result reports this one, and
  // leave() compares the two to warn about losses.
  int started;
  Env **envs = nullptr;
  Model **jobs = nullptr;
  int *status = nullptr;
  int *startno = nullptr;
  // Set once a stopped job's bounds have been merged, so they are read only once in monitor().
  int *taken = nullptr;
  // Seconds since start at which the job was first seen stopped; 1e100 means it is still running.
  // finishwork holds the job's RunVTime from the same moment.
  double *finish = nullptr;
  double *finishwork = nullptr;
  double *nodes = nullptr;
  double *open = nullptr;
  double *iters = nullptr;
  double *iters0 = nullptr;
  double *lastseen = nullptr;
  // A copy of nodes for workercallback(), which reads it under the mutex while monitor() goes on
  // updating its own array.
  double *jobnodes = nullptr;
  WorkerCbRec *recs = nullptr;
  FILE **logs = nullptr;
  Mutex mutex = nullptr;
  int digits = 1;
  // Index of the job with its own fixed parameter set, or -1. It is not moved when jobs are
  // dropped: its index is used after that point only in distributed MIP, where any loss ends the
  // run.
  int special = -1;
  int finished = -1;
  int chosenjob = -1;
  // 1 means that no outcome is decided yet. monitor() goes on polling only while it is 1, and the
  // tree phase starts only if it still is.
  int runstatus = 1;
  int lost = 0;
  bool rampdone = false;
  bool phaseran = false;
  // Atomic because worker callbacks lower bestobj and read bestbound while the master's loop uses
  // both.
  std::atomic<double> bestobj{1e100}, bestbound{-1e100};
  double bestboundc = -1e100;
  // The ramp-up limit, in seconds or in work depending on TORV_PAR_DISTRIBUTEDMODE. It stays at
  // 1e100 until enough jobs have stopped, and after that it can only be tightened.
  double limit = 1e100;
  double start = 0;
  double lastline = -1e100, lastcb = 0;
  double linenodes = -1, lineopen = -1, lineobj = 1e100, lineboundc = -1e100, lineidle = 0;
  double totalnodes = 0, totalopen = 0, totaliters = 0;
  double idle = 0;

  double elapsed() const { return getwalltime() - start; }
  int alloc();
  int workerparams(int j);
  int setupjobs();
  int giveattributes();
  int monitor();
  void progressline(double busy);
  int usercallback(double nodecount, double opennodes, double itercount);
  int leave();
  int ramptophase();
  int results();
  // Stops and waits for the jobs a failed set-up left running.
  void stopall();
  void release();
  bool gapclosed(double bound) const {
    return bound > -1e100 && bestobj < 1e100 && isgapclosed(env, bestobj, bound);
  }
};

// An early return leaves some pointers null, which stopall() and release() allow for. The arrays
// never need to grow, since n only goes down from here.
int DistMip::alloc() {
  size_t k = static_cast<size_t>(n);
  jobs = envzalloc<Model *>(env, k);
  status = envzalloc<int>(env, k);
  startno = envzalloc<int>(env, k);
  taken = envzalloc<int>(env, k);
  finish = envzalloc<double>(env, k);
  finishwork = envzalloc<double>(env, k);
  nodes = envzalloc<double>(env, k);
  open = envzalloc<double>(env, k);
  iters = envzalloc<double>(env, k);
  iters0 = envzalloc<double>(env, k);
  lastseen = envzalloc<double>(env, k);
  jobnodes = envzalloc<double>(env, k);
  recs = envzalloc<WorkerCbRec>(env, k);
  logs = envzalloc<FILE *>(env, k);
  if (!jobs || !status || !startno || !taken || !finish || !finishwork || !nodes || !open || !iters || !iters0 ||
      !lastseen || !jobnodes || !recs || !logs)
    return OOM;
  for (int j = 0; j < n; j++) {
    finish[j] = 1e100;
    iters0[j] = -1;
    lastseen[j] = -1;
    startno[j] = j;
    status[j] = TVK_INPROGRESS;
  }
  return 0;
}

// Builds job j's parameters. In the concurrent form a job with a concurrent environment of its own
// takes its settings from there and gets no seed shift. Otherwise the seed tells the jobs apart:
// with Seed 5, job 2 runs with 7. resetworkerparams() has to follow the copies, which would
// otherwise overwrite what it sets.
int DistMip::workerparams(int j) {
  Env *w = envs[j];
  int rc = 0;
  Env *host = variant == 0 && j < model->numconcurrentenvs ? model->concurrentenvs[j] : nullptr;
  if (host) {
    // The model's parameters go in first, so that whatever the second copy writes from the
    // concurrent environment takes precedence.
    if (inheritsparams(env, host)) rc = copyparams(env, w);
    if (!rc) rc = copyparams(host, w);
    if (!rc) rc = resetworkerparams(w);
    return rc;
  }
  rc = copyparams(env, w);
  if (!rc) rc = resetworkerparams(w);
  if (!rc) rc = setintparamenv(w, "Seed", env->Seed + j, 1, 0);
  if (!rc && variant == 1) rc = setintparamenv(w, "TORV_PAR_DISTRIBUTED", 1, 1, 0);
  // The special job gets a fixed set of heavier settings in place of plain seed variation. In
  // distributed MIP it also gets a NodeLimit of 1, so it can stop very early; leave() therefore
  // never picks it, and ramptophase() rebuilds its parameters before the shared phase.
  if (!rc && j == special) {
    rc = setintparamenv(w, "Cuts", 2, 1, 0);
    if (!rc) rc = setintparamenv(w, "CutPasses", 20, 1, 0);
    if (!rc) rc = setintparamenv(w, "Presolve", 2, 1, 0);
    if (!rc) rc = setintparamenv(w, "VarBranch", 1, 1, 0);
    if (!rc && variant == 1) rc = setdblparamenv(w, "NodeLimit", 1, 0, 300);
  }
  return rc;
}

// Prepares and starts the jobs. Solutions can arrive as soon as the first job runs, so the saved
// solution store, the mutex, the callback records and the attributes must all be in place before
// the loop that starts them. An error partway leaves some jobs running, and the caller then has to
// use stopall().
int DistMip::setupjobs() {
  // Only with six or more jobs is one given up for the special settings.
  if (n >= 6) special = n - 1;
  for (int j = 0; j < n; j++)
    if (int rc = workerparams(j)) return rc;
  if (const char *dup = findduplicateserver(n, envs)) {
    logprintf(env, "\n");
    logprintf(env, "NOTE: some servers received more than one job (e.g., '%s')\n", dup);
  }
  logprintf(env, "\n");
  if (variant == 1)
    logprintf(env, "Distributed MIP job count: %d\n", n);
  else
    logprintf(env, "Concurrent MIP job count: %d\n", n);
  if (n < env->DistributedMIPJobs) logprintf(env, "Job count limited by machine availability\n");
  if (int rc = initsavedsols(model)) return rc;
  logmipheader(env);
  for (int j = 0; j < n; j++) {
    if (int rc = dupmodel(model, envs[j], &jobs[j])) return rc;
    jobs[j]->usermodel = nullptr;
  }
  if (int rc = newmutex(env, &mutex)) return rc;
  for (int j = 0; j < n; j++) {
    // The job's callback keeps a pointer to this element, so recs must not be moved or freed while
    // the job's model exists. release() frees the models first.
    WorkerCbRec &r = recs[j];
    r = WorkerCbRec{};
    r.master = model;
    r.counter = counter;
    r.numvars = model->pdata->numvars;
    r.digits = &digits;
    r.mutex = mutex;
    r.job = j;
    r.jobcount = n;
    r.jobnodes = jobnodes;
    r.bestbound = &bestbound;
    r.bestobj = &bestobj;
    r.start = start;
    if (env->TORV_PAR_WORKERLOG) {
      char name[32];
      std::snprintf(name, sizeof name, "worker%d.log", j);
      // A log that cannot be opened is no error: logfile is left unset and workercallback() drops
      // that worker's messages.
      if (FILE *f = std::fopen(name, "w")) {
        logs[j] = f;
        r.logfile = f;
        starline(f, 22, "Begin concurrent phase\n");
      }
    }
    if (int rc = installcb(jobs[j]->env, jobs[j], workercb, nullptr, &r, 0, (1 << CB_MIPSOL) | (1 << CB_MESSAGE)))
      return rc;
  }
  if (int rc = giveattributes()) return rc;
  for (int j = 0; j < n; j++)
    if (int rc = optimizemodelasync(jobs[j])) return rc;
  return 0;
}

// Passes on MIP starts, hints, partition and lazy marks to the copies. The starts are dealt out in
// turn, start i going to job i mod n; when there are fewer starts than jobs, extrastarts() names
// starts that the remaining jobs can share.
int DistMip::giveattributes() {
  const int cols = model->pdata->numvars, rows = model->pdata->numconstrs;
  const int k = model->nmipstarts;
  if (k > 0) {
    logprintf(env, "\n");
    logprintf(env, "Distributing %d mipstarts among %d workers\n", k, n);
    logprintf(env, "\n");
    int *extra = envalloc<int>(env, static_cast<size_t>(n));
    if (!extra) return OOM;
    extrastarts(k, n, extra);
    // A job's copy has no starts: it gets room for the ones it receives
    // (start i in its slot i div n, an extra one in slot 0).
    for (int j = 0; j < n; j++) {
      // The number of starts i below k with i mod n equal to j. With k = 7 and n = 3, job 0 gets
      // (7 - 0 + 2) / 3 = 3 slots for starts 0, 3 and 6, while jobs 1 and 2 get 2 each.
      int slots = j < k ? (k - j + n - 1) / n : (extra[j] >= 0 ? 1 : 0);
      if (slots == 0) continue;
      if (int rc = TVKsetintattr(h(jobs[j]), "NumStart", slots)) {
        envfree(env, extra);
        return rc;
      }
    }
    for (int i = 0; i < k; i++) {
      if (!model->mipstarts[i]) continue;
      Model *j = jobs[i % n];
      // StartNumber selects the slot that the next write of Start fills, so it has to be set
      // first.
      int rc = TVKsetintparam(h(j->env), "StartNumber", i / n);
      if (!rc) rc = TVKsetdblattrarray(h(j), "Start", 0, cols, model->mipstarts[i]);
      if (rc) {
        envfree(env, extra);
        return rc;
      }
    }
    int rc = 0;
    for (int j = 0; j < n && !rc; j++) {
      if (extra[j] < 0 || !model->mipstarts[extra[j]]) continue;
      rc = TVKsetintparam(h(jobs[j]->env), "StartNumber", 0);
      if (!rc) rc = TVKsetdblattrarray(h(jobs[j]), "Start", 0, cols, model->mipstarts[extra[j]]);
    }
    envfree(env, extra);
    if (rc) return rc;
  }
  for (int j = 0; j < n; j++) {
    TVKmodel *m = h(jobs[j]);
    int rc = 0;
    if (model->varhintval) rc = TVKsetdblattrarray(m, "VarHintVal", 0, cols, model->varhintval);
    // Priorities are sent only together with hint values.
    if (!rc && model->varhintval && model->varhintpri)
      rc = TVKsetintattrarray(m, "VarHintPri", 0, cols, model->varhintpri);
    if (!rc && model->partition) rc = TVKsetintattrarray(m, "Partition", 0, cols, model->partition);
    if (!rc && variant == 0 && model->lazy) rc = TVKsetintattrarray(m, "Lazy", 0, rows, model->lazy);
    if (rc) return rc;
  }
  return 0;
}

// Writes one progress line and remembers what it showed, so monitor() can tell whether anything
// has changed since. If no worker can be reported, lastline and the other remembered values set
// here stay as they were and the next poll tries again. The mutex keeps the line apart from those
// of workercallback(), which also reads digits.
void DistMip::progressline(double busy) {
  int report, second, third;
  double value;
  pickworkerreport(jobs, n, lastseen, &report, &value, &second, &third, totalnodes);
  if (report < 0) return;
  lockmutex(mutex);
  logdistmipline(env, 0, report, second, third, model->pdata->modelsense, totalnodes, totalopen, value, bestobj,
                 bestboundc, busy, elapsed());
  digits = totalopen > 0 ? numdigits(totalopen) : 1;
  unlockmutex(mutex);
  lastline = elapsed();
  linenodes = totalnodes;
  lineopen = totalopen;
  lineobj = bestobj;
  lineboundc = bestboundc;
}

// Calls the user's callback from the master: a full CB_MIP with stored progress at most about once
// a second, a bare polling call otherwise. It holds the mutex that workercallback() also holds
// around its own call, so the two never run at once. Values are turned back to the model's own
// sense. A nonzero return makes monitor() end the run as interrupted.
int DistMip::usercallback(double nodecount, double opennodes, double itercount) {
  CallbackData *cb = env->cbdata;
  int rc;
  lockmutex(mutex);
  if (cb && elapsed() - lastcb > 1.0) {
    lastcb = elapsed();
    const double s = sense(model);
    cb->stored = 1;
    cb->progress = CbStoredProgress{};
    cb->progress.solcnt = model->mipresult ? model->mipresult->saved.count : 0;
    cb->progress.objbst = s * bestobj.load();
    cb->progress.objbnd = s * bestbound;
    cb->progress.objbndc = s * bestboundc;
    cb->progress.nodcnt = nodecount;
    cb->progress.opennodes = opennodes;
    cb->progress.itrcnt = itercount;
    rc = invokecb(env, nullptr, CB_MIP, nullptr, 0, nullptr);
    cb->stored = 0;
  } else {
    rc = invokecb(env, nullptr, CB_POLLING, nullptr, 0, nullptr);
  }
  unlockmutex(mutex);
  return rc;
}

// Polls the jobs about ten times a second until something decides the run. Each pass drops lost
// jobs, notes newly stopped ones, merges their bounds, tightens the ramp-up limit, tests the end
// conditions and logs if needed. It returns with runstatus set, with rampdone when every
// distributed job stands at a limit, or with lost set.
int DistMip::monitor() {
  const int k = rampupcount(n, env->TORV_PAR_RAMPUPSTOP);
  const bool timemode = env->TORV_PAR_DISTRIBUTEDMODE == 1;
  for (;;) {
    // Jobs whose status cannot be read are lost.
    int nlost = 0;
    for (int j = 0; j < n; j++) {
      int s = 0;
      if (TVKgetintattr(h(jobs[j]), "Status", &s)) {
        status[j] = -1;
        nlost++;
      } else {
        status[j] = s;
      }
    }
    // The concurrent form can go on with any job left, but distributed MIP needs them all. Leaving
    // here when every job is lost also keeps n at 1 or more below, where it is a divisor.
    if (nlost == n || (variant == 1 && nlost > 0)) {
      logprintf(env, "\n");
      logprintf(env, "Lost contact with worker - exiting\n");
      lost = 1;
      return 0;
    }
    for (int j = 0; nlost > 0 && j < n;) {
      if (status[j] >= 0) {
        j++;
        continue;
      }
      TVKfreemodel(h(jobs[j]));
      TVKfreeenv(h(envs[j]));
      logprintf(env, "\n");
      logprintf(env, "Warning: lost contact with worker %d - job count now %d\n", startno[j], n - 1);
      logprintf(env, "\n");
      // Closes the gap so that index j means the same job in all of these arrays. j is not
      // advanced afterwards, since the next job now sits in its place.
      for (int t = j; t + 1 < n; t++) {
        jobs[t] = jobs[t + 1];
        envs[t] = envs[t + 1];
        status[t] = status[t + 1];
        startno[t] = startno[t + 1];
        taken[t] = taken[t + 1];
        finish[t] = finish[t + 1];
        finishwork[t] = finishwork[t + 1];
        nodes[t] = nodes[t + 1];
        open[t] = open[t + 1];
        iters[t] = iters[t + 1];
        iters0[t] = iters0[t + 1];
        lastseen[t] = lastseen[t + 1];
      }
      n--;
      nlost--;
    }
    double least = 1e100, runboundc = -1e100, runbound = -1e100;
    for (int j = 0; j < n; j++) {
      double t = dblattr(jobs[j], "RunVTime", 1e100);
      // The work counter follows the job that is furthest behind: with RunVTime values of 5, 7 and
      // 9 it is raised to 5.
      least = std::min(least, t);
      int s = status[j];
      if (finish[j] >= 1e100 && s != TVK_INPROGRESS) {
        finish[j] = elapsed();
        finishwork[j] = t;
        // The first job seen to stop for a reason other than a limit decides the run. If several
        // stop between two polls, the lowest index wins. A later poll cannot pick another, because
        // runstatus is no longer 1 and this pass is the last.
        if (!limitstatus(s) && finished < 0) {
          finished = j;
          runstatus = 13;
        }
      }
      // Bounds come from jobs that stopped: a running worker's readings
      // are progress values, which may lack the bound.
      if (!taken[j] && s != TVK_INPROGRESS) {
        const double js = sense(jobs[j]);
        // The fallback is multiplied by js twice, so a failed read gives -1e100 in either sense:
        // for a maximising copy, -1 times 1e100.
        runboundc = std::max(runboundc, js * dblattr(jobs[j], "ObjBoundC", js * -1e100));
        runbound = std::max(runbound, js * dblattr(jobs[j], "ObjBound", js * -1e100));
        if (finish[j] < 1e100) taken[j] = 1;
      } else {
        runboundc = std::max(runboundc, bestboundc);
        runbound = std::max(runbound, bestbound.load());
      }
    }
    if (least < 1e100) workcounterraise(counter, least);
    // A bound is capped at the best objective, since a job may have proved more than that: with
    // bestobj 10 and a stopped job's bound of 12, the merged bound becomes 10. The outer max keeps
    // it from ever falling.
    if (runboundc > -1e100) bestboundc = std::max(bestboundc, std::min(runboundc, bestobj.load()));
    if (runbound > -1e100) bestbound = std::max(bestbound.load(), std::min(runbound, bestobj.load()));
    bool complete = true;
    if (variant == 1) {
      int have = 0;
      double *sorted = envalloc<double>(env, static_cast<size_t>(n) + 1);
      if (!sorted) return OOM;
      for (int j = 0; j < n; j++)
        if (finish[j] < 1e100) sorted[have++] = timemode ? finish[j] : finishwork[j];
      if (have >= k) {
        std::sort(sorted, sorted + have);
        // The k-th smallest finish plus a fixed allowance becomes the limit for the jobs still
        // running. In time mode with k = 2 and jobs stopped after 40 and 55 seconds, the others
        // may run until 155.
        double next = sorted[k - 1] + (timemode ? 100.0 : 1e11);
        if (next < limit) {
          limit = next;
          for (int j = 0; j < n; j++) {
            // A worker takes the change through its relay; a job solved
            // in this process reads its parameters while it runs, so it
            // keeps its own limits.
            if (finish[j] < 1e100 || jobs[j]->remote <= 0) continue;
            if (timemode)
              TVKsetdblparam(h(jobs[j]->env), "TimeLimit", limit);
            else
              TVKsetdblparam(h(jobs[j]->env), "TORV_PAR_VTIMELIMIT", limit);
          }
        }
      }
      envfree(env, sorted);
      // Ramp-up is over only when every job stands at a limit. In the concurrent form this never
      // applies, and the run ends through runstatus instead.
      for (int j = 0; j < n; j++) complete = complete && limitstatus(status[j]);
    } else {
      complete = false;
    }
    rampdone = complete;
    // The order settles which reason is reported: the time limit replaces an interruption, a
    // closed gap counts only if nothing else was decided, and the node limit, tested once the
    // totals are known, replaces any of them.
    if (checkterminate(env)) runstatus = TVK_INTERRUPTED;
    if (elapsed() > env->TimeLimit) runstatus = TVK_TIME_LIMIT;
    if (runstatus == 1 && gapclosed(bestbound)) runstatus = TVK_OPTIMAL;
    totalnodes = totalopen = totaliters = 0;
    for (int j = 0; j < n; j++) {
      double c = dblattr(jobs[j], "NodeCount", nodes[j]);
      // Counts never go down, even if a later reading is smaller or fails.
      nodes[j] = std::max(nodes[j], c);
      lockmutex(mutex);
      jobnodes[j] = nodes[j];
      unlockmutex(mutex);
      double o = dblattr(jobs[j], "OpenNodeCount", -1);
      if (o >= 0) open[j] = o;
      iters[j] = std::max(iters[j], dblattr(jobs[j], "IterCount", iters[j]));
      if (iters0[j] < 0 && nodes[j] > 0) iters0[j] = dblattr(jobs[j], "IterCount0", 0);
      totalnodes += nodes[j];
      totalopen += open[j];
      totaliters += iters[j];
    }
    const double now = elapsed();
    // True while the last line lies in the same display interval. With an interval of 5, a line at
    // 11 s holds back another at 14 s, and one may follow from 15 s. Before the first node this
    // does not hold lines back, only the test for changes does.
    const bool tick = lastline > -1e100 && std::floor(now / env->DisplayInterval) ==
                                               std::floor(lastline / env->DisplayInterval);
    if (!(tick && totalnodes > 0)) {
      bool changed = now - lastline > 15 || totalnodes != linenodes || totalopen != lineopen || bestobj != lineobj ||
                     std::fabs(bestboundc - lineboundc) > 1e-6 * (std::fabs(bestboundc) + 1);
      if (changed) {
        double idlesum = 0;
        for (int j = 0; j < n; j++)
          if (finish[j] < 1e100) idlesum += now - finish[j];
        double avg = idlesum / n, span = now - (lastline > -1e100 ? lastline : 0);
        // The share of time the jobs were working since the last line, from the growth of their
        // average idle time. With 4 jobs, one of them stopped for 8 s, the average is 2; over a
        // span of 10 s that started at 0 idle, busy is 0.8.
        double busy = span > 0 ? 1 - (avg - lineidle) / span : 1;
        lineidle = avg;
        progressline(busy);
      }
    }
    if (totalnodes > env->NodeLimit) runstatus = TVK_NODE_LIMIT;
    if (runstatus != 1 || rampdone) return 0;
    if (int rc = usercallback(totalnodes, totalopen, totaliters)) {
      runstatus = TVK_INTERRUPTED;
      return rc;
    }
    sleepusec(100000.0);
  }
}

// Ends the first stage: stops the jobs unless all are already at a limit, waits for each, takes
// their final objectives, bounds and counts, and in distributed MIP picks the job whose tree is
// continued. The waits come first, so that the readings below are final.
int DistMip::leave() {
  bool alllimits = true;
  for (int j = 0; j < n; j++) alllimits = alllimits && limitstatus(status[j]);
  if (!alllimits)
    for (int j = 0; j < n; j++) TVKterminate(h(jobs[j]));
  // A lost job's wait only repeats why it was lost, and a job whose wait
  // finds its server gone is lost too: the run ends with the results of
  // the others.
  int rc = 0;
  for (int j = 0; j < n; j++) {
    int w = waitasync(jobs[j]);
    if (w == TVK_ERROR_NETWORK) status[j] = -1;
    if (w && !rc && status[j] >= 0) rc = w;
  }
  const double now = elapsed();
  double idlesum = 0;
  for (int j = 0; j < n; j++)
    if (finish[j] < 1e100) idlesum += now - finish[j];
  idle = n > 0 ? idlesum / n : 0;
  double least = 1e100;
  int *tie = envalloc<int>(env, static_cast<size_t>(n) + 1);
  double *nodebound = envalloc<double>(env, static_cast<size_t>(n) + 1);
  double *jobbound = envalloc<double>(env, static_cast<size_t>(n) + 1);
  double *jobboundc = envalloc<double>(env, static_cast<size_t>(n) + 1);
  if (!tie || !nodebound || !jobbound || !jobboundc) {
    envfree(env, tie);
    envfree(env, nodebound);
    envfree(env, jobbound);
    envfree(env, jobboundc);
    return OOM;
  }
  double maxnodes = 0, maxopen = 0, maxiters = 0;
  double *jn = nodes, *jo = open, *ji = iters;
  // A job whose progress cannot be read gets bounds of -1e100, so it neither improves the merged
  // bounds nor beats a job with a known bound in the choice below.
  for (int j = 0; j < n; j++) {
    least = std::min(least, dblattr(jobs[j], "RunVTime", 1e100));
    const double js = sense(jobs[j]);
    double obj = 1e100, bd = -1e100, bdc = -1e100, ob = -1e100, nd = 0, op = 0, it = 0;
    int cuts = 0;
    if (getmipprogress(jobs[j], nullptr, &obj, &bd, &bdc, &ob, &nd, &op, &cuts, nullptr, &it, nullptr, nullptr,
                       nullptr, nullptr, nullptr) == 0) {
      if (obj < 1e100 && obj > -1e100) lowerbest(&bestobj, js * obj);
      jobbound[j] = js * bd;
      jobboundc[j] = js * bdc;
      nodebound[j] = js * ob;
      jn[j] = std::max(jn[j], nd);
      if (op >= 0) jo[j] = op;
      ji[j] = std::max(ji[j], it);
    } else {
      jobbound[j] = jobboundc[j] = nodebound[j] = -1e100;
    }
    tie[j] = cuts;
    maxnodes = std::max(maxnodes, jn[j]);
    maxopen = std::max(maxopen, jo[j]);
    maxiters = std::max(maxiters, ji[j]);
  }
  if (least < 1e100) workcounterraise(counter, least);
  const bool workmode = env->TORV_PAR_DISTRIBUTEDMODE == 0;
  totalnodes = totalopen = totaliters = 0;
  for (int j = 0; j < n; j++) {
    // In work mode a job that stopped beyond the limit is counted with the largest figures of all
    // jobs instead of its own.
    const bool over = variant == 1 && workmode && finishwork[j] > limit && finish[j] < 1e100;
    totalnodes += over ? maxnodes : jn[j];
    totalopen += over ? maxopen : jo[j];
    totaliters += over ? maxiters : ji[j];
  }
  // A tree is chosen only if ramp-up ended with nothing decided. Jobs that stopped beyond the
  // limit and the special job are passed over. The highest nodebound wins, and within 1e-10 the
  // fewer cuts: for bounds 12.5, 14 and 14 with cuts 10, 30 and 20 the third job is chosen. If
  // none qualifies, chosenjob stays -1 and ramptophase() does nothing.
  if (finished < 0 && variant == 1 && runstatus == 1 && !lost) {
    int chosen = -1;
    const bool timemode = !workmode;
    for (int j = 0; j < n; j++) {
      if (j == special) continue;
      double fv = timemode ? finish[j] : finishwork[j];
      if (finish[j] < 1e100 && fv > limit) continue;
      if (chosen < 0 || nodebound[j] > nodebound[chosen] + 1e-10 ||
          (std::fabs(nodebound[j] - nodebound[chosen]) <= 1e-10 && tie[j] < tie[chosen]))
        chosen = j;
    }
    chosenjob = chosen;
  }
  for (int j = 0; j < n; j++) {
    bestbound = std::max(bestbound.load(), std::min(jobbound[j], bestobj.load()));
    bestboundc = std::max(bestboundc, std::min(jobboundc[j], bestobj.load()));
  }
  if (elapsed() - lastline > env->DisplayInterval && totalnodes > 0) progressline(1 - (idle - lineidle));
  envfree(env, tie);
  envfree(env, nodebound);
  envfree(env, jobbound);
  envfree(env, jobboundc);
  if (n < started) {
    logprintf(env, "\n");
    logprintf(env, "Warning: one or more worker jobs were lost\n");
    logprintf(env, "\n");
  }
  return rc;
}

// Takes the open nodes out of the chosen job one by one, evens out the parameters of the jobs and
// hands everything to distributedphase(). The node buffers are owned here and freed at the end on
// success and on failure alike.
int DistMip::ramptophase() {
  if (chosenjob < 0) return 0;
  Model *c = jobs[chosenjob];
  RampNodes rn{0, nullptr, nullptr};
  int64_t cap = 1000;
  rn.buffers = envzalloc<void *>(env, static_cast<size_t>(cap));
  rn.sizes = envzalloc<uint64_t>(env, static_cast<size_t>(cap));
  double *bounds = envzalloc<double>(env, static_cast<size_t>(cap));
  int rc = rn.buffers && rn.sizes && bounds ? 0 : OOM;
  while (!rc) {
    int count = 1;
    uint64_t len = 0;
    void *buf = nullptr;
    double bd = -1e100;
    if ((rc = takeopennodes(c, &count, &len, &buf, &bd)) || count == 0) break;
    if (rn.count == cap) {
      int64_t more = 2 * cap;
      void **b = static_cast<void **>(envrealloc(env, rn.buffers, sizeof(void *) * static_cast<size_t>(more)));
      // Each moved block is stored at once, so if a later one cannot grow, the cleanup still frees
      // valid pointers. The node just taken is not in the list yet and has to be freed by hand.
      if (b) rn.buffers = b;
      uint64_t *z = b ? static_cast<uint64_t *>(envrealloc(env, rn.sizes, sizeof(uint64_t) * static_cast<size_t>(more)))
                      : nullptr;
      if (z) rn.sizes = z;
      double *d = z ? static_cast<double *>(envrealloc(env, bounds, sizeof(double) * static_cast<size_t>(more)))
                    : nullptr;
      if (d) bounds = d;
      if (!d) {
        envfree(env, buf);
        rc = OOM;
        break;
      }
      cap = more;
    }
    rn.buffers[rn.count] = buf;
    rn.sizes[rn.count] = len;
    bounds[rn.count++] = bd;
  }
  int seed = env->Seed;
  if (!rc) TVKgetintparam(h(envs[chosenjob]), "Seed", &seed);
  // All jobs take over the chosen job's seed; then the special one is set up afresh from the
  // model's parameters, which drops its ramp-up settings and node limit. With Seed 0, 8 jobs and
  // job 3 chosen, jobs 0 to 6 run with seed 3 and job 7 with seed 7.
  for (int j = 0; !rc && j < n; j++) rc = setintparamenv(envs[j], "Seed", seed, 1, 0);
  if (!rc && special >= 0) {
    Env *w = envs[special];
    rc = copyparams(env, w);
    if (!rc) rc = resetworkerparams(w);
    if (!rc) rc = setintparamenv(w, "Seed", env->Seed + special, 1, 0);
    if (!rc) rc = setintparamenv(w, "TORV_PAR_DISTRIBUTED", 1, 1, 0);
  }
  if (!rc) {
    logprintf(env, "\n");
    logprintf(env, "Ramp-up phase complete - continuing with instance %d (best bd %g)\n", chosenjob,
              bestboundc * sense(model));
    logprintf(env, "\n");
    DistPhaseArgs a{};
    a.model = model;
    a.chosen = chosenjob;
    a.n = n;
    a.envs = envs;
    a.workers = jobs;
    a.special = special;
    a.status = &runstatus;
    a.bestobj = &bestobj;
    a.bestbound = &bestbound;
    a.bestboundc = &bestboundc;
    a.nodes = rn;
    a.nodecount = totalnodes;
    a.itercount = totaliters;
    a.idletime = idle;
    a.lastline = lastline;
    a.starttime = start;
    a.digits = &digits;
    a.mutex = mutex;
    a.logs = reinterpret_cast<void **>(logs);
    a.counter = counter;
    // Set before the call, so results() does not add the jobs' own counts even if the phase fails.
    phaseran = true;
    rc = distributedphase(&a);
    // The phase works on the copy of the list inside a, so what it leaves there is what must be
    // freed below.
    rn = a.nodes;
  }
  for (int64_t k = 0; rn.buffers && k < rn.count; k++) envfree(env, rn.buffers[k]);
  envfree(env, rn.buffers);
  envfree(env, rn.sizes);
  envfree(env, bounds);
  return rc;
}

// Stops the jobs for good and fills the model's result. Counts are added to what the result holds,
// which relies on prepareresult() having cleared it. Objective and bounds return to the model's
// own sense, and x is copied from the first saved solution, which is already in the model's own
// variables.
int DistMip::results() {
  for (int j = 0; j < n; j++) {
    TVKterminate(h(jobs[j]));
    TVKsync(h(jobs[j]));
  }
  MipResult *r = model->mipresult;
  if (!r) return 0;
  if (!phaseran) {
    double first = 1e100;
    for (int j = 0; j < n; j++) {
      r->nodecount += dblattr(jobs[j], "NodeCount", 0);
      r->opennodecount += dblattr(jobs[j], "OpenNodeCount", 0);
      r->topen += dblattr(jobs[j], "TOpen", 0);
      r->itercount += dblattr(jobs[j], "IterCount", 0);
      int bar = 0;
      if (TVKgetintattr(h(jobs[j]), "BarIterCount", &bar) == 0) r->bariter += bar;
      r->pdhgiter += dblattr(jobs[j], "PDHGIterCount", 0);
      first = std::min(first, dblattr(jobs[j], "FirstSolNode", 1e100));
    }
    r->firstsolnode = first;
  }
  int st = runstatus;
  // After the rounds the run's own status tells how the tree ended; the
  // jobs only stopped at their round budgets.
  if (!phaseran && !stopstatus(runstatus)) {
    int idx = finished >= 0 ? finished : 0;
    if (n > 0 && TVKgetintattr(h(jobs[idx]), "Status", &st)) st = TVK_INTERRUPTED;
  }
  if (!stopstatus(st) && gapclosed(bestbound)) st = TVK_OPTIMAL;
  if (finished >= 0) {
    logprintf(env, "\n");
    if (st >= 2 && st <= 6) {
      // The starting number is used, because the index may have shifted when jobs were lost.
      logprintf(env, "Instance %d was solved\n", startno[finished]);
      r->concurrentwinner = startno[finished];
    } else {
      logprintf(env, "Instance %d stopped\n", startno[finished]);
    }
  }
  const double s = sense(model);
  r->status = st;
  model->status = st;
  r->solcount = r->saved.count;
  r->objval = s * bestobj;
  r->objbound = s * bestbound;
  r->poolobjbound = s * bestbound;
  r->objboundc = s * bestboundc;
  if (variant == 1)
    r->distributedjobs = started;
  else
    r->concurrentjobs = started;
  if (r->saved.count > 0 && r->saved.sols[0]) {
    const size_t cols = static_cast<size_t>(model->pdata->numvars);
    envfreep(env, &r->x);
    r->x = envalloc<double>(env, cols + 1);
    if (!r->x) return OOM;
    std::memcpy(r->x, r->saved.sols[0], cols * sizeof(double));
  }
  return 0;
}

// Every job is told to stop before the first wait, so they wind down side by side. Null entries
// are jobs that set-up never created.
void DistMip::stopall() {
  for (int j = 0; jobs && j < n; j++)
    if (jobs[j]) TVKterminate(h(jobs[j]));
  for (int j = 0; jobs && j < n; j++)
    if (jobs[j]) TVKsync(h(jobs[j]));
}

// Models go before the environments they were created in, and log files and mutex only after the
// models whose callbacks use them. The entries of envs are freed here, the array itself by the
// caller.
void DistMip::release() {
  for (int j = 0; jobs && j < n; j++)
    if (jobs[j]) TVKfreemodel(h(jobs[j]));
  for (int j = 0; j < n; j++)
    if (envs[j]) TVKfreeenv(h(envs[j]));
  for (int j = 0; logs && j < n; j++)
    if (logs[j]) std::fclose(logs[j]);
  if (mutex) freemutex(env, mutex);
  for (void *p : {static_cast<void *>(jobs), static_cast<void *>(status), static_cast<void *>(startno),
                  static_cast<void *>(taken), static_cast<void *>(finish), static_cast<void *>(finishwork),
                  static_cast<void *>(nodes), static_cast<void *>(open), static_cast<void *>(iters),
                  static_cast<void *>(iters0), static_cast<void *>(lastseen), static_cast<void *>(jobnodes),
                  static_cast<void *>(recs), static_cast<void *>(logs)})
    envfree(env, p);
}

// The variant's refusals and warnings on the model; 0 or 10024.
int distmipchecks(Model *model, int *variant) {
  Env *env = model->env;
  const ProblemData *pd = model->pdata;
  // Changes the caller's variant to 0 for constraint types that distributed MIP does not take, so
  // the checks below already name the form that will run. Multiple scenarios are an error in both
  // forms, while a pool search mode only draws a warning.
  if (*variant == 1) {
    const char *what = pd->numnlconstrs > 0            ? "nonlinear constraints"
                       : pd->numnorm2genconstrs > 0    ? "2-norm constraints"
                       : pd->numqconstrs > 0           ? "quadratic constraints"
                                                       : nullptr;
    if (what) {
      logprintf(env, "\n");
      logprintf(env, "Warning: Distributed MIP does not support %s.\n", what);
      logprintf(env, "         Falling back to distributed concurrent MIP.\n");
      *variant = 0;
    }
  }
  const char *name = *variant == 1 ? "Distributed MIP" : "Distributed concurrent MIP";
  if (pd->numscen > 0) {
    seterror(env, TVK_ERROR_NOT_SUPPORTED, 1, "%s with multiple scenarios not supported", name);
    return TVK_ERROR_NOT_SUPPORTED;
  }
  if (env->PoolSearchMode != 0) {
    logprintf(env, "\n");
    logprintf(env, "Warning: %s only supports the default search mode.\n", name);
    logprintf(env, "         Ignoring PoolSearchMode setting.\n");
  }
  return 0;
}

int prepareresult(Model *model) {
  if (!model->mipresult) return newmipresult(model);
  resetmipresult(model);
  return 0;
}

}  // namespace

// Handles a worker's messages and new solutions. A solution is brought back to the master's
// variables, then under the mutex compared, logged, shown to the user's callback and saved. For a
// maximising worker an objective of 40 is compared as -40.
int workercallback(Model *worker, void *cbdata, int where, void *record) {
  WorkerCbRec *r = static_cast<WorkerCbRec *>(record);
  CallbackData *cb = static_cast<CallbackData *>(cbdata);
  if (where == CB_MESSAGE) {
    char *msg = nullptr;
    if (r->logfile && cbgetcore(cb, TVK_CB_MSG_STRING, &msg) == 0 && msg) {
      std::fprintf(static_cast<FILE *>(r->logfile), "%s", msg);
      std::fflush(static_cast<FILE *>(r->logfile));
    }
    return 0;
  }
  if (where != CB_MIPSOL) return 0;
  Env *env = r->master->env;
  double obj = 1e100, found = 0;
  int origin = 0;
  if (int rc = cbgetcore(cb, TVK_CB_MIPSOL_OBJ, &obj)) return rc;
  cbgetcore(cb, TVK_CB_MIPSOL_FLAG, &origin);
  // Room for the worker's vector and every space up the records.
  int width = std::max(worker->pdata->numvars, r->numvars);
  for (int k = 0; k < r->numrecs; k++) width = std::max({width, r->recs[k]->origcols, r->recs[k]->totalcols});
  double *a = envalloc<double>(env, static_cast<size_t>(width) + 1);
  double *b = envalloc<double>(env, static_cast<size_t>(width) + 1);
  int rc = a && b ? cbgetcore(cb, TVK_CB_MIPSOL_SOL, a) : OOM;
  // Each record undoes one step and writes into b; the swap makes that the input of the next, so a
  // holds the newest vector after every round, and also when there are no records.
  for (int k = 0; !rc && k < r->numrecs; k++) {
    rc = uncrushsolrec(env, r->recs[k], a, b, r->recs[k]->origcols);
    std::swap(a, b);
  }
  if (!rc) {
    const double value = sense(worker) * obj;
    lockmutex(r->mutex);
    // Only a real improvement is logged and passed to the user's callback. Other solutions still
    // reach addsavedsol() below, but one for which the callback returned an error does not.
    if (value < r->bestobj->load() - 1e-10) {
      cbgetcore(cb, TVK_CB_MIPSOL_NODCNT, &found);
      double total = found;
      for (int j = 0; j < r->jobcount; j++)
        if (j != r->job) total += r->jobnodes[j] - r->basenodes;
      total = std::max(total, r->basenodes);
      logdistmipline(env, origin == 0 ? 1 : 2, 0, 0, 0, r->master->pdata->modelsense, total, -*r->digits, 0, value,
                     r->bestbound->load(), 0, getwalltime() - r->start);
      lowerbest(r->bestobj, value);
      rc = invokecbmipsol(env, nullptr, nullptr, a, origin, 0, nullptr);
    }
    if (!rc) rc = addsavedsol(r->master, a);
    unlockmutex(r->mutex);
  }
  envfree(env, a);
  envfree(env, b);
  return rc;
}

// Runs the stages in order on environments the caller has started, and frees those environments on
// every path. leave() and results() need a complete set-up; without one, stopall() takes their
// place. The first error is the one returned.
int distmiponworkers(Model *model, WorkCounter *counter, int variant, Env **envs, int count) {
  DistMip d{model, model->env, counter, variant, count, count};
  d.envs = envs;
  // Elapsed time, and with it the time limit, counts from the counter's start if that is set, not
  // from this call.
  d.start = counter && counter->start >= 0 ? counter->start : getwalltime();
  int rc = prepareresult(model);
  if (!rc) rc = d.alloc();
  bool ready = false;
  if (!rc) {
    rc = d.setupjobs();
    ready = rc == 0;
  }
  if (!rc) rc = d.monitor();
  if (ready) {
    int left = d.leave();
    if (!rc) rc = left;
  }
  if (!rc && variant == 1 && d.runstatus == 1 && !d.lost) rc = d.ramptophase();
  // Keeps the message of the first error from being replaced by calls made during cleanup.
  if (rc) lockerrormsg(model);
  if (ready) {
    int res = d.results();
    if (!rc) rc = res;
  } else {
    d.stopall();
  }
  d.release();
  if (rc) unlockerrormsg(model);
  return rc;
}

// The job count is read before the checks, so a distributed run that falls back keeps
// DistributedMIPJobs and is not cut to the number of concurrent environments. workerparams()
// therefore tests that number for each job. startworkers() may lower n further.
int distmip(Model *model, WorkCounter *counter, int variant) {
  Env *env = model->env;
  if (int rc = prepareresult(model)) return rc;
  int n = variant == 1 ? env->DistributedMIPJobs : env->ConcurrentJobs;
  if (variant == 0 && model->numconcurrentenvs > 0) n = std::min(n, model->numconcurrentenvs);
  if (int rc = distmipchecks(model, &variant)) return rc;
  if (n < 1) n = 1;
  Env **envs = envzalloc<Env *>(env, static_cast<size_t>(n));
  if (!envs) return OOM;
  int rc = startworkers(model, envs, &n);
  if (!rc) rc = distmiponworkers(model, counter, variant, envs, n);
  envfree(env, envs);
  return rc;
}

int distributedmip(Model *model, WorkCounter *counter) { return distmip(model, counter, 1); }

int distconcurrentmip(Model *model, WorkCounter *counter) { return distmip(model, counter, 0); }

}  // namespace tvk
