// Services that other parts of the search provide; each stands in until its
// own implementation is in place.
#include "env/errors.h"
#include "mip/mipwork.h"
#include "mip/workerctx.h"
#include "node/node.h"
#include "node/process.h"

namespace tvk {

int getadaptrowdata(Env *env, AdaptCons *, const int64_t **colstarts) {
  *colstarts = nullptr;
  return unbuilt(env, "the adaptive rows of a MIP relaxation");
}

}  // namespace tvk
