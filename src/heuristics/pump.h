// The feasibility pump: alternates between the relaxation and the nearest
// integral point until they meet (code 28). It runs only with a positive
// PumpPasses, on a node with a basis, and hands what it finds to the
// search through the sub-MIP service.
#pragma once

namespace tvk {

struct MipRelax;
struct NodeHandle;
struct WorkCounter;

// 0 or an error code; what it finds goes to the search under code 28.
int feaspumpheur(NodeHandle *node, MipRelax *relax, WorkCounter *counter);

}  // namespace tvk
