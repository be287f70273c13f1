// Independent parts of the MIP working model solved apart: the parts that
// share no constraint and no quadratic objective term are found, every part
// but (as a rule) the largest is solved as a model of its own, and each part
// solved to optimality is fixed at its solution with its rows dropped.
#pragma once

namespace tvk {

struct Env;
struct PresolveModel;
struct WorkTimer;

// *fixed receives the number of columns fixed (also when an error ends the
// step). 0, 10001, 17 when a sub-solve ran out of memory, or the error of a
// model-building call, the update, the solve or an attribute read.
int prepcomponents(PresolveModel *pm, Env *env, WorkTimer *timer, int *fixed);

}  // namespace tvk
