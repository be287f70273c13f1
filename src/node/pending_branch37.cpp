// Temporary stand-ins for calls into parts of the search that are built
// elsewhere: spatial branching selection.
#include "env/errors.h"
#include "mip/mipwork.h"
#include "node/branch.h"
#include "node/node.h"

namespace tvk {

int selectspatialvar(NodeHandle **node, WorkerContext *, MipRelax *, int *, int *, WorkCounter *) {
  return unbuilt(mipenv((*node)->data->mip), "spatial branching selection");
}

}  // namespace tvk
