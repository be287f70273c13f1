// Attribute files.
#include "env/errors.h"
#include "io/io.h"
#include "model/model.h"

namespace tvk {

int readattrfile(Model *model, const char *) { return unbuilt(model->env, "reading attribute files"); }

int writeattrfile(Model *model, const char *, int *) { return unbuilt(model->env, "writing attribute files"); }

}  // namespace tvk
