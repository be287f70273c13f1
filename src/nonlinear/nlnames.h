// Names of nonlinear-constraint records as the file writers use them.
#pragma once

namespace tvk {

struct Model;

// Hides the names of the model's nonlinear constraints for a file write.
int clearnlconstrnames(Model *model);

}  // namespace tvk
