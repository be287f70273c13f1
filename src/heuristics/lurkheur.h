// The lurking-bound heuristic (code 38): the bounds the search keeps for
// solutions below a threshold objective, applied together from the largest
// threshold down, prove a better lower bound or leave a small sub-MIP.
#pragma once

namespace tvk {

struct NodeHandle;
struct WorkCounter;

// Applies the global bound set's lurking bounds of the columns free in the
// node and raises the proven lower bound of the search where the tightened
// domain is empty or its sub-MIP bounds it. *objout (optional) receives
// the best objective the sub-MIP submitted (1e100 none). 0, 10001, or an
// error of the sub-MIP or the host's callback.
int lurkbdheur(NodeHandle *node, double *objout, WorkCounter *counter);

}  // namespace tvk
