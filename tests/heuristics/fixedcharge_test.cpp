// The fixed-charge network heuristic: the structure is recognised only on
// flow models whose binaries merely open arcs, points are rerouted by
// pivots that count the fixed charges, and the point submitted on shared
// fixed-charge models is feasible.
#include "heuristics/fixedcharge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "heuristics/heurstats.h"
#include "listedoptimum.h"
#include "roundfixture.h"

namespace {

struct FixedCharge : RoundTest {
  // Whether the record's model has the structure.
  int found() {
    tvk::FixedChargeNet *f = nullptr;
    int yes = -1;
    EXPECT_EQ(tvk::findfixedchargenet(w, &yes, &f), 0);
    EXPECT_NE(f, nullptr);
    tvk::freefixedchargenet(E(w), &f);
    return yes;
  }
  // Runs the heuristic from relaxation point x; the submitted point
  // (checked on the model) or empty.
  std::vector<double> heur(const std::vector<double> &x) {
    relax(x, {});
    EXPECT_EQ(tvk::fixedchargeheur(root, nullptr, &counter), 0);
    if (!tvk::hasincumbent(w)) return {};
    EXPECT_EQ(tvk::heurbasecode(tvk::getincumbentsrc(w)), tvk::HEUR_FIXEDCHARGE);
    return submitted(tvk::getincumbentobj(w));
  }
};

// Nodes A (supply 5) and B (demand 5) joined by two parallel arcs x0, x1 of
// capacity 10 with binaries y0, y1 (rows x - 10 y <= 0): min c0 x0 + c1 x1 +
// f0 y0 + f1 y1. Columns x0, x1, y0, y1.
TVKmodel *parallel(RoundTest &t, double c0, double c1, double f0, double f1) {
  return t.load(4, 4, {-1, -1, 0, 0, 1, 1, 0, 0, 1, 0, -10, 0, 0, 1, 0, -10}, "==<<", {-5, 5, 0, 0},
                {c0, c1, f0, f1}, {0, 0, 0, 0}, {10, 10, 1, 1}, "CCBB");
}

// With equal variable costs the whole flow moves to the arc of fixed cost
// 1 in one pivot and the dearer arc's binary is 0; when the fixed charge
// of the other arc exceeds what rerouting saves, the flow stays.
TEST_F(FixedCharge, ReroutesFlowOnlyWhenTheFixedChargesPay) {
  struct Case {
    double c0, c1, f0, f1;
    std::vector<double> expect;
  } cases[] = {{1, 1, 10, 1, {0, 5, 0, 1}}, {2, 1, 1, 10, {5, 0, 1, 0}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.f0);
    fresh();
    setup(parallel(*this, c.c0, c.c1, c.f0, c.f1));
    EXPECT_EQ(found(), 1);
    EXPECT_EQ(heur({5, 0, 0.5, 0}), c.expect);
  }
}

// The improvement entry works on a given point and returns the better one.
TEST_F(FixedCharge, ImprovesAGivenPoint) {
  setup(parallel(*this, 1, 1, 10, 1));
  std::vector<double> x = {5, 0, 1, 0};
  double z = 15;
  ASSERT_EQ(tvk::fixedchargeimprove(w, x.data(), &z), 0);
  EXPECT_EQ(x, (std::vector<double>{0, 5, 0, 1}));
  EXPECT_DOUBLE_EQ(z, 6);
  // A point that is already the better one stays.
  ASSERT_EQ(tvk::fixedchargeimprove(w, x.data(), &z), 0);
  EXPECT_DOUBLE_EQ(z, 6);
}

// An arc at its capacity whose flow falls: supply 8 from A to B over x0
// (cost 1, fixed 2, capacity 10, empty) and x1 (cost 5, fixed 4, capacity
// 8, full). The cycle lowers x1 by 8 and raises x0 by 8, closing x1.
TEST_F(FixedCharge, LowersAnArcAtCapacity) {
  setup(load(4, 4, {-1, -1, 0, 0, 1, 1, 0, 0, 1, 0, -10, 0, 0, 1, 0, -8}, "==<<", {-8, 8, 0, 0}, {1, 5, 2, 4},
             {0, 0, 0, 0}, {10, 8, 1, 1}, "CCBB"));
  EXPECT_EQ(heur({0, 8, 0, 1}), (std::vector<double>{8, 0, 1, 0}));
  EXPECT_DOUBLE_EQ(tvk::getincumbentobj(w), 10);
}

// Models without the structure: nothing is submitted.
TEST_F(FixedCharge, LeavesModelsOutsideTheStructure) {
  struct Case {
    const char *what;
    int m;
    std::vector<double> a;
    const char *sense;
    std::vector<double> rhs, lb;
    int found;
  } cases[] = {
      // The binary y0 also in a three-entry row.
      {"integer in a three-entry row", 4, {-1, -1, 0, 0, 1, 1, 0, 0, 1, 1, -10, 0, 0, 1, 0, -10}, "==<<",
       {-5, 5, 0, 0}, {0, 0, 0, 0}, 0},
      // The linking row of y1 is an equality.
      {"integer in an equality", 4, {-1, -1, 0, 0, 1, 1, 0, 0, 1, 0, -10, 0, 0, 1, 0, -10}, "==<=",
       {-5, 5, 0, 0}, {0, 0, 0, 0}, 0},
      // An empty inequality row is marked.
      {"marked inequality", 5, {-1, -1, 0, 0, 1, 1, 0, 0, 1, 0, -10, 0, 0, 1, 0, -10, 0, 0, 0, 0}, "==<<<",
       {-5, 5, 0, 0, 1}, {0, 0, 0, 0}, 0},
      {"continuous lower bound", 4, {-1, -1, 0, 0, 1, 1, 0, 0, 1, 0, -10, 0, 0, 1, 0, -10}, "==<<",
       {-5, 5, 0, 0}, {1, 0, 0, 0}, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fresh();
    setup(load(c.m, 4, c.a, c.sense, c.rhs, {1, 1, 1, 1}, c.lb, {10, 10, 1, 1}, "CCBB"));
    EXPECT_EQ(found(), c.found);
    EXPECT_TRUE(heur({5, 5, 1, 1}).empty());
    EXPECT_FALSE(tvk::hasincumbent(w));
  }
}

// Parallel arcs x0, x1 from A to B and x2, x3 from C to D: the structure
// is there but no tree spans the nodes, so nothing is submitted although
// rerouting would pay.
TEST_F(FixedCharge, SubmitsNothingWithoutASpanningTree) {
  std::vector<double> a(64, 0.0);
  auto at = [&](int i, int j, double v) { a[static_cast<size_t>(i) * 8 + j] = v; };
  for (int p = 0; p < 2; p++)
    for (int q = 0; q < 2; q++) {
      at(2 * p, 2 * p + q, -1);
      at(2 * p + 1, 2 * p + q, 1);
    }
  for (int k = 0; k < 4; k++) at(4 + k, k, 1), at(4 + k, 4 + k, -10);
  setup(load(8, 8, a, "====<<<<", {-5, 5, -5, 5, 0, 0, 0, 0}, {1, 1, 1, 1, 10, 1, 10, 1}, {},
             {10, 10, 10, 10, 1, 1, 1, 1}, "CCCCBBBB"));
  EXPECT_EQ(found(), 1);
  EXPECT_TRUE(heur({5, 0, 5, 0, 1, 0, 1, 0}).empty());
}

// The shared fixed-charge models: the structure is flagged, and the point
// rerouted from the root relaxation is feasible and no better than the
// listed optimum.
TEST_F(FixedCharge, FindsPointsOnSharedModels) {
  for (const char *name :
       {"fcnf_grid_5x5_fixedheavy", "fcnf_layered_continuous_loose", "fcnf_random_n20_d4_tight"}) {
    SCOPED_TRACE(name);
    fresh();
    openshared(name);
    if (IsSkipped()) return;
    ASSERT_EQ(tvk::markfixedcharge(w), 0);
    EXPECT_EQ(w->fixedcharge, 1);
    ASSERT_EQ(tvk::fixedchargeheur(root, nullptr, &counter), 0);
    ASSERT_TRUE(tvk::hasincumbent(w));
    EXPECT_EQ(tvk::heurbasecode(tvk::getincumbentsrc(w)), tvk::HEUR_FIXEDCHARGE);
    std::vector<double> x = submitted(tvk::getincumbentobj(w));
    ASSERT_EQ(x.size(), static_cast<size_t>(n));
    const double best = listedoptimum(name);
    ASSERT_FALSE(std::isnan(best));
    int sense = 1;
    ASSERT_EQ(TVKgetintattr(host, "ModelSense", &sense), 0);
    EXPECT_GE(objective(x), sense * best - 1e-6 * (1 + std::fabs(best)));
  }
}

}  // namespace
