// Scaling of a model's problem data for the solvers. Undoing it
// (unscalemodel) is declared with the warm-start queries in model/wsquery.h.
#pragma once

namespace tvk {

struct Model;
struct ProblemData;

// Scales the problem data in place: mode 0 only flips the columns bounded
// only above, 1 scales fully; 0 or an error code.
int scalemodel(Model *model, int mode);
// Power-of-two factors for the rows from first on, written into the saved
// factor vector; *minfactor receives the smallest. 0 or an error code.
int scalenewrows(Model *model, ProblemData *pd, int first, double *minfactor);
// Negates column j: its objective coefficient, its entries, and its bounds
// swapped (lb, ub become -ub, -lb).
void flipcolumn(ProblemData *pd, int j);

}  // namespace tvk
