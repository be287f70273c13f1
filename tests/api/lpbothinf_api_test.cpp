// LPs that are both primal and dual infeasible: no basis is dual feasible
// for their costs, so the dual simplex cannot start from one, and the
// primal's phase 1 ends where degenerate columns leave its multipliers a
// rounding short of a proof. Every method, with presolve on and off, must
// call them infeasible (presolve's dual reductions may leave "infeasible
// or unbounded" when no definite verdict is asked for), and with
// InfUnbdInfo the Farkas dual must prove it from the model data.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modelcheck.h"
#include "torvek_c.h"

namespace {

// Random sparse rows with a last row that a combination of the others
// contradicts (the combination leaves several columns with a zero entry,
// up to the rounding of the coefficients), free and boxed columns, and
// costs that some ray improves without end. 1: the dual's phase with zero
// costs proved the infeasibility, which was then dropped (or never reached,
// when no single column showed a ray) and the LP handed to the primal, and
// its certificate kept the multipliers of two rows a rounding below zero;
// 2: the certificates of both methods were a unit of rounding short of a
// proof at two degenerate columns. The primal and the dual handed each
// back and forth until the switch limit ended the solve with "Numeric
// error".
const char *const MODELS[] = {"primaldualinf1.mps", "primaldualinf2.mps"};

struct Solve {
  TVKenv *env = nullptr;
  TVKmodel *model = nullptr;
  explicit Solve(const std::string &file) {
    EXPECT_EQ(TVKemptyenv(&env), 0);
    EXPECT_EQ(TVKsetintparam(env, "OutputFlag", 0), 0);
    EXPECT_EQ(TVKstartenv(env), 0);
    EXPECT_EQ(TVKreadmodel(env, file.c_str(), &model), 0) << file;
  }
  ~Solve() {
    TVKfreemodel(model);
    TVKfreeenv(env);
  }
  int solve(int method, int presolve, int infunbd) {
    TVKenv *me = TVKgetenv(model);
    EXPECT_EQ(TVKsetintparam(me, "Method", method), 0);
    EXPECT_EQ(TVKsetintparam(me, "Presolve", presolve), 0);
    EXPECT_EQ(TVKsetintparam(me, "InfUnbdInfo", infunbd), 0);
    EXPECT_EQ(TVKoptimize(model), 0) << TVKgetmerrormsg(model);
    int status = -1;
    EXPECT_EQ(TVKgetintattr(model, "Status", &status), 0);
    return status;
  }
};

TEST(LpBothInfeasible, EveryMethodProvesTheInfeasibility) {
  for (const char *name : MODELS) {
    std::string file = std::string(TVK_TEST_DATA) + "/" + name;
    for (int method : {-1, 0, 1}) {
      for (int presolve : {-1, 0}) {
        SCOPED_TRACE(testing::Message() << name << ", Method " << method << ", Presolve " << presolve);
        {
          Solve r(file);
          if (!r.model) continue;
          int status = r.solve(method, presolve, 0);
          if (presolve == 0) EXPECT_EQ(status, TVK_INFEASIBLE);
          else EXPECT_TRUE(status == TVK_INFEASIBLE || status == TVK_INF_OR_UNBD) << status;
        }
        Solve r(file);
        if (!r.model) continue;
        int status = r.solve(method, presolve, 1);
        EXPECT_EQ(status, TVK_INFEASIBLE);
        if (status != TVK_INFEASIBLE) continue;
        tvktest::ModelData d = tvktest::readmodeldata(r.model);
        std::vector<double> y(d.m);
        ASSERT_EQ(TVKgetdblattrarray(r.model, "FarkasDual", 0, d.m, y.data()), 0);
        EXPECT_EQ(tvktest::farkasfails(d, y), "");
      }
    }
  }
}

}  // namespace
