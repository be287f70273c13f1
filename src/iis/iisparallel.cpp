// The deletion filter spread over the model's threads. Batches of 4T
// single-element removals are tested at once against the same members;
// every confirmation of a batch is kept but only its first removal (in
// list order), since two removals that are harmless alone may not be
// harmless together.
//
// Worker w of T tests the batch positions w, w + T, w + 2T, ... on its own
// copy of the model with its own work counter, and the outcomes are
// applied by position afterwards. Which test runs on which copy, and so
// the members found and the work counted, is the same in every run with
// the same thread count, however the threads are scheduled. During a
// batch the workers only read the members, the confirmed flags and the
// list, and write their own positions' slots; nothing they share is
// written.
#include <algorithm>

#include "derived/derived.h"
#include "env/env.h"
#include "env/limits.h"
#include "iis/iisfilter.h"
#include "iis/iisgen.h"
#include "iis/iiswork.h"
#include "model/model.h"
#include "runtime/signal.h"
#include "runtime/thread.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// What one worker thread needs; everything but its copy, its counter and
// its error is shared.
struct IisWorker {
  const IisRun *run = nullptr;
  Model *copy = nullptr;
  const int *list = nullptr;
  int32_t *results = nullptr;  // per position: 0 skipped, 1 taken, else the test result
  double *nodes = nullptr;
  const int32_t *members = nullptr;
  const int32_t *confirmed = nullptr;
  int phase = 0;
  double nodelimit = 0;
  int worker = 0;
  int stride = 1;  // the number of workers
  int first = 0;   // the batch [first, end)
  int end = 0;
  WorkCounter counter{};
  int error = 0;
  ThreadTask *task = nullptr;
};

// Tests the removal of position p's entry unless a reduction took it out
// of the members or it is confirmed (its result then stays 0).
int testposition(IisWorker *w, int p) {
  int entry = w->list[p];
  if (!entryin(w->members, w->phase, entry) || entryin(w->confirmed, w->phase, entry)) return 0;
  w->results[p] = 1;
  int status = 0;
  int64_t drop = candidatedrop(*w->run, w->phase, entry);
  int rc = testsubset(w->copy, nullptr, w->members, drop, w->worker == 0, 1, 0, &status, w->nodelimit, nullptr,
                      &w->nodes[p], &w->counter);
  if (rc) return rc;
  // A test always leaves a result; 0 is kept for skipped positions.
  w->results[p] = status != 0 ? status : 1;
  return 0;
}

// The worker's positions of the batch are fixed by its number alone, so
// that no position goes to whichever worker happens to be free.
int iisworker(IisWorker *w) {
  for (int p = w->first + w->worker; p < w->end; p += w->stride)
    if (int rc = testposition(w, p)) return rc;
  return 0;
}

void workertask(void *arg) {
  auto *w = static_cast<IisWorker *>(arg);
  w->error = iisworker(w);
}

// The workers of one round with their copies and the per-position slots;
// everything is given back on every way out.
class WorkerSet {
 public:
  WorkerSet(Env *env) : env_(env) {}
  ~WorkerSet() {
    for (int t = 0; t < count_; t++) {
      threadpoolwait(env_, workers_[t].task);
      freemodelinternal(&workers_[t].copy);
    }
    envfree(env_, workers_);
  }
  WorkerSet(const WorkerSet &) = delete;
  WorkerSet &operator=(const WorkerSet &) = delete;

  int init(IisRun &run, int phase, const int *list, int L, double nodelimit);
  // Tests the batch [first, end); the error of the last worker (in worker
  // order) that had one.
  int runbatch(int first, int end);
  // The largest increase of a worker's counter over base.
  double maxincrease(double base) const;
  int32_t result(int p) const { return results_[p]; }
  double nodes(int p) const { return nodes_[p]; }

 private:
  Env *env_;
  IisRun *run_ = nullptr;
  IisWorker *workers_ = nullptr;
  int count_ = 0;
  IisArray<int32_t> results_;
  IisArray<double> nodes_;
};

int WorkerSet::init(IisRun &run, int phase, const int *list, int L, double nodelimit) {
  run_ = &run;
  if (!results_.alloc(env_, static_cast<size_t>(L)) || !nodes_.alloc(env_, static_cast<size_t>(L)))
    return TVK_ERROR_OUT_OF_MEMORY;
  workers_ = envzalloc<IisWorker>(env_, static_cast<size_t>(run.T));
  if (!workers_) return TVK_ERROR_OUT_OF_MEMORY;
  for (int t = 0; t < run.T; t++) {
    IisWorker &w = workers_[t];
    w = IisWorker{};
    count_ = t + 1;
    w.run = &run;
    w.list = list;
    w.results = results_.data();
    w.nodes = nodes_.data();
    w.members = iismembers(run.model);
    w.confirmed = run.confirmed;
    w.phase = phase;
    w.nodelimit = nodelimit;
    w.worker = t;
    w.stride = run.T;
    if (int rc = dupmodel(run.model, nullptr, &w.copy)) return rc;
    // An interrupt of the run reaches the workers' sub-solves.
    inheritterminate(w.copy->env, run.env);
  }
  // Only worker 0 runs on the host's thread, so only it may call back.
  return forwardcallback(run.model, workers_[0].copy);
}

int WorkerSet::runbatch(int first, int end) {
  for (int t = 0; t < count_; t++) {
    IisWorker &w = workers_[t];
    w.error = 0;
    w.first = first;
    w.end = end;
    if (run_->counter) workcountercopy(&w.counter, run_->counter);
    else workcounterinit(&w.counter, 0);
  }
  for (int t = 1; t < count_; t++) workers_[t].task = threadpoolsubmit(env_, workertask, &workers_[t]);
  workertask(&workers_[0]);
  int rc = 0;
  for (int t = 0; t < count_; t++) {
    IisWorker &w = workers_[t];
    // A worker the pool could not take runs here, on its own copy, so the
    // batch's outcome stays the same.
    if (t > 0 && !w.task) workertask(&w);
    threadpoolwait(env_, w.task);
    w.task = nullptr;
    if (w.error) rc = w.error;
  }
  return rc;
}

double WorkerSet::maxincrease(double base) const {
  double inc = 0;
  for (int t = 0; t < count_; t++) inc = std::max(inc, workers_[t].counter.work - base);
  return inc;
}

struct Parallel {
  Parallel(IisRun &r, int p, double nl) : run(r), phase(p), nodelimit(nl) {}
  IisRun &run;
  int phase;
  double nodelimit;
  int tests = 0, h = 0;
  int k = 0;          // confirmations since the last reset
  int processed = 0;  // positions since the last reset
  int R = IIS_NO_BUDGET;
  int compcount = 0;  // constraint count at the last component run
  int fill = 0;       // ring records after the last estimate of the round
  GuessTrack track;
};

int componentrun(Parallel &par) {
  if (int rc = componentfilter(par.run, par.nodelimit)) return rc;
  par.compcount = phasecounts(par.run, 0).max;
  return 0;
}

// Applies one position's result; *removed tells whether the batch has
// had its removal.
int applyresult(Parallel &par, const WorkerSet &ws, int entry, int p, bool *removed) {
  IisRun &run = par.run;
  int status = ws.result(p);
  int64_t element = entryelement(par.phase, entry);
  if (status == TVK_OPTIMAL) {
    entryconfirm(iismembers(run.model), run.confirmed, par.phase, entry);
    par.k++;
    if (par.phase == 0) return restricttocomponent(run.model, run.confirmed, element, run.counter);
  } else if (status == TVK_INFEASIBLE) {
    if (*removed) return 0;
    *removed = true;
    entryremove(iismembers(run.model), par.phase, entry);
    // The test showed the members without the entry infeasible.
    if (run.snapshot)
      if (int rc = backtrackiis(run.model, run.snapshot, TVK_INFEASIBLE, nullptr)) return rc;
    if (par.phase == 0) {
      run.lastnodes = ws.nodes(p);
      return prunebounds(run.model);
    }
  } else {
    run.scores[element]++;
    par.h++;
  }
  return 0;
}

// Tallies the batch [first, end) in list order.
int applybatch(Parallel &par, const WorkerSet &ws, const int *list, int first, int end, IisObs *obs, int *nobs) {
  PhaseCounts before = phasecounts(par.run, par.phase);
  bool removed = false;
  *nobs = 0;
  for (int p = first; p < end; p++) {
    int status = ws.result(p);
    if (status == 0) continue;
    if (status != IIS_RESULT_DOUBTFUL) par.tests++;
    if (status == TVK_OPTIMAL || status == TVK_INFEASIBLE) obs[(*nobs)++] = observation(before, 1, status);
    if (int rc = applyresult(par, ws, list[p], p, &removed)) return rc;
  }
  return 0;
}

// Timing of a batch for window P, from the longest worker.
void batchtiming(Parallel &par, const WorkerSet &ws, int first, int end, double increase) {
  int size = end - first, limited = 0;
  for (int p = first; p < end; p++) limited += ws.result(p) == TVK_NODE_LIMIT;
  double record = increase / size * (1.0 + static_cast<double>(limited) / size);
  updatewindow(&par.run.winP, &record, 1, &par.run.avgP);
}

int runbatches(Parallel &par, WorkerSet &ws, const int *list, int L, IisObs *obs) {
  IisRun &run = par.run;
  int width = 4 * run.T;
  for (int first = 0, end = 0; first < L; first = end) {
    if (par.phase == 0 && phasecounts(run, 0).max < par.compcount)
      if (int rc = componentrun(par)) return rc;
    end = std::min(first + width, L);
    PhaseCounts now = phasecounts(run, par.phase);
    if (2 * int64_t{now.max} < par.R) {
      par.R = now.max;
      par.processed = 0;
      par.k = 0;
    }
    double base = run.counter ? run.counter->work : 0.0;
    if (int rc = ws.runbatch(first, end)) return rc;
    double increase = ws.maxincrease(base);
    workcounteradd(run.counter, increase);
    batchtiming(par, ws, first, end, increase);
    int nobs = 0;
    if (int rc = applybatch(par, ws, list, first, end, obs, &nobs)) return rc;
    par.processed += end - first;
    if (nobs >= 2) {
      estimateobs(run, par.phase, obs, nobs, &par.track);
      par.fill = ringfill(run.ring);
    }
    updateguess(run, par.phase, par.fill, par.track, par.R, par.processed, par.k, 1);
    printiisprogress(run.model, run.confirmed, run.guesses, 0, &run.progress, run.counter);
    if (checklimits(run.env, run.counter)) break;
  }
  return 0;
}

}  // namespace

int parallelfilter(IisRun &run, int phase, int budget, double nodelimit, IisFilterOut *out) {
  *out = IisFilterOut{};
  Parallel par(run, phase, nodelimit);
  if (phase == 0)
    if (int rc = componentrun(par)) return rc;
  IisArray<int> list;
  if (!list.alloc(run.env, static_cast<size_t>(candidatecapacity(run)))) return TVK_ERROR_OUT_OF_MEMORY;
  int c = 0;
  if (int rc = sortiiscandidates(run.env, run.model, run.scores, run.confirmed, phase, &c, list.data())) return rc;
  out->listed = c;
  int L = std::min(c, budget);
  if (run.T < 1 || L < 4 * run.T) return 0;
  IisArray<IisObs> obs;
  if (!obs.alloc(run.env, static_cast<size_t>(4 * run.T))) return TVK_ERROR_OUT_OF_MEMORY;
  WorkerSet ws(run.env);
  if (int rc = ws.init(run, phase, list.data(), L, nodelimit)) return rc;
  int rc = runbatches(par, ws, list.data(), L, obs.data());
  out->tests = par.tests;
  out->inconclusive = par.h;
  return rc;
}

}  // namespace tvk
