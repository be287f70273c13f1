/*
 * Zeroes the kind counters for the caller, then returns what unbuilt reports.
 */
#include "model/genconstr.h"

#include "env/errors.h"

namespace tvk {

int getgenconstrkinds(Env *env, const ProblemData *, GenConstrKinds *out) {
  *out = GenConstrKinds{};
  return unbuilt(env, "general constraints are not available in this build");
}

}  // namespace tvk
