#include "presolve/presolvecb.h"

#include "env/errors.h"
#include "model/callback.h"

namespace tvk {

int presolvecbget(CallbackData *cb, int, int *) { return unbuilt(cb->env, "presolve progress for callbacks"); }

int uncrushcbsol(CallbackData *cb, Model *, const double *, double *) {
  return unbuilt(cb->env, "mapping presolved solutions back");
}

}  // namespace tvk
