#include "remote/remotefiles.h"

#include "env/errors.h"

namespace tvk {

int remotemsgf(Env *env, const char *, ...) {
  return unbuilt(env, "messages to a remote server are not available in this build");
}

int remoteaddtuneparam(Env *env, const char *, int, const double *, const double *, double, double, double) {
  return unbuilt(env, "remote tune parameter registration is not available in this build");
}

}  // namespace tvk
