#include "remote/remotederived.h"

#include "env/errors.h"
#include "model/model.h"

namespace tvk {

int fetchremotemodel(Model *model, Env *, Model **, int) { return unbuilt(model->env, "copies of remote models"); }

int remotederivedmodel(Model *model, Env *, Model **, int) {
  return unbuilt(model->env, "derived models of remote models");
}

int remoteconverttofixed(Model *model) { return unbuilt(model->env, "fixing remote models"); }

int remotefeasrelax(Model *model, int, int, const double *, const double *, const double *, double *) {
  return unbuilt(model->env, "feasibility relaxations of remote models");
}

}  // namespace tvk
