#include "lp/pwlobj.h"

#include "env/errors.h"

namespace tvk {

int countnonconvexpwl(Env *env, const ProblemData *, int *count) {
  *count = 0;
  return unbuilt(env, "piecewise-linear objectives are not available in this build");
}

}  // namespace tvk
