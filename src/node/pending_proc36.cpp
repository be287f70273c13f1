// Services that other parts of the search provide; each stands in until its
// own implementation is in place.
#include "env/errors.h"
#include "mip/mipwork.h"
#include "mip/workerctx.h"
#include "node/node.h"
#include "node/process.h"

namespace tvk {

int flushsideeffects(NodeHandle *node, int *cutsadded, int *bdchgs, double *, WorkCounter *) {
  if (cutsadded) *cutsadded = 0;
  if (bdchgs) *bdchgs = 0;
  return unbuilt(mipenv(node->data->mip), "applying the side effects of search nodes");
}

double getworkerwork(WorkerContext *worker, const WorkCounter *) {
  unbuilt(mipenv(worker->mip), "the round work of workers");
  return 0.0;
}

double incumbentnodenumber(MipWork *mip) {
  unbuilt(mipenv(mip), "the incumbent's node in the solution pool");
  return -1.0;
}

void releasesepcutcols(NodeHandle *node) {
  if (node->data->sideeffects) unbuilt(mipenv(node->data->mip), "the side effects of search nodes");
}

int getadaptrowdata(Env *env, AdaptCons *, const int64_t **colstarts) {
  *colstarts = nullptr;
  return unbuilt(env, "the adaptive rows of a MIP relaxation");
}

}  // namespace tvk
