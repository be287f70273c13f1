// Model-kind predicates over hand-made problem data.
#include "runtime/modelkind.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "env/env.h"
#include "model/model.h"
#include "model/pdata.h"
#include "failalloc.h"
#include "torvek_c.h"

using namespace tvk;

namespace {

// A model of n variables whose arrays live in the fixture; the problem data
// record is cleared of them before it is freed.
class Kinds : public ::testing::Test {
 public:
  // The base model has three continuous variables in [0, 10], zero costs and no constraints, so
  // whatever a test adds is the sole cause of a changed answer.
  void SetUp() override {
    ASSERT_EQ(envrecordnew(&env, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(newproblemdata(env, &pd), 0);
    model.tag = MODEL_TAG;
    model.env = env;
    model.pdata = pd;
    setvars("CCC", {0, 0, 0}, {10, 10, 10});
  }
  void TearDown() override {
    *pd = ProblemData{};
    freeproblemdata(env, &pd);
    envrecordfree(&env);
  }
  // Replaces all variable data and then points the record at the vectors again, since assigning
  // them may move their storage. Costs return to zero. Integers are counted as everything but 'C',
  // binaries included: "BBI" gives numint 3 and numbin 2.
  void setvars(const std::string &t, std::vector<double> l, std::vector<double> u) {
    types = t;
    lb = std::move(l);
    ub = std::move(u);
    obj.assign(types.size(), 0.0);
    pd->numvars = static_cast<int>(types.size());
    pd->vtype = types.data();
    pd->lb = lb.data();
    pd->ub = ub.data();
    pd->obj = obj.data();
    pd->numint = pd->numbin = 0;
    for (char c : types) {
      if (c != 'C') pd->numint++;
      if (c == 'B') pd->numbin++;
    }
  }
  // The three vectors are parallel, one entry per term; the term count is taken from the values.
  void setquad(std::vector<int> r, std::vector<int> c, std::vector<double> v) {
    qrow = std::move(r);
    qcol = std::move(c);
    qval = std::move(v);
    pd->numqnz = static_cast<int>(qval.size());
    pd->qrow = qrow.data();
    pd->qcol = qcol.data();
    pd->qval = qval.data();
  }
  // One piecewise-linear objective on variable j given by its points.
  void setpwl(int j, std::vector<double> x, std::vector<double> y) {
    pwlx = std::move(x);
    pwly = std::move(y);
    pwlbeg.assign(pd->numvars + 1, 0);
    pwlcount.assign(pd->numvars, 0);
    pwlcount[j] = static_cast<int>(pwlx.size());
    // Variables after j begin where j's points end. With three variables, j = 2 and three points,
    // pwlcount is {0, 0, 3} and pwlbeg is {0, 0, 0, 3}.
    for (int k = j + 1; k <= pd->numvars; k++) pwlbeg[k] = pwlcount[j];
    pd->numpwl = 1;
    pd->pwlbeg = pwlbeg.data();
    pd->pwlcount = pwlcount.data();
    pd->pwlx = pwlx.data();
    pd->pwly = pwly.data();
  }

  Env *env = nullptr;
  ProblemData *pd = nullptr;
  Model model{};
  // The record points into these containers, so writing an element is seen at once, while
  // replacing a container calls for setting its pointer again.
  std::string types;
  std::vector<double> lb, ub, obj, qval, pwlx, pwly;
  std::vector<int> qrow, qcol, pwlbeg, pwlcount;
};

TEST_F(Kinds, NullModelAndMissingProblemDataAreNothing) {
  using Pred = int (*)(Model *);
  const Pred preds[] = {ismip,        hasmipparts,     isqp,        hasqobj,          isqcp,
                        ispureqcp,    isquadratic,     hasfuncconstr, hasnorm2constr, hasnlexprconstr,
                        hasfuncnonlinear, hasnlconstr, hasqcornl,   isnonlinear,      ismultiscenario,
                        isqubo,       islocaltarget,   isboundonly};
  // Each of these switches makes some predicate answer 1 by itself. They are on here to show that
  // a missing model or missing problem data still wins.
  model.solveasmip = 1;
  env->TORV_PAR_FORCEQP = env->TORV_PAR_FORCESOCP = 1;
  env->OptimalityTarget = 1;
  // Copied after the switches are set, so the model without data carries them too.
  Model bare = model;
  bare.pdata = nullptr;
  for (Pred p : preds) {
    EXPECT_EQ(p(nullptr), 0);
    EXPECT_EQ(p(&bare), 0);
  }
  // Tested apart from the table because it also takes the value that counts as infinity.
  EXPECT_EQ(isobjbounded(nullptr, 1e100), 0);
  EXPECT_EQ(isobjbounded(&bare, 1e100), 0);
}

TEST_F(Kinds, AnLpIsNoneOfTheSpecialKinds) {
  EXPECT_EQ(ismip(&model), 0);
  EXPECT_EQ(isqp(&model), 0);
  EXPECT_EQ(isqcp(&model), 0);
  EXPECT_EQ(isquadratic(&model), 0);
  EXPECT_EQ(isnonlinear(&model), 0);
  EXPECT_EQ(hasnlconstr(&model), 0);
  EXPECT_EQ(ismultiscenario(&model), 0);
  EXPECT_EQ(isqubo(&model), 0);
  // A model without constraints is bound-only even when it is a plain LP, so this predicate alone
  // answers 1.
  EXPECT_EQ(isboundonly(&model), 1);
}

TEST_F(Kinds, EachDiscretePartMakesAMip) {
  const std::vector<std::pair<const char *, std::function<void(Model &, ProblemData &)>>> parts = {
      {"integers", [](Model &, ProblemData &p) { p.numint = 1; }},
      {"SOS", [](Model &, ProblemData &p) { p.numsos = 1; }},
      {"bilinear", [](Model &, ProblemData &p) { p.numbilinear = 1; }},
      {"general", [](Model &, ProblemData &p) { p.numgenconstrs = 1; }},
      {"nonlinear records", [](Model &, ProblemData &p) { p.numnlconstrs = 1; }},
      {"multiple objectives", [](Model &, ProblemData &p) { p.numobj = 1; }},
      {"scenarios", [](Model &, ProblemData &p) { p.numscen = 2; }},
      {"nonlinear flag", [](Model &m, ProblemData &) { m.nlexprs = 1; }},
  };
  for (const auto &[name, set] : parts) {
    // Each part is set on shallow copies of the model and its record, so parts do not add up from
    // row to row. The copied record shares the fixture's arrays and must not be freed.
    Model m = model;
    ProblemData p = *pd;
    m.pdata = &p;
    set(m, p);
    EXPECT_EQ(hasmipparts(&m), 1) << name;
    EXPECT_EQ(ismip(&m), 1) << name;
  }
  // The flag turns the model into a MIP for ismip alone; hasmipparts keeps reporting what the data
  // holds.
  model.solveasmip = 1;
  EXPECT_EQ(hasmipparts(&model), 0);
  EXPECT_EQ(ismip(&model), 1);
}

TEST_F(Kinds, QuadraticObjectiveMakesAQpUnlessConstraintsAreQuadraticToo) {
  setquad({0}, {1}, {2.0});
  EXPECT_EQ(hasqobj(&model), 1);
  EXPECT_EQ(isqp(&model), 1);
  EXPECT_EQ(isquadratic(&model), 1);
  EXPECT_EQ(isnonlinear(&model), 1);
  EXPECT_EQ(isqcp(&model), 0);
  // The quadratic objective is still there, but one quadratic constraint moves the model from QP
  // to QCP.
  pd->numqconstrs = 1;
  EXPECT_EQ(isqp(&model), 0);
  EXPECT_EQ(isqcp(&model), 1);
  // Each count goes back to zero before the next is raised, so every refusal has a single cause.
  pd->numqconstrs = 0;
  pd->numbilinear = 1;
  EXPECT_EQ(isqp(&model), 0);
  pd->numbilinear = 0;
  pd->numnlconstrs = 1;
  EXPECT_EQ(isqp(&model), 0);
  EXPECT_EQ(hasnlconstr(&model), 1);
}

TEST_F(Kinds, ForcedKindsHoldWithoutTheData) {
  env->TORV_PAR_FORCEQP = 1;
  EXPECT_EQ(isqp(&model), 1);
  EXPECT_EQ(hasqobj(&model), 1);
  EXPECT_EQ(isquadratic(&model), 1);
  EXPECT_EQ(isqcp(&model), 0);
  // Cleared first, so that the answers below come from the other switch alone.
  env->TORV_PAR_FORCEQP = 0;
  env->TORV_PAR_FORCESOCP = 1;
  EXPECT_EQ(isqcp(&model), 1);
  EXPECT_EQ(ispureqcp(&model), 1);
  EXPECT_EQ(isquadratic(&model), 1);
  EXPECT_EQ(hasqcornl(&model), 1);
  // The base data would make this 1, so the forced kind overrides what the constraint counts say.
  EXPECT_EQ(isboundonly(&model), 0);
}

TEST_F(Kinds, ConesQuadraticAndBilinearConstraintsMakeAQcp) {
  for (int which = 0; which < 3; which++) {
    // The comparisons yield 0 or 1, so each round has exactly one kind of constraint.
    pd->numcones = which == 0;
    pd->numqconstrs = which == 1;
    pd->numbilinear = which == 2;
    EXPECT_EQ(isqcp(&model), 1) << which;
    EXPECT_EQ(ispureqcp(&model), 1) << which;
    EXPECT_EQ(hasqcornl(&model), 1) << which;
    EXPECT_EQ(isboundonly(&model), 0) << which;
  }
  // The bilinear count is still 1 from the last round. Adding a nonlinear constraint keeps the
  // model a QCP but no longer a pure one.
  pd->numnlconstrs = 1;
  EXPECT_EQ(isqcp(&model), 1);
  EXPECT_EQ(ispureqcp(&model), 0);
}

TEST_F(Kinds, ScenarioResultsMakeAMultiScenarioModel) {
  // Three sources are tried one at a time, each with the others at zero: stored scenario results,
  // scenarios in the data, and the indicator block. One scenario is enough.
  model.numscenresults = 3;
  EXPECT_EQ(ismultiscenario(&model), 1);
  model.numscenresults = 0;
  pd->numscen = 1;
  EXPECT_EQ(ismultiscenario(&model), 1);
  // A scenario model has no scenarios of its own, only its indicator block.
  pd->numscen = 0;
  EXPECT_EQ(ismultiscenario(&model), 0);
  pd->markbeg = 4;
  pd->marklen = 2;
  EXPECT_EQ(ismultiscenario(&model), 1);
}

TEST_F(Kinds, LocalTargetFollowsTheParameter) {
  env->OptimalityTarget = 1;
  EXPECT_EQ(islocaltarget(&model), 1);
  for (int v : {-1, 0}) {
    env->OptimalityTarget = v;
    EXPECT_EQ(islocaltarget(&model), 0);
  }
}

TEST_F(Kinds, BoundOnlyToleratesTinyCrossings) {
  // The lower bound is 0, so the upper bound lies at -1e-11, which passes, and then at -1e-9,
  // which does not; the tolerance is somewhere between.
  ub[1] = lb[1] - 1e-11;
  EXPECT_EQ(isboundonly(&model), 1);
  ub[1] = lb[1] - 1e-9;
  EXPECT_EQ(isboundonly(&model), 0);
  ub[1] = 5;
  pd->numsos = 2;  // SOS are not looked at
  EXPECT_EQ(isboundonly(&model), 1);
  pd->numconstrs = 1;
  EXPECT_EQ(isboundonly(&model), 0);
}

TEST_F(Kinds, QuboNeedsAnUnconstrainedIntegerModelInTheUnitBox) {
  // The general integer qualifies because its bounds are [0, 1], which makes it as good as a
  // binary.
  setvars("BBI", {0, 0, 0}, {1, 1, 1});
  setquad({0}, {2}, {1.0});
  EXPECT_EQ(isqubo(&model), 1);
  env->TORV_PAR_QUBO = 0;
  EXPECT_EQ(isqubo(&model), 0);
  env->TORV_PAR_QUBO = 1;
  ub[2] = 2;  // an integer outside [0, 1]
  EXPECT_EQ(isqubo(&model), 0);
  ub[2] = 1;
  // This changes the type in place while numint stays 3, so isqubo has to notice the continuous
  // variable from the types and not from the count.
  types[1] = 'C';
  EXPECT_EQ(isqubo(&model), 0);
  types[1] = 'B';
  pd->numconstrs = 1;
  EXPECT_EQ(isqubo(&model), 0);
  pd->numconstrs = 0;
  // Without a quadratic term nothing is left to make it a QUBO, even though the variables still
  // fit.
  pd->numqnz = 0;
  EXPECT_EQ(isqubo(&model), 0);
}

TEST_F(Kinds, ObjectiveBoundednessIsCached) {
  obj[0] = 1;
  // With a positive cost and no lower bound, minimizing can push the objective down forever.
  lb[0] = -1e100;
  EXPECT_EQ(isobjbounded(&model, 1e100), 0);
  EXPECT_EQ(pd->objbounded, 0);
  // The model is now bounded, yet the stored 0 is returned. Whoever changes bounds or costs must
  // set objbounded back to -1, the mark for "not yet known", to get a new answer.
  lb[0] = 0;
  EXPECT_EQ(isobjbounded(&model, 1e100), 0);  // the cached answer
  pd->objbounded = -1;
  EXPECT_EQ(isobjbounded(&model, 1e100), 1);
  EXPECT_EQ(pd->objbounded, 1);
}

TEST_F(Kinds, ObjectiveBoundednessLooksAtEveryKindOfTerm) {
  struct Case {
    const char *what;
    std::function<void(Kinds &)> set;
    int bounded;
  };
  // A variable matters only where the objective falls towards an infinite bound. For
  // piecewise-linear costs the outer pieces decide: points (0,0), (1,1) rise, so going left falls
  // without end, while (0,1), (1,0) climbs going left. In the jump row the first two points share
  // x = 0, so the slope comes from (0,0) to (1,1). A bound of -1e30 is finite here because
  // infinity is passed as 1e100.
  const Case cases[] = {
      {"positive cost, free below", [](Kinds &k) { k.obj[0] = 2, k.lb[0] = -1e100; }, 0},
      {"negative cost, free above", [](Kinds &k) { k.obj[1] = -1, k.ub[1] = 1e100; }, 0},
      {"positive cost, free above", [](Kinds &k) { k.obj[1] = 1, k.ub[1] = 1e100; }, 1},
      {"smaller infinity counts", [](Kinds &k) { k.obj[0] = 1, k.lb[0] = -1e30; }, 1},
      {"no types: every variable counts",
       [](Kinds &k) { k.pd->vtype = nullptr, k.obj[0] = 1, k.lb[0] = -1e100; }, 0},
      {"quadratic term on a free variable", [](Kinds &k) { k.setquad({0}, {1}, {1.0}), k.ub[1] = 1e100; }, 0},
      {"quadratic term on boxed variables", [](Kinds &k) { k.setquad({0}, {1}, {1.0}); }, 1},
      {"first piece rises, free below", [](Kinds &k) { k.lb[2] = -1e100, k.setpwl(2, {0, 1, 2}, {0, 1, 0}); }, 0},
      {"first piece falls, free below", [](Kinds &k) { k.lb[2] = -1e100, k.setpwl(2, {0, 1, 2}, {1, 0, 5}); }, 1},
      {"last piece falls, free above", [](Kinds &k) { k.ub[2] = 1e100, k.setpwl(2, {0, 1, 2}, {0, 1, 0}); }, 0},
      {"jump at the start is skipped", [](Kinds &k) { k.lb[2] = -1e100, k.setpwl(2, {0, 0, 1}, {5, 0, 1}); }, 0},
  };
  for (const Case &c : cases) {
    // The fixture is rebuilt for each row, since both the changed data and the cached answer would
    // carry over to the next.
    Kinds::TearDown();
    Kinds::SetUp();
    c.set(*this);
    EXPECT_EQ(isobjbounded(&model, 1e100), c.bounded) << c.what;
    EXPECT_EQ(pd->objbounded, c.bounded) << c.what;
  }
}

TEST_F(Kinds, AllBinaryObjectivesAreBoundedWithoutCaching) {
  setvars("BB", {0, 0}, {1, 1});
  obj[0] = -3;
  EXPECT_EQ(isobjbounded(&model, 1e100), 1);
  // The all-binary answer is given before the cache is touched, so the mark stays at -1.
  EXPECT_EQ(pd->objbounded, -1);
}

TEST_F(Kinds, FlipSymmetryOfAQubo) {
  setvars("BB", {0, 0}, {1, 1});
  // x0 + x1 - 2 x0 x1 equals itself under x -> 1 - x; the stored term is
  // read as 1/2 q x0 x1, so q = -4.
  obj = {1, 1};
  pd->obj = obj.data();
  setquad({0}, {1}, {-4.0});
  int flag = -1;
  EXPECT_EQ(isflipsymmetric(&model, &flag), 0);
  EXPECT_EQ(flag, 1);
  // Now both at 0 gives 0 but both at 1 gives 1 - 2 = -1, so flipping changes the value.
  obj[1] = 0;  // x0 - 2 x0 x1 is not
  EXPECT_EQ(isflipsymmetric(&model, &flag), 0);
  EXPECT_EQ(flag, 0);
  obj[1] = 1;
  setvars("BI", {0, 0}, {1, 0.5});  // an integer inside [0, 1] but not on it
  // setvars zeroed the costs, so they are put back. The formula is symmetric again and only the
  // bound of 0.5 can make the answer 0.
  obj = {1, 1};
  pd->obj = obj.data();
  EXPECT_EQ(isflipsymmetric(&model, &flag), 0);
  EXPECT_EQ(flag, 0);
  pd->numqnz = 0;  // not a QUBO
  EXPECT_EQ(isflipsymmetric(&model, &flag), 0);
  EXPECT_EQ(flag, 0);
}

TEST(KindsMemory, FlipSymmetryWithoutMemory) {
  // This test fills a record on the stack from local arrays, so there is nothing to hand to
  // freeproblemdata.
  tvktest::FailEnv fe;
  ProblemData pd{};
  char types[] = "BB";
  double lb[] = {0, 0}, ub[] = {1, 1}, obj[] = {1, 1}, qval[] = {-4};
  int qrow[] = {0}, qcol[] = {1};
  pd.numvars = 2;
  pd.vtype = types;
  pd.lb = lb;
  pd.ub = ub;
  pd.obj = obj;
  pd.numqnz = 1;
  pd.qrow = qrow;
  pd.qcol = qcol;
  pd.qval = qval;
  Model m{};
  m.tag = MODEL_TAG;
  m.env = fe.env;
  m.pdata = &pd;
  // Refusals start only now, after the environment has been made, so the first one hits
  // isflipsymmetric.
  fe.alloc.remaining = 0;
  int flag = -1;
  EXPECT_EQ(isflipsymmetric(&m, &flag), TVK_ERROR_OUT_OF_MEMORY);
  // The data is the symmetric example from above, so this 0 comes from the failure path and not
  // from a computed answer.
  EXPECT_EQ(flag, 0);
}

}  // namespace
