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

// ---- MIP-mode rewrites ----------------------------------------------------------

// Squares q b^2 of binary columns become linear terms q b where q < 0 or b
// is in no product of the same constraint. 0, 3 when the terms cancel to
// 0 (sense) side that cannot hold, or 10001.
int prepqcbinsquares(Env *env, PresolveModel *pm);
// Constraints without quadratic terms become linear rows of the working
// model (linked form only); 0, 3 when one cancels to 0 (sense) side that
// cannot hold, or 10001.
int prepqclinrows(Env *env, PresolveModel *pm);
// The side of an all-integer inequality is rounded down to a multiple of
// the common divisor of its coefficients. Always 0.
int prepqcroundrhs(Env *env, PresolveModel *pm);
// Equalities sum a x_i x_j = 0 (i != j) whose products must each vanish
// become one SOS1 set {x_i, x_j} per product. 0 or 10001.
int prepqccomplsos(Env *env, PresolveModel *pm);

// ---- Algebraic rewrites of small constraints --------------------------------

// p x^2 - q y^2 (= or <=) 0 with sign-definite columns becomes one or two
// linear rows. 0 or 10001.
int prepqcsquarepair(Env *env, PresolveModel *pm);
// -w a + w b + a b <= 0 with w binary and b switched off by w becomes
// y0^2 + 3 y1^2 - 4 y2^2 <= 0 over three defined columns. 0 or 10001.
int prepqcconerewrite(Env *env, PresolveModel *pm);
// F z^2 - F z'^2 with z, z' defined over the same pair x, y becomes one
// product term of x and y. 0 or 10001.
int prepqcdiffsquares(Env *env, PresolveModel *pm);

// ---- Aggregation through definition rows ----------------------------------------

// Columns only in quadratic constraints and defined by a two-entry row
// a x + b y = 0 are replaced by their image. 0, 3 or 10001.
int prepqcaggregate(Env *env, PresolveModel *pm);
// O p^2 + s K L (sense) 0 with K and L defined by rows over p, w (and a
// binary) becomes p w + w - p (sense) 0. 0, 3 or 10001.
int prepqcbilinagg(Env *env, PresolveModel *pm);

// ---- Binary-factor split and objective transfer --------------------------------

// MIP mode: a constraint in which one binary b is a factor of every
// quadratic term is replaced by the linear rows or bounds of its cases
// b = 0 and b = 1 (preplinbinsplit, mode TORV_PAR_PROBEQUAD) where these
// hold it exactly. 0, 3 when neither case can hold, or 10001.
int prepqcbinsplit(Env *env, PresolveModel *pm);
// Adds to the objective the multiple of each quadratic equality that
// cancels most of its objective terms, kept when a convex objective stays
// a sum of nonnegative squares. 0 or 10001.
int prepqobjtransfer(Env *env, PresolveModel *pm);

}  // namespace tvk
