// Fix-and-propagate: the rounding core of the primal heuristics. A list of
// bound changes is applied one by one in a private domain store with bound
// propagation after each, and the narrowed box goes to the sub-MIP solve.
#pragma once

#include <cstdint>

namespace tvk {

struct DomainStore;
struct NodeHandle;
struct WorkerContext;
struct WorkCounter;

// Applies the fixing list (columns, senses or null for all '=', targets;
// entries with |target| >= 1e8 are ignored) from the node's box, then
// solves the remaining box as a sub-MIP under the heuristic code. The list
// may be reordered in place. nforce entries are always processed; the
// call aims to fix fixfrac of the free columns, at least minfixed (-1:
// solve the sub-MIP even when nothing was applied); longprefix applies a
// longer prefix agreeing with the incumbent without propagation and keeps
// it. objout (1e100 none), statusout (3 infeasible fixings, else the
// sub-solve's status) and nodecountout (-1 unless a sub-solve ran) may be
// null. fromnode 0 takes the column part of the box from the node's own
// bound arrays. 0 (also when nothing was found or a budget or limit ended
// the call), 10001, an error of reloading the store, or the sub-MIP
// solve's result.
int fixandpropagate(int code, NodeHandle *node, WorkerContext *worker, int n, int32_t *columns, char *senses,
                    double *targets, int nforce, double fixfrac, double budget, int minfixed, int longprefix,
                    double *objout, int *statusout, double *nodecountout, int fromnode, WorkCounter *counter);

// Fixes integer column col of the store at target, or at its neighbour
// when propagation refuses the target; 1 when neither value is possible
// (the store is infeasible then), else 0. |target| > 1e10 is ignored.
int narrowintdomain(DomainStore *domain, int col, WorkCounter *counter, double target);

}  // namespace tvk
