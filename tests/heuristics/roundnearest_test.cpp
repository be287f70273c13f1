// Nearest rounding with repair: a rounded point that holds is submitted as
// it is, a broken one only through the repair search, and a rounding that
// reaches the cutoff ends the call; every submitted point is checked on
// the model's own data.
#include "heuristics/roundnearest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "listedoptimum.h"
#include "roundfixture.h"

namespace {

struct RoundNearest : RoundTest {
  std::vector<double> nearest(int repair, double budget = 1e100) {
    double obj = 0;
    EXPECT_EQ(tvk::roundnearestheur(root, nullptr, repair, &obj, &counter, budget), 0);
    return submitted(obj);
  }
};

// min x + y  with x integer in [0, 3], y in [0, 10], and one row on x + y.
TEST_F(RoundNearest, SubmitsTheRoundedPointOrRepairsItWhenAllowed) {
  struct Case {
    const char *what;
    const char *sense;
    double rhs;
    std::vector<double> relaxed;
    std::vector<double> plain;     // the point without repair (empty: none)
    std::vector<double> repaired;  // the point with repair
  } cases[] = {
      {"rounding up keeps x + y >= 1.2", ">", 1.2, {1.6, 0}, {2, 0}, {2, 0}},
      // Rounding 1.4 down leaves the equality's slack at +0.4: violated,
      // and y takes it up.
      {"equality slack above zero", "=", 1.4, {1.4, 0}, {}, {1, 0.4}},
      {"inequality slack above zero", "<", 1.4, {1.4, 0}, {1, 0}, {1, 0}},
      // Rounding 1.4 down breaks x + y >= 1.4; the first move that mends
      // it is x's whole step up.
      {"broken inequality", ">", 1.4, {1.4, 0}, {}, {2, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    for (int repair = 0; repair < 2; repair++) {
      fresh();
      setup(load(1, 2, {1, 1}, c.sense, {c.rhs}, {1, 1}, {0, 0}, {3, 10}, "IC"));
      relax(c.relaxed, {0});
      std::vector<double> x = nearest(repair);
      const std::vector<double> &want = repair ? c.repaired : c.plain;
      ASSERT_EQ(x.size(), want.size()) << "repair " << repair;
      for (size_t j = 0; j < x.size(); j++) EXPECT_NEAR(x[j], want[j], 1e-12);
    }
  }
}

TEST_F(RoundNearest, ARoundingAtTheCutoffEndsTheCall) {
  setup(load(1, 2, {1, 1}, ">", {1.4}, {1, 1}, {0, 0}, {3, 10}, "IC"));
  std::vector<double> inc = {1, 0.4};  // objective 1.4
  int out = 0;
  ASSERT_EQ(tvk::addmipsol(w, nullptr, inc.data(), 0, 5, 1, &out, nullptr), 0);
  ASSERT_TRUE(tvk::hasincumbent(w));
  // Rounding 1.6 up gives objective 2, worse than the incumbent.
  relax({1.6, 0}, {0});
  double before = counter.work;
  double obj = 0;
  ASSERT_EQ(tvk::roundnearestheur(root, nullptr, 1, &obj, &counter, 1e100), 0);
  EXPECT_EQ(obj, 1e100);
  EXPECT_EQ(tvk::getincumbentx(w)[1], 0.4);
  // Without the incumbent the same rounding is submitted.
  fresh();
  setup(load(1, 2, {1, 1}, ">", {1.4}, {1, 1}, {0, 0}, {3, 10}, "IC"));
  relax({1.6, 0}, {0});
  EXPECT_EQ(nearest(1), (std::vector<double>{2, 0}));
  // The relaxation not solved to optimality returns at once.
  fresh();
  setup(load(1, 2, {1, 1}, ">", {1.2}, {1, 1}, {0, 0}, {3, 10}, "IC"));
  relax({1.6, 0}, {0}, {}, 3);
  before = counter.work;
  EXPECT_TRUE(nearest(1).empty());
  EXPECT_EQ(counter.work, before);
}

TEST_F(RoundNearest, SubmitsAFeasiblePointAtTheSolvedRootOfASharedModel) {
  // The covering model: rounding to nearest keeps most rows, the repair
  // search mends the rest.
  openshared("scp_e50_s80_sd42_dense");
  if (IsSkipped()) return;
  ASSERT_GT(root->data->lpresult->nfrac, 0);
  std::vector<double> x = nearest(1, 1e7);
  ASSERT_EQ(x.size(), static_cast<size_t>(n));
  EXPECT_GE(objective(x), listedoptimum("scp_e50_s80_sd42_dense") - 1e-6);
}

}  // namespace
