// Row activities and the row reductions of the linked form: tiny
// activities set to zero, empty and free rows, singleton rows into bounds,
// the row clean-up, bound tightening, integer rounding of derived bounds,
// implied-bound tests, compaction and activities at a point. Expected
// values are worked out by hand from the model data.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "prepfixture.h"
#include "presolve/prepred.h"
#include "presolve/redlog.h"

namespace {

using namespace tvk;

constexpr double INF = 1e30;

struct RowAct : PrepTest {
  // The linked working model of a model (MIP build), activities computed.
  PresolveModel *linked(TVKmodel *h) {
    PresolveModel *pm = build(h, 1);
    if (pm) prepcomputeactivity(pm, E(h), 0, nullptr);
    return pm;
  }
  // The LP build brought into the linked form.
  PresolveModel *lplinked(TVKmodel *h) {
    PresolveModel *pm = build(h, 0);
    if (!pm) return nullptr;
    EXPECT_EQ(preplink(pm, E(h)), 0);
    EXPECT_EQ(prepleavecompressedform(E(h), pm), 0);
    prepcomputeactivity(pm, E(h), 0, nullptr);
    return pm;
  }
};

TEST_F(RowAct, AMaximumActivityJustBelowTheSideBecomesZero) {
  // x <= 1 with x in [0, 1 - 5e-14]: the maximum minus the side is about
  // -5e-14, within 1e-13 of the side's magnitude.
  TVKmodel *h = load(1, 1, {1}, "<", {1}, {}, {0}, {1 - 5e-14});
  PresolveModel *pm = linked(h);
  EXPECT_EQ(pm->maxrel[0], 0.0);
  EXPECT_EQ(pm->minrel[0], -1.0);
  TVKmodel *g = load(1, 1, {1}, "<", {1}, {}, {0}, {1 - 5e-13});
  PresolveModel *qm = linked(g);
  EXPECT_LT(qm->maxrel[0], 0.0);
}

TEST_F(RowAct, EmptyRowsMustHoldAndFreeRowsGo) {
  // r0 and r1 empty with side 0, r2 free; then an empty equation r0 = 1e-3.
  TVKmodel *h = load(3, 1, {0, 0, 1}, "<<<", {0, 0, 1e21}, {}, {0}, {1});
  PresolveModel *pm = linked(h);
  EXPECT_EQ(prepremoveemptyrows(pm, E(h)), 0);
  EXPECT_EQ(pm->rowcnt[0], -1);
  EXPECT_EQ(pm->rowcnt[1], -1);
  EXPECT_EQ(pm->rowcnt[2], -2);
  EXPECT_EQ(pm->colcnt[0], 0);
  EXPECT_EQ(pm->nrowsdel, 3);
  TVKmodel *g = load(2, 1, {0, 1}, "=<", {1e-3, 2}, {}, {0}, {1});
  PresolveModel *qm = linked(g);
  EXPECT_EQ(prepremoveemptyrows(qm, E(g)), 3);
  EXPECT_EQ(qm->verdict[0], 0);
}

TEST_F(RowAct, TheEmptyRowStepVisitsOnlyLiveRows) {
  // r0 was used for an elimination and r1 removed before; both hold no
  // live entry and a side an empty row could not meet. Only r2 is live
  // and empty (r3 keeps the column's entry): one row removed, no verdict.
  TVKmodel *h = load(4, 1, {0, 0, 0, 1}, "<=<<", {-5, 2, 0, 1}, {}, {0}, {1});
  PresolveModel *pm = linked(h);
  pm->rowcnt[0] = -3;
  pm->rowcnt[1] = -1;
  int before = pm->nrowsdel;
  EXPECT_EQ(prepremoveemptyrows(pm, E(h)), 0);
  EXPECT_EQ(pm->rowcnt[0], -3);
  EXPECT_EQ(pm->rowcnt[1], -1);
  EXPECT_EQ(pm->rowcnt[2], -1);
  EXPECT_EQ(pm->nrowsdel, before + 1);
}

TEST_F(RowAct, ASingletonRowBecomesABound) {
  // 2x <= 4 with x in [0, 10] gives x <= 2 and goes.
  TVKmodel *h = load(1, 1, {2}, "<", {4}, {1}, {0}, {10});
  PresolveModel *pm = linked(h);
  int changes = 0;
  int32_t row = 0;
  ASSERT_EQ(prepsingletonrows(pm, E(h), 1, &row, &changes), 0);
  EXPECT_EQ(pm->ub[0], 2.0);
  EXPECT_EQ(pm->rowcnt[0], -1);
  EXPECT_EQ(pm->colcnt[0], 0);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(pm->nrowsdel, 1);
  // With x in [3, 10] the row cannot hold: its minimum activity 6 - 4 = 2
  // is beyond the tolerance.
  TVKmodel *g = load(1, 1, {2}, "<", {4}, {1}, {3}, {10});
  PresolveModel *qm = linked(g);
  EXPECT_EQ(prepsingletonrows(qm, E(g), 1, &row, &changes), 3);
  EXPECT_EQ(qm->verdict[0], 0);
}

TEST_F(RowAct, AnEqualitySingletonFixesItsColumnAndIsLoggedOnlyForTheLp) {
  for (int lp : {1, 0}) {
    SCOPED_TRACE(lp ? "LP build" : "MIP build");
    // r0: 4x = 2 fixes x at 0.5; r1: x + y <= 3 is left with y <= 2.5,
    // a singleton row met later in the same sweep.
    TVKmodel *h = load(2, 2, {4, 0, 1, 1}, "=<", {2, 3}, {1, 1}, {0, 0}, {10, 10});
    PresolveModel *pm = lp ? lplinked(h) : linked(h);
    int changes = 0;
    ASSERT_EQ(prepsingletonrows(pm, E(h), -1, nullptr, &changes), 0);
    EXPECT_EQ(pm->lb[0], 0.5);
    EXPECT_EQ(pm->ub[0], 0.5);
    EXPECT_EQ(pm->colcnt[0], -2);
    EXPECT_EQ(pm->rhs[1], 2.5);
    EXPECT_EQ(pm->ub[1], 2.5);
    EXPECT_EQ(pm->rowcnt[1], -1);
    int singles = 0, fixes = 0;
    for (const ReductionRec *r = pm->loghead; r; r = r->next) {
      singles += r->type == RED_SINGLETON;
      fixes += r->type == RED_FIXCOL;
    }
    EXPECT_EQ(singles, 2 * lp);
    EXPECT_EQ(fixes, 1);
  }
}

TEST_F(RowAct, TheCleanUpDropsANegligibleCoefficient) {
  // Ten columns in [0, 100]; the last one, in [2, 3], enters with 1e-12.
  std::vector<double> a(10, 1.0), lb(10, 0.0), ub(10, 100.0);
  a[9] = 1e-12;
  lb[9] = 2;
  ub[9] = 3;
  TVKmodel *h = load(1, 10, a, "<", {50}, {}, lb, ub);
  PresolveModel *pm = linked(h);
  ASSERT_EQ(prepcleanrows(pm, E(h)), 0);
  EXPECT_EQ(pm->rowcnt[0], 9);
  EXPECT_EQ(pm->colcnt[9], 0);
  EXPECT_EQ(pm->rhs[0], 50 - 2e-12);
  EXPECT_EQ(pm->ncoefmod, 1);
  EXPECT_NEAR(pm->maxrel[0], 900 - (50 - 2e-12), 1e-12);
}

TEST_F(RowAct, TheCleanUpRemovesRedundantRows) {
  // x + y <= 30 over [0, 10]^2 cannot bind.
  TVKmodel *h = load(2, 2, {1, 1, 1, -1}, "<<", {30, 1}, {}, {0, 0}, {10, 10});
  PresolveModel *pm = linked(h);
  ASSERT_EQ(prepcleanrows(pm, E(h)), 0);
  EXPECT_EQ(pm->rowcnt[0], -2);
  EXPECT_EQ(pm->rowcnt[1], 2);
  EXPECT_EQ(pm->colcnt[0], 1);
  EXPECT_EQ(pm->nrowsdel, 1);
}

TEST_F(RowAct, BoundsAreTightenedFromActivitiesUnlessNumericFocusForbids) {
  struct Case {
    int focus;
    double ub;
  } cases[] = {{0, 1.0}, {2, 10.0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.focus);
    // x + y <= 1 over [0, 10]^2: both columns are at most 1.
    TVKmodel *h = load(1, 2, {1, 1}, "<", {1}, {}, {0, 0}, {10, 10});
    E(h)->NumericFocus = c.focus;
    PresolveModel *pm = linked(h);
    ASSERT_EQ(preptightenbounds(pm, E(h)), 0);
    EXPECT_EQ(pm->ub[0], c.ub);
    EXPECT_EQ(pm->ub[1], c.ub);
    EXPECT_EQ(pm->nbndtight, c.focus == 0 ? 2 : 0);
    if (c.focus == 0) {
      EXPECT_EQ(pm->maxrel[0], 1.0);
    }
  }
  // x + y <= -1 over the positive box is infeasible.
  TVKmodel *g = load(1, 2, {1, 1}, "<", {-1}, {}, {0, 0}, {10, 10});
  PresolveModel *qm = linked(g);
  EXPECT_EQ(preptightenbounds(qm, E(g)), 3);
}

TEST_F(RowAct, DerivedIntegerBoundsAreRoundedAgainstTheirCoefficient) {
  TVKmodel *h = load(1, 1, {1}, "<", {1}, {}, {}, {});
  Env *e = E(h);
  double lo = 2.3, hi = 7.7;
  preproundintbounds(e, &lo, &hi, 1e-7);  // 0.3 x 1e-7 is within 0.1 FeasibilityTol
  EXPECT_EQ(lo, 2.0);
  EXPECT_EQ(hi, 8.0);
  lo = 2.3, hi = 7.7;
  preproundintbounds(e, &lo, &hi, 1.0);
  EXPECT_EQ(lo, 3.0);
  EXPECT_EQ(hi, 7.0);
  lo = 2.000001, hi = 6.999999;  // within IntFeasTol of an integer
  preproundintbounds(e, &lo, &hi, 1.0);
  EXPECT_EQ(lo, 2.0);
  EXPECT_EQ(hi, 7.0);
}

TEST_F(RowAct, ABoundIsImpliedByARowThatForcesIt) {
  // r0: x - y = 0 with y in [1, 4]: x >= 1 and x <= 4 hold whatever x's
  // own bounds are.
  TVKmodel *h = load(1, 2, {1, -1}, "=", {0}, {}, {1, 1}, {4, 4});
  PresolveModel *pm = linked(h);
  EXPECT_EQ(preplowerimplied(pm, E(h), 0, nullptr), 1);
  EXPECT_EQ(prepupperimplied(pm, E(h), 0, nullptr), 1);
  TVKmodel *g = load(1, 2, {1, -1}, "=", {0}, {}, {2, 1}, {3, 4});
  PresolveModel *qm = linked(g);
  EXPECT_EQ(preplowerimplied(qm, E(g), 0, nullptr), 0);
  EXPECT_EQ(prepupperimplied(qm, E(g), 0, nullptr), 0);
}

TEST_F(RowAct, CompactionUnlinksDeadNodes) {
  TVKmodel *h = load(2, 2, {1, 1, 1, 1}, "<<", {5, 5}, {}, {0, 0}, {1, 1});
  PresolveModel *pm = linked(h);
  int64_t before = pm->nnz, freebefore = pm->freecount;
  PresolveNz *dead = pm->rowhead[0];  // a deleted node of row 0
  pm->colcnt[dead->col]--;
  pm->rowcnt[0]--;
  dead->col = -1;
  prepcompactnzlists(pm, 1);
  EXPECT_EQ(pm->nnz, before - 1);
  EXPECT_EQ(pm->freecount, freebefore + 1);
  EXPECT_EQ(linkedrow(pm, 0).size(), 1u);
  int walked = 0;
  for (PresolveNz *z = pm->rowhead[0]; z; z = z->nextinrow) walked++;
  EXPECT_EQ(walked, 1);
}

TEST_F(RowAct, TheActivityAtAPointStopsAtInfiniteValues) {
  int32_t cols[] = {0, 1, 2, -1}, cnt[] = {1, 1, -2};
  double coefs[] = {2, -1, 5, 9};
  double x[] = {3, 4, 100};
  int32_t marks[3] = {0, 0, 0}, collect[3];
  int n = 0;
  EXPECT_EQ(prepactivityatpoint(4, cols, coefs, cnt, x, marks, collect, &n, nullptr), 2.0);
  EXPECT_EQ(n, 2);  // the removed column and the negative index are skipped
  double far[] = {1e30, 4, 0};
  EXPECT_EQ(prepactivityatpoint(4, cols, coefs, cnt, far, nullptr, nullptr, nullptr, nullptr), 1e100);
  double low[] = {3, -1e30, 0};
  EXPECT_EQ(prepactivityatpoint(4, cols, coefs, cnt, low, nullptr, nullptr, nullptr, nullptr), 1e100);
}

}  // namespace
