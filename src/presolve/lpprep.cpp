#include "env/errors.h"
#include "model/model.h"
#include "presolve/presolve.h"

namespace tvk {

int presolvelp(Model *model, WorkCounter *, int *, int) { return unbuilt(model->env, "LP presolve"); }

}  // namespace tvk
