// An infeasible LP whose presolved form sits on the edge between feasible
// and infeasible. tuffiis.mps is infeasible by a wide margin: an exact
// rational phase one on its data ends at a sum of infeasibilities of about
// 0.095. tuffpre.mps is its presolved form as written by presolve: in exact
// arithmetic on its doubles it is feasible, but only at values near 1e19
// (an exact phase one ends at 0), and it has no Farkas certificate at all,
// so a solve that ends it infeasible has no proof to stand on. A presolved
// LP that ends in numerical trouble therefore decides nothing, and the
// model itself is solved without presolve.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../api/modelcheck.h"
#include "../quietenv.h"

namespace {

struct EdgeFeasible : tvktest::QuietEnv {
  TVKmodel *model = nullptr;
  void TearDown() override {
    TVKfreemodel(model);
    tvktest::QuietEnv::TearDown();
  }
  // The status of a solve of the fixture with Method and Presolve set
  // (-1: the defaults) and InfUnbdInfo.
  int solve(const char *name, int method, int presolve, int infunbdinfo = 0) {
    TVKfreemodel(model);
    model = nullptr;
    std::string path = std::string(TVK_TEST_DATA) + "/" + name + ".mps.gz";
    EXPECT_EQ(TVKreadmodel(env, path.c_str(), &model), 0);
    if (!model) return -1;
    TVKenv *e = TVKgetenv(model);
    EXPECT_EQ(TVKsetintparam(e, "Method", method), 0);
    EXPECT_EQ(TVKsetintparam(e, "Presolve", presolve), 0);
    EXPECT_EQ(TVKsetintparam(e, "InfUnbdInfo", infunbdinfo), 0);
    EXPECT_EQ(TVKoptimize(model), 0);
    int status = -1;
    EXPECT_EQ(TVKgetintattr(model, "Status", &status), 0);
    return status;
  }
};

TEST_F(EdgeFeasible, TheModelIsInfeasibleWithEveryMethodAndPresolve) {
  for (int method : {-1, 0, 1}) {
    for (int presolve : {-1, 0}) {
      SCOPED_TRACE("Method " + std::to_string(method) + " Presolve " + std::to_string(presolve));
      EXPECT_EQ(solve("tuffiis", method, presolve), TVK_INFEASIBLE);
    }
  }
}

// Asked for, the Farkas dual proves it on the model's own data.
TEST_F(EdgeFeasible, TheFarkasDualOfTheModelIsAProof) {
  for (int method : {-1, 0, 1}) {
    SCOPED_TRACE("Method " + std::to_string(method));
    ASSERT_EQ(solve("tuffiis", method, -1, 1), TVK_INFEASIBLE);
    tvktest::ModelData d = tvktest::readmodeldata(model);
    std::vector<double> y(d.m);
    ASSERT_EQ(TVKgetdblattrarray(model, "FarkasDual", 0, d.m, y.data()), 0);
    EXPECT_EQ(tvktest::farkasfails(d, y), "");
  }
}

// Neither simplex may call the presolved form infeasible or unbounded: it
// has feasible points, and no proof of infeasibility exists.
TEST_F(EdgeFeasible, ThePresolvedFormIsNeverCalledInfeasible) {
  for (int method : {-1, 0, 1}) {
    for (int presolve : {-1, 0}) {
      SCOPED_TRACE("Method " + std::to_string(method) + " Presolve " + std::to_string(presolve));
      int status = solve("tuffpre", method, presolve);
      EXPECT_NE(status, TVK_INFEASIBLE);
      EXPECT_NE(status, TVK_INF_OR_UNBD);
      EXPECT_NE(status, TVK_UNBOUNDED);
    }
  }
}

}  // namespace
