// Piecewise-linear objectives as other subsystems query them.
#pragma once

namespace tvk {

struct Env;
struct ProblemData;

// Number of variables whose piecewise-linear objective is non-convex; 0 or
// an error code (then the count is 0).
int countnonconvexpwl(Env *env, const ProblemData *pd, int *count);

}  // namespace tvk
