// The reduced-cost restricted sub-MIP: a copy of the node's relaxation LP
// as a MIP, restricted by the relaxation's dual information (columns with
// a reduced cost fixed at their nearer bound, inequality rows with a dual
// made equalities) and solved as an inner MIP.
#pragma once

namespace tvk {

struct MipRelax;
struct NodeHandle;
struct WorkerContext;
struct WorkCounter;

// Code 30. *objout (may be null) the objective submitted, 1e100 none.
// 0, 10001 or the first error of a model call.
int reducedcostheur(NodeHandle *node, WorkerContext *worker, MipRelax *relax, double *objout, WorkCounter *counter,
                    double budget);

}  // namespace tvk
