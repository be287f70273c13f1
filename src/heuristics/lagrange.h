// Lagrangian repair: a randomised local search over single-column moves
// that turns a point violating some linear rows into a feasible one (or
// the least violated point it reaches). Rows carry penalty weights that
// double after every sweep in which they stay violated, and one further
// weighted term holds the objective below a cutoff. The Lagrangian
// heuristic rounds a node's relaxation point, repairs it, and solves the
// sub-MIP with every integer column fixed at its repaired value.
#pragma once

namespace tvk {

struct Model;
struct NodeHandle;
struct RandState;
struct WorkCounter;
struct WorkTimer;
struct WorkerContext;

// Violation count and weighted violation of a point from its row slacks
// (stored row sign, non-negative feasible for an inequality): rows below
// -1e-6, and equality rows beyond 1e-6 either way, count one and
// weight x |slack|; an objective above cutoff counts one and
// (objective - cutoff) x omega. Returns the objective of x (with the
// constant). 3 work units per row.
double lagrangeviolation(Model *model, const double *x, const double *slack, const double *weight, int *count,
                         double *violation, WorkCounter *counter, double cutoff, double omega);

// Change of the violation count and weighted violation when column j moves
// by step, over the rows of column j and the objective term (objective
// value obj before the move). 4 work units per entry of the column.
void lagrangemovedelta(Model *model, int j, const double *slack, const double *weight, int *dcount,
                       double *dviolation, WorkCounter *counter, double step, double obj, double cutoff,
                       double omega);

// Repairs x in place within [lb, ub] (vtype 'B'/'I' columns by integral
// steps) in at most sweeps sweeps. best (optional, one value per column)
// receives the least violated point found, least (optional) the least
// violation count: 0 exactly when x was made feasible with objective at
// most cutoff, x and best then holding that point. timer (optional) bounds
// the work on counter; counter (optional) also drives the limit checks.
// Scaled problem data are unscaled for the call and scaled again.
// 0, 10001, or the error of building the row-wise copy or of re-scaling.
int lagrangerepair(Model *model, RandState *rand, double *x, const char *vtype, const double *lb, const double *ub,
                   double *best, int *least, double cutoff, int sweeps, WorkTimer *timer, WorkCounter *counter);

// Code 15: rounds the relaxation values x (clamped into the global bounds),
// repairs them under the worker's cutoff in at most sweeps sweeps, and on
// success solves the sub-MIP with the integer columns fixed at the
// repaired values. best (optional) as for lagrangerepair. Runs only on
// linear models without SOS constraints; 0 or an error code.
int lagrangeheur(NodeHandle *node, WorkerContext *worker, RandState *rand, const double *x, double *best, int sweeps,
                 WorkCounter *counter, double budget);

}  // namespace tvk
