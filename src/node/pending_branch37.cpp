// Temporary stand-ins for calls into parts of the search that are built
// elsewhere: the pseudo-cost sets and spatial branching selection. They are
// weak symbols so that the real functions replace them as soon as both are
// in one build; each is deleted here once main has the real one.
#include "env/errors.h"
#include "mip/mipwork.h"
#include "node/branch.h"
#include "node/node.h"

namespace tvk {

#define TVK_PENDING __attribute__((weak))

TVK_PENDING int pcostinitialized(const PseudoCostSet *, int) { return unbuilt(nullptr, "pseudo-cost sets"); }

TVK_PENDING int ispcostunreliable(const WorkerContext *, NodeHandle *node, const PseudoCostSet *, int) {
  return unbuilt(mipenv(node->data->mip), "pseudo-cost sets");
}

TVK_PENDING double pcostunitgain(const WorkerContext *, const PseudoCostSet *, const PseudoCostSet *, int, int,
                                 double) {
  return unbuilt(nullptr, "pseudo-cost sets");
}

TVK_PENDING void pcostscore(const WorkerContext *, const PseudoCostSet *, const PseudoCostSet *, int, double *,
                            double *, double) {
  unbuilt(nullptr, "pseudo-cost sets");
}

TVK_PENDING int hassbcache(const WorkerContext *, const PseudoCostSet *, int, double) {
  return unbuilt(nullptr, "pseudo-cost sets");
}

TVK_PENDING int selectspatialvar(NodeHandle **node, WorkerContext *, MipRelax *, int *, int *, WorkCounter *) {
  return unbuilt(mipenv((*node)->data->mip), "spatial branching selection");
}

}  // namespace tvk
