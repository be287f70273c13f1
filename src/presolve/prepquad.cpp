#include "presolve/prepquad.h"

#include "env/errors.h"

namespace tvk {

int prepqcfinal(Env *env, PresolveModel *, int) {
  return unbuilt(env, "the final clean-up of quadratic constraints in presolve");
}

int prepqdoubletons(Env *env, PresolveModel *) {
  return unbuilt(env, "the doubleton substitutions of quadratic constraints in presolve");
}

}  // namespace tvk
