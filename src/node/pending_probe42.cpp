// Services of other subsystems that the domain store calls, until those
// subsystems are in place. Nothing reaches the function-constraint one on a
// store without function constraints (no store takes them yet).
#include "env/errors.h"
#include "mip/mipwork.h"
#include "node/node.h"
#include "node/pending_probe42.h"
#include "node/probe.h"

namespace tvk {

int propagatenlconstr(Env *env, const NlConstr *, const char *, double *, double *, double *, double *, int *) {
  return unbuilt(env, "bounds of function constraints");
}

}  // namespace tvk
