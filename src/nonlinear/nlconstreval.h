// Questions a nonlinear-constraint record answers at a point or over a
// box: the value and derivatives of its function, its residual, the
// violation of a point, the bounds it implies, whether it can still hold
// or holds everywhere in a box, and the step in the argument that moves
// the function to a target value.
//
// Points and bounds are arrays indexed by column. 1e101 in a point marks a
// value that is not available; results use 1e100 (residuals, expression
// values that are NaN) and 1e101 (violations of undefined inputs or
// arguments outside the function's domain) as undefined markers.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct Model;
struct NlConstr;

constexpr double NL_UNDEFINED_RESIDUAL = 1e100;
constexpr double NL_UNDEFINED_VIOLATION = 1e101;

// 1 when x lies in the domain of the record's function (LOG and LOGA need
// x > -1e-10, POW with a fractional exponent x >= -1e-10 for a < 0 and
// x >= -1e-6 for a >= 0, SIGNPOW an exponent of at least 1).
int nlconstrdomainok(const NlConstr *rec, double x);

// f(x) for mode 0, f'(x) for mode 1, f''(x) for any other mode; at
// x = point[argvar] for the second. Function-type records only.
double evalnlconstrfunc(const NlConstr *rec, int mode, double x);
double evalnlconstrfuncat(const NlConstr *rec, int mode, const double *point);
// The same for record k of the model's problem data; 10006 for an index
// out of range, 10003 for an expression record.
int evalnlconstrfunc(Model *model, int k, int mode, double x, double *out);

// f(x) - y, or 1e100 when x is outside the domain. Function types only.
double nlconstrresidual(const NlConstr *rec, double y, double x);
// For every committed record of the model's problem data, f(argument) -
// resultant at the point (1e100 outside the domain). An expression record
// gets g - resultant, 1e100 when g cannot be evaluated or is NaN.
void nlconstrresiduals(Model *model, const double *point, double *residuals, double *work);

// Violation of y (sense) f(x) at the point: 1e101 when x or y is not
// available or x is outside the domain. Function-type records only. The
// vertical form is at least the vertical gap once the violation exceeds
// 1e-8 (solution checks use it).
double nlconstrviolation(const NlConstr *rec, const double *point);
double nlconstrviolationvert(const NlConstr *rec, const double *point);
// Violation of an expression record y (sense) g at the point: 1e100 when
// g is NaN. 0 or the error of the evaluation.
int nlexprconstrviolation(Env *env, const NlConstr *rec, const double *point, double *violation);

// Tightens the bounds of the resultant (ly, uy) and the argument (lx, ux)
// to those the record allows, rounding the integral columns among them
// when column types are given; sets *infeasible when no point of the box
// can satisfy the record. Expression records clear the flag and change
// nothing. 0 or an error code.
int propagatenlconstr(Env *env, const NlConstr *rec, const char *types, double *ly, double *uy, double *lx,
                      double *ux, int *infeasible, double *work = nullptr);

// 1 when the record holds at every point of the box lb, ub (it is implied
// by the bounds), else 0; always 0 for expression records and for boxes
// where the record cannot hold at all.
int nlconstrfeasible(Env *env, const NlConstr *rec, const double *lb, const double *ub, double *work);
// The same for record k of the model's problem data, in *feasible.
// 0, or 10006 for an index out of range.
int nlconstrfeasible(Model *model, int k, const double *lb, const double *ub, int *feasible);
// 1 when bound propagation over the box finds no contradiction with the
// record, else 0 (also when no argument of the box lies in the function's
// domain); the bounds are not changed. Function types only.
int nlconstrcanhold(Env *env, const NlConstr *rec, const double *lb, const double *ub, double *work);

// The step from current that moves f to target, for function types 10 to
// 19: accepted when x is continuous ('C') or the new x is integral, and its
// sign agrees with direction (-1 down, 1 up, anything else both). 0 with
// *found = 0 otherwise.
double nlconstrinvstep(const NlConstr *rec, int direction, int *found, char xtype, double target, double current);

}  // namespace tvk
