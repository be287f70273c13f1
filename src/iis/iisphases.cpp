// The phase loop of the general IIS driver: constraints first, then
// bounds, each in rounds. Before every round the loop estimates how much
// of the undecided part can still go and picks the filter that removes
// most per unit of work: random groups, parallel batches or one element at
// a time.
#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "env/limits.h"
#include "iis/iisgen.h"
#include "model/model.h"
#include "runtime/signal.h"

namespace tvk {

namespace {

enum Strategy : int { SEQUENTIAL = 0, PARALLEL = 1, RANDOM = 2, FIRST = 3 };

struct Phase {
  int phase;
  int strategy = FIRST;
  int round = 0;
  double raised = -1;
};

int roundbudget(const IisRun &r, int round, int undecided) {
  if (round == 0) return IIS_NO_BUDGET;
  int d = std::max(1, 10 - round);
  int64_t b = std::max(1, undecided / d);
  int64_t width = 4 * static_cast<int64_t>(r.T);
  b = (b + width - 1) / width * width;
  return static_cast<int>(std::min<int64_t>(std::max<int64_t>(64, b), IIS_NO_BUDGET));
}

int parallelchoice(const IisRun &r, int undecided) {
  if (r.T == 1) return SEQUENTIAL;
  return undecided >= 4 * r.T ? PARALLEL : SEQUENTIAL;
}

int choosestrategy(const IisRun &r, int previous, double f, int groupsize, int undecided, int guess) {
  int nobs = ringfill(r.ring);
  if (nobs <= 45 || guess < 0) {
    if (previous == FIRST) return RANDOM;
    if (previous == RANDOM) return f > 0.5 ? SEQUENTIAL : parallelchoice(r, undecided);
    return 1 - f > 0.5 ? parallelchoice(r, undecided) : SEQUENTIAL;
  }
  double e = groupsize >= 5 ? groupsize * std::pow(f, groupsize) : 0.0;
  double width = 4.0 * r.T;
  double p = r.T > 1 ? (1 - std::pow(1 - f, width)) / width + (1 - f) : 0.0;
  double sigma = r.avgP > 0 ? r.avgS / r.avgP : r.T * std::max(0.4, 1 - 0.2 * (r.T - 1));
  if (sigma * p > 1) return parallelchoice(r, undecided);
  return e > 1 ? RANDOM : SEQUENTIAL;
}

double nodelimit(const IisRun &r, double raised) {
  double base = 2 * std::max(r.lastnodes, r.initialnodes);
  if (base > 200) return std::min(std::max(raised, base), 1e100);
  return raised < 200 ? 200.0 : std::min(raised, 1e100);
}

// Inconclusive results among the listed candidates raise the node limit
// of the following rounds.
void raiselimit(Phase &ph, const IisFilterOut &out, double nl) {
  if (out.listed > 0 && out.inconclusive > 0)
    ph.raised = std::ceil(std::pow(2.0, static_cast<double>(out.inconclusive) / out.listed) * nl);
}

void resetphase(IisRun &r, Phase &ph) {
  ph.strategy = FIRST;
  ph.round = 0;
  ph.raised = -1;
  r.ring.head = -1;
  r.ring.wrapped = 0;
  r.est = IisEstimator{};
  r.guesses[ph.phase] = -1;
}

// One round; *endphase when a limit or numerical trouble ends the phase.
int runround(IisRun &r, Phase &ph, int budget, double nl, bool *endphase) {
  IisFilterOut out;
  int strategy = ph.strategy;
  if (strategy == RANDOM) {
    if (int rc = randomfilter(r, ph.phase, budget, nl, &out)) return rc;
    if (out.iterations > 0) return 0;
    strategy = SEQUENTIAL;
  } else if (strategy == PARALLEL) {
    if (int rc = parallelfilter(r, ph.phase, budget, nl, &out)) return rc;
    if (out.tests == 0) ph.strategy = strategy = SEQUENTIAL;
    else raiselimit(ph, out, nl);
    if (checklimits(r.env, r.counter)) {
      *endphase = true;
      return 0;
    }
    if (r.env->TORV_PAR_IISCHECK == 2 && r.snapshot)
      if (int rc = recheckiis(r.model, r.snapshot, nullptr, r.counter)) return rc;
    if (strategy != SEQUENTIAL) return 0;
    out = IisFilterOut{};
  }
  if (int rc = deletionfilter(r, ph.phase, budget, nl, &out)) return rc;
  raiselimit(ph, out, nl);
  if (out.numtrouble) *endphase = true;
  return 0;
}

// The rounds of one phase; *alldone when the bound phase has met.
int runphase(IisRun &r, int phase, bool *alldone) {
  Phase ph{phase};
  resetphase(r, ph);
  for (;;) {
    r.compstate = -1;
    int cc[2], bc[2];
    countiis(r.model, r.confirmed, &cc[0], &cc[1], &bc[0], &bc[1]);
    if (phase == 0 && cc[0] == cc[1]) return dropimpliedbounds(r.model, r.counter);
    if (phase == 1 && bc[0] == bc[1]) {
      *alldone = true;
      return 0;
    }
    int max = 0, min = 0, guess = -1;
    double f = 0;
    int groupsize = estimateremovable(cc, bc, r.guesses, phase, &max, &min, &guess, &f);
    int undecided = max - min;
    int budget = roundbudget(r, ph.round, undecided);
    ph.strategy = choosestrategy(r, ph.strategy, f, groupsize, undecided, r.guesses[phase]);
    pollcallback(r.env, nullptr);
    double nl = nodelimit(r, ph.raised);
    bool endphase = false;
    if (int rc = runround(r, ph, budget, nl, &endphase)) return rc;
    if (endphase || checklimits(r.env, r.counter)) return 0;
    if (phase == 0)
      if (int rc = prunebounds(r.model)) return rc;
    ph.round++;
  }
}

}  // namespace

int runiisphases(IisRun &r) {
  int phases = r.env->IISMethod == 2 ? 1 : 2;
  for (int phase = 0; phase < phases; phase++) {
    bool alldone = false;
    if (int rc = runphase(r, phase, &alldone)) return rc;
    if (alldone) break;
  }
  return 0;
}

}  // namespace tvk
