// Records read from a file are not queued on a model yet: a file that asks
// for a nonlinear constraint is refused as unsupported.
#include "nonlinear/nlrecord.h"

#include "env/errors.h"
#include "model/model.h"

namespace tvk {

int addnlconstr(Model *model, const char *, int, char, int, int, int, const int *, const double *, double) {
  return unbuilt(model ? model->env : nullptr, "adding nonlinear constraints");
}

const char *nlfunctypename(int) {
  unbuilt(nullptr, "nonlinear function type names");
  return nullptr;
}

}  // namespace tvk
