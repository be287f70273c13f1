// Services of the quadratic and nonlinear presolve that the presolve
// framework calls.
#pragma once

namespace tvk {

struct Env;
struct PresolveModel;

// Final clean-up of the quadratic constraints of the working model. 0 or
// an error code.
int prepqcfinal(Env *env, PresolveModel *pm, int flag);
// Doubleton substitutions through the quadratic constraints of the working
// model (linked form). 0 or an error code.
int prepqdoubletons(Env *env, PresolveModel *pm);

}  // namespace tvk
