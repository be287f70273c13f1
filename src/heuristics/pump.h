// The feasibility pump: alternates between the relaxation and the nearest
// integral point until they meet (code 28, runs counted only).
#pragma once

namespace tvk {

struct MipRelax;
struct NodeHandle;
struct WorkCounter;

// 0 or an error code; what it finds goes to the search under code 28.
int feaspumpheur(NodeHandle *node, MipRelax *relax, WorkCounter *counter);

}  // namespace tvk
