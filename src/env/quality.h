// Evaluation of a point against a model: objective value, slacks of every
// kind of constraint, violations of bounds, constraints, integrality and
// SOS, the feasibility test, the rounding of near-integral solutions, and
// the solution-quality measures behind the quality attributes.
//
// Every routine reads the model's working problem data when one is
// attached (workpdata) and its main problem data otherwise. A point x has
// one value per column of that problem data, in its column space (flipped
// columns negated) but unscaled. Slacks and violations are in the user's
// terms: the slack of a linear row is its right-hand side minus its
// activity, also for '>' rows, which the problem data keeps negated.
//
// Every routine returns 0 or an error code and passes its results through
// pointers; routines documented as not failing return 0 whenever the model
// has problem data (10005 without).
//
// Constraint indices of the combined measures: linear rows 0..m-1, then
// the quadratic, bilinear, general and nonlinear constraints, each block
// following the previous one; -1 for a bound, a cone or no violation.
#pragma once

#include "env/evalobj.h"

namespace tvk {

struct Env;
struct Model;
struct SolQuality;

// Slacks per linear row, unscaled; with negate set in the user's sign for
// '>' rows, else in the sign of the stored (negated) row. Does not fail.
int computeslack(Model *model, const double *x, double *slack, int negate);
// Activity of every linear row in the user's terms. Does not fail.
int computerowactivity(Model *model, const double *x, double *activity);
// Per quadratic constraint: right-hand side minus linear part minus
// quadratic part. Does not fail.
int computeqcslack(Model *model, const double *x, double *slack);
// Per bilinear constraint: right-hand side minus linear part minus
// coefficient times the product. Does not fail.
int computebilinslack(Model *model, const double *x, double *slack);
// Bilinear constraint k: its slack, the value of the second factor, the
// right-hand side minus the linear part, and the coefficient (each output
// may be null). Does not fail.
int bilinslackparts(Model *model, const double *x, int k, double *slack, double *second, double *rest, double *coef);

// Violation of linear row `row`, read from the row-wise copy (built when
// missing: 0 or 10001).
int constrvio(Model *model, const double *x, int row, double *violation);
// Violation of quadratic constraint k. Does not fail.
int qconstrvio(Model *model, const double *x, int k, double *violation);
// Violation of bilinear constraint k, and its slack when asked. Does not
// fail.
int bilinearvio(Model *model, const double *x, int k, double *violation, double *slack);
// Largest violation over the quadratic constraints, recomputed with the
// cancellation of dominant square terms handled; index -1 when none is
// positive (index may be null). Does not fail.
int maxqconstrvio(Model *model, const double *x, double *violation, int *index);
// Largest violation over the bilinear constraints (index may be null).
// Does not fail.
int maxbilinearvio(Model *model, const double *x, double *violation, int *index);

// Largest bound or constraint violation of any kind (index may be null).
// includeall adds bilinear and nonlinear constraints and the quadratic
// constraints of a MIP solved with MIQCPMethod nonzero; skiphidden skips
// the rows of the dynamic-row set. The routine returns at the first
// violation above stop, reporting it. 0, 10001, or the error of a general
// or nonlinear constraint evaluation.
int maxbndconstrvio(Model *model, const double *x, int includeall, double *violation, int *index, int skiphidden,
                    double stop);
int maxconstrvio(Model *model, const double *x, int includeall, double *violation, int skiphidden, double stop);
// maxconstrvio and the bound violations without early stop, each
// quadratic constraint's violation net of the rounding error of a sum of
// its terms (about 1e-12 times their size). 0, 10001, or the error of a
// general constraint evaluation.
int maxsolvionoise(Model *model, const double *x, double *violation);
// Largest integrality, semi-variable (index j) or SOS (index n + k)
// violation, returning at the first one above stop (index may be null).
// Does not fail.
int maxintviotol(Model *model, const double *x, double *violation, int *index, double stop);
int maxintvio(Model *model, const double *x, double *violation);
// Both maxima without early stop; intviolation (and its index) may be null.
int maxsolvio(Model *model, const double *x, int includeall, double *violation, double *intviolation,
              int skiphidden);
int maxsolvioidx(Model *model, const double *x, int includeall, double *violation, int *index, double *intviolation,
                 int *intindex, int skiphidden);
// Violation of SOS k by x clipped to lb and ub (either may be null). Does
// not fail.
int sosvio(Model *model, const double *x, const double *lb, const double *ub, int k, double *violation);
// *feasible becomes 1 when x is within FeasibilityTol for bounds and
// constraints and within IntFeasTol for integrality, else 0.
int issolfeasible(Model *model, const double *x, int *feasible);
// Rounds the incumbent of the model's MIP result to exact integers when
// that keeps it feasible and does not worsen its objective. 0 or 10001.
int roundintsol(Model *model);

// Reduced costs of the duals (one per linear row, in the user's row
// orientation, unscaled) into rc (one per column, unscaled, in the user's
// orientation of flipped columns): objective plus duals times the column,
// plus the gradient of the quadratic objective at x. x (may be null) also
// picks the piece of piecewise-linear columns; obj (may be null) replaces
// the stored objective. Does not fail.
int computereducedcosts(Model *model, const double *duals, double *rc, const double *x, const double *obj);
// Fills the quality record (may be null) from x and, when given, the duals
// (linear rows then quadratic constraints), the slacks (the same layout)
// and the reduced costs. 0, 10001, the error of a nonlinear evaluation, or
// 10003 when duals are given for a model with bilinear or nonlinear
// constraints (the primal measures are written first).
int evalsolquality(Model *model, const double *x, const double *duals, const double *slacks, const double *rc,
                   SolQuality *quality);
// 1 when the record may be reused without recomputation, else 0.
int solqualitycurrent(Env *env, const SolQuality *quality);

}  // namespace tvk
