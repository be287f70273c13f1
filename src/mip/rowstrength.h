// Row strengthening of the root processing: a '<' row over the given
// bounds and column types rewritten in place into one valid for every
// integer-feasible point and at least as strong, or found redundant.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;

// Row strengthening is not built yet: callers that use it only to improve
// a row they already hold valid skip the call while this is false (the
// builder of strengthenrow sets it to true).
constexpr bool ROW_STRENGTHENING_BUILT = false;

// *n, ind, val, *rhs in/out; a redundant row comes back with *n = 0 and
// *rhs = 0. *changed 1 when the row was altered or found redundant; work
// (may be null) grows by what the call did. 0, 10001 or an error.
int strengthenrow(Env *env, int *n, int32_t *ind, double *val, double *rhs, const double *lb, const double *ub,
                  const char *types, int unitrange, int mode, int *changed, double *work);

}  // namespace tvk
