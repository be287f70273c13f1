#include "barrier/barsolve.h"
#include "env/errors.h"
#include "model/model.h"

namespace tvk {

int detectdensecols(Model *model, BarrierWork *, WorkCounter *) {
  return unbuilt(model->env, "dense-column detection in the barrier");
}

int densecolumnupdates(Model *model, BarrierWork *, BarrierFactor *) {
  return unbuilt(model->env, "product-form updates of dense columns in the barrier factor");
}

void forwardproductform(const BarrierFactor *, double *) {}
void backwardproductform(const BarrierFactor *, double *) {}

}  // namespace tvk
