// The dual bound reduction of the linked working model: alone on random
// LPs against their solve without presolve, and by hand on the columns it
// fixes, the rows it makes equations, its verdicts and the MIP build.
#include <gtest/gtest.h>

#include "dualredfixture.h"
#include "presolve/dualbndred.h"
#include "presolve/redlog.h"
#include "presolve/prepstubs.h"

namespace {

using namespace dualred;
using tvk::PresolveModel;

struct DualBnd : Fixture {};

// Box LPs with extra columns of the kinds the reduction acts on: a costly
// column in '<' rows that it tightens (fixed at its lower bound), its
// mirror image, and a free column of negative cost in one '<' row (it pins
// the row's dual below zero: the row becomes an equation).
DenseLp dualfixable(std::mt19937 &g) {
  std::vector<double> x0;
  DenseLp lp = boxlp(g, 5, 4, &x0);
  std::uniform_int_distribution<int> coef(1, 3), pick(0, 9);
  for (int t = 0; t < 3; t++) {
    int kind = pick(g) % 3;
    double c = coef(g);
    int j = kind == 0 ? addcol(lp, c, 0.0, 5.0) : kind == 1 ? addcol(lp, -c, -5.0, 0.0) : addcol(lp, -c, -INF, INF);
    std::vector<double> row(lp.n, 0.0);
    double act = 0;
    for (int k = 0; k < 5; k++)
      if (pick(g) < 4) {
        row[k] = static_cast<double>(coef(g)) * (pick(g) < 5 ? 1 : -1);
        act += row[k] * x0[k];
      }
    row[j] = kind == 1 ? -coef(g) : coef(g);
    addrow(lp, row, '<', act + 1 + pick(g));
    if (kind != 2) {
      // The column also tightens one of the box rows unless that row is
      // an equation ('>' rows are held negated).
      int i = pick(g) % 4;
      if (lp.sense[i] == '<') at(lp, i, j) = kind == 1 ? -1 : 1;
      if (lp.sense[i] == '>') at(lp, i, j) = kind == 1 ? 1 : -1;
    }
  }
  return lp;
}

// The reduction on the linked form of the compressed working model that
// the general random LPs come in.
int linkedreduce(PresolveModel *pm, tvk::Env *e) {
  if (pm->compressed) {
    EXPECT_EQ(tvk::preplink(pm, e), 0);
    EXPECT_EQ(tvk::prepleavecompressedform(e, pm), 0);
    tvk::prepcomputeactivity(pm, e, 0, nullptr);
  }
  return tvk::prepdualboundslinked(pm, e);
}

TEST_F(DualBnd, FixingsAndEquationsKeepTheOptimumOnRandomLps) {
  for (int presolve : {-1, 2}) {
    SCOPED_TRACE(testing::Message() << "Presolve " << presolve);
    int fixed = 0, equations = 0, tried = 0;
    Reduce dual = [&](PresolveModel *pm, tvk::Env *e) {
      e->Presolve = presolve;
      int c0 = livecols(pm), e0 = pm->nmadeeq;
      int rc = linkedreduce(pm, e);
      fixed += c0 - livecols(pm);
      equations += pm->nmadeeq - e0;
      return rc;
    };
    std::mt19937 g(19);
    for (int k = 0; k < 60; k++) {
      DenseLp lp = dualfixable(g);
      SCOPED_TRACE(testing::Message() << "instance " << k << "\n" << lp.text());
      tried += check(lp, true, dual);
      if (HasFailure()) return;
    }
    EXPECT_GT(tried, 40);
    EXPECT_GT(fixed, 30) << "too few columns fixed to tell";
    EXPECT_GT(equations, 10) << "too few rows made equations to tell";
    tvktest::Reduced r = tvktest::randomlps(*this, {}, 250, 31, dual, true);
    EXPECT_GT(r.reduced, 20);
    EXPECT_GT(r.madeeq, 5);
  }
}

// x (cost 1, in [0, 10]) in one '<' row with coefficient 1: the row's dual
// is at most 0, so x's reduced cost is at least 1 and x goes to 0.
TEST_F(DualBnd, AColumnWhoseReducedCostStaysPositiveIsFixedAtItsLowerBound) {
  TVKmodel *h = load(2, 2, {1, 1, 0, 1}, "<<", {4, 3}, {1, -1}, {0, 0}, {10, 5});
  PresolveModel *pm = working(h, true);
  ASSERT_EQ(tvk::prepdualboundslinked(pm, E(h)), 0);
  EXPECT_EQ(pm->colcnt[0], -2);
  EXPECT_EQ(pm->lb[0], 0.0);
  EXPECT_EQ(pm->ub[0], 0.0);
  ASSERT_NE(pm->loghead, nullptr);
  EXPECT_EQ(pm->loghead->type, tvk::RED_FIXCOL);
}

// x free with cost -1 in x + y <= 4 (y in [0, 1]): the dual constraint of
// x is an equation that pins the row's dual at -1, so the row holds with
// equality.
TEST_F(DualBnd, AFreeColumnPinsTheDualOfItsRow) {
  TVKmodel *h = load(1, 2, {1, 1}, "<", {4}, {-1, 2}, {-INF, 0}, {INF, 1});
  PresolveModel *pm = working(h, true);
  ASSERT_EQ(tvk::prepdualboundslinked(pm, E(h)), 0);
  EXPECT_EQ(pm->sense[0], '=');
  EXPECT_EQ(pm->nmadeeq, 1);
}

// x (cost -1, in [0, 100]) in x + y <= 4 with y in [0, 1]: the row implies
// x <= 4, so x's upper bound counts as free and the row's dual is at most
// -1: the row becomes an equation. With lpsolmode set only infinite bounds
// count as free and the row stays.
TEST_F(DualBnd, ImpliedFreeBoundsCountOnlyWhenTheSolveNeedsABasis) {
  for (int mode : {0, 1}) {
    SCOPED_TRACE(mode);
    TVKmodel *h = load(1, 2, {1, 1}, "<", {4}, {-1, 2}, {0, 0}, {100, 1});
    PresolveModel *pm = working(h, true);
    pm->lpsolmode = mode;
    ASSERT_EQ(tvk::prepdualboundslinked(pm, E(h)), 0);
    EXPECT_EQ(pm->sense[0], mode == 0 ? '=' : '<');
    EXPECT_EQ(pm->nmadeeq, mode == 0 ? 1 : 0);
  }
}

// x (cost -1, lb 0, no upper bound) only in '<' rows with negative entries:
// no dual makes its reduced cost nonnegative, 3 with the column stored.
TEST_F(DualBnd, ADualInfeasibleColumnIsReported) {
  TVKmodel *h = load(2, 2, {-1, 1, -2, 0}, "<<", {4, 1}, {-1, 1}, {0, 0}, {INF, 1});
  PresolveModel *pm = working(h, true);
  EXPECT_EQ(tvk::prepdualboundslinked(pm, E(h)), 3);
  EXPECT_EQ(pm->verdict[0], 0);
}

// An unbounded MIP: x0 integer in [-1, 0], x1 and x2 free; min -0.8 x1 over
// x0 - x1 - 40 x2 = 36.25, -50 x1 - 50 x2 <= 113.5 (x1 up, x2 = -x1 / 40).
// No dual exists, and the dual bounds of the two free columns drive each
// other without end; with the wraps run out the reduction fixes nothing
// and makes no equation, and the model is not reported optimal.
TEST_F(DualBnd, DualBoundsStillMovingWhenTheWrapsRunOutChangeNothing) {
  TVKmodel *h = load(2, 3, {1, -1, -40, 0, -50, -50}, "=<", {36.25, 113.5}, {0, -0.8, 0}, {-1, -INF, -INF},
                     {0, INF, INF}, "ICC");
  PresolveModel *pm = working(h, true);
  ASSERT_EQ(tvk::prepdualboundslinked(pm, E(h)), 0);
  EXPECT_EQ(pm->sense[1], '<');
  EXPECT_EQ(pm->nmadeeq, 0);
  for (int j = 0; j < 3; j++) EXPECT_GE(pm->colcnt[j], 0) << j;
  TVKmodel *m = load(2, 3, {1, -1, -40, 0, -50, -50}, "=<", {36.25, 113.5}, {0, -0.8, 0}, {-1, -INF, -INF},
                     {0, INF, INF}, "ICC");
  ASSERT_EQ(TVKoptimize(m), 0);
  int status = 0;
  ASSERT_EQ(TVKgetintattr(m, "Status", &status), 0);
  EXPECT_TRUE(status == 4 || status == 5) << status;
}

// In a MIP build only continuous columns give dual constraints; without
// any the call returns at once, charging 2 per column looked at.
TEST_F(DualBnd, AMipBuildWithoutContinuousColumnsReturnsAtOnce) {
  TVKmodel *h = load(1, 2, {1, 1}, "<", {4}, {1, 1}, {0, 0}, {10, 10}, "II");
  tvk::WorkCounter c{};
  tvk::workcounterinit(&c, 0);
  PresolveModel *pm = build(h, 1, &c);
  ASSERT_NE(pm, nullptr);
  ASSERT_EQ(pm->compressed, 0);
  tvk::prepcomputeactivity(pm, E(h), 0, nullptr);
  double before = c.work;
  ASSERT_EQ(tvk::prepdualboundslinked(pm, E(h)), 0);
  EXPECT_DOUBLE_EQ(c.work - before, 2.0 * 2 * pm->workscale);
  EXPECT_EQ(livecols(pm), 2) << "integer columns are not fixed on their own";
  // With a continuous column beside, its cost 1 and its only row a '<'
  // row fix it at its lower bound.
  TVKmodel *h2 = load(1, 2, {1, 1}, "<", {4}, {1, 1}, {0, 0}, {10, 10}, "IC");
  PresolveModel *pm2 = build(h2, 1);
  tvk::prepcomputeactivity(pm2, E(h2), 0, nullptr);
  ASSERT_EQ(tvk::prepdualboundslinked(pm2, E(h2)), 0);
  EXPECT_LT(pm2->colcnt[1], 0);
}

}  // namespace
namespace {

// x1 + x2 + y <= 10 with x1 (cost -1), x2 (cost -3) in [0, 10] and y in
// [0, 1]: the row caps each of x1 and x2 exactly at its bound. Taking those
// bounds as implied would price the row below -3 and fix x1 at 0, but
// once the row is down to x2 = 10 postsolve may give it the dual 0, which
// leaves x1 a negative reduced cost at its lower bound. A bound that a
// column can still rest on is not taken as implied, in either form.
TEST_F(DualBnd, ABoundTheRowMeetsExactlyIsNotImplied) {
  DenseLp lp = dense(2, 3, {1, 1, 1, 0, 0, 1}, "<<", {10, 1}, {-1, -3, 1}, {0, 0, 0}, {10, 10, 1});
  auto thenrows = [](int rc, PresolveModel *pm, tvk::Env *e) {
    if (!rc) rc = tvk::prepsingletonrowsarr(pm, e);
    if (!rc) rc = tvk::prepemptycolsarr(pm, e);
    return rc;
  };
  EXPECT_TRUE(check(lp, false, [&](PresolveModel *pm, tvk::Env *e) {
    int rc = tvk::prepdualbounds(pm, e);
    EXPECT_EQ(pm->nmadeeq, 0);
    return thenrows(rc, pm, e);
  }));
  EXPECT_TRUE(check(lp, true, [&](PresolveModel *pm, tvk::Env *e) {
    int rc = tvk::prepdualboundslinked(pm, e);
    EXPECT_EQ(pm->nmadeeq, 0);
    return rc;
  }));
}

}  // namespace
