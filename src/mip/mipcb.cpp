#include "mip/mipcb.h"

#include "env/errors.h"
#include "mip/workerctx.h"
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

int addcbsol(CallbackData *cb, Model *, const double *, double *) {
  return unbuilt(cb->env, "MIP solution pool for callback solutions");
}

int addusercut(CallbackData *cb, Model *, MipWork *, void *, int, int, const int *, const double *, char, double) {
  return unbuilt(cb->env, "MIP cut pool for callback cuts and lazy constraints");
}

int mipcbcomponents(CallbackData *cb, MipWork *, int *) {
  return unbuilt(cb->env, "MIP search over independent components");
}

int mipcbcutignored(CallbackData *cb, MipWork *, int *) { return unbuilt(cb->env, "MIP search state flags"); }

}  // namespace tvk
