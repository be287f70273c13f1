// TEMPORARY stand-ins for the solution evaluation of another branch (see
// zz_pending_h7attrs.h); delete this file when the owners' versions are
// merged. Until then the quality attributes of a model with a solution
// answer "Unsupported operation".
#include "env/zz_pending_h7attrs.h"

#include "env/errors.h"
#include "model/model.h"

namespace tvk {

int computesolquality(Model *model, double *, double *) {
  return unbuilt(model->env, "quality measures of the LP solution");
}

}  // namespace tvk
