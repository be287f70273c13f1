// Partition relax-and-fix (heuristic code 43): builds a point from scratch
// along the partition numbers of the columns. One sub-MIP per partition
// keeps that partition's integer columns, relaxes the partitions still to
// come to continuous columns and holds the ones already solved at the
// values found for them; the last partition is completed by
// fix-and-propagate instead of a sub-MIP.
#pragma once

namespace tvk {

struct NodeHandle;
struct WorkerContext;
struct WorkCounter;

// Walks the partitions that hold an integer column in ascending order
// (direction 1) or descending order (any other value). objout, when given,
// receives the objective of the point submitted (1e100 none). 0 also when
// a step finds nothing (its log line says why), 10001, or the error of a
// model call.
int partrelaxfixheur(NodeHandle *node, WorkerContext *worker, int direction, double *objout, WorkCounter *counter);

}  // namespace tvk
