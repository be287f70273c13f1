// Clean-up of the coefficients of a cut or crushed row.
#pragma once

#include <cstdint>

namespace tvk {

// Removes every coefficient of magnitude below threshold from the row
// (cnt entries of ind, val, rhs its right-hand side of a '<' row), moving
// a * (lb when a > 0, else ub) of its column into the right-hand side;
// when that bound is at or beyond 1e30 in magnitude the row becomes empty
// with right-hand side 0.
void dropsmallcutcoefs(const double *lb, const double *ub, int *cnt, double *rhs, int32_t *ind, double *val,
                       double threshold);

}  // namespace tvk
