// Fixing of columns with a tiny range on the compressed working model: the
// automatic mode's size rule, the row and objective budgets that accept or
// reject each candidate, the value a fixed column takes, and random LPs with nearly
// fixed columns reduced by the operation alone and checked against their
// optimality conditions.
#include <gtest/gtest.h>

#include <vector>

#include "lpcheck.h"
#include "prepfixture.h"
#include "presolve/prepred.h"
#include "presolve/prepstubs.h"
#include "presolve/redlog.h"

namespace {

using namespace tvk;

struct LpFixRange : PrepTest {
  PresolveModel *ready(TVKmodel *h) {
    PresolveModel *pm = build(h, 0);
    if (pm) prepcomputeactivityarr(pm, E(h), 0, nullptr);
    return pm;
  }
  // n columns without entries or cost of range 1e-9 and one ordinary
  // column in a row, so that the model keeps a row.
  TVKmodel *manytiny(int n) {
    std::vector<double> a(n + 1, 0.0), obj(n + 1, 0.0), lb(n + 1, 0.0), ub(n + 1, 1e-9);
    obj[n] = 1;
    a[n] = 1;
    ub[n] = 10;
    return load(1, n + 1, a, "<", {5}, obj, lb, ub);
  }
};

TEST_F(LpFixRange, TheAutomaticModeWaitsForTenThousandColumns) {
  struct Case {
    int n;
    int intbasis;
    int fixed;
  } cases[] = {{9998, -1, 0}, {9999, -1, 9999}, {9999, 1, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.n + 1 << " columns, IntBasis " << c.intbasis);
    TVKmodel *h = manytiny(c.n);
    ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "TORV_PAR_INTBASIS", c.intbasis), 0);
    PresolveModel *pm = ready(h);
    ASSERT_NE(pm, nullptr);
    ASSERT_EQ(prepfixsmallrange(pm, E(h)), 0);
    EXPECT_EQ(pm->ncolsdel, c.fixed);
    EXPECT_EQ(redlogcount(pm->loghead), c.fixed);
    if (c.fixed) {
      EXPECT_EQ(pm->colcnt[0], -2);
      EXPECT_EQ(pm->collen[0], -1);
      EXPECT_DOUBLE_EQ(pm->maxfixrange, 1e-9);
    }
    EXPECT_EQ(pm->colcnt[c.n], 1);
  }
}

TEST_F(LpFixRange, TheRowBudgetAcceptsCandidatesInOrderOfTheirRange) {
  // One row with x (range 5e-8, coefficient 3) and y (range 1e-7,
  // coefficient 1): x moves the row by 1.5e-7 <= 2e-7 and is fixed; y
  // would bring it to 2.5e-7 and stays.
  TVKmodel *h = load(1, 3, {3, 1, 1}, "<", {4}, {1, 1, 1}, {1, 0, 0}, {1 + 5e-8, 1e-7, 10});
  ASSERT_EQ(TVKsetdblparam(TVKgetenv(h), "TORV_PAR_FIXTOL", 1e-7), 0);
  PresolveModel *pm = ready(h);
  ASSERT_NE(pm, nullptr);
  ASSERT_EQ(prepfixsmallrange(pm, E(h)), 0);
  EXPECT_EQ(pm->colcnt[0], -2);
  EXPECT_EQ(pm->colcnt[1], 1);
  EXPECT_EQ(pm->rowcnt[0], 2);
  EXPECT_DOUBLE_EQ(pm->rhs[0], 4 - 3 * 1.0);
  EXPECT_DOUBLE_EQ(pm->objconst, 1.0);
  EXPECT_NEAR(pm->maxfixrange, 5e-8, 1e-15);
  ASSERT_EQ(redlogcount(pm->loghead), 1);
  EXPECT_EQ(static_cast<const RedFixCol *>(pm->loghead->payload)->val, 1.0);
}

TEST_F(LpFixRange, TheObjectiveHasABudgetLikeARow) {
  // Columns without entries: x0 (range 5e-8, cost 1e8) would move the
  // objective by 5 and stays; x1 (range 2e-8, cost 2, at 1) and x2 (range
  // 5e-8, cost 2) move it by 1.4e-7 <= 2e-7 in all and are fixed; x3
  // (range 6e-8, cost 2) would bring it to 2.6e-7 and stays.
  TVKmodel *h = load(1, 5, {0, 0, 0, 0, 1}, "<", {4}, {1e8, 2, 2, 2, 1}, {0, 1, 0, 0, 0},
                     {5e-8, 1 + 2e-8, 5e-8, 6e-8, 10});
  ASSERT_EQ(TVKsetdblparam(TVKgetenv(h), "TORV_PAR_FIXTOL", 1e-7), 0);
  PresolveModel *pm = ready(h);
  ASSERT_NE(pm, nullptr);
  ASSERT_EQ(prepfixsmallrange(pm, E(h)), 0);
  EXPECT_EQ(pm->colcnt[0], 0);
  EXPECT_EQ(pm->colcnt[1], -2);
  EXPECT_EQ(pm->colcnt[2], -2);
  EXPECT_EQ(pm->colcnt[3], 0);
  EXPECT_EQ(pm->colcnt[4], 1);
  EXPECT_DOUBLE_EQ(pm->objconst, 2.0);
  EXPECT_EQ(redlogcount(pm->loghead), 2);
}

TEST_F(LpFixRange, AFixedColumnTakesZeroOrItsBoundNearerZero) {
  struct Case {
    double lb, ub, value;
  } cases[] = {{-2e-9, 3e-9, 0}, {5, 5 + 1e-9, 5}, {-5 - 1e-9, -5, -5}, {0, 5e-9, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "[" << c.lb << ", " << c.ub << "]");
    TVKmodel *h = load(1, 2, {1, 1}, "<", {20}, {2, 1}, {c.lb, 0}, {c.ub, 10});
    ASSERT_EQ(TVKsetdblparam(TVKgetenv(h), "TORV_PAR_FIXTOL", 1e-7), 0);
    PresolveModel *pm = ready(h);
    ASSERT_NE(pm, nullptr);
    ASSERT_EQ(prepfixsmallrange(pm, E(h)), 0);
    ASSERT_EQ(pm->colcnt[0], -2);
    EXPECT_EQ(static_cast<const RedFixCol *>(pm->loghead->payload)->val, c.value);
    EXPECT_DOUBLE_EQ(pm->objconst, 2 * c.value);
    EXPECT_DOUBLE_EQ(pm->rhs[0], 20 - c.value);
  }
}

TEST_F(LpFixRange, SmallTolerancesFixNothing) {
  for (double fixtol : {1e-10, 0.0}) {
    SCOPED_TRACE(fixtol);
    TVKmodel *h = load(1, 2, {1, 1}, "<", {20}, {2, 1}, {0, 0}, {1e-11, 10});
    ASSERT_EQ(TVKsetdblparam(TVKgetenv(h), "TORV_PAR_FIXTOL", fixtol), 0);
    PresolveModel *pm = ready(h);
    ASSERT_NE(pm, nullptr);
    ASSERT_EQ(prepfixsmallrange(pm, E(h)), 0);
    EXPECT_EQ(pm->ncolsdel, 0);
  }
}

TEST_F(LpFixRange, NearlyFixedColumnsFixedAloneKeepTheOptimum) {
  ASSERT_EQ(TVKsetdblparam(env, "TORV_PAR_FIXTOL", 1e-7), 0);
  tvktest::LpShape shape;
  shape.ptinyrange = 0.3;
  // The fixings together may cost up to twice the tolerance.
  tvktest::Reduced r = tvktest::randomlps(
      *this, shape, 200, 31, [](PresolveModel *pm, Env *e) { return prepfixsmallrange(pm, e); }, false, 1e-5);
  EXPECT_GT(r.instances, 80);
  EXPECT_GT(r.reduced, 50);
}

}  // namespace
