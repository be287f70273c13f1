#include "env/errors.h"
#include "mip/mipwork.h"
#include "mipsets/mipsets.h"
#include "node/node.h"

namespace tvk {

int newsideeffects(NodeHandle *node) { return unbuilt(mipenv(node->data->mip), "the side effects of search nodes"); }

void freesideeffects(Env *env, SideEffects **se) {
  if (se && *se) unbuilt(env, "the side effects of search nodes");
}

int submitglobalbdchg(NodeHandle *node, int, char, WorkCounter *, double) {
  return unbuilt(mipenv(node->data->mip), "queueing global bound changes of search nodes");
}

}  // namespace tvk
