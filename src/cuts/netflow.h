// Network cuts (cut type 14) read the record's model as a single-commodity
// fixed-charge network: an equation whose coefficients are all +1 or -1 is
// the flow balance of a node, a column of such rows is an arc, and the
// binary of a variable upper bound x <= u y opens its arc. Three
// separators produce them, one after the other in every root cut round:
// flow covers on the node sets of tree splits (here), the balance rows of
// contracted arcs (netcontract.h) and exact covers that force a
// fixed-charge binary to zero (fccover.h).
#pragma once

namespace tvk {

struct MipWork;
struct NodeHandle;
struct WorkCounter;
struct WorkTimer;

// Cut type of the network separators.
constexpr int NETWORK_CUT_TYPE = 14;

// Starts the work budget of one network separator call on counter:
// 0.1 x the record's total work so far + 1e8 units.
void startnetbudget(MipWork *mip, WorkTimer *timer, const WorkCounter *counter);

// 1 when the cut holds the relief column of the record's model (no cut
// may).
int netcutholdsrelief(MipWork *mip, int len, const int *ind);

// Flow cover cuts on the aggregated node rows of the two sides of every
// split of a spanning forest over the node rows, the tight fractional arcs
// first. Sets the record's network-cut level to 0 when the model has four
// node rows or fewer. *ncuts grows by the cuts queued with addsepcut. 0,
// 10001, or the status of addsepcut.
int sepnetflowcover(NodeHandle *node, MipWork *mip, const double *x, int *ncuts, WorkCounter *counter);

}  // namespace tvk
