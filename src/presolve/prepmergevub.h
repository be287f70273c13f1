// Merging of variable-bound rows: the pairs of two-column rows that pin a
// column to its bounds through a binary column, and the rows that absorb
// them. prepmergevubs itself is declared with the other substitution
// services in presolve/prepsubst.h.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;

// Records x = scale z + shift in the substitution arrays of n columns
// (target, scale, shift; created on first use, target -1 where there is no
// entry) unless x already has an entry. 0 or 10001.
int prepvubrecord(Env *env, int n, int32_t **target, double **scale, double **shift, int x, int z, double a,
                  double b);

}  // namespace tvk
