// Parameters of a model solved inside another solve (a sub-MIP).
#pragma once

namespace tvk {

struct Env;
struct WorkCounter;

// Resets the sub-model's environment for an inner solve: tolerances no
// looser than the parent's, a shifted seed, the work limit, output off.
int setsubmipparams(Env *sub, Env *parent, WorkCounter *counter, double worklimit);

}  // namespace tvk
