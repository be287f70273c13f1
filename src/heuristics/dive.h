// The diving heuristics the scheduler calls: the RINS dive, which dives
// from the node relaxation toward the incumbent, and the fix-and-dive
// heuristics, one dive rule per code (19, 20, 21).
#pragma once

namespace tvk {

struct DomainStore;
struct MipRelax;
struct Env;
struct NodeHandle;
struct RandState;
struct WorkerContext;
struct WorkCounter;

// Code 18: dives from the node toward the incumbent (or the guide point),
// fixing the integer columns on which the relaxation agrees with it and,
// when none agrees, the least fractional one; tries the roundings on the
// way and ends with a sub-MIP on the dive bounds. Without incumbent and
// guide it does nothing. *objout (may be null) the best objective
// submitted, 1e100 none. 0 or an error code.
// Hands every solution queued on a dive's own node to the search at start
// under code, and clears the queue; *objout falls to the best objective.
int handondivesols(Env *env, NodeHandle *dive, NodeHandle *start, WorkerContext *worker, int code, double *objout,
                   WorkCounter *counter);
int rinsdiveheur(NodeHandle *node, WorkerContext *worker, double *objout, WorkCounter *counter, double budget);
// Codes 19, 20 and 21 on the relaxation; stats is the caller's statistics
// array. *objout as above. 0 or an error code.
int fixanddiveheur(NodeHandle *node, WorkerContext *worker, MipRelax *relax, double *stats, int code, double *objout,
                   WorkCounter *counter, double budget);

// The steps of a fix-and-dive round on models with nonlinear parts.
// Whether round i of K halves the domains of the nonlinear columns rather
// than fixing them: only before the last two rounds, and while at most
// half of the fix-and-dives so far (stats: the scheduler's statistics, may
// be null) had their first re-solve stopped at the iteration limit.
bool divehalves(const double *stats, int round, int K);
// Halves, in the order of collectnlcolumns, the domain of each listed
// column whose bounds this step has not moved and which is an argument of
// a function constraint or has a product partner this step has not moved
// either: toward the half of its relaxation value, the other half when
// that conflicts (the step ends when both do). Stops once the halved
// columns and the store's changes at the start reach T. *halved: the
// columns halved. 0 or 10001.
int halvenlcolumns(NodeHandle *node, DomainStore *d, RandState *rand, int T, int *halved, WorkCounter *counter);
// The on/off step of code 19 on quadratic models with on/off rows: in the
// tight rows whose every column a binary literal switches off, each free
// column whose literal's binary is nonzero in the relaxation is fixed at
// its upper bound (plain literal: the binary at 0 switches it off) or its
// lower bound (complemented literal), largest binary value first; a row
// contributes only when one of those columns is fractional or at the
// value its literal says. 0 or 10001.
int diveonoffstep(NodeHandle *node, DomainStore *d, RandState *rand, int T, WorkCounter *counter);

}  // namespace tvk
