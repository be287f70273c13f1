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

namespace tvk {

// 1 when the cut sum(val x) <= rhs ('=' for an equation; any other sense
// reads as <=) is violated at x by more than reltol * amax and by at least
// cnttol * amax * k, where amax is the largest |a| of the k columns free to
// move against the cut, and by more than 1e-9 * (1 + |rhs|) in any case, so
// that a tight cut or the empty cut 0 <= 0 never counts as violated.
int iscutviolated(int n, const int32_t *ind, const double *val, char sense, const double *lb, const double *ub,
                  const double *x, double rhs, double reltol, double cnttol);

}  // namespace tvk
