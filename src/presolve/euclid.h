// The Bezout coefficient of one integer with respect to another, which the
// MIP presolve uses to solve congruences over integer coefficients.
#pragma once

namespace tvk {

// The coefficient s of a in s * a = gcd(a, b) (mod b), reduced by b with
// truncating division: for coprime a and b > 0 the inverse of a modulo b,
// in [0, b). b = 0 gives 1 for a nonzero a and 0 for a = 0.
int extgcd(int a, int b);

}  // namespace tvk
