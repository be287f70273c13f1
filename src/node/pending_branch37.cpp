// Temporary stand-in for a call into a part of the search that is built
// elsewhere: the scenario indicator pick of multi-scenario search. It is
// not reached on single-scenario models.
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

}  // namespace tvk
