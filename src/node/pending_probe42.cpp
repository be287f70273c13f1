// Symmetry services that node probing calls, until symmetry handling is in
// place. Nothing reaches them on a model without a symmetry record: only
// nodes with orbits run orbital probing.
#include "env/errors.h"
#include "mip/mipwork.h"
#include "node/node.h"
#include "node/probe.h"

namespace tvk {

int symmfixnode(NodeHandle **node, WorkerContext *, MipRelax *, int *, WorkCounter *) {
  return unbuilt(mipenv((*node)->data->mip), "symmetry fixing at a node");
}

int symmorbitvalue(NodeHandle *node, int, int *) {
  return unbuilt(mipenv(node->data->mip), "the orbit values of symmetry handling");
}

}  // namespace tvk
