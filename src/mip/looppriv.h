// State the node loop keeps across nodes and rounds, shared by the
// sequential loop (nodeloop.cpp) and the deterministic rounds (rounds.cpp).
#pragma once

#include "mip/nodeloop.h"
#include "mip/workerctx.h"
#include "runtime/vtime.h"

namespace tvk {

struct ThreadData;
struct ThreadTask;

struct NodeLoop {
  MipWork *mip;          // the top record
  WorkCounter *counter;  // the caller's counter (worker 0 works on it)
  ThreadData *td;
  double opttol;
  ThreadTask **tasks = nullptr;  // per worker; entry 0 stays null
  MipWork *pcowner = nullptr;    // the record the pseudo-cost snapshots copy
  PseudoCostSet *pcsnap[3] = {nullptr, nullptr, nullptr};
  MeterSnapshot *snap = nullptr;
  WorkCounter roundstart{};
  double F = 1.0;
  double prevD = -1.0;
  double W = 0.0;
  double Wn = 0.0;
  bool skiprestart = false;
};

// The nodes a failing step still holds go back to the search, so that the
// open-node set stays complete for the free that follows.
void handbacknodes(WorkerContext *worker, NodeHandle *node, NodeHandle **children);
// The housekeeping both modes run after a node or a round: cut-list upkeep,
// scenario checks and node files (each only where it has work to do).
int loophousekeeping(MipWork *active, MipWork *mip, WorkCounter *counter);
// The infeasibility-proof mode for the next node or round.
void setinfproofmode(MipWork *active, WorkCounter *counter);
// 1 when the open-node set may hold parked nodes.
int mayholdparked(MipWork *active);
// The status an unbounded node relaxation ends the search with: unbounded
// (5) once an integer point is known, else infeasible or unbounded (4),
// since an unbounded relaxation alone does not show that the model has an
// integer point.
int unboundedstatus(MipWork *mip);
// The parallel rounds; 0 or an error code.
int runrounds(NodeLoop &L);
// Frees the pseudo-cost snapshots.
void freepcsnapshots(NodeLoop &L);

}  // namespace tvk
