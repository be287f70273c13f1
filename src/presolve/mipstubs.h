// Reductions of the MIP presolve pass sequence that belong to the presolve
// framework but are not written yet: the parity reduction. It returns 0 or
// a status that ends the presolve run.
#pragma once

namespace tvk {

struct Env;
struct PresolveModel;

// Parity constraints over binaries.
int prepxorred(PresolveModel *pm, Env *env);

}  // namespace tvk
