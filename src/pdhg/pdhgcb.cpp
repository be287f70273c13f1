#include "pdhg/pdhgcb.h"

#include "env/errors.h"
#include "model/callback.h"

namespace tvk {

int pdhgcbget(CallbackData *cb, int, double *) { return unbuilt(cb->env, "PDHG progress for callbacks"); }

}  // namespace tvk
