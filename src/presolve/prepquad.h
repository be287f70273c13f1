// Services of the quadratic and nonlinear presolve that the presolve
// framework calls.
#pragma once

namespace tvk {

struct Env;
struct PresolveModel;

// Final clean-up of the quadratic constraints of the working model. 0 or
// an error code.
int prepqcfinal(Env *env, PresolveModel *pm, int flag);

}  // namespace tvk
