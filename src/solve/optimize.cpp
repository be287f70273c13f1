#include "solve/optimize.h"

#include "env/errors.h"
#include "model/model.h"

namespace tvk {

int optimizemodel(Model *model) { return unbuilt(model->env, "optimizing a model"); }

}  // namespace tvk
