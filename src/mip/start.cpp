#include "env/errors.h"
#include "mip/mip.h"
#include "model/model.h"

namespace tvk {

namespace {

bool hasstarts(const Model *model) {
  // The user's starts and the solution kept from the previous solve.
  return model->nmipstarts > 0 || model->lastmipsol != nullptr;
}

}  // namespace

int processmipstarts(Model *model, int, WorkCounter *) {
  if (!hasstarts(model)) return 0;
  return unbuilt(model->env, "MIP starts");
}

}  // namespace tvk
