// Heuristics on a MIP model before presolve: cheap candidate points built
// from the model's own bounds and rows (lower-bound, upper-bound and
// row-sign points, one round without and one per MIP start, whose defined
// values are fixed), a weighted violation walk that repairs the row-sign
// point, a bound-flip sweep while no incumbent exists, and on QUBO models
// the QUBO searches from the solutions found. Every feasible candidate
// that beats the incumbent is polished, offered to the user callback and
// added to the model's saved-solution store, where the search finds it.
//
// Rows are read in less-or-equal form: the slack of a row is its
// right-hand side minus its activity for '<' and '=' rows and activity
// minus right-hand side for '>' rows, whose coefficients are taken
// negated. A row is violated when its slack is below -1e-6, or, for an
// equality, above 1e-6.
#pragma once

namespace tvk {

struct Model;
struct WorkCounter;

// Runs the heuristics once on the model (which must hold a MipResult;
// otherwise nothing happens). Nothing runs with Heuristics 0, a Cutoff
// below 1e100 or a column (other than semi-continuous and semi-integer)
// whose bounds cross. work may be null. 0, 10001, or a callee's error.
int origmodelheurs(Model *model, WorkCounter *work);

// Polishes the candidate x in place within lb, ub (a one-opt sweep toward
// the objective on a linear model, shrinking of huge entries otherwise)
// and, when it is feasible and its objective is below the incumbent's,
// offers it to the callback and adds it to the saved solutions, logging
// "Found heuristic solution". An infeasible or non-improving candidate is
// dropped. 0 or the error of the callback, the store or a measure.
int origtrysol(Model *model, double *x, const double *lb, const double *ub, WorkCounter *work);

// The change in the number of violated rows (*dcount) and in their
// weighted violation (*dviolation) when column j moves by delta from the
// slacks (less-or-equal form) with the row weights; the objective counts
// as one more row, value v at most 1e100, with weight omega. 5 work units
// per entry of the column.
void origmovedelta(Model *model, int j, const double *slack, const double *weight, int *dcount, double *dviolation,
                   WorkCounter *work, double delta, double v, double omega);

}  // namespace tvk
