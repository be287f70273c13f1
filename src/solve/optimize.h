// The full optimisation of a model behind TVKoptimize, as other drivers
// call it on a model of their own.
#pragma once

namespace tvk {

struct Model;
struct WorkCounter;

// Applies the model's pending changes and optimises it, leaving the status
// and results on the model. 0 or an error code.
int optimizemodel(Model *model);
// The internal optimisation of a model that a solver component built
// (a sub-model), charged to counter. 0 or an error code.
int solvemodel(Model *model, WorkCounter *counter);

}  // namespace tvk
