// Derived column elimination of LP presolve: a column whose rows can always
// be met by some value of it, whatever values its neighbours take, leaves
// together with those rows; postsolve derives its value, its basis status
// and the duals of the rows from the neighbours' values.
#pragma once

namespace tvk {

struct Env;
struct PresolveModel;

// Runs over every candidate column of the compressed working model in index
// order. 0, or 10001 when an allocation (the position map or a reduction
// record) fails; columns removed before a failure stay removed.
int prepcsderived(PresolveModel *pm, Env *env);

}  // namespace tvk
