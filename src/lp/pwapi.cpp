#include "lp/pwapi.h"

#include "env/errors.h"

namespace tvk {

int growpendingpwl(Env *env, PendingPwl *, int) { return unbuilt(env, "queued piecewise-linear objectives"); }

}  // namespace tvk
