#include "env/errors.h"
#include "model/model.h"
#include "presolve/presolve.h"

namespace tvk {

int presolvemip(Model *model, int, int, WorkCounter *, int *) { return unbuilt(model->env, "MIP presolve"); }

}  // namespace tvk
