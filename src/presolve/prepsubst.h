// Services of the substitution and coefficient presolve that the MIP
// presolve driver calls. Each works on the linked form of the working
// model and returns 0 or a status that ends the presolve run; the out
// values named below are results that end presolve when nonzero.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct PresolveModel;
struct WorkCounter;
struct WorkTimer;
struct PresolveNz;

int prepsmartdisagg(PresolveModel *pm, Env *env);
int prepmergevubs(Env *env, PresolveModel *pm, WorkTimer *timer);
int prepvublift(PresolveModel *pm, Env *env, WorkCounter *counter);
// Linked form: every live column j with target[j] >= 0 becomes
// scale[j] x_target + shift[j] (1 and 0 when the arrays are null). Chains
// are resolved in place (the arrays come back with the final target and
// the composed scale and shift, -1 for a refused column); a column whose
// flags forbid it is refused. With activities set the row activities are
// kept current. *count the substitutions made. 0, 10001, 3 (an SOS of type
// 1 that cannot hold, its index in the verdict) or a service's error.
int prepsubstcols(PresolveModel *pm, Env *env, int32_t *target, double *scale, double *shift, int activities,
                  int *count);
// Columns cols[0..m) become scales[i] x_k + shifts[i] (null: 1 and 0).
int prepsubstgroup(PresolveModel *pm, Env *env, int k, int m, const int32_t *cols, const double *scales,
                   const double *shifts, int activities);
// One nonzero's contribution out of / into its row's activities.
void prepactsubnz(PresolveModel *pm, Env *env, const PresolveNz *z);
void prepactaddnz(PresolveModel *pm, Env *env, const PresolveNz *z);
// The quadratic objective and the quadratic constraints rewritten through
// a map whose entries carry base (0: target or -1; 1: target + 1 or 0).
int prepsubstqobj(PresolveModel *pm, Env *env, int base, const int32_t *map, const double *scales,
                  const double *shifts);
int prepsubstqconstrs(PresolveModel *pm, Env *env, int base, const int32_t *map, const double *scales,
                      const double *shifts);

}  // namespace tvk
