#include "lp/simplexcb.h"

#include "env/errors.h"
#include "model/callback.h"

namespace tvk {

int simplexcbget(CallbackData *cb, int, void *) { return unbuilt(cb->env, "simplex progress for callbacks"); }

}  // namespace tvk
