#include "pdhg/pdhg.h"

#include "env/errors.h"
#include "model/model.h"

namespace tvk {

int solvepdhg(Model *model, WorkCounter *) { return unbuilt(model->env, "the PDHG method"); }

}  // namespace tvk
