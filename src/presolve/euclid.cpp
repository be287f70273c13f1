// The extended Euclidean algorithm, carrying only the coefficient of the
// first argument.
#include "presolve/euclid.h"

namespace tvk {

int extgcd(int a, int b) {
  if (b == 0) return a != 0 ? 1 : 0;
  // Quotients and remainders truncate toward zero, as C++ division does.
  long long dividend = a, divisor = b;
  long long sprev = 1, s = 0;
  for (;;) {
    long long q = dividend / divisor, r = dividend % divisor;
    long long snext = sprev - q * s;
    if (r == 0) break;
    dividend = divisor;
    divisor = r;
    sprev = s;
    s = snext;
  }
  return static_cast<int>((b + s) % b);
}

}  // namespace tvk
