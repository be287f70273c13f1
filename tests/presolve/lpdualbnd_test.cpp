// Dual bound propagation and dominated columns on the compressed working
// model: dual bounds, fixings, verdicts and rows made equations worked out
// by hand from the sign rules of the reduced costs, and random LPs reduced
// by the operation alone and checked against their optimality conditions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lpcheck.h"
#include "prepfixture.h"
#include "presolve/prepred.h"
#include "presolve/prepstack.h"
#include "presolve/prepstubs.h"
#include "presolve/redlog.h"

namespace {

using namespace tvk;

struct LpDualBounds : PrepTest {
  PresolveModel *ready(TVKmodel *h) {
    PresolveModel *pm = build(h, 0);
    if (pm) prepcomputeactivityarr(pm, E(h), 0, nullptr);
    return pm;
  }
};

// min x - y over x + y <= 5, x + 2y <= 8, x, y in [0, 10]: every dual of a
// '<' row is at most 0, so the reduced cost of x is at least 1 and x goes
// to 0; y's reduced cost can take either sign.
TEST_F(LpDualBounds, AColumnWithAPositiveReducedCostEverywhereGoesToItsLowerBound) {
  TVKmodel *h = load(2, 2, {1, 1, 1, 2}, "<<", {5, 8}, {1, -1}, {0, 0}, {10, 10});
  PresolveModel *pm = ready(h);
  ASSERT_NE(pm, nullptr);
  ASSERT_EQ(prepdualbounds(pm, E(h)), 0);
  EXPECT_EQ(pm->colcnt[0], -2);
  EXPECT_EQ(pm->colcnt[1], 2);
  ASSERT_EQ(redlogcount(pm->loghead), 1);
  EXPECT_EQ(static_cast<const RedFixCol *>(pm->loghead->payload)->val, 0.0);
  EXPECT_DOUBLE_EQ(pm->rhs[0], 5);
}

// min -x over -x + y <= 3, -2x + z <= 1 with x unbounded above: no dual of
// the rows can make x's reduced cost nonnegative, so the LP has no dual
// solution and the column is named.
TEST_F(LpDualBounds, AColumnNoDualCanPriceOutIsDualInfeasible) {
  TVKmodel *h = load(2, 3, {-1, 1, 0, -2, 0, 1}, "<<", {3, 1}, {-1, 0, 0}, {0, 0, 0}, {1e30, 4, 4});
  PresolveModel *pm = ready(h);
  ASSERT_NE(pm, nullptr);
  EXPECT_EQ(prepdualbounds(pm, E(h)), 3);
  EXPECT_EQ(pm->verdict[0], 0);
}

// min -x over -k x - y <= -5, x + 2 y <= 30 with x, y free is unbounded
// (x up, y down along (1, -1)), so no dual exists: y's column gives
// y0 = 2 y1, x's gives -k y0 + y1 = -1, and the bounds of the two '<'
// duals drive each other down by a factor 2k on every round. With a large
// k they pass the infinity bound within the wraps, which names a row; with
// a small one the wraps run out while they still move. Either way neither
// row may become an equation: the equations would leave a bounded model.
TEST_F(LpDualBounds, DualBoundsThatRunOffWithoutEndMakeNoEquations) {
  struct Case {
    double k;
    int verdict;
  };
  for (const Case &c : {Case{1000, 3}, Case{10, 0}}) {
    SCOPED_TRACE("k = " + std::to_string(c.k));
    TVKmodel *h = load(2, 2, {-c.k, -1, 1, 2}, "<<", {-5, 30}, {-1, 0}, {-1e30, -1e30}, {1e30, 1e30});
    PresolveModel *pm = ready(h);
    ASSERT_NE(pm, nullptr);
    EXPECT_EQ(prepdualbounds(pm, E(h)), c.verdict);
    EXPECT_EQ(pm->sense[0], '<');
    EXPECT_EQ(pm->sense[1], '<');
    EXPECT_EQ(pm->nmadeeq, 0);
    if (c.verdict) {
      EXPECT_GE(pm->verdict[0], 0);
    }
  }
}

// min -x over x + y <= 4, x, y in [0, 10]: the row implies x <= 4, so x's
// bound 10 is free, its reduced cost must be <= 0 there, the row's dual is
// at most -1 and the row holds with equality; y's reduced cost is then at
// least 1 and y goes to 0. Without the implied-free marking (a barrier
// solve without crossover) nothing follows.
TEST_F(LpDualBounds, AnImpliedFreeBoundPricesTheRowIntoAnEquation) {
  for (bool barrier : {false, true}) {
    SCOPED_TRACE(barrier ? "barrier without crossover" : "default");
    TVKmodel *h = load(1, 2, {1, 1}, "<", {4}, {-1, 0}, {0, 0}, {10, 10});
    if (barrier) {
      ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "Method", 2), 0);
      ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "Crossover", -1), 0);
      ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "SolutionTarget", -1), 0);
    }
    PresolveModel *pm = ready(h);
    ASSERT_NE(pm, nullptr);
    prepsetstackmode(pm->stacks, 2);
    prepstartsweep(pm->stacks, pm);
    ASSERT_EQ(prepdualbounds(pm, E(h)), 0);
    EXPECT_EQ(pm->sense[0], barrier ? '<' : '=');
    EXPECT_EQ(pm->nmadeeq, barrier ? 0 : 1);
    EXPECT_EQ(pm->stacks->rowflags[0] & PSF_TOUCHED2, barrier ? 0 : PSF_TOUCHED2);
    EXPECT_EQ(pm->colcnt[1], barrier ? 1 : -2);
    EXPECT_EQ(pm->colcnt[0], 1);
  }
}

// min -x over x + y <= 4, x unbounded below, x <= 10, y in [0, 10]: the
// row's minimum lacks only x's term, which still caps x at 4, so x's upper
// bound is free as well: x's reduced cost is 0, the row's dual -1, the row
// an equation and y (reduced cost 1) goes to 0. A column with one infinite
// bound takes part in the marking like one with two finite bounds.
TEST_F(LpDualBounds, TheOtherBoundOfAColumnFreeOnOneSideCanBeImpliedFree) {
  TVKmodel *h = load(1, 2, {1, 1}, "<", {4}, {-1, 0}, {-1e30, 0}, {10, 10});
  PresolveModel *pm = ready(h);
  ASSERT_NE(pm, nullptr);
  ASSERT_EQ(prepdualbounds(pm, E(h)), 0);
  EXPECT_EQ(pm->sense[0], '=');
  EXPECT_EQ(pm->colcnt[0], 1);
  EXPECT_EQ(pm->colcnt[1], -2);
}

// A removed row implies no bound: with x + y <= 4 gone, min -x over
// x - z <= 20 (x, y in [0, 10], z in [0, 1]) leaves x's upper bound 10 a
// bound, no dual is bounded and the row stays an inequality. Read as if
// it were still there, the removed row made x's bound free and priced the
// other row into an equation.
TEST_F(LpDualBounds, ARemovedRowImpliesNoBound) {
  TVKmodel *h = load(2, 3, {1, 1, 0, 1, 0, -1}, "<<", {4, 20}, {-1, 0, 0}, {0, 0, 0}, {10, 10, 1});
  PresolveModel *pm = ready(h);
  ASSERT_NE(pm, nullptr);
  prepremoverowarr(pm, 0);
  ASSERT_EQ(prepdualbounds(pm, E(h)), 0);
  EXPECT_EQ(pm->sense[1], '<');
  EXPECT_EQ(pm->nmadeeq, 0);
  EXPECT_EQ(pm->colcnt[0], 1);
}

// A model with a single live column is propagated like any other: x <= 3
// implies x's bound 10, and min -x makes the row an equation.
TEST_F(LpDualBounds, ASingleColumnIsPropagated) {
  TVKmodel *h = load(1, 1, {1}, "<", {3}, {-1}, {0}, {10});
  PresolveModel *pm = ready(h);
  ASSERT_NE(pm, nullptr);
  ASSERT_EQ(prepdualbounds(pm, E(h)), 0);
  EXPECT_EQ(pm->sense[0], '=');
}

// min 0 x - y over x + y <= 30, x, y in [0, 10]: x's reduced cost is at
// least 0 for every dual, never strictly; only aggressive presolve fixes it.
TEST_F(LpDualBounds, AWeaklyDominatedColumnGoesOnlyUnderAggressivePresolve) {
  for (int presolve : {-1, 2}) {
    SCOPED_TRACE(presolve);
    TVKmodel *h = load(1, 2, {1, 1}, "<", {30}, {0, -1}, {0, 0}, {10, 10});
    ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "Presolve", presolve), 0);
    PresolveModel *pm = ready(h);
    ASSERT_NE(pm, nullptr);
    ASSERT_EQ(prepdualbounds(pm, E(h)), 0);
    EXPECT_EQ(pm->colcnt[0], presolve == 2 ? -2 : 1);
    EXPECT_EQ(pm->colcnt[1], 1);
  }
}

// min 1e-7 x over x + y <= 5, x <= 10 with x unbounded below: its row's
// dual is pinned to 0, so x's reduced cost is 1e-7 for every dual, above an
// OptimalityTol of 1e-9, and x would go to -inf: unbounded.
TEST_F(LpDualBounds, ADominatedColumnWithoutItsBoundIsUnbounded) {
  TVKmodel *h = load(1, 2, {1, 1}, "<", {5}, {1e-7, 0}, {-1e30, 0}, {10, 1});
  ASSERT_EQ(TVKsetdblparam(TVKgetenv(h), "OptimalityTol", 1e-9), 0);
  PresolveModel *pm = ready(h);
  ASSERT_NE(pm, nullptr);
  EXPECT_EQ(prepdualbounds(pm, E(h)), 5);
  EXPECT_EQ(pm->verdict[0], 0);
}

// min x over the rows x + y <= 1 + i, x in [0, 10], y in [0, 1]: every
// row's dual is at most 0, so x's reduced cost is at least 1 and x goes to
// 0. The mirror, min -x over x + y >= 1 - i (held with negative entries),
// sends x to 10. With the first row the equation x + y = 1 its dual is
// free, x's reduced cost has no limit on that side and x stays. Short and
// long columns (more entries than the per-entry counters of the dual
// activities hold) both.
TEST_F(LpDualBounds, TheInfiniteTermsOfShortAndLongColumnsDecideTheFixing) {
  for (int rows : {3, 5000})
    for (char side : {'<', '>'})
      for (bool equation : {false, true}) {
        SCOPED_TRACE(testing::Message() << rows << " rows " << side << (equation ? ", first an equation" : ""));
        std::vector<double> a(2 * static_cast<size_t>(rows), 1.0), rhs(static_cast<size_t>(rows));
        for (int i = 0; i < rows; i++) rhs[static_cast<size_t>(i)] = side == '<' ? 1.0 + i : 1.0 - i;
        std::string sense(static_cast<size_t>(rows), side);
        if (equation) sense[0] = '=';
        double cost = side == '<' ? 1 : -1;
        TVKmodel *h = load(rows, 2, a, sense.c_str(), rhs, {cost, 0}, {0, 0}, {10, 1});
        PresolveModel *pm = ready(h);
        ASSERT_NE(pm, nullptr);
        ASSERT_EQ(prepdualbounds(pm, E(h)), 0);
        EXPECT_EQ(pm->colcnt[0], equation ? rows : -2);
        EXPECT_EQ(pm->colcnt[1], rows);
        ASSERT_EQ(redlogcount(pm->loghead), equation ? 0 : 1);
        if (!equation) {
          EXPECT_EQ(static_cast<const RedFixCol *>(pm->loghead->payload)->val, side == '<' ? 0.0 : 10.0);
        }
        EXPECT_EQ(pm->nmadeeq, 0);
      }
}

TEST_F(LpDualBounds, DominatedColumnsFixedAloneKeepTheOptimum) {
  tvktest::LpShape shape;
  shape.pslackrow = 0.2;
  tvktest::Reduced r = tvktest::randomlps(
      *this, shape, 300, 41, [](PresolveModel *pm, Env *e) { return prepdualbounds(pm, e); }, true);
  EXPECT_GT(r.instances, 100);
  EXPECT_GT(r.reduced, 50);
  EXPECT_GT(r.madeeq, 10);
}

// A column bound that the rows imply only up to its value is not free: the
// column can rest on it with a reduced cost of the bound's sign, and the
// dual bounds derived as if it could not gave postsolve duals that fail
// the optimality conditions. min 4 x + 5 y over 4 x + y >= 29 (held as
// -4 x - y <= -29) and 3 x >= 15, x in [0, 8]: the first row gives y >=
// 29 - 32 = -3, exactly y's lower bound. Taken as free, that bound made
// y's reduced cost at most 0 (the row's dual at most -5), x dominated and
// fixed at 8 with a reduced cost the presolved duals left at +4. Also for
// y fixed at -3, its lower bound equal to its upper one.
TEST_F(LpDualBounds, ABoundTheRowsImplyOnlyUpToItsValueStaysABound) {
  for (double yub : {5.0, -3.0}) {
    SCOPED_TRACE(testing::Message() << "y in [-3, " << yub << "]");
    TVKmodel *h = load(2, 2, {-4, -1, 3, 0}, "<>", {-29, 15}, {4, 5}, {0, -3}, {8, yub});
    tvktest::SparseLp lp = tvktest::readlp(h);
    ASSERT_EQ(tvktest::reducealone(h, [](PresolveModel *pm, Env *e) { return prepdualbounds(pm, e); }), 0);
    tvktest::Postsolved p = tvktest::solvepresolved(h);
    ASSERT_EQ(p.status, 2);
    tvktest::expectoptimal(lp, p);
    // x = 8, y = -3.
    EXPECT_NEAR(tvktest::objective(lp, p), 17, 1e-9);
  }
}

}  // namespace
