// Models of one environment optimised from several host threads at once.
// The host serialises every call on the environment (reading and freeing
// models) and runs only the optimisations of separate models in parallel,
// which is allowed: each model holds a copy of the environment of its own.
// The copies made for new models must not read what the other solves write
// meanwhile (the master's worker pool, memory counters and reference
// count; ThreadSanitizer reports it otherwise), and with deterministic
// settings every objective comes out bit for bit as when the models are
// solved one after the other.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../io/netlibsolve.h"
#include "hostmodel.h"
#include "torvek_c.h"

namespace {

// Deterministic races on two threads, so that pool workers run beside the
// host threads: the barrier against the dual simplex (the automatic
// choice), and the two simplex methods.
struct Job {
  const char *name;
  int concurrentmethod;
};
const Job JOBS[] = {{"25fv47", -1}, {"scsd6", 3}, {"ship04s", -1}, {"bnl1", 3}};
constexpr int HOSTTHREADS = 4;

struct Outcome {
  int rc = -1, status = -1;
  double obj = 0;
};

struct ConcurrentHostThreads : ::testing::Test {
  TVKenv *env = nullptr;
  std::mutex envcalls;  // the host's lock around every call on env
  void SetUp() override {
    ASSERT_EQ(TVKemptyenv(&env), 0);
    ASSERT_EQ(TVKsetintparam(env, "OutputFlag", 0), 0);
    ASSERT_EQ(TVKstartenv(env), 0);
  }
  void TearDown() override { TVKfreeenv(env); }

  Outcome solve(const Job &job) {
    Outcome o;
    TVKmodel *m = nullptr;
    {
      std::lock_guard<std::mutex> lock(envcalls);
      o.rc = TVKreadmodel(env, netlibfile(std::string(job.name) + ".mps.gz").c_str(), &m);
    }
    if (o.rc) return o;
    TVKenv *me = TVKgetenv(m);
    TVKsetintparam(me, "Method", 4);
    TVKsetintparam(me, "Threads", 2);
    TVKsetintparam(me, "ConcurrentMethod", job.concurrentmethod);
    o.rc = TVKoptimize(m);
    TVKgetintattr(m, "Status", &o.status);
    TVKgetdblattr(m, "ObjVal", &o.obj);
    std::lock_guard<std::mutex> lock(envcalls);
    TVKfreemodel(m);
    return o;
  }
};

TEST_F(ConcurrentHostThreads, ModelsOfOneEnvironmentSolveInParallelAsOneAfterTheOther) {
  auto optima = tvktest::publishedoptima(tvktest::netlibfolder());
  if (optima.empty()) GTEST_SKIP() << "no Netlib data";
  const int n = static_cast<int>(std::size(JOBS));
  std::vector<Outcome> serial;
  for (const Job &job : JOBS) {
    serial.push_back(solve(job));
    const Outcome &o = serial.back();
    ASSERT_EQ(o.rc, 0) << job.name;
    ASSERT_EQ(o.status, 2) << job.name;
    EXPECT_LE(tvktest::relerror(o.obj, optima.at(job.name)), 1e-9) << job.name << " " << o.obj;
  }
  // Every host thread solves every model, each starting at another one.
  std::vector<std::vector<Outcome>> parallel(HOSTTHREADS, std::vector<Outcome>(n));
  std::vector<std::thread> hosts;
  for (int t = 0; t < HOSTTHREADS; t++)
    hosts.emplace_back([&, t] {
      for (int k = 0; k < n; k++) parallel[t][(t + k) % n] = solve(JOBS[(t + k) % n]);
    });
  for (std::thread &t : hosts) t.join();
  for (int t = 0; t < HOSTTHREADS; t++)
    for (int j = 0; j < n; j++) {
      SCOPED_TRACE(testing::Message() << JOBS[j].name << " on host thread " << t);
      EXPECT_EQ(parallel[t][j].rc, 0);
      EXPECT_EQ(parallel[t][j].status, serial[j].status);
      EXPECT_EQ(parallel[t][j].obj, serial[j].obj);  // bit for bit
    }
}

}  // namespace
