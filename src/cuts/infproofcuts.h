// Cuts from the rows that infeasibility proofs and conflict analysis leave
// in a worker's constraint set.
#pragma once

namespace tvk {

struct NodeHandle;
struct WorkerContext;
struct WorkCounter;

// Hands every stored row that x violates to the cut pool (type 13, the
// row's code as origin) and raises *ncuts by their number; nothing when the
// worker's rows belong to another MIP record.
int sepinfproofcuts(NodeHandle *node, WorkerContext *worker, const double *x, int *ncuts, WorkCounter *counter);

}  // namespace tvk
