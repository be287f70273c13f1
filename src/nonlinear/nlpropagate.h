// Bound propagation through the univariate functions of function
// constraints y = f(x): the image of the x box tightens y (forward), the
// preimage of the y box tightens x (backward), and boxes that cannot meet
// are reported as infeasible. Infinite bounds are values at or beyond
// +-1e30; images that run off to infinity are carried as +-1e100 and cut
// back to +-1e30 before they are stored.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;

// Tightens [xlb, xub] (when updatex) and [ylb, yub] (when updatey) for
// y = f(x) with the function type, POLY coefficients n, c and parameter a.
// Sets *infeasible to 1 when the boxes cannot meet (within FeasibilityTol);
// never clears it, and does nothing once it is set. On infeasibility the
// bounds stay as they were, except when both boxes are points: those are
// collapsed to their midpoints before the test.
void propagatefunc(Env *env, int type, int n, const double *c, double *xlb, double *xub, double *ylb, double *yub,
                   double a, int32_t *infeasible, int updatey, int updatex);

// Intersects [lo, hi] with [a, b]: when the two are more than t apart the
// flag is set and the bounds stay; otherwise the intersection is stored,
// and an intersection that crossed by less than t becomes its midpoint.
void intersectinterval(double *lo, double *hi, int32_t *infeasible, double a, double b, double t);

// The smallest cosine over [lo, hi].
double cosrangemin(double lo, double hi);
// A lower bound of sigma * p(x) over [lo, hi] (sigma +1 or -1) for the
// polynomial with the n coefficients c, highest power first; exact up to
// degree 3, -1e100 above.
double polyrangemin(int n, const double *c, double sigma, double lo, double hi);
// The smallest and largest value of x^a over [lo, hi], within +-1e100.
double powrangemin(double a, double lo, double hi);
double powrangemax(double a, double lo, double hi);
// Tightens [xlo, xhi] to the x with x^a in [ylo, yhi].
void powpreimage(double *xlo, double *xhi, double a, double ylo, double yhi);

}  // namespace tvk
