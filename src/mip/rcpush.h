// Reduced costs strengthened by moving row duals within their
// sign-preserving ranges: the input of the dual-push stages of reduced-cost
// fixing at the root and at the nodes.
#pragma once

#include <cstdint>

namespace tvk {

struct NodeData;
struct MipRelax;
struct WorkCounter;

// P (columns, then model rows, then the relaxation's cuts) receives the
// strengthened reduced costs, signed like reduced costs; F (may be null,
// one per column) 1 where the best value came from a row that is not tight
// at the bound point. 0 or 10001.
int pushdualredcost(NodeData **data, MipRelax *relax, double *P, int32_t *F, WorkCounter *counter);

}  // namespace tvk
