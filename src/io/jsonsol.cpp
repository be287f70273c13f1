// JSON solution files.
#include "env/errors.h"
#include "io/io.h"
#include "model/model.h"

namespace tvk {

int writejsonfile(Model *model, const char *, int *) { return unbuilt(model->env, "writing JSON solution files"); }

}  // namespace tvk
