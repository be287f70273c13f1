// The elementary reductions of the working model: fixing columns with the
// row activities kept current, outward rounding, nearly fixed columns,
// implied bounds and substitution, in the compressed and the linked form.
// Expected activities are computed by hand from the model data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "prepfixture.h"
#include "presolve/prepred.h"
#include "presolve/redlog.h"

namespace {

using namespace tvk;

constexpr double INF = 1e30;

struct PrepRed : PrepTest {
  WorkCounter counter{};
  void SetUp() override {
    PrepTest::SetUp();
    workcounterinit(&counter, 0);
  }
  // The working model of a model, activities computed.
  PresolveModel *ready(TVKmodel *h, int mode) {
    PresolveModel *pm = build(h, mode, &counter);
    if (!pm) return nullptr;
    if (pm->compressed)
      prepcomputeactivityarr(pm, E(h), 0, nullptr);
    else
      prepcomputeactivity(pm, E(h), 0, nullptr);
    return pm;
  }
  struct Activity {
    int maxinf, mininf;
    double maxrel, minrel;
  };
  static Activity activity(const PresolveModel *pm, int r) {
    return {pm->maxinf[r], pm->mininf[r], pm->maxrel[r], pm->minrel[r]};
  }
};

void expectactivity(const PrepRed::Activity &a, int maxinf, double maxrel, int mininf, double minrel) {
  EXPECT_EQ(a.maxinf, maxinf);
  EXPECT_EQ(a.mininf, mininf);
  EXPECT_NEAR(a.maxrel, maxrel, 1e-12);
  EXPECT_NEAR(a.minrel, minrel, 1e-12);
}

// r0: x0 + 2 x1 <= 4, r1: x0 - x1 >= -1 (held as -x0 + x1 <= 1); x in [0, 3],
// costs 1 and -2.
TVKmodel *twobytwo(PrepRed &t) {
  return t.load(2, 2, {1, 2, 1, -1}, "<>", {4, -1}, {1, -2}, {0, 0}, {3, 3});
}

TEST_F(PrepRed, FixingAColumnKeepsTheActivitiesOfItsRows) {
  for (int mode : {0, 1}) {
    SCOPED_TRACE(mode == 0 ? "compressed" : "linked");
    TVKmodel *h = twobytwo(*this);
    PresolveModel *pm = ready(h, mode);
    ASSERT_NE(pm, nullptr);
    // r0: max 3 + 6 - 4 = 5, min 0 - 4; r1 (-x0 + x1 <= 1): max 3 - 1, min -3 - 1.
    expectactivity(activity(pm, 0), 0, 5, 0, -4);
    expectactivity(activity(pm, 1), 0, 2, 0, -4);
    int rc = mode == 0 ? prepfixcolarr(E(h), pm, 0, 1, 1.0, INF) : prepfixcol(E(h), pm, 0, 1, 1.0, INF);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(pm->colcnt[0], -2);
    EXPECT_EQ(pm->rhs[0], 3.0);
    EXPECT_EQ(pm->rhs[1], 2.0);
    EXPECT_EQ(pm->rowcnt[0], 1);
    EXPECT_EQ(pm->objconst, 1.0);
    EXPECT_EQ(pm->obj[0], 0.0);
    // Only x1 is left: r0 2 x1 <= 3, r1 x1 <= 2.
    expectactivity(activity(pm, 0), 0, 3, 0, -3);
    expectactivity(activity(pm, 1), 0, 1, 0, -2);
    EXPECT_EQ(pm->ncolsdel, 1);
    ASSERT_NE(pm->loghead, nullptr);
    EXPECT_EQ(pm->loghead->type, RED_FIXCOL);
  }
}

TEST_F(PrepRed, FixingWithoutRecordLeavesAnEmptyFixedColumn) {
  TVKmodel *h = twobytwo(*this);
  PresolveModel *pm = ready(h, 0);
  ASSERT_EQ(prepfixcolarr(E(h), pm, 1, 0, 2.0, INF), 0);
  EXPECT_EQ(pm->colcnt[1], 0);
  EXPECT_EQ(pm->collen[1], 0);
  EXPECT_EQ(pm->lb[1], 2.0);
  EXPECT_EQ(pm->ub[1], 2.0);
  EXPECT_EQ(pm->loghead, nullptr);
  // The rows no longer name the column.
  for (int r = 0; r < 2; r++)
    for (auto &[j, a] : arrayrow(pm, r)) EXPECT_NE(j, 1) << "row " << r;
  EXPECT_EQ(pm->rhs[0], 0.0);
  EXPECT_EQ(pm->rhs[1], -1.0);
}

TEST_F(PrepRed, ASemiContinuousColumnIsFixedWithoutARecord) {
  TVKmodel *h = twobytwo(*this);
  PresolveModel *pm = ready(h, 1);
  pm->colflags[0] |= PCF_SEMI;
  prepsetstackmode(pm->stacks, 2);
  prepstartsweep(pm->stacks, pm);
  prepstartsweep(pm->stacks, pm);  // nothing was touched: list 2 is empty now
  ASSERT_EQ(prepfixcol(E(h), pm, 0, 1, 1.0, INF), 0);
  EXPECT_EQ(pm->loghead, nullptr);
  EXPECT_EQ(pm->colcnt[0], 0);
  EXPECT_TRUE(linkedcol(pm, 0).empty());
  EXPECT_EQ(pm->lb[0], 1.0);
  int n = 0;
  int32_t *cols = nullptr;
  prepgetcolstackall(pm->stacks, &n, &cols);
  EXPECT_NE(std::find(cols, cols + n, 0), cols + n);
}

TEST_F(PrepRed, AnEmptyColumnFixedWithRecordLogsNoEntries) {
  // Column 2 has no entries.
  TVKmodel *h = load(1, 3, {1, 1, 0}, "<", {5}, {1, 1, 4}, {0, 0, 2}, {3, 3, 6});
  PresolveModel *pm = ready(h, 1);
  ASSERT_EQ(prepfixcol(E(h), pm, 2, 1, 2.0, INF), 0);
  EXPECT_EQ(pm->colcnt[2], -2);
  EXPECT_EQ(pm->lb[2], 2.0);
  EXPECT_EQ(pm->ub[2], 2.0);
  ASSERT_NE(pm->loghead, nullptr);
  ASSERT_EQ(pm->loghead->type, RED_FIXCOL);
  auto *rec = static_cast<RedFixCol *>(pm->loghead->payload);
  EXPECT_EQ(rec->col, 2);
  EXPECT_EQ(rec->val, 2.0);
  EXPECT_EQ(rec->full ? rec->cnt : 0, 0);
  EXPECT_EQ(pm->objconst, 8.0);
}

TEST_F(PrepRed, ABoundToInfinityAndBackRestoresTheActivity) {
  for (int mode : {0, 1}) {
    SCOPED_TRACE(mode);
    // r0: 2 x0 + x1 <= 10, x0 in [0, 5], x1 in [0, 1].
    TVKmodel *h = load(1, 2, {2, 1}, "<", {10}, {}, {0, 0}, {5, 1});
    PresolveModel *pm = ready(h, mode);
    Activity before = activity(pm, 0);
    expectactivity(before, 0, 1, 0, -10);
    double w = counter.work;
    auto update = [&](double ol, double ou, double nl, double nu) {
      if (mode == 0)
        prepupdateactivityarr(pm, 0, ol, ou, nl, nu, INF);
      else
        prepupdateactivity(pm, 0, ol, ou, nl, nu, INF);
    };
    update(0, 5, 0, 5);
    EXPECT_EQ(counter.work, w) << "no bound moved, nothing charged";
    update(0, 5, 0, INF);
    expectactivity(activity(pm, 0), 1, -9, 0, -10);
    update(0, INF, 0, 5);
    Activity after = activity(pm, 0);
    EXPECT_EQ(after.maxinf, before.maxinf);
    EXPECT_EQ(after.maxrel, before.maxrel);
    EXPECT_GT(counter.work, w);
  }
}

TEST_F(PrepRed, ActivitySumsAreRoundedOutward) {
  // r0: x0 + x1 <= 0 and r1: -x0 - x1 <= 0 with x0 at 0.1 and x1 at 0.2:
  // every activity adds 0.1 and 0.2.
  TVKmodel *h = load(2, 2, {1, 1, -1, -1}, "<<", {0, 0}, {}, {0.1, 0.2}, {0.1, 0.2});
  PresolveModel *pm = ready(h, 0);
  double sum = 0.1 + 0.2;  // inexact: the rounded sum lies above the exact one
  EXPECT_GT(pm->maxrel[0], sum);
  EXPECT_LE(pm->minrel[0], 0.3);  // 0.3 as a double lies below the exact sum
  EXPECT_LT(pm->minrel[1], -sum);
  EXPECT_GE(pm->maxrel[1], -0.3);
  // Exact sums are not moved.
  TVKmodel *g = load(1, 2, {1, 1}, "<", {0}, {}, {1, 2}, {1, 2});
  PresolveModel *qm = ready(g, 0);
  EXPECT_EQ(qm->maxrel[0], 3.0);
  EXPECT_EQ(qm->minrel[0], 3.0);
}

// Outward rounding by the two-sum error of the larger operand: the plain
// form of the rule, against which the compare-only exactness test of the
// presolve helpers is checked.
double outwardbymagnitude(double x, int direction, double v) {
  double s = x + v;
  bool xbig = std::fabs(x) >= std::fabs(v);
  double big = xbig ? x : v, small = xbig ? v : x;
  if (s - big == small) return s;
  constexpr double UP = 1.0000000000000002, DOWN = 0.9999999999999998;
  if (direction == 0) return s < 0 ? s * UP : s * DOWN;
  return s > 0 ? s * UP : s * DOWN;
}

TEST(PrepSumOutward, AgreesWithTheOutwardAddOnEveryKindOfSum) {
  const double tiny = std::ldexp(1.0, -60), big = 1e308, sub = 5e-324;
  struct Case {
    double x, v;
    bool exact;
  } cases[] = {
      {1, 2, true},
      {3, -3, true},
      {-0.0, 0.0, true},
      {-0.0, -0.0, true},
      {-5, -0.0, true},
      {0.1, 0.0, true},
      {sub, sub, true},
      {0.1, 0.2, false},
      {-0.1, -0.2, false},
      {0.2, -0.1, true},
      // Lost entirely in the sum: subtracting the small operand gives the
      // large one back, so only the test against the large one tells.
      {1, tiny, false},
      {tiny, 1, false},
      {-1, tiny, false},
      {1e16, 1, false},
      {1, 1e16, false},
      {big, big, false},
      {INFINITY, 1, false},
      {-INFINITY, -2, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << " + " << c.v);
    double up = outwardbymagnitude(c.x, 1, c.v), down = outwardbymagnitude(c.x, 0, c.v);
    double addup = c.x, adddown = c.x;
    prepaddoutward(&addup, 1, c.v);
    prepaddoutward(&adddown, 0, c.v);
    EXPECT_EQ(addup, up);
    EXPECT_EQ(adddown, down);
    EXPECT_EQ(std::signbit(addup), std::signbit(up));
    EXPECT_EQ(std::signbit(adddown), std::signbit(down));
    EXPECT_EQ(prepsumup(c.x, c.v), up);
    EXPECT_EQ(prepsumdown(c.x, c.v), down);
    EXPECT_EQ(std::signbit(prepsumup(c.x, c.v)), std::signbit(up));
    EXPECT_EQ(std::signbit(prepsumdown(c.x, c.v)), std::signbit(down));
    double s = c.x + c.v;
    EXPECT_EQ(prepsumexact(c.x, c.v, s), c.exact);
    if (c.exact) {
      EXPECT_EQ(prepsumup(c.x, c.v), s);
      EXPECT_EQ(prepsumdown(c.x, c.v), s);
    } else if (std::isfinite(s)) {
      EXPECT_GT(prepsumup(c.x, c.v), s);
      EXPECT_LT(prepsumdown(c.x, c.v), s);
    }
  }
}

// ---- Nearly fixed columns ------------------------------------------------------

TEST_F(PrepRed, ANearlyFixedColumnIsFixedAtTheValueItsCostPrefers) {
  struct Case {
    double cost, lb, ub, coef;
    bool fixed;
    double value;
  } cases[] = {
      {0, 1, 1 + 1e-14, 1e9, true, 1 + 0.5e-14},   // range below 1e-13: no look at the coefficients
      {0, 0, 1e-7, 100, false, 0},                 // 1e-7 x 100 > 1e-6: declined
      {0, -1e-8, 1e-8, 1, true, 0.0},              // 0 lies in the range
      {0, 3, 3 + 1e-9, 1, true, 3 + 0.5e-9},       // the midpoint
      {5, 2, 2 + 1e-9, 1, true, 2 + 0.5e-9},       // 5e-9 < 1e-8: the cost cannot matter
      {50, 2, 2 + 1e-9, 1, true, 2.0},             // the lower bound
      {-50, 2, 2 + 1e-9, 1, true, 2 + 1e-9},       // the upper bound
  };
  for (int mode : {0, 1}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(testing::Message() << (mode ? "linked" : "compressed") << " cost " << c.cost << " [" << c.lb << ", "
                                      << c.ub << "]");
      TVKmodel *h = load(1, 2, {c.coef, 1}, "<", {10}, {c.cost, 1}, {c.lb, 0}, {c.ub, 5});
      PresolveModel *pm = ready(h, mode);
      Env *e = E(h);
      int rc = mode ? preptryfixcol(e, pm, 0, e->FeasibilityTol) : preptryfixcolarr(e, pm, 0, e->FeasibilityTol);
      ASSERT_EQ(rc, 0);
      if (!c.fixed) {
        EXPECT_EQ(pm->colcnt[0], 1);
        EXPECT_EQ(pm->rhs[0], 10.0);
        continue;
      }
      EXPECT_EQ(pm->colcnt[0], -2);
      EXPECT_EQ(pm->rowcnt[0], 1);
      EXPECT_NEAR(pm->rhs[0], 10 - c.coef * c.value, 1e-15 * std::fabs(c.coef));
      EXPECT_DOUBLE_EQ(pm->objconst, c.cost * c.value);
      EXPECT_EQ(pm->lb[0], c.lb);  // the bounds stay as they were
    }
  }
}

TEST_F(PrepRed, CrossedBoundsBeyondTwiceTheToleranceAreInfeasible) {
  TVKmodel *h = load(1, 1, {1}, "<", {10}, {0}, {1 + 3e-6}, {1});
  PresolveModel *pm = ready(h, 0);
  EXPECT_EQ(preptryfixcolarr(E(h), pm, 0, 1e-6), 3);
  EXPECT_EQ(pm->verdict[0], 0);
  TVKmodel *g = load(1, 1, {1}, "<", {10}, {0}, {1 + 1.5e-6}, {1});
  PresolveModel *qm = ready(g, 0);
  EXPECT_EQ(preptryfixcolarr(E(g), qm, 0, 1e-6), 0);
}

// ---- Implied bounds --------------------------------------------------------------

TEST_F(PrepRed, RowsImplyBoundsOfTheirColumns) {
  // r0: x0 + x1 <= 4 with x1 in [1, 2]: x0 <= 3. r1: x0 - x1 = 0: x0 in [1, 2].
  TVKmodel *h = load(2, 2, {1, 1, 1, -1}, "<=", {4, 0}, {}, {0, 1}, {10, 2});
  PresolveModel *pm = ready(h, 1);
  double lo = 0, hi = 0;
  prepimpliedbounds(pm, 0, 1, 1, 0, 1.0, INF, &lo, &hi);
  EXPECT_EQ(lo, -INF);
  EXPECT_EQ(hi, 3.0);
  prepimpliedbounds(pm, 0, 1, 0, 0, 0.0, INF, &lo, &hi);
  EXPECT_EQ(lo, 1.0);
  EXPECT_EQ(hi, 2.0);
  PresolveModel *qm = ready(h, 0);
  prepimpliedboundsarr(qm, 0, INF, &lo, &hi);
  EXPECT_EQ(lo, 1.0);
  EXPECT_EQ(hi, 2.0);
}

// A column fixed out of the model and a row removed from it leave stale
// entries in the lists of the other side, whose stored lengths stay: the
// activities of the rows and the implied bounds of the columns must come
// out as on the model without them, whether a list has stale entries or
// not. r0: x0 + x1 + x2 <= 4, r1: x1 - x2 + x3 <= 6, r2: x0 + x3 <= 8,
// x1 in [0, 1], the others in [0, 10] except x2 without an upper bound;
// x0 (in r0 and r2) is fixed at 0 and r2 (the only row to bound x3) goes.
TEST_F(PrepRed, StaleEntriesOfRemovedColumnsAndRowsTakeNoPartInTheWalks) {
  TVKmodel *h = load(3, 4, {1, 1, 1, 0, 0, 1, -1, 1, 1, 0, 0, 1}, "<<<", {4, 6, 8}, {}, {0, 0, 0, 0},
                     {10, 1, INF, 10});
  PresolveModel *pm = ready(h, 0);
  Env *e = E(h);
  ASSERT_EQ(prepfixcolarr(e, pm, 0, 1, 0.0, INF), 0);
  prepremoverowarr(pm, 2);
  ASSERT_LT(pm->rowcnt[0], pm->rowlen[0]);  // x0 stale in r0
  ASSERT_EQ(pm->rowcnt[1], pm->rowlen[1]);  // r1 untouched
  ASSERT_LT(pm->colcnt[3], pm->collen[3]);  // r2 stale in x3
  ASSERT_EQ(pm->colcnt[2], pm->collen[2]);  // x2 untouched
  // The same model without x0 and r2.
  TVKmodel *g = load(2, 3, {1, 1, 0, 1, -1, 1}, "<<", {4, 6}, {}, {0, 0, 0}, {1, INF, 10});
  PresolveModel *qm = ready(g, 0);
  prepcomputeactivityarr(pm, e, 0, nullptr);
  // Over other bounds than the model's: x1 in [0, 1], x2 in [-1, 3], x3 in
  // [2, 5]; x0's would show if its stale entry counted.
  const double lo[] = {-7, 0, -1, 2}, hi[] = {9, 1, 3, 5};
  for (int r = 0; r < 2; r++) {
    SCOPED_TRACE(r);
    expectactivity(activity(pm, r), qm->maxinf[r], qm->maxrel[r], qm->mininf[r], qm->minrel[r]);
    int cx = 0, cn = 0, qx = 0, qn = 0;
    double mx = 0, mn = 0, qmx = 0, qmn = 0;
    preprowactivityarr(pm, r, lo, hi, pm->rhs[r], INF, &cx, &cn, &mx, &mn);
    preprowactivityarr(qm, r, lo + 1, hi + 1, qm->rhs[r], INF, &qx, &qn, &qmx, &qmn);
    EXPECT_EQ(cx, qx);
    EXPECT_EQ(cn, qn);
    EXPECT_EQ(mx, qmx);
    EXPECT_EQ(mn, qmn);
    PrepRowActivity own{}, qown{};
    preprowactivitybotharr(pm, r, lo, hi, INF, &cx, &cn, &mx, &mn, &own);
    preprowactivitybotharr(qm, r, lo + 1, hi + 1, INF, &qx, &qn, &qmx, &qmn, &qown);
    EXPECT_EQ(mx, qmx);
    EXPECT_EQ(mn, qmn);
    EXPECT_EQ(own.maxinf, qown.maxinf);
    EXPECT_EQ(own.mininf, qown.mininf);
    EXPECT_EQ(own.maxrel, qown.maxrel);
    EXPECT_EQ(own.minrel, qown.minrel);
  }
  for (int j = 1; j < 4; j++) {
    SCOPED_TRACE(j);
    double l = 0, u = 0, ql = 0, qu = 0;
    prepimpliedboundsarr(pm, j, INF, &l, &u);
    prepimpliedboundsarr(qm, j - 1, INF, &ql, &qu);
    EXPECT_EQ(l, ql);
    EXPECT_EQ(u, qu);
  }
}

TEST_F(PrepRed, TheDualArgumentGivesNothingInAnEquationAndSettlesCrossings) {
  struct Case {
    double lb, ub;
    char sense;
    double lo, hi;
  } cases[] = {
      {-2, 5, '=', -INF, INF},  // an equation row abandons the dual derivation
      {-2, 5, '<', 0, 0},       // crossing around 0: both 0
      {3, 4, '<', 3, 3},        // crossing at 4 and 3: the smaller magnitude
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.sense << " [" << c.lb << ", " << c.ub << "]");
    // A cost-free column in one row with a huge side: the row never binds.
    char sense[2] = {c.sense, 0};
    TVKmodel *h = load(1, 1, {0.5}, sense, {1e6}, {0}, {c.lb}, {c.ub});
    PresolveModel *pm = ready(h, 1);
    if (c.sense == '<') {
      // The row's maximum activity keeps the dual bound of the column at
      // its own bound, as for a column with no rows.
      ASSERT_EQ(pm->maxinf[0], 0);
    }
    double lo = 7, hi = 7;
    prepimpliedbounds(pm, 0, 2, 0, 0, 0.0, INF, &lo, &hi);
    EXPECT_EQ(lo, c.lo);
    EXPECT_EQ(hi, c.hi);
  }
}

// ---- Substitution ----------------------------------------------------------------

TEST_F(PrepRed, ASubstitutionThatCancelsACoefficientRemovesTheNonzero) {
  // r0: x0 + x1 + x2 = 1, r1: x1 + x2 <= 3; x1 replaced by -x0 + 2.
  TVKmodel *h = load(2, 3, {1, 1, 1, 0, 1, 1}, "=<", {1, 3}, {1, 2, 3}, {0, 0, 0}, {5, 5, 5});
  PresolveModel *pm = ready(h, 1);
  std::vector<PresolveNz *> slot(4, nullptr);
  int count = 0, fill = 0, allowed = -1;
  ASSERT_EQ(preptrysubstcol(E(h), pm, 1, 0, slot.data(), nullptr, &count, &fill, -1.0, 2.0, 0, &allowed), 0);
  EXPECT_EQ(allowed, 1);
  EXPECT_EQ(pm->colcnt[1], -3);
  EXPECT_EQ(linkedrow(pm, 0), (Line{{2, 1.0}}));
  EXPECT_EQ(linkedrow(pm, 1), (Line{{0, -1.0}, {2, 1.0}}));
  EXPECT_EQ(pm->rhs[0], -1.0);
  EXPECT_EQ(pm->rhs[1], 1.0);
  EXPECT_EQ(pm->obj[0], 1.0 - 2.0);
  EXPECT_EQ(pm->objconst, 4.0);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(fill, 1);  // x0 entered r1
  EXPECT_EQ(pm->colcnt[0], 1);
  // The activities of the changed rows were recomputed: r1 is -x0 + x2 <= 1.
  EXPECT_EQ(pm->maxrel[1], 5.0 - 1.0);
  EXPECT_EQ(pm->minrel[1], -5.0 - 1.0);
}

TEST_F(PrepRed, ASubstitutionBeyondTheMultiplierLimitIsRefused) {
  TVKmodel *h = load(1, 2, {1, 1}, "=", {1}, {}, {}, {5, 5});
  PresolveModel *pm = ready(h, 1);
  std::vector<PresolveNz *> slot(2, nullptr);
  int allowed = -1;
  ASSERT_EQ(preptrysubstcol(E(h), pm, 1, 0, slot.data(), nullptr, nullptr, nullptr, 1e15, 0.0, 0, &allowed), 0);
  EXPECT_EQ(allowed, 0);
  EXPECT_EQ(pm->colcnt[1], 1);
  ASSERT_EQ(preptrysubstcol(E(h), pm, 1, 0, slot.data(), nullptr, nullptr, nullptr, 1e13, 0.0, 1, &allowed), 0);
  EXPECT_EQ(allowed, 1);
  EXPECT_EQ(pm->colcnt[1], 1) << "test only";
}

// ---- Rows ------------------------------------------------------------------------

TEST_F(PrepRed, ARemovedRowLeavesItsColumnsOnTheStacks) {
  TVKmodel *h = twobytwo(*this);
  PresolveModel *pm = ready(h, 0);
  prepsetstackmode(pm->stacks, 2);
  prepstartsweep(pm->stacks, pm);
  prepstartsweep(pm->stacks, pm);
  prepremoverowarr(pm, 0);
  EXPECT_EQ(pm->rowcnt[0], -2);
  EXPECT_EQ(pm->colcnt[0], 1);
  EXPECT_EQ(pm->colcnt[1], 1);
  int n = 0;
  int32_t *cols = nullptr;
  prepgetcolstackall(pm->stacks, &n, &cols);
  EXPECT_EQ(n, 2);
}

TEST_F(PrepRed, TheQuadraticObjectiveAllowsLoweringOnlyWithNonnegativeTerms) {
  int qrow[] = {0, 0}, qcol[] = {0, 1};
  struct Case {
    double offdiag, lb1;
    int allows;
  } cases[] = {{2.0, 0, 1}, {-2.0, 0, 0}, {2.0, -1, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.offdiag << " " << c.lb1);
    TVKmodel *h = load(1, 2, {1, 1}, "<", {4}, {}, {0, c.lb1}, {3, 3});
    double qval[] = {1.0, c.offdiag};
    ASSERT_EQ(TVKaddqpterms(h, 2, qrow, qcol, qval), 0);
    ASSERT_EQ(TVKupdatemodel(h), 0);
    PresolveModel *pm = ready(h, 1);
    EXPECT_EQ(prepqobjallowsdown(pm, 0), c.allows);
  }
}

}  // namespace
