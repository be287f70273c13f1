// The fix-and-dive heuristic: the dive rules on a small store, and dives
// from the solved root relaxation of shared models; the RINS dive toward a
// guide point or an incumbent. Every submitted point is checked on the
// model's own data.
#include "heuristics/dive.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../derived/failingalloc.h"
#include "heuristics/diverules.h"
#include "heuristics/heurstats.h"
#include "listedoptimum.h"
#include "mip/relax.h"
#include "node/domain.h"
#include "roundfixture.h"
#include "runtime/numeric.h"

namespace {

struct Dive : RoundTest {
  // Runs the dive of code at the root; the incumbent it left, checked.
  std::vector<double> dive(int code, double *stats) {
    double obj = 0;
    EXPECT_EQ(tvk::fixanddiveheur(root, nullptr, nullptr, stats, code, &obj, &counter, 1e100), 0);
    return submitted(obj);
  }
  // A store over the record's global bounds.
  tvk::DomainStore *store() {
    return tvk::createdomainglobal(E(w), w, 1, 2, 0, 0, 0, 1e100, &counter);
  }
};

TEST_F(Dive, StartNodeWithoutRelaxationFindsNothing) {
  setup(load(1, 2, {1, 1}, ">", {1}, {1, 1}, {0, 0}, {1, 1}, "BB"));
  double stats[200] = {};
  double obj = 0;
  EXPECT_EQ(tvk::fixanddiveheur(root, nullptr, nullptr, stats, tvk::HEUR_FIXANDDIVE1, &obj, &counter, 1e100), 0);
  EXPECT_EQ(obj, 1e100);
  EXPECT_FALSE(tvk::hasincumbent(w));
}

// Four integers in [0, 5], one row: x0 + x1 + x2 + x3 <= 10.
struct Rules : Dive {
  tvk::DomainStore *d = nullptr;
  tvk::RandState rand{7};
  void TearDown() override {
    tvk::freedomainstore(E(w), &d);
    Dive::TearDown();
  }
  void make(const std::vector<double> &x) {
    setup(load(1, 4, {1, 1, 1, 1}, "<", {10}, {-1, -1, -1, -1}, {0, 0, 0, 0}, {5, 5, 5, 5}, "IIII"));
    relax(x, {});
    d = store();
    ASSERT_NE(d, nullptr);
  }
};

TEST_F(Rules, FractionalCapTakesNearIntegersOnlyAndRoundsHalfUp) {
  make({0.5, 2.97, 1.0, 3.5});
  ASSERT_EQ(tvk::diverulefractional(root, d, &rand, 100, &counter, 0.05), 0);
  EXPECT_EQ(d->lb[1], 3);  // 2.97 rounds up to 3
  EXPECT_LT(d->lb[0], d->ub[0]);  // 0.5 is beyond the cap
  EXPECT_LT(d->lb[3], d->ub[3]);
  ASSERT_EQ(tvk::diverulefractional(root, d, &rand, 100, &counter, 1e100), 0);
  EXPECT_EQ(d->lb[0], 1);  // floor(0.5 + 0.5): up
  EXPECT_EQ(d->lb[3], 4);
  EXPECT_EQ(d->lb[2], 0);  // 1.0 is integral: no candidate
}

TEST_F(Rules, RuleAtItsTargetChangesNothing) {
  make({0.5, 2.97, 1.0, 3.5});
  const int c = tvk::getdomainchgcount(d);
  ASSERT_EQ(tvk::diverulefractional(root, d, &rand, c, &counter, 1e100), 0);
  ASSERT_EQ(tvk::diveruleintegral(root, d, &rand, c, &counter), 0);
  EXPECT_EQ(tvk::getdomainchgcount(d), c);
  for (int j = 0; j < 4; j++) EXPECT_EQ(d->ub[j] - d->lb[j], 5);
}

// x0 + x1 = 5, x0 + x2 = 5, x1 + x2 <= 4 over integers in [0, 5]: x0 >= 3
// holds, which the store's propagation does not see at once.
TEST_F(Dive, CandidateListTakesTheOtherSideOnConflict) {
  setup(load(3, 3, {1, 1, 0, 1, 0, 1, 0, 1, 1}, "==<", {5, 5, 4}, {1, 1, 1}, {0, 0, 0}, {5, 5, 5}, "III"));
  tvk::DomainStore *d = store();
  ASSERT_NE(d, nullptr);
  ASSERT_FALSE(tvk::isdomaininfeas(d));
  ASSERT_LT(d->lb[0], 2);
  // Rounding 2.2 down to x0 <= 2 forces x1, x2 >= 3: the other side,
  // x0 >= 3, is taken.
  const int32_t cols[] = {0};
  const int8_t dirs[] = {tvk::DIVE_DOWN};
  std::vector<double> x = {2.2, 2.8, 2.8};
  int conflict = -1;
  EXPECT_EQ(tvk::fixcandidatelist(w, d, 1, cols, dirs, 100, x.data(), &conflict, &counter), 0);
  EXPECT_EQ(conflict, 0);
  EXPECT_FALSE(tvk::isdomaininfeas(d));
  EXPECT_GE(d->lb[0], 3);
  tvk::freedomainstore(E(w), &d);
}

// Dives from the solved root of shared models: each code finds a point on
// these, and the point holds on the model's data.
TEST_F(Dive, DivesFindFeasiblePointsOnSharedModels) {
  for (const char *name : {"issue-2204", "mis_n40_sd137_planar_uniform", "fcnf_layered_continuous_loose"}) {
    for (int code : {tvk::HEUR_FIXANDDIVE1, tvk::HEUR_FIXANDDIVE2, tvk::HEUR_FIXANDDIVE3}) {
      SCOPED_TRACE(std::string(name) + " code " + std::to_string(code));
      fresh();
      openshared(name);
      if (HasFatalFailure() || IsSkipped()) return;
      double stats[200] = {};
      std::vector<double> x = dive(code, stats);
      EXPECT_FALSE(x.empty());
      if (!x.empty()) {
        EXPECT_GE(objective(x), listedoptimum(name) - 1e-6);
      }
    }
  }
}

// The RINS dive toward a reference point: the guide when there is no
// incumbent. Without either it does nothing.
struct RinsDive : Dive {
  // Runs the dive at the root; the incumbent it left, checked.
  std::vector<double> rinsdive() {
    double obj = 0;
    EXPECT_EQ(tvk::rinsdiveheur(root, nullptr, &obj, &counter, 1e100), 0);
    return submitted(obj);
  }
  void guide(const std::vector<double> &x) {
    ASSERT_EQ(tvk::setguidesol(E(w), w, nullptr, x.data(), 1, 1e101), 0);
    ASSERT_NE(w->guide, nullptr);
  }
};

// min -4 x0 - 3 x1 - 2 x2 - x3 over 2 (x0 + x1 + x2 + x3) <= 9, integers
// in [0, 5] (so x0 <= 4): the relaxation (4, 0.5, 0, 0) agrees with the
// guide 0 on x2, x3, which the dive fixes; nothing else agrees, so the
// least fractional x1 goes to 1, the re-solve gives x0 = 3, and the
// sub-MIP on those bounds submits (3, 1, 0, 0) at -15 (the optimum -16
// lies outside the dive).
TEST_F(RinsDive, DivesTowardTheGuideOnlyWhenThereIsOne) {
  setup(load(1, 4, {2, 2, 2, 2}, "<", {9}, {-4, -3, -2, -1}, {0, 0, 0, 0}, {5, 5, 5, 5}, "IIII"));
  relax({4.5, 0, 0, 0}, {0});
  double obj = 0;
  EXPECT_EQ(tvk::rinsdiveheur(root, nullptr, &obj, &counter, 1e100), 0);
  EXPECT_EQ(obj, 1e100);
  EXPECT_FALSE(tvk::hasincumbent(w));
  guide({0, 0, 0, 0});
  std::vector<double> x = rinsdive();
  ASSERT_EQ(x.size(), 4u);
  const double want[] = {3, 1, 0, 0};
  for (int j = 0; j < 4; j++) EXPECT_NEAR(x[j], want[j], 1e-9) << j;
}

// min -4 x0 - 3 x1 over x0 + x1 <= 1, binaries: the relaxation (1, 0) is
// the guide, the first scan fixes both columns and the sub-MIP on the
// fixed bounds submits the point.
TEST_F(RinsDive, RelaxationAgreeingEverywhereEndsWithTheFixedPoint) {
  setup(load(1, 2, {1, 1}, "<", {1}, {-4, -3}, {0, 0}, {1, 1}, "BB"));
  relax({1, 0}, {});
  guide({1, 0});
  std::vector<double> x = rinsdive();
  ASSERT_EQ(x.size(), 2u);
  EXPECT_EQ(x[0], 1);
  EXPECT_EQ(x[1], 0);
}

// From the solved root of shared models, the guide being the relaxation
// rounded to integers: the dive finds a feasible point.
TEST_F(RinsDive, FindsFeasiblePointsOnSharedModelsFromRoundedRelaxation) {
  for (const char *name : {"issue-2204", "mis_n40_sd137_planar_uniform"}) {
    SCOPED_TRACE(name);
    fresh();
    openshared(name);
    if (HasFatalFailure() || IsSkipped()) return;
    const double *xr = root->data->lpresult->x;
    std::vector<double> g(xr, xr + n);
    for (int j = 0; j < n; j++)
      if (w->vtype[j] != 'C') g[j] = std::floor(g[j] + 0.5);
    guide(g);
    std::vector<double> x = rinsdive();
    EXPECT_FALSE(x.empty());
    if (!x.empty()) {
      EXPECT_GE(objective(x), listedoptimum(name) - 1e-6);
    }
  }
}

// min -sum x over 2 (x0 + x1 + x2 + x3) <= 9, integers in [0, 5]: the
// relaxation is fractional, the dive rounds and re-solves.
struct DiveMemory : Dive {
  void SetUp() override { ASSERT_EQ(failingalloc::newenv(&env), 0); }
};

TEST_F(DiveMemory, RunningOutOfMemoryFreesTheDive) {
  setup(load(1, 4, {2, 2, 2, 2}, "<", {9}, {-1, -1, -1, -1}, {0, 0, 0, 0}, {5, 5, 5, 5}, "IIII"));
  relax({4.5, 0, 0, 0}, {0});
  double stats[200] = {};
  // A first dive finds the optimum -4; later dives add nothing to the pool.
  std::vector<double> x = dive(tvk::HEUR_FIXANDDIVE2, stats);
  ASSERT_FALSE(x.empty());
  EXPECT_NEAR(objective(x), -4, 1e-9);
  int ooms = 0;
  for (long k = 0; k < 5000; k++) {
    const long before = failingalloc::live.load();
    double obj = 0;
    failingalloc::countdown = k;
    int rc = tvk::fixanddiveheur(root, nullptr, nullptr, stats, tvk::HEUR_FIXANDDIVE2, &obj, &counter, 1e100);
    const bool reached = failingalloc::disarm();
    EXPECT_TRUE(rc == 0 || rc == TVK_ERROR_OUT_OF_MEMORY) << k << " " << rc;
    EXPECT_EQ(failingalloc::live.load(), before) << k;
    ooms += rc == TVK_ERROR_OUT_OF_MEMORY;
    if (!reached) break;
  }
  EXPECT_GT(ooms, 0);
}

TEST_F(DiveMemory, RinsDiveOutOfMemoryFreesTheDive) {
  setup(load(1, 4, {2, 2, 2, 2}, "<", {9}, {-4, -3, -2, -1}, {0, 0, 0, 0}, {5, 5, 5, 5}, "IIII"));
  relax({4, 0.5, 0, 0}, {1});
  const double g[] = {0, 0, 0, 0};
  ASSERT_EQ(tvk::setguidesol(E(w), w, nullptr, g, 1, 1e101), 0);
  // A first dive sets the incumbent (-15), the reference of later dives,
  // which add nothing to the pool.
  double first = 0;
  ASSERT_EQ(tvk::rinsdiveheur(root, nullptr, &first, &counter, 1e100), 0);
  ASSERT_NEAR(first, -15, 1e-9);
  int ooms = 0, sols = tvk::getsolcount(w);
  for (long k = 0; k < 5000; k++) {
    const long before = failingalloc::live.load();
    double obj = 0;
    failingalloc::countdown = k;
    int rc = tvk::rinsdiveheur(root, nullptr, &obj, &counter, 1e100);
    const bool reached = failingalloc::disarm();
    EXPECT_TRUE(rc == 0 || rc == TVK_ERROR_OUT_OF_MEMORY) << k << " " << rc;
    // A failure that a callee takes quietly may send the dive another way
    // to a point the pool keeps; everything else is freed.
    const int nowsols = tvk::getsolcount(w);
    if (nowsols == sols) {
      EXPECT_EQ(failingalloc::live.load(), before) << k;
    }
    sols = nowsols;
    ooms += rc == TVK_ERROR_OUT_OF_MEMORY;
    if (!reached) break;
  }
  EXPECT_GT(ooms, 0);
}

}  // namespace
