// The general IIS driver: it learns about the model only by solving
// reduced copies, and shrinks the set of members (the model's IisResult)
// until every member left is known to be needed.
//
// Elements are numbered as in iis/iisresult.h: columns 0..n-1 (bit 1 the
// lower, bit 2 the upper bound kept), then linear, SOS, quadratic and
// general constraints (nonzero: kept); N = n + m + s + q + g. A drop index
// names one bound or constraint to leave out of a test: j the lower bound of
// column j, n + j its upper bound, 2n + i linear constraint i, 2n + m + k SOS
// k, and so on through the quadratic and general constraints; -1 none.
//
// Test results: 2 the subset is feasible, 3 infeasible, 12 the sub-solve
// claims feasibility but its point violates the copy by more than 1000
// times the tolerances; any other solver status is undecided.
#pragma once

#include <cstdint>

#include "runtime/numeric.h"

namespace tvk {

struct Env;
struct Model;
struct WorkCounter;

constexpr int IIS_RESULT_DOUBTFUL = 12;
constexpr int IIS_NO_BUDGET = 2000000000;

// ---- Subset tests and bookkeeping (iistest.cpp) --------------------------

// Solves a copy of the model that keeps only subset (minus drop) with no
// objective. x (n entries, or null) receives the copy's point when the
// status is 2. fwdcb forwards the host's callback; threads > 0 caps the
// copy's Threads; copylog sends the copy's log to the model's. suberr
// (or null) receives 10020/10021 when the sub-solve failed so (the status is
// then 2); nodes (or null) the copy's node count. 0 or an error code.
int testsubset(Model *model, double *x, const int32_t *subset, int64_t drop, int fwdcb, int threads, int copylog,
               int *status, double nodelimit, int *suberr, double *nodes, WorkCounter *counter);
// Counts over the members: max counts members, min those also confirmed
// (null: none). Constraints of all kinds count one each, bounds per bit.
void countiis(Model *model, const int32_t *confirmed, int *cmin, int *cmax, int *bmin, int *bmax);
// members |= forced (bitwise over columns; any nonzero sets 1 elsewhere).
// *same (or null) = 1 when members then equals the forced set. 0.
int mergeiis(Model *model, const int32_t *forced, int *same);
// 1 when the model's IIS is minimal and was computed under force flags
// equal to the current ones (a missing array counts as all -1).
int canreuseiis(Model *model);
// Replaces *dst by a copy of count entries of src (null when src is null
// or count <= 0). 0 or 10001.
int copyintarray(Env *env, int64_t count, int32_t **dst, const int32_t *src);
// After a test of the members: status 2 restores the snapshot (10014 when
// it equals the members), any other status takes a new snapshot.
int backtrackiis(Model *model, int32_t *snapshot, int status, int *backtracked);
// Tests the members as they are and backtracks when they turn feasible.
int recheckiis(Model *model, int32_t *snapshot, int *backtracked, WorkCounter *counter);
// One row of the progress table (with its header first) at most once per
// DisplayInterval unless forced, then the where-9 callback. guesses (two
// entries, or null) are the size estimates; *state the last slot printed,
// -1 before the first row. The callback's result.
int printiisprogress(Model *model, const int32_t *confirmed, const int *guesses, int force, int *state,
                     WorkCounter *counter);

// ---- Size estimation (iisestimate.cpp) -----------------------------------

// The outcome of one removal test: N members of the phase's kind, w of them
// removed, U undecided, outcome 3 (stayed infeasible) or 2 (feasible).
struct IisObs {
  int32_t N, w, U, outcome;
};
// A ring of observations; fill count max(cap * wrapped, head + 1). A batch
// of new records uses the same layout.
struct IisObsRing {
  IisObs *rec = nullptr;
  int32_t cap = 0;
  int32_t head = -1;
  int32_t wrapped = 0;
};
int32_t ringfill(const IisObsRing &r);
// State of the maximum-likelihood estimator, reset at each phase start.
struct IisEstimator {
  int32_t k3 = 0;
  int32_t lower = -1, upper = -1;
  int32_t lo = -1, up = -1;
  double llo = 0, lup = 0, slo = 0, sup = 0;
};
// Work per test over the last cap tests.
struct IisWindow {
  double *rec = nullptr;
  int32_t cap = 0;
  int32_t head = -1;
  int32_t wrapped = 0;
  double sum = 0;
};

// Estimate of the IIS size from the ring plus the new batch (stored into
// the ring). status (or null): 2 within the evaluation cap, 7 when used up.
int mleestimate(IisObsRing *ring, const IisObsRing *batch, IisEstimator *state, int min, int max, int cap, int *guess,
                int *evaluations, int *status);
// Log-likelihood and its derivative in K of the ring's records between
// positions first and last (wrapping; -1, -1 all) if the IIS has K members.
double mleloglik(int K, const IisObsRing *ring, int first, int last);
double mlescore(int K, const IisObsRing *ring, int first, int last);
// Probability that w members drawn from U undecided, D of them removable,
// are all removable (Stirling's formula).
double mleratio(int w, int D, int U);
// Early size guess from the share of tests that stayed infeasible.
void heuristicguess(int phase, int *guesses, int min, int max, int refmax, int tests, int feasible, int groupsize);
// Estimated removable fraction f of the undecided elements and the best
// group size r (returned).
int estimateremovable(const int *ccounts, const int *bcounts, const int *guesses, int phase, int *max, int *min,
                      int *guess, double *f);
// Appends the batch (values of batchcount entries) and gives the average.
void updatewindow(IisWindow *window, const double *batch, int batchcount, double *average);

// ---- Reductions without solves (iisreduce.cpp) ---------------------------

// Drops member rows that are redundant or that follow a row the bounds
// already prove infeasible. order 0 shortest rows first, 1 longest first.
int propagatecandidates(Model *model, const int32_t *confirmed, int order, WorkCounter *counter);
// Drops every member bound that no member constraint can use.
int prunebounds(Model *model);
// Drops the member bounds that the member rows imply.
int dropimpliedbounds(Model *model, WorkCounter *counter);

// ---- The state every filter shares ---------------------------------------

struct IisRun {
  Model *model = nullptr;
  Env *env = nullptr;
  WorkCounter *counter = nullptr;
  int32_t n = 0, m = 0, s = 0, q = 0, g = 0;
  int64_t N = 0;
  int32_t *confirmed = nullptr;
  // A copy of the last members verified infeasible; null when checking is
  // off (TORV_PAR_IISCHECK 0).
  int32_t *snapshot = nullptr;
  // Per element: inconclusive tests that involved it.
  int32_t *scores = nullptr;
  int guesses[2] = {-1, -1};
  int progress = -1;   // last progress slot printed
  int compstate = -1;  // listed components at the last component run
  double initialnodes = 0, lastnodes = 0;
  int T = 1;  // thread count
  IisObsRing ring;
  IisEstimator est;
  IisWindow winS, winP;
  double avgS = 0, avgP = 0;
};

// The members array of the run's model.
int32_t *iismembers(Model *model);
// The model's random stream.
RandState *iisrand(Model *model);

// ---- Components and graph moves (iiscomp.cpp, iisgraph.cpp) -------------

// Tests components of the members and drops those that cannot hold the
// IIS (constraint phase).
int componentfilter(IisRun &run, double nodelimit);
// Drops every component but the one holding element (no test).
int restricttocomponent(Model *model, const int32_t *confirmed, int64_t element, WorkCounter *counter);
// Removes a small vertex separator of the member constraints when the
// rest stays infeasible.
int separatorsplit(IisRun &run, double nodelimit);
// Tests a connected set grown around the confirmed constraints alone.
int growsubset(IisRun &run, double nodelimit);

// ---- Candidates (iiscand.cpp) --------------------------------------------

// Undecided members of a phase (0 constraints: element index; 1 bounds: j
// for a lower bound, ~j for an upper bound), fewest inconclusive results
// first, ties at random. list holds max(m+s+q+g, 2n) entries.
int sortiiscandidates(Env *env, Model *model, const int32_t *scores, const int32_t *confirmed, int phase, int *count,
                      int *list);
// After a feasible test with point x: a single violated member constraint
// is confirmed, a few (at most limit) are tested one by one.
int filterviolated(IisRun &run, const double *x, int limit, double nodelimit);
// The drop index of a candidate entry of the phase.
int64_t candidatedrop(const IisRun &run, int phase, int entry);

// ---- Filters (iisfilter.cpp, iisparallel.cpp) ----------------------------

struct IisFilterOut {
  int listed = 0;        // candidates listed
  int tests = 0;         // tests made
  int inconclusive = 0;  // results neither 2 nor 3
  int iterations = 0;    // groups tested (random filter)
  int numtrouble = 0;    // every test was doubtful
};
int deletionfilter(IisRun &run, int phase, int budget, double nodelimit, IisFilterOut *out);
int parallelfilter(IisRun &run, int phase, int budget, double nodelimit, IisFilterOut *out);
int randomfilter(IisRun &run, int phase, int budget, double nodelimit, IisFilterOut *out);

// ---- The phase loop (iisphases.cpp) --------------------------------------

int runiisphases(IisRun &run);

}  // namespace tvk
