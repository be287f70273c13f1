// The elastic-rows heuristic (code 36) of the root: in a copy of the
// working model without objective, every inequality row over continuous
// columns only gets an elastic column that lets it be violated at a price
// of one per unit; the copy minimises the total elasticity, and a point
// with (almost) none is a point of the model.
#pragma once

namespace tvk {

struct NodeHandle;
struct WorkCounter;

// The share of the rows that may be elastic, by the number of restarts
// done (the last entry for nine and more).
double elasticrowlimit(int restarts);

// Runs at the root node within the work budget and submits a point of
// total elasticity at most 1.000001 x FeasibilityTol that holds the
// tolerances under code 36. TORV_PAR_RELAXHEUR is 0 while it runs and 1
// once it returns. 0, 10001 or the first error of a callee; the copy is
// freed on every path.
int relaxheur(NodeHandle *node, WorkCounter *counter, double budget);

}  // namespace tvk
