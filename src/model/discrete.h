// The discrete part of a solution: the columns whose values, fixed, leave
// only the continuous part of the model to solve.
#pragma once

namespace tvk {

struct Env;
struct Model;

// Marks (1, else 0) every non-continuous column of the model and every
// member of an SOS constraint that x holds at zero within IntFeasTol.
// 0, or 10005 when x does not fit an SOS constraint: more than one
// nonzero member of an SOS1, or more than two, or two that are not
// neighbours, of an SOS2.
int markdiscretecols(Env *env, Model *model, const double *x, char *marks);

}  // namespace tvk
