#include "env/errors.h"
#include "model/model.h"
#include "solve/concurrent.h"

namespace tvk {

int distributedmip(Model *model, WorkCounter *) { return unbuilt(model->env, "distributed MIP"); }

int distconcurrentmip(Model *model, WorkCounter *) { return unbuilt(model->env, "distributed concurrent MIP"); }

}  // namespace tvk
