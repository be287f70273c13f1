// Lagrangian repair and the Lagrangian heuristic: the violation measure,
// the repair of rows within bounds and under a cutoff, the weighted rule
// of every third sweep, and the heuristic's sub-MIP over the repaired
// integer point; every point is checked on the model's own data.
#include "heuristics/lagrange.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "../api/hostmodel.h"
#include "../api/modelcheck.h"
#include "listedoptimum.h"
#include "mip/mipwork.h"
#include "mipsets/solpool.h"
#include "roundfixture.h"
#include "runtime/numeric.h"
#include "runtime/vtime.h"

namespace {

struct Lagrange : RoundTest {
  struct Result {
    int rc = -1, least = -1;
    std::vector<double> x, best;
  };
  // Repairs x on the record's model within its global bounds, or within
  // lb, ub when given.
  Result repair(std::vector<double> x, double cutoff, int sweeps = 100, const std::vector<double> &lb = {},
                const std::vector<double> &ub = {}) {
    tvk::RandState rand{20240229};
    Result r;
    r.best.assign(n, NAN);
    r.rc = tvk::lagrangerepair(w->model, &rand, x.data(), w->vtype, lb.empty() ? tvk::getgloballb(w) : lb.data(),
                               ub.empty() ? tvk::getglobalub(w) : ub.data(), r.best.data(), &r.least, cutoff, sweeps,
                               nullptr, &counter);
    r.x = x;
    return r;
  }
  // The point is within the bounds, meets the rows and integrality.
  void expectfeasible(const std::vector<double> &x) {
    tvktest::Violations v = tvktest::primalviolations(tvktest::readmodeldata(host), x);
    EXPECT_LE(std::max(v.primal, v.integrality), 1e-6);
  }
  int heur(double budget = 1e100) {
    tvk::RandState rand{7};
    return tvk::lagrangeheur(root, nullptr, &rand, root->data->lpresult->x, nullptr, 100, &counter, budget);
  }
};

// x + y <= 10, x integer in [0, 3], y in [0, 10], min x + y.
TEST_F(Lagrange, AFeasiblePointEndsAfterTheFirstEvaluationAsItsOwnBest) {
  setup(load(1, 2, {1, 1}, "<", {10}, {1, 1}, {0, 0}, {3, 10}, "IC"));
  const double before = counter.work;
  Result r = repair({1, 2.5}, 3.5);
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.least, 0);
  EXPECT_EQ(r.x, (std::vector<double>{1, 2.5}));
  EXPECT_EQ(r.best, r.x);
  EXPECT_EQ(counter.work - before, 3.0);  // one evaluation of one row
}

// Row 0: x + y = 3, row 1: x + y <= 3, both at slack +0.5; objective x + 2y.
TEST_F(Lagrange, ViolationCountsEqualityRowsBothWaysAndTheObjectiveAboveTheCutoff) {
  setup(load(2, 2, {1, 1, 1, 1}, "=<", {3, 3}, {1, 2}, {0, 0}, {3, 3}, "CC"));
  const std::vector<double> x = {1.25, 1.25}, slack = {0.5, 0.5};
  struct Case {
    std::vector<double> weight;
    double cutoff, omega;
    int count;
    double violation;
  } cases[] = {
      {{1, 1}, 1e100, 1, 1, 0.5},   // only the equality row
      {{4, 1}, 1e100, 1, 1, 2.0},   // by its weight
      {{1, 1}, 3.0, 2, 2, 0.5 + 0.75 * 2},
  };
  for (const Case &c : cases) {
    int count = -1;
    double viol = -1;
    double b = tvk::lagrangeviolation(w->model, x.data(), slack.data(), c.weight.data(), &count, &viol, &counter,
                                      c.cutoff, c.omega);
    EXPECT_DOUBLE_EQ(b, 3.75);
    EXPECT_EQ(count, c.count);
    EXPECT_DOUBLE_EQ(viol, c.violation);
  }
  // Moving x by -1 puts both rows at slack 1.5: the equality row stays
  // violated (weight 1), the objective drops below the cutoff 3.
  int dcount = 0;
  double dviol = 0;
  std::vector<double> weight = {1, 1};
  tvk::lagrangemovedelta(w->model, 0, slack.data(), weight.data(), &dcount, &dviol, &counter, -1.0, 3.75, 3.0, 2.0);
  EXPECT_EQ(dcount, -1);
  EXPECT_DOUBLE_EQ(dviol, (1.5 - 0.5) - 0.75 * 2);
}

TEST_F(Lagrange, RepairsRowsWithinTheBoundsAndUnderTheCutoff) {
  struct Case {
    const char *what;
    int m;
    std::vector<double> a;
    const char *sense;
    std::vector<double> rhs, obj, ub;
    const char *vtype;
    std::vector<double> start;
    double cutoff;
  } cases[] = {
      {"equality row by integer steps", 1, {1, 2}, "=", {7}, {0, 0}, {5, 5}, "II", {0, 0}, 1e100},
      {"greater-equal row", 1, {1, 1}, ">", {4}, {0, 0}, {3, 3}, "II", {0, 0}, 1e100},
      {"mixed rows and columns", 2, {1, 1, 1, -1}, "<=", {4, 1}, {0, 0}, {3, 10}, "IC", {3, 3}, 1e100},
      {"objective held under the cutoff", 1, {1, 1}, ">", {3}, {1, 1}, {5, 5}, "II", {5, 5}, 3.5},
      {"no rows: objective moves only", 0, {}, "", {}, {1, 1}, {10, 10}, "II", {5, 5}, 3.0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fresh();
    if (c.m > 0) {
      setup(load(c.m, 2, c.a, c.sense, c.rhs, c.obj, {0, 0}, c.ub, c.vtype));
    } else {
      TVKmodel *h = nullptr;
      const double lb[2] = {0, 0};
      ASSERT_EQ(TVKnewmodel(env, &h, "norows", 2, c.obj.data(), lb, c.ub.data(), c.vtype, nullptr), 0);
      owned.push_back(h);
      ASSERT_EQ(TVKupdatemodel(h), 0);
      setup(h);
    }
    Result r = repair(c.start, c.cutoff);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.least, 0);
    EXPECT_EQ(r.best, r.x);
    expectfeasible(r.x);
    EXPECT_LE(objective(r.x), c.cutoff);
  }
}

// x + y >= 5 with x, y integer in [0, 1]: the moves go as far as the
// bounds allow, lowering the weighted violation; the count never falls
// below the start's 1, so the best point stays the start.
TEST_F(Lagrange, AnInfeasibleRowIsApproachedAndReportsItsLeastCount) {
  setup(load(1, 2, {1, 1}, ">", {5}, {0, 0}, {0, 0}, {1, 1}, "II"));
  Result r = repair({0, 0}, 1e100);
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.least, 1);
  EXPECT_EQ(r.x, (std::vector<double>{1, 1}));
  EXPECT_EQ(r.best, (std::vector<double>{0, 0}));
}

// x <= 1 is violated at x = 5; moving x to 1 breaks x + y >= 4 and
// x + z >= 4 (y, z fixed at 0): one more violated row, refused while the
// weight of x <= 1 is small, accepted in sweep 2 where the weighted
// violation alone decides (weight 4: 16 > 3 + 3). The bounds are the
// model's own, not the global ones the rows tighten.
TEST_F(Lagrange, EveryThirdSweepAcceptsALowerWeightedViolationWhateverTheCount) {
  setup(load(3, 3, {1, 0, 0, 1, 1, 0, 1, 0, 1}, "<>>", {1, 4, 4}, {0, 0, 0}, {0, 0, 0}, {10, 0, 0}, "CCC"));
  for (int sweeps : {1, 2, 3}) {
    SCOPED_TRACE(sweeps);
    Result r = repair({5, 0, 0}, 1e100, sweeps, {0, 0, 0}, {10, 0, 0});
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.least, 1);
    EXPECT_EQ(r.x[0], sweeps < 3 ? 5.0 : 1.0);
    EXPECT_EQ(r.best[0], 5.0);  // never less violated than at the start
  }
}

// min -x - y - w: 2x + 2y <= 5, w - x <= 0.5, x, y integer in [0, 3], w in
// [0, 10]. The relaxation point (1.5, 1, 2) rounds to (2, 1, 2), which
// breaks the first row; the repaired integer point is completed by the
// sub-MIP with w = x + 0.5.
TEST_F(Lagrange, HeuristicCompletesTheRepairedIntegerPointInTheSubMip) {
  setup(load(2, 3, {2, 2, 0, -1, 0, 1}, "<<", {5, 0.5}, {-1, -1, -1}, {0, 0, 0}, {3, 3, 10}, "IIC"));
  relax({1.5, 1, 2}, {0});
  ASSERT_EQ(heur(), 0);
  ASSERT_TRUE(tvk::hasincumbent(w));
  std::vector<double> x = submitted(tvk::getincumbentobj(w));
  ASSERT_EQ(x.size(), 3u);
  EXPECT_LE(2 * x[0] + 2 * x[1], 5.0);
  EXPECT_NEAR(x[2], x[0] + 0.5, 1e-9);
}

TEST_F(Lagrange, HeuristicLeavesSosModelsAndMissingPointsAlone) {
  TVKmodel *h = load(1, 2, {1, 1}, "<", {1.5}, {-1, -1}, {0, 0}, {1, 1}, "CC");
  int beg = 0, ind[2] = {0, 1}, type = 1;
  double wt[2] = {1, 2};
  ASSERT_EQ(TVKaddsos(h, 1, 2, &type, &beg, ind, wt), 0);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  setup(h);
  relax({0.75, 0.75}, {});
  const double before = counter.work;
  EXPECT_EQ(heur(), 0);
  tvk::RandState rand{7};
  EXPECT_EQ(tvk::lagrangeheur(root, nullptr, &rand, nullptr, nullptr, 100, &counter, 1e100), 0);
  EXPECT_EQ(counter.work, before);
  EXPECT_FALSE(tvk::hasincumbent(w));
}

// Shared models at their solved root: a feasible point no better than the
// listed optimum, the same in two runs.
TEST_F(Lagrange, SharedModelsAtTheRootGiveTheSameFeasiblePointTwice) {
  for (const std::string name : {"sudoku", "jssp_ft06"}) {
    SCOPED_TRACE(name);
    std::vector<double> first;
    for (int run = 0; run < 2; run++) {
      fresh();
      openshared(name);
      if (IsSkipped()) return;
      ASSERT_EQ(heur(), 0);
      ASSERT_TRUE(tvk::hasincumbent(w));
      std::vector<double> x = submitted(tvk::getincumbentobj(w));
      const double opt = listedoptimum(name);
      if (!std::isnan(opt)) {
        EXPECT_GE(tvk::getincumbentobj(w), opt - 1e-6 * (1 + std::fabs(opt)));
      }
      if (run == 0) first = x;
      else EXPECT_EQ(x, first);
    }
  }
}

}  // namespace
