// The presolve-side steps of the LP entry and the warm starts carried onto a
// presolved or symmetry-reduced model: the infinity threshold of presolve,
// the size test of the symmetry step, the symmetry reduction's frame, the
// mapping of interior solutions, a stored basis evaluated on the model, and
// start vectors aggregated over orbits.
#include <gtest/gtest.h>

#include <vector>

#include "lpfixture.h"
#include "env/limits.h"
#include "env/qualattrs.h"
#include "lp/lpprestep.h"
#include "lp/lpwarm.h"
#include "lp/scale.h"
#include "lp/solrec.h"
#include "lp/userdata.h"
#include "model/update.h"
#include "model/warmstart.h"
#include "model/wsquery.h"
#include "presolve/presolve.h"
#include "runtime/vtime.h"

using namespace tvk;

namespace {

struct Steps : LpFixture {
  WorkCounter wc{};
  void SetUp() override {
    LpFixture::SetUp();
    workcounterinit(&wc, 1);
  }
  void stats() {
    double scratch[CS_COUNT];
    ASSERT_EQ(computecoeffstats(model, scratch), 0);
    ASSERT_TRUE(hascoefstats(model));
  }
};

// Two rows with right-hand sides up to rhs and columns with the given
// upper bounds, one entry each.
LpData bounded(std::vector<double> ubs, double rhs = 1e6) {
  LpData d;
  d.row('<', rhs);
  d.row('<', 1);
  for (size_t j = 0; j < ubs.size(); j++) d.col(1, 0, ubs[j], {{static_cast<int>(j % 2), 1.0}});
  return d;
}

TEST_F(Steps, HugeBoundsFarFromTheRestAreInfiniteForPresolve) {
  load(bounded({1e12, 1e6, 5}));
  stats();
  EXPECT_EQ(preinfbound(model), 1e11);
  // Numeric focus, an integral-basis request or an explicit threshold keep
  // the bounds as they are.
  env()->NumericFocus = 1;
  EXPECT_EQ(preinfbound(model), 1e30);
  env()->NumericFocus = 0;
  env()->TORV_PAR_INTBASIS = 1;
  EXPECT_EQ(preinfbound(model), 1e30);
  env()->TORV_PAR_INTBASIS = -1;
  env()->TORV_PAR_PREINFBND = 1e8;
  EXPECT_EQ(preinfbound(model), 1e8);
  env()->TORV_PAR_PREINFBND = 1e100;
  env()->TORV_PAR_INFBOUND = 1e9;
  EXPECT_EQ(preinfbound(model), 1e9);
}

TEST_F(Steps, HugeBoundsCloseToOtherBoundsOrRightHandSidesStay) {
  struct Case {
    const char *name;
    LpData d;
  } cases[] = {
      {"another bound of 1e9", bounded({1e12, 1e9})},
      {"a right-hand side of 1e9", bounded({1e12, 1}, 1e9)},
      {"no bound of 1e11", bounded({1e10, 1})},
  };
  for (Case &c : cases) {
    SCOPED_TRACE(c.name);
    load(c.d);
    stats();
    EXPECT_EQ(preinfbound(model), 1e30);
  }
  // Without coefficient statistics nothing is measured.
  load(bounded({1e12, 1e6}));
  EXPECT_FALSE(hascoefstats(model));
  EXPECT_EQ(preinfbound(model), 1e30);
}

TEST_F(Steps, OnlyLargePresolvedModelsAreWorthTheSymmetryStep) {
  // n columns over m rows, one entry each.
  auto make = [this](int n, int m) {
    LpData d;
    for (int i = 0; i < m; i++) d.row('<', 1);
    for (int j = 0; j < n; j++) d.col(1, 0, 1, {{j % m, 1.0}});
    return loadlp(env(), d, 1);
  };
  load(bounded({1}));
  Model *big = make(12000, 600);
  ASSERT_NE(big, nullptr);
  struct Case {
    int n, m, large;
  } cases[] = {{10001, 501, 1}, {10000, 501, 0}, {10001, 500, 0}, {12000, 600, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.n << " x " << c.m);
    Model *pre = make(c.n, c.m);
    ASSERT_NE(pre, nullptr);
    EXPECT_EQ(presolvedlarge(big, pre), c.large);
    freemodelinternal(&pre);
  }
  // The presolved model must keep more than half of the columns, rows and
  // nonzeros of the model.
  Model *bigger = make(20004, 600);
  Model *pre = make(10001, 501);
  EXPECT_EQ(presolvedlarge(bigger, pre), 0);
  freemodelinternal(&pre);
  freemodelinternal(&bigger);
  freemodelinternal(&big);
}

TEST_F(Steps, SymmetryReductionRestoresScalingAndPasses) {
  load(bounded({4, 8, 16}));
  ASSERT_EQ(scalemodel(model, 1), 0);
  ASSERT_NE(pd()->colscale, nullptr);
  env()->TORV_PAR_PRESYMMPASSES = -1;
  // No reduced model is made in this build: the LP is solved as it is.
  EXPECT_EQ(makesymmodel(model, 1, &wc), 0);
  EXPECT_NE(pd()->colscale, nullptr);
  EXPECT_EQ(env()->TORV_PAR_PRESYMMPASSES, -1);
  EXPECT_EQ(model->symmodel, nullptr);
  EXPECT_EQ(model->symstate, 0);
  EXPECT_EQ(model->status, STATUS_LOADED);
  // A model already decided, or with a reduced model, is left alone.
  model->status = STATUS_OPTIMAL;
  EXPECT_EQ(makesymmodel(model, 1, &wc), 0);
  model->status = STATUS_LOADED;
  model->symmodel = loadlp(env(), bounded({1}), 1);
  model->symstate = 5;
  EXPECT_EQ(makesymmodel(model, 1, &wc), 0);
  EXPECT_EQ(model->symstate, 0);
  EXPECT_NE(model->symmodel, nullptr);
}

// A barrier LP that presolve removes completely is answered by the record:
// the zero-iteration line and the objective constant in the user's sense.
TEST_F(Steps, AnInteriorSolveOfAnEmptiedModelReportsTheConstant) {
  for (int sense : {1, -1}) {
    SCOPED_TRACE(sense);
    LpData d;
    d.sense = sense;
    load(d);
    pd()->objcon = sense * 3.0;  // stored in minimisation form: the user's constant is 3
    env()->Method = 2;
    int status = -1;
    ASSERT_EQ(presolvelp(model, &wc, &status, 0), 0);
    EXPECT_EQ(status, 0);
    ASSERT_NE(model->presolverec, nullptr);
    ASSERT_EQ(model->presolved, nullptr);
    lines.clear();
    ASSERT_EQ(postsolveinterior(model, nullptr, &wc), 0);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "\n");
    EXPECT_EQ(lines[1].rfind("Barrier solved model in 0 iterations and ", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2], "Optimal objective 3.00000000e+00\n");
    ASSERT_NE(model->interiorsol, nullptr);
    EXPECT_EQ(model->status, STATUS_OPTIMAL);
  }
}

TEST_F(Steps, NothingIsFinishedWithoutAnOptimalPresolvedModel) {
  load(bounded({1}));
  // Without a presolve record there is nothing to map back.
  EXPECT_EQ(postsolveinterior(model, nullptr, &wc), TVK_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_NE(model->interiorsol, nullptr);
  // Nothing to finish without an optimal presolved model and a target that
  // asks for no basis.
  int done = -1;
  EXPECT_EQ(finishinterior(model, &done, &wc), 0);
  EXPECT_EQ(done, 0);
  env()->SolutionTarget = 1;
  EXPECT_EQ(finishinterior(model, &done, &wc), 0);
  EXPECT_EQ(done, 0);
}

// ---- Starts carried over ---------------------------------------------------

int optimalstandin(Model *m, WorkCounter *) {
  LpWork *lp = m->lpwork;
  lp->status = m->env->IterationLimit == 0 ? STATUS_OPTIMAL : STATUS_ITERATION_LIMIT;
  lp->flags = LPW_BASIS | LPW_PRIMAL;
  lp->objval = 2.5;
  for (int i = 0; i < lp->m; i++) lp->dv.xbasic[i] = lp->rhs[i];  // the slacks, basic
  return 0;
}
int limitedstandin(Model *m, WorkCounter *) {
  m->lpwork->status = STATUS_ITERATION_LIMIT;
  return 0;
}

TEST_F(Steps, AStoredOptimalBasisFinishesTheSolveInOneLine) {
  hooks.primalsimplex = optimalstandin;
  load(bounded({1, 1}));
  const int vb[] = {-1, -1}, cb[] = {0, 0};
  ASSERT_EQ(chgbasis(model, vb, cb), 0);
  ASSERT_EQ(applypendingchanges(model), 0);
  model->presolved = loadlp(env(), bounded({1}), 1);
  env()->IterationLimit = 50;
  int output = env()->OutputFlag;
  int solved = -1;
  lines.clear();
  ASSERT_EQ(crushbasisstart(model, model->presolved, 1, &solved, &wc), 0);
  EXPECT_EQ(solved, 1);
  EXPECT_EQ(model->status, STATUS_OPTIMAL);
  EXPECT_EQ(model->presolved, nullptr);
  EXPECT_EQ(env()->IterationLimit, 50);
  EXPECT_EQ(env()->OutputFlag, output);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "LP warm-start: get start vectors from basis, then crush them\n");
  EXPECT_EQ(lines[2], "Iteration    Objective       Primal Inf.    Dual Inf.      Time\n");
  EXPECT_EQ(lines[3].rfind("       0    2.5000000e+00   0.000000e+00   0.000000e+00 ", 0), 0u) << lines[3];
}

TEST_F(Steps, ABasisThatIsNotOptimalGivesStartVectorsThroughThePresolve) {
  hooks.primalsimplex = limitedstandin;
  load(bounded({1, 1}));
  const int vb[] = {-1, -1}, cb[] = {0, 0};
  ASSERT_EQ(chgbasis(model, vb, cb), 0);
  ASSERT_EQ(applypendingchanges(model), 0);
  // Without reductions presolve keeps every row and column.
  env()->Presolve = 0;
  int status = -1;
  ASSERT_EQ(presolvelp(model, &wc, &status, 0), 0);
  Model *pre = model->presolved;
  ASSERT_NE(pre, nullptr);
  ASSERT_EQ(pre->pdata->numvars, 2);
  int solved = -1;
  ASSERT_EQ(crushbasisstart(model, pre, 1, &solved, &wc), 0);
  EXPECT_EQ(solved, 0);
  EXPECT_EQ(model->presolved, pre);
  EXPECT_EQ(env()->IterationLimit, 1e100);
  // The duals of the basis went onto the presolved model as the dual
  // simplex's start.
  EXPECT_TRUE(haswarmstartvec(pre));
  // Start vectors of the model are crushed the same way.
  freewarmstart(model);
  EXPECT_EQ(crushstartvectors(model, pre), 0);
  const double px[] = {0.5, 0.25};
  ASSERT_EQ(chglpstart(model, 1, 0, -1, nullptr, px), 0);
  ASSERT_EQ(applypendingchanges(model), 0);
  lines.clear();
  EXPECT_EQ(crushstartvectors(model, pre), 0);
  EXPECT_EQ(count("LP warm-start: crush start vectors\n"), 1);
  ASSERT_NE(pre->warmstart, nullptr);
  EXPECT_EQ(pre->warmstart->start[0], 0.5);
  EXPECT_EQ(pre->warmstart->start[1], 0.25);
}

TEST_F(Steps, StartVectorsAreAggregatedOverOrbits) {
  LpData d;
  for (int i = 0; i < 3; i++) d.row('<', 1);
  for (int j = 0; j < 3; j++) d.col(1, 0, 10, {{j, 1.0}});
  load(d);
  const double px[] = {1, 2, 3}, dy[] = {1, 2, 3};
  ASSERT_EQ(chglpstart(model, 1, 0, -1, nullptr, px), 0);
  ASSERT_EQ(chglpstart(model, 2, 0, -1, nullptr, dy), 0);
  ASSERT_EQ(applypendingchanges(model), 0);
  Model *reduced = loadlp(env(), bounded({10}), 1);
  ASSERT_NE(reduced, nullptr);
  // Without orbit maps nothing is aggregated.
  EXPECT_EQ(aggregatestartvectors(model, reduced), 0);
  EXPECT_EQ(reduced->warmstart, nullptr);
  model->symcolmap = envzalloc<int32_t>(env(), 3);
  model->symrowmap = envzalloc<int32_t>(env(), 3);
  lines.clear();
  ASSERT_EQ(aggregatestartvectors(model, reduced), 0);
  EXPECT_EQ(count("LP warm-start: symmetry aggregate start vectors\n"), 1);
  ASSERT_NE(reduced->warmstart, nullptr);
  EXPECT_EQ(reduced->warmstart->startkind, 2);
  // The reduced model has one column and two rows: the column orbit's mean,
  // the row orbit's sum, and no row maps to the second row.
  EXPECT_EQ(reduced->warmstart->start[0], 2);
  EXPECT_EQ(reduced->warmstart->start[1], 6);
  EXPECT_EQ(reduced->warmstart->start[2], 0);
  freemodelinternal(&reduced);
}

}  // namespace
