// Putting back the general-constraint names a file write hid.
#include "env/errors.h"
#include "io/io.h"
#include "model/model.h"

namespace tvk {

int restoregenconstrnames(Model *model) { return unbuilt(model->env, "general-constraint names"); }

}  // namespace tvk
