/*
 * Checks the numeric helpers mostly against tables of hand-worked rows: repeatable random numbers,
 * divisors and fractions, lower bounds on linear and quadratic sums, and SOS conditions. The
 * activity functions are run side by side on the same rows. Their plain forms return -1e100 once a
 * term has no finite minimum, while the counting forms add up the finite terms and report how many
 * were infinite. The variants ending in "safe" also round the sum down, which a randomized test
 * compares with a sum in quad precision. FailEnv supplies an environment that can refuse memory
 * for the out-of-memory paths.
 */
#include "runtime/numeric.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "failalloc.h"
#include "runtime/quad.h"

namespace {

using namespace tvk;

TEST(RandomNumbers, FirstValuesOfStateZero) {
  RandState r{0};
  EXPECT_EQ(randint(&r), 1487637883);
  EXPECT_EQ(r.state, 1442695040888963407ULL);
  // Starting from an equal state, randdbl makes the same draw as randint and divides it by 2^31,
  // so an int draw maps to a value below 1.
  RandState d{0};
  EXPECT_EQ(randdbl(&d), 1487637883 / 2147483648.0);
}

TEST(RandomNumbers, RepeatAndStayInRange) {
  RandState a{12345}, b{12345};
  for (int i = 0; i < 10000; i++) {
    int x = randint(&a);
    ASSERT_EQ(x, randint(&b));
    ASSERT_GE(x, 0);
    double y = randdbl(&a);
    // The result is dropped on purpose: b must advance as often as a, or the next comparison of
    // integers would be out of step.
    randdbl(&b);
    ASSERT_GE(y, 0.0);
    ASSERT_LT(y, 1.0);
  }
}

TEST(VecMaxAbs, LargestMagnitude) {
  const double v[] = {1.5, -7.25, 3.0};
  EXPECT_EQ(vecmaxabs(3, v), 7.25);
  EXPECT_EQ(vecmaxabs(0, v), 0.0);
}

TEST(IntegerGcd, GcdAndLcm) {
  struct Case {
    int a, b, gcd;
  };
  // Values from 2000000000 up act as infinite and leave the other argument as the answer, and so
  // does a negative one. A zero gives 0, unlike the usual rule by which gcd(0, 5) is 5.
  const Case gcds[] = {
      {12, 18, 6}, {18, 12, 6},      {0, 5, 0},  {5, 0, 0},     {2000000000, 7, 7},
      {7, 2100000000, 7}, {-3, 5, 5}, {17, 5, 1}, {2000000000, 2000000000, 2000000000},
  };
  for (const Case &k : gcds) EXPECT_EQ(gcdint(k.a, k.b), k.gcd) << k.a << " " << k.b;

  struct LCase {
    int a, b, lcm;
  };
  // Results are capped at 2000000000. The row 40000, 50000 has a product right at the cap but a
  // true result of 200000, so the cap must apply to the result and not to the plain product.
  const LCase lcms[] = {
      {4, 6, 12},
      {100000, 30001, 2000000000},  // beyond the cap
      {2000000000, 3, 2000000000},
      {3, 2100000000, 2000000000},
      {40000, 50000, 200000},
      {-4, 6, 12},                  // magnitudes
      {-1999999999, 2, 2000000000},
      {0, 6, 0},
  };
  for (const LCase &k : lcms) EXPECT_EQ(lcmint(k.a, k.b), k.lcm) << k.a << " " << k.b;
}

TEST(RealGcd, PairsAndScaledVectors) {
  struct Case {
    double a, b, gcd;
  };
  // An entry near zero makes the result 0, and a huge one is ignored. The pair 1 and sqrt(2) has
  // no common divisor, so the remainders shrink until the answer is 0; NaN ends in 0 as well.
  const Case cases[] = {
      {0.5, 0.75, 0.25}, {-0.5, 0.75, 0.25}, {1e-11, 3, 0}, {3, 1e-11, 0},
      {1e100, 3, 3},     {3, 1e100, 3},      {6, 4, 2},     {1.0, std::sqrt(2.0), 0},
      {NAN, 2.0, 0},
  };
  for (const Case &k : cases) EXPECT_NEAR(gcddbl(k.a, k.b), k.gcd, 1e-12) << k.a << " " << k.b;

  const double v[] = {0.5, -0.75, 1e10};
  // Times 4 the entries are 2 and -3, whose divisor 1 is 0.25 in the original units.
  EXPECT_EQ(gcdscaled(2, v, 4.0), 0.25);
  EXPECT_EQ(gcdscaled(3, v, 4.0), 0.25);  // the huge entry is infinite
  // One zero entry makes the whole result 0; it is not skipped as the huge one is.
  const double z[] = {0.5, 0.0, 0.75};
  EXPECT_EQ(gcdscaled(3, z, 4.0), 0.0);
}

TEST(RealGcd, Vectors) {
  struct Case {
    std::vector<double> v;
    double gcd;
  };
  const Case cases[] = {
      {{0.5, 1.5, 2.5}, 0.5},            // multiples of the smallest
      {{4, 6, 10}, 2},                   // multiples of 1/600
      {{3e9, 6e9}, 0},                   // too large
      {{1e-6, 2e-6}, 0},                 // too small
      {{5, 5 + 1e-11}, 5},               // all equal within 1e-10
      {{-3}, 3},                         // one entry
      {{2.0 / 7, 3.0 / 7}, 1.0 / 7},     // real Euclid, 1/g integral
      {{6.0 / 7, 10.0 / 7}, 2.0 / 7},    // real Euclid, then p/q = 2/7
      {{1.0, std::sqrt(2.0)}, 0},        // no common divisor
      {{3e6 + 1, 6e6 + 2, 9e6 + 3}, 3e6 + 1},
      {{4000002, 6000003}, 2000001},     // integers beyond 600 x range
  };
  for (const Case &k : cases)
    EXPECT_NEAR(gcddblvec(static_cast<int>(k.v.size()), k.v.data()), k.gcd, 1e-12) << k.v[0];
  // An empty vector has divisor 0, but a negative length returns 1e100. Neither reads the pointer,
  // which is null here.
  EXPECT_EQ(gcddblvec(0, nullptr), 0.0);
  EXPECT_EQ(gcddblvec(-1, nullptr), 1e100);
}

TEST(RationalApprox, ContinuedFractions) {
  struct Case {
    int limit;
    double x, lo, hi;
    int ok, p, q;
  };
  // The limit caps the denominator, and lo and hi bound the error allowed around x. For pi, 22/7
  // is off by about 1.3e-3 and fails a window of 1e-6, while 355/113 is off by about 2.7e-7 and
  // fits.
  const Case cases[] = {
      {1000, 2.0 / 7, -1e-13, 1e-13, 1, 2, 7},
      {1000, 0.5, -1e-13, 1e-13, 1, 1, 2},
      {1000, 3.0 - 8e-14, -1e-13, 1e-13, 1, 3, 1},  // the neighbour of 2/1
      {1000, M_PI, -1e-6, 1e-6, 1, 355, 113},
      {100, M_PI, -1e-6, 1e-6, 0, 0, 0},            // 113 exceeds the limit
      {1000, M_PI, -1e-13, 1e-13, 0, 0, 0},
      {1000, -2.0 / 3, -1e-12, 1e-12, 1, -2, 3},
      {1000, 1e15 + 0.5, -1e-3, 1e-3, 0, 0, 0},     // beyond the int range
      {1000, NAN, -1e-13, 1e-13, 0, 0, 0},
  };
  for (const Case &k : cases) {
    int p = 0, q = 0;
    EXPECT_EQ(ratapprox(k.limit, &p, &q, k.x, k.lo, k.hi), k.ok) << k.x;
    // A failed search promises nothing here about p and q, so only successful rows compare them.
    if (!k.ok) continue;
    EXPECT_EQ(p, k.p) << k.x;
    EXPECT_EQ(q, k.q) << k.x;
  }
}

TEST(GcdLeaveOneOut, Examples) {
  struct Case {
    std::vector<double> v;
    std::vector<double> out;
    double work;
  };
  // Each output is the divisor of all the other entries: for 6, 10, 15 these are gcd(10, 15) = 5,
  // gcd(6, 15) = 3 and gcd(6, 10) = 2. One fractional entry zeroes every output at no charge. In
  // these rows the charge is 8 times the length rounded up to a power of two: 16 for two entries,
  // 32 for three, 64 for five.
  const Case cases[] = {
      {{6, 10, 15}, {5, 3, 2}, 32},
      {{-6, 10, -15}, {5, 3, 2}, 32},
      {{6, 10.5}, {0, 0}, 0},
      {{30, 42, 70, 105, 210}, {7, 5, 3, 2, 1}, 64},
      {{12, 18}, {18, 12}, 16},
      {{4, 0, 6}, {0, 2, 0}, 32},
      {{-4}, {-4}, 0},
  };
  for (const Case &k : cases) {
    int n = static_cast<int>(k.v.size());
    // Prefilled with -1 so that an entry the function forgot to write would show.
    std::vector<double> out(n, -1.0);
    double work = 0.0;
    EXPECT_EQ(gcdleaveoneout(nullptr, n, k.v.data(), out.data(), &work), 0);
    EXPECT_EQ(out, k.out) << k.v[0];
    EXPECT_EQ(work, k.work) << k.v[0];
  }
}

TEST(GcdLeaveOneOut, OutOfMemoryLeavesZeros) {
  tvktest::FailEnv fe;
  ASSERT_NE(fe.env, nullptr);
  fe.alloc.remaining = 0;
  const double v[] = {6, 10, 15};
  double out[] = {-1, -1, -1};
  EXPECT_EQ(gcdleaveoneout(fe.env, 3, v, out, nullptr), TVK_ERROR_OUT_OF_MEMORY);
  // The outputs started at -1, so the zeros are written by the failing call, and a caller that
  // ignores the code finds no divisor to use.
  EXPECT_EQ(out[0], 0.0);
  EXPECT_EQ(out[1], 0.0);
  EXPECT_EQ(out[2], 0.0);
  // A negative count lifts the limit, so the same call can now succeed.
  fe.alloc.remaining = -1;
  int live = fe.alloc.live;
  EXPECT_EQ(gcdleaveoneout(fe.env, 3, v, out, nullptr), 0);
  EXPECT_EQ(out[0], 5.0);
  EXPECT_EQ(fe.alloc.live, live);  // the tree is released
}

// One row of a linear sum, with val, lb and ub in parallel; s is a factor applied to every
// coefficient.
struct LinCase {
  std::vector<double> val, lb, ub;
  double s;
  double plain;   // minactivity
  double counted; // sum of the count form
  int ninf;
  double work;    // charge of the plain form
};

TEST(MinActivity, LinearForms) {
  // A positive signed coefficient takes the lower bound, and any other the upper. With s = -1, a
  // coefficient 2 on [1, 5] gives -2 * 5 = -10. Bounds of 1e30 are infinite and 1e29 is still
  // finite. In the first three-term row the terms are 0, an infinite one and 2, so the counting
  // form returns 2 with one infinity.
  const LinCase cases[] = {
      {{2}, {-1e30}, {5}, 1, -1e100, 0, 1, 3},   // infinite lower bound
      {{2}, {-1e29}, {5}, 1, -2e29, -2e29, 0, 3},
      {{-3}, {0}, {4}, 1, -12, -12, 0, 3},       // negative coefficient: upper bound
      {{2}, {1}, {5}, -1, -10, -10, 0, 3},       // the sign flips the choice
      {{0}, {1}, {1e30}, 1, -1e100, 0, 1, 3},    // a zero coefficient takes the upper bound
      {{1, -1, 2}, {0, -1e30, 1}, {1, 1e30, 3}, 1, -1e100, 2, 1, 6},
      {{1, 1, 1}, {1, -1e30, -1e30}, {1, 1, 1}, 1, -1e100, 1, 2, 6},
      {{}, {}, {}, 1, 0, 0, 0, 0},
  };
  for (const LinCase &k : cases) {
    int n = static_cast<int>(k.val.size());
    std::vector<int> ind(n);
    for (int i = 0; i < n; i++) ind[i] = i;
    double work = 0.0, cwork = 0.0;
    int ninf = -1, ninfsafe = -1;
    EXPECT_EQ(minactivity(n, ind.data(), k.val.data(), k.lb.data(), k.ub.data(), &work, k.s), k.plain);
    EXPECT_EQ(work, k.work);
    EXPECT_EQ(minactivitysafe(n, ind.data(), k.val.data(), k.lb.data(), k.ub.data(), nullptr, k.s),
              k.plain);
    EXPECT_EQ(minactivitycount(n, ind.data(), k.val.data(), k.lb.data(), k.ub.data(), &ninf, &cwork, k.s),
              k.counted);
    EXPECT_EQ(ninf, k.ninf);
    // The counting form visits all terms and charges 3 for each. The plain form stops at the first
    // infinite one, which is why its three-term rows charge 6 and not 9.
    EXPECT_EQ(cwork, 3.0 * n);
    EXPECT_EQ(minactivitycountsafe(n, ind.data(), k.val.data(), k.lb.data(), k.ub.data(), &ninfsafe,
                                   nullptr, k.s),
              k.counted);
    EXPECT_EQ(ninfsafe, k.ninf);
  }
}

TEST(MinActivity, IndicesSelectTheBounds) {
  const int ind[] = {2, 0};
  const double val[] = {1, -1};
  const double lb[] = {-4, 100, 3};
  const double ub[] = {7, 100, 9};
  // The first term reads x2's lower bound 3 and the second, being negative, x0's upper bound 7.
  // The 100s belong to x1, which is not in the sum.
  EXPECT_EQ(minactivity(2, ind, val, lb, ub, nullptr, 1.0), 3.0 - 7.0);
}

TEST(MinActivity, SafeSumRoundsOutward) {
  struct Case {
    std::vector<double> val;
    double plain, safe;
  };
  // An inexact addition lowers the result even where plain rounding already fell below the true
  // sum: 1 + 1e-20 rounds to 1 and is still moved down. Exact sums are left alone, so no precision
  // is lost needlessly.
  const Case cases[] = {
      {{1.0, 1e-20}, 1.0, 1.0 - 0x1p-52},           // inexact: rounded down
      {{-1.0, -1e-20}, -1.0, -(1.0 + 0x1p-52)},     // inexact, negative: more negative
      {{1e-20, 1.0}, 1.0, 1.0 - 0x1p-52},           // larger term second
      {{0.5, 0.25, -0.125}, 0.625, 0.625},          // exact sums stay
      {{3.0, -3.0}, 0.0, 0.0},
  };
  for (const Case &k : cases) {
    int n = static_cast<int>(k.val.size());
    std::vector<int> ind(n, 0);
    // Every index is 0 and both bounds are the same 1, so each term equals its coefficient and
    // only the additions are tested.
    const double one[] = {1.0};
    EXPECT_EQ(minactivity(n, ind.data(), k.val.data(), one, one, nullptr, 1.0), k.plain);
    EXPECT_EQ(minactivitysafe(n, ind.data(), k.val.data(), one, one, nullptr, 1.0), k.safe);
    int ninf;
    EXPECT_EQ(minactivitycountsafe(n, ind.data(), k.val.data(), one, one, &ninf, nullptr, 1.0), k.safe);
  }
}

// The safe sum never exceeds the exact sum of its (double) terms, computed
// exactly in binary128 for terms of moderate range.
TEST(MinActivity, SafeSumIsALowerBound) {
  RandState r{2024};
  const int n = 40;
  std::vector<int> ind(n);
  std::vector<double> val(n), lb(n), ub(n);
  int below = 0;
  for (int round = 0; round < 500; round++) {
    quad exact = 0;
    for (int i = 0; i < n; i++) {
      ind[i] = i;
      val[i] = (randdbl(&r) - 0.5) * 2000.0;
      lb[i] = (randdbl(&r) - 0.5) * 20.0;
      ub[i] = lb[i] + randdbl(&r) * 10.0;
      // The product is formed in double and only then widened, so that the reference adds the same
      // rounded terms and differs only in the summing.
      exact += static_cast<quad>(val[i] > 0 ? val[i] * lb[i] : val[i] * ub[i]);
    }
    double safe = minactivitysafe(n, ind.data(), val.data(), lb.data(), ub.data(), nullptr, 1.0);
    ASSERT_LE(static_cast<quad>(safe), exact) << round;
    // Without this check a bound as useless as -1e100 would pass too.
    ASSERT_NEAR(safe, Scalar<quad>::todouble(exact), 1e-7);
    if (static_cast<quad>(safe) < exact) below++;
  }
  EXPECT_GT(below, 0);  // rounding did happen
}

TEST(MinTerm, Linear) {
  struct Case {
    double a, l, u, min;
  };
  const Case cases[] = {
      {2, -1, 3, -2}, {-2, -1, 3, -6}, {2, -1e30, 3, -1e100}, {-2, -1, 1e30, -1e100}, {0, -1, 1e30, -1e100},
  };
  // The address of a single double serves as a one-entry array, read at index 0.
  for (const Case &k : cases) EXPECT_EQ(mintermlin(0, &k.l, &k.u, k.a, 1e30), k.min) << k.a;
}

TEST(MinTerm, Square) {
  struct Case {
    double a, l, u, min;
  };
  // For a positive coefficient the minimum is 0 if the range holds zero, and otherwise lies at the
  // end nearer zero: 2 * 1 on [1, 3]. A negative one takes the end farther away: -2 * 9 on [-1,
  // 3]. A finite bound can still give an unbounded term once its square is too large.
  const Case cases[] = {
      {2, -1, 3, 0},         {-2, -1, 3, -18},       {-2, -3, 1, -18},
      {2, 1, 3, 2},          {2, -3, -1, 2},         {2, 3, 1, 18},  // crossed bounds use the lower
      {1, -1e30, 1e30, 0},   {-1, -1e30, 0, -1e100}, {-1, 0, 1e30, -1e100},
      {-1, -1e11, 0, -1e100},                                         // -1e22 is unbounded
      {-1, -1e9, 0, -1e18},
  };
  for (const Case &k : cases) EXPECT_EQ(mintermsqr(0, &k.l, &k.u, k.a, 1e30), k.min) << k.a << " " << k.l;
}

TEST(MinTerm, Bilinear) {
  struct Case {
    double a, li, ui, lj, uj, min;
  };
  // A finite minimum lies at a corner of the box. For [1, 2] by [-3, 4] the products are -3, 4, -6
  // and 8, so a = 1 gives -6 and a = -1 gives -8. An infinite bound hurts only if the other
  // variable can take the sign that drives the product down; with both at least 0 the minimum
  // stays 0.
  const Case cases[] = {
      {1, 1, 2, -3, 4, -6},
      {-1, 1, 2, -3, 4, -8},
      {3, 1, 2, -3, 4, -18},
      {1, 0, 1, -1e30, 0, -1e100},   // x_j unbounded below while x_i can be positive
      {1, -1, 0, 0, 1e30, -1e100},
      {1, -1e30, 0, 0, 1, -1e100},
      {1, 0, 1e30, -1, 0, -1e100},
      {-1, 0, 1, 0, 1e30, -1e100},   // negated: x_j now unbounded below
      {1, 0, 1, 0, 1e30, 0},
      {2, -1e15, 0, 0, 1e15, -1e100},
  };
  for (const Case &k : cases) {
    const double lb[] = {k.li, k.lj}, ub[] = {k.ui, k.uj};
    EXPECT_EQ(mintermbilin(0, 1, lb, ub, k.a, 1e30), k.min) << k.a << " " << k.li << " " << k.lj;
    // With two different indices mintermquad must agree with the bilinear form; the equal indices
    // below take it to the square.
    EXPECT_EQ(mintermquad(0, 1, lb, ub, k.a, 1e30), k.min);
  }
  const double lb[] = {-1}, ub[] = {3};
  EXPECT_EQ(mintermquad(0, 0, lb, ub, -2, 1e30), -18);
}

TEST(MinActivity, Quadratic) {
  // x0 in [1, 2], x1 in [-1, 3], x2 free
  const double lb[] = {1, -1, -1e30}, ub[] = {2, 3, 1e30};
  const int lind[] = {0};
  const double lval[] = {1};
  // The terms are -x1^2, x0 x1 and -x2^2, and a row uses the first nq of them. Each is bounded by
  // itself, so the sum may lie below what any single point reaches.
  const int qr[] = {1, 0, 2}, qc[] = {1, 1, 2};
  const double qv[] = {-1, 1, -1};
  struct Case {
    int nq;
    double s;
    double min;
    double counted;
    int ninf;
  };
  const Case cases[] = {
      {1, 1, -8, -8, 0},            // 1 - 9
      {2, 1, -10, -10, 0},          // 1 - 9 - 2
      {2, -1, -8, -8, 0},           // -2 + 0 - 6
      {3, 1, -1e100, -10, 1},       // -x2^2 with x2 free
      {3, -1, -8, -8, 0},           // +x2^2 is bounded below by 0
  };
  for (const Case &k : cases) {
    double work = 0.0, cwork = 0.0;
    int ninf = -1;
    EXPECT_EQ(minactivityquad(k.nq, qr, qc, qv, 1, lind, lval, lb, k.s, ub, &work), k.min) << k.nq;
    // The charge is 3 for the linear term and 7 for each quadratic one. The unbounded row is
    // charged in full because its infinite term comes last.
    EXPECT_EQ(work, 3.0 + 7.0 * k.nq);
    EXPECT_EQ(minactivityquadcount(k.nq, qr, qc, qv, 1, lind, lval, lb, k.s, ub, &ninf, &cwork),
              k.counted)
        << k.nq;
    EXPECT_EQ(ninf, k.ninf);
    EXPECT_EQ(cwork, 3.0 + 7.0 * k.nq);
  }

  // An infinite linear bound ends the plain form before the quadratic part.
  const int freeind[] = {2};
  double work = 0.0;
  EXPECT_EQ(minactivityquad(2, qr, qc, qv, 1, freeind, lval, lb, 1.0, ub, &work), -1e100);
  EXPECT_EQ(work, 3.0);
  int ninf = -1;
  // The counting form notes the infinite linear term and carries on with the quadratic part: -9 -
  // 2 = -11.
  EXPECT_EQ(minactivityquadcount(2, qr, qc, qv, 1, freeind, lval, lb, 1.0, ub, &ninf, nullptr), -11.0);
  EXPECT_EQ(ninf, 1);
}

TEST(SosSatisfied, Types) {
  struct Case {
    int type;
    std::vector<int> members;
    std::vector<int> nonzero;  // variables whose range leaves [-tol, tol]
    int ok;
  };
  // Type 1 allows one nonzero member, type 2 two that are neighbours in the member list, whatever
  // their variable numbers. In {5, 1, 3, 0} variables 1 and 3 are neighbours, but 5 and 3 are not.
  // Another type passes unchecked, as the last row shows with a pair that would break both rules.
  const Case cases[] = {
      {2, {0, 1, 2, 3, 4, 5}, {2, 3}, 1},
      {2, {0, 1, 2, 3, 4, 5}, {2, 4}, 0},
      {2, {0, 1, 2, 3, 4, 5}, {2, 3, 4}, 0},
      {2, {0, 1, 2, 3, 4, 5}, {5}, 1},
      {2, {0, 1, 2, 3, 4, 5}, {}, 1},
      {2, {5, 1, 3, 0}, {1, 3}, 1},      // adjacent in member order
      {2, {5, 1, 3, 0}, {5, 3}, 0},
      {1, {0, 1, 2, 3}, {2}, 1},
      {1, {0, 1, 2, 3}, {2, 3}, 0},
      {3, {0, 1, 2, 3}, {0, 3}, 1},
  };
  const double tol = 1e-5;
  for (const Case &k : cases) {
    // The arrays are indexed by variable and not by position in the set, so they cover 0 to 5 even
    // for sets with fewer members.
    std::vector<double> lo(6, -tol), hi(6, tol);  // within tolerance counts as zero
    for (size_t i = 0; i < k.nonzero.size(); i++) {
      int v = k.nonzero[i];
      if (i % 2) lo[v] = -0.5;  // either end may leave the tolerance
      else hi[v] = 0.5;
    }
    EXPECT_EQ(sossatisfiedraw(tol, k.type, static_cast<int>(k.members.size()), k.members.data(),
                              lo.data(), hi.data()),
              k.ok)
        << k.type << " " << k.nonzero.size();
  }
}

}  // namespace
