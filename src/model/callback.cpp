#include "model/callback.h"

#include "env/env.h"
#include "runtime/malloc.h"
#include "runtime/vtime.h"

namespace tvk {

int incallback(Env *env) {
  CallbackData *cb = env ? env->cbdata : nullptr;
  return cb && cb->incallback ? 1 : 0;
}

int invokecb(Env *env, Model *model, int where, void *, int, double *) {
  CallbackData *cb = env->cbdata;
  if (!cb || !cb->func || !(cb->wheremask & (1 << where))) return 0;
  flushmemdelta(env, getthreaddata(env));
  double start = getwalltime();
  if (where == CB_POLLING && start - cb->lastpoll < 0.001) return 0;
  cb->where = where;
  cb->incallback = 1;
  int rc = cb->func(reinterpret_cast<TVKmodel *>(model), cb, where, cb->usrdata);
  cb->incallback = 0;
  double end = getwalltime();
  if (where == CB_POLLING) cb->lastpoll = end;
  cb->calls += 1;
  cb->seconds += end - start;
  return rc;
}

void freecbdata(Env *env, CallbackData **cb) {
  if (!cb || !*cb) return;
  envfree(env, *cb);
  *cb = nullptr;
}

}  // namespace tvk
