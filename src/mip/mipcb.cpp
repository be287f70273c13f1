#include "mip/mipcb.h"

#include "env/errors.h"
#include "model/callback.h"

namespace tvk {

int mipcbget(CallbackData *cb, int, void *) { return unbuilt(cb->env, "MIP search progress for callbacks"); }

int mipcbthread(Env *env, MipWork *, int *) { return unbuilt(env, "MIP search worker index"); }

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
