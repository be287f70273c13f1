// Relax-and-lift cuts: a tight row of the relaxation keeps its terms that
// are away from their relaxing bound, the others are relaxed to their
// bounds, and literals that conflict with the kept terms (through the
// clique tables and the implication list) are lifted back in.
#pragma once

namespace tvk {

struct MipWork;
struct NodeHandle;
struct WorkCounter;

// Separates relax-and-lift cuts (cut type 24) at the point x (columns,
// then row slacks) and queues them on the node; *ncuts grows by their
// number. 0, 10001 or the error of a service it calls.
int seprelaxliftcuts(NodeHandle *node, MipWork *mip, const double *x, int *ncuts, WorkCounter *counter);

}  // namespace tvk
