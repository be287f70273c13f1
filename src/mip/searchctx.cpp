#include "mip/searchctx.h"

#include "env/errors.h"

namespace tvk {

int searchcallbacksallowed(Env *env, const SearchCtx *, int *allowed) {
  *allowed = 0;
  return unbuilt(env, "the MIP search is not available in this build");
}

}  // namespace tvk
