// Bound propagation over rows of the compressed working model, shared by
// the LP reductions that reason about implied column bounds.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct PresolveModel;

// One round of bound propagation over the n listed rows into the bound
// arrays L and U (the model's own bounds or scratch arrays; scratch arrays
// are filled from the model's bounds first). Tightenings of earlier rows
// are seen by later ones. *changes counts the bounds moved. 0, 3 (the
// column whose bounds crossed stored in the verdict markers) or a status
// of the quadratic presolve.
int prepboundpropagatearr(PresolveModel *pm, Env *env, const int32_t *rows, int n, double *L, double *U,
                          int *changes);

}  // namespace tvk
