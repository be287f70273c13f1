#include "mip/rowstrength.h"

#include "env/errors.h"

namespace tvk {

int strengthenrow(Env *env, int *, int32_t *, double *, double *, const double *, const double *, const char *, int,
                  int, int *, double *) {
  return unbuilt(env, "row strengthening of the root processing");
}

}  // namespace tvk
