// Row and column clean-up of the LP presolve on the compressed working
// model: empty and redundant rows, negligible coefficients and the cap
// that protects them, empty columns at the bound their cost prefers,
// columns whose bounds have met, and random LPs reduced by each operation
// alone and checked against their optimality conditions.
#include <gtest/gtest.h>

#include <vector>

#include "lpcheck.h"
#include "prepfixture.h"
#include "presolve/prepred.h"
#include "presolve/prepstubs.h"
#include "presolve/redlog.h"

namespace {

using namespace tvk;

struct LpClean : PrepTest {
  PresolveModel *ready(TVKmodel *h) {
    PresolveModel *pm = build(h, 0);
    if (pm) prepcomputeactivityarr(pm, E(h), 0, nullptr);
    return pm;
  }
  static bool rowhas(const PresolveModel *pm, int r, int j) {
    for (auto &[c, v] : arrayrow(pm, r))
      if (c == j) return true;
    return false;
  }
  static bool colhas(const PresolveModel *pm, int j, int r) {
    for (auto &[i, v] : arraycol(pm, j))
      if (i == r) return true;
    return false;
  }
};

TEST_F(LpClean, EmptyRowsGoUnlessTheirSideCannotHold) {
  const double tol = 1e-6;
  struct Case {
    char sense;
    double rhs;
    int result;
  } cases[] = {{'<', -0.5 * tol, 0}, {'<', -2 * tol, 3}, {'=', 2 * tol, 3}, {'=', 0.5 * tol, 0}, {'=', -2 * tol, 3}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.sense << " " << c.rhs);
    char s[3] = {'<', c.sense, 0};
    TVKmodel *h = load(2, 1, {1, 0}, s, {4, c.rhs}, {-1}, {0}, {10});
    PresolveModel *pm = ready(h);
    ASSERT_NE(pm, nullptr);
    EXPECT_EQ(prepcleanrowsarr(pm, E(h), 0), c.result);
    if (c.result == 3) {
      EXPECT_EQ(pm->verdict[0], 1);
    } else {
      EXPECT_EQ(pm->rowcnt[1], -1);
      EXPECT_EQ(pm->nrowsdel, 1);
    }
  }
}

TEST_F(LpClean, ARowThatCannotBindGoesAndAnEquationOnlyWhenBothSidesHold) {
  struct Case {
    const char *name;
    char sense;
    double ylb, yub;
    bool removed;
  } cases[] = {
      {"x + y <= 10 over [0, 5]^2", '<', 0, 5, true},
      {"x + y = 10 over [0, 5]^2", '=', 0, 5, false},
      {"x + y = 10 with y unbounded below", '=', -1e30, 5, false},
      {"x + y = 10 with both at 5", '=', 5, 5, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    char s[2] = {c.sense, 0};
    double xlb = c.ylb == 5 ? 5 : 0;
    TVKmodel *h = load(1, 2, {1, 1}, s, {10}, {1, 1}, {xlb, c.ylb}, {5, c.yub});
    PresolveModel *pm = ready(h);
    ASSERT_NE(pm, nullptr);
    ASSERT_EQ(prepcleanrowsarr(pm, E(h), 0), 0);
    EXPECT_EQ(pm->rowcnt[0], c.removed ? -2 : 2);
    EXPECT_EQ(pm->colcnt[0], c.removed ? 0 : 1);
  }
}

TEST_F(LpClean, ANegligibleCoefficientLeavesBothSidesAndItsLowerBoundMovesToTheSide) {
  // 1e-12 z + x + y <= 6 with z in [2, 3]: 1e-12 * 1 * 3 < 0.01 tol and
  // 1e-12 < 0.1 OptimalityTol.
  for (int coefs : {0, 1}) {
    SCOPED_TRACE(coefs);
    TVKmodel *h = load(1, 3, {1e-12, 1, 1}, "<", {6}, {1, -1, -1}, {2, 0, 0}, {3, 4, 4});
    PresolveModel *pm = ready(h);
    ASSERT_NE(pm, nullptr);
    ASSERT_EQ(prepcleanrowsarr(pm, E(h), coefs), 0);
    EXPECT_EQ(rowhas(pm, 0, 0), coefs == 0);
    EXPECT_EQ(colhas(pm, 0, 0), coefs == 0);
    EXPECT_EQ(pm->rowcnt[0], coefs ? 2 : 3);
    EXPECT_EQ(pm->colcnt[0], coefs ? 0 : 1);
    EXPECT_EQ(pm->ncoefmod, coefs);
    EXPECT_DOUBLE_EQ(pm->rhs[0], coefs ? 6 - 2e-12 : 6);
    // The activities are those of the row without z.
    if (coefs) {
      EXPECT_DOUBLE_EQ(pm->maxrel[0], 8 - pm->rhs[0]);
    }
  }
}

TEST_F(LpClean, OnlyLiveCoefficientsBelowTheCapWithANegligibleRangeGo) {
  // 1e-12 z + 1e-12 w + 1e-8 y + x <= 3 with w removed beforehand: z goes,
  // w's dead entry is left alone, y stays for its range (1e-8 * 1e6 * 3
  // is far above 0.01 tol) although below the cap, x stays for the cap.
  TVKmodel *h = load(1, 4, {1e-12, 1e-12, 1e-8, 1}, "<", {3}, {}, {2, 0, 0, 0}, {3, 1, 1e6, 4});
  PresolveModel *pm = ready(h);
  ASSERT_NE(pm, nullptr);
  pm->colcnt[1] = -2;
  pm->rowcnt[0]--;
  prepcomputeactivityarr(pm, E(h), 0, nullptr);
  ASSERT_EQ(prepcleanrowsarr(pm, E(h), 1), 0);
  EXPECT_FALSE(rowhas(pm, 0, 0));
  EXPECT_FALSE(colhas(pm, 0, 0));
  EXPECT_TRUE(rowhas(pm, 0, 1));
  EXPECT_EQ(pm->colcnt[1], -2);
  EXPECT_TRUE(rowhas(pm, 0, 2));
  EXPECT_TRUE(rowhas(pm, 0, 3));
  EXPECT_EQ(pm->rowcnt[0], 2);
  EXPECT_EQ(pm->colcnt[0], 0);
  EXPECT_EQ(pm->ncoefmod, 1);
  EXPECT_DOUBLE_EQ(pm->rhs[0], 3 - 2e-12);
}

TEST_F(LpClean, TheCapKeepsACoefficientOfAFixedColumnInAnLp) {
  // 0.5 z on a fixed z moves the row by nothing, but 0.5 is above the cap
  // 0.1 OptimalityTol of an LP; the cap is lifted with quadratic
  // constraints.
  for (int qc : {0, 1}) {
    SCOPED_TRACE(qc);
    TVKmodel *h = load(1, 3, {0.5, 1, 1}, "<", {6}, {1, -1, -1}, {2, 0, 0}, {2, 4, 4});
    PresolveModel *pm = ready(h);
    ASSERT_NE(pm, nullptr);
    pm->nqc = qc;  // only the count is read
    ASSERT_EQ(prepcleanrowsarr(pm, E(h), 1), 0);
    pm->nqc = 0;
    EXPECT_EQ(rowhas(pm, 0, 0), qc == 0);
    EXPECT_DOUBLE_EQ(pm->rhs[0], qc ? 5 : 6);
  }
}

TEST_F(LpClean, AnEmptyColumnGoesToTheBoundItsCostPrefers) {
  struct Case {
    double c, lb, ub;
    int result;
    double value;
    int status;
  } cases[] = {
      {2, -1e30, 4, 5, 0, 0},   {-2, 1, 1e30, 5, 0, 0},   {2, -3, 4, 0, -3, -1},  {-2, -3, 4, 0, 4, -2},
      {1e-7, -1e30, 4, 0, 4, -2}, {-1e-7, -3, 1e30, 0, -3, -1}, {0, -1e30, 1e30, 0, 0, -3}, {1e-7, 3, 3, 0, 3, -4},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "c " << c.c << " on [" << c.lb << ", " << c.ub << "]");
    TVKmodel *h = load(1, 2, {0, 1}, "<", {6}, {c.c, 1}, {c.lb, 0}, {c.ub, 10});
    PresolveModel *pm = ready(h);
    ASSERT_NE(pm, nullptr);
    pm->objconst = 1;
    ASSERT_EQ(pm->colcnt[0], 0);
    EXPECT_EQ(prepemptycolsarr(pm, E(h)), c.result);
    if (c.result == 5) {
      EXPECT_EQ(pm->verdict[0], 0);
      EXPECT_EQ(pm->colcnt[0], 0);
      continue;
    }
    EXPECT_EQ(pm->colcnt[0], -1);
    EXPECT_EQ(pm->obj[0], 0);
    EXPECT_DOUBLE_EQ(pm->objconst, 1 + c.c * c.value);
    EXPECT_EQ(pm->ncolsdel, 1);
    ASSERT_NE(pm->loghead, nullptr);
    auto *f = static_cast<const RedFixCol *>(pm->loghead->payload);
    EXPECT_EQ(f->val, c.value);
    EXPECT_EQ(f->status, c.status);
    EXPECT_EQ(f->cnt, 0);
  }
}

TEST_F(LpClean, AFlaggedEmptyColumnStays) {
  TVKmodel *h = load(1, 2, {0, 1}, "<", {6}, {2, 1}, {0, 0}, {4, 10});
  PresolveModel *pm = ready(h);
  ASSERT_NE(pm, nullptr);
  pm->colflags[0] = PCF_QOBJ;
  ASSERT_EQ(prepemptycolsarr(pm, E(h)), 0);
  EXPECT_EQ(pm->colcnt[0], 0);
  pm->colflags[0] = 0;
}

TEST_F(LpClean, ColumnsWhoseBoundsMetAreFixed) {
  // x with bounds 1 and 1 + 1e-11 lies in a row; its bounds have met.
  TVKmodel *h = load(1, 2, {2, 1}, "<", {6}, {1, 1}, {1, 0}, {1 + 1e-11, 10});
  PresolveModel *pm = ready(h);
  ASSERT_NE(pm, nullptr);
  ASSERT_EQ(prepemptycolsarr(pm, E(h)), 0);
  EXPECT_EQ(pm->colcnt[0], -2);
  EXPECT_NEAR(pm->rhs[0], 4, 1e-10);
  EXPECT_EQ(pm->colcnt[1], 1);
}

TEST_F(LpClean, RowsCleanedAloneKeepTheOptimum) {
  tvktest::LpShape shape;
  shape.ptinycoef = 0.1;
  shape.pslackrow = 0.3;
  shape.pempty = 0.1;
  tvktest::Reduced r = tvktest::randomlps(*this, shape, 200, 51, [](PresolveModel *pm, Env *e) {
    return prepcleanrowsarr(pm, e, 1);
  });
  EXPECT_GT(r.instances, 80);
  EXPECT_GT(r.reduced, 50);
  EXPECT_GT(r.coefs, 20);
  EXPECT_GT(r.infeasible, 3);
}

TEST_F(LpClean, EmptyColumnsFixedAloneKeepTheOptimum) {
  tvktest::LpShape shape;
  shape.density = 0.2;
  shape.pfixed = 0.15;
  tvktest::Reduced r = tvktest::randomlps(
      *this, shape, 200, 52, [](PresolveModel *pm, Env *e) { return prepemptycolsarr(pm, e); }, true);
  EXPECT_GT(r.instances, 80);
  EXPECT_GT(r.reduced, 50);
}

}  // namespace
