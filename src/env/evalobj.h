// Objective value of a solution vector.
#pragma once

namespace tvk {

struct Model;

// The objective of x in the model's internal (minimisation) form.
int evalobjvalue(Model *model, const double *x, double *value);

}  // namespace tvk
