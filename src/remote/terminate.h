// Termination requests for a model of a remote environment.
#pragma once

namespace tvk {

struct Model;

// Asks the worker to end the model's optimisation: through the relay of
// its asynchronous optimize, else as command 30 and the environment's own
// termination flag. 0 or the error of sending.
int remoteterminate(Model *model);

}  // namespace tvk
