// The distributed concurrent LP raced on local environments as its jobs:
// the job count, the method of each job, the relayed log of job 0, the
// winner's basis re-solved on the master, an infeasible winner, and jobs
// that all end without a result.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "lp/solrec.h"
#include "runtime/vtime.h"
#include "solve/distmip.h"
#include "solvefixture.h"

using namespace tvk;

namespace {

struct DistLp : SolveFixture {
  std::vector<Env *> jobenvs(int n) {
    std::vector<Env *> out;
    for (int j = 0; j < n; j++) {
      TVKenv *e = nullptr;
      EXPECT_EQ(TVKemptyenv(&e), 0);
      EXPECT_EQ(TVKsetintparam(e, "LogToConsole", 0), 0);
      EXPECT_EQ(TVKstartenv(e), 0);
      out.push_back(reinterpret_cast<Env *>(e));
    }
    return out;
  }
  void readmodel(const std::string &file) {
    ASSERT_EQ(TVKreadmodel(henv, (std::string(TVK_SHARED_DATA) + "/" + file).c_str(), &h), 0);
    ASSERT_EQ(TVKsetlogcallbackfunc(h, capture, this), 0);
    model = reinterpret_cast<Model *>(h);
  }
  int race(int n) {
    std::vector<Env *> envs = jobenvs(n);
    WorkCounter c;
    workcounterinit(&c, 1);
    return distconcurrentlponworkers(model, &c, envs.data(), n);
  }
  bool haslinestarting(const std::string &prefix) const {
    for (const auto &l : lines)
      if (l.rfind(prefix, 0) == 0) return true;
    return false;
  }
  std::string joined() const {
    std::string s;
    for (const auto &l : lines) s += l;
    return s;
  }
};

TEST_F(DistLp, ThreeJobsReachTheOptimumAndTheMasterHoldsTheBasis) {
  readmodel("netlib/afiro.mps.gz");
  ASSERT_EQ(race(3), 0) << TVKgeterrormsg(henv);
  EXPECT_EQ(logged("Distributed concurrent optimizer job count: 3\n"), 1);
  EXPECT_EQ(logged("Showing log from job 0\n"), 1);
  // Job 0's own log reaches the master's.
  EXPECT_TRUE(haslinestarting("Optimize a model with 27 rows, 32 columns and 83 nonzeros")) << joined();
  const bool method = logged("Solved with barrier\n") + logged("Solved with dual simplex\n") +
                      logged("Solved with primal simplex\n") == 1;
  EXPECT_TRUE(method) << joined();
  EXPECT_TRUE(haslinestarting("Instance ")) << joined();
  EXPECT_TRUE(haslinestarting("Solved in ")) << joined();
  int status = 0;
  ASSERT_EQ(TVKgetintattr(h, "Status", &status), 0);
  EXPECT_EQ(status, TVK_OPTIMAL);
  double obj = 0;
  ASSERT_EQ(TVKgetdblattr(h, "ObjVal", &obj), 0);
  EXPECT_NEAR(obj, -464.753142857, 1e-6);
  // The basis of the re-solve is the master's own: its primal values are
  // there to read.
  std::vector<double> x(32);
  EXPECT_EQ(TVKgetdblattrarray(h, "X", 0, 32, x.data()), 0);
}

TEST_F(DistLp, TwoJobsRunBarrierAndDualSimplex) {
  readmodel("netlib/afiro.mps.gz");
  ASSERT_EQ(race(2), 0) << TVKgeterrormsg(henv);
  EXPECT_EQ(logged("Distributed concurrent optimizer job count: 2\n"), 1);
  EXPECT_EQ(logged("Solved with primal simplex\n"), 0);
  EXPECT_EQ(logged("Solved with barrier\n") + logged("Solved with dual simplex\n"), 1) << joined();
}

TEST_F(DistLp, AnInfeasibleWinnerIsTakenWithoutAResolve) {
  // x + y >= 3 with both at most 1.
  double ub[2] = {1, 1};
  ASSERT_EQ(TVKnewmodel(henv, &h, "inf", 2, nullptr, nullptr, ub, nullptr, nullptr), 0);
  int ind[2] = {0, 1};
  double val[2] = {1, 1};
  ASSERT_EQ(TVKaddconstr(h, 2, ind, val, '>', 3.0, nullptr), 0);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  ASSERT_EQ(TVKsetlogcallbackfunc(h, capture, this), 0);
  model = reinterpret_cast<Model *>(h);
  ASSERT_EQ(TVKsetintparam(henv, "Presolve", 0), 0);
  ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "Presolve", 0), 0);
  ASSERT_EQ(race(3), 0) << TVKgeterrormsg(henv);
  int status = 0;
  ASSERT_EQ(TVKgetintattr(h, "Status", &status), 0);
  EXPECT_EQ(status, TVK_INFEASIBLE);
  EXPECT_EQ(logged("Extra simplex iterations for concurrent cleanup: 0\n"), 0);
  EXPECT_TRUE(haslinestarting("Instance ")) << joined();
}

TEST_F(DistLp, JobsStoppedByLimitsGiveJobZerosStatus) {
  readmodel("netlib/afiro.mps.gz");
  // Copied to every job: none gets past its first iteration, and barrier
  // gets no iteration either.
  ASSERT_EQ(TVKsetdblparam(TVKgetenv(h), "IterationLimit", 0), 0);
  ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "BarIterLimit", 0), 0);
  ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "Presolve", 0), 0);
  ASSERT_EQ(race(3), 0) << TVKgeterrormsg(henv);
  EXPECT_FALSE(haslinestarting("Solved with")) << joined();
  EXPECT_FALSE(haslinestarting("Instance ")) << joined();
  int status = 0;
  ASSERT_EQ(TVKgetintattr(h, "Status", &status), 0);
  EXPECT_EQ(status, TVK_ITERATION_LIMIT) << joined();
}

}  // namespace

namespace {

TEST_F(DistLp, HostConcurrentEnvironmentsGiveTheJobsTheirSettings) {
  readmodel("netlib/afiro.mps.gz");
  // Both host environments ask for primal simplex: whichever job wins
  // solved with it.
  for (int k = 0; k < 2; k++) {
    TVKenv *c = TVKgetconcurrentenv(h, k);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(TVKsetintparam(c, "Method", 0), 0);
  }
  ASSERT_EQ(race(2), 0) << TVKgeterrormsg(henv);
  EXPECT_EQ(logged("Solved with primal simplex\n"), 1) << joined();
  double obj = 0;
  ASSERT_EQ(TVKgetdblattr(h, "ObjVal", &obj), 0);
  EXPECT_NEAR(obj, -464.753142857, 1e-6);
}

}  // namespace
