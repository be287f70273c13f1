// Rounding with ordered repair: the direction of each rounding, the rows
// it must keep, the repair of broken rows along the search's repair order,
// the SOS repair and the cutoff; every submitted point is checked against
// the model's own data.
#include "heuristics/roundrepair.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "../api/hostmodel.h"
#include "../api/modelcheck.h"
#include "roundfixture.h"
#include "listedoptimum.h"
#include "mip/workerctx.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "runtime/vtime.h"

namespace {

using RoundRepair = RoundTest;

// min c x + y  s.t.  x + y <= 10, x integer in [0, 3], y in [0, 10].
TEST_F(RoundRepair, RoundsDownForPositiveCostElseUp) {
  struct Case {
    double cost;
    double expect;
  } cases[] = {{1.0, 1.0}, {0.0, 2.0}, {-1.0, 2.0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.cost);
    fresh();
    setup(load(1, 2, {1, 1}, "<", {10}, {c.cost, 1}, {0, 0}, {3, 10}, "IC"));
    relax({1.5, 0.5}, {0});
    std::vector<double> x = run(0);
    ASSERT_EQ(x.size(), 2u);
    EXPECT_EQ(x[0], c.expect);
    EXPECT_EQ(x[1], 0.5);
  }
}

TEST_F(RoundRepair, StopsWithoutAPointWhenRoundingCannotKeepTheRows) {
  struct Case {
    const char *what;
    const char *sense;
    int status;
    int useorder;
  } cases[] = {
      // x + y = 2.5 locks x, which the rounding may never move.
      {"fractional column in an equality row", "=", 2, 1},
      // x + y <= 2.5 keeps the relaxation point but not x rounded up, and
      // rounding down is refused by the second row x >= 1.5 below; without
      // the order nothing repairs the rows.
      {"both roundings break a protected row", "<", 2, 0},
      {"relaxation not solved to optimality", "<", 3, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fresh();
    std::string sense = std::string(c.sense) + ">";
    setup(load(2, 2, {1, 1, 1, 0}, sense.c_str(), {2.5, 1.5}, {-1, 0}, {0, 0}, {3, 10}, "IC"));
    relax({1.5, 1.0}, {0}, {}, c.status);
    if (c.status == 2 && c.sense[0] == '<') {
      // The same point rounds once the upper row leaves room.
      std::vector<double> slack(2);
      ASSERT_EQ(tvk::roundstate(w, root->data->lpresult->x, slack.data(), nullptr, nullptr, &counter), 0);
      EXPECT_NEAR(slack[0], 0.0, 1e-12);
    }
    EXPECT_TRUE(run(c.useorder).empty());
    EXPECT_FALSE(tvk::hasincumbent(w));
  }
}

// A row the relaxation left violated beyond the tolerance, which no move
// touches: y <= 1 with y at 1.001, beside x + y <= 10 with x integer.
TEST_F(RoundRepair, OffersNoPointThatARelaxationRowLeftViolated) {
  setup(load(2, 2, {1, 1, 0, 1}, "<<", {10, 1}, {1, 0}, {0, 0}, {3, 10}, "IC"));
  relax({1.5, 1.001}, {0});
  EXPECT_TRUE(run(0).empty());
  EXPECT_FALSE(tvk::hasincumbent(w));
  fresh();
  setup(load(2, 2, {1, 1, 0, 1}, "<<", {10, 1}, {1, 0}, {0, 0}, {3, 10}, "IC"));
  relax({1.5, 1.0}, {0});
  EXPECT_EQ(run(0), (std::vector<double>{1, 1}));
}

// min x + y + z  s.t.  x - y <= 0.5,  x + z >= 1.5,  x integer in [0, 3].
// y and z can only help their rows, so the order puts both rows at level
// 1 (repaired by y or z) and x at level 2. Rounding x up breaks the first
// row, down the second.
struct OrderedRepair : RoundRepair {
  void SetUp() override {
    RoundRepair::SetUp();
    setup(load(2, 3, {1, -1, 0, 1, 0, 1}, "<>", {0.5, 1.5}, {1, 1, 1}, {0, 0, 0}, {3, 10, 10}, "ICC"));
  }
};

TEST_F(OrderedRepair, TheOrderRanksTheColumnsThatOnlyHelpTheirRows) {
  EXPECT_EQ(w->chaindir[1], 1);
  EXPECT_EQ(w->chaindir[2], 1);
  EXPECT_EQ(w->chaindir[0], 2);
  EXPECT_EQ(w->chainlevel[0], 1);
  EXPECT_EQ(w->chainlevel[1], 1);
}

TEST_F(OrderedRepair, RepairsTheRowRoundingBrokeOnlyWithTheOrder) {
  relax({1.5, 1.0, 0.0}, {0});
  EXPECT_TRUE(run(0).empty());
  std::vector<double> x = run(1);
  ASSERT_EQ(x.size(), 3u);
  // x rounds down (positive cost), z rises to meet x + z >= 1.5.
  EXPECT_EQ(x[0], 1.0);
  EXPECT_EQ(x[1], 1.0);
  EXPECT_NEAR(x[2], 0.5, 1e-12);
}

TEST_F(OrderedRepair, AnIncumbentAsGoodAsTheRepairEndsIt) {
  std::vector<double> inc = {1, 0.5, 0.5};  // objective 2, below the repair's 2.5
  int out = 0;
  ASSERT_EQ(tvk::addmipsol(w, nullptr, inc.data(), 0, 5, 1, &out, nullptr), 0);
  ASSERT_TRUE(tvk::hasincumbent(w));
  relax({1.5, 1.0, 0.0}, {0});
  double obj = 0;
  ASSERT_EQ(tvk::roundrepairheur(root, nullptr, &obj, 1, &counter), 0);
  EXPECT_EQ(obj, 1e100);
  EXPECT_EQ(tvk::getincumbentx(w)[1], 0.5);
}

TEST_F(OrderedRepair, AShiftIsRoundedForIntegersAndHeldWithinTheBounds) {
  relax({1.5, 1.0, 0.0}, {});
  std::vector<double> x = {1.5, 1.0, 0.0}, slack(2);
  ASSERT_EQ(tvk::roundstate(w, x.data(), slack.data(), nullptr, nullptr, &counter), 0);
  // '<' form: 0.5 - (1.5 - 1) and -1.5 + 1.5 (the '>' row negated).
  EXPECT_NEAR(slack[0], 0.0, 1e-12);
  EXPECT_NEAR(slack[1], 0.0, 1e-12);
  double obj = 2.5;
  ASSERT_EQ(tvk::applyroundedshift(w, nullptr, nullptr, x.data(), slack.data(), nullptr, nullptr, &obj, 0.2, 0,
                                   &counter),
            0);
  EXPECT_EQ(x[0], 2.5);  // 0.2 rounds away from zero to 1
  EXPECT_NEAR(slack[0], -1.0, 1e-12);
  EXPECT_NEAR(slack[1], 1.0, 1e-12);
  EXPECT_NEAR(obj, 3.5, 1e-12);
  ASSERT_EQ(tvk::applyroundedshift(w, nullptr, nullptr, x.data(), slack.data(), nullptr, nullptr, &obj, 7.0, 0,
                                   &counter),
            0);
  EXPECT_EQ(x[0], 3.0);  // clipped at the upper bound
  EXPECT_NEAR(obj, 4.0, 1e-12);
}

// SOS2 over x0..x3 and SOS1 over {x3, x4}, all in [0, 1]: min sum x with
// sum x >= 0.5, in one case also x0 + x2 = 1, which makes x0 and x2
// immovable.
TEST_F(RoundRepair, RepairsSosByTheMostDemandedMembersFirst) {
  struct Case {
    const char *what;
    bool equality;
    std::vector<double> x;
    std::vector<int> violated;
    std::vector<double> expect;  // empty: no point
  } cases[] = {
      // x3 is asked to leave both SOS; once it is 0, the SOS2 keeps two
      // neighbours and the SOS1 one member.
      {"two neighbours remain", false, {0.5, 0.5, 0, 0.5, 0.5}, {0, 1}, {0.5, 0.5, 0, 0, 0.5}},
      {"the first member leaves", false, {0.5, 0, 0.5, 0, 0}, {0}, {0, 0, 0.5, 0, 0}},
      {"two immovable members apart", true, {0.5, 0, 0.5, 0, 0}, {0}, {}},
      {"neighbours are no violation", false, {0, 0.5, 0.5, 0, 0}, {}, {0, 0.5, 0.5, 0, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fresh();
    std::vector<double> a = {1, 1, 1, 1, 1, 1, 0, 1, 0, 0};
    TVKmodel *h = c.equality ? load(2, 5, a, ">=", {0.5, 1}, {1, 1, 1, 1, 1}, {}, {1, 1, 1, 1, 1}, "CCCCC")
                             : load(1, 5, a, ">", {0.5}, {1, 1, 1, 1, 1}, {}, {1, 1, 1, 1, 1}, "CCCCC");
    int types[] = {2, 1}, beg[] = {0, 4}, ind[] = {0, 1, 2, 3, 3, 4};
    double wt[] = {1, 2, 3, 4, 1, 2};
    ASSERT_EQ(TVKaddsos(h, 2, 6, types, beg, ind, wt), 0);
    ASSERT_EQ(TVKupdatemodel(h), 0);
    setup(h);
    relax(c.x, {}, c.violated);
    std::vector<double> x = run(1);
    EXPECT_EQ(x, c.expect);
  }
}

}  // namespace

namespace {

using RoundRepairShared = RoundTest;

TEST_F(RoundRepairShared, SubmitsFeasiblePointsAtTheSolvedRoot) {
  // A maximisation, a covering model whose rounding breaks many rows, and
  // a fixed-charge network with continuous flows.
  for (const char *name : {"mis_n40_sd137_planar_uniform", "scp_e50_s80_sd42_dense", "fcnf_grid_5x5_fixedheavy"}) {
    SCOPED_TRACE(name);
    fresh();
    openshared(name);
    if (IsSkipped()) return;
    ASSERT_GT(root->data->lpresult->nfrac, 0);
    std::vector<double> x = run(1);  // checks the point on the model
    ASSERT_EQ(x.size(), static_cast<size_t>(n));
    const double best = listedoptimum(name);
    ASSERT_FALSE(std::isnan(best));
    int sense = 1;
    ASSERT_EQ(TVKgetintattr(host, "ModelSense", &sense), 0);
    EXPECT_GE(objective(x), sense * best - 1e-6 * (1 + std::fabs(best)));
  }
}

}  // namespace
