// Temporary stand-ins for calls into parts of the search that are built
// elsewhere: the scenario indicator pick of multi-scenario search and the
// split points of nonlinear constraints. None is reached on linear models.
#include "env/errors.h"
#include "mip/mipwork.h"
#include "model/model.h"
#include "node/branch.h"
#include "node/node.h"

namespace tvk {

int pickscenariovar(MipWork *mip, NodeHandle *, int *col) {
  *col = -1;
  return unbuilt(mipenv(mip), "scenario indicators of multi-scenario search");
}

int nlbranchpoint(Model *model, int, double, double, double *) {
  return unbuilt(model->env, "branching points of nonlinear functions");
}

}  // namespace tvk
