// MIP-separation cuts (cut type 34 for timers and statistics): a small MIP,
// "sepmip", chooses multipliers of the model's rows and a cover of the
// binaries of the aggregated row at the same time, so that the cover
// inequality is violated at the node's point. Every solution it reports is
// turned back into the aggregated row, relaxed to a binary knapsack and
// lifted; the cuts are queued as knapsack cover cuts (type 3).
#pragma once

namespace tvk {

struct MipWork;
struct NodeHandle;
struct WorkCounter;

// One separation at the node's point x (columns first). *ncuts grows by
// one per cut queued. 0, 10001, or the first nonzero status of the model
// building, callback forwarding, solve, attribute queries, lifting or
// addsepcut (cuts queued before it stay queued). A sub-MIP that ends
// without a solution or with a solution that gives no cut is no failure.
int sepmipcuts(NodeHandle *node, MipWork *mip, const double *x, int *ncuts, WorkCounter *counter);

}  // namespace tvk
