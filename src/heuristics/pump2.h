// The randomised rounding pump (code 28): twenty rounds of random
// rounding with propagation from a node's relaxation point; the integer
// columns that rounded the same way in every round are fixed and the rest
// is left to a sub-MIP.
#pragma once

namespace tvk {

struct NodeHandle;
struct WorkCounter;

// 0 or an error code; what the sub-MIP finds goes to the search under
// code 28.
int slampumpheur(NodeHandle *node, WorkCounter *counter);

}  // namespace tvk
