// Objective value of a solution vector.
#pragma once

namespace tvk {

struct Model;

// The objective of x in the model's internal (minimisation) form: the
// linear part (piecewise-linear columns by the piece holding x_j), the
// quadratic part and the constant, with the scaling of the problem data
// undone. x is a point in the column space of the evaluated problem data
// (see env/quality.h). Does not fail.
int evalobj(Model *model, const double *x, double *value);

}  // namespace tvk
