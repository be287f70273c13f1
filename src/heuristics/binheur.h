// Heuristics for models whose columns are all binary, run on the presolved
// model without any LP solve.
//
// binaryheur (code 11): a randomised dive with row propagation, then a
// row-driven depth-first search with backtracking over the same
// propagation that either finds a point or proves the node infeasible
// (its status becomes 4).
//
// setpartitionheur (code 45): on set-partitioning models (every row an
// equality with right-hand side 1 and unit coefficients) a depth-first
// search for any partition under the global bounds, kept in the worker's
// context and resumed across calls within their work budgets. A partition
// that does not improve on the cutoff is passed over, so that an exhausted
// tree proves that nothing better exists: without an incumbent the search
// posts contradictory global bounds (the MIP is infeasible), with one the
// open-node bound is raised to the incumbent (the MIP ends optimal).
#pragma once

namespace tvk {

struct Env;
struct NodeHandle;
struct SetPartState;
struct WorkerContext;
struct WorkCounter;

// mode is TORV_PAR_BINHEUR (1 to 3; 0 does nothing): mode 1 draws from the
// model's own random stream and needs at least twice as many rows as
// columns; modes 2 and 3 draw from a copy, and mode 3 has no work budget.
// 0, 10001, or an error of the solution submission.
int binaryheur(NodeHandle *node, WorkerContext *worker, int mode, double *objout, WorkCounter *counter);
// budget is the work this call may spend (0: none). 0, 10001, or an error
// of the submissions.
int setpartitionheur(NodeHandle *node, WorkerContext *worker, double *objout, WorkCounter *counter, double budget);
// Frees a set-partitioning search state and clears the pointer; null does
// nothing.
void freesetpartstate(Env *env, SetPartState **state);

}  // namespace tvk
