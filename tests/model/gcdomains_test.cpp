// The presolve step on the domains of nonlinear general constraints: the
// bounds of a MIP working model move away from the singular points of the
// functions and into the ranges of their values, and an empty domain ends
// the step with 3.
#include <gtest/gtest.h>

#include <vector>

#include "gcfixture.h"
#include "model/gceval.h"
#include "presolve/prepmodel.h"

namespace {

using namespace tvk;

constexpr double INF = 1e30;

struct GcDomains : GcModel {
  PresolveModel *pm = nullptr;
  void TearDown() override {
    freepresolvemodel(model()->env, &pm);
    GcModel::TearDown();
  }
  int domains() {
    update();
    EXPECT_EQ(buildpresolvemodel(model(), nullptr, 1, nullptr, &pm), 0);
    return pm ? presolvegenconstrdomains(pm, pm->lb, pm->ub) : -1;
  }
};

TEST_F(GcDomains, FunctionsNarrowTheirArgumentAndValueBounds) {
  // x0 = argument of log, x1 its value; x2 -> exp -> x3; x4 -> sin -> x5;
  // x6 -> logistic -> x7; x8 -> x8^0.5 -> x9; x10 -> x10^2 -> x11.
  make(12, std::vector<double>(12, -5.0), std::vector<double>(12, 5.0));
  ASSERT_EQ(TVKaddgenconstrLog(hm, nullptr, 0, 1, nullptr), 0);
  ASSERT_EQ(TVKaddgenconstrExp(hm, nullptr, 2, 3, nullptr), 0);
  ASSERT_EQ(TVKaddgenconstrSin(hm, nullptr, 4, 5, nullptr), 0);
  ASSERT_EQ(TVKaddgenconstrLogistic(hm, nullptr, 6, 7, nullptr), 0);
  ASSERT_EQ(TVKaddgenconstrPow(hm, nullptr, 8, 9, 0.5, nullptr), 0);
  ASSERT_EQ(TVKaddgenconstrPow(hm, nullptr, 10, 11, 2.0, nullptr), 0);
  ASSERT_EQ(domains(), 0);
  EXPECT_EQ(pm->lb[0], 1e-10);
  EXPECT_EQ(pm->lb[1], -5.0);
  EXPECT_EQ(pm->lb[3], 0.0);
  EXPECT_EQ(pm->lb[5], -1.0);
  EXPECT_EQ(pm->ub[5], 1.0);
  EXPECT_EQ(pm->lb[7], 0.0);
  EXPECT_EQ(pm->ub[7], 1.0);
  EXPECT_EQ(pm->lb[8], 0.0);
  EXPECT_EQ(pm->lb[9], 0.0);
  EXPECT_EQ(pm->lb[10], -5.0);
  EXPECT_EQ(pm->lb[11], 0.0);
}

TEST_F(GcDomains, AFunctionLeftToPiecesChangesNothing) {
  make(2, {-5, -5}, {5, 5});
  ASSERT_EQ(TVKaddgenconstrLog(hm, nullptr, 0, 1, nullptr), 0);
  update();
  ASSERT_EQ(TVKsetintattrelement(hm, "FuncNonlinear", 0, 0), 0);
  ASSERT_EQ(domains(), 0);
  EXPECT_EQ(pm->lb[0], -5.0);
}

TEST_F(GcDomains, EmptyDomainsEndTheStep) {
  struct Case {
    const char *what;
    double lb, ub;
    int kind;  // 0 log of the argument, 1 exp onto the value
  } cases[] = {{"log of a negative argument", -5, -1, 0}, {"exp below zero", -5, -1, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    freepresolvemodel(model() ? model()->env : nullptr, &pm);
    TVKfreemodel(hm);
    hm = nullptr;
    make(2, {c.lb, c.lb}, {c.ub, c.ub});
    if (c.kind == 0) {
      ASSERT_EQ(TVKaddgenconstrLog(hm, nullptr, 0, 1, nullptr), 0);
    } else {
      ASSERT_EQ(TVKaddgenconstrExp(hm, nullptr, 0, 1, nullptr), 0);
    }
    EXPECT_EQ(domains(), 3);
  }
}

TEST_F(GcDomains, ADivisorInAnExpressionLeavesZero) {
  // x2 = x0 / x1 with x1 in [0, 5].
  make(3, {1, 0, -INF}, {2, 5, INF});
  int opcode[] = {5, 1, 1};
  double data[] = {-1, 0, 1};
  int parent[] = {-1, 0, 0};
  ASSERT_EQ(TVKaddgenconstrNL(hm, nullptr, 2, 3, opcode, data, parent), 0);
  ASSERT_EQ(domains(), 0);
  EXPECT_EQ(pm->lb[1], 1e-10);
  EXPECT_EQ(pm->lb[0], 1.0);
}

}  // namespace
