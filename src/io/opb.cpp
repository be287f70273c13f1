// OPB files: reader and writer.
#include "env/errors.h"
#include "io/io.h"
#include "model/model.h"

namespace tvk {

Model *readopb(Env *env, const char *) {
  unbuilt(env, "reading OPB files");
  return nullptr;
}

int writeopb(Model *model, const char *, int *) { return unbuilt(model->env, "writing OPB files"); }

}  // namespace tvk
