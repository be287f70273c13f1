// TEMPORARY: stand-ins for routines of other areas that the update's
// deletion steps call, until those areas are merged. Removed at merge.
#include <cstdint>

#include "env/errors.h"
#include "model/model.h"

namespace tvk {

// General-constraint store: renumbering after variables are deleted.
int renumbergenconstrvars(Model *model, const int32_t *) {
  return unbuilt(model->env, "renumbering the variables of general constraints");
}

}  // namespace tvk
