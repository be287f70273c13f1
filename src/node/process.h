// Processing one node of the branch-and-cut search, from its local bounds
// to the final relaxation result and the steps after it, and finishing a
// processed node: putting it back into a node store, keeping it as an
// inner node of the tree, or freeing it.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct MipWork;
struct NodeSet;
struct AdaptCons;
struct MipRelax;
struct NodeData;
struct NodeHandle;
struct WorkerContext;
struct WorkCounter;

// Processes the node: its status tells the driver whether to branch or to
// finish it. The handle may move. 0 or an error code.
int processnode(NodeHandle **node, WorkerContext *worker, MipRelax *relax);
// The steps after the node's relaxation rounds (run by processnode); nchg0
// is the number of general bound changes the node had when its processing
// started.
int postsolvenode(NodeHandle **node, WorkerContext *worker, MipRelax *relax, int nchg0);
// Merges the node's relaxation values into the running per-column minimum
// and maximum and the per-row minimum of the slacks (the worker's arrays in
// parallel search, else the record's).
int recordlpranges(NodeData *data, WorkerContext *worker);
// Puts a node of status 7, 8 or 10 back into a node store (or frees it when
// it cannot beat the cutoff) and clears *node; any other node is left.
int requeuenode(NodeHandle **node, MipWork *mip, WorkerContext *worker);

// Node statistics of a worker (WorkerContext::nodestats).
enum WorkerNodeStat : int {
  NST_PROPAGATED = 0,
  NST_PROPINFEASIBLE = 1,
  NST_PROBECALLS = 2,
  NST_PROBESUCCESS = 3,
  NST_DUALFIXCALLS = 4,
  NST_DUALFIXSUCCESS = 5,
  NST_LEAVES = 6,
  NST_LEAVESONES = 7,
  NUM_NODE_STATS = 8
};

// ---- Services of other parts of the search, until they are in place -----

// The column starts of the entries of the relaxation's adaptive rows.

}  // namespace tvk
