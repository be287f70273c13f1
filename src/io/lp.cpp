// LP files: reader and writer, and the LP form of the dual.
#include "env/errors.h"
#include "io/io.h"
#include "model/model.h"

namespace tvk {

Model *readlp(Env *env, const char *) {
  unbuilt(env, "reading LP files");
  return nullptr;
}

int writelp(Model *model, const char *, int *) { return unbuilt(model->env, "writing LP files"); }

int writeduallp(Model *model, const char *, int *) { return unbuilt(model->env, "writing the dual as an LP file"); }

}  // namespace tvk
