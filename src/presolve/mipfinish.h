// MIP-only reductions of the presolve framework and the steps the MIP
// presolve driver runs after its loops: the parity (XOR) reduction, the
// translation of indicator-type sides into rows, big-M rows or SOS1 sets,
// and the finishing steps (settling the empty columns, fixing columns with
// crossed bounds, implied-integer scaling and the rounding of near-integral
// data). Each returns 0 or a status that ends the presolve run (3
// infeasible, 5 unbounded with the column in verdict[0], 10001 out of
// memory, or the status of a called elementary operation).
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct PresolveModel;
struct WorkCounter;

// ---- Parity reduction (xorred.cpp) ------------------------------------------

// Families of clauses of a parity relation over three or four binaries,
// found from the rows on the current stack list: removed together with a
// zero-cost member that appears nowhere else (a type-25 record defines it
// back), or, when that member lies in other rows all with one sign, the
// clauses whose coefficient of it has that sign.
int prepxorred(PresolveModel *pm, Env *env);

// ---- Indicator translation (indtrans.cpp) -------------------------------------

// Tidies the linear expression sum coefs[k] x_cols[k] (sense '<' or '='
// against *rhs): fixed columns folded into the side and the optional
// bounds *lam, *ups of the expression, tiny coefficients dropped, and over
// integer columns the common divisor taken out. *n and the arrays are
// rewritten in place.
int prepnormlinexpr(Env *env, double *workscale, int *n, int32_t *cols, double *coefs, char sense, double *rhs,
                    double *lam, double *ups, const double *lb, const double *ub, const char *types,
                    WorkCounter *counter);
// Fixes binary z at 0 (tozero set) or 1 with the activities kept current;
// 3 with z in verdict[0] when its other bound forbids that value.
int prepfixbinary(Env *env, PresolveModel *pm, int z, int tozero);
// Translates "z = a implies sum coefs x_cols (sense) rhs" into the working
// model; lam and ups bound the expression whenever the side is not active
// (-1e100 and 1e100 unknown). bigm < 0: PreSOS1BigM, or 1000. With *code
// given only the classification is written (-1 normalisation failed, 0 z
// must be 1 - a, 1 nothing to add, 2 ordinary row, 3 and 4 big-M rows,
// 5 slack column, row and SOS1 set) and nothing in the model changes.
int prepaddindicator(Env *env, PresolveModel *pm, int z, int a, int n, int32_t *cols, double *coefs, char sense,
                     double rhs, double lam, double ups, double bigm, int *code, WorkCounter *counter);
// The two sides of a quadratic constraint in binary z (side 0 active at
// z = 0, side 1 at z = 1) translated together when the mode's decision
// table allows; *out 1 when both were translated. val0, val1 and merged
// hold n0 + n1 entries, s1 and s2 as many scratch doubles.
int prepaddindicatorpair(Env *env, PresolveModel *pm, int z, int n0, int32_t *cols0, double *coefs0, char sense0,
                         int n1, double rhs0, double rhs1, double bigm, int32_t *cols1, double *coefs1, char sense1,
                         double *val0, double *val1, int32_t *merged, double *s1, double *s2, int mode, int *out,
                         WorkCounter *counter);

// ---- Finishing steps (mipfinish.cpp) ------------------------------------------

// Every live column without nonzeros (count exactly 0) and without flags
// fixed at the value its cost prefers, with a type-1 record, its cost
// folded into the objective constant and the column marked removed (-1).
// Columns already removed are left alone. 0, 3, 5 or 10001.
int prepsettleemptycols(Env *env, PresolveModel *pm);
// Every column with nonzeros whose upper bound lies below its lower bound
// + 1e-10 through preptryfixcol with FeasibilityTol. 0, 3 or 10001.
int prepfixcrossedcols(Env *env, PresolveModel *pm);
// The clean-up loop of the closing steps: row clean-up, and with
// DualReductions the two column steps above, repeated while it removes
// columns.
int prepcleanuploop(Env *env, PresolveModel *pm);
// Continuous columns whose values integer data force onto a grid are
// rescaled so that the grid step becomes 1 (type-9 records), and rows
// whose data then share a common factor are divided by it. 0 or 10001.
int prepimpliedintscale(Env *env, PresolveModel *pm);
// Sides of the rows and bounds and costs of the columns on the current
// stack list that lie within 1e-13 of an integer become that integer.
void prepfinalround(PresolveModel *pm);

}  // namespace tvk
