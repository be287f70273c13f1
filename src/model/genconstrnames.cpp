#include "model/genconstrnames.h"

#include "env/errors.h"
#include "model/model.h"

namespace tvk {

int getgenconstrnames(Model *model, int, int, const int *, char **) {
  return unbuilt(model->env, "general-constraint names");
}

int cleargenconstrnames(Model *model) { return unbuilt(model->env, "general-constraint names"); }

}  // namespace tvk
