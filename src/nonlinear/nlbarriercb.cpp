#include "nonlinear/nlbarriercb.h"

#include "env/errors.h"
#include "model/callback.h"

namespace tvk {

int nlbarriercbget(CallbackData *cb, int, void *) { return unbuilt(cb->env, "NL barrier progress for callbacks"); }

}  // namespace tvk
