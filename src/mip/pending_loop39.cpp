// Stand-ins for services of other parts of the search that the node loop
// and the MIP entry call, until main carries the real ones.
#include "env/errors.h"
#include "mip/mipwork.h"
#include "mip/pendingloop.h"
#include "mip/workerctx.h"
#include "node/node.h"

namespace tvk {

namespace {
Env *nodeenv(NodeHandle *node) { return mipenv(node->data->mip); }
}  // namespace

// Node processing, branching and requeueing.
int processnode(NodeHandle **node, WorkerContext *, MipRelax *) { return unbuilt(nodeenv(*node), "node processing"); }
int requeuenode(NodeHandle **, MipWork *mip, WorkerContext *) { return unbuilt(mipenv(mip), "requeueing search nodes"); }

// Node selection and the worker heaps.

// Solutions.

// Relaxation and pseudo-costs.
int copypcostset(MipWork *mip, const PseudoCostSet *, PseudoCostSet **copy) {
  *copy = nullptr;
  return unbuilt(mipenv(mip), "pseudo-cost sets");
}
void copypcosttouched(PseudoCostSet *, const PseudoCostSet *) { unbuilt(nullptr, "pseudo-cost sets"); }
int mergepcostdelta(PseudoCostSet *, const PseudoCostSet *, const PseudoCostSet *) {
  return unbuilt(nullptr, "pseudo-cost sets");
}
int resetpcosttouched(MipWork *mip, PseudoCostSet *) { return unbuilt(mipenv(mip), "pseudo-cost sets"); }
void freepcosttouched(Env *env, PseudoCostSet *) { unbuilt(env, "pseudo-cost sets"); }
void setpcostreliability(PseudoCostSet *, int) { unbuilt(nullptr, "pseudo-cost sets"); }

// Later issues.
int promotepoolcuts(MipWork *mip, void *, WorkCounter *) { return unbuilt(mipenv(mip), "promoting pool cuts"); }
int shrinkcutpool(Env *env, MipWork *, WorkCounter *) { return unbuilt(env, "shrinking the cut pool"); }
int viewparkednodes(Env *env, const NodeSet *, int *count, double *bound) {
  *count = 0;
  *bound = 1e100;
  return unbuilt(env, "parked nodes of the open-node set");
}
int reopenparkednodes(Env *env, MipWork *, WorkCounter *) {
  return unbuilt(env, "reopening parked nodes for the outer approximation");
}
void disablecutlevels(Env *env, MipWork *) { unbuilt(env, "cut levels of root processing"); }

}  // namespace tvk
