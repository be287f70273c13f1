#include "env/errors.h"
#include "heuristics/heuristics.h"
#include "model/model.h"

namespace tvk {

int origmodelheurs(Model *model, WorkCounter *) { return unbuilt(model->env, "heuristics before presolve"); }

int partitionheur(Model *model, int, int, WorkCounter *) { return unbuilt(model->env, "the partition heuristic"); }

}  // namespace tvk
