// Network cuts by arc contraction: node rows of any sense found by
// propagation from seed rows, every arc given a tail and a head node, and
// the arcs contracted one at a time, those whose binaries are largest at
// the point first. The oriented sum of the rows of each merged node set is
// a valid balance row; relaxed to binaries and strengthened, it is a cut
// when the point violates it.
#pragma once

#include <cstdint>

namespace tvk {

struct MipWork;
struct NodeHandle;
struct VbChoice;
struct WorkCounter;

// Queues the violated balance rows of contracted node sets (cut type 14);
// vb is the variable-bound choice of the round (may be null). *ncuts grows
// by the cuts queued. 0, 10001, or the status of a failing callee.
int sepnetcontract(NodeHandle *node, MipWork *mip, const double *x, const VbChoice *vb, int *ncuts,
                   WorkCounter *counter);

// Strengthens the row sum val x <= rhs over the global bounds (ind and val
// are rewritten in place) and queues it when x violates it by more than
// 0.05; *ncuts grows by one then. 0 or the status of strengthenrow or
// addsepcut.
int addnetknapcut(NodeHandle *node, int count, int32_t *ind, double *val, const double *x, int *ncuts,
                  WorkCounter *counter, double rhs);

}  // namespace tvk
