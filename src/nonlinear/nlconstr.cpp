#include "nonlinear/nlconstr.h"

#include "env/errors.h"
#include "model/model.h"

namespace tvk {

int applypendingnlconstrs(Model *model) {
  return unbuilt(model->env, "nonlinear constraints of the model");
}

// No call of this build queues nonlinear constraints, so a queue can only
// be empty here.
void freependingnlconstrs(Env *, PendingNlConstrs **pending) {
  if (pending) *pending = nullptr;
}

}  // namespace tvk
