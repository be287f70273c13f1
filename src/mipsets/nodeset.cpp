#include "env/errors.h"
#include "mip/mipwork.h"
#include "mipsets/mipsets.h"

namespace tvk {

int newnodeset(MipWork *mip) { return unbuilt(mipenv(mip), "the open-node set"); }

void freenodeset(Env *env, NodeSet **set) {
  if (*set) unbuilt(env, "the open-node set");
}

int addopennode(MipWork *mip, NodeHandle *) { return unbuilt(mipenv(mip), "the open-node set"); }

int prunenodeset(MipWork *mip, double) { return unbuilt(mipenv(mip), "pruning the open-node set"); }

NodeHandle *pickrandomnode(MipWork *mip) {
  unbuilt(mipenv(mip), "sampling the open-node set");
  return nullptr;
}

int viewnodeset(Env *env, const NodeSet *, NodeSetView *out) {
  *out = NodeSetView{1e100, nullptr, 0, 0.0, 0, nullptr};
  return unbuilt(env, "the bounds of the open-node set");
}

int raisenodesetboundto(Env *env, NodeSet *, int, double) { return unbuilt(env, "the bounds of the open-node set"); }

}  // namespace tvk

namespace tvk {

int chargenodeset(Env *env, NodeSet *, double, int) { return unbuilt(env, "the node totals of the open-node set"); }

}  // namespace tvk
