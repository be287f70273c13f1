// Inequality rows of the MIP presolve working model that a nonnegative
// combination of two other rows implies: the combination that cancels a
// column shared by the two, scaled to a unit leading coefficient, is looked
// up by a signature of its coefficients among the rows, and a row equal to
// it with a side no tighter is removed. Linked form.
#pragma once

namespace tvk {

struct Env;
struct PresolveModel;

// 0, or 10001 when the work arrays cannot be allocated (nothing changed
// then). Nothing happens with fewer than 10 rows or fewer than 10 live
// inequality rows.
int prepredundant(PresolveModel *pm, Env *env);

}  // namespace tvk
