// Dual implied-bound cuts: a binary whose objective coefficient pushes it
// to one bound leaves that bound in an optimal solution only when one of
// the rows it helps cannot be met by its other columns alone. Each such
// row, read as "the others fall short", is normalised into a measure that
// is 0 over the bounds and at least 1 where the row needs the binary; the
// largest coefficients of these measures bound the binary.
#pragma once

namespace tvk {

struct MipWork;
struct NodeHandle;
struct WorkCounter;

// Separates dual implied-bound cuts (cut type 31) at the point x (columns,
// then one slack per model row) and queues them on the node; *ncuts grows
// by their number. The cuts keep every optimal solution but not every
// feasible point, so nothing is separated while DualReductions is 0. 0,
// 10001, or the error of strengthenrow or addsepcut.
int sepdualimplbd(NodeHandle *node, MipWork *mip, const double *x, int *ncuts, WorkCounter *counter);

}  // namespace tvk
