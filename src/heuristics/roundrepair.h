// Rounding with ordered repair: rounds the fractional columns of the
// node's relaxation solution in a direction that keeps protected rows
// satisfied, repairs SOS constraints and, with the search's repair order,
// the rows the rounding broke; no LP solve.
#pragma once

namespace tvk {

struct NodeHandle;
struct WorkerContext;
struct WorkCounter;

// Code 6. useorder enables the repair order. *objout (may be null) the
// objective submitted, 1e100 none. 0, 10001 or an error of the submission.
int roundrepairheur(NodeHandle *node, WorkerContext *worker, double *objout, int useorder, WorkCounter *counter);

}  // namespace tvk
