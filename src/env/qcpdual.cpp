#include "env/qcpdual.h"

#include "env/errors.h"
#include "model/model.h"

namespace tvk {

int computeqcpduals(Model *model, WorkCounter *) {
  return unbuilt(model->env, "duals of quadratic constraints from a barrier solution");
}

}  // namespace tvk
