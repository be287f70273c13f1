#include "env/errors.h"
#include "mip/mip.h"
#include "model/model.h"

namespace tvk {

int processmipstarts(Model *model, int, WorkCounter *) { return unbuilt(model->env, "MIP starts"); }

}  // namespace tvk
