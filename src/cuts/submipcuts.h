// Cuts found by a one-node MIP solve of a copy of the problem: the copy's
// root cut loop works on the node's point and its cuts are taken over.
#pragma once

namespace tvk {

struct MipRelax;
struct NodeHandle;
struct WorkerContext;
struct WorkCounter;

// The search's model over the global bounds with the node's reduced costs
// as objective and one slack column per inequality row that has a nonzero
// dual, solved for one node; its cuts violated at x (slacks replaced by
// their rows) are queued with addsepcut and counted in *ncuts, and its
// solution is offered to the search. 0, 10001 or the first error of a
// model, attribute or solve call (the copy is freed on every way out).
int sepsubmipcuts(NodeHandle *node, WorkerContext *worker, const double *x, int *ncuts, WorkCounter *counter);

// The node relaxation without its rows of zero dual, made a MIP and solved
// for one node at the root; its cuts over the model's columns are queued
// and counted. Same statuses.
int seprelaxsubmipcuts(NodeHandle *node, MipRelax *relax, const double *x, int *ncuts, WorkCounter *counter);

}  // namespace tvk
