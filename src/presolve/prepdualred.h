// Dual-redundant rows of the MIP working model (linked form).
#pragma once

namespace tvk {

struct Env;
struct PresolveModel;

// Removes each inequality that a column's objective keeps satisfied at
// some optimum, writing the record that lets postsolve move the column
// back into the row. 0 or 10001.
int prepdualredundant(PresolveModel *pm, Env *env);

}  // namespace tvk
