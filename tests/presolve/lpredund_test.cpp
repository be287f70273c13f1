// Redundant rows by one round of bound propagation on the compressed
// working model: the propagated bounds worked out by hand, which rows they
// prove redundant or infeasible, the model's own bounds left alone, and
// random LPs reduced by the operation alone and checked against their
// optimality conditions.
#include <gtest/gtest.h>

#include <vector>

#include "lpcheck.h"
#include "prepfixture.h"
#include "presolve/lpredund.h"
#include "presolve/prepred.h"
#include "presolve/prepstubs.h"

namespace {

using namespace tvk;

struct LpRedund : PrepTest {
  PresolveModel *ready(TVKmodel *h) {
    PresolveModel *pm = build(h, 0);
    if (pm) prepcomputeactivityarr(pm, E(h), 0, nullptr);
    return pm;
  }
  // Propagation over every row of pm into fresh copies of its bounds.
  struct Bounds {
    std::vector<double> lb, ub;
    int changes = 0;
    int rc = 0;
  };
  Bounds propagate(PresolveModel *pm) {
    Bounds b;
    b.lb.assign(pm->ncols, -7.0);
    b.ub.assign(pm->ncols, 7.0);
    std::vector<int32_t> rows;
    for (int r = 0; r < pm->nrows; r++) rows.push_back(r);
    b.rc = prepboundpropagatearr(pm, pm->model->env, rows.data(), pm->nrows, b.lb.data(), b.ub.data(), &b.changes);
    return b;
  }
};

TEST_F(LpRedund, APropagatedBoundMakesTheLooserRowRedundant) {
  // x <= 1 and x <= 1.001 with x in [0, 10]: the first caps x at 1 in the
  // scratch bounds, the second cannot bind then; the first still can.
  TVKmodel *h = load(2, 1, {1, 1}, "<<", {1, 1.001}, {-1}, {0}, {10});
  PresolveModel *pm = ready(h);
  ASSERT_NE(pm, nullptr);
  Bounds b = propagate(pm);
  EXPECT_EQ(b.rc, 0);
  EXPECT_EQ(b.ub[0], 1);
  EXPECT_EQ(b.changes, 1);
  ASSERT_EQ(prepredundantrowsarr(pm, E(h)), 0);
  EXPECT_EQ(pm->rowcnt[0], 1);
  EXPECT_EQ(pm->rowcnt[1], -2);
  EXPECT_EQ(pm->nrowsdel, 1);
  EXPECT_EQ(pm->ub[0], 10);  // the model's bound stays
}

TEST_F(LpRedund, IdenticalRowsProveNothingOfEachOther) {
  TVKmodel *h = load(2, 2, {1, 1, 1, 1}, "<<", {1, 1}, {-1, -1}, {0, 0}, {10, 10});
  PresolveModel *pm = ready(h);
  ASSERT_NE(pm, nullptr);
  ASSERT_EQ(prepredundantrowsarr(pm, E(h)), 0);
  EXPECT_EQ(pm->rowcnt[0], 2);
  EXPECT_EQ(pm->rowcnt[1], 2);
}

TEST_F(LpRedund, WithoutPropagationRowsAreJudgedOnTheModelsBounds) {
  TVKmodel *h = load(2, 1, {1, 1}, "<<", {1, 1.001}, {-1}, {0}, {10});
  ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "TORV_PAR_PREBOUND", 0), 0);
  PresolveModel *pm = ready(h);
  ASSERT_NE(pm, nullptr);
  Bounds b = propagate(pm);
  EXPECT_EQ(b.changes, 0);
  EXPECT_EQ(b.ub[0], 10);  // copied from the model, then left alone
  ASSERT_EQ(prepredundantrowsarr(pm, E(h)), 0);
  EXPECT_EQ(pm->rowcnt[0], 1);
  EXPECT_EQ(pm->rowcnt[1], 1);
}

// x + y <= 3 is redundant only once x <= 1 and y <= 1 have capped its
// columns: wherever it stands in the list, it is judged on the bounds of
// the whole round, not on those it was propagated over.
TEST_F(LpRedund, ARowIsJudgedOnTheBoundsOfTheWholeRound) {
  struct Case {
    const char *order;
    std::vector<double> a;
    int wide;
  } cases[] = {
      {"the wide row first", {1, 1, 1, 0, 0, 1}, 0},
      {"the wide row last", {1, 0, 0, 1, 1, 1}, 2},
      {"the wide row between", {1, 0, 1, 1, 0, 1}, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.order);
    std::vector<double> rhs = {1, 1, 1};
    rhs[c.wide] = 3;
    TVKmodel *h = load(3, 2, c.a, "<<<", rhs, {-1, -1}, {0, 0}, {10, 10});
    PresolveModel *pm = ready(h);
    ASSERT_NE(pm, nullptr);
    ASSERT_EQ(prepredundantrowsarr(pm, E(h)), 0);
    for (int r = 0; r < 3; r++) EXPECT_EQ(pm->rowcnt[r], r == c.wide ? -2 : 1) << "row " << r;
    EXPECT_EQ(pm->nrowsdel, 1);
  }
}

// The sides a row can move. An inequality moves one side of each column,
// from its minimum: the upper bound of a column with a positive entry, the
// lower bound of one with a negative entry. An equation moves both, the
// other side from its maximum. With one infinite contribution to an
// activity only the column that brings it gets a bound from it.
TEST_F(LpRedund, ARowMovesTheSidesItsActivitiesBound) {
  struct Case {
    const char *what;
    char sense;
    double ax, ay, rhs;
    double xlb, xub, ylb, yub;
    double wxlb, wxub, wylb, wyub;
    int changes;
  } cases[] = {
      // minimum 0 - 10 + 6 = -4: x <= 4 and y >= 6.
      {"x - y <= -6", '<', 1, -1, -6, 0, 10, 0, 10, 0, 4, 6, 10, 2},
      // x below without limit: the minimum lacks only x, x <= 4 - 0.
      {"x + y <= 4, x free below", '<', 1, 1, 4, -1e30, 10, 0, 1, -1e30, 4, 0, 1, 1},
      // x above without limit enters the minimum through -x: x >= -4.
      {"-x + y <= 4, x free above", '<', -1, 1, 4, -10, 1e30, 0, 1, -4, 1e30, 0, 1, 1},
      {"two infinite contributions", '<', 1, 1, 4, -1e30, 10, -1e30, 1, -1e30, 10, -1e30, 1, 0},
      // minimum -4: x <= 4, then y <= 4; the maximum 16 bounds nothing.
      {"x + y = 4", '=', 1, 1, 4, 0, 10, 0, 10, 0, 4, 0, 4, 2},
      // minimum -14, maximum 6: x >= 10 - 6 and y <= 0 + 6.
      {"x - y = 4", '=', 1, -1, 4, 0, 10, 0, 10, 4, 10, 0, 6, 2},
      // the maximum -2 lacks only x's term: x >= 2; the minimum -12 gives
      // x <= 12.
      {"x + y = 12, x unbounded above", '=', 1, 1, 12, 0, 1e30, 0, 10, 2, 12, 0, 10, 2},
      // the same with x negated: x <= -2 from the maximum, x >= -12.
      {"-x + y = 12, x unbounded below", '=', -1, 1, 12, -1e30, 0, 0, 10, -12, -2, 0, 10, 2},
      // 5e-9 passes the size test of a row of range about 10 but moves
      // nothing: z keeps [0, 10]; x <= 1 and x >= 10 - 9.00000005.
      {"5e-9 z + x = 1", '=', 5e-9, 1, 1, 0, 10, 0, 10, 0, 10, 0.99999995, 1, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    char sense[2] = {c.sense, 0};
    TVKmodel *h = load(1, 2, {c.ax, c.ay}, sense, {c.rhs}, {0, 0}, {c.xlb, c.ylb}, {c.xub, c.yub});
    PresolveModel *pm = ready(h);
    ASSERT_NE(pm, nullptr);
    Bounds b = propagate(pm);
    ASSERT_EQ(b.rc, 0);
    EXPECT_EQ(b.changes, c.changes);
    EXPECT_NEAR(b.lb[0], c.wxlb, 1e-12);
    EXPECT_NEAR(b.ub[0], c.wxub, 1e-12);
    EXPECT_NEAR(b.lb[1], c.wylb, 1e-12);
    EXPECT_NEAR(b.ub[1], c.wyub, 1e-12);
  }
}

TEST_F(LpRedund, EmptyRowsGoUnlessTheirSideCannotHold) {
  struct Case {
    char sense;
    double rhs;
    int result;
  } cases[] = {{'=', 3e-6, 3}, {'=', 5e-7, 0}, {'<', -3e-6, 3}, {'<', 4, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.sense << " " << c.rhs);
    char s[3] = {'<', c.sense, 0};
    TVKmodel *h = load(2, 1, {1, 0}, s, {4, c.rhs}, {-1}, {0}, {10});
    PresolveModel *pm = ready(h);
    ASSERT_NE(pm, nullptr);
    EXPECT_EQ(prepredundantrowsarr(pm, E(h)), c.result);
    if (c.result == 3) {
      EXPECT_EQ(pm->verdict[0], 1);
    } else {
      EXPECT_EQ(pm->rowcnt[1], -1);
    }
  }
}

TEST_F(LpRedund, ARowThatPropagatedBoundsCannotSatisfyIsInfeasible) {
  // y <= 1 propagates; then x + y >= 12 cannot hold with x <= 10.
  TVKmodel *h = load(2, 2, {0, 1, 1, 1}, "<>", {1, 12}, {1, 1}, {0, 0}, {10, 10});
  PresolveModel *pm = ready(h);
  ASSERT_NE(pm, nullptr);
  EXPECT_EQ(prepredundantrowsarr(pm, E(h)), 3);
  EXPECT_EQ(pm->verdict[0], 1);
  EXPECT_EQ(pm->verdict[2], 1);
}

TEST_F(LpRedund, SmallCoefficientsAndWideRowsDoNotPropagate) {
  struct Case {
    const char *name;
    double a;
    const char *sense;
    double xub, zub;
    double expectzub, expectxub;
  } cases[] = {
      // 5e-8 z + x <= 1: the row's range 1002.5 makes 5e-8 too small to use.
      {"a small coefficient in a wide row", 5e-8, "<", 1000, 5e7, 5e7, 1},
      {"the same coefficient in a narrow row", 5e-8, "<", 10, 5e7, 2e7, 1},
      // 2z + x = 1 with z up to 2e13: the range exceeds 1e13.
      {"a row wider than 1e13", 2, "=", 10, 2e13, 2e13, 10},
      {"a row narrower than 1e13", 2, "=", 10, 1e12, 0.5, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TVKmodel *h = load(1, 2, {c.a, 1}, c.sense, {1}, {-1, -1}, {0, 0}, {c.zub, c.xub});
    PresolveModel *pm = ready(h);
    ASSERT_NE(pm, nullptr);
    Bounds b = propagate(pm);
    ASSERT_EQ(b.rc, 0);
    EXPECT_DOUBLE_EQ(b.ub[0], c.expectzub);
    EXPECT_DOUBLE_EQ(b.ub[1], c.expectxub);
  }
}

TEST_F(LpRedund, RedundantRowsRemovedAloneKeepTheOptimum) {
  tvktest::LpShape shape;
  shape.pslackrow = 0.35;
  shape.psingleton = 0.25;
  tvktest::Reduced r = tvktest::randomlps(*this, shape, 250, 21, [](PresolveModel *pm, Env *env) {
    return prepredundantrowsarr(pm, env);
  });
  EXPECT_GT(r.instances, 100);
  EXPECT_GT(r.reduced, 50);
  EXPECT_GT(r.infeasible, 5);
}

}  // namespace
