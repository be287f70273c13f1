// Callback registration and the callback record of an environment.
#include "model/callback.h"

#include "env/env.h"
#include "env/errors.h"
#include "env/limits.h"
#include "model/model.h"
#include "runtime/export.h"
#include "runtime/malloc.h"
#include "runtime/misc.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

Env::CbSlot toslot(UserCallback cb) { return reinterpret_cast<Env::CbSlot>(cb); }
UserCallback fromslot(Env::CbSlot s) { return reinterpret_cast<UserCallback>(s); }

// A record whose mutex could not be made still works on one thread.
void lockif(Mutex m) {
  if (m) lockmutex(m);
}
void unlockif(Mutex m) {
  if (m) unlockmutex(m);
}

// Models derived by the solvers report on the model the host created.
Model *hostof(Model *model) {
  if (!model) return nullptr;
  return model->usermodel ? model->usermodel : model;
}

// The record stays attached even when its mutex cannot be made.
int newcbdata(Env *env) {
  CallbackData *cb = envzalloc<CallbackData>(env, 1);
  if (!cb) return TVK_ERROR_OUT_OF_MEMORY;
  cb->tag = CBDATA_TAG;
  env->cbdata = cb;
  return newmutex(env, &cb->mutex);
}

void initcbdata(CallbackData *cb, Env *env, Model *host, void *usrdata, int internal, int wheremask) {
  double now = getwalltime();
  cb->wheremask = wheremask & CB_MASK_ALL;
  cb->usrdata = usrdata;
  cb->internal = internal;
  cb->env = env;
  cb->model = host;
  cb->starttime = now;
  cb->lastcalltime = now;
  resetcbdata(cb);
}

// A derived model's record continues the clock and work of the record of
// the host model's own environment.
void inheritprogress(CallbackData *cb, Model *host) {
  if (!host || !host->env || validateenv(host->env) != 0) return;
  CallbackData *from = host->env->cbdata;
  if (!from || from == cb) return;
  cb->starttime = from->starttime;
  cb->lastcalltime = from->lastcalltime;
  cb->lastsyncwork = from->lastsyncwork;
  lockif(from->mutex);
  double work = from->work;
  unlockif(from->mutex);
  cb->work = work;
}

int registercb(Env *env, Model *model, UserCallback cb, void *usrdata, int wheremask, bool envlevel) {
  if (cb && !(wheremask & CB_MASK_ALL)) {
    seterror(env, TVK_ERROR_INVALID_ARGUMENT, 0, "Invalid callback 'where' flags");
    return TVK_ERROR_INVALID_ARGUMENT;
  }
  if (!cb) {
    env->callback = env->regcallback = env->intcallback = nullptr;
    return 0;
  }
  int rc = installcb(env, model, cb, nullptr, usrdata, 0, wheremask);
  if (rc) {
    env->callback = nullptr;
    return rc;
  }
  env->regcallback = env->callback;
  // A model's callback runs only while that model is optimised.
  if (!envlevel) env->callback = nullptr;
  return 0;
}

// The environment of a model handle that passes the lenient check.
Env *envofmodel(Model *model) { return validatemodel(model, 0) == 0 ? model->env : nullptr; }

void failtext(Model *model, int rc, const char *text) {
  Env *env = envofmodel(model);
  if (rc && env) seterror(env, rc, 0, "%s", text);
  setmodelerrortext(model, rc);
}

}  // namespace

UserCallback activecallback(const Env *env) { return fromslot(env->callback); }
UserCallback registeredcallback(const Env *env) { return fromslot(env->regcallback); }
void setactivecallback(Env *env, UserCallback cb) { env->callback = toslot(cb); }
int hasactivecallback(const Env *env) { return env->callback && env->cbdata ? 1 : 0; }

void setinternalcallback(Env *env, UserCallback cb, Model *model, void *usrdata) {
  env->intcallback = toslot(cb);
  env->intcbmodel = model;
  env->intcbdata = usrdata;
}

int installcb(Env *env, Model *model, UserCallback cb, UserCallback intcb, void *usrdata, int internal,
              int wheremask) {
  env->callback = toslot(cb);
  env->intcallback = toslot(intcb);
  if (!cb) return 0;
  int rc = env->cbdata ? 0 : newcbdata(env);
  if (!env->cbdata) return rc;
  Model *host = hostof(model);
  initcbdata(env->cbdata, env, host, usrdata, internal, wheremask);
  inheritprogress(env->cbdata, host);
  return rc;
}

int setenvcallback(Env *env, Model *model, UserCallback cb, void *, void *usrdata, void *, int wheremask) {
  return installcb(env, model, cb, nullptr, usrdata, 0, wheremask);
}

int copycallbacks(Env *source, Env *target, Model *curmodel) {
  if (source->logcb) {
    target->logcb = source->logcb;
    target->logcbdata = source->logcbdata;
  }
  CallbackData *s = source->cbdata;
  if (source->callback && s) {
    int rc = installcb(target, curmodel, fromslot(source->callback), nullptr, s->usrdata, s->internal, s->wheremask);
    if (rc) return rc;
    target->cbdata->parent = s;
    return 0;
  }
  target->intcallback = source->intcallback;
  target->intcbmodel = source->intcbmodel;
  target->intcbdata = source->intcbdata;
  return 0;
}

int linkpresolvedenv(Env *env, Model *pre, Model *host) {
  if (pre->env == env) return 0;
  Env *pe = pre->env;
  refreshenvcopy(env, pe);
  inheritterminate(pe, env);
  pe->logcb = env->logcb;
  pe->logcbdata = env->logcbdata;
  int rc = installcb(pe, pre, nullptr, nullptr, nullptr, 0, 0);
  if (rc) return rc;
  return copycallbacks(env, pe, host);
}

void freecbsolutions(Env *env, CallbackData *cb) {
  if (!cb) return;
  for (int i = 0; i < cb->numsolutions; i++) envfreep(env, &cb->solutions[i]);
  cb->numsolutions = 0;
}

void freecbdata(Env *env, CallbackData **slot) {
  if (!slot || !*slot) return;
  CallbackData *cb = *slot;
  freecbsolutions(env, cb);
  envfreep(env, &cb->solutions);
  freemutex(env, cb->mutex);
  cb->mutex = nullptr;
  cb->tag = 0;
  envfree(env, cb);
  *slot = nullptr;
}

void cbupdatework(CallbackData *cb, double work) {
  for (CallbackData *r = cb; r; r = r->parent) {
    lockif(r->mutex);
    if (work > r->work) r->work = work;
    unlockif(r->mutex);
  }
}

void resetcbdata(CallbackData *cb) {
  cb->curmodel = nullptr;
  cb->stored = 0;
  cb->nodebound = -1e100;
  cb->nodestatus = 1;
  cb->nodeval2 = -1;
  cb->nodeval3 = -1;
  cb->lastsyncwork = 0;
  cb->work = 0;
  cb->calls = 0;
  cb->seconds = 0;
}

void resetcbworksync(Env *env) {
  if (env->cbdata) env->cbdata->lastsyncwork = 1e101;
}

int incallback(Env *env) {
  if (!env) return 0;
  CallbackData *cb = env->cbdata;
  if (env->callback && cb && cb->model && cb->model->incallback) return 1;
  if (env->intcallback && env->intcbmodel && env->intcbmodel->incallback) return 1;
  return 0;
}

int cbwhatinfo(int what, int *type, int *size) {
  struct Range {
    int lo, hi, type, size;
  };
  static const Range table[] = {
      {1000, 1004, 1, 0},   {2000, 2003, 2, 0},   {2004, 2004, 1, 0},   {3000, 3002, 2, 0},
      {3003, 3004, 1, 0},   {3005, 3006, 2, 0},   {3007, 3008, 1, 0},   {3500, 3502, 2, 0},
      {3503, 3503, 1, 0},   {3504, 3504, 2, 0},   {3505, 3506, 1, 0},   {3507, 3507, 2, 0},
      {4001, 4001, 2, 1},   {4002, 4005, 2, 0},   {4006, 4008, 1, 0},   {4500, 4500, 1, 0},
      {4501, 4502, 2, 0},   {5001, 5001, 1, 0},   {5002, 5002, 2, 1},   {5003, 5005, 2, 0},
      {5006, 5009, 1, 0},   {5500, 5500, 2, 0},   {6001, 6001, 3, 0},   {6002, 6005, 2, 0},
      {7001, 7001, 1, 0},   {7002, 7006, 2, 0},   {8001, 8002, 1, 0},   {8003, 8003, 2, 1},
      {8004, 8006, 2, 0},   {8007, 8007, 1, 0},   {8008, 8012, 2, 0},   {9001, 9006, 1, 0},
      {10001, 10006, 2, 0}, {11001, 11001, 1, 0}, {11002, 11005, 2, 0},
  };
  for (const Range &r : table) {
    if (what < r.lo || what > r.hi) continue;
    *type = r.type;
    *size = r.size;
    return 0;
  }
  return TVK_ERROR_CALLBACK;
}

}  // namespace tvk

using namespace tvk;

TVK_API int TVKsetcallbackfuncadv(TVKmodel *h, TVKcallback cb, void *usrdata, int wheremask) {
  Model *model = reinterpret_cast<Model *>(h);
  int rc = TVKcheckmodel(h);
  if (!rc) rc = registercb(model->env, model, cb, usrdata, wheremask, false);
  setmodelerrortext(model, rc);
  return rc;
}

TVK_API int TVKsetcallbackfunc(TVKmodel *h, TVKcallback cb, void *usrdata) {
  return TVKsetcallbackfuncadv(h, cb, usrdata, CB_MASK_ALL);
}

TVK_API int TVKsetcallbackfuncenvadv(TVKenv *h, TVKcallback cb, void *usrdata, int wheremask) {
  Env *env = reinterpret_cast<Env *>(h);
  int rc = validateenv(env);
  if (rc) return rc;
  rc = registercb(env, nullptr, cb, usrdata, wheremask, true);
  seterrortext(env, rc);
  return rc;
}

TVK_API int TVKsetcallbackfuncenv(TVKenv *h, TVKcallback cb, void *usrdata) {
  return TVKsetcallbackfuncenvadv(h, cb, usrdata, CB_MASK_ALL);
}

TVK_API int TVKgetcallbackfunc(TVKmodel *h, TVKcallback *cbP) {
  Model *model = reinterpret_cast<Model *>(h);
  int rc = TVKcheckmodel(h);
  if (!rc && !cbP) rc = TVK_ERROR_NULL_ARGUMENT;
  if (!rc) *cbP = registeredcallback(model->env);
  failtext(model, rc, "Unable to query callback function");
  return rc;
}

TVK_API int TVKgetcallbackfuncenv(TVKenv *h, TVKcallback *cbP) {
  Env *env = reinterpret_cast<Env *>(h);
  int rc = validateenv(env);
  if (rc) return rc;
  if (!cbP) {
    seterror(env, TVK_ERROR_NULL_ARGUMENT, 0, "Unable to query callback function");
    rc = TVK_ERROR_NULL_ARGUMENT;
  } else {
    *cbP = registeredcallback(env);
  }
  seterrortext(env, rc);
  return rc;
}

TVK_API int TVKsetlogcallbackfunc(TVKmodel *h, TVKlogcallback cb, void *logdata) {
  Model *model = reinterpret_cast<Model *>(h);
  int rc = TVKcheckmodel(h);
  if (!rc) {
    model->env->logcb = cb;
    model->env->logcbdata = logdata;
  }
  failtext(model, rc, "Unable to set log callback");
  return rc;
}

TVK_API int TVKsetlogcallbackfuncenv(TVKenv *h, TVKlogcallback cb, void *logdata) {
  Env *env = reinterpret_cast<Env *>(h);
  int rc = validateenv(env);
  if (rc) return rc;
  env->logcb = cb;
  env->logcbdata = logdata;
  seterrortext(env, 0);
  return 0;
}

TVK_API int TVKgetlogcallbackfuncenv(TVKenv *h, TVKlogcallback *cbP, void **logdataP) {
  Env *env = reinterpret_cast<Env *>(h);
  int rc = validateenv(env);
  if (rc) return rc;
  if (cbP) *cbP = env->logcb;
  if (logdataP) *logdataP = env->logcbdata;
  seterrortext(env, 0);
  return 0;
}

TVK_API int TVKgetcbwhatinfo(void *, int what, int *typeP, int *sizeP) {
  if (!typeP || !sizeP) return TVK_ERROR_NULL_ARGUMENT;
  int type, size;
  int rc = cbwhatinfo(what, &type, &size);
  if (rc) return rc;
  *typeP = type;
  *sizeP = size;
  return 0;
}
