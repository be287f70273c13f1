#include "mip/mipcb.h"

#include "env/errors.h"
#include "mip/workerctx.h"
#include "mipsets/solpool.h"
#include "node/node.h"
#include "runtime/vtime.h"
#include "torvek_c.h"
#include "model/callback.h"

namespace tvk {

int mipcbget(CallbackData *cb, int, void *) { return unbuilt(cb->env, "MIP search progress for callbacks"); }

// The calling thread's worker context answers when it works for the same
// search as the record (a child record's search shares its top record's
// workers); every other thread is the caller's, context 0.
int mipcbthread(Env *, MipWork *mip, int *thread) {
  *thread = 0;
  const WorkerContext *w = threadworker();
  if (!mip || !w || !w->mip) return 0;
  const MipWork *a = w->mip->top ? w->mip->top : w->mip;
  const MipWork *b = mip->top ? mip->top : mip;
  if (a == b) *thread = w->index;
  return 0;
}

int mipcbnodevalues(CallbackData *cb) { return unbuilt(cb->env, "MIP node values for callbacks"); }

int mipcbaddedrows(CallbackData *cb) { return unbuilt(cb->env, "MIP cut pool for callback rows"); }

int mipcbrestart(Env *env, MipWork *) { return unbuilt(env, "MIP restart requests"); }

// The node of the MIPNODE call in progress holds the solution until its
// side effects are flushed.
int addcbsol(CallbackData *cb, Model *model, const double *x, double *objval) {
  if (!cb->solver || !cb->wheredata) return TVK_ERROR_CALLBACK;
  WorkCounter counter{};
  int rc = queuecbsol(static_cast<NodeHandle *>(cb->wheredata), model, x, objval, &counter);
  if (cb->workptr) *cb->workptr += counter.work;
  return rc;
}

// A lazy constraint of a search is never lost: the top record keeps it in
// its lazy list, or in the user's space when presolve cannot express it.
int addusercut(CallbackData *cb, Model *, MipWork *mip, void *, int flags, int len, const int *ind,
               const double *val, char sense, double rhs) {
  if (!mip || flags != CUT_LAZY) return unbuilt(cb->env, "MIP cut pool for callback cuts and lazy constraints");
  WorkCounter counter{};
  int rc = addlazyrow(mip->top ? mip->top : mip, len, ind, val, sense, rhs, 0, CUT_LAZY, &counter);
  if (cb && cb->workptr) *cb->workptr += counter.work;
  return rc;
}

int mipcbcomponents(CallbackData *cb, MipWork *, int *) {
  return unbuilt(cb->env, "MIP search over independent components");
}

int mipcbcutignored(CallbackData *cb, MipWork *, int *) { return unbuilt(cb->env, "MIP search state flags"); }

}  // namespace tvk
