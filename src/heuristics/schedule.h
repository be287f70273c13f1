// The heuristic scheduler: which primal heuristics run at the root and at
// the nodes of the search, in which order, how often and with how much
// work. It keeps no state of its own; budgets derive from the search's
// work meters and the Heuristics parameter, and every heuristic runs under
// its own timer and is counted in the caller's statistics.
#pragma once

#include <cstdint>

namespace tvk {

struct Model;
struct MipRelax;
struct MipWork;
struct NodeHandle;
struct WorkerContext;
struct WorkTimer;
struct WorkCounter;

// The main sequence at a node whose relaxation was solved (status 2), and
// at the root after the cut rounds (rootfinal 0) and once more at its end
// (rootfinal 1). rinsfixadjust, banditruns and banditlogsum collect the
// RINS outcomes for adaptrinsparams; rinsallow holds the four switches of
// RINS modes 0, 1, 2 and the bandit RINS. nodecount and itercount are the
// search's explored nodes and simplex iterations (0 nodes at the root).
// meters are the caller's phase meters, heurtimers its heuristic timers by
// code, stats its statistics. 0, or 10001 or 10011 from a heuristic; any
// other error of a heuristic ends the call quietly.
int runheuristics(NodeHandle *node, WorkerContext *worker, MipRelax *relax, int rootfinal, int32_t *rinsfixadjust,
                  int32_t *rinsallow, int32_t *banditruns, double *banditlogsum, double nodecount, double itercount,
                  WorkTimer *meters, WorkTimer *heurtimers, double *stats, WorkCounter *counter);
// The heuristics that need no relaxation solution (improvement of a start,
// the binary heuristic, the blind heuristic in its five modes); full is 1
// for the early root call, whose budget is four times the others'.
int runblindheurs(NodeHandle *node, WorkerContext *worker, int full, WorkTimer *heurtimers, double *stats,
                  WorkCounter *counter);
// 1 when the heuristics must stop: a worker in a parallel round past its
// heuristic work limit, or the search's limits.
int heurstop(MipWork *mip, WorkerContext *worker, WorkCounter *counter);
// Projects point (over the model's columns) onto the record's current
// global bounds and, when that changed it, submits the projection (repaired
// when it violates the model) under code with the re-submission mark.
// 0, 10001 or an error of the repair or the submission.
int resubmitincumbent(Model *model, MipWork *mip, NodeHandle *node, const double *point, int code,
                      WorkCounter *counter);

// ---- The pure rules of the schedule -----------------------------------------

// Size class 0..5 of a root with rows and cols (the nearest class centre,
// ties to the later class), and the multiplier of its budget fraction.
int rootsizeclass(double rows, double cols);
double rootsizemult(int cls);

// Whether rotation code runs at node count n by its place in the tree (the
// root, the final root call, the residues at nodes); the conditions on
// parameters, incumbent and model are not part of this test.
int rotationslot(int code, uint32_t n, int atroot, int rootfinal);

// Budget fractions f and g at a node: H the Heuristics parameter, W the
// search's work, w4 the heuristics meter's work, q the closed share of the
// gap between the root bound and the cutoff, sinceinc the nodes since the
// incumbent was found (1e100 none), nodecount the explored nodes.
void nodefractions(double H, double W, double w4, double q, double sinceinc, double nodecount, double *f,
                   double *g);

// The budgets of one call: B for all heuristics (meter 4), T from which
// the RINS allowances derive, Rr of RINS modes 0 and 1, Rb of the bandit
// RINS.
struct HeurBudgets {
  double B, T, Rr, Rb;
};
// f, g the fractions, W the search's work, quickdive the record's flag,
// submip 1 in an inner solve, fewint 1 when under 1% of the columns are
// integer, nodestaken the nodes taken so far, threads the search's.
HeurBudgets heurbudgets(double H, int quickdive, double f, double g, double W, int submip, int fewint,
                        double nodestaken, int threads);

// Test hook: when set, it is asked before every heuristic the scheduler
// would run, with the heuristic code; a nonzero answer stands for the
// heuristic's result and the heuristic is not called. Null restores the
// plain schedule.
using HeurInjectFn = int (*)(int code);
void setheurinject(HeurInjectFn fn);

}  // namespace tvk
