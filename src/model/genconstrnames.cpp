#include "model/genconstrnames.h"

#include "env/errors.h"
#include "model/model.h"

namespace tvk {

int cleargenconstrnames(Model *model) { return unbuilt(model->env, "general-constraint names"); }

}  // namespace tvk
