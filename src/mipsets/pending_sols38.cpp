// Stand-ins for functions another branch of this round builds.
#include "env/errors.h"
#include "mip/mipwork.h"
#include "mipsets/solpool.h"
#include "node/node.h"

namespace tvk {

int ispcostunreliable(const WorkerContext *, NodeHandle *node, const PseudoCostSet *, int) {
  return unbuilt(node && node->data ? mipenv(node->data->mip) : nullptr, "pseudo-cost reliability");
}

}  // namespace tvk
