// Putting back the nonlinear-constraint names a file write hid.
#include "env/errors.h"
#include "io/io.h"
#include "model/model.h"

namespace tvk {

int restorenlconstrnames(Model *model) { return unbuilt(model->env, "nonlinear-constraint names"); }

}  // namespace tvk
