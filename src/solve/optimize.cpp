#include "solve/optimize.h"

#include "env/errors.h"
#include "model/model.h"

namespace tvk {

int optimizemodel(Model *model) { return unbuilt(model->env, "optimizing a model"); }

int solvemodel(Model *model, WorkCounter *) { return unbuilt(model->env, "optimizing a sub-model"); }

}  // namespace tvk
