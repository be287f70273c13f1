// Scaling and cleaning of derived at-most rows: hand-worked rows, and the
// validity of every cleaned row over the corners and random points of its
// box.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "node/cleanrow.h"
#include "runtime/vtime.h"

using namespace tvk;

namespace {

struct Row {
  std::vector<int32_t> ind;
  std::vector<double> val;
  double rhs;
};

struct CleanCase {
  const char *name;
  Row in;
  std::vector<double> lb, ub;
  bool scaled;     // scaleandcleanrow (else cleanrow with the scale below)
  double scale, tol;
  Row out;         // expected result (empty: the row was emptied)
};

// Every point of the box satisfying the original row satisfies the
// cleaned one (checked at the corners, clipped to +-10 for infinite
// bounds, and at random points).
void expectvalid(const CleanCase &c, const Row &out) {
  int n = static_cast<int>(c.lb.size());
  auto lhs = [](const Row &r, const std::vector<double> &x) {
    double s = 0;
    for (size_t k = 0; k < r.ind.size(); k++) s += r.val[k] * x[r.ind[k]];
    return s;
  };
  auto clip = [](double b) { return std::max(-10.0, std::min(10.0, b)); };
  std::mt19937 gen(7);
  std::vector<double> x(n);
  for (int t = 0; t < (1 << n) + 200; t++) {
    for (int j = 0; j < n; j++) {
      double l = clip(c.lb[j]), u = clip(c.ub[j]);
      if (t < (1 << n)) x[j] = (t >> j) & 1 ? u : l;
      else x[j] = std::uniform_real_distribution<double>(l, u)(gen);
    }
    if (lhs(c.in, x) > c.in.rhs) continue;
    if (out.ind.empty()) continue;  // an empty row is discarded by callers
    EXPECT_LE(lhs(out, x), out.rhs + 1e-9) << c.name << " point " << t;
  }
}

}  // namespace

TEST(CleanRow, HandWorkedRows) {
  const std::vector<CleanCase> cases = {
      {"norm 0.5 is not scaled", {{0, 1}, {0.3, 0.4}, 0.7}, {0, 0}, {1, 1}, true, 0, 1e-4,
       {{0, 1}, {0.3, 0.4}, 0.7}},
      {"norm 4 is divided by 4", {{0, 1}, {0.0, 4.0}, 8.0}, {0, 0}, {1, 1}, true, 0, 1e-4, {{1}, {1.0}, 2.0}},
      {"norm 5 scales every entry", {{0, 1}, {3.0, -4.0}, 10.0}, {0, 0}, {1, 1}, true, 0, 1e-4,
       {{0, 1}, {0.6, -0.8}, 2.0}},
      {"small positive entry uses the lower bound", {{0, 1}, {1.0, 1e-5}, 5.0}, {0, 2}, {9, 3}, false, 1.0, 1e-4,
       {{0}, {1.0}, 5.0 - 2e-5}},
      {"small negative entry uses the upper bound", {{0, 1}, {1.0, -1e-5}, 5.0}, {0, 2}, {9, 3}, false, 1.0,
       1e-4, {{0}, {1.0}, 5.0 + 3e-5}},
      {"infinite lower bound empties the row", {{0, 1}, {1.0, 1e-5}, 5.0}, {0, -1e30}, {9, 3}, false, 1.0, 1e-4,
       {{}, {}, 0.0}},
      {"infinite upper bound empties the row", {{0, 1}, {1.0, -1e-5}, 5.0}, {0, 2}, {9, 1e30}, false, 1.0,
       1e-4, {{}, {}, 0.0}},
      {"an infinite bound of a kept entry does no harm", {{0, 1}, {1.0, 1e-5}, 5.0}, {-1e30, 2}, {1e30, 3}, false,
       1.0, 1e-4, {{0}, {1.0}, 5.0 - 2e-5}},
      {"the scale applies before the threshold", {{0, 1, 2}, {2.0, 1e-3, -3.0}, 4.0}, {0, -1, 0}, {5, 1, 5}, false,
       0.05, 1e-4, {{0, 2}, {0.1, -0.15}, 0.2 + 5e-5}},
      {"an entry at the threshold is kept, order kept", {{2, 0, 1}, {1e-4, 7.0, 2e-5}, 1.0}, {0, 1, 0}, {1, 2, 1},
       false, 1.0, 1e-4, {{2, 0}, {1e-4, 7.0}, 1.0 - 2e-5}},
  };
  for (const CleanCase &c : cases) {
    Row r = c.in;
    int len = static_cast<int>(r.ind.size());
    WorkCounter wc{};
    if (c.scaled)
      ASSERT_EQ(scaleandcleanrow(nullptr, r.ind.data(), r.val.data(), &len, &r.rhs, c.lb.data(), c.ub.data(), &wc,
                                 c.tol), 0);
    else
      ASSERT_EQ(cleanrow(nullptr, r.ind.data(), r.val.data(), &len, &r.rhs, c.lb.data(), c.ub.data(), &wc, c.scale,
                         c.tol), 0);
    ASSERT_EQ(len, static_cast<int>(c.out.ind.size())) << c.name;
    r.ind.resize(len);
    r.val.resize(len);
    for (int k = 0; k < len; k++) {
      EXPECT_EQ(r.ind[k], c.out.ind[k]) << c.name;
      EXPECT_NEAR(r.val[k], c.out.val[k], 1e-15) << c.name;
    }
    EXPECT_NEAR(r.rhs, c.out.rhs, 1e-14) << c.name;
    expectvalid(c, r);
  }
}

TEST(CleanRow, NullCounterAndWork) {
  std::vector<int32_t> ind = {0, 1, 2};
  std::vector<double> val = {1.0, 1e-6, 2.0}, lb = {0, 0, 0}, ub = {1, 1, 1};
  int len = 3;
  double rhs = 2.0;
  EXPECT_EQ(cleanrow(nullptr, ind.data(), val.data(), &len, &rhs, lb.data(), ub.data(), nullptr, 1.0, 1e-4), 0);
  EXPECT_EQ(len, 2);
  // Two units per entry scanned and two per entry kept.
  ind = {0, 1, 2};
  val = {1.0, 1e-6, 2.0};
  len = 3;
  WorkCounter wc{};
  cleanrow(nullptr, ind.data(), val.data(), &len, &rhs, lb.data(), ub.data(), &wc, 1.0, 1e-4);
  EXPECT_DOUBLE_EQ(wc.work, 2.0 * 3 + 2.0 * 2);
}
