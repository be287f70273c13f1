#include "barrier/barrier.h"
#include "env/errors.h"
#include "env/env.h"
#include "model/model.h"
#include "runtime/modelkind.h"

namespace tvk {

int solvebarrier(Model *model, WorkCounter *) { return unbuilt(model->env, "the barrier method"); }

int cancrossover(Model *model) { return !hasqobj(model) && !isqcp(model) && model->env->Crossover != 0 ? 1 : 0; }

}  // namespace tvk
