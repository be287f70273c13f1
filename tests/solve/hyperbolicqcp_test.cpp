// Convex hyperbolic constraints g x y >= r (x, y >= 0) solved through the
// public API with default parameters: presolve turns each into a
// second-order cone and the barrier solves the cone model. Each pair
// minimises a x + b y on its own, so the optimum is known by hand:
// x y >= r/g binds, x = sqrt(b r / (a g)), y = sqrt(a r / (b g)) and the
// objective is 2 sqrt(a b r / g) per pair.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <vector>

#include "torvek_c.h"

namespace {

struct Pair {
  double a, b, g, r;
};

struct HyperCase {
  const char *name;
  std::vector<Pair> pairs;
};

void PrintTo(const HyperCase &c, std::ostream *os) { *os << c.name; }

class HyperbolicQcp : public ::testing::TestWithParam<HyperCase> {
 protected:
  TVKenv *env = nullptr;
  TVKmodel *model = nullptr;
  void SetUp() override {
    ASSERT_EQ(TVKemptyenv(&env), 0);
    ASSERT_EQ(TVKsetintparam(env, "OutputFlag", 0), 0);
    ASSERT_EQ(TVKstartenv(env), 0);
  }
  void TearDown() override {
    TVKfreemodel(model);
    TVKfreeenv(env);
  }
};

TEST_P(HyperbolicQcp, ReachesTheHandOptimum) {
  const HyperCase &c = GetParam();
  const int P = static_cast<int>(c.pairs.size());
  std::vector<double> obj;
  for (const Pair &p : c.pairs) {
    obj.push_back(p.a);
    obj.push_back(p.b);
  }
  ASSERT_EQ(TVKnewmodel(env, &model, c.name, 2 * P, obj.data(), nullptr, nullptr, nullptr, nullptr), 0);
  double optimum = 0;
  for (int k = 0; k < P; k++) {
    const Pair &p = c.pairs[k];
    int row[] = {2 * k}, col[] = {2 * k + 1};
    double val[] = {p.g};
    ASSERT_EQ(TVKaddqconstr(model, 0, nullptr, nullptr, 1, row, col, val, '>', p.r, nullptr), 0);
    optimum += 2 * std::sqrt(p.a * p.b * p.r / p.g);
  }
  ASSERT_EQ(TVKoptimize(model), 0);
  int status = 0;
  ASSERT_EQ(TVKgetintattr(model, "Status", &status), 0);
  ASSERT_EQ(status, TVK_OPTIMAL) << c.name;
  double objval = 0;
  ASSERT_EQ(TVKgetdblattr(model, "ObjVal", &objval), 0);
  EXPECT_NEAR(objval, optimum, 1e-6 * optimum) << c.name;
  std::vector<double> x(2 * P);
  ASSERT_EQ(TVKgetdblattrarray(model, "X", 0, 2 * P, x.data()), 0);
  for (int k = 0; k < P; k++) {
    const Pair &p = c.pairs[k];
    const double xs = std::sqrt(p.b * p.r / (p.a * p.g)), ys = std::sqrt(p.a * p.r / (p.b * p.g));
    EXPECT_GE(p.g * x[2 * k] * x[2 * k + 1], p.r * (1 - 1e-6)) << c.name << " pair " << k;
    EXPECT_NEAR(x[2 * k], xs, 1e-3 * xs) << c.name << " pair " << k;
    EXPECT_NEAR(x[2 * k + 1], ys, 1e-3 * ys) << c.name << " pair " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, HyperbolicQcp,
    ::testing::Values(
        // The reported model: 12.0535625 by hand, once stalled at 12.2376.
        HyperCase{"halfcoef", {{0.79, 1.56, 0.5, 2.23}, {1.91, 1.16, 0.5, 3.06}}},
        HyperCase{"unitcoef", {{0.79, 1.56, 1, 2.23}, {1.91, 1.16, 1, 3.06}}},
        HyperCase{"threepairs", {{2.5, 0.4, 0.25, 1.7}, {1, 3, 2, 0.6}, {0.3, 0.9, 0.5, 5}}}),
    [](const ::testing::TestParamInfo<HyperCase> &i) { return std::string(i.param.name); });

}  // namespace
