// Reduced-cost fixing at the root: cutoff bounds and reduced-cost records
// that tighten the global bounds as the cutoff falls, the cases that store
// nothing, the reduced-cost clique, and the check by enumeration that no
// bound it derives removes a point below the cutoff.
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "mip/rcfix.h"
#include "rcroot.h"

namespace {

struct RcFix : RcRootTest {
  const double *gl() { return tvk::getgloballb(w); }
  const double *gu() { return tvk::getglobalub(w); }
  int fix() { return tvk::rcfixroot(root, relax, nullptr, &counter); }
  bool nothingstored() {
    const tvk::BoundSet *b = w->bounds;
    for (int p = 0; p < b->n + b->m; p++)
      if (b->cbthreshold[p] > -1e100) return false;
    for (int j = 0; j < b->n; j++)
      if (b->rclpobj[j] > -1e100) return false;
    return true;
  }
};

// min c'x - y with y <= 2 (y continuous in [0, 10]): z = -2, the columns of
// c sit at 0 with reduced costs c.
RcModel atzero(std::vector<double> c, const char *types, std::vector<double> ub) {
  RcModel g;
  g.n = static_cast<int>(c.size()) + 1;
  g.m = 1;
  g.c = c;
  g.c.push_back(-1);
  g.lb.assign(static_cast<size_t>(g.n), 0.0);
  g.ub = ub;
  g.ub.push_back(10);
  g.vtype = std::string(types) + "C";
  g.a.assign(static_cast<size_t>(g.n), 0.0);
  g.a.back() = 1;
  g.b = {2};
  g.sense = "<";
  return g;
}

TEST_F(RcFix, ABinaryAtZeroIsFixedOnceTheGapFallsBelowItsReducedCost) {
  // gap 4: the bound waits for a cutoff below z + 3; gap 2: it applies at
  // once.
  for (double gap : {4.0, 2.0}) {
    ASSERT_TRUE(solveroot(atzero({3}, "B", {1})));
    ASSERT_NEAR(z(), -2, 1e-9);
    ASSERT_NEAR(d()[0], 3, 1e-9);
    setcutoff(z() + gap);
    ASSERT_EQ(fix(), 0);
    const tvk::BoundSet *b = w->bounds;
    EXPECT_EQ(b->cbsense[0], '<');
    EXPECT_EQ(b->cbvalue[0], 0.0);
    EXPECT_NEAR(b->cbthreshold[0], z() + 3 - 1e-6, 1e-12);
    if (gap > 3) {
      EXPECT_EQ(gu()[0], 1.0);
      setcutoff(z() + 2.5);
      ASSERT_EQ(tvk::applycutoffbds(w, &counter), 0);
    }
    EXPECT_EQ(gu()[0], 0.0) << gap;
  }
}

TEST_F(RcFix, NothingIsStoredWithoutFixingOrWithTheRootAtTheCutoff) {
  struct Case {
    int rcfix;
    double gap;
  } cases[] = {{0, 2.0}, {3, 0.0}, {3, 5e-11}};
  for (const Case &k : cases) {
    ASSERT_TRUE(solveroot(atzero({3, 4}, "BB", {1, 1})));
    E(w)->TORV_PAR_RCFIX = k.rcfix;
    setcutoff(z() + k.gap);
    ASSERT_EQ(fix(), 0);
    if (k.rcfix == 0) {
      ASSERT_EQ(tvk::redcostclique(root, &counter), 0);
    }
    EXPECT_TRUE(nothingstored()) << k.rcfix << " " << k.gap;
    EXPECT_EQ(gu()[0], 1.0);
    EXPECT_EQ(gu()[1], 1.0);
  }
  // A cutoff bound with a value that is not integral is never stored.
  ASSERT_EQ(tvk::setcutoffbd(w, 0, '<', nullptr, 10.0, 0.5), 0);
  EXPECT_EQ(w->bounds->cbthreshold[0], -1e100);
}

TEST_F(RcFix, AnUnboundedColumnGetsAFiniteBoundOnlyBelowAMillion) {
  // w integer in [0, inf) at 0 with reduced cost 1e-3: gap 4 bounds it by
  // about 4004; gap 2000 would give about 2e6 and leaves it unbounded.
  struct Case {
    double gap;
    bool bounded;
  } cases[] = {{4.0, true}, {2000.0, false}};
  for (const Case &k : cases) {
    ASSERT_TRUE(solveroot(atzero({1e-3}, "I", {1e30})));
    setcutoff(z() + k.gap);
    ASSERT_EQ(fix(), 0);
    EXPECT_GT(w->bounds->rclpobj[0], -1e100);
    if (k.bounded) {
      EXPECT_EQ(gu()[0], std::floor(k.gap / (1e-3 - 1e-6) + E(w)->IntFeasTol));
    } else {
      EXPECT_GE(gu()[0], 1e30);
    }
  }
}

TEST_F(RcFix, TwoBinariesWhoseReducedCostsExceedTheGapTogetherFormAClique) {
  struct Case {
    double gap;
    bool clique;
  } cases[] = {{5.0, true}, {7.0, false}};
  for (const Case &k : cases) {
    ASSERT_TRUE(solveroot(atzero({4, 3}, "BB", {1, 1})));
    ASSERT_NE(w->cliques, nullptr);
    int before = w->cliques->count;
    setcutoff(z() + k.gap);
    ASSERT_EQ(tvk::redcostclique(root, &counter), 0);
    double work = 0;
    EXPECT_EQ(tvk::incommonclique(w->cliques, 0, 1, &work) >= 0, k.clique) << k.gap;
    EXPECT_EQ(w->cliques->count > before, k.clique);
  }
}

double bruteoptimum(const RcModel &g) {
  double best = 1e100;
  g.enumerate([&](const double *p) { best = std::min(best, g.obj(p)); });
  return best;
}

// Every integer point below the cutoff lies inside the global bounds
// (columns and row slacks); returns the number of bounds tighter than the
// model's.
int checkinside(const RcModel &g, RcFix &t, double cutoff) {
  const double *l = t.gl(), *u = t.gu();
  g.enumerate([&](const double *p) {
    if (!(g.obj(p) < cutoff - 1e-6)) return;
    for (int j = 0; j < g.n; j++) {
      EXPECT_GE(p[j], l[j] - 1e-9) << "col " << j;
      EXPECT_LE(p[j], u[j] + 1e-9) << "col " << j;
    }
    for (int i = 0; i < g.m; i++) EXPECT_LE(g.b[i] - g.act(i, p), u[g.n + i] + 1e-9) << "row " << i;
  });
  int tighter = 0;
  for (int j = 0; j < g.n; j++) tighter += (l[j] > g.lb[j]) + (u[j] < g.ub[j]);
  for (int i = 0; i < g.m; i++) tighter += u[g.n + i] < 1e30;
  return tighter;
}

TEST_F(RcFix, NoBoundRemovesAPointBelowTheCutoff) {
  int tighter = 0;
  for (uint64_t seed = 1; seed <= 60; seed++) {
    RcModel g = genrcmodel(seed);
    ASSERT_TRUE(solveroot(g)) << seed;
    ASSERT_EQ(tvk::extractcliques(w->cliques, w, &counter), 0);
    double opt = bruteoptimum(g);
    setcutoff(opt + 1);
    ASSERT_EQ(fix(), 0);
    ASSERT_EQ(tvk::redcostclique(root, &counter), 0);
    ASSERT_EQ(tvk::driebeekbds(root, relax, nullptr, &counter), 0);
    checkinside(g, *this, opt + 1);
    // A new incumbent at the optimum keeps the optimal points.
    setcutoff(opt + 1e-3);
    ASSERT_EQ(tvk::applycutoffbds(w, &counter), 0);
    tighter += checkinside(g, *this, opt + 1e-3);
  }
  EXPECT_GT(tighter, 0);
}

// A real model with the Driebeek penalties at the root solves to its
// published optimum.
TEST(RcFixSolve, DriebeekBoundsKeepTheOptimum) {
  std::string file = std::string(TVK_SHARED_DATA) + "/mip/atm_5_10_1.mps.gz";
  if (!std::filesystem::exists(file)) GTEST_SKIP() << "no public MIP set";
  TVKenv *env = nullptr;
  ASSERT_EQ(TVKemptyenv(&env), 0);
  ASSERT_EQ(TVKsetintparam(env, "OutputFlag", 0), 0);
  ASSERT_EQ(TVKstartenv(env), 0);
  TVKmodel *model = nullptr;
  ASSERT_EQ(TVKreadmodel(env, file.c_str(), &model), 0);
  TVKenv *menv = TVKgetenv(model);
  ASSERT_EQ(TVKsetintparam(menv, "TORV_PAR_DRIEBEEKBDS", 1), 0);
  ASSERT_EQ(TVKsetintparam(menv, "Threads", 1), 0);
  ASSERT_EQ(TVKoptimize(model), 0);
  int status = 0;
  double obj = 0;
  ASSERT_EQ(TVKgetintattr(model, "Status", &status), 0);
  EXPECT_EQ(status, TVK_OPTIMAL);
  ASSERT_EQ(TVKgetdblattr(model, "ObjVal", &obj), 0);
  EXPECT_NEAR(obj, 59704.0200941, 1e-4 * 59704.0200941);
  TVKfreemodel(model);
  TVKfreeenv(env);
}

}  // namespace
