// Node propagation: the node's bounds are propagated over the rows and
// every tightened bound becomes a node bound change.
#include "env/errors.h"
#include "mip/mipwork.h"
#include "node/node.h"
#include "node/prop.h"

namespace tvk {

int propagatenode(NodeHandle **node, WorkerContext *, MipRelax *, int32_t *, WorkCounter *) {
  return unbuilt(mipenv((*node)->data->mip), "node propagation");
}

}  // namespace tvk
