// The violation test of candidate cuts.
#include <gtest/gtest.h>

#include <vector>

#include "cuts/cutcoefs.h"

using namespace tvk;

namespace {

struct ViolCase {
  const char *what;
  std::vector<int32_t> ind;
  std::vector<double> val;
  char sense;
  double rhs;
  std::vector<double> x;
  double reltol, cnttol;
  int expected;
};

}  // namespace

TEST(CutViolated, Cases) {
  // Columns 0..2 in [0, 1], column 3 in [0, 10].
  std::vector<double> lb = {0, 0, 0, 0}, ub = {1, 1, 1, 10};
  const std::vector<ViolCase> cases = {
      // A tight cut is not violated even with zero thresholds.
      {"tight", {0, 1}, {1, 1}, '<', 1, {0.5, 0.5, 0, 0}, 0, 0, 0},
      {"tight at bounds", {0, 1}, {1, 1}, '<', 0, {0, 0, 0, 0}, 0, 0, 0},
      {"empty 0 <= 0", {}, {}, '<', 0, {0, 0, 0, 0}, 0, 0, 0},
      {"empty 0 <= -1", {}, {}, '<', -1, {0, 0, 0, 0}, 0, 0, 1},
      {"empty 0 <= 1", {}, {}, '<', 1, {0, 0, 0, 0}, 0, 0, 0},
      {"empty rhs within tolerance", {}, {}, '<', -5e-10, {0, 0, 0, 0}, 0, 0, 0},
      {"roundoff above a tight cut", {0, 1}, {1, 1}, '<', 1, {0.5, 0.5 + 1e-12, 0, 0}, 0, 0, 0},
      {"clearly violated", {0, 1}, {1, 1}, '<', 1, {0.8, 0.7, 0, 0}, 0, 1e-4, 1},
      // Every column at the bound minimising the activity: amax = k = 0, so
      // any violation passes the relative tests, but a tight one does not.
      {"at minimising bounds", {0, 1}, {1, -1}, '<', -1.5, {0, 1, 0, 0}, 0.5, 0.5, 1},
      {"at minimising bounds tight", {0, 1}, {1, -1}, '<', -1, {0, 1, 0, 0}, 0.5, 0.5, 0},
      {"equation below rhs by 0.5", {3}, {1}, '=', 5, {0, 0, 0, 4.5}, 0.1, 0, 1},
      // Violation 0.5, amax 1: relative 0.5 passes (not strict), 0.6 fails.
      {"relative tolerance met exactly", {3}, {1}, '<', 4, {0, 0, 0, 4.5}, 0.5, 0, 1},
      {"relative tolerance missed", {3}, {1}, '<', 4, {0, 0, 0, 4.5}, 0.6, 0, 0},
      // Two columns free to move, amax 2: count test needs 0.3 * 2 * 2 = 1.2.
      {"count tolerance missed", {0, 3}, {2, 1}, '<', 4.9, {0.5, 0, 0, 4.9}, 0, 0.3, 0},
      {"count tolerance met", {0, 3}, {2, 1}, '<', 4.5, {0.5, 0, 0, 4.9}, 0, 0.3, 1},
      {"other senses read as <=", {3}, {1}, '>', 4, {0, 0, 0, 4.5}, 0, 0, 1},
  };
  for (const ViolCase &c : cases) {
    int got = iscutviolated(static_cast<int>(c.ind.size()), c.ind.data(), c.val.data(), c.sense, lb.data(),
                            ub.data(), c.x.data(), c.rhs, c.reltol, c.cnttol);
    EXPECT_EQ(got, c.expected) << c.what;
  }
}

TEST(CutViolated, ToleranceGrowsWithTheRhs) {
  std::vector<double> lb = {0}, ub = {1e9};
  int32_t ind = 0;
  double val = 1.0;
  // 1e-9 * (1 + 1e6) is about 1e-3: a violation of 1e-4 on rhs 1e6 is noise.
  double x1 = 1e6 + 1e-4, x2 = 1e6 + 1e-2;
  EXPECT_EQ(iscutviolated(1, &ind, &val, '<', lb.data(), ub.data(), &x1, 1e6, 0, 0), 0);
  EXPECT_EQ(iscutviolated(1, &ind, &val, '<', lb.data(), ub.data(), &x2, 1e6, 0, 0), 1);
}
