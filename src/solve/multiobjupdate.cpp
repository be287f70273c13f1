#include "solve/multiobjupdate.h"

#include "env/errors.h"
#include "model/model.h"

namespace tvk {

int applypendingmultiobj(Model *model) { return unbuilt(model->env, "queued multi-objective changes"); }

int applypendingscenarios(Model *model) { return unbuilt(model->env, "queued scenario changes"); }

int setobjnzero(Model *model) { return unbuilt(model->env, "objectives of a multi-objective model"); }

int setobjnconstant(Model *model, int, double) {
  return unbuilt(model->env, "constants of a multi-objective model");
}

int countobjpriorities(Model *model) { return unbuilt(model->env, "objective priorities"); }

}  // namespace tvk
