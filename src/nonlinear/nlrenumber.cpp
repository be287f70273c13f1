/*
 * Passes a renumbering request to unbuilt and returns its code; the map is not read.
 */
#include "nonlinear/nlrenumber.h"

#include "env/errors.h"
#include "model/model.h"

namespace tvk {

int renumbernlconstrcols(Model *model, const int32_t *) {
  return unbuilt(model->env, "renumbering the variables of nonlinear constraints");
}

}  // namespace tvk
