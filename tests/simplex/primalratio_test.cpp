// The ratio tests, the pivot-size check, the bucket and list rules of
// partial pricing and the fractionality test, on hand-made columns.
#include <gtest/gtest.h>

#include <vector>

#include "factor/factor.h"
#include "lp/lpwork.h"
#include "simplex/primal.h"

using namespace tvk;

namespace {

// A column over m basis positions with its basic values, ranges and letters.
struct Ratio : ::testing::Test {
  LpWork lp{};
  LuFactor f{};
  std::vector<int> ind, wi;
  std::vector<double> val, x, range, wr;
  std::vector<char> letters;
  SparseVec col{0, nullptr, nullptr};
  int m = 0;
  const double inf = 1e30;

  void SetUp() override {
    lp.workfactor = 1;
    lp.lufactor = &f;
    lp.infbound = inf;
  }
  void TearDown() override { lp.lufactor = nullptr; }
  // Positions i with alpha, value, range, letter; sparse or dense.
  struct Entry {
    int i;
    double alpha, x, range;
    char letter;
  };
  void setup(int rows, const std::vector<Entry> &es, bool dense) {
    m = rows;
    x.assign(m, 0.0);
    range.assign(m, inf);
    letters.assign(m, 'N');
    ind.assign(m + 1, 0);
    val.assign(m + 1, 0.0);
    wi.assign(2 * m + 2, 0);
    wr.assign(2 * m + 2, 0.0);
    int k = 0;
    for (const Entry &e : es) {
      x[e.i] = e.x;
      range[e.i] = e.range;
      letters[e.i] = e.letter;
      if (dense) {
        val[e.i] = e.alpha;
      } else {
        ind[k] = e.i;
        val[k] = e.alpha;
        k++;
      }
    }
    col = {dense ? -1 : k, ind.data(), val.data()};
  }
  int pos(int r) const { return r < 0 || col.count < 0 ? r : ind[r]; }
  int phase1(double d, double *theta, double *piv, double e = 1e-9) {
    return pos(primalratiophase1<double>(&lp, m, &col, x.data(), range.data(), letters.data(), wi.data(), wr.data(),
                                         1e-7, e, inf, d, theta, piv, nullptr));
  }
  int phase2(double d, int s, const std::vector<int> &collen, const std::vector<int> &head, double *theta,
             double *piv) {
    return pos(primalratiophase2<double>(&lp, m, s, collen.data(), head.data(), &col, x.data(), range.data(), 1e-7,
                                         1e-9, inf, d, letters.data(), wi.data(), wr.data(), theta, piv, nullptr));
  }
  int piecewise(double d, double *theta, double *piv) {
    return pos(primalratiopiecewise<double>(&lp, m, &col, x.data(), range.data(), letters.data(), theta, piv, 1e-7,
                                            1e-9, inf, d, wi.data(), wr.data(), nullptr));
  }
};

TEST_F(Ratio, PivotSizeCheckRaisesTheThresholdOnce) {
  std::vector<int> ix = {0, 1};
  std::vector<double> v = {0.05, 5000};
  SparseVec c{2, ix.data(), v.data()};
  double p = 0.05, e = 1e-9;
  int retry = 1;
  EXPECT_EQ(checkpivotsize<double>(&c, 2, &p, &e, &retry), 0);  // 0.05 is not small against 5000 * 0.01 * 1e-9
  e = 0.01;
  EXPECT_EQ(checkpivotsize<double>(&c, 2, &p, &e, &retry), 1);
  EXPECT_DOUBLE_EQ(e, 0.01 * 5000 * 0.01);
  EXPECT_EQ(retry, 0);
  // One retry only, and a pivot of 0.1 or more is never small.
  EXPECT_EQ(checkpivotsize<double>(&c, 2, &p, &e, &retry), 0);
  retry = 1;
  p = 0.1;
  e = 1;
  EXPECT_EQ(checkpivotsize<double>(&c, 2, &p, &e, &retry), 0);
}

TEST_F(Ratio, BoundFlipAndUnboundedStep) {
  for (bool dense : {false, true}) {
    double theta = 0, piv = 0;
    // The only blocking row would allow a step of 4; the range 3 flips.
    setup(3, {{1, 1.0, 4.0, inf, 'N'}}, dense);
    EXPECT_EQ(phase1(3, &theta, &piv), -1);
    EXPECT_EQ(theta, 3);
    EXPECT_EQ(piv, 0);
    EXPECT_EQ(phase2(3, 0, {1, 1, 1}, {0, 1, 2}, &theta, &piv), -1);
    EXPECT_EQ(theta, 3);
    // Nothing blocks an entering variable with an infinite range.
    setup(3, {{0, -1.0, 1.0, inf, 'N'}, {2, 1.0, 0.0, inf, 'F'}}, dense);
    EXPECT_EQ(phase1(inf, &theta, &piv), -1);
    EXPECT_EQ(theta, inf);
    EXPECT_EQ(piv, 0);
    EXPECT_EQ(phase2(inf, 0, {1, 1, 1}, {0, 1, 2}, &theta, &piv), -1);
    EXPECT_EQ(theta, inf);
  }
}

TEST_F(Ratio, HarrisPassTakesTheLargestPivotWithinTheRelaxedStep) {
  for (bool dense : {false, true}) {
    double theta = 0, piv = 0;
    // Row 0 blocks first at 1.0 with a small pivot; row 1 at 1.0 + 5e-8
    // lies within the relaxed step and has the larger pivot.
    setup(3, {{0, 1.0, 1.0, inf, 'N'}, {1, 10.0, 10.0000005, inf, 'N'}, {2, 1.0, 5.0, inf, 'N'}}, dense);
    EXPECT_EQ(phase1(inf, &theta, &piv), 1);
    EXPECT_DOUBLE_EQ(theta, 1.00000005);
    EXPECT_EQ(piv, 10);
    // An infeasible position above its upper bound blocks where it reaches it.
    setup(2, {{0, 2.0, 7.0, 3.0, 'A'}, {1, 1.0, 100.0, inf, 'N'}}, dense);
    EXPECT_EQ(phase1(inf, &theta, &piv), 0);
    EXPECT_DOUBLE_EQ(theta, 2.0);
    // Below its lower bound, moving up: blocks at the lower bound.
    setup(2, {{0, -2.0, -4.0, inf, 'B'}, {1, 1.0, 100.0, inf, 'N'}}, dense);
    EXPECT_EQ(phase1(inf, &theta, &piv), 0);
    EXPECT_DOUBLE_EQ(theta, 2.0);
  }
}

TEST_F(Ratio, RetryWithTheRaisedThreshold) {
  // The first pass picks the tiny pivot 0.05 (ratio 0.5, nothing else
  // blocks within it); against the column's 5000 that is small, so the
  // threshold rises above 0.05 and the second pass blocks at row 1.
  setup(2, {{0, 0.05, 0.025, inf, 'N'}, {1, 5000.0, 5000.0, inf, 'N'}}, false);
  double theta = 0, piv = 0;
  EXPECT_EQ(phase1(inf, &theta, &piv, 0.01), 1);
  EXPECT_EQ(piv, 5000);
  EXPECT_DOUBLE_EQ(theta, 1.0);
}

TEST_F(Ratio, PhaseTwoPrefersLongStructuralColumnsOnTies) {
  double theta = 0, piv = 0;
  // Same ratio 1 at both rows; the basic structural of row 1 has 11
  // entries, which doubles its weight over the larger pivot of row 0.
  setup(2, {{0, 1.5, 1.5, inf, 'N'}, {1, 1.0, 1.0, inf, 'N'}}, false);
  std::vector<int> collen = {1, 11, 1}, head = {0, 1};
  EXPECT_EQ(phase2(inf, 3, collen, head, &theta, &piv), 1);
  EXPECT_EQ(piv, 1.0);
  // Without the preference (s = 0) the larger pivot wins.
  EXPECT_EQ(phase2(inf, 0, collen, head, &theta, &piv), 0);
  EXPECT_EQ(piv, 1.5);
}

TEST_F(Ratio, PiecewiseTestStepsToTheBreakpointWhereInfeasibilityStopsFalling) {
  double theta = 0, piv = 0;
  // Two positions below their lower bounds, moving up: the sum of
  // infeasibilities falls with slope -3 until row 1 becomes feasible at
  // 1 (slope -1 then), and row 0 at 2 (slope +0): h = 2.
  setup(3, {{0, -1.0, -2.0, inf, 'B'}, {1, -2.0, -2.0, inf, 'B'}, {2, 1.0, 10.0, inf, 'N'}}, false);
  EXPECT_EQ(piecewise(inf, &theta, &piv), 0);
  EXPECT_DOUBLE_EQ(theta, 2.0);
  EXPECT_EQ(piv, 1.0);
  // All feasible and no breakpoint below the step: a degenerate step at a
  // position at its bound.
  setup(2, {{0, 1.0, 0.0, 5.0, 'L'}, {1, -1.0, 3.0, inf, 'N'}}, true);
  EXPECT_EQ(piecewise(inf, &theta, &piv), 0);
  EXPECT_DOUBLE_EQ(theta, 0.0);
}

TEST(PrimalPricingRules, BucketBoundaries) {
  int len[] = {3};
  // The limits are the decimal literals, not powers of two.
  EXPECT_EQ(pricingbucket(5, 0, len, -1.71795e10, -1), 99);
  EXPECT_EQ(pricingbucket(5, 0, len, -1e12, -1), 99);
  EXPECT_EQ(pricingbucket(5, 0, len, 1.71795e10, 1), 1);
  EXPECT_EQ(pricingbucket(5, 0, len, -3.0517e-5, -1), 50);
  EXPECT_EQ(pricingbucket(5, 0, len, -1e-9, -1), 50);
  EXPECT_EQ(pricingbucket(5, 0, len, 1e-9, 1), 50);
  EXPECT_EQ(pricingbucket(5, 0, len, -1.0, -1), 66);  // 1 = 0.5 * 2^1
  EXPECT_EQ(pricingbucket(5, 0, len, -0.75, -1), 65);
  // Below normcols the score is divided by the column length + 0.01.
  EXPECT_EQ(pricingbucket(0, 1, len, -3.01, -1), 66);
  EXPECT_EQ(pricingbucket(0, 0, len, -3.01, -1), 67);
  // The sorted list has its own limits.
  EXPECT_EQ(pricingkey(5, 0, len, -33554432.0, -1), 100);
  EXPECT_EQ(pricingkey(5, 0, len, -2.9e-8, -1), 50);
  EXPECT_EQ(pricingkey(5, 0, len, 2.9e-8, 1), 50);
  EXPECT_EQ(pricingkey(5, 0, len, -1.0, -1), 76);
}

TEST(PrimalIntegerCounts, FractionalityTest) {
  EXPECT_FALSE(isfractional(2.999995));
  EXPECT_FALSE(isfractional(3.000005));
  EXPECT_FALSE(isfractional(3.0));
  EXPECT_TRUE(isfractional(2.99998));
  EXPECT_TRUE(isfractional(3.00002));
  EXPECT_TRUE(isfractional(0.5));
}

TEST(PrimalLetters, BoundStates) {
  const double f = 1e-6, inf = 1e30;
  EXPECT_EQ(primalletter(-2e-6, 5, f, inf), 'B');
  EXPECT_EQ(primalletter(5e-7, 0, f, inf), 'X');
  EXPECT_EQ(primalletter(5e-7, 5, f, inf), 'L');
  EXPECT_EQ(primalletter(2, 5, f, inf), 'N');
  EXPECT_EQ(primalletter(1e40, inf, f, inf), 'N');
  EXPECT_EQ(primalletter(5 + 5e-7, 5, f, inf), 'U');
  EXPECT_EQ(primalletter(5 + 2e-6, 5, f, inf), 'A');
}

}  // namespace

namespace {

TEST_F(Ratio, PiecewiseTestNeverStepsPastTheEnteringRange) {
  // The infeasibility does not fall in this direction (g >= 0) and no
  // position sits at a bound: the first breakpoint, at 2, lies beyond the
  // range 1 of the entering variable, which flips instead.
  setup(2, {{0, 1.0, 2.0, inf, 'N'}, {1, -1.0, 3.0, inf, 'N'}}, false);
  double theta = 0, piv = 0;
  EXPECT_EQ(piecewise(1, &theta, &piv), -1);
  EXPECT_EQ(theta, 1);
  EXPECT_EQ(piv, 0);
}

TEST_F(Ratio, PiecewiseSlopeCountsTheCostsOfTheCompositeObjective) {
  // Position 0 is below its bound by 4 and reaches it at 4; position 1,
  // feasible, reaches its lower bound at 2 with half the slope. By
  // infeasibility alone the step goes to 4; with a reduced cost of -0.5 M
  // the composite slope turns at the first breakpoint, 2.
  PrimalPricingT<double> pp{};
  pp.bigm = 1e6;
  pp.composite = 1;
  setup(2, {{0, -1.0, -4.0, inf, 'B'}, {1, 0.5, 1.0, inf, 'N'}}, false);
  double theta = 0, piv = 0;
  EXPECT_EQ(piecewise(inf, &theta, &piv), 0);
  EXPECT_DOUBLE_EQ(theta, 4.0);
  lp.primalpricing = &pp;
  pp.enterdj = -0.5e6;
  EXPECT_EQ(piecewise(inf, &theta, &piv), 1);
  EXPECT_DOUBLE_EQ(theta, 2.0);
  lp.primalpricing = nullptr;
}

}  // namespace
