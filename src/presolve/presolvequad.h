// The quadratic-constraint sweep of presolve and its reductions. Every
// routine works on the quadratic constraints of the working model
// (pm->nqc constraints, each a linear and a quadratic segment, sense '<' or
// '=', a side) and returns 0, 3 when the model is infeasible, 10001 when
// memory runs out, or the error of an operation it calls.
//
// A dead quadratic constraint has both segments empty and side 0. Column
// flag bits PCF_QCQUAD and PCF_QCLIN mark the columns of the quadratic terms
// and of the linear parts of the live constraints.
#pragma once

namespace tvk {

struct Env;
struct PresolveModel;
struct WorkCounter;

// The sweep. lb and ub (both or neither) are implied-bound arrays that the
// bound tightening works on instead of the column bounds; laterloop is 1 on
// the later loops of the MIP driver; convopt goes unchanged to
// aggregateqceqcols.
int presolvequad(Env *env, PresolveModel *pm, double *lb, double *ub, int laterloop, int convopt);

// ---- Clean-up and activity test ----------------------------------------------

// Substitutes fixed columns (range below 1e-13) into the quadratic
// constraints: products with a fixed factor become linear terms or
// constants, fixed linear terms move to the side. Unless finalbuild is set,
// each substituted column is pushed on the work stacks. 3 when a constraint
// emptied this way cannot hold.
int prepqcsubstfixed(Env *env, PresolveModel *pm, int finalbuild);
// Bounds the activity of every quadratic constraint over the column bounds:
// 3 when one cannot hold, constraints that cannot be violated are emptied
// and the dead ones dropped from the list. With refresh set the flag bits
// PCF_QCQUAD and PCF_QCLIN are rebuilt afterwards and columns that lost both
// are pushed. 0, 3 or 10001.
int prepqcactivity(Env *env, PresolveModel *pm, int refresh, WorkCounter *counter);
// Drops the dead constraints, keeping the order of the others with their
// input indices, senses and sides; returns how many were dropped.
int prepqccompact(PresolveModel *pm);
// Sets PCF_QCQUAD on the columns of the quadratic terms and PCF_QCLIN on the
// columns of the linear parts of every constraint (bits are only added).
void prepqcsetflags(PresolveModel *pm);
// Empties constraint k, sets its side to 0 and counts it removed.
void prepqcsettle(PresolveModel *pm, int k);

// ---- Single-column reductions -------------------------------------------------

// Fixes columns that live only in one quadratic inequality (and in the
// objective) at the point that minimises their part of the constraint, when
// the objective agrees.
int prepqcdualfix(Env *env, PresolveModel *pm);
// Fixes the column of every equality a x = r among the quadratic
// constraints; the emptied constraint is left to prepqcsubstfixed.
int prepqcsingleeq(Env *env, PresolveModel *pm);
// Constraints that are one square term q x^2 (sense) r: fixes or bounds x
// and settles the constraint where the square allows.
int prepqcsinglesquare(Env *env, PresolveModel *pm);
// Constraints a x^2 + b x (sense) r in one column: bounds from the roots, a
// binary column for x (x - 1) = 0, and (MIP mode) a binary choice between
// the two roots of an equality.
int prepqcunivariate(Env *env, PresolveModel *pm);

// ---- Bound tightening and the one-row hyperbolic solve ------------------------

// Bounds implied by every quadratic constraint (both sides of an equality),
// from the bound strengthening of the node propagation; an inequality that
// cannot be violated is emptied, and in a MIP build the linear coefficients
// of binary columns of inequalities may be tightened. With lb and ub (both
// or neither) the bounds go into these implied-bound arrays instead of the
// column bounds, and only implied ranges that shrink to a point (all
// implied bounds with TORV_PAR_PREBOUND at 2) reach the column bounds.
// 0, 3 (the column stored in the verdict when a bound crossing proves it),
// 10001, or 10025 when a grown linear store would pass 2^31 entries.
int prepqcbounds(Env *env, PresolveModel *pm, double *lb, double *ub);
// Solves a model of one <= row with nonnegative coefficients, positive
// costs, columns in [0, infinity) and quadratic constraints x y >= r over
// disjoint pairs, at most one column of each pair in the row: every column
// is fixed at its optimum and the row and the constraints go. A model of
// another shape is left as it is. 0, 10001 or the error of a column fix.
int prepqchyperbolic(Env *env, PresolveModel *pm);
// Continuous columns that only the linear part of one quadratic equality
// holds are aggregated out through it (prepqceqagg.cpp); convopt > 0 moves
// a column's cost only where the objective stays convex. 0, 10001 or the
// error of the objective rebuild.
int aggregateqceqcols(Env *env, PresolveModel *pm, int convopt);

// ---- Reductions of the sweep that are not written yet (prepqcsteps.cpp) --------

int prepqcbilinagg(Env *env, PresolveModel *pm);
int prepqcaggregate(Env *env, PresolveModel *pm);
int prepqcconerewrite(Env *env, PresolveModel *pm);
// The MIP-mode rewrites: binary squares made linear, constraints without
// quadratic terms turned into linear rows, side rounding of all-integer
// inequalities, complementarity equalities turned into SOS1 sets.
int prepqcbinsquares(Env *env, PresolveModel *pm);
int prepqclinrows(Env *env, PresolveModel *pm);
int prepqcroundrhs(Env *env, PresolveModel *pm);
int prepqccomplsos(Env *env, PresolveModel *pm);
int prepqcsquarepair(Env *env, PresolveModel *pm);
int prepqcdiffsquares(Env *env, PresolveModel *pm);
int prepqcbinsplit(Env *env, PresolveModel *pm);
int prepqobjtransfer(Env *env, PresolveModel *pm);

}  // namespace tvk
