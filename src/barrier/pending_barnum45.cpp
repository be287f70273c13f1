#include "barrier/pending_barnum45.h"

#include "env/errors.h"
#include "model/model.h"
#include "barrier/ordering.h"

namespace tvk {

int densecolumnupdates(Model *model, BarrierWork *, BarrierFactor *) {
  return unbuilt(model->env, "product-form updates of dense columns in the barrier factor");
}

int computeordering(Model *model, BarrierWork *, BarrierFactor *, int, int64_t *, double *, WorkTimer *,
                    WorkCounter *) {
  return unbuilt(model->env, "fill-reducing ordering of the barrier factor");
}

}  // namespace tvk
