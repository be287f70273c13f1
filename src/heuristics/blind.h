// The blind heuristic: builds a solution before any relaxation is solved
// by fixing the integer columns one by one in a column order, each toward
// its relaxation value when that is integral, else toward the side on
// which fewer rows can be violated, with propagation after each fixing,
// and solves what is left as a sub-MIP.
#pragma once

namespace tvk {

struct NodeHandle;
struct WorkerContext;
struct WorkTimer;
struct WorkCounter;

// One run in mode 0..4 (column orders: ascending index, descending index,
// coefficient ratio, nonzero count, smallest domain). budgettimer bounds
// the run and its sub-MIP; *objout (may be null) the objective the
// sub-MIP submitted, 1e100 none. 0, 10001 or the error of the sub-MIP
// steps.
int blindheur(NodeHandle *node, WorkerContext *worker, int mode, double *objout, WorkTimer *budgettimer,
              WorkCounter *counter);

}  // namespace tvk
