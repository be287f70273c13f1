// The modular column substitution of the coefficient reductions, declared
// here until those reductions land beside it.
#pragma once

namespace tvk {

struct Env;
struct PresolveModel;

// Substitutes column j, met with integer coefficient a in an all-integer
// equation of right-hand side b whose other coefficients share the divisor
// m, by m y + r with a r = b (mod m). *done 1 once made. 0, 3 (infeasible,
// column recorded) or 10001.
int prepmodsubst(PresolveModel *pm, Env *env, int j, int a, int m, int b, int *done);

}  // namespace tvk
