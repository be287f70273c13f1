// Reduced-cost fixing at the nodes of the search: the reduced costs and the
// gap of one node turned into local bound changes that its subtree
// inherits, and the columns the simplex fixed by its own thresholds moved
// into the node (or, at the search's root, into the global bounds).
#pragma once

#include <cstdint>

namespace tvk {

struct NodeHandle;
struct WorkerContext;
struct MipRelax;
struct WorkCounter;

// The secondary meter (meters2) of a worker and of the MIP record that
// times reduced-cost fixing at nodes; its work rations the dual-push stage.
constexpr int METER2_NODERCFIX = 6;

// At a node whose relaxation was solved to optimality, once the search has
// a cutoff: direct tightening by the reduced costs, fixing of binaries whose
// implications reach beyond what the gap allows, and a rationed stage on
// the reduced costs strengthened by pushing row duals. *resolve is 1 when a
// change cuts off the node's LP point, *count the number of changes made.
// 0, 10001 or a status of the node services; the handle may move.
int rcfixnode(NodeHandle **node, WorkerContext *worker, MipRelax *relax, int *resolve, int *count,
              WorkCounter *counter);

// After a node LP solve in which the simplex fixed columns by the LP fixing
// thresholds: the fixings become bound changes of the node, or global bound
// changes at the search's root. 0 or a status of the node services.
int transferlpfixings(NodeHandle **node, MipRelax *relax, WorkCounter *counter);

}  // namespace tvk
