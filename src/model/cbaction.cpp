#include "model/cbaction.h"

#include "env/errors.h"
#include "model/callback.h"

namespace tvk {

int cbinjectsolution(CallbackData *cb, const double *) { return unbuilt(cb->env, "callback solutions"); }

}  // namespace tvk
