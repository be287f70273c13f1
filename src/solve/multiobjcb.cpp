#include "solve/multiobjcb.h"

#include "env/errors.h"
#include "model/callback.h"

namespace tvk {

int multiobjcbget(CallbackData *cb, int, void *) { return unbuilt(cb->env, "multi-objective progress for callbacks"); }

int multiobjcbproceed(CallbackData *cb) { return unbuilt(cb->env, "multi-objective pass control"); }

int multiobjrelaycb(TVKmodel *, void *cbdata, int, void *) {
  return unbuilt(static_cast<CallbackData *>(cbdata)->env, "multi-objective progress relay");
}

}  // namespace tvk
