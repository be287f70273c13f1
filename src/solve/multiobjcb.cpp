#include "solve/multiobjcb.h"

#include "env/errors.h"
#include "model/callback.h"

namespace tvk {

int multiobjcbget(CallbackData *cb, int, void *) { return unbuilt(cb->env, "multi-objective progress for callbacks"); }

int multiobjcbproceed(CallbackData *cb) { return unbuilt(cb->env, "multi-objective pass control"); }

int multiobjcbsetparam(CallbackData *cb, const char *, int, int, double, const char *) {
  return unbuilt(cb->env, "multi-objective parameter changes from callbacks");
}

int multiobjcbsolution(CallbackData *cb, const double *, double *) {
  return unbuilt(cb->env, "multi-objective callback solutions");
}

int multiobjcbaddrow(CallbackData *cb, int, int, const int *, const double *, char, double) {
  return unbuilt(cb->env, "multi-objective callback rows");
}

int multiobjrelaycb(TVKmodel *, void *cbdata, int, void *) {
  return unbuilt(static_cast<CallbackData *>(cbdata)->env, "multi-objective progress relay");
}

}  // namespace tvk
