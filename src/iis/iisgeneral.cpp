#include "env/errors.h"
#include "iis/iis.h"
#include "model/model.h"

namespace tvk {

int computemipiis(Model *model, WorkCounter *) { return unbuilt(model->env, "the general IIS driver"); }

}  // namespace tvk
