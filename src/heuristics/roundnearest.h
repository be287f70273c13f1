// Nearest rounding of the node's relaxation solution, with an optional
// repair of the constraints the rounding broke by single-column moves.
#pragma once

namespace tvk {

struct NodeHandle;
struct WorkerContext;
struct WorkCounter;

// Code 7. repair allows the repair search, bounded by budget work units.
// *objout (may be null) the objective submitted, 1e100 none. 0, 10001 or
// an error of the repair or the submission.
int roundnearestheur(NodeHandle *node, WorkerContext *worker, int repair, double *objout, WorkCounter *counter,
                     double budget);

}  // namespace tvk
