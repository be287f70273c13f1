// The sequential deletion filter and the random group filter of the
// general IIS driver, with the steps they share with the parallel filter.
//
// The deletion filter tests the members without one undecided element at
// a time: the element leaves when the rest stays infeasible and is
// confirmed when the rest turns feasible. The random filter takes out a
// random group of k undecided elements with one test and adapts k to the
// share of groups that could go.
#include <algorithm>

#include "env/limits.h"
#include "env/log.h"
#include "iis/iisfilter.h"
#include "iis/iisgen.h"
#include "iis/iiswork.h"
#include "model/model.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace tvk {

PhaseCounts phasecounts(const IisRun &run, int phase) {
  int cmin = 0, cmax = 0, bmin = 0, bmax = 0;
  countiis(run.model, run.confirmed, &cmin, &cmax, &bmin, &bmax);
  PhaseCounts c;
  c.min = phase == 0 ? cmin : bmin;
  c.max = phase == 0 ? cmax : bmax;
  return c;
}

int64_t candidatecapacity(const IisRun &run) {
  int64_t rows = int64_t{run.m} + run.s + run.q + run.g;
  return std::max<int64_t>(std::max<int64_t>(rows, 2 * int64_t{run.n}), 1);
}

double testwork(const WorkCounter *counter, double *prev, int status) {
  double now = counter ? counter->work : 0.0;
  double work = now - *prev;
  *prev = now;
  return status == TVK_NODE_LIMIT ? 2.0 * work : work;
}

void estimateobs(IisRun &run, int phase, const IisObs *obs, int count, GuessTrack *track) {
  if (count <= 0) return;
  PhaseCounts now = phasecounts(run, phase);
  IisObsRing batch;
  batch.rec = const_cast<IisObs *>(obs);
  batch.cap = count;
  batch.head = count - 1;
  int guess = -1, evaluations = 0, status = 0;
  mleestimate(&run.ring, &batch, &run.est, now.min, now.max, 100, &guess, &evaluations, &status);
  track->estimate = guess;
  track->estimated = true;
}

void updateguess(IisRun &run, int phase, int fill, const GuessTrack &track, int R, int t, int e, int k) {
  PhaseCounts now = phasecounts(run, phase);
  if (fill < 46) heuristicguess(phase, run.guesses, now.min, now.max, R, t, e, k);
  else if (track.estimated) run.guesses[phase] = track.estimate;
}

namespace {

// The callback's answer is of no use to the filters.
void printprogress(IisRun &run) {
  printiisprogress(run.model, run.confirmed, run.guesses, 0, &run.progress, run.counter);
}

// ---- Deletion filter ------------------------------------------------------

struct Deletion {
  Deletion(IisRun &r, int p, double nl) : run(r), phase(p), nodelimit(nl) {}
  IisRun &run;
  int phase;
  double nodelimit;
  int d = 0;  // tests with a result other than doubtful
  int z = 0;  // doubtful results
  int h = 0;  // results neither feasible nor infeasible
  int t = 0, e = 0;
  int R = IIS_NO_BUDGET;
  double prevwork = 0;
  GuessTrack track;
};

// The members without the entry stayed infeasible: it leaves them.
int deletionremove(Deletion &del, int entry, double nodes) {
  IisRun &run = del.run;
  entryremove(iismembers(run.model), del.phase, entry);
  run.lastnodes = nodes;
  if (run.snapshot)
    if (int rc = backtrackiis(run.model, run.snapshot, TVK_INFEASIBLE, nullptr)) return rc;
  if (del.phase != 0) return 0;
  if (int rc = prunebounds(run.model)) return rc;
  return componentfilter(run, del.nodelimit);
}

// The members without the entry turned feasible: it is needed.
int deletionconfirm(Deletion &del, int entry) {
  IisRun &run = del.run;
  entryconfirm(iismembers(run.model), run.confirmed, del.phase, entry);
  if (del.phase != 0) return 0;
  return restricttocomponent(run.model, run.confirmed, entryelement(del.phase, entry), run.counter);
}

// Scores, counters and the timing window after one test.
void deletiontally(Deletion &del, int entry, int status) {
  IisRun &run = del.run;
  int64_t element = entryelement(del.phase, entry);
  if (status == IIS_RESULT_DOUBTFUL) {
    del.z++;
    del.h++;
    run.scores[element]++;
  } else {
    del.d++;
    if (status != TVK_OPTIMAL && status != TVK_INFEASIBLE) {
      del.h++;
      run.scores[element]++;
    }
  }
  double work = testwork(run.counter, &del.prevwork, status);
  updatewindow(&run.winS, &work, 1, &run.avgS);
}

int deletionstep(Deletion &del, int entry, int *stop) {
  IisRun &run = del.run;
  int32_t *members = iismembers(run.model);
  if (!entryin(members, del.phase, entry) || entryin(run.confirmed, del.phase, entry)) return 0;
  PhaseCounts before = phasecounts(run, del.phase);
  if (2 * int64_t{before.max} < del.R) {
    del.t = del.e = 0;
    del.R = before.max;
  }
  int status = 0;
  double nodes = 0;
  int64_t drop = candidatedrop(run, del.phase, entry);
  if (int rc = testsubset(run.model, nullptr, members, drop, 1, 0, 0, &status, del.nodelimit, nullptr, &nodes,
                          run.counter))
    return rc;
  deletiontally(del, entry, status);
  del.t++;
  if (status == TVK_INFEASIBLE) {
    if (int rc = deletionremove(del, entry, nodes)) return rc;
  } else if (status == TVK_OPTIMAL) {
    if (int rc = deletionconfirm(del, entry)) return rc;
    del.e++;
  }
  bool observed = status == TVK_INFEASIBLE || status == TVK_OPTIMAL;
  IisObs obs = observation(before, 1, status);
  estimateobs(run, del.phase, &obs, observed ? 1 : 0, &del.track);
  updateguess(run, del.phase, ringfill(run.ring), del.track, del.R, del.t, del.e, 1);
  printprogress(run);
  if (checklimits(run.env, run.counter)) *stop = 1;
  return 0;
}

// ---- Random group filter --------------------------------------------------

struct RandomRound {
  RandomRound(IisRun &r, int p, double nl) : run(r), phase(p), NL(nl), NLr(nl) {}
  IisRun &run;
  int phase;
  double NL;   // the round's node limit
  double NLr;  // raised after node-limit results
  int k = 0;
  int it = 0;    // index of the current iteration
  int made = 0;  // groups tested
  int s = 0;     // iteration of the last success (or reset)
  int t = 0, a = 0, e = 0;
  int R = IIS_NO_BUDGET;
  double sepcount = 1e100;       // constraint count at the last separator attempt
  int sepiter = -IIS_NO_BUDGET;  // and its iteration
  int compcount = 0;             // constraint count at the last component run
  int mc = 0;                    // the phase's current max count
  double prevwork = 0;
  GuessTrack track;
  int32_t *subset = nullptr;
  double *x = nullptr;
};

// Growth around the confirmed constraints and a separator split, when the
// counts make them promising.
int graphmoves(RandomRound &rr) {
  IisRun &run = rr.run;
  PhaseCounts c = phasecounts(run, 0);
  if (c.min >= 1 && run.guesses[0] > 0 && run.guesses[0] < c.max / 4) {
    if (int rc = growsubset(run, rr.NLr)) return rc;
    c = phasecounts(run, 0);
  }
  if (c.max < 0.9 * rr.sepcount || (rr.it > rr.sepiter + 100 && c.max < 0.99 * rr.sepcount)) {
    if (int rc = separatorsplit(run, rr.NLr)) return rc;
    c = phasecounts(run, 0);
    rr.sepiter = rr.it;
    rr.sepcount = c.max;
  }
  rr.mc = c.max;
  return 0;
}

// Takes k of the U undecided members out of the working subset, each
// group of k equally likely (selection sampling in element order).
void choosegroup(RandomRound &rr, int U) {
  IisRun &run = rr.run;
  const int32_t *members = iismembers(run.model);
  RandState *rs = iisrand(run.model);
  int left = U, taken = 0;
  auto visit = [&](int entry) {
    if (!entryin(members, rr.phase, entry) || entryin(run.confirmed, rr.phase, entry)) return;
    if (left > 0 && randdbl(rs) < static_cast<double>(rr.k - taken) / left) {
      entryremove(rr.subset, rr.phase, entry);
      taken++;
    }
    left--;
  };
  if (rr.phase == 0) {
    for (int64_t el = run.n; el < run.N; el++) visit(static_cast<int>(el));
  } else {
    for (int j = 0; j < run.n; j++) {
      visit(j);
      visit(~j);
    }
  }
}

void resetcounts(RandomRound &rr) {
  rr.t = rr.e = rr.a = 0;
  rr.R = rr.mc;
  rr.s = rr.it;
}

// The group could go: the working subset becomes the members.
int groupremoved(RandomRound &rr, double nodes) {
  IisRun &run = rr.run;
  int32_t *members = iismembers(run.model);
  std::copy(rr.subset, rr.subset + run.N, members);
  run.lastnodes = nodes;
  if (run.snapshot)
    if (int rc = backtrackiis(run.model, run.snapshot, TVK_INFEASIBLE, nullptr)) return rc;
  rr.a++;
  rr.s = rr.it;
  if (rr.phase == 0)
    if (int rc = prunebounds(run.model)) return rc;
  rr.mc = phasecounts(run, rr.phase).max;
  return 0;
}

int groupresult(RandomRound &rr, int status, double nodes) {
  IisRun &run = rr.run;
  if (status == TVK_INFEASIBLE) return groupremoved(rr, nodes);
  if (status == TVK_OPTIMAL) {
    rr.e++;
    if (rr.phase == 0) {
      if (int rc = filterviolated(run, rr.x, 10, rr.NLr)) return rc;
      rr.mc = phasecounts(run, 0).max;
    }
  } else if (status == TVK_NODE_LIMIT) {
    rr.NLr = std::min(1.5 * rr.NLr, std::max(20000.0, 10.0 * rr.NL));
  }
  return 0;
}

// New group size after a test; 1 when the filter should end.
int adaptgroupsize(RandomRound &rr) {
  auto shrink = [&rr] {
    rr.k = rr.k < 12 ? 5 : rr.k / 2;
    resetcounts(rr);
  };
  bool stale = rr.it - rr.s > 10;
  if (rr.t > 20 && rr.t < 2 * rr.a) {
    rr.k *= 2;
    resetcounts(rr);
  } else if (rr.t > 20 && rr.k != 5 && stale) {
    shrink();
  } else if (rr.t > 20 && rr.k == 5 && 5 * rr.a < rr.t) {
    return 1;
  } else if (rr.t <= 20 && rr.k != 5 && stale) {
    shrink();
  }
  return 0;
}

// The group size of the first group: the estimator's best size.
int firstgroupsize(const IisRun &run, int phase) {
  int cmin = 0, cmax = 0, bmin = 0, bmax = 0;
  countiis(run.model, run.confirmed, &cmin, &cmax, &bmin, &bmax);
  int ccounts[2] = {cmin, cmax}, bcounts[2] = {bmin, bmax};
  int max = 0, min = 0, guess = -1;
  double f = 0;
  return estimateremovable(ccounts, bcounts, run.guesses, phase, &max, &min, &guess, &f);
}

// One iteration: a group chosen, tested and judged. *stop ends the filter.
int randomstep(RandomRound &rr, int budget, int *stop) {
  IisRun &run = rr.run;
  if (rr.phase == 0)
    if (int rc = graphmoves(rr)) return rc;
  if (2 * int64_t{rr.mc} < rr.R) {
    rr.t = rr.e = rr.a = 0;
    rr.R = rr.mc;
  }
  const int32_t *members = iismembers(run.model);
  std::copy(members, members + run.N, rr.subset);
  if (rr.it == 0) rr.k = firstgroupsize(run, rr.phase);
  PhaseCounts before = phasecounts(run, rr.phase);
  int U = before.max - before.min;
  if (rr.k < 0 || rr.k >= U) rr.k = U;
  if (rr.k < 5) return *stop = 1, 0;
  choosegroup(rr, U);
  int status = 0;
  double nodes = 0;
  if (int rc = testsubset(run.model, rr.x, rr.subset, -1, 1, 0, 0, &status, rr.NLr, nullptr, &nodes, run.counter))
    return rc;
  rr.made++;
  double work = testwork(run.counter, &rr.prevwork, status);
  updatewindow(&run.winS, &work, 1, &run.avgS);
  IisObs obs = observation(before, rr.k, status);
  rr.t++;
  if (int rc = groupresult(rr, status, nodes)) return rc;
  bool observed = status == TVK_INFEASIBLE || status == TVK_OPTIMAL;
  estimateobs(run, rr.phase, &obs, observed ? 1 : 0, &rr.track);
  updateguess(run, rr.phase, ringfill(run.ring), rr.track, rr.R, rr.t, rr.e, rr.k);
  printprogress(run);
  if (checklimits(run.env, run.counter) || rr.mc < 5) return *stop = 1, 0;
  if (adaptgroupsize(rr)) return *stop = 1, 0;
  if (rr.made == budget) return *stop = 1, 0;
  if (rr.phase == 0 && rr.mc < rr.compcount) {
    if (int rc = componentfilter(run, rr.NLr)) return rc;
    rr.mc = rr.compcount = phasecounts(run, 0).max;
  }
  return 0;
}

}  // namespace

int deletionfilter(IisRun &run, int phase, int budget, double nodelimit, IisFilterOut *out) {
  *out = IisFilterOut{};
  if (phase == 0)
    if (int rc = componentfilter(run, nodelimit)) return rc;
  IisArray<int> list;
  if (!list.alloc(run.env, static_cast<size_t>(candidatecapacity(run)))) return TVK_ERROR_OUT_OF_MEMORY;
  int c = 0;
  if (int rc = sortiiscandidates(run.env, run.model, run.scores, run.confirmed, phase, &c, list.data())) return rc;
  out->listed = c;
  Deletion del(run, phase, nodelimit);
  del.prevwork = run.counter ? run.counter->work : 0.0;
  for (int p = 0; p < c && del.d < budget; p++) {
    int stop = 0;
    if (int rc = deletionstep(del, list[p], &stop)) return rc;
    if (stop) break;
  }
  if (del.d == 0 && del.z > 0) {
    logprintf(run.env, "Numerical troubles encountered during IIS computation\n");
    out->numtrouble = 1;
  }
  out->tests = del.d + del.z;
  out->inconclusive = del.h;
  return 0;
}

int randomfilter(IisRun &run, int phase, int budget, double nodelimit, IisFilterOut *out) {
  *out = IisFilterOut{};
  if (phase == 0)
    if (int rc = componentfilter(run, nodelimit)) return rc;
  IisArray<int32_t> subset;
  IisArray<double> x;
  if (!subset.alloc(run.env, static_cast<size_t>(run.N)) || !x.alloc(run.env, static_cast<size_t>(run.n)))
    return TVK_ERROR_OUT_OF_MEMORY;
  RandomRound rr(run, phase, nodelimit);
  rr.subset = subset.data();
  rr.x = x.data();
  rr.mc = rr.compcount = phasecounts(run, phase).max;
  rr.prevwork = run.counter ? run.counter->work : 0.0;
  int rc = 0;
  for (int stop = 0; !rc && !stop; rr.it++) rc = randomstep(rr, budget, &stop);
  out->iterations = out->tests = rr.made;
  return rc;
}

}  // namespace tvk
