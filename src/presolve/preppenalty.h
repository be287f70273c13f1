// Penalty columns of the MIP presolve working model: a penalty column sits
// in one row only and carries a cost, so the objective alone decides where
// it settles inside what its row leaves it. The three reductions below argue
// from the objective (dual reductions): they keep an optimal solution, not
// every feasible one, and do nothing when DualReductions is 0 or PreCrush is
// on. They work on the linked form with current row activities.
//
// Statuses: 0, or the first error of prepfixcol or prepmodsubst (3, the
// model infeasible, with the column recorded in the verdict markers).
#pragma once

namespace tvk {

struct Env;
struct PresolveModel;

// In each dirty row with several penalty columns whose active bounds give
// more than the rest of the row leaves room for, fixes the least attractive
// ones (smallest -c/a) at their inactive bound while the others can still
// take up all the room. Nothing with quadratic constraints or piecewise-
// linear costs in the model.
int preppenaltyfix(PresolveModel *pm, Env *env);

// Fixes an integer column at the bound its cost prefers when every row it
// would relax by leaving that bound can be relaxed, by other columns that
// are not fixed, for no more than one unit of the column costs.
int preppenaltydual(PresolveModel *pm, Env *env);

// In a row whose other columns are integer with coefficients (and adjusted
// side) divisible by an integer d >= 2, restricts each integer penalty
// column x to x = d y + (its preferred bound mod d).
int preppenaltymod(PresolveModel *pm, Env *env);

}  // namespace tvk
