#include "env/errors.h"
#include "model/model.h"
#include "presolve/presolve.h"

namespace tvk {

int cleanupmipsol(Model *model, WorkCounter *) { return unbuilt(model->env, "the clean-up of MIP solutions"); }

int cleanupnlsol(Model *model, WorkCounter *) {
  return unbuilt(model->env, "the clean-up of solutions of nonlinear models");
}

int qcpcleanup(Model *model, double *, WorkCounter *) {
  return unbuilt(model->env, "the clean-up of barrier solutions of QCPs");
}

}  // namespace tvk
