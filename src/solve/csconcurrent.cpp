#include "env/errors.h"
#include "model/model.h"
#include "solve/concurrent.h"

namespace tvk {

int solvedistconcurrent(Model *model, WorkCounter *) { return unbuilt(model->env, "distributed concurrent LP"); }

}  // namespace tvk
