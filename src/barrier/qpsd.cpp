#include "barrier/qpsd.h"

#include "env/errors.h"
#include "model/model.h"

namespace tvk {

int checkobjqpsd(Model *model, int *, WorkCounter *) {
  return unbuilt(model->env, "convexity test of a quadratic objective");
}

}  // namespace tvk
