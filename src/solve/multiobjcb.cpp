#include "solve/multiobjcb.h"

#include "env/env.h"
#include "env/errors.h"
#include "model/callback.h"
#include "model/model.h"
#include "runtime/export.h"

namespace tvk {

int multiobjcallback(TVKmodel *, void *cbdata, int, void *usrdata) {
  auto *run = static_cast<MultiObjRun *>(usrdata);
  Env *env = cbdata ? static_cast<CallbackData *>(cbdata)->env : run->model->env;
  return unbuilt(env, "multi-objective progress relay");
}

int multiobjcbget(CallbackData *cb, int, void *) { return unbuilt(cb->env, "multi-objective progress for callbacks"); }

int multiobjcbsolution(CallbackData *cb, const double *, double *) {
  return unbuilt(cb->env, "multi-objective callback solutions");
}

int multiobjcbcut(CallbackData *cb, int, int, const int *, const double *, char, double) {
  return unbuilt(cb->env, "multi-objective callback rows");
}

int multiobjcbsetintparam(CallbackData *cb, const char *, int) {
  return unbuilt(cb->env, "multi-objective parameter changes from callbacks");
}

int multiobjcbsetdblparam(CallbackData *cb, const char *, double) {
  return unbuilt(cb->env, "multi-objective parameter changes from callbacks");
}

int multiobjcbsetparam(CallbackData *cb, const char *, const char *) {
  return unbuilt(cb->env, "multi-objective parameter changes from callbacks");
}

int multiobjcbproceed(CallbackData *cb) { return unbuilt(cb->env, "multi-objective pass control"); }

int ismultiobjpassstopped(MultiObjRun *run) {
  return run->pass >= 0 && run->model && atomicget(run->model->multiobjstop) == run->pass ? 1 : 0;
}

void markmultiobjconcurrent(Env *env, void *marker) {
  if (activecallback(env) != multiobjcallback || !env->cbdata || !env->cbdata->usrdata) return;
  static_cast<MultiObjRun *>(env->cbdata->usrdata)->concurrent = marker;
}

}  // namespace tvk

using namespace tvk;

TVK_API int TVKcbstoponemultiobj(TVKmodel *h, void *, int) {
  auto *model = reinterpret_cast<Model *>(h);
  if (!model || model->tag != MODEL_TAG) return TVK_ERROR_CALLBACK;
  return unbuilt(model->env, "stopping one pass of a multi-objective run");
}
