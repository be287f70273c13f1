// The blind heuristic: builds a solution before any relaxation is solved
// by fixing the integer columns one by one in a column order, each toward
// its relaxation value when that is integral, else toward the side on
// which fewer rows can be violated, with propagation after each fixing,
// and solves what is left as a sub-MIP.
#pragma once

#include <cstdint>

namespace tvk {

struct DomainStore;
struct MipWork;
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

// The column order of mode over the store's bounds: cols (room for every
// column of the record's model) receives *count columns; *count 0 when
// the mode has nothing to do on the model. 0 or 10001.
int blindorder(MipWork *mip, const DomainStore *store, int mode, int32_t *cols, int *count, WorkCounter *counter);

// What one run did, for looking into it: the rounds walked, the order
// each of the first two rounds walked, whether a budget or limit stopped
// it, and the status of its sub-MIP solve (-1 none).
struct BlindTrace {
  int rounds = 0;
  int stopped = 0;
  int substatus = -1;
  int count[2] = {0, 0};
  int32_t *order[2] = {nullptr, nullptr};  // the caller's arrays, one entry per column, or null
};

// blindheur that also fills trace (may be null).
int blindheurtraced(NodeHandle *node, WorkerContext *worker, int mode, double *objout, WorkTimer *budgettimer,
                    WorkCounter *counter, BlindTrace *trace);

}  // namespace tvk
