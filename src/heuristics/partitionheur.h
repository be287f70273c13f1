// The heuristics over the user's column partitions (the Partition
// attribute, heuristic code 53): partitionheur improves the incumbent by
// solving, partition by partition, the freed part of the model as a
// sub-MIP on the thread pool; partitiondive fixes a random set of
// partitions at the incumbent and completes the point by propagation.
//
// Partition numbers: negative, the column is never freed; 0, it is free in
// every job; k >= 1, it is freed by the jobs of partition k.
#pragma once

namespace tvk {

struct NodeHandle;
struct RandState;
struct WorkCounter;
struct WorkerContext;

// Rounds of sub-MIP jobs at node while the search runs and an incumbent
// exists; mark is 1 when called after the tree search, else 0. objout
// (optional) receives the incumbent objective when the heuristic lowered
// it, else 1e100. 0 or an error code.
int partitionheur(NodeHandle *node, int mark, double *objout, WorkCounter *counter);

// Fixes the columns of random partitions toward the incumbent (else the
// guide solution) and completes the point by fix-and-propagate within
// worklimit work units. objout (optional): the objective submitted, 1e100
// none. 0 or an error code.
int partitiondive(NodeHandle *node, WorkerContext *worker, RandState *rand, double *objout, WorkCounter *counter,
                  double worklimit);

}  // namespace tvk
