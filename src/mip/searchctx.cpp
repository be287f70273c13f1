/*
 * Decides whether the user's callbacks may run from the polling thread, by the search status, the
 * worker's index and the parallel flag.
 */
#include "mip/searchctx.h"

#include "mip/workerctx.h"

namespace tvk {

int searchcallbacksallowed(Env *, const SearchCtx *ctx, int *allowed) {
  *allowed = 0;
  const WorkerContext *w = workerofctx(ctx);
  if (!w || !w->mip) return 0;
  const MipWork *top = w->mip->top ? w->mip->top : w->mip;
  if (mipstatus(top) != 1) return 0;
  if (w->index != 0 && top->parallel.load(std::memory_order_acquire) != 0) return 0;
  *allowed = 1;
  return 0;
}

}  // namespace tvk
