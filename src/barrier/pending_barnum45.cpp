#include "barrier/pending_barnum45.h"

#include "env/errors.h"
#include "model/model.h"
#include "barrier/ordering.h"
#include "barrier/symbolic.h"
#include "barrier/cones.h"

namespace tvk {

int densecolumnupdates(Model *model, BarrierWork *, BarrierFactor *) {
  return unbuilt(model->env, "product-form updates of dense columns in the barrier factor");
}

int computeordering(Model *model, BarrierWork *, BarrierFactor *, int, int64_t *, double *, WorkTimer *,
                    WorkCounter *) {
  return unbuilt(model->env, "fill-reducing ordering of the barrier factor");
}

int symbolicfactor(Model *model, BarrierWork *, BarrierFactor *, WorkCounter *) {
  return unbuilt(model->env, "symbolic factorisation of the barrier factor");
}

// Without the cone set-up no factor has cone terms to add.
void addconerows(BarrierWork *, BarrierFactor *, int, double *) {}

// The cost model belongs to the symbolic factorisation; until it lands the
// estimates keep their values.
void estimatefactorcost(Model *, BarrierWork *, BarrierFactor *) {}

}  // namespace tvk
