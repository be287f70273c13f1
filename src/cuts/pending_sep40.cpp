/*
 * Answers a request for tangent cuts with the status from unbuilt alone, whatever the point or
 * violation threshold.
 */
#include "cuts/pending_sep40.h"

#include "cuts/cutcoefs.h"
#include "env/errors.h"
#include "mip/relaxext.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "mip/mipwork.h"
#include "mip/workerctx.h"
#include "node/node.h"

namespace tvk {

namespace {

// Needs a node whose data is already set.
Env *nodeenv(NodeHandle *node) { return mipenv(node->data->mip); }

}  // namespace

// ---- Not built ----------------------------------------------------------------

int sepnltangentcuts(NodeHandle *node, const double *, double, int *, WorkCounter *) {
  // The count is left as the caller had it, not zeroed.
  return unbuilt(nodeenv(node), "tangent cuts of nonlinear constraints");
}

}  // namespace tvk
