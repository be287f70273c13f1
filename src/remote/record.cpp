#include "env/env.h"
#include "env/errors.h"
#include "remote/remote.h"

namespace tvk {

int startrecording(Env *env) { return unbuilt(env, "API recording is not available in this build"); }

int recordenvstart(Env *env) { return unbuilt(env, "API recording is not available in this build"); }

// A recording can only exist once the recorder is built; nothing to close.
void recordenvfree(Env *) {}
void stoprecording(Env *env) { env->recording = nullptr; }

int recordsetparam(Env *env, const char *, const char *) {
  return unbuilt(env, "API recording is not available in this build");
}

int recordresetparams(Env *env) { return unbuilt(env, "API recording is not available in this build"); }

int recordtunemodels(Env *env, int, Model **) { return unbuilt(env, "recording tuning calls"); }

int recordcall(Env *env, int, const CallArgs *) { return unbuilt(env, "recording remote calls"); }

}  // namespace tvk
