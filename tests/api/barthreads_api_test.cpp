// The barrier gives the same answer, in the same iterations, whatever the
// Threads setting when its factor runs on one thread: a small factorisation
// falls back to one thread, and its panels must then be cut as for one
// thread, since the panel cut decides the rounding of every update.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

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

}  // namespace
