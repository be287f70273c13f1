// Reading the solutions a MIP solve keeps in its pool.
#pragma once

namespace tvk {

struct Model;

// Values of pool solution SolutionNumber in the model's own column space,
// by range or list; 10005 when the number is beyond the pool.
int getxnvalues(Model *model, int first, int count, const int *list, double *out);

}  // namespace tvk
