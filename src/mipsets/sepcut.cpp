// The cut queue of the side effects of a search node.
#include "env/errors.h"
#include "mip/mipwork.h"
#include "mipsets/mipsets.h"
#include "node/node.h"

namespace tvk {

int addsepcut(NodeHandle *node, int, const int32_t *, const double *, char, int, int, int, double, double, int) {
  return unbuilt(mipenv(node->data->mip), "queueing separated cuts of search nodes");
}

}  // namespace tvk
