// Row passes of the MIP presolve: strengthening of inequality rows through
// the shared row strengthener, removal of nonzeros whose effect over their
// column's range is negligible, and modular substitutions on all-integer
// equations through the gcd of all coefficients but one.
#pragma once

namespace tvk {

struct Env;
struct PresolveModel;

// Strengthens every '<' row to revisit; 0 or the strengthener's error
// (10001), the rows handled so far staying changed.
int prepstrengthenrows(PresolveModel *pm, Env *env);
// Removes, row by row, the nonzeros whose summed effect on the row over
// their columns' ranges stays below a tenth of the feasibility tolerance
// (at most 1e-7) and whose objective effect stays below a tenth of the
// optimality tolerance; the side absorbs a lb.
void prepdropnegligible(PresolveModel *pm, Env *env);
// Substitutes, in each all-integer equation of three or more entries with
// unequal magnitudes, every column whose leave-one-out gcd exceeds 1 by its
// residue class. 0, 3 (infeasible) or 10001.
int prepmodeqrows(PresolveModel *pm, Env *env);

}  // namespace tvk
