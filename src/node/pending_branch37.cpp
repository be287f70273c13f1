// Temporary stand-ins for calls into parts of the search that are built
// elsewhere: the pseudo-cost sets, the queue of
// heuristic solutions and spatial branching selection.
#include "env/errors.h"
#include "mip/mipwork.h"
#include "node/branch.h"
#include "node/node.h"

namespace tvk {

int pcostinitialized(const PseudoCostSet *, int) { return unbuilt(nullptr, "pseudo-cost sets"); }

int ispcostunreliable(const WorkerContext *, NodeHandle *node, const PseudoCostSet *, int) {
  return unbuilt(mipenv(node->data->mip), "pseudo-cost sets");
}

double pcostunitgain(const WorkerContext *, const PseudoCostSet *, const PseudoCostSet *, int, int, double) {
  return unbuilt(nullptr, "pseudo-cost sets");
}

void pcostscore(const WorkerContext *, const PseudoCostSet *, const PseudoCostSet *, int, double *, double *, double) {
  unbuilt(nullptr, "pseudo-cost sets");
}

int hassbcache(const WorkerContext *, const PseudoCostSet *, int, double) { return unbuilt(nullptr, "pseudo-cost sets"); }

int selectspatialvar(NodeHandle **node, WorkerContext *, MipRelax *, int *, int *, WorkCounter *) {
  return unbuilt(mipenv((*node)->data->mip), "spatial branching selection");
}

}  // namespace tvk
