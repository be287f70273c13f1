// What presolve uses of the advanced cut separators.
#pragma once

namespace tvk {

struct Env;
struct PresolveModel;
struct WorkCounter;

// The mod-k step of presolve with modulus 2, 3 or 5; flag 1 when no MIP
// record is given. 0 or a status that ends the presolve run.
int prepmodk(Env *env, PresolveModel *pm, int flag, int modulus, WorkCounter *counter);

}  // namespace tvk
