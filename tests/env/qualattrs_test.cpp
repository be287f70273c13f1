// Coefficient statistics of hand-made problem data, the solution-quality
// statistics bound to result records filled by hand, the pool violation
// measures and the index clean-up of summaries taken on a working model.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "env/env.h"
#include "env/errors.h"
#include "env/qualattrs.h"
#include "lp/lpwork.h"
#include "lp/solrec.h"
#include "modelfixture.h"
#include "runtime/arrayset.h"
#include "torvek_c.h"

using namespace tvk;

namespace {

struct QualAttrs : DataModel {
  tvk::Env *menv = nullptr;
  void SetUp() override {
    DataModel::SetUp();
    loadsample();
    index();
    menv = model->env;
  }
  TVKmodel *handle() { return reinterpret_cast<TVKmodel *>(model); }
  std::string msg() const { return menv->message; }
  double dbl(const char *name) {
    double v = -12345;
    EXPECT_EQ(TVKgetdblattr(handle(), name, &v), 0) << name << ": " << msg();
    return v;
  }
  int integer(const char *name) {
    int v = -12345;
    EXPECT_EQ(TVKgetintattr(handle(), name, &v), 0) << name << ": " << msg();
    return v;
  }
  int dblrc(const char *name) {
    double v = 0;
    return TVKgetdblattr(handle(), name, &v);
  }
  std::vector<double> stats() {
    std::vector<double> out(16, -1);
    EXPECT_EQ(computecoeffstats(model, out.data()), 0) << msg();
    return out;
  }
  ArraySet *set(int n, int rows, double def, std::initializer_list<std::initializer_list<double>> values) {
    ArraySet *a = nullptr;
    EXPECT_EQ(arraysetnew(model->env, &a, n, rows, def), 0);
    int r = 0;
    for (auto row : values) {
      double *d = nullptr;
      EXPECT_EQ(arraysetopenrow(model->env, a, r++, 1, &d), 0);
      int j = 0;
      for (double v : row) d[j++] = v;
      arraysetcloserow(a, &d);
    }
    return a;
  }
};

// The sample: objective magnitudes 1, 2, 3; one quadratic objective term
// stored as -6; finite nonzero bounds 1, 2, 5, 8; right-hand sides 1 and 6;
// matrix entries 1, 1, 1, 2; one quadratic constraint x0 + x1^2 <= 9.
TEST_F(QualAttrs, CoefficientStatisticsOfTheSample) {
  EXPECT_EQ(dbl("MaxObjCoeff"), 3);
  EXPECT_EQ(dbl("MinObjCoeff"), 1);
  EXPECT_EQ(dbl("MaxQObjCoeff"), 6);
  EXPECT_EQ(dbl("MinQObjCoeff"), 6);
  EXPECT_EQ(dbl("MaxBound"), 8);
  EXPECT_EQ(dbl("MinBound"), 1);
  EXPECT_EQ(dbl("MaxRHS"), 6);
  EXPECT_EQ(dbl("MinRHS"), 1);
  EXPECT_EQ(dbl("MaxCoeff"), 2);
  EXPECT_EQ(dbl("MinCoeff"), 1);
  EXPECT_EQ(dbl("MaxQCCoeff"), 1);
  EXPECT_EQ(dbl("MinQCCoeff"), 1);
  EXPECT_EQ(dbl("MaxQCLCoeff"), 1);
  EXPECT_EQ(dbl("MinQCLCoeff"), 1);
  EXPECT_EQ(dbl("MaxQCRHS"), 9);
  EXPECT_EQ(dbl("MinQCRHS"), 9);
  // The report's order puts the right-hand sides before the bounds.
  EXPECT_EQ(stats(), (std::vector<double>{3, 1, 6, 6, 6, 1, 8, 1, 2, 1, 1, 1, 1, 1, 9, 9}));
}

TEST_F(QualAttrs, EmptyGroupsAndExplicitZeros) {
  pd->vval[1] = 0;  // an explicit zero in the matrix counts
  pd->lb[0] = pd->lb[1] = 0;
  pd->ub[0] = 0;
  pd->ub[1] = pd->ub[2] = 1e30;
  pd->rhs[0] = pd->rhs[1] = 0;
  pd->numqconstrs = 0;
  pd->numqnz = 0;
  std::vector<double> s = stats();
  EXPECT_EQ(s[8], 2);   // MaxCoeff
  EXPECT_EQ(s[9], 0);   // MinCoeff
  EXPECT_EQ(s[4], 0);   // MaxRHS
  EXPECT_EQ(s[5], 0);   // MinRHS
  EXPECT_EQ(s[6], 0);   // MaxBound
  EXPECT_EQ(s[7], 0);   // MinBound
  EXPECT_EQ(s[2], 0);   // MaxQObjCoeff
  EXPECT_EQ(s[3], 0);
  for (int k = 10; k < 16; k++) EXPECT_EQ(s[k], 0) << k;
}

TEST_F(QualAttrs, ObjectiveRowsAndScenariosCount) {
  pd->numobj = 2;
  pd->objn = set(3, 2, 0.0, {{0, 40}, {-0.5}});
  pd->numscen = 1;
  pd->scenobj = set(3, 1, 1e101, {{1e101, 1e101, 100}});
  pd->scenlb = set(3, 1, 1e101, {{1e35}});
  pd->scenub = set(3, 1, 1e101, {});
  pd->scenrhs = set(2, 1, 1e101, {{1e101, 0.01}});
  std::vector<double> s = stats();
  EXPECT_EQ(s[0], 100);  // the objective rows replace the objective; the scenario raises it
  EXPECT_EQ(s[1], 0.5);
  EXPECT_EQ(s[6], 1e35);  // scenario bounds have no infinity cut-off
  EXPECT_EQ(s[7], 1);
  EXPECT_EQ(s[4], 6);
  EXPECT_EQ(s[5], 0.01);
}

TEST_F(QualAttrs, StatisticsAreKeptUntilTheBindingsAreReset) {
  EXPECT_EQ(dbl("MaxCoeff"), 2);
  pd->vval[3] = 50;  // by hand, behind the model's back
  EXPECT_EQ(dbl("MaxCoeff"), 2);
  EXPECT_EQ(stats()[8], 2);
  resetresultattrs(model);  // as the model update does
  EXPECT_EQ(dbl("MaxCoeff"), 50);
}

TEST_F(QualAttrs, QualityOfAModelWithoutSolution) {
  menv->OutputFlag = 1;
  for (const char *name : {"MaxVio", "BoundVio", "DualVio", "IntVio", "ConstrResidual"})
    EXPECT_EQ(dblrc(name), TVK_ERROR_DATA_NOT_AVAILABLE) << name;
  int v = 0;
  EXPECT_EQ(TVKgetintattr(handle(), "BoundVioIndex", &v), TVK_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_EQ(menv->OutputFlag, 1);
}

struct LpQuality : QualAttrs {
  SolQuality *q = nullptr;
  // Bounds of the record: the columns sit at their lower bounds.
  double lb[5] = {0.5, 3, 2, 0, 0}, ub[5] = {0.5, 3, 2, 1e30, 1e30};
  void SetUp() override {
    QualAttrs::SetUp();
    model->status = 2;
    // x = (0.5, 3, 2): c1 is violated by 1 and qc0 by 0.5; the slacks of
    // the record are those of the stored rows, c0's off by 0.5.
    LpWork *lp = envzalloc<LpWork>(model->env, 1);
    lp->flags = LPW_BASIS | LPW_PRIMAL;
    lp->n = 3;
    lp->m = 2;
    lp->method = 1;
    lp->lb = lb;
    lp->ub = ub;
    lp->vstat = arr<int32_t>({-1, -1, -1, 0, 1});
    lp->dv.xbasic = arr<double>({2.0, -1});
    lp->dv.dj = arr<double>({0, 0, 0, 0, 0});
    model->lpwork = lp;
    q = model->solquality;
  }
  // Measures as the quality computation leaves them.
  void measured(bool dual) {
    q->level = dual ? 2 : 1;
    q->maxvio = 0.5;
    q->boundvio = 0.25;
    q->boundvioindex = 2;
    q->constrvio = 0.5;
    q->constrvioindex = 1;
    q->constrresidual = 1e-9;
    q->constrsresidualsum = 3e-9;
    q->dualvio = dual ? 0.125 : -1;
    q->complvio = dual ? 1e-7 : -1;
    q->dualsvioindex = dual ? 0 : -1;
  }
};

TEST_F(LpQuality, MeasuresAreComputedForTheLpSolution) {
  menv->OutputFlag = 1;
  EXPECT_EQ(dbl("MaxVio"), 1);     // the computation is asked for
  EXPECT_EQ(menv->OutputFlag, 1);  // and the output restored
  EXPECT_EQ(dbl("ConstrVio"), 1);
  EXPECT_EQ(integer("ConstrVioIndex"), 1);
  EXPECT_EQ(dbl("ConstrResidual"), 0.5);
  EXPECT_EQ(integer("ConstrResidualIndex"), 0);
  EXPECT_EQ(dbl("BoundVio"), 0);
  // A record without duals has no dual measures.
  EXPECT_EQ(dblrc("DualVio"), TVK_ERROR_DATA_NOT_AVAILABLE);
  resetresultattrs(model);
  q->level = 0;
  model->lpwork->flags |= LPW_DUAL;
  // Zero reduced costs and duals violate no dual condition.
  EXPECT_EQ(dbl("DualVio"), 0);
  EXPECT_EQ(dbl("ComplVio"), 0);
  measured(true);
  EXPECT_EQ(dbl("MaxVio"), 0.5);
  EXPECT_EQ(dbl("ConstrResidual"), 1e-9);
  EXPECT_EQ(dbl("ConstrSResidualSum"), 3e-9);
  EXPECT_EQ(integer("BoundVioIndex"), 2);
  EXPECT_EQ(integer("ConstrVioIndex"), 1);
  EXPECT_EQ(dbl("DualVio"), 0.125);
  EXPECT_EQ(dbl("ComplVio"), 1e-7);
  EXPECT_EQ(integer("DualSVioIndex"), 0);
  // An LP solution has no integrality measure.
  EXPECT_EQ(dblrc("IntVio"), TVK_ERROR_DATA_NOT_AVAILABLE);
  int v = 0;
  EXPECT_EQ(TVKgetintattr(handle(), "IntVioIndex", &v), TVK_ERROR_DATA_NOT_AVAILABLE);
}

TEST_F(LpQuality, DualMeasuresOnlyWhenTheDualSideWasMeasured) {
  measured(false);
  EXPECT_EQ(dbl("BoundVio"), 0.25);
  for (const char *name : {"DualVio", "DualResidual", "ComplVio", "DualVioSum"})
    EXPECT_EQ(dblrc(name), TVK_ERROR_DATA_NOT_AVAILABLE) << name;
}

TEST_F(LpQuality, BoundMeasuresAreReadWithoutRecomputing) {
  measured(true);
  EXPECT_EQ(dbl("MaxVio"), 0.5);
  q->level = 0;  // a new computation would be needed, but the bindings hold
  q->maxvio = 0.75;
  EXPECT_EQ(dbl("MaxVio"), 0.75);
  resetresultattrs(model);  // a new optimisation resets the bindings
  EXPECT_EQ(dbl("MaxVio"), 1);
}

TEST_F(LpQuality, StoredSolutionsAreMeasuredFromTheirVectors) {
  freelpwork(model->env, &model->lpwork);
  ASSERT_EQ(newinteriorsol(model->env, &model->interiorsol), 0);
  EXPECT_EQ(dblrc("MaxVio"), TVK_ERROR_DATA_NOT_AVAILABLE);  // no values stored
  // x1 beyond its upper bound 5 by 1; c1 then violated by 6.
  model->interiorsol->x = arr<double>({0, 6, 3});
  EXPECT_EQ(dbl("BoundVio"), 1);
  EXPECT_EQ(integer("BoundVioIndex"), 1);
  EXPECT_EQ(dbl("ConstrVio"), 27);  // qc0: 36 > 9
  EXPECT_EQ(integer("ConstrVioIndex"), 2);
  EXPECT_EQ(dbl("ConstrVioSum"), 6);  // linear rows only
  // A record is made when the model has none.
  freesolquality(model);
  EXPECT_EQ(dbl("BoundVio"), 1);
  EXPECT_NE(model->solquality, nullptr);
}

struct PoolQuality : QualAttrs {
  MipResult *r = nullptr;
  void SetUp() override {
    QualAttrs::SetUp();
    model->status = 2;
    ASSERT_EQ(newmipresult(model), 0);
    r = model->mipresult;
    freesolquality(model);
  }
};

TEST_F(PoolQuality, IncumbentMeasuresComeFromTheViolationSummary) {
  // c1 = x1 + 2 x2 = 20.5 exceeds 6 by 14.5; x2 is above its bound 8 by 1;
  // x0 (binary) and x1 (integer) are 0.25 and 0.5 from an integer.
  r->x = arr<double>({0.25, 2.5, 9});
  bindmipresultattrs(model);
  EXPECT_EQ(dbl("IntVio"), 0.5);
  EXPECT_EQ(integer("IntVioIndex"), 1);
  EXPECT_EQ(dbl("IntVioSum"), 0.75);
  EXPECT_EQ(dbl("ConstrVio"), 14.5);
  EXPECT_EQ(integer("ConstrVioIndex"), 1);
  EXPECT_EQ(dbl("ConstrVioSum"), 14.5);
  EXPECT_EQ(dbl("BoundVio"), 1);
  EXPECT_EQ(integer("BoundVioIndex"), 2);
  EXPECT_EQ(dbl("MaxVio"), 14.5);
  for (const char *name : {"DualVio", "ConstrResidual", "BoundSVio"})
    EXPECT_EQ(dblrc(name), TVK_ERROR_DATA_NOT_AVAILABLE) << name;
}

TEST_F(PoolQuality, PoolSummaryIsKeptPerSolutionNumber) {
  r->poolsolnumber = 2;
  r->poolviolations.maxvio = 0.5;
  r->poolviolations.boundvioindex = 1;
  r->poolviolations.intviosum = 0.25;
  menv->SolutionNumber = 2;
  EXPECT_EQ(dbl("PoolNMaxVio"), 0.5);
  EXPECT_EQ(integer("PoolNBoundVioIndex"), 1);
  EXPECT_EQ(dbl("PoolNIntVioSum"), 0.25);
  // Another solution is measured anew from its values.
  menv->SolutionNumber = 3;
  EXPECT_EQ(dblrc("PoolNMaxVio"), TVK_ERROR_DATA_NOT_AVAILABLE);  // the result keeps no solution 3
  EXPECT_EQ(msg(), "No solution available");
  EXPECT_EQ(r->poolsolnumber, 2);
  EXPECT_EQ(menv->SolutionNumber, 3);  // restored after the read
  // Without a MIP result there is no pool.
  freemipresult(model);
  EXPECT_EQ(dblrc("PoolNMaxVio"), TVK_ERROR_DATA_NOT_AVAILABLE);
  std::vector<double> v(3);
  EXPECT_EQ(TVKgetdblattrarray(handle(), "Xn", 0, 3, v.data()), TVK_ERROR_DATA_NOT_AVAILABLE);
}

TEST_F(LpQuality, PoolMeasuresOfSolutionZeroAreTheIncumbentOnes) {
  measured(true);
  menv->SolutionNumber = 0;
  EXPECT_EQ(dbl("PoolNMaxVio"), 0.5);
  EXPECT_EQ(dbl("PoolNBoundVio"), 0.25);
  EXPECT_EQ(integer("PoolNConstrVioIndex"), 1);
  EXPECT_EQ(dblrc("PoolNIntVio"), TVK_ERROR_DATA_NOT_AVAILABLE);  // an LP has none
}

TEST(WorkIndices, IndicesBeyondTheModelAreCleared) {
  // This model: 3 variables, 2 rows, 1 quadratic and no SOS constraint; the
  // working model adds a variable, a row, a bilinear row and an SOS.
  ProblemData own{}, work{};
  own.numvars = 3;
  own.numconstrs = 2;
  own.numqconstrs = 1;
  work.numvars = 4;
  work.numconstrs = 3;
  work.numqconstrs = 1;
  work.numbilinear = 1;
  work.numsos = 1;
  struct Case {
    int bound, integ, constr;
    int wantbound, wantint, wantconstr;
  } cases[] = {
      {2, 0, 1, 2, 0, 1},     // all within this model
      {3, 3, 2, -1, -1, -1},  // new variable, new row
      {0, 1, 3, 0, 1, 3},     // the quadratic constraint both have
      {0, 1, 4, 0, 1, -1},    // the working model's bilinear row
      {0, 1, 5, 0, 1, -1},    // its SOS
      {-1, -1, -1, -1, -1, -1},
  };
  for (const Case &c : cases) {
    ViolationSummary v{};
    v.boundvioindex = c.bound;
    v.intvioindex = c.integ;
    v.constrvioindex = c.constr;
    clearworkindices(&own, &work, &v);
    EXPECT_EQ(v.boundvioindex, c.wantbound) << c.bound;
    EXPECT_EQ(v.intvioindex, c.wantint) << c.integ;
    EXPECT_EQ(v.constrvioindex, c.wantconstr) << c.constr;
  }
}

}  // namespace
