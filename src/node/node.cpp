#include "node/node.h"

#include "env/errors.h"
#include "mip/mipwork.h"

namespace tvk {

int createnode(NodeHandle *, MipWork *mip, NodeHandle **node) {
  *node = nullptr;
  return unbuilt(mipenv(mip), "search nodes");
}

void releasenode(Env *env, NodeHandle *, NodeSet *, int) { unbuilt(env, "releasing search nodes"); }

void setnodestatus(Env *env, NodeHandle *, int) { unbuilt(env, "the status of search nodes"); }

int getnodefacts(Env *env, const NodeHandle *, NodeFacts *out) {
  *out = NodeFacts{};
  return unbuilt(env, "the fields of search nodes");
}

void clearnewincumbentmark(Env *env, NodeHandle *) { unbuilt(env, "relaxation results of search nodes"); }

int releaseparentbounds(Env *env, NodeHandle *) { return unbuilt(env, "the local bounds of search nodes"); }

int cleansmallcoefs(Env *env, int32_t *, double *, int *, double *, const double *, const double *, WorkCounter *,
                    double) {
  return unbuilt(env, "small coefficients of node rows");
}

int scaleandcleanrow(Env *env, int32_t *, double *, int *, double *, const double *, const double *, WorkCounter *,
                     double) {
  return unbuilt(env, "scaling node rows");
}

int finishnode(MipWork *mip, WorkerContext *, NodeHandle *, int) {
  return unbuilt(mipenv(mip), "finishing search nodes");
}

int createpcostset(MipWork *mip, PseudoCostSet *, const int32_t *, PseudoCostSet **out) {
  *out = nullptr;
  return unbuilt(mipenv(mip), "pseudo-cost sets");
}

void freepcostset(Env *env, PseudoCostSet **set) {
  if (*set) unbuilt(env, "pseudo-cost sets");
}

void freebsrecord(Env *env, void **record) {
  if (*record) unbuilt(env, "bound-strengthening records");
}

}  // namespace tvk
