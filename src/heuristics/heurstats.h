// Heuristic codes, the meters and statistics counters they select, the
// variant bandit of the bandit RINS, the outcome rules of the RINS
// sub-MIPs and the adaptation of the RINS fixing fractions and budgets.
//
// Every primal heuristic of the search has a code 0..55. The code picks
// its timer (heurmeters[code] of the MIP record or worker), its two
// statistics counters (runs, and runs that reported a solution) and tags
// every solution it submits; the improvement heuristic adds
// HEUR_IMPROVED to the code of a point it improved, and an incumbent
// re-submitted after projection onto tightened bounds carries
// HEUR_RESUBMITTED on top of its code.
#pragma once

#include <cstdint>

namespace tvk {

struct WorkTimer;
struct WorkCounter;

enum HeurCode : int {
  HEUR_MIPSTART = 4,  // solutions of the MIP start processing (not a scheduled heuristic)
  HEUR_BLIND = 5,
  HEUR_ROUNDREPAIR = 6,
  HEUR_ROUNDNEAREST = 7,
  HEUR_FIXROUNDED = 8,    // fix-list heuristics: codes 8, 9, 12, 14, 37, 55
  HEUR_FIXCONTINUOUS = 9,
  HEUR_SHORT = 10,
  HEUR_BINARY = 11,
  HEUR_FIXINTEGRAL = 12,  // shared by two fix-list heuristics
  HEUR_GREEDYFIX = 13,
  HEUR_FIXESTIMATE = 14,
  HEUR_LAGRANGE = 15,
  HEUR_GREEDY = 16,
  HEUR_HINT = 17,
  HEUR_RINSDIVE = 18,
  HEUR_FIXANDDIVE1 = 19,  // one code per dive rule: 19, 20, 21
  HEUR_FIXANDDIVE2 = 20,
  HEUR_FIXANDDIVE3 = 21,
  HEUR_HAILMARY = 22,
  HEUR_RINSFIX = 23,  // RINS modes 0 and 1
  HEUR_RINSWEIGHT = 24,
  HEUR_RINSFIX2 = 25,  // RINS mode 2
  HEUR_RINSPOOL = 26,
  HEUR_NOREL = 27,  // timer only, no statistics
  HEUR_FEASPUMP = 28,
  HEUR_ZEROOBJ = 29,
  HEUR_REDCOST = 30,
  HEUR_MINREL = 31,
  HEUR_FIXEDCHARGE = 33,
  HEUR_INT2BIN = 34,
  HEUR_ELASTIC = 36,
  HEUR_FIXROOTRANGE = 37,
  HEUR_LURKBD = 38,
  HEUR_BANDITRINS = 39,
  HEUR_CARDTWOOPT = 41,
  HEUR_IMPROVE = 42,
  HEUR_PARTRELAXFIX = 43,
  HEUR_INFIMPROVE = 44,
  HEUR_SETPARTITION = 45,
  HEUR_QUBO = 46,
  HEUR_NLP1 = 47,  // the NLP heuristic, one code per variant: 47..50
  HEUR_NLP2 = 48,
  HEUR_NLP3 = 49,
  HEUR_NLP4 = 50,
  HEUR_UNDERCOVER = 51,
  HEUR_QUBORANK2 = 52,
  HEUR_PARTITION = 53,
  HEUR_FIXVALUE = 55,
  NUM_HEUR_CODES = 56
};

// Marks added to a solution's source code.
constexpr int HEUR_IMPROVED = 0x400;
constexpr int HEUR_RESUBMITTED = 0x2000;

// The heuristic code of a solution source, marks removed.
inline int heurbasecode(int source) { return source & ~(HEUR_IMPROVED | HEUR_RESUBMITTED); }

// Phase meters of the heuristics (indices into the 23 phase meters): all
// heuristics together, the RINS family by code, and the NLP heuristics.
enum HeurMeter : int {
  METER_HEURISTICS = 4,
  METER_RINSFIX = 5,
  METER_RINSWEIGHT = 6,
  METER_RINSFIX2 = 7,
  METER_RINSPOOL = 8,
  METER_BANDITRINS = 9,
  METER_NLPHEUR = 10,
};

// The group phase meter a heuristic code runs under besides its own timer
// (RINS family and NLP heuristics), -1 for every other code.
int heurgroupmeter(int code);

// Statistics entries of the search statistics array.
constexpr int NUM_BANDIT_VARIANTS = 6;
constexpr int STAT_NLPRUNS = 21;  // 2e9 once the NLP heuristic switched itself off
constexpr int STAT_NLPCLEAN = 22;  // counted NLP runs that ended without a limit or numeric trouble
constexpr int STAT_NLPFOUND = 23;  // counted NLP runs that found a point
constexpr int STAT_NLPSKIPPED = 24;  // NLP runs not counted, and choices that skipped code 49 for lack of budget
inline int heurrunstat(int code) { return 39 + code; }
inline int heursolstat(int code) { return 95 + code; }
inline int banditrunstat(int variant) { return 227 + variant; }
inline int banditwinstat(int variant) { return 233 + variant; }

// Brackets one heuristic call: the group meter (when the code has one) is
// started first and stopped last, so it holds the heuristic timer inside.
void startheurmeters(WorkTimer *meters, WorkTimer *heurmeters, int code, const WorkCounter *counter);
void stopheurmeters(WorkTimer *meters, WorkTimer *heurmeters, int code, const WorkCounter *counter);

// One run of heuristic code k: runs + 1, and successes + 1 when it
// reported a solution (objout below 1e100). Code 27 keeps no statistics.
void countheurrun(double *stats, int code, double objout);
// One run of bandit variant v, counted the same way.
void countbanditrun(double *stats, int variant, double objout);

// UCB1 over n variants with successes as rewards: the first variant that
// never ran, else the one of largest wins/runs + sqrt(2 ln N / runs)
// (N all runs), ties to the lowest index. wins and runs are the bandit
// statistics entries (from banditwinstat(0) and banditrunstat(0)).
int banditchoose(int n, const double *wins, const double *runs);

// Outcome of a RINS mode 1 sub-MIP (status as the sub-MIP solve reports
// it, aux its auxiliary value, objout its objective, 1e100 none) folded
// into *adjust: node limits ask for more fixing, quick proofs for less.
void rinsfixoutcome(int32_t *adjust, int status, double aux, double objout);
// Outcome of a bandit RINS sub-MIP: one more run and ln of the factor the
// outcome asks the bandit fixing fraction to move by.
void banditoutcome(int32_t *runs, double *logsum, int status, double aux, double objout);

// adaptrinsparams (heuristics/heuristics.h) consumes the accumulators the
// two routines above fill.

}  // namespace tvk
