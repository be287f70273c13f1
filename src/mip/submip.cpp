/*
 * Passes the request to unbuilt on the sub-model's environment, returning its result.
 */
#include "mip/submip.h"

#include "env/errors.h"

namespace tvk {

int setsubmipparams(Env *sub, Env *, WorkCounter *, double) {
  return unbuilt(sub, "parameters of sub-MIP solves");
}

}  // namespace tvk
