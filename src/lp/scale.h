// Scaling of a model's problem data for the solvers.
#pragma once

namespace tvk {

struct Model;

// Scales the problem data in place: mode 0 only flips the columns bounded
// only above, 1 scales fully; 0 or an error code.
int scalemodel(Model *model, int mode);

}  // namespace tvk
