// What the reports of the environment layer ask of the nonlinear
// constraints: the range of their constants and the argument variable of a
// record (its resultant comes from nonlinear/nlrecord.h).
#pragma once

namespace tvk {

struct Model;
struct NlConstr;

// Largest and smallest magnitude of the constants of the model's nonlinear
// constraints (expression constants, polynomial coefficients, 1 for every
// other function); 0 and 1e100 when there are none. 0 or an error code.
int nlconstantrange(Model *model, double *maxval, double *minval);
// The argument variable of a function record, -1 for an expression.
int nlconstrargvar(const NlConstr *rec);

}  // namespace tvk
