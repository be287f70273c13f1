// The hail-mary heuristic (code 22): a last attempt at any feasible point
// while the search has none.
#pragma once

namespace tvk {

struct NodeHandle;
struct RandState;
struct WorkCounter;
struct WorkerContext;

// *objout is the objective of the point it submitted, 1e100 none.
int hailmaryheur(NodeHandle *node, WorkerContext *worker, RandState *rand, double *objout, WorkCounter *counter);

}  // namespace tvk
