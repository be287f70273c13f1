// The finishing steps of the MIP presolve: empty columns settled at the
// value their cost prefers (and only live ones: a removed column keeps its
// one record), columns with met bounds fixed, the clean-up loop around
// them, implied-integer scaling with its postsolve, and the rounding of
// near-integral data.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "mipfinfixture.h"
#include "presolve/mipfinish.h"
#include "presolve/prepred.h"
#include "presolve/redlog.h"

namespace {

using namespace mipfintest;

constexpr double INF = 1e30;

struct MipFinish : MipFinTest {
  // Column 0 in the row x0 <= 5; columns 1.. empty, with the given bounds
  // and costs.
  tvk::PresolveModel *emptycols(const std::vector<double> &lb, const std::vector<double> &ub,
                                const std::vector<double> &obj) {
    int k = static_cast<int>(lb.size());
    std::vector<double> a(k + 1, 0.0), l = {0}, u = {9}, c = {0};
    a[0] = 1;
    l.insert(l.end(), lb.begin(), lb.end());
    u.insert(u.end(), ub.begin(), ub.end());
    c.insert(c.end(), obj.begin(), obj.end());
    std::string types(k + 1, 'C');
    return buildmip(load(1, k + 1, a, "<", {5}, c, l, u, types.c_str()));
  }
  int fixrecords(const tvk::PresolveModel *pm, int col) {
    int k = 0;
    for (const tvk::ReductionRec *r = pm->loghead; r; r = r->next)
      k += r->type == tvk::RED_FIXCOL && static_cast<const tvk::RedFixCol *>(r->payload)->col == col;
    return k;
  }
  const tvk::RedColXform *xform(const tvk::PresolveModel *pm, int col) {
    for (const tvk::ReductionRec *r = pm->loghead; r; r = r->next)
      if (r->type == tvk::RED_COLXFORM && static_cast<const tvk::RedColXform *>(r->payload)->col == col)
        return static_cast<const tvk::RedColXform *>(r->payload);
    return nullptr;
  }
};

TEST_F(MipFinish, EmptyColumnsTakeTheValueTheirCostPrefers) {
  struct Case {
    double lb, ub, c, v;
  } cases[] = {{-INF, INF, 0, 0},   {2, 7, 3, 2},       {2, 7, -3, 7},   {-INF, 4, 0, 4},
               {-INF, 4, -1e-9, 4}, {1, INF, -1e-9, 1}, {1, INF, 0, 1}, {-3, -1, 1e-9, -3}};
  std::vector<double> lb, ub, obj;
  for (const Case &c : cases) lb.push_back(c.lb), ub.push_back(c.ub), obj.push_back(c.c);
  tvk::PresolveModel *pm = emptycols(lb, ub, obj);
  ASSERT_NE(pm, nullptr);
  double want = pm->objconst;
  for (const Case &c : cases) want += c.c * c.v;
  int before = pm->ncolsdel;
  ASSERT_EQ(tvk::prepsettleemptycols(pm->model->env, pm), 0);
  EXPECT_EQ(pm->ncolsdel - before, 8);
  EXPECT_EQ(pm->colcnt[0], 1);
  for (int j = 1; j <= 8; j++) {
    SCOPED_TRACE(j);
    EXPECT_EQ(pm->colcnt[j], -1);
    EXPECT_EQ(pm->obj[j], 0.0);
    ASSERT_EQ(fixrecords(pm, j), 1);
  }
  for (const tvk::ReductionRec *r = pm->loghead; r; r = r->next) {
    auto *p = static_cast<const tvk::RedFixCol *>(r->payload);
    EXPECT_EQ(p->val, cases[p->col - 1].v) << p->col;
  }
  EXPECT_DOUBLE_EQ(pm->objconst, want);
}

TEST_F(MipFinish, EmptyColumnVerdicts) {
  struct Case {
    double lb, ub, c;
    int status;
  } cases[] = {{-INF, 5, 1, 5}, {3, INF, -1, 5}, {4, 3, 0, 3}};
  for (const Case &c : cases) {
    tvk::PresolveModel *pm = emptycols({0, c.lb}, {1, c.ub}, {0, c.c});
    ASSERT_NE(pm, nullptr);
    // Bounds the model could not hold are set on the working model.
    pm->lb[2] = c.lb;
    pm->ub[2] = c.ub;
    EXPECT_EQ(tvk::prepsettleemptycols(pm->model->env, pm), c.status);
    EXPECT_EQ(pm->verdict[0], 2);
  }
}

// Columns already removed (fixed with their record, or removed empty) and
// columns with flags are not settled: each removed column keeps exactly one
// record, also when the step runs again.
TEST_F(MipFinish, RemovedColumnsAreNotRecordedTwice) {
  tvk::PresolveModel *pm = emptycols({0, 0, 0, 0}, {4, 4, 4, 4}, {1, 1, 1, 1});
  ASSERT_NE(pm, nullptr);
  tvk::Env *e = pm->model->env;
  ASSERT_EQ(tvk::prepfixcol(e, pm, 1, 1, 2.0, e->TORV_PAR_INFBOUND), 0);
  ASSERT_EQ(pm->colcnt[1], -2);
  pm->colcnt[2] = -1;  // removed empty by an earlier step, with its record elsewhere
  pm->colflags[3] = tvk::PCF_PRIORITY;
  int records = tvk::redlogcount(pm->loghead), removed = pm->ncolsdel;
  for (int pass = 0; pass < 2; pass++) ASSERT_EQ(tvk::prepsettleemptycols(e, pm), 0);
  EXPECT_EQ(tvk::redlogcount(pm->loghead), records + 1);  // column 4 alone
  EXPECT_EQ(pm->ncolsdel, removed + 1);
  EXPECT_EQ(fixrecords(pm, 1), 1);
  EXPECT_EQ(fixrecords(pm, 2), 0);
  EXPECT_EQ(fixrecords(pm, 3), 0);
  EXPECT_EQ(fixrecords(pm, 4), 1);
  EXPECT_EQ(pm->colcnt[1], -2);
  EXPECT_EQ(pm->colcnt[3], 0);
}

// x0 + x1 <= 5 with x0 fixed by its bounds at 2: the loop fixes x0, and
// everything it leaves maps back to feasible points.
TEST_F(MipFinish, CleanupLoopFixesMetBoundsAndSettlesWhatEmpties) {
  DenseMip d;
  d.m = 2;
  d.n = 3;
  d.a = {1, 1, 0, 0, 1, 1};
  d.sense = "<<";
  d.rhs = {5, 4};
  d.obj = {1, -1, 0};
  d.lb = {2, 0, 0};
  d.ub = {2, 3, 1};
  d.vtype = "IIB";
  TVKmodel *h = loaddense(d);
  tvk::PresolveModel *pm = buildmip(h);
  ASSERT_NE(pm, nullptr);
  ASSERT_EQ(tvk::prepcleanuploop(pm->model->env, pm), 0);
  EXPECT_LT(pm->colcnt[0], 0);
  EXPECT_EQ(fixrecords(pm, 0), 1);
  EXPECT_GT(postsolveall(h, pm, d), 0);
}

TEST_F(MipFinish, ImpliedIntegerScalingOfAnEquation) {
  // x - 2y - 4z = 6: x moves on the grid 2.
  DenseMip d;
  d.m = 1;
  d.n = 3;
  d.a = {1, -2, -4};
  d.sense = "=";
  d.rhs = {6};
  d.obj = {1, 0, 0};
  d.lb = {-100, 0, 0};
  d.ub = {100, 10, 10};
  d.vtype = "CII";
  TVKmodel *h = loaddense(d);
  tvk::PresolveModel *pm = buildmip(h);
  ASSERT_NE(pm, nullptr);
  ASSERT_EQ(tvk::prepimpliedintscale(pm->model->env, pm), 0);
  const tvk::RedColXform *x = xform(pm, 0);
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->scale, 2.0);
  EXPECT_EQ(x->shift, 0.0);
  EXPECT_EQ(pm->lb[0], -50.0);
  EXPECT_EQ(pm->ub[0], 50.0);
  EXPECT_EQ(pm->obj[0], 2.0);
  // The row 2x' - 2y - 4z = 6 then shares the factor 2.
  EXPECT_EQ(linkedrow(pm, 0), (Line{{0, 1}, {1, -1}, {2, -2}}));
  EXPECT_EQ(pm->rhs[0], 3.0);
  // Postsolve multiplies by 2: x' = 3 + 1 + 2 with y = z = 1 gives x = 12.
  tvk::Model *M = PrepTest::M(h);
  ASSERT_EQ(tvk::buildpresolvedmodel(M, pm, nullptr), 0);
  std::vector<double> pre = {6, 1, 1}, out(3);
  ASSERT_EQ(tvk::uncrushsol(M, pre.data(), out.data(), 3), 0);
  EXPECT_EQ(out[0], 12.0);
  EXPECT_TRUE(densefeasible(d, out));
}

TEST_F(MipFinish, ImpliedIntegerGrids) {
  struct Case {
    const char *name;
    std::vector<double> a;
    char sense;
    double rhs, scale;  // 0: no rescaling
    int dual;
  } cases[] = {
      {"GcdOne", {2, 4, -6}, '=', 8, 0, 1},
      {"GcdTooSmall", {1, -0.0005, 0}, '=', 0, 0, 1},
      {"GcdTamed", {1, -25000, 0}, '=', 0, 250, 1},
      // -x + 3y <= 0 with cost 1 on x: x sits at 3y.
      {"InequalityByCost", {-1, 3, 0}, '<', 0, 3, 1},
      {"InequalityNeedsDualReductions", {-1, 3, 0}, '<', 0, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    DenseMip d;
    d.m = 1;
    d.n = 3;
    d.a = c.a;
    d.sense = std::string(1, c.sense);
    d.rhs = {c.rhs};
    d.obj = {1, 0, 0};
    d.lb = {0, 0, 0};
    d.ub = {30, 10, 10};
    d.vtype = "CII";
    TVKmodel *h = loaddense(d);
    tvk::PresolveModel *pm = buildmip(h);
    ASSERT_NE(pm, nullptr);
    tvk::Env *e = pm->model->env;
    e->DualReductions = c.dual;
    ASSERT_EQ(tvk::prepimpliedintscale(e, pm), 0);
    e->DualReductions = 1;
    const tvk::RedColXform *x = xform(pm, 0);
    if (c.scale == 0) {
      EXPECT_EQ(x, nullptr);
      EXPECT_EQ(pm->ub[0], 30.0);
      continue;
    }
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->scale, c.scale);
    EXPECT_DOUBLE_EQ(pm->ub[0], 30.0 / c.scale);
    // Every point of the scaled model maps back into the original.
    tvk::Model *M = PrepTest::M(h);
    ASSERT_EQ(tvk::buildpresolvedmodel(M, pm, nullptr), 0);
    const tvk::ProblemData *pd = M->presolved->pdata;
    std::vector<double> out(3);
    int points = 0;
    for (double xp = 0; xp <= pd->ub[0]; xp += 1)
      for (double y = 0; y <= 10; y += 1) {
        std::vector<double> pre = {xp, y, 0};
        if (!pdfeasible(pd, pre)) continue;
        ASSERT_EQ(tvk::uncrushsol(M, pre.data(), out.data(), 3), 0);
        EXPECT_DOUBLE_EQ(out[0], c.scale * xp);
        EXPECT_TRUE(densefeasible(d, out)) << xp << " " << y;
        points++;
      }
    EXPECT_GT(points, 0);
  }
}

TEST_F(MipFinish, NearIntegralDataIsRounded) {
  TVKmodel *h = load(2, 2, {1, 1, 1, -1}, "<<", {3.00000000000001, 3.0000000001}, {2.00000000000001, 1.5},
                     {0.99999999999999, 0}, {7.00000000000001, 7.0000001}, "CC");
  tvk::PresolveModel *pm = buildmip(h);
  ASSERT_NE(pm, nullptr);
  tvk::prepfinalround(pm);
  EXPECT_EQ(pm->rhs[0], 3.0);
  EXPECT_EQ(pm->rhs[1], 3.0000000001);
  EXPECT_EQ(pm->obj[0], 2.0);
  EXPECT_EQ(pm->obj[1], 1.5);
  EXPECT_EQ(pm->lb[0], 1.0);
  EXPECT_EQ(pm->ub[0], 7.0);
  EXPECT_EQ(pm->ub[1], 7.0000001);
}

}  // namespace
