#include "remote/terminate.h"

#include "env/errors.h"

namespace tvk {

int remoteterminate(Env *env) { return unbuilt(env, "remote solving is not available in this build"); }

}  // namespace tvk
