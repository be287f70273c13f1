// Removal of tiny coefficients from a derived at-most row
// sum a_j x_j <= rhs: an entry too small to keep is folded into the rhs at
// the column bound that makes the result a relaxation, so every point
// within the bounds that satisfies the row also satisfies the cleaned one.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct WorkCounter;

// Scales the row by scale and drops every entry whose scaled magnitude is
// below tol (kept entries keep their order). An entry that would need an
// infinite bound (magnitude 1e30 or more) to be dropped empties the row:
// *n = 0 and *rhs = 0. counter may be null. Returns 0.
int cleanrow(Env *env, int32_t *ind, double *val, int *n, double *rhs, const double *lb, const double *ub,
             WorkCounter *counter, double scale, double tol);
// cleanrow with scale 1 / norm when the Euclidean norm of the row is at
// least 1, else scale 1.
int scaleandcleanrow(Env *env, int32_t *ind, double *val, int *n, double *rhs, const double *lb, const double *ub,
                     WorkCounter *counter, double tol);

}  // namespace tvk
