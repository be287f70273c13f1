// General constraints measured against numbers: the violation of each
// record at a point, the largest violation over a model, and the range a
// NORM resultant can take over the bounds of its operands. Records are
// only read.
#pragma once

namespace tvk {

struct Env;
struct GenConstr;
struct Model;
struct PresolveModel;

// The largest violation over the model's general constraints at x, with the
// problem data's bounds for the PWL arguments; *index (optional) is the
// first constraint that attains it, or -1 when no violation is positive
// (*violation is 0 then). An NL evaluation failure (10001) is returned at
// once.
int maxgenconstrviolation(Model *model, const double *x, double *violation, int *index);
// The violation of one record at x, with the bounds lb, ub of the columns.
int genconstrviolation(Env *env, const GenConstr *rec, const double *x, const double *lb, const double *ub,
                       double *violation);
// The distance of y from the piecewise-linear function through the points
// at u, the argument clamped to [lb, ub] first and the clamping distance
// added.
double pwlviolation(int npts, const double *xpts, const double *ypts, double u, double y, double lb, double ub);

// Ranges of the weighted norm of the variables ind[0 .. n-1] over the box
// [lb, ub]; weights w (null: all 1). lo is at least -1e30, hi at most 1e30;
// n <= 0 gives 0 and 0. The 0-norm counts a variable as nonzero beyond the
// IntFeasTol of env (the default tolerance without one).
void gcnorm0range(Env *env, const double *lb, const double *ub, int n, const int *ind, const double *w, double *lo,
                  double *hi);
void gcnorm1range(const double *lb, const double *ub, int n, const int *ind, const double *w, double *lo, double *hi);
void gcnorm2range(const double *lb, const double *ub, int n, const int *ind, const double *w, double *lo, double *hi);
void gcnorminfrange(const double *lb, const double *ub, int n, const int *ind, double *lo, double *hi);

// The presolve step on the domains of the nonlinear general constraints:
// for the first ngenconstrs constraints of the working model's model, the
// bounds lb, ub of the working model's columns move away from the singular
// points of logarithms, powers and divisions and into the ranges of the
// functions' values. 0, 3 (a domain is empty) or 10001.
int presolvegenconstrdomains(PresolveModel *pm, double *lb, double *ub);

}  // namespace tvk
