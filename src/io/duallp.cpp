// The LP form of a model's dual; needs the dual model.
#include "env/errors.h"
#include "io/io.h"
#include "model/model.h"

namespace tvk {

int writeduallp(Model *model, const char *, int *) {
  return unbuilt(model->env, "writing the dual as an LP file");
}

}  // namespace tvk
