// Counters that the general-constraint store keeps in step with its list.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct ProblemData;

struct GenConstrKinds {
  int32_t func;           // function constraints (types 9 to 18)
  int32_t norm2;          // NORM constraints of the 2-norm
  int32_t funcnl1;        // function constraints whose FuncNonlinear option is 1
  int32_t funcnldefault;  // function constraints whose FuncNonlinear option is -1
  int32_t nl;             // NL constraints
};

// Fills the counters of the problem data's general constraints; 0 or an
// error code (then all counters are 0).
int getgenconstrkinds(Env *env, const ProblemData *pd, GenConstrKinds *out);

}  // namespace tvk
