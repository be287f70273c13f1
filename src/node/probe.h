// Node probing and dual fixing: two steps of node processing that run
// after the node's relaxation was solved and narrow the node through its
// bound-change calls. Both report whether the node's relaxation point was
// cut off, so that the relaxation is solved again.
#pragma once

#include <cstdint>

namespace tvk {

struct DomainStore;
struct MipRelax;
struct NodeHandle;
struct WorkerContext;
struct WorkCounter;

// The worker's meters2 slot that times node probing.
constexpr int METER2_NODEPROBE = 5;

// Splits candidate integer columns at the floor of their LP value,
// propagates both halves and records what holds in every surviving half as
// node bound changes; then probes symmetric binaries orbit by orbit (only
// when *symmresult >= 0 and the node has orbits). allcols: every
// non-continuous column is a candidate, else the fractional ones of the
// node's LP result. *cutoff: 0, 1 the LP point is cut off, 2 the node is
// infeasible; *nchg: the node bound changes made. 0 or 10001.
int probenode(NodeHandle **node, WorkerContext *worker, MipRelax *relax, int *cutoff, int *nchg, int *symmresult,
              int allcols, WorkCounter *counter);

// Moves bounds of fractional integer columns with a nonzero objective
// coefficient as far toward their objective as the rows that oppose the
// objective allow; *changed is 1 when a bound moved. 0 or 10001.
int dualfixnode(NodeHandle **node, MipRelax *relax, int *changed, WorkCounter *counter);

// Probes every fractional binary of the node's relaxation whose inference
// scores are unreliable on two stores over the global bounds, fixed at 0
// and at 1, and records what the outcomes prove for the whole search:
// fixings and common bounds (global bound changes), implications,
// two-literal cliques and cutoff-dependent bounds, and the
// fixings each side caused as inference scores. The node becomes
// infeasible (status 4) when the global bounds do. 0 or an error code.
int probebinaries(NodeHandle *node, WorkerContext *worker, WorkCounter *counter);

// Shaves the ends of the domains of the integer columns (and of continuous
// columns in quadratic constraints or product rows) that the node's
// relaxation leaves strictly inside their node bounds and whose inference
// scores are unreliable: an end that propagation on a store over the
// global bounds proves unreachable is cut off and bisected further, and
// the bounds found become global. The node becomes infeasible (status 4)
// when the store does. A reached limit discards what the call found.
// 0 or 10001.
int shavebounds(NodeHandle *node, WorkerContext *worker, WorkCounter *counter);
// The second probing step of a node: bound shaving.
int probenodeextra(NodeHandle *node, WorkerContext *worker, WorkCounter *counter);
// For the indices in [first, last] among the store's changed bounds since
// its last commit: lower[e] = max(lower[e], lb[e]), upper[e] = min(upper[e],
// ub[e]).
void foldprobebounds(const DomainStore *d, int first, int last, double *lower, double *upper,
                     WorkCounter *counter);

}  // namespace tvk
