// Model creation on a compute server and in the API recording. Neither
// service exists in this build: both answer 10024, and the loader frees the
// half-built model.
#include "env/errors.h"
#include "remote/remote.h"

namespace tvk {

int remotenewmodel(Model *, Env *env, const char *, int, int, int, double, const double *, const char *,
                   const double *, const int64_t *, const int *, const int *, const double *, const double *,
                   const double *, const char *, int, const int *, const int *, const double *, char **, char **) {
  return unbuilt(env, "remote model creation is not available in this build");
}

}  // namespace tvk
