// Stand-ins for services of the search that later issues build: parked
// nodes of the outer approximation. The node loop reaches them only where
// they have work to do, which no linear model with default parameters
// gives.
#include "env/errors.h"
#include "mip/mipwork.h"
#include "mip/pendingloop.h"
#include "mip/workerctx.h"
#include "node/node.h"

namespace tvk {

int viewparkednodes(Env *env, const NodeSet *, int *count, double *bound) {
  *count = 0;
  *bound = 1e100;
  return unbuilt(env, "parked nodes of the open-node set");
}
int reopenparkednodes(Env *env, MipWork *, WorkCounter *) {
  return unbuilt(env, "reopening parked nodes for the outer approximation");
}

}  // namespace tvk
