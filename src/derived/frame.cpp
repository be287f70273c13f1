// The frame every public derived-model call runs its work in, and the
// public model copies.
#include "derived/derived.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/locale.h"
#include "env/log.h"
#include "model/model.h"
#include "model/pending.h"
#include "remote/remotederived.h"
#include "runtime/export.h"
#include "runtime/misc.h"

namespace tvk {

namespace {

// A refusal comes before the choice between remote and local work, so a refused model reaches
// neither. A null call.refuse accepts the model. Pending changes only cause a warning here; they
// do not stop the call.
int derive(Model *src, Model **made, const DerivedCall &call) {
  if (haspendingchanges(src)) {
    logprintf(src->env, "Warning: model has pending changes.\n");
    logprintf(src->env, "%s", call.changes);
  }
  int rc = call.refuse ? call.refuse(src) : 0;
  if (rc) return rc;
  if (src->remote > 0) return remotederivedmodel(src, call.target, made, call.code);
  return call.work(src, call.target, made, call.arg);
}

}  // namespace

int CallLocale::begin(Env *env) {
  // If the environment is already busy, env_ is not set, so the matching end returns at once and
  // leaves the flag and locale to the enclosing call.
  if (env->busy) return 0;
  int rc = setclocale(env, &saved_);
  if (rc) return rc;
  env_ = env;
  env->busy = 1;
  return 0;
}

void CallLocale::end(Model *made) {
  if (!env_) return;
  restorelocale(&saved_);
  env_->busy = 0;
  if (made) made->env->busy = 0;
  env_ = nullptr;
}

int runderived(Model *src, Model **out, const DerivedCall &call) {
  if (!out) return TVK_ERROR_INVALID_ARGUMENT;
  *out = nullptr;
  int rc = TVKcheckmodel(reinterpret_cast<TVKmodel *>(src));
  if (rc) return rc;
  CallLocale locale;
  if ((rc = locale.begin(src->env))) {
    setmodelerrortext(src, rc);
    return rc;
  }
  Model *made = nullptr;
  rc = derive(src, &made, call);
  // A model can exist even when derive failed, so this tests made and not rc. The error from
  // derive takes precedence over a recording error.
  if (made && src->recording) {
    int rrc = recordderivedmodel(src, call.target, made, call.code);
    if (!rc) rc = rrc;
  }
  // This must come before the model is freed, because end reads made->env.
  locale.end(made);
  if (rc) freemodelinternal(&made);
  setmodelerrortext(src, rc);
  *out = made;
  return rc;
}

namespace {

int copywork(Model *src, Env *target, Model **out, void *) { return copymodelcore(src, target, out, 0, 0, 0, 0, 1); }

}  // namespace

}  // namespace tvk

using namespace tvk;

TVK_API int TVKcopymodeltoenv(TVKmodel *h, TVKenv *envh, TVKmodel **outP) {
  Env *target = reinterpret_cast<Env *>(envh);
  // Cleared here as well as in runderived, because a target environment that fails validation
  // returns before runderived is reached. A null target is not validated and is passed on as null.
  if (outP) *outP = nullptr;
  if (target) {
    int rc = validateenv(target);
    if (rc) return rc;
  }
  DerivedCall call{DERIVED_COPY, "New model does not contain these changes.\n", target, nullptr, copywork, nullptr};
  return runderived(reinterpret_cast<Model *>(h), reinterpret_cast<Model **>(outP), call);
}

TVK_API TVKmodel *TVKcopymodel(TVKmodel *h) {
  TVKmodel *copy = nullptr;
  return TVKcopymodeltoenv(h, nullptr, &copy) == 0 ? copy : nullptr;
}
