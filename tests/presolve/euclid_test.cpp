// The Bezout coefficient of the extended Euclidean algorithm: the inverse
// modulo b for coprime arguments, and the coefficient of the gcd otherwise.
#include <gtest/gtest.h>

#include <numeric>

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

// The inverse solves the congruence 7 x = 3 (mod 12): x = 3 * 7^-1 = 9.
TEST(ExtGcd, SolvesACongruence) {
  int inv = tvk::extgcd(7, 12);
  EXPECT_EQ(inv, 7);  // 7 * 7 = 49 = 1 (mod 12)
  EXPECT_EQ((3 * inv) % 12, 9);
  EXPECT_EQ((7 * 9) % 12, 3);
}

}  // namespace
