/*
 * Passes dense-column update requests to unbuilt and returns its code, whatever the other
 * arguments.
 */
#include "barrier/pending_barnum45.h"

#include "env/errors.h"
#include "model/model.h"

namespace tvk {

int densecolumnupdates(Model *model, BarrierWork *, BarrierFactor *) {
  return unbuilt(model->env, "product-form updates of dense columns in the barrier factor");
}

}  // namespace tvk
