// One cut separation round on the relaxation of a node: which cut families
// run, the effort limiter that switches off automatic families whose work
// has not paid, the preparations the knapsack-type separators share, and
// the separators in their fixed order. Cut types index the timers (38, the
// last one timing the preparations) and the statistics (two doubles per
// type: separator calls, then calls that queued a cut).
#pragma once

#include <cstdint>

#include "cuts/cuts.h"

namespace tvk {

struct KnapsackPrep;
struct MipRelax;
struct NodeData;
struct NodeHandle;
struct WorkerContext;
struct WorkTimer;

// A round number of at least CUT_NODE_ROUND is a round at a node (the node
// processing passes it); smaller numbers are root rounds.
constexpr int CUT_NODE_ROUND = 100;

// One separation round at the node's relaxation point. worker: the
// calling worker at nodes, null at the root; *ncuts grows by the cuts
// queued; timers (38) and stats (2 per cut type) may be null. 0 (also when
// a MIP limit ends the round), 10001, or the first nonzero status of a
// separator or preparation (cuts queued before it stay queued).
int separatecuts(NodeHandle *node, MipRelax *relax, WorkerContext *worker, int round, int *ncuts,
                 WorkTimer *timers, double *stats, WorkCounter *counter);

// Clears *on when cut type `type` has spent much work for too few cuts
// (totalwork: the total work of the MIP search).
void limitcuteffort(NodeData *data, WorkTimer *timers, double *stats, int type, int *on, WorkCounter *counter,
                    double totalwork);

// The outer-approximation cuts of the quadratic rows (cut type 17).
int sepquadoacuts(NodeHandle *node, int *ncuts, WorkTimer *timers, double *stats, WorkCounter *counter);

// The on/off switches of the families for one round, in call order, with
// the levels handed to the aggregation separator (mir, flowcover, strongcg,
// mixing, and the cover, master knapsack and GUB levels on aggregated
// rows), the Gomory round limit G (Gomory runs when round < G) and rank
// limit S.
struct CutSwitches {
  int cover, implied, projimplied, dualimplied, clique, gub, flowpath, master;
  int mir, flowcover, strongcg, mixing;
  int aggcover, aggmaster, agggub;
  int network, zerohalf, modk;
  int gomory, widesplit, lap, pairvar, probelift, infproof, rlt, relaxlift, bqp, psd;
  int mipsep, submip, relsubmip, disagglp, symm, weaksymm;
  int G, S;
};

// The switches of a round by the family rules, then the effort limiter
// when timers and stats are both given (totalwork as for limitcuteffort).
// Families whose separators are not built are left as the rules say.
void cutroundswitches(NodeHandle *node, WorkerContext *worker, int round, WorkTimer *timers, double *stats,
                      WorkCounter *counter, double totalwork, CutSwitches *out);

// Test hook: replaces the knapsack cover separator of the rounds (null
// restores it).
using CoverSeparator = int (*)(NodeHandle *node, MipWork *mip, WorkerContext *worker, const double *x,
                               const double *redcost, const VbChoice *vb, const KnapsackPrep *prep, int useconsset,
                               int32_t *rowcut, int *ncuts, WorkCounter *counter);
void setcoverseparator(CoverSeparator sep);

}  // namespace tvk
