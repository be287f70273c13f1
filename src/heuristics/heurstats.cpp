// Meters and statistics by heuristic code, the variant bandit, the RINS
// outcome rules and the adaptation of the RINS fractions and budgets.
#include "heuristics/heurstats.h"

#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "heuristics/heuristics.h"
#include "mip/mipwork.h"
#include "runtime/modelkind.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace tvk {

int heurgroupmeter(int code) {
  switch (code) {
    case HEUR_RINSFIX: return METER_RINSFIX;
    case HEUR_RINSWEIGHT: return METER_RINSWEIGHT;
    case HEUR_RINSFIX2: return METER_RINSFIX2;
    case HEUR_RINSPOOL: return METER_RINSPOOL;
    case HEUR_BANDITRINS: return METER_BANDITRINS;
    case HEUR_NLP1:
    case HEUR_NLP2:
    case HEUR_NLP3:
    case HEUR_NLP4: return METER_NLPHEUR;
    default: return -1;
  }
}

void startheurmeters(WorkTimer *meters, WorkTimer *heurmeters, int code, const WorkCounter *counter) {
  int g = heurgroupmeter(code);
  if (g >= 0) worktimerstart(&meters[g], counter);
  worktimerstart(&heurmeters[code], counter);
}

void stopheurmeters(WorkTimer *meters, WorkTimer *heurmeters, int code, const WorkCounter *counter) {
  worktimerstop(&heurmeters[code], counter);
  int g = heurgroupmeter(code);
  if (g >= 0) worktimerstop(&meters[g], counter);
}

void countheurrun(double *stats, int code, double objout) {
  if (code == HEUR_NOREL) return;
  stats[heurrunstat(code)] += 1;
  if (objout < 1e100) stats[heursolstat(code)] += 1;
}

void countbanditrun(double *stats, int variant, double objout) {
  stats[banditrunstat(variant)] += 1;
  if (objout < 1e100) stats[banditwinstat(variant)] += 1;
}

int banditchoose(int n, const double *wins, const double *runs) {
  double total = 0;
  for (int i = 0; i < n; i++) {
    if (runs[i] == 0) return i;
    total += runs[i];
  }
  int best = 0;
  double bestscore = 0;
  for (int i = 0; i < n; i++) {
    double score = wins[i] / runs[i] + std::sqrt(2 * std::log(total) / runs[i]);
    if (i == 0 || score > bestscore) {
      best = i;
      bestscore = score;
    }
  }
  return best;
}

void rinsfixoutcome(int32_t *adjust, int status, double aux, double objout) {
  if (status == TVK_LOADED || objout < 1e100) return;
  if (status == TVK_NODE_LIMIT) {
    *adjust = std::min(*adjust, 0) + 1;
  } else if (aux <= 1 && (status == TVK_OPTIMAL || status == TVK_INFEASIBLE || status == TVK_INF_OR_UNBD ||
                          status == TVK_CUTOFF)) {
    *adjust = std::max(*adjust, 0) - 1;
  }
}

namespace {

// The factor a bandit RINS outcome asks the bandit fixing fraction to
// move by: below 1 (fix less) when the sub-MIP was easy, above 1 (fix
// more) when it ran into its limits.
double banditfactor(int status, double aux, double objout) {
  bool limit = status == TVK_TIME_LIMIT || status == TVK_WORK_LIMIT;
  if (objout >= 1e100) {
    if (status == TVK_NODE_LIMIT) return 0.95;
    if (limit) return 1.2;
    if (aux <= 1 && (status == 0 || status == TVK_OPTIMAL || status == TVK_INFEASIBLE ||
                     status == TVK_INF_OR_UNBD || status == TVK_CUTOFF))
      return 0.95;
    return 1.02;
  }
  if (aux <= 1) return 0.95;
  if (status == TVK_NODE_LIMIT) return 0.98;
  if (limit) return 1.02;
  return 1.0;
}

}  // namespace

void banditoutcome(int32_t *runs, double *logsum, int status, double aux, double objout) {
  if (status == TVK_LOADED) return;
  *runs += 1;
  *logsum += std::log(banditfactor(status, aux, objout));
}

void adaptrinsparams(MipWork *mip, int a, int b, double x) {
  if (a != 0) {
    double c = mip->rinsfixfrac + 0.01 * a;
    mip->rinsfixfrac = a > 0 ? std::min(c, 0.99) : std::max(c, 0.1);
  }
  if (b > 0) {
    // The geometric mean of the recorded factors.
    double c = std::exp(x / b) * mip->banditfixfrac;
    mip->banditfixfrac = c >= 0.99 ? 0.99 : std::max(c, 0.01);
  }
  if (hasqcornl(mip->model)) {
    mip->rinsfixfrac = std::max(mip->rinsfixfrac, 0.8);
    mip->banditfixfrac = std::max(mip->banditfixfrac, 0.8);
  }
  Env *env = mipenv(mip);
  double hw = env->Heuristics * mip->totalwork;
  if (env->MIPFocus == 4) {
    mip->rinsbudget = 0.8 * hw;
    mip->rins2budget = 0.1 * hw;
    return;
  }
  // An incumbent unchanged for this many nodes asks for the weighted RINS;
  // without one the test never holds.
  MipWork *top = mip->top;
  bool stale = getnodecount(top) - 12357 > getbestsolnode(top);
  if (stale || env->RINS > 0) mip->rinsbudget = 0.1 * hw;
}

}  // namespace tvk
