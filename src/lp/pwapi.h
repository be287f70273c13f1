// Queued piecewise-linear objectives as the pending-change record sees them.
#pragma once

namespace tvk {

struct Env;
struct PendingPwl;

// Grows the per-variable arrays of the queued piecewise-linear objectives
// to the given variable capacity; 0 or an error code.
int growpendingpwl(Env *env, PendingPwl *pwl, int varcap);

}  // namespace tvk
