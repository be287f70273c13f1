// Bounds of the univariate problem c x^2 + t x + f <= 0 for some t in
// [tlo, thi] against intervals worked out by hand, and which of them are
// recorded as changes.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "node/prop.h"

using namespace tvk;

namespace {

struct Case {
  const char *what;
  char type;
  double lb, ub, c, tlo, thi, f;
  int infeasible;
  double newlb, newub;
};

}  // namespace

TEST(QuadBounds, UnivariateIntervals) {
  const double r2 = std::sqrt(2.0);
  std::vector<Case> cases = {
      {"x^2 - 4", 'C', -10, 10, 1, 0, 0, -4, 0, -2, 2},
      {"x^2 - 4 integral", 'I', -10, 10, 1, 0, 0, -4, 0, -2, 2},
      {"x^2 - 2", 'C', -10, 10, 1, 0, 0, -2, 0, -r2, r2},
      {"x^2 - 2 integral", 'I', -10, 10, 1, 0, 0, -2, 0, -1, 1},
      {"x^2 + 4", 'C', -10, 10, 1, 0, 0, 4, 1, 0, 0},
      {"-x^2 + 4 both sides possible", 'C', -10, 10, -1, 0, 0, 4, 0, -10, 10},
      {"-x^2 + 4 on [0, 10]", 'C', 0, 10, -1, 0, 0, 4, 0, 2, 10},
      {"-x^2 + 4 on [-10, 1]", 'C', -10, 1, -1, 0, 0, 4, 0, -10, -2},
      // Roots -3, 1 at t = 2 and -1, 3 at t = -2.
      {"x^2 + t x - 3, t in [-2, 2]", 'C', -10, 10, 1, -2, 2, -3, 0, -3, 3},
      // Positive slopes of a convex side with f > 0: both roots at t = 4.
      {"x^2 + t x + 2, t in [3, 4]", 'C', -10, 10, 1, 3, 4, 2, 0, -2 - r2, -2 + r2},
      {"x^2 + t x + 2, t in [-4, -3]", 'C', -10, 10, 1, -4, -3, 2, 0, 2 - r2, 2 + r2},
      // Slopes inside the gap |t| < 2 sqrt(2) leave no point.
      {"x^2 + t x + 2, t in [-1, 1]", 'C', -10, 10, 1, -1, 1, 2, 1, 0, 0},
      // Concave with f < 0: roots 1 and 4 at t = 5, the end nearer zero.
      {"-x^2 + t x - 4, t in [5, 6] on [2, 10]", 'C', 2, 10, -1, 5, 6, -4, 0, 4, 10},
      {"-x^2 + t x - 4, t in [5, 6] on [0, 3]", 'C', 0, 3, -1, 5, 6, -4, 0, 0, 1},
      {"-x^2 + t x - 4, slopes meet the gap", 'C', 0, 3, -1, -1, 1, -4, 0, 0, 3},
      // An infinite slope end: its root runs off, that side stays.
      {"x^2 + t x - 4, t in [0, inf]", 'C', -10, 10, 1, 0, 1e100, -4, 0, -10, 2},
      {"2 x - 6", 'C', 0, 10, 0, 2, 2, -6, 0, 0, 3},
      {"t x + 6, t in [2, 4]", 'C', -10, 10, 0, 2, 4, 6, 0, -10, -1.5},
      {"t x + 6, t in [2, 4] integral", 'I', -10, 10, 0, 2, 4, 6, 0, -10, -2},
      {"t x + 3, t in [-3, -1]", 'C', -10, 10, 0, -3, -1, 3, 0, 1, 10},
      {"t x + 3, t in [-3, -1], infinite lower slope", 'C', -10, 10, 0, -1e100, -1, 3, 0, 0, 10},
      // Slopes around zero: x <= -2 or x >= 4.
      {"t x + 4, t in [-1, 2] on [0, 10]", 'C', 0, 10, 0, -1, 2, 4, 0, 4, 10},
      {"t x + 4, t in [-1, 2] on [-10, 3]", 'C', -10, 3, 0, -1, 2, 4, 0, -10, -2},
      {"t x + 4, t in [-1, 2] on [-10, 10]", 'C', -10, 10, 0, -1, 2, 4, 0, -10, 10},
      {"t x + 4, t in [0, 2]: no side below", 'C', -10, 10, 0, 0, 2, 4, 0, -10, -2},
      {"0 x + 1", 'C', -10, 10, 0, 0, 0, 1, 1, 0, 0},
      {"x^2 - 4 on [3, 10]", 'C', 3, 10, 1, 0, 0, -4, 1, 0, 0},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    double lb = k.lb, ub = k.ub;
    int infeasible = -1;
    quadvarbounds(k.type, &lb, &ub, &infeasible, 1e30, 1e-6, k.c, k.tlo, k.thi, k.f);
    EXPECT_EQ(infeasible, k.infeasible);
    if (k.infeasible) continue;
    EXPECT_NEAR(lb, k.newlb, 1e-9);
    EXPECT_NEAR(ub, k.newub, 1e-9);
  }
}

// Every point the interval leaves out violates the side for all slopes of
// the interval, and its end points satisfy it for some slope (sampled).
TEST(QuadBounds, IntervalsAreTightAndValid) {
  std::vector<std::vector<double>> sides = {
      {1, -2, 2, -3}, {1, 3, 4, 2}, {-1, 5, 6, -4}, {2, -1, 3, -5}, {-1, -2, 1, 6}, {0.5, 1, 1, -1}};
  for (const auto &s : sides) {
    double c = s[0], tlo = s[1], thi = s[2], f = s[3];
    SCOPED_TRACE(testing::Message() << c << " " << tlo << " " << thi << " " << f);
    double lb = -20, ub = 20;
    int infeasible = 0;
    quadvarbounds('C', &lb, &ub, &infeasible, 1e30, 1e-6, c, tlo, thi, f);
    ASSERT_EQ(infeasible, 0);
    auto holds = [&](double x) {
      // c x^2 + t x + f is linear in t: its least value is at an end.
      return std::min(c * x * x + tlo * x + f, c * x * x + thi * x + f) <= 1e-9;
    };
    for (double x = -20; x <= 20; x += 0.01)
      if (holds(x)) {
        EXPECT_GE(x, lb - 1e-9);
        EXPECT_LE(x, ub + 1e-9);
      }
    if (lb > -20) {
      EXPECT_TRUE(holds(lb));
    }
    if (ub < 20) {
      EXPECT_TRUE(holds(ub));
    }
  }
}

TEST(QuadBounds, RecordedChanges) {
  struct Rec {
    const char *what;
    double lb, ub, c, f;
    int infeasible, recorded;
    double newlb, newub;
  };
  std::vector<Rec> cases = {
      {"both bounds move", -10, 10, 1, -4, 0, 1, -2, 2},
      {"one bound moves, the other kept", 0, 10, 1, -4, 0, 1, 0, 2},
      {"no move", -2, 2, 1, -4, 0, 0, 0, 0},
      {"a move of 1e-7 only", -2.0000001, 2.0000001, 1, -4, 0, 0, 0, 0},
      {"new bounds of magnitude 1e13", -1e30, 1e30, 1, -1e26, 0, 0, 0, 0},
      {"new upper bound 1e9", 0, 1e30, 1, -1e18, 0, 0, 0, 0},
      {"new lower bound -1e9", -1e30, 0, 1, -1e18, 0, 0, 0, 0},
      {"infeasible", -10, 10, 1, 4, 1, 0, 0, 0},
  };
  for (const Rec &k : cases) {
    SCOPED_TRACE(k.what);
    double lb[2] = {5, k.lb}, ub[2] = {6, k.ub};
    int32_t cols[2] = {-1, -1};
    double nl[2] = {0, 0}, nu[2] = {0, 0};
    int count = 0, infeasible = 0;
    quadtightenvar("CC", lb, ub, 1, &infeasible, &count, cols, nl, nu, 1e30, 1e-6, k.c, 0, 0, k.f);
    EXPECT_EQ(infeasible, k.infeasible);
    ASSERT_EQ(count, k.recorded);
    if (!k.recorded) continue;
    EXPECT_EQ(cols[0], 1);
    EXPECT_NEAR(nl[0], k.newlb, 1e-12);
    EXPECT_NEAR(nu[0], k.newub, 1e-12);
  }
}
