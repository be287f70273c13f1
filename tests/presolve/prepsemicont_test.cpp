// Semi-continuous columns settled by their bounds, objective-only columns
// made binary, and whole solves of small semi-continuous models whose
// optimum is worked out by hand in each case's comment.
#include <cmath>
#include <string>
#include <vector>

#include "mipfinfixture.h"
#include "presolve/prepquad.h"

namespace {

using namespace mipfintest;

using tvk::PCF_SEMI;
using tvk::PresolveModel;

struct PrepSemi : MipFinTest {
  // One semi-continuous column x in the row x <= 1000, built with threshold
  // t and then given the bounds [lb, ub] as earlier reductions would leave
  // them; the row activities follow the new bounds.
  PresolveModel *semicol(double lb, double ub, double t) {
    TVKmodel *h = load(1, 1, {1}, "<", {1000}, {3}, {t}, {std::max(ub, t)}, "S");
    PresolveModel *pm = buildmip(h);
    if (!pm) return nullptr;
    EXPECT_EQ(pm->nsemi, 1);
    EXPECT_EQ(pm->semibound[0], t);
    pm->lb[0] = lb;
    pm->ub[0] = ub;
    tvk::prepcomputeactivity(pm, pm->model->env, -1, nullptr);
    return pm;
  }
};

TEST_F(PrepSemi, BoundsDecideTheColumnOrKeepItSemiContinuous) {
  struct Case {
    const char *what;
    double lb, ub, t;
    int rc;
    double wantlb, wantub;
    bool semi;    // still semi-continuous and listed
    bool fixed;   // removed as fixed
  } cases[] = {
      {"cannot be zero: lower bound raised to the threshold", 2, 10, 5, 0, 5, 10, false, false},
      {"threshold beyond the upper bound: only zero is left", 0, 3, 5, 0, 0, 0, false, true},
      {"both parts possible", 0, 10, 5, 0, 0, 10, true, false},
      {"threshold below the integrality tolerance is void", 0, 10, 1e-7, 0, 0, 10, false, false},
      {"fixed at a value the threshold allows", 4, 4, 3, 0, 4, 4, false, false},
      {"lower bound above zero already past the threshold", 6, 9, 5, 0, 6, 9, false, false},
      // The column cannot be 0 and no value in [t, ub] exists.
      {"nonzero lower bound, threshold above the upper bound", 2, 4, 5, 3, 2, 4, true, false},
      {"fixed at a value below the threshold", 3, 3, 5, 3, 3, 3, true, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    PresolveModel *pm = semicol(c.lb, c.ub, c.t);
    ASSERT_NE(pm, nullptr);
    tvk::Env *e = pm->model->env;
    int rc = tvk::prepsemicontbounds(e, pm, e->TORV_PAR_INFBOUND);
    EXPECT_EQ(rc, c.rc);
    if (c.rc == 3) {
      EXPECT_EQ(pm->verdict[0], 0);
    }
    EXPECT_EQ(pm->lb[0], c.wantlb);
    EXPECT_EQ(pm->ub[0], c.wantub);
    EXPECT_EQ((pm->colflags[0] & PCF_SEMI) != 0, c.semi);
    EXPECT_EQ(pm->nsemi, c.semi ? 1 : 0);
    EXPECT_EQ(pm->colcnt[0] < 0, c.fixed);
    if (c.rc == 0 && !c.fixed) {
      // Row x <= 1000 over the final bounds: activities minus the side.
      EXPECT_DOUBLE_EQ(pm->minrel[0], c.wantlb - 1000);
      EXPECT_DOUBLE_EQ(pm->maxrel[0], c.wantub - 1000);
    }
  }
}

// Three semi-continuous columns: the list keeps the undecided ones in
// their order.
TEST_F(PrepSemi, ListKeepsTheUndecidedColumnsInOrder) {
  TVKmodel *h = load(1, 3, {1, 1, 1}, "<", {1000}, {1, 1, 1}, {5, 5, 5}, {10, 10, 10}, "SSS");
  PresolveModel *pm = buildmip(h);
  ASSERT_NE(pm, nullptr);
  ASSERT_EQ(pm->nsemi, 3);
  pm->lb[1] = 1;  // column 1 cannot be zero any more
  tvk::prepcomputeactivity(pm, pm->model->env, -1, nullptr);
  tvk::Env *e = pm->model->env;
  ASSERT_EQ(tvk::prepsemicontbounds(e, pm, e->TORV_PAR_INFBOUND), 0);
  ASSERT_EQ(pm->nsemi, 2);
  EXPECT_EQ(pm->semicols[0], 0);
  EXPECT_EQ(pm->semicols[1], 2);
  EXPECT_EQ(pm->lb[1], 5.0);
}

// A column in [-3, 4] with only the bilinear term x y in the objective and
// no row becomes x = -3 + 7 z; y's linear cost takes the -3 of the shift.
TEST_F(PrepSemi, ObjectiveOnlyColumnBecomesBinary) {
  TVKmodel *h = load(1, 3, {0, 1, 1}, "<", {5}, {1, 0, 0}, {-3, 0, 0}, {4, 2, 10}, "CCC");
  int qr[] = {0}, qc[] = {1};
  double qv[] = {1.0};
  ASSERT_EQ(TVKaddqpterms(h, 1, qr, qc, qv), 0);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  PresolveModel *pm = linkedwork(h, 1);
  ASSERT_NE(pm, nullptr);
  ASSERT_NE(pm->qdiag, nullptr);
  double c0 = pm->objconst, cy = pm->obj[1];
  tvk::Env *e = pm->model->env;
  ASSERT_EQ(tvk::prepqcolstobin(e, pm, nullptr), 0);
  EXPECT_EQ(pm->coltype[0], 'B');
  EXPECT_EQ(pm->lb[0], 0.0);
  EXPECT_EQ(pm->ub[0], 1.0);
  // x = -3 + 7 z: cost 1 x = -3 + 7 z, and the term x y = -3 y + 7 z y.
  EXPECT_DOUBLE_EQ(pm->obj[0], 7.0);
  EXPECT_DOUBLE_EQ(pm->objconst, c0 - 3.0);
  EXPECT_DOUBLE_EQ(pm->obj[1], cy - 3.0);
  // y lies in a row: it stays as it was.
  EXPECT_EQ(pm->coltype[1], 'C');
  EXPECT_EQ(pm->ub[1], 2.0);
}

// An SOS member may have to be 0, so 0 must stay one of its two values:
// [-2, 0] is based at its upper bound, [-2, 3] is left alone.
TEST_F(PrepSemi, SosMemberKeepsZeroAmongItsTwoValues) {
  TVKmodel *h = load(1, 4, {0, 0, 0, 1}, "<", {5}, {1, 1, 0, 0}, {-2, -2, 0, 0}, {0, 3, 10, 10}, "CCCC");
  int qr[] = {0, 1}, qc[] = {2, 2};
  double qv[] = {1.0, 1.0};
  ASSERT_EQ(TVKaddqpterms(h, 2, qr, qc, qv), 0);
  int types[] = {1}, beg[] = {0}, ind[] = {0, 1};
  double w[] = {1, 2};
  ASSERT_EQ(TVKaddsos(h, 1, 2, types, beg, ind, w), 0);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  PresolveModel *pm = linkedwork(h, 1);
  ASSERT_NE(pm, nullptr);
  tvk::Env *e = pm->model->env;
  double c0 = pm->objconst;
  ASSERT_EQ(tvk::prepqcolstobin(e, pm, nullptr), 0);
  // x0 = 0 + (-2 - 0) z: z = 0 gives 0.
  EXPECT_EQ(pm->coltype[0], 'B');
  EXPECT_DOUBLE_EQ(pm->obj[0], -2.0);
  EXPECT_DOUBLE_EQ(pm->objconst, c0);
  EXPECT_EQ(pm->coltype[1], 'C');
  EXPECT_EQ(pm->lb[1], -2.0);
  EXPECT_EQ(pm->ub[1], 3.0);
}

double solve(TVKmodel *h, int *status) {
  EXPECT_EQ(TVKoptimize(h), 0);
  EXPECT_EQ(TVKgetintattr(h, "Status", status), 0);
  double obj = NAN;
  if (*status == TVK_OPTIMAL) {
    EXPECT_EQ(TVKgetdblattr(h, "ObjVal", &obj), 0);
  }
  return obj;
}

// min x + 2 y, x + y >= 3, x = 0 or 5 <= x <= 10, 0 <= y <= 2. x = 0 needs
// y >= 3, so x lies in [5, 10] (the row only says x >= 1): x = 5, y = 0,
// objective 5.
TEST_F(PrepSemi, WholeSolveRaisesTheForcedColumnToItsThreshold) {
  TVKmodel *h = load(1, 2, {1, 1}, ">", {3}, {1, 2}, {5, 0}, {10, 2}, "SC");
  int st = 0;
  double obj = solve(h, &st);
  ASSERT_EQ(st, TVK_OPTIMAL);
  EXPECT_NEAR(obj, 5.0, 1e-6);
  double x[2];
  ASSERT_EQ(TVKgetdblattrarray(h, "X", 0, 2, x), 0);
  EXPECT_NEAR(x[0], 5.0, 1e-6);
  EXPECT_NEAR(x[1], 0.0, 1e-6);
}

// x = 0 or 5 <= x <= 10 with 1 <= x + 0 y <= 4 (two rows): no value is
// left, the model is infeasible.
TEST_F(PrepSemi, WholeSolveOfANonzeroColumnBelowItsThresholdIsInfeasible) {
  TVKmodel *h = load(2, 2, {1, 0, 1, 1}, "><", {1, 4}, {1, 1}, {5, 0}, {10, 0}, "SC");
  int st = 0;
  solve(h, &st);
  EXPECT_TRUE(st == TVK_INFEASIBLE || st == TVK_INF_OR_UNBD) << st;
}

}  // namespace
