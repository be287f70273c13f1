// The int2bin heuristic (code 34): on models made mostly of general
// integers, the columns whose relaxation value lies in [0, 1] are
// restricted to {0, 1} in a copy of the working model, which is presolved
// and solved as a small sub-MIP; a point of the copy is a point of the
// model, since the copy only narrows bounds.
#pragma once

namespace tvk {

struct NodeHandle;
struct WorkerContext;
struct WorkCounter;

// Runs at node (whose relaxation solution it reads) within the work budget
// and submits a feasible point of the copy under code 34. Verbose mode
// (top level, TORV_PAR_INT2BINNODES > 0, no node explored yet) logs its
// progress, skips the eligibility share test and runs with that node
// limit and no work limit. 0, 10001 or the first error of a callee; the
// copy is freed on every path.
int int2binheur(NodeHandle *node, WorkerContext *worker, WorkCounter *counter, double budget);

}  // namespace tvk
