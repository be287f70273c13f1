// McCormick rows of a bilinear constraint, built beside this code; the body
// here finds no row until then.
#pragma once

namespace tvk {

struct Model;

// Row set of bilinear constraint k under the bounds lb, ub: four rows, each
// with a present flag, coefficients of x and y, of the relief column, and a
// right-hand side (sense '<'); a and b are the linear coefficients of x and y
// to include.
int mccormickrows(const Model *model, const double *lb, const double *ub, int k, int *x, int *y, int *present,
                  double *xcoef, double *ycoef, double *relief, double *rhs, double a, double b, int reverse);

}  // namespace tvk
