// Access functions named by the attribute table for rows whose getter or
// setter is still to be built: each reports that the operation is not
// available yet.
#include "env/attributes.h"
#include "env/errors.h"
#include "model/model.h"

namespace tvk {

namespace {

Env *envof(Model *model) { return model ? model->env : nullptr; }

}  // namespace

int unbuiltattrget(Model *model, int, int, int, const int *, void *) {
  return unbuilt(envof(model), "attribute getters");
}

int unbuiltattrset(Model *model, int, int, const int *, const void *) {
  return unbuilt(envof(model), "attribute setters");
}

}  // namespace tvk
