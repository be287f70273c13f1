#include "solve/concurrent.h"

#include "env/errors.h"
#include "model/model.h"

namespace tvk {

int solveconcurrentmip(Model *model, WorkCounter *) { return unbuilt(model->env, "concurrent MIP"); }

}  // namespace tvk
