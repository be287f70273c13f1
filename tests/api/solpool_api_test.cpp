// The solutions a pool search keeps, as a host reads them: every point of
// a small binary model once, and a column marked PoolIgnore telling no two
// solutions apart, with presolve on and off.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "torvek_c.h"

namespace {

struct PoolApi : ::testing::Test {
  TVKenv *env = nullptr;
  void SetUp() override {
    ASSERT_EQ(TVKemptyenv(&env), 0);
    ASSERT_EQ(TVKsetintparam(env, "OutputFlag", 0), 0);
    ASSERT_EQ(TVKstartenv(env), 0);
  }
  void TearDown() override { TVKfreeenv(env); }
};

// Binaries x, y, z with x + y + z >= 1, minimise x + y: seven feasible
// points, objectives 0 (z alone), 1 (four points) and 2 (two points). With
// z ignored, the points that differ in z only are one solution: four are
// left, with objectives 0, 1, 1, 2.
TEST_F(PoolApi, PoolIgnoreColumnsTellNoSolutionsApart) {
  for (int presolve : {-1, 0}) {
    for (int ignore : {0, 1}) {
      SCOPED_TRACE("presolve " + std::to_string(presolve) + " ignore " + std::to_string(ignore));
      int beg[3] = {0, 1, 2}, len[3] = {1, 1, 1}, ind[3] = {0, 0, 0};
      double val[3] = {1, 1, 1}, obj[3] = {1, 1, 0}, lb[3] = {0, 0, 0}, ub[3] = {1, 1, 1}, rhs[1] = {1};
      TVKmodel *m = nullptr;
      ASSERT_EQ(TVKloadmodel(env, &m, "pool", 3, 1, 1, 0.0, obj, ">", rhs, beg, len, ind, val, lb, ub,
                             "BBB", nullptr, nullptr),
                0);
      TVKenv *e = TVKgetenv(m);
      ASSERT_EQ(TVKsetintparam(e, "Presolve", presolve), 0);
      ASSERT_EQ(TVKsetintparam(e, "PoolSearchMode", 2), 0);
      ASSERT_EQ(TVKsetintparam(e, "PoolSolutions", 10), 0);
      if (ignore) {
        ASSERT_EQ(TVKsetintattrelement(m, "PoolIgnore", 2, 1), 0);
      }
      ASSERT_EQ(TVKoptimize(m), 0);
      int status = 0, count = 0;
      ASSERT_EQ(TVKgetintattr(m, "Status", &status), 0);
      EXPECT_EQ(status, TVK_OPTIMAL);
      ASSERT_EQ(TVKgetintattr(m, "SolCount", &count), 0);
      std::vector<double> want = ignore ? std::vector<double>{0, 1, 1, 2} : std::vector<double>{0, 1, 1, 1, 1, 2, 2};
      ASSERT_EQ(count, static_cast<int>(want.size()));
      std::vector<std::vector<double>> seen;
      for (int k = 0; k < count; k++) {
        ASSERT_EQ(TVKsetintparam(e, "SolutionNumber", k), 0);
        double v = -1;
        std::vector<double> x(3);
        ASSERT_EQ(TVKgetdblattr(m, "PoolObjVal", &v), 0);
        ASSERT_EQ(TVKgetdblattrarray(m, "Xn", 0, 3, x.data()), 0);
        for (double &t : x) {
          EXPECT_NEAR(t, std::round(t), 1e-6);
          t = std::round(t);
        }
        EXPECT_GE(x[0] + x[1] + x[2], 1.0) << k;
        EXPECT_EQ(v, x[0] + x[1]) << k;
        EXPECT_EQ(v, want[static_cast<size_t>(k)]) << k;
        if (ignore) x.pop_back();
        EXPECT_EQ(std::count(seen.begin(), seen.end(), x), 0) << "solution " << k << " repeats one before it";
        seen.push_back(x);
      }
      TVKfreemodel(m);
    }
  }
}

}  // namespace
