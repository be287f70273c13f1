// Bounds over the expression DAG of presolve: interval propagation through
// the nodes in both directions (nldagprop.cpp) and the fixings pass that
// turns nodes of constant value into constants (nldagfix.cpp).
//
// `propagatenldag` itself is declared with the other DAG presolve entries
// in nldagprep.h. Statuses: 0, 3 (the model is infeasible; the working
// model's verdict markers name the witness) or 10001 (out of memory).
// `work` is an optional work counter charged in units times the working
// model's work scale.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct PresolveModel;

// Verdict marker of the working model that receives the DAG node whose
// evaluation proved infeasibility; a column witness goes to verdict[0].
constexpr int NLDAG_VERDICT_NODE = 3;

// ---- Interval propagation (nldagprop.cpp) -----------------------------------

// One pass over the DAG's order: first to last with forward, pushing the
// children's intervals up to the nodes and their result columns; last to
// first with backward, pushing each node's interval down to its children.
// Scratch for m, the largest child count of a node in order: child
// intervals clo, chi and fixed flags of m entries, working intervals wlo,
// whi of m + 3. *rel and *abs grow to the largest relative and absolute
// narrowing of a node or column bound. 0 or 3.
int nldagproppass(Env *env, PresolveModel *model, double *clo, double *chi, double *wlo, double *whi, double *rel,
                  double *abs, int32_t *fixed, int forward, int backward, double *work);

// Applies [*lo, *hi] to column j, which relates to that quantity by sense:
// '<' column <= quantity, '>' column >= quantity, '=' equal. Bounds of
// integral columns are rounded; new bounds move only by more than 1e-7,
// and a new finite bound must lie below 1e20 in magnitude unless the old
// one was finite. On return [*lo, *hi] is what the column says about the
// quantity. 3 with j in verdict[0] when the column cannot meet it.
int nldagtightencol(Env *env, PresolveModel *model, int j, char sense, double *lo, double *hi, double *work);

// New bounds of column j: the row activities follow, the column goes on the
// work stack and the count of bound changes grows.
void nldagsetcolbounds(Env *env, PresolveModel *model, int j, double lb, double ub);

// Outward-rounded interval arithmetic of the pass; results are intersected
// into [*lo, *hi]. Infinite bounds are those at or beyond 1e30.
void nldagsum(int n, const double *lo, const double *hi, double *tlo, double *thi);
void nldagproduct(int n, const double *lo, const double *hi, double param, double *tlo, double *thi);
// a / b: without information (only clamped to +-1e30) when b holds 0.
void nldagquotient(double alo, double ahi, double blo, double bhi, double *tlo, double *thi);
// The signs of a quotient num / den with candidate [*nlo, *nhi]: a
// non-negative denominator is raised to 1e-10, a non-positive one lowered
// to -1e-10, and the numerator's sign then fixes the quotient's. 3 when
// the denominator or the candidate is empty beyond tol.
int nldagdivsign(double numlo, double numhi, double *denlo, double *denhi, double *nlo, double *nhi, double tol);

// ---- Fixings (nldagfix.cpp) ---------------------------------------------------

// Nodes whose value no longer depends on a free column become constants
// (a fixed root bounds its result columns), then constant children of sums,
// products and quotients with free children are folded into their
// constants. Adds the number of fixings and subfixings to *counter. 0, 3
// (a division by a zero constant: the node in verdict[NLDAG_VERDICT_NODE];
// a fixed root its result column cannot meet: the column in verdict[0]) or
// 10001.
int fixnldagnodes(Env *env, PresolveModel *model, int *counter, double *work);

}  // namespace tvk
