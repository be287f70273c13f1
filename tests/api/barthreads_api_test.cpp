// The barrier gives the same answer, in the same iterations, whatever the
// Threads setting when its factor runs on one thread: a small factorisation
// falls back to one thread, and its panels must then be cut as for one
// thread, since the panel cut decides the rounding of every update.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "hostmodel.h"
#include "modelcheck.h"
#include "torvek_c.h"

namespace {

// A convex QP of 20 rows and 32 columns, unbounded along RAY from a
// feasible point. Its barrier run is long (58 iterations) and sensitive
// to rounding: with its panels cut for several threads it ended in
// "Numerical trouble encountered" instead of proving unboundedness.
const char *const MODEL = "unboundedqp_threads.mps";
const std::vector<double> RAY = {1.46,  1.11, 1.941, 0.94,  0.998, -1.604, 0.0,   1.38,  0.218,  1.265, 0.0,
                                 0.0,   0.762, 0.0,  1.73,  1.35,  1.737,  0.0,   0.0,   0.627,  0.636, 0.0,
                                 0.0,   1.32, 0.0,   1.794, 0.745, -1.052, 0.626, 1.482, 1.935, 0.0};

struct Outcome {
  int status = -1, iterations = -1;
};

Outcome solve(int threads) {
  TVKenv *env = nullptr;
  TVKmodel *model = nullptr;
  Outcome run;
  EXPECT_EQ(TVKemptyenv(&env), 0);
  EXPECT_EQ(TVKsetintparam(env, "OutputFlag", 0), 0);
  EXPECT_EQ(TVKsetintparam(env, "Threads", threads), 0);
  EXPECT_EQ(TVKstartenv(env), 0);
  std::string file = std::string(TVK_TEST_DATA) + "/" + MODEL;
  EXPECT_EQ(TVKreadmodel(env, file.c_str(), &model), 0) << file;
  EXPECT_EQ(TVKoptimize(model), 0) << TVKgetmerrormsg(model);
  EXPECT_EQ(TVKgetintattr(model, "Status", &run.status), 0);
  EXPECT_EQ(TVKgetintattr(model, "BarIterCount", &run.iterations), 0);
  TVKfreemodel(model);
  TVKfreeenv(env);
  return run;
}

TEST(BarrierThreads, SmallFactorGivesTheOneThreadAnswerForAnyThreads) {
  // The model is unbounded: RAY keeps every row and bound, lowers the
  // linear objective and leaves the quadratic part flat.
  {
    TVKenv *env = nullptr;
    TVKmodel *model = nullptr;
    ASSERT_EQ(TVKemptyenv(&env), 0);
    ASSERT_EQ(TVKsetintparam(env, "OutputFlag", 0), 0);
    ASSERT_EQ(TVKstartenv(env), 0);
    std::string file = std::string(TVK_TEST_DATA) + "/" + MODEL;
    ASSERT_EQ(TVKreadmodel(env, file.c_str(), &model), 0) << file;
    tvktest::ModelData d = tvktest::readmodeldata(model);
    TVKfreemodel(model);
    TVKfreeenv(env);
    ASSERT_EQ(d.n, static_cast<int>(RAY.size()));
    EXPECT_EQ(tvktest::rayfails(d, RAY), "");
    double curve = 0, size = 0;
    for (size_t k = 0; k < d.qval.size(); k++) {
      curve += d.qval[k] * RAY[d.qrow[k]] * RAY[d.qcol[k]];
      size += std::fabs(d.qval[k] * RAY[d.qrow[k]] * RAY[d.qcol[k]]);
    }
    EXPECT_LE(std::fabs(curve), 1e-12 * size);
  }
  Outcome one = solve(1);
  // Presolve's dual reductions leave "infeasible or unbounded" when no
  // definite verdict is asked for.
  EXPECT_TRUE(one.status == TVK_UNBOUNDED || one.status == TVK_INF_OR_UNBD) << one.status;
  // 0 is the machine's processor count.
  for (int threads : {2, 4, 0}) {
    SCOPED_TRACE(threads);
    Outcome many = solve(threads);
    EXPECT_EQ(many.status, one.status);
    EXPECT_EQ(many.iterations, one.iterations);
  }
}

// The presolved pilot by the barrier and crossover: with its factor cut
// for many threads but run on one, the barrier's point led crossover to a
// basis 7.9e-6 off the optimum that still met the tolerances.
TEST(BarrierThreads, PresolvedPilotReachesTheOptimumForAnyThreads) {
  const std::string file = netlibfile("pilot.mps.gz");
  if (file.empty()) GTEST_SKIP() << "no Netlib data";
  if (UNDER_SANITIZER) GTEST_SKIP() << "solves of seconds are left to the release build";
  const double optimum = -557.489729291;  // the Netlib optimum
  for (int threads : {1, 13}) {
    SCOPED_TRACE(threads);
    TVKenv *env = nullptr;
    TVKmodel *model = nullptr, *pre = nullptr;
    ASSERT_EQ(TVKemptyenv(&env), 0);
    ASSERT_EQ(TVKsetintparam(env, "OutputFlag", 0), 0);
    ASSERT_EQ(TVKstartenv(env), 0);
    ASSERT_EQ(TVKreadmodel(env, file.c_str(), &model), 0);
    ASSERT_EQ(TVKpresolvemodel(model, &pre), 0);
    TVKenv *pe = TVKgetenv(pre);
    ASSERT_EQ(TVKsetintparam(pe, "Presolve", 0), 0);
    ASSERT_EQ(TVKsetintparam(pe, "Method", 2), 0);
    ASSERT_EQ(TVKsetintparam(pe, "Threads", threads), 0);
    ASSERT_EQ(TVKoptimize(pre), 0);
    int status = 0;
    double obj = NAN;
    EXPECT_EQ(TVKgetintattr(pre, "Status", &status), 0);
    EXPECT_EQ(status, TVK_OPTIMAL);
    EXPECT_EQ(TVKgetdblattr(pre, "ObjVal", &obj), 0);
    EXPECT_NEAR(obj, optimum, 1e-9 * std::fabs(optimum));
    tvktest::ModelData d = tvktest::readmodeldata(pre);
    std::vector<double> x(d.n), pi(d.m);
    EXPECT_EQ(TVKgetdblattrarray(pre, "X", 0, d.n, x.data()), 0);
    EXPECT_EQ(TVKgetdblattrarray(pre, "Pi", 0, d.m, pi.data()), 0);
    tvktest::Violations v = tvktest::kktviolations(d, x, pi);
    EXPECT_LE(v.primal, 1e-6);
    EXPECT_LE(v.dualsign, 1e-6);
    TVKfreemodel(pre);
    TVKfreemodel(model);
    TVKfreeenv(env);
  }
}

}  // namespace
