// Temporary stand-ins for calls into parts of the search that are built
// elsewhere: the queue of heuristic solutions and spatial branching
// selection.
#include "env/errors.h"
#include "mip/mipwork.h"
#include "node/branch.h"
#include "node/node.h"

namespace tvk {

int addheursol(NodeHandle *node, WorkerContext *, const double *, int, double *, WorkCounter *, double) {
  return unbuilt(mipenv(node->data->mip), "queueing heuristic solutions of search nodes");
}

int selectspatialvar(NodeHandle **node, WorkerContext *, MipRelax *, int *, int *, WorkCounter *) {
  return unbuilt(mipenv((*node)->data->mip), "spatial branching selection");
}

}  // namespace tvk
