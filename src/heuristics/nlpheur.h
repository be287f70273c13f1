// The NLP heuristic: for models whose products or function constraints
// reach continuous columns, it fixes every discrete column at its rounded
// reference value, settles the unsatisfied SOS constraints by choosing
// their nonzero members, and lets the fix-and-propagate core complete the
// point by solving what remains. Its four codes are the first use (47),
// the root call (48) and two node variants (49, 50).
#pragma once

#include <cstdint>

namespace tvk {

struct MipRelax;
struct MipWork;
struct NodeHandle;
struct WorkerContext;
struct WorkCounter;

// Runs variant code at node. stats is the statistics array of the caller
// (entries STAT_NLPRUNS to STAT_NLPSKIPPED are this routine's own); worker
// and relax may be null. *objout (optional) is the objective submitted,
// 1e100 when none. 0, 10001 or an error of the LP copy solve or of the
// rounding core; an operation this build lacks ends the run quietly.
int runnlpheur(int code, NodeHandle *node, WorkerContext *worker, MipRelax *relax, double *stats, double *objout,
               WorkCounter *counter);

// The work budget of a run of code under the statistics: 1e100 before the
// first counted run, -1 once it has given up (at least 501 counted runs,
// under 2% of them clean).
double nlpheurbudget(const double *stats, int code, double mipwork);

// 1 when the record's model has a continuous column and a product of two
// continuous columns or a function constraint of a continuous argument.
int nlpheurapplies(MipWork *mip);

// The reference point over the node's n columns: the node's relaxation
// solution, else the record's start point for nonlinear models, with
// every undefined entry at the bound nearest to zero. A relaxation that
// is unbounded on a model that is not a pure QCP gives instead the point
// of an objective-free copy solved as an LP: *fromlp becomes 1, and *found
// 0 when that solve does not end optimal. 0, 10001 or an error of the
// copy.
int nlpreference(NodeHandle *node, MipRelax *relax, double *x, int *fromlp, int *found, WorkCounter *counter);

// The fixings of a run on copies lb, ub of the node's column bounds: every
// discrete column at its rounded reference value, then for each SOS the
// copies do not yet satisfy every free member that may be 0 but the kept
// one (type 1) or the kept adjacent pair (type 2), chosen by the largest
// |x| of the free members (first on ties). cols and targets (n entries)
// receive the list, *len its length. 0.
int nlpfixlist(MipWork *mip, const double *x, double *lb, double *ub, int32_t *cols, double *targets, int *len,
               WorkCounter *counter);

// Records one run in the statistics: counted runs, clean ones and those
// that found a point, or a skipped run; the worker's frequency factor
// (null: none) grows by 1.2 after troubled runs, up to 1e6.
void countnlprun(double *stats, WorkerContext *worker, int counted, int status, double objout);

}  // namespace tvk
