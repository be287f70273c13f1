// Distributed MIP and distributed concurrent MIP driven on local
// environments as the jobs: the concurrent race, the ramp-up followed by
// the rounds of the distributed phase, and the model checks.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../mipsets/markshare.h"
#include "lp/solrec.h"
#include "model/model.h"
#include "model/pdata.h"
#include "runtime/vtime.h"
#include "solve/distmip.h"
#include "torvek_c.h"

using namespace tvk;

namespace {

// M rows and N binaries give 2^16 = 65536 points, few enough to enumerate. The model and both
// reference functions must use the same M, N and SEED, or the expected optimum belongs to another
// instance.
constexpr int M = 3, N = 16;
constexpr uint32_t SEED = 3;

// Finds the reference optimum without the solver: the smallest sum over the rows of the distance
// between the row's activity and half its coefficient sum, rounded down.
double bruteforce() {
  auto a = marksharecoefs(M, N, SEED);
  std::vector<int> b(M, 0), act(M, 0), x(N, 0);
  for (int i = 0; i < M; i++) {
    for (int v : a[i]) b[i] += v;
    b[i] /= 2;
  }
  // Starts above anything three int distances can add up to, so the first point always replaces
  // it.
  long best = 1L << 40;
  // Walks the points in Gray code order, flipping one variable per step, so only one column is
  // added or removed. Steps 1, 2 and 3 flip variables 0, 1 and 0. Step 0 is the all-zero point and
  // flips nothing, since counting trailing zeros of 0 is undefined.
  for (uint64_t k = 0; k < (uint64_t{1} << N); k++) {
    if (k > 0) {
      int j = __builtin_ctzll(k);
      int d = x[j] ? -1 : 1;
      x[j] ^= 1;
      for (int i = 0; i < M; i++) act[i] += d * a[i][j];
    }
    long z = 0;
    for (int i = 0; i < M; i++) z += std::labs(act[i] - b[i]);
    best = std::min(best, z);
  }
  return static_cast<double>(best);
}

// The objective of a point when it satisfies the rows and the binaries,
// else 1e100.
double checkpoint(const double *x) {
  auto a = marksharecoefs(M, N, SEED);
  double obj = 0;
  // The first 2 * M = 6 columns carry the objective, one pair per row; the binaries start at
  // column 6.
  for (int k = 0; k < 2 * M; k++) obj += x[k];
  for (int j = 0; j < N; j++) {
    double v = x[2 * M + j];
    if (std::fabs(v - std::round(v)) > 1e-6 || v < -1e-6 || v > 1 + 1e-6) return 1e100;
  }
  for (int i = 0; i < M; i++) {
    // A row's pair enters with signs +1 and -1 and absorbs the gap between activity and target. A
    // coefficient sum of 7 gives the target 3, as the integer division in bruteforce() does.
    double lhs = x[2 * i] - x[2 * i + 1], rhs = 0;
    for (int j = 0; j < N; j++) {
      lhs += a[i][j] * x[2 * M + j];
      rhs += a[i][j];
    }
    if (std::fabs(lhs - std::floor(rhs / 2)) > 1e-6) return 1e100;
  }
  return obj;
}

struct DistMipTest : ::testing::Test {
  TVKenv *env = nullptr;
  TVKmodel *h = nullptr;
  std::string log;

  // Messages are joined into one string, so a search can match text that arrived in several
  // pieces.
  static int capture(char *msg, void *data) {
    static_cast<std::string *>(data)->append(msg);
    return 0;
  }
  void SetUp() override {
    ASSERT_EQ(TVKemptyenv(&env), 0);
    // Set before the environment starts, so that starting it prints nothing to the console.
    ASSERT_EQ(TVKsetintparam(env, "LogToConsole", 0), 0);
    ASSERT_EQ(TVKstartenv(env), 0);
    ASSERT_EQ(markshare(env, M, N, SEED, &h), 0);
    ASSERT_EQ(TVKsetlogcallbackfunc(h, capture, &log), 0);
    // Parameters go to the model's own environment, which is the one its solve reads.
    TVKenv *me = TVKgetenv(h);
    ASSERT_EQ(TVKsetintparam(me, "Threads", 1), 0);
  }
  void TearDown() override {
    // The model goes first because it was created from this environment.
    TVKfreemodel(h);
    TVKfreeenv(env);
  }
  // Starts n local environments as the jobs and calls the driver directly, so no worker pool is
  // needed. Variant 0 is the concurrent race, variant 1 the ramp-up with rounds.
  int run(int variant, int n) {
    std::vector<Env *> envs;
    for (int j = 0; j < n; j++) {
      TVKenv *e = nullptr;
      EXPECT_EQ(TVKemptyenv(&e), 0);
      EXPECT_EQ(TVKsetintparam(e, "LogToConsole", 0), 0);
      EXPECT_EQ(TVKstartenv(e), 0);
      envs.push_back(reinterpret_cast<Env *>(e));
    }
    WorkCounter c;
    workcounterinit(&c, 1);
    return distmiponworkers(reinterpret_cast<Model *>(h), &c, variant, envs.data(), n);
  }
  const MipResult *result() const { return reinterpret_cast<Model *>(h)->mipresult; }
  bool has(const std::string &s) const { return log.find(s) != std::string::npos; }
  void rampupandrounds(int jobs);
};

TEST_F(DistMipTest, ConcurrentJobsRaceToTheOptimum) {
  ASSERT_EQ(run(0, 3), 0) << TVKgeterrormsg(env) << log;
  EXPECT_TRUE(has("Concurrent MIP job count: 3\n")) << log;
  EXPECT_TRUE(has(" was solved\n")) << log;
  const MipResult *r = result();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->status, TVK_OPTIMAL);
  EXPECT_NEAR(r->objval, bruteforce(), 1e-6);
  EXPECT_GE(r->concurrentwinner, 0);
  EXPECT_LT(r->concurrentwinner, 3);
  EXPECT_EQ(r->concurrentjobs, 3);
  ASSERT_NE(r->x, nullptr);
  // Recomputes the objective from the point itself; an infeasible point would give 1e100 and fail.
  EXPECT_NEAR(checkpoint(r->x), bruteforce(), 1e-6);
  EXPECT_GT(r->saved.count, 0);
}

TEST_F(DistMipTest, RampUpThenRoundsFinishTheTree) {
  for (int jobs : {3, 6}) {
    SCOPED_TRACE(jobs);
    // The log must be emptied between runs, because the search for the chosen instance takes the
    // first match.
    log.clear();
    rampupandrounds(jobs);
  }
}

void DistMipTest::rampupandrounds(int jobs) {
  // Every ramp-up worker stops after 30 nodes: the ramp-up completes and
  // the chosen instance's tree is finished by all jobs in rounds.
  ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "TORV_PAR_RAMPUPNODES", 30), 0);
  ASSERT_EQ(run(1, jobs), 0) << TVKgeterrormsg(env) << log;
  EXPECT_TRUE(has("Distributed MIP job count: " + std::to_string(jobs) + "\n")) << log;
  // With six jobs the last one runs special settings and is never the one
  // whose tree goes on.
  size_t at = log.find("continuing with instance ");
  ASSERT_NE(at, std::string::npos);
  // The searched text is 25 characters long, so the number begins right after it, and atoi stops
  // at the first character that is not a digit.
  int chosen = std::atoi(log.c_str() + at + 25);
  EXPECT_GE(chosen, 0);
  EXPECT_LT(chosen, jobs >= 6 ? jobs - 1 : jobs);
  EXPECT_TRUE(has("Ramp-up phase complete - continuing with instance ")) << log;
  EXPECT_TRUE(has("Runtime breakdown:\n")) << log;
  const MipResult *r = result();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->status, TVK_OPTIMAL) << log;
  EXPECT_NEAR(r->objval, bruteforce(), 1e-6) << log;
  // A bound equal to the optimum shows that the tree was finished, not just that a best solution
  // was found.
  EXPECT_NEAR(r->objbound, bruteforce(), 1e-6) << log;
  EXPECT_EQ(r->distributedjobs, jobs);
  ASSERT_NE(r->x, nullptr);
  EXPECT_NEAR(checkpoint(r->x), bruteforce(), 1e-6);
  EXPECT_GT(r->nodecount, 0);
}

TEST_F(DistMipTest, WorkerLogsMarkEachPhase) {
  char tmpl[] = "/tmp/tvkworkerlogXXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  // The worker logs are written to the current directory, so the test moves into a temporary one.
  ASSERT_EQ(chdir(tmpl), 0);
  ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "TORV_PAR_WORKERLOG", 1), 0);
  ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "TORV_PAR_RAMPUPNODES", 30), 0);
  int rc = run(1, 2);
  // Goes back before the result is checked: a failed assertion leaves the test at once and would
  // strand later tests in the temporary directory.
  ASSERT_EQ(chdir(here), 0);
  ASSERT_EQ(rc, 0) << log;
  const std::string stars22(22, '*'), stars23(23, '*');
  for (int j = 0; j < 2; j++) {
    std::string path = std::string(tmpl) + "/worker" + std::to_string(j) + ".log";
    std::ifstream f(path);
    ASSERT_TRUE(f.good()) << path;
    std::stringstream ss;
    ss << f.rdbuf();
    std::string text = ss.str();
    // The star lines are as long as their titles: 22 characters for the concurrent phase, 23 for
    // both distributed headings.
    EXPECT_NE(text.find("\n" + stars22 + "\nBegin concurrent phase\n" + stars22 + "\n\n"), std::string::npos) << text;
    size_t setup = text.find("\n" + stars23 + "\nSetup distributed phase\n" + stars23 + "\n\n");
    size_t begin = text.find("\n" + stars23 + "\nBegin distributed phase\n" + stars23 + "\n\n");
    EXPECT_NE(setup, std::string::npos) << text;
    EXPECT_NE(begin, std::string::npos) << text;
    EXPECT_LT(setup, begin);
    std::remove(path.c_str());
  }
  // Succeeds only on an empty directory, which is why each log is removed in the loop.
  rmdir(tmpl);
}

TEST_F(DistMipTest, QuadraticRowsFallBackAndNoWorkersFail) {
  // A quadratic constraint: distributed MIP warns and runs as distributed
  // concurrent MIP, whose workers cannot start without a worker pool.
  int qrow[1] = {6}, qcol[1] = {6};
  double qval[1] = {1.0};
  // Column 6 is the first binary. Its square is at most 1 for both 0 and 1, so the constraint cuts
  // off no solution and only makes the model quadratic.
  ASSERT_EQ(TVKaddqconstr(h, 0, nullptr, nullptr, 1, qrow, qcol, qval, '<', 1.0, nullptr), 0);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "DistributedMIPJobs", 2), 0);
  // Goes through the public call instead of run(), so no local environments stand in for the
  // workers.
  EXPECT_EQ(TVKoptimize(h), TVK_ERROR_CSWORKER);
  EXPECT_TRUE(has("Warning: Distributed MIP does not support quadratic constraints.\n")) << log;
  EXPECT_TRUE(has("         Falling back to distributed concurrent MIP.\n")) << log;
  EXPECT_TRUE(has("Starting distributed worker jobs...\n")) << log;
  EXPECT_TRUE(has("Unable to start worker - ")) << log;
  EXPECT_STREQ(TVKgeterrormsg(TVKgetenv(h)), "No distributed workers available");
}

TEST_F(DistMipTest, PoolSearchModeIsIgnoredWithAWarning) {
  ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "PoolSearchMode", 2), 0);
  ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "ConcurrentJobs", 2), 0);
  // The solve still fails for lack of workers, but the warnings come before that and can be
  // checked.
  EXPECT_EQ(TVKoptimize(h), TVK_ERROR_CSWORKER);
  EXPECT_TRUE(has("Warning: Distributed concurrent MIP only supports the default search mode.\n")) << log;
  EXPECT_TRUE(has("         Ignoring PoolSearchMode setting.\n")) << log;
}

}  // namespace
