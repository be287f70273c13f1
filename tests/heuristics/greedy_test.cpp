// The greedy row heuristic and lower-bound fixing: what they need from the
// relaxation, the column each row step moves, the share of columns at
// their lower bound that lets the fixing run, and points on shared models;
// every submitted point is checked on the model's own data.
#include "heuristics/greedy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "listedoptimum.h"
#include "roundfixture.h"

namespace {

struct Greedy : RoundTest {
  // The root relaxation's reduced costs and duals from the relaxed host
  // model solved again (the fixture leaves them unset).
  void dualsfromrelaxation() {
    TVKmodel *rel = nullptr;
    ASSERT_EQ(TVKrelaxmodel(host, &rel), 0);
    owned.push_back(rel);
    ASSERT_EQ(TVKsetintparam(TVKgetenv(rel), "OutputFlag", 0), 0);
    ASSERT_EQ(TVKoptimize(rel), 0);
    int m = 0;
    ASSERT_EQ(TVKgetintattr(host, "NumConstrs", &m), 0);
    tvk::NodeLpResult *r = root->data->lpresult;
    ASSERT_EQ(TVKgetdblattrarray(rel, "RC", 0, n, r->rc), 0);
    ASSERT_EQ(TVKgetdblattrarray(rel, "Pi", 0, m, r->pi), 0);
  }
  void zeroduals(int m) {
    tvk::NodeLpResult *r = root->data->lpresult;
    for (int j = 0; j < n; j++) r->rc[j] = 0;
    for (int i = 0; i < m; i++) r->pi[i] = 0;
  }
  std::vector<double> greedy() {
    double obj = 0;
    EXPECT_EQ(tvk::greedyheur(root, nullptr, 0, &obj, &counter, 1e100), 0);
    return submitted(obj);
  }
};

TEST_F(Greedy, NeedsTheRelaxationsDuals) {
  setup(load(1, 2, {1, 1}, "<", {1}, {-1, -1}, {0, 0}, {1, 1}, "BB"));
  relax({0.5, 0.5}, {0, 1});
  root->data->lpresult->pi = nullptr;
  const double before = counter.work;
  double obj = 0;
  EXPECT_EQ(tvk::greedyheur(root, nullptr, 0, &obj, &counter, 1e100), 0);
  EXPECT_EQ(obj, 1e100);
  EXPECT_EQ(counter.work, before);  // no store was built
  EXPECT_FALSE(tvk::hasincumbent(w));
}

// max x0 + x1  s.t.  x0 + x1 <= 1, binaries: the row step moves the column
// with the most room (the first of equal rooms) to 0, and the other one is
// then rounded from its relaxation value.
TEST_F(Greedy, RowStepMovesTheColumnWithMostRoomFirstOnTies) {
  struct Case {
    double x0, x1;
    std::vector<double> expect;
  } cases[] = {{0.5, 0.5, {0, 1}}, {0.6, 0.4, {1, 0}}, {0.4, 0.6, {0, 1}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.x0);
    fresh();
    setup(load(1, 2, {1, 1}, "<", {1}, {-1, -1}, {0, 0}, {1, 1}, "BB"));
    relax({c.x0, c.x1}, {0, 1});
    zeroduals(1);
    EXPECT_EQ(greedy(), c.expect);
  }
}

// 100 binaries, min sum x  s.t.  sum x >= 5: the relaxation point has
// `atzero` columns at 0 and the rest share 5.
TEST_F(Greedy, FixingRunsOnlyWhenTheShareOfColumnsSitsAtTheirLowerBound) {
  for (int atzero : {94, 95}) {
    SCOPED_TRACE(atzero);
    fresh();
    const int nn = 100;
    std::vector<double> a(nn, 1.0), c(nn, 1.0), l(nn, 0.0), u(nn, 1.0), x(nn, 0.0);
    setup(load(1, nn, a, ">", {5}, c, l, u, std::string(nn, 'B').c_str()));
    std::vector<int> frac;
    for (int j = atzero; j < nn; j++) {
      x[j] = 5.0 / (nn - atzero);
      if (x[j] < 1 - 1e-9) frac.push_back(j);
    }
    relax(x, frac);
    zeroduals(1);
    double obj = 0;
    ASSERT_EQ(tvk::greedyfixheur(root, nullptr, &obj, &counter, 0.95), 0);
    std::vector<double> p = submitted(obj);
    if (atzero == 94) {
      EXPECT_TRUE(p.empty());
      continue;
    }
    ASSERT_EQ(p.size(), static_cast<size_t>(nn));
    EXPECT_NEAR(obj, 5.0, 1e-9);
    for (int j = 0; j < atzero; j++) EXPECT_EQ(p[j], 0.0) << j;
  }
}

// At the solved root of shared models: a point checked on the model and
// no better than the listed optimum.
TEST_F(Greedy, FindsPointsOnSharedModels) {
  for (const char *name : {"p01", "sprt_e30_s60_sd42_uniform"}) {
    SCOPED_TRACE(name);
    fresh();
    openshared(name);
    if (IsSkipped()) return;
    dualsfromrelaxation();
    std::vector<double> x = greedy();
    ASSERT_EQ(x.size(), static_cast<size_t>(n));
    const double best = listedoptimum(name);
    ASSERT_FALSE(std::isnan(best));
    EXPECT_GE(objective(x), best - 1e-6 * (1 + std::fabs(best)));
  }
}

}  // namespace
