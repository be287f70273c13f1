// Flow path cuts: paths of flow-conservation rows joined by continuous arcs
// whose flow a binary switches on through a variable upper bound. A path is
// grown greedily from every node row along arcs that carry flow at the
// relaxation point; the best prefix gives a path inequality when it is
// violated.
#pragma once

namespace tvk {

struct MipWork;
struct NodeHandle;
struct WorkCounter;

// Queues the violated flow path cuts of the record's model at x (columns
// first) with addsepcut, cut type 9; *ncuts grows by one for every cut
// queued, also when the work budget or a limit ends the search early. 0,
// 10001, or the nonzero result of addsepcut.
int sepflowpathcuts(NodeHandle *node, MipWork *mip, const double *x, int *ncuts, WorkCounter *counter);

}  // namespace tvk
