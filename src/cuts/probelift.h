// Probing-lift cuts: fractional binaries of the node's relaxation are set
// to 0 and to 1 while every column nonbasic at a bound with a significant
// reduced cost is held there, and the consequences are propagated over the
// rows through the other binaries. A probe that runs into an infeasible
// row shows that the value is impossible unless held columns leave their
// bounds; the conflict analysis finds which of them can repair it and by
// how much, and the cut states it.
#pragma once

#include <cstdint>

namespace tvk {

struct MipRelax;
struct NodeHandle;
struct WorkCounter;

// Separates probing-lift cuts (type 11) at the node's relaxation point x
// (columns first) and queues them with addsepcut; probes up to 100
// candidates with many set, else up to 30, and adds the cuts to *ncuts.
// Does nothing without a relaxation model holding an LP working record.
// 0, 10001 or the status of addsepcut.
int sepprobeliftcuts(NodeHandle *node, MipRelax *relax, const double *x, int many, int *ncuts,
                     WorkCounter *counter);

}  // namespace tvk
