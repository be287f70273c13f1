#include "io/solfile.h"

#include "env/errors.h"
#include "model/model.h"

namespace tvk {

int writesolfileat(Model *model, const char *, const double *, double) {
  return unbuilt(model->env, "solution file writer");
}

}  // namespace tvk
