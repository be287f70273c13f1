// The Bezout coefficient of the extended Euclidean algorithm: the inverse
// modulo b for coprime arguments, and the coefficient of the gcd otherwise.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "presolve/euclid.h"

namespace {

TEST(ExtGcd, KnownValues) {
  struct Case {
    int a, b, want;
  } cases[] = {{3, 7, 5}, {4, 7, 2}, {0, 7, 0}, {5, 0, 1}, {0, 0, 0}, {6, 4, 1}, {7, 1, 0}};
  for (const Case &c : cases) EXPECT_EQ(tvk::extgcd(c.a, c.b), c.want) << c.a << ", " << c.b;
}

// s a = gcd(a, b) (mod b) with s in [0, b), over a grid of arguments.
TEST(ExtGcd, GivesTheCoefficientOfTheGcd) {
  for (int b = 1; b <= 40; b++)
    for (int a = 1; a <= 60; a++) {
      int s = tvk::extgcd(a, b);
      ASSERT_GE(s, 0);
      ASSERT_LT(s, b);
      long long g = std::gcd(a, b);
      ASSERT_EQ(((static_cast<long long>(s) * a - g) % b + b) % b, 0) << a << ", " << b;
    }
}

// The congruence a x = c (mod b) solved through the coefficient: with
// g = gcd(a, b) it has solutions exactly when g divides c, namely
// x0 + k b/g with x0 = s c/g; the set agrees with a search over [0, b).
TEST(ExtGcd, SolvesCongruences) {
  for (int b = 2; b <= 30; b++)
    for (int a = 1; a <= 45; a++)
      for (int c = 0; c < b; c++) {
        std::vector<int> want, got;
        for (int x = 0; x < b; x++)
          if ((a * x) % b == c) want.push_back(x);
        int g = std::gcd(a, b);
        if (c % g == 0) {
          int step = b / g;
          int x0 = static_cast<int>((static_cast<long long>(tvk::extgcd(a, b)) * (c / g)) % step);
          for (int x = x0; x < b; x += step) got.push_back(x);
        }
        ASSERT_EQ(got, want) << a << " x = " << c << " mod " << b;
      }
}

}  // namespace
