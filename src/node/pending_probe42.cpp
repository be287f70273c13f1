// Services of other subsystems that node probing and the domain store call,
// until those subsystems are in place. Nothing reaches the symmetry ones on
// a model without a symmetry record (only nodes with orbits run orbital
// probing), nor the function-constraint one on a store without function
// constraints (no store takes them yet).
#include "env/errors.h"
#include "mip/mipwork.h"
#include "node/node.h"
#include "node/pending_probe42.h"
#include "node/probe.h"

namespace tvk {

int symmfixnode(NodeHandle **node, WorkerContext *, MipRelax *, int *, WorkCounter *) {
  return unbuilt(mipenv((*node)->data->mip), "symmetry fixing at a node");
}

int symmorbitvalue(NodeHandle *node, int, int *) {
  return unbuilt(mipenv(node->data->mip), "the orbit values of symmetry handling");
}

int propagatenlconstr(Env *env, const NlConstr *, const char *, double *, double *, double *, double *, int *) {
  return unbuilt(env, "bounds of function constraints");
}

}  // namespace tvk
