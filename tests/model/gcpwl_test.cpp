// The MIP form of a piecewise-linear relation y = f(x) on a MIP working
// model: which rows, columns and SOS sets the translation buffers for the
// part of the relation inside x's bounds, rays for unbounded sides, SOS1
// sets at jumps, and the refusal under local optimisation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "gcfixture.h"
#include "model/gctranslate.h"
#include "model/pending.h"
#include "presolve/prepmodel.h"

namespace {

using namespace tvk;

constexpr double INF = 1e30;

struct Row {
  std::map<int, double> coef;  // column -> value, zeros dropped
  char sense;
  double rhs;
};

struct GcPwl : GcModel {
  PresolveModel *pm = nullptr;
  GcTranslate t{};
  bool opened = false;
  bool widen = false;  // x's lower bound made infinite in the working model
  int ycol = 1;        // 0: the relation ties x to itself
  std::vector<double> xs, ys;

  void TearDown() override {
    if (opened) gcclose(t);
    if (model()) freepresolvemodel(model()->env, &pm);
    GcModel::TearDown();
  }
  // x (column 0) in [xlb, xub], y (column 1) free, y = f(x) over the points;
  // returns the translator's code. The row scratch is as small as the
  // driver makes it for one PWL constraint on two columns.
  int translate(std::vector<double> px, std::vector<double> py, double xlb, double xub, int target = -1) {
    xs = px;
    ys = py;
    make(2, {xlb, -INF}, {xub, INF});
    if (target >= 0) {
      EXPECT_EQ(TVKsetintparam(TVKgetenv(hm), "OptimalityTarget", target), 0);
    }
    int n = static_cast<int>(xs.size());
    EXPECT_EQ(TVKaddgenconstrPWL(hm, nullptr, 0, ycol, n, xs.data(), ys.data()), 0);
    update();
    EXPECT_EQ(buildpresolvemodel(model(), nullptr, 1, nullptr, &pm), 0);
    if (!pm) return -1;
    EXPECT_EQ(gcopen(t, model()->env, model(), pm), 0);
    opened = true;
    int64_t len = std::max<int64_t>(n + 1, 3);
    EXPECT_EQ(gcscratch(t, len, len, 2), 0);
    if (widen) pm->lb[0] = -INF;
    return gctranslatepwl(t, 0, ycol, n, xs.data(), ys.data(), pm->lb[0], pm->ub[0]);
  }
  Row row(int i) const {
    Row r{{}, t.cons->sense[i], t.cons->rhs[i]};
    for (int64_t k = t.cons->beg[i]; k < t.cons->beg[i + 1]; k++)
      if (t.cons->val[k] != 0) r.coef[t.cons->ind[k]] += t.cons->val[k];
    return r;
  }
  void expectrow(int i, std::map<int, double> coef, double rhs) const {
    SCOPED_TRACE(testing::Message() << "row " << i);
    ASSERT_LT(i, t.cons->count);
    Row r = row(i);
    EXPECT_EQ(r.sense, '=');
    EXPECT_NEAR(r.rhs, rhs, 1e-12);
    ASSERT_EQ(r.coef.size(), coef.size());
    for (auto [j, v] : coef) {
      ASSERT_TRUE(r.coef.count(j)) << "column " << j;
      EXPECT_NEAR(r.coef.at(j), v, 1e-12) << "column " << j;
    }
  }
  std::vector<int> sos(int i, int *type) const {
    *type = t.sos->types[i];
    return std::vector<int>(t.sos->members + t.sos->beg[i], t.sos->members + t.sos->beg[i + 1]);
  }
  void expectsos(int i, int type, std::vector<int> members) const {
    SCOPED_TRACE(testing::Message() << "SOS " << i);
    ASSERT_LT(i, t.sos->count);
    int ty = 0;
    EXPECT_EQ(sos(i, &ty), members);
    EXPECT_EQ(ty, type);
  }
  // The new columns are continuous with bounds [0, 1e30).
  void expectcolumns(int count) const {
    ASSERT_EQ(t.vars->count, count);
    for (int k = 0; k < count; k++) {
      EXPECT_EQ(t.vars->vtype[k], 'C');
      EXPECT_EQ(t.vars->lb[k], 0.0);
      EXPECT_EQ(t.vars->ub[k], 1e30);
    }
  }
};

const std::vector<double> HX = {0, 1, 2}, HY = {0, 1, 0};  // a hat with its top at (1, 1)

TEST_F(GcPwl, BoundedHatIsOneLambdaFormWithOneSos2) {
  ASSERT_EQ(translate(HX, HY, 0, 2), 0);
  expectcolumns(3);  // lambda_L = 2, lambda_1 = 3, lambda_R = 4
  ASSERT_EQ(t.cons->count, 3);
  expectrow(0, {{0, 1}, {3, -1}, {4, -2}}, 0);
  expectrow(1, {{1, 1}, {3, -1}}, 0);
  expectrow(2, {{2, 1}, {3, 1}, {4, 1}}, 1);
  ASSERT_EQ(t.sos->count, 1);
  expectsos(0, 2, {2, 3, 4});
  EXPECT_EQ(t.infeasible, 0);
}

TEST_F(GcPwl, ALowerBoundInsideASegmentMovesTheLeftEndOntoIt) {
  ASSERT_EQ(translate(HX, HY, 0.5, 2), 0);
  expectcolumns(3);
  expectrow(0, {{0, 1}, {2, -0.5}, {3, -1}, {4, -2}}, 0);
  expectrow(1, {{1, 1}, {2, -0.5}, {3, -1}}, 0);
  expectrow(2, {{2, 1}, {3, 1}, {4, 1}}, 1);
  expectsos(0, 2, {2, 3, 4});
}

TEST_F(GcPwl, FreeArgumentAroundOneBreakpointUsesTwoRays) {
  ASSERT_EQ(translate(HX, HY, -INF, INF), 0);
  expectcolumns(2);  // lambda_minus = 2, lambda_plus = 3
  ASSERT_EQ(t.cons->count, 2);
  expectrow(0, {{0, 1}, {2, 1}, {3, -1}}, 1);
  expectrow(1, {{1, 1}, {2, 1}, {3, 1}}, 1);
  ASSERT_EQ(t.sos->count, 1);
  expectsos(0, 1, {2, 3});
}

TEST_F(GcPwl, RaysOnOneSideJoinTheLambdaForm) {
  // x >= 0 unbounded above on (0,0) (1,1) (2,0): the right ray carries the
  // slope -1 and takes no part in the convexity row.
  ASSERT_EQ(translate(HX, HY, 0, INF), 0);
  expectcolumns(3);
  expectrow(0, {{0, 1}, {3, -1}, {4, -1}}, 0);
  expectrow(1, {{1, 1}, {3, -1}, {4, 1}}, 0);
  expectrow(2, {{2, 1}, {3, 1}}, 1);
  expectsos(0, 2, {2, 3, 4});
}

TEST_F(GcPwl, FreeArgumentAroundTwoBreakpointsUsesRaysInTheLambdaForm) {
  ASSERT_EQ(translate({0, 1, 2, 3}, {0, 2, 3, 3}, -INF, INF), 0);
  expectcolumns(4);  // ray L = 2, lambda_1 = 3, lambda_2 = 4, ray R = 5
  expectrow(0, {{0, 1}, {2, 1}, {3, -1}, {4, -2}, {5, -1}}, 0);
  expectrow(1, {{1, 1}, {2, 2}, {3, -2}, {4, -3}}, 0);
  expectrow(2, {{3, 1}, {4, 1}}, 1);
  ASSERT_EQ(t.sos->count, 1);
  expectsos(0, 2, {2, 3, 4, 5});
}

const std::vector<double> JX = {0, 1, 1, 2}, JY = {0, 0, 1, 1};  // a step up at x = 1

TEST_F(GcPwl, AJumpGetsAnSos1OverItsTwoColumns) {
  ASSERT_EQ(translate(JX, JY, 0, 2), 0);
  expectcolumns(4);  // lambda_L = 2, lambda_1 = 3, lambda_2 = 4, lambda_R = 5
  expectrow(0, {{0, 1}, {3, -1}, {4, -1}, {5, -2}}, 0);
  expectrow(1, {{1, 1}, {4, -1}, {5, -1}}, 0);
  expectrow(2, {{2, 1}, {3, 1}, {4, 1}, {5, 1}}, 1);
  ASSERT_EQ(t.sos->count, 2);
  expectsos(0, 2, {2, 3, 4, 5});
  expectsos(1, 1, {3, 4});
}

TEST_F(GcPwl, AnEndOnTheJumpJoinsItsSos1) {
  // x in [1, 2]: the left end is the lower point of the jump.
  ASSERT_EQ(translate(JX, JY, 1, 2), 0);
  expectcolumns(3);  // (1,0) (1,1) (2,1)
  expectrow(0, {{0, 1}, {2, -1}, {3, -1}, {4, -2}}, 0);
  expectrow(1, {{1, 1}, {3, -1}, {4, -1}}, 0);
  ASSERT_EQ(t.sos->count, 2);
  expectsos(1, 1, {2, 3});
}

TEST_F(GcPwl, ThreePointsAtOneXShareOneSos1) {
  // x fixed at 1 on (0,0) (1,0) (1,1) (1,2) (2,2): y is 0, 1 or 2 there.
  ASSERT_EQ(translate({0, 1, 1, 1, 2}, {0, 0, 1, 2, 2}, 1, 1), 0);
  expectcolumns(3);
  expectrow(1, {{1, 1}, {3, -1}, {4, -2}}, 0);
  ASSERT_EQ(t.sos->count, 2);
  expectsos(0, 2, {2, 3, 4});
  expectsos(1, 1, {2, 3, 4});
}

TEST_F(GcPwl, ArgumentFixedOnAJumpChoosesBetweenTwoValues) {
  ASSERT_EQ(translate(JX, JY, 1, 1), 0);
  expectcolumns(2);  // mu_1 = 2 (y = 0), mu_2 = 3 (y = 1)
  ASSERT_EQ(t.cons->count, 2);
  expectrow(0, {{1, 1}, {3, -1}}, 0);
  expectrow(1, {{2, 1}, {3, 1}}, 1);
  ASSERT_EQ(t.sos->count, 1);
  expectsos(0, 1, {2, 3});
}

TEST_F(GcPwl, NoBreakpointInsideLeavesOneRowOrBounds) {
  // x in [0.2, 0.8] on (0,0) (1,2): the segment y = 2x.
  ASSERT_EQ(translate({0, 1}, {0, 2}, 0.2, 0.8), 0);
  expectcolumns(0);
  ASSERT_EQ(t.cons->count, 1);
  expectrow(0, {{1, 1}, {0, -2}}, 0);
  EXPECT_EQ(t.sos->count, 0);
}

TEST_F(GcPwl, ARelationOfXWithItselfMergesTheRowEntries) {
  // x = f(x) on (0,0) (2,1) over [0, 4]: x - x/2 = 0 is one entry 0.5 x.
  ycol = 0;
  ASSERT_EQ(translate({0, 2}, {0, 1}, 0, 4), 0);
  ASSERT_EQ(t.cons->count, 1);
  EXPECT_EQ(t.cons->beg[1] - t.cons->beg[0], 1);
  expectrow(0, {{0, 0.5}}, 0);
}

TEST_F(GcPwl, FixedArgumentOnASegmentFixesTheValue) {
  // x fixed at 0.5 on the hat: y = 0.5 through its bounds, no new objects.
  ASSERT_EQ(translate(HX, HY, 0.5, 0.5), 0);
  expectcolumns(0);
  EXPECT_EQ(t.cons->count, 0);
  EXPECT_EQ(t.sos->count, 0);
  EXPECT_NEAR(pm->lb[1], 0.5, 1e-12);
  EXPECT_NEAR(pm->ub[1], 0.5, 1e-12);
}

TEST_F(GcPwl, ArgumentBeyondTheLastBreakpointExtendsTheLastSegment) {
  // x in [3, 4] on the hat: y = 2 - x (slope -1 through (2, 0)).
  ASSERT_EQ(translate(HX, HY, 3, 4), 0);
  ASSERT_EQ(t.cons->count, 1);
  expectrow(0, {{1, 1}, {0, 1}}, 2);
}

TEST_F(GcPwl, VerticalOuterSegmentClosesTheFreeSide) {
  // The step at x = 1 is the first segment; a free x below it would need an
  // infinite slope. The left side ends at the lower point of the step and
  // x is kept at or above 1.
  widen = true;  // as after a bound change that the update did not recheck
  ASSERT_EQ(translate({1, 1, 2}, {0, 1, 1}, 1, 2), 0);
  EXPECT_EQ(t.infeasible, 0);
  EXPECT_EQ(pm->lb[0], 1.0);
  for (int64_t k = 0; k < t.cons->nnz; k++) EXPECT_TRUE(std::isfinite(t.cons->val[k]));
  for (int i = 0; i < t.cons->count; i++) EXPECT_TRUE(std::isfinite(t.cons->rhs[i]));
  expectrow(0, {{0, 1}, {2, -1}, {3, -1}, {4, -2}}, 0);
  expectrow(1, {{1, 1}, {3, -1}, {4, -1}}, 0);
  expectrow(2, {{2, 1}, {3, 1}, {4, 1}}, 1);
}

TEST_F(GcPwl, TinyCoefficientWarningStaysArmedForOtherRows) {
  ASSERT_EQ(translate(HX, HY, 0, 2), 0);  // rows with zero coefficients
  EXPECT_EQ(t.cons->smallwarned, 0);
}

TEST_F(GcPwl, LocalOptimisationRefusesPwl) {
  EXPECT_EQ(translate(HX, HY, 0, 2, 1), 10016);
  EXPECT_STREQ(TVKgetmerrormsg(hm), "PWL functions cannot be handled in local optimization");
  EXPECT_EQ(t.cons->count, 0);
  EXPECT_EQ(t.vars->count, 0);
}

}  // namespace
