// Distributed solving end to end on three loopback servers as the worker
// pool: the distributed concurrent LP, distributed concurrent MIP and
// distributed MIP of a local model reach the optima known for their models.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../mipsets/markshare.h"
#include "loopfixture.h"
#include "torvek_c.h"

namespace {

// Each test loads a model into a fixture that owns the environment, the log text and three
// loopback servers, asks for three distributed jobs and optimizes. It then checks the captured log
// for the phases that ran, the status and objective against a reference value, and the job count
// on each server. For the market-share model the reference is an exhaustive enumeration built from
// the same M, N and SEED as the model, so these constants must be shared by both. The enumeration
// visits 2^N points, so each increment of N doubles its time.
constexpr int M = 3, N = 16;
constexpr uint32_t SEED = 3;

double bruteforce() {
  auto a = marksharecoefs(M, N, SEED);
  std::vector<int> b(M, 0), act(M, 0), x(N, 0);
  // The target of a row is half its coefficient sum, rounded down by the integer division: a sum
  // of 7 gives 3.
  for (int i = 0; i < M; i++) {
    for (int v : a[i]) b[i] += v;
    b[i] /= 2;
  }
  long best = 1L << 40;
  for (uint64_t k = 0; k < (uint64_t{1} << N); k++) {
    if (k > 0) {
      // Points are visited in Gray-code order: step k flips only the variable at the lowest set
      // bit of k, so act is updated by one column instead of being summed anew. Steps 1, 2, 3 flip
      // x[0], x[1], x[0], giving the selections {0}, {0,1}, {1}. Step 0 flips nothing and scores
      // the empty selection.
      int j = __builtin_ctzll(k);
      int d = x[j] ? -1 : 1;
      x[j] ^= 1;
      for (int i = 0; i < M; i++) act[i] += d * a[i][j];
    }
    long z = 0;
    // The objective is the total absolute deviation of the row activities from their targets.
    for (int i = 0; i < M; i++) z += std::labs(act[i] - b[i]);
    best = std::min(best, z);
  }
  return static_cast<double>(best);
}

loopsrv::Fault jobposts(int status, int times) {
  loopsrv::Fault f = loopsrv::answerwith("/api/v1/cluster/jobs", status, "", times);
  f.method = "POST";
  return f;
}

class Distributed : public LoopServer {
 protected:
  void SetUp() override {
    LoopServer::SetUp();
    // Each server takes one job and refuses the next ones, so that the
    // workers land on the three servers in list order.
    loopsrv::Server &b = startserver({});
    loopsrv::Server &c = startserver({});
    // The one-time entry has to be added before the unlimited 503, which would otherwise turn away
    // the first job too. The last server needs no faults, since the jobs refused by the others end
    // there.
    for (loopsrv::Server *s : {&server(), &b}) {
      s->addfault(jobposts(0, 1));
      s->addfault(jobposts(503, -1));
    }
    hosts = {&server(), &b, &c};
    pool = server().address() + "," + b.address() + "," + c.address();
    ASSERT_EQ(TVKemptyenv(&env), 0);
    ASSERT_EQ(TVKsetintparam(env, "LogToConsole", 0), 0);
    ASSERT_EQ(TVKsetlogcallbackfuncenv(env, logsink, &log), 0);
    ASSERT_EQ(TVKsetstrparam(env, "WorkerPool", pool.c_str()), 0);
    ASSERT_EQ(TVKstartenv(env), 0);
  }
  void TearDown() override {
    // The null checks matter because TearDown also runs after a failed assertion in SetUp or
    // before a model was loaded. The model goes before its environment, and the servers stop last.
    if (model) TVKfreemodel(model);
    if (env) TVKfreeenv(env);
    LoopServer::TearDown();
  }
  static int logsink(char *msg, void *data) {
    static_cast<std::string *>(data)->append(msg);
    return 0;
  }
  bool has(const std::string &s) const { return log.find(s) != std::string::npos; }
  // Every server ran exactly one worker job.
  void onejobeach() {
    for (loopsrv::Server *s : hosts) EXPECT_EQ(s->jobids().size(), 1u) << s->address();
    EXPECT_FALSE(has("NOTE: some servers received more than one job")) << log;
  }
  double objval() {
    double v = 0;
    EXPECT_EQ(TVKgetdblattr(model, "ObjVal", &v), 0);
    return v;
  }
  int status() {
    int s = 0;
    EXPECT_EQ(TVKgetintattr(model, "Status", &s), 0);
    return s;
  }

  TVKenv *env = nullptr;
  TVKmodel *model = nullptr;
  std::string log, pool;
  std::vector<loopsrv::Server *> hosts;
};

TEST_F(Distributed, ConcurrentLpOnThreeWorkersReachesTheOptimum) {
  ASSERT_EQ(TVKreadmodel(env, (std::string(TVK_SHARED_DATA) + "/netlib/afiro.mps.gz").c_str(), &model), 0);
  ASSERT_EQ(TVKsetintparam(TVKgetenv(model), "ConcurrentJobs", 3), 0);
  ASSERT_EQ(TVKoptimize(model), 0) << TVKgeterrormsg(env) << log;
  EXPECT_TRUE(has("Starting distributed worker jobs...\n")) << log;
  EXPECT_TRUE(has("Distributed concurrent optimizer job count: 3\n")) << log;
  EXPECT_TRUE(has("Showing log from job 0\n")) << log;
  EXPECT_TRUE(has("Solved with ")) << log;
  EXPECT_TRUE(has(" was solved\n")) << log;
  EXPECT_EQ(status(), TVK_OPTIMAL);
  EXPECT_NEAR(objval(), -464.753142857, 1e-6);
  onejobeach();
}

TEST_F(Distributed, ConcurrentMipOnThreeWorkersReachesTheOptimum) {
  ASSERT_EQ(markshare(env, M, N, SEED, &model), 0);
  ASSERT_EQ(TVKsetintparam(TVKgetenv(model), "ConcurrentJobs", 3), 0);
  ASSERT_EQ(TVKoptimize(model), 0) << TVKgeterrormsg(env) << log;
  EXPECT_TRUE(has("Concurrent MIP job count: 3\n")) << log;
  EXPECT_TRUE(has(" was solved\n")) << log;
  EXPECT_EQ(status(), TVK_OPTIMAL);
  EXPECT_NEAR(objval(), bruteforce(), 1e-6);
  onejobeach();
}

TEST_F(Distributed, DistributedMipOnASmallMipReachesTheOptimum) {
  // p01: optimum 263.
  ASSERT_EQ(TVKreadmodel(env, (std::string(TVK_SHARED_DATA) + "/mip/p01.mps.gz").c_str(), &model), 0);
  TVKenv *me = TVKgetenv(model);
  ASSERT_EQ(TVKsetintparam(me, "DistributedMIPJobs", 3), 0);
  // The workers end their ramp-up early, so that the rounds run too.
  ASSERT_EQ(TVKsetintparam(me, "TORV_PAR_RAMPUPNODES", 20), 0);
  ASSERT_EQ(TVKoptimize(model), 0) << TVKgeterrormsg(env) << log;
  EXPECT_TRUE(has("Distributed MIP job count: 3\n")) << log;
  EXPECT_EQ(status(), TVK_OPTIMAL) << log;
  EXPECT_NEAR(objval(), 263, 1e-6) << log;
  onejobeach();
}

TEST_F(Distributed, RoundsOnTheWorkersFinishTheChosenTree) {
  ASSERT_EQ(markshare(env, M, N, SEED, &model), 0);
  TVKenv *me = TVKgetenv(model);
  ASSERT_EQ(TVKsetintparam(me, "DistributedMIPJobs", 3), 0);
  ASSERT_EQ(TVKsetintparam(me, "TORV_PAR_RAMPUPNODES", 30), 0);
  ASSERT_EQ(TVKoptimize(model), 0) << TVKgeterrormsg(env) << log;
  // This line shows that the ramp-up did not finish the tree by itself, so the result below comes
  // from the continued instance.
  EXPECT_TRUE(has("Ramp-up phase complete - continuing with instance ")) << log;
  EXPECT_TRUE(has("Runtime breakdown:\n")) << log;
  EXPECT_EQ(status(), TVK_OPTIMAL) << log;
  EXPECT_NEAR(objval(), bruteforce(), 1e-6) << log;
  double bound = 0;
  ASSERT_EQ(TVKgetdblattr(model, "ObjBound", &bound), 0);
  // The bound must meet the enumerated optimum as well, not just the incumbent.
  EXPECT_NEAR(bound, bruteforce(), 1e-6);
  onejobeach();
}

}  // namespace
