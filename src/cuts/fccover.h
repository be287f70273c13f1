// Fixed-charge exact-cover cuts. A row relaxed over binaries through
// variable bounds leaves some room above its minimum activity; when the
// integer entries with the smallest slacks at the point use up exactly that
// room at their far bounds, every other entry sits at its near bound, so a
// fixed-charge arc of the row carries no flow and its binary (of positive
// cost, bounding nothing else) may be zero. The cut bounds the binary by
// the slack of the cover. It keeps an optimal solution rather than every
// feasible one, so it needs dual reductions.
#pragma once

namespace tvk {

struct MipWork;
struct NodeHandle;
struct VbChoice;
struct WorkCounter;

// Queues the violated exact-cover cuts of the record's model rows at x
// (cut type 14); vb is the variable-bound choice of the round (may be
// null: no substitution). *ncuts grows by the cuts queued. 0, 10001, or the
// status of addsepcut.
int sepfixchargecover(NodeHandle *node, MipWork *mip, const double *x, const VbChoice *vb, int *ncuts,
                      WorkCounter *counter);

}  // namespace tvk
