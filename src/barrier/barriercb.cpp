#include "barrier/barriercb.h"

#include "env/errors.h"
#include "model/callback.h"

namespace tvk {

int barriercbget(CallbackData *cb, int, void *) { return unbuilt(cb->env, "barrier progress for callbacks"); }

}  // namespace tvk
