// Two heuristics that settle a node's relaxation point greedily: the greedy
// row heuristic moves, row by row, the column with the most room toward the
// row's need, fixes the remaining integer columns at their rounded values
// and solves the rest as a sub-MIP; lower-bound fixing fixes the columns
// the relaxation leaves at their global lower bound.
#pragma once

namespace tvk {

struct NodeHandle;
struct WorkerContext;
struct WorkCounter;

// Code 16 (mode 0, the only mode the search uses) at node; budget caps
// the work budget of the store and the sub-MIP. objout gets the best
// objective submitted (1e100 none). 0, 10001 or a callee's error.
int greedyheur(NodeHandle *node, WorkerContext *worker, int mode, double *objout, WorkCounter *counter, double budget);

// Code 13: when at least share of the columns sit at their global lower
// bound in the node's relaxation, fixes them there (largest reduced cost
// first) with propagation and completes the point. objout as above.
int greedyfixheur(NodeHandle *node, WorkerContext *worker, double *objout, WorkCounter *counter, double share);

}  // namespace tvk
