// Coefficient tightening of inequality rows and integer reasoning on
// equality rows of the MIP presolve working model, with the modular column
// substitution x = m y + r that other row passes share.
//
// Statuses: 0, 3 infeasible (the column in verdict[0], or -1 there with the
// row in verdict[2]), 10001 when a reduction record cannot be written.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct PresolveModel;

// Lowers the coefficients of integer columns in the '<' rows to revisit to
// the row's maximum excess where they exceed it, keeping every integer point.
void preptightencoefs(PresolveModel *pm, Env *env);

// Integer reasoning on the stacked equality rows: folds fixed columns into
// the side, scales a lattice-bound continuous column to an integer one,
// divides all-integer rows by their gcd (3 when the side is not divisible),
// tightens bounds exactly on rows of few coefficient magnitudes and
// substitutes a column by its residue class.
int prepinteqrows(PresolveModel *pm, Env *env);

// Integer column j in a row with integer coefficients, every other one a
// multiple of m, coefficient a of j and side b: a x_j = b (mod m), so
// x_j = m y + r. *done is 1 once the substitution is made (0 when a and m
// are not coprime, which leaves the column alone).
int prepmodsubst(PresolveModel *pm, Env *env, int j, int a, int m, int b, int *done);

// The classes of equal coefficient magnitude of one equality row: the row
// reads sum_k c_k X_k = q, X_k the signed sum of the class's members.
struct CoefClass {
  double mag;     // c_k
  int32_t count;  // members
  int32_t col;    // first member
  int32_t neg;    // the first member's coefficient is negative
  double lo, hi;  // summed bounds of the members (negated and swapped for a negative one)
  double newlo, newhi;  // scratch bounds while the row is analysed
};

struct CoefClassTable {
  CoefClass cls[5];
  int32_t n;
  int32_t infeasible;
  double tol;    // IntFeasTol
  double q;      // the row's side in class space
  double steps;  // values enumerated by the searches (charged by the caller)
};

// The achievable value S = c_i X_i + c_j X_j nearest to target T on side
// J (+1: smallest S >= T, -1: largest S <= T), into *value; *unreachable
// is set when no value lies on that side. Returns S - T (capped at +-2e9).
double preptwovarnearest(int i, int j, int side, CoefClassTable *t, double *value, int *unreachable, double target);
// New bound of class k on side (0 lower, 1 upper) into its scratch slot
// from the other classes; *changed grows by one when it moved.
void prepthreeclassbound(CoefClassTable *t, int side, int k, int i, int j, int *changed);
void prepfourclassbound(CoefClassTable *t, int side, int k, int i, int j, int l, int *changed);

}  // namespace tvk
