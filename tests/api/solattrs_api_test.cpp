// Result attributes of a model that was never optimised, as a host reads
// them: what is not available, the status and counts, the messages of the
// multi-objective and multi-scenario selectors, and the coefficient
// statistics of the loaded data.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "torvek_c.h"

namespace {

// Every test gets a fresh environment and a small LP that is loaded but not optimised, then asks
// for attributes and compares return codes, error texts and values. The helpers dblrc and intrc
// hand back the code and drop the value, for queries that should be refused, while intattr and
// dblattr expect success and hand back the value. The error text is read from the model, so msg()
// has to follow directly on the call it checks.
struct UnsolvedModel : ::testing::Test {
  TVKenv *env = nullptr;
  TVKmodel *model = nullptr;
  //   min x0 + 2 x1 + 3 x2;  r0: x0 + 2 x1 <= 4;  r1: x1 + x2 >= 1;  0 <= x <= 10
  void SetUp() override {
    ASSERT_EQ(TVKemptyenv(&env), 0);
    ASSERT_EQ(TVKsetintparam(env, "OutputFlag", 0), 0);
    ASSERT_EQ(TVKstartenv(env), 0);
    // The matrix is stored by columns: vbeg gives a column's first entry, vlen its number of
    // entries. Column 1 starts at entry 1 and has 2, so it holds 2 in r0 and 1 in r1.
    int vbeg[] = {0, 1, 3}, vlen[] = {1, 2, 1}, vind[] = {0, 0, 1, 1};
    double vval[] = {1, 2, 1, 1}, obj[] = {1, 2, 3}, lb[] = {0, 0, 0}, ub[] = {10, 10, 10}, rhs[] = {4, 1};
    char sense[] = {'<', '>'};
    ASSERT_EQ(TVKloadmodel(env, &model, "lp", 3, 2, 1, 0.0, obj, sense, rhs, vbeg, vlen, vind, vval, lb, ub,
                           nullptr, nullptr, nullptr),
              0);
  }
  void TearDown() override {
    TVKfreemodel(model);
    TVKfreeenv(env);
  }
  std::string msg() const { return TVKgetmerrormsg(model); }
  int dblrc(const char *name) {
    double v = 0;
    return TVKgetdblattr(model, name, &v);
  }
  int intrc(const char *name) {
    int v = 0;
    return TVKgetintattr(model, name, &v);
  }
  int intattr(const char *name) {
    // A failed call that writes nothing leaves -12345, which no test expects, so the caller's
    // comparison fails too. The check is an EXPECT because the fatal ASSERT macros need a function
    // returning void.
    int v = -12345;
    EXPECT_EQ(TVKgetintattr(model, name, &v), 0) << name << ": " << msg();
    return v;
  }
  double dblattr(const char *name) {
    double v = -12345;
    EXPECT_EQ(TVKgetdblattr(model, name, &v), 0) << name << ": " << msg();
    return v;
  }
  // Sets the parameter in the model's environment, not through env. A failed ASSERT ends only this
  // helper, and the calling test goes on.
  void param(const char *name, int value) { ASSERT_EQ(TVKsetintparam(TVKgetenv(model), name, value), 0); }
};

TEST_F(UnsolvedModel, SolutionValuesAreNotAvailable) {
  std::vector<double> v(3, -7);
  for (const char *name : {"X", "Pi", "RC", "Slack", "UnbdRay", "FarkasDual", "Xn", "BarX", "BarPi"}) {
    std::string s = name;
    // Row attributes are read for 2 rows and column attributes for 3 columns, so each range fits
    // the model and the refusal comes from the missing solution.
    int n = s == "Pi" || s == "Slack" || s == "FarkasDual" || s == "BarPi" ? 2 : 3;
    EXPECT_EQ(TVKgetdblattrarray(model, name, 0, n, v.data()), TVK_ERROR_DATA_NOT_AVAILABLE) << name;
    EXPECT_EQ(msg(), "Requested data not available") << name;
  }
  // The nine reads share this buffer, so none of them may write before refusing.
  EXPECT_EQ(v, std::vector<double>(3, -7));
  std::vector<int> iis(3, -7);
  EXPECT_EQ(TVKgetintattrarray(model, "IISConstr", 0, 2, iis.data()), TVK_ERROR_DATA_NOT_AVAILABLE);
  for (const char *name : {"ObjVal", "ObjBound", "MIPGap", "MaxVio", "ConstrVio", "IntVio", "FarkasProof"})
    EXPECT_EQ(dblrc(name), TVK_ERROR_DATA_NOT_AVAILABLE) << name;
  // Condition numbers need a factored basis.
  for (const char *name : {"Kappa", "KappaExact", "N2Kappa"}) {
    double k = -7;
    EXPECT_EQ(TVKgetdblattr(model, name, &k), TVK_ERROR_DATA_NOT_AVAILABLE) << name;
    EXPECT_EQ(msg(), "Requested data not available") << name;
    EXPECT_EQ(k, -7) << name;
  }
  for (const char *name : {"ConcurrentWinner", "UnbdVar", "InfeasVar", "IISMinimal", "BoundVioIndex"})
    EXPECT_EQ(intrc(name), TVK_ERROR_DATA_NOT_AVAILABLE) << name;
  EXPECT_EQ(TVKisattravailable(model, "X"), 0);
  EXPECT_EQ(TVKisattravailable(model, "ObjVal"), 0);
}

TEST_F(UnsolvedModel, StatusAndCounts) {
  EXPECT_EQ(intattr("Status"), 1);
  EXPECT_EQ(intattr("SolCount"), 0);
  EXPECT_EQ(intattr("BarStatus"), 1);
  EXPECT_EQ(intattr("HasDualNorm"), 0);
  // This one answers with -1, whereas ConcurrentWinner in the test above is refused as not
  // available.
  EXPECT_EQ(intattr("ConcurrentWinMethod"), -1);
  EXPECT_EQ(dblattr("FirstSolNode"), 1e100);
}

TEST_F(UnsolvedModel, MultiObjectiveSelectors) {
  std::vector<double> v(3);
  EXPECT_EQ(TVKgetdblattrarray(model, "ObjN", 0, 3, v.data()), TVK_ERROR_VALUE_OUT_OF_RANGE);
  EXPECT_EQ(msg(), "It isn't a multi-objective model");
  EXPECT_EQ(dblrc("ObjNWeight"), TVK_ERROR_VALUE_OUT_OF_RANGE);
  EXPECT_EQ(msg(), "It isn't a multi-objective model");
  char *name = nullptr;
  EXPECT_EQ(TVKgetstrattr(model, "ObjNName", &name), TVK_ERROR_VALUE_OUT_OF_RANGE);
  EXPECT_EQ(msg(), "It isn't a multi-objective model");
  // Writing gives the same code as reading ObjN but another text, which blames ObjNumber instead
  // of the kind of model.
  EXPECT_EQ(TVKsetdblattr(model, "ObjNCon", 2.0), TVK_ERROR_VALUE_OUT_OF_RANGE);
  EXPECT_EQ(msg(), "Value of parameter ObjNumber is larger than the number of objectives");
  for (const char *n : {"NumObjPasses", "ObjNPass", "ObjPassNStatus"}) {
    EXPECT_EQ(intrc(n), TVK_ERROR_DATA_NOT_AVAILABLE) << n;
    EXPECT_EQ(msg(), "It isn't a multi-objective model") << n;
  }
  EXPECT_EQ(dblrc("ObjPassNObjVal"), TVK_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_EQ(msg(), "It isn't a multi-objective model");
  // These are refused for want of a solution, not because the model has a single objective.
  for (const char *n : {"ObjNVal", "PoolObjVal", "PoolNObjVal"}) {
    EXPECT_EQ(dblrc(n), TVK_ERROR_DATA_NOT_AVAILABLE) << n;
    EXPECT_EQ(msg(), "No solution available") << n;
  }
}

TEST_F(UnsolvedModel, ScenarioSelectors) {
  std::vector<double> v(3);
  EXPECT_EQ(TVKgetdblattrarray(model, "ScenNLB", 0, 3, v.data()), TVK_ERROR_VALUE_OUT_OF_RANGE);
  EXPECT_EQ(msg(), "It isn't a multi-scenario model");
  EXPECT_EQ(dblrc("ScenNObjVal"), TVK_ERROR_VALUE_OUT_OF_RANGE);
  EXPECT_EQ(msg(), "It isn't a multi-scenario model");
  EXPECT_EQ(TVKsetdblattrelement(model, "ScenNRHS", 0, 1.0), TVK_ERROR_VALUE_OUT_OF_RANGE);
  EXPECT_EQ(msg(), "It isn't a multi-scenario model");
  // Even with ScenarioNumber at 3 the text is about the kind of model, not about the number being
  // too large.
  param("ScenarioNumber", 3);
  EXPECT_EQ(TVKsetstrattr(model, "ScenNName", "s"), TVK_ERROR_VALUE_OUT_OF_RANGE);
  EXPECT_EQ(msg(), "It isn't a multi-scenario model");
}

TEST_F(UnsolvedModel, CoefficientStatisticsOfTheLoadedData) {
  // The statistics use magnitudes and leave zeros out: the lower bounds are all 0, yet MinBound is
  // 10, from the upper bounds. MaxCoeff 2 is x1 in r0. The quadratic entries are 0 because the
  // model has no such terms.
  struct Stat {
    const char *name;
    double value;
  } expected[] = {
      {"MaxCoeff", 2},    {"MinCoeff", 1},     {"MaxBound", 10},     {"MinBound", 10},
      {"MaxObjCoeff", 3}, {"MinObjCoeff", 1},  {"MaxRHS", 4},        {"MinRHS", 1},
      {"MaxQCCoeff", 0},  {"MinQCCoeff", 0},   {"MaxQObjCoeff", 0},  {"MinQObjCoeff", 0},
      {"MaxQCLCoeff", 0}, {"MinQCLCoeff", 0},  {"MaxQCRHS", 0},      {"MinQCRHS", 0},
  };
  for (const Stat &s : expected) EXPECT_EQ(dblattr(s.name), s.value) << s.name;
  // A queued change shows after the update.
  ASSERT_EQ(TVKsetdblattrelement(model, "RHS", 0, -250), 0);
  EXPECT_EQ(dblattr("MaxRHS"), 4);
  ASSERT_EQ(TVKupdatemodel(model), 0) << msg();
  // The right-hand sides are now -250 and 1, and the sign is dropped.
  EXPECT_EQ(dblattr("MaxRHS"), 250);
  EXPECT_EQ(TVKisattravailable(model, "MinCoeff"), 1);
}

}  // namespace
