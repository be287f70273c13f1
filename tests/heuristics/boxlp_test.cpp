// A box without discrete decisions solved as one LP at a fresh node, and
// the check of candidate points with the LP repair of their continuous
// part.
#include "heuristics/boxlp.h"

#include <cmath>
#include <limits>
#include <vector>

#include "../derived/failingalloc.h"
#include "../mip/mipfixture.h"
#include "mip/workerctx.h"

namespace {

using tvk::MipRelax;
using tvk::MipWork;
using tvk::NodeHandle;

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr int CODE = 24;

struct BoxLp : MipTest {
  tvk::WorkCounter counter{};
  std::vector<tvk::WorkerContext *> workers;

  void SetUp() override {
    MipTest::SetUp();
    tvk::workcounterinit(&counter, 0);
  }
  void TearDown() override {
    for (tvk::WorkerContext *&w : workers) tvk::freeworkerctx(&w);
    MipTest::TearDown();
  }
  // A search record over a copy of h standing for its presolved model,
  // set up as the MIP set-up does up to its root, which is made but not
  // processed: no solution is known yet.
  MipWork *searchrecord(TVKmodel *h) {
    MipWork *w = record(h);
    if (!w) return nullptr;
    EXPECT_EQ(tvk::mipworksets(w, 0, nullptr), 0);
    EXPECT_EQ(tvk::mipworkanalyses(w, nullptr), 0);
    EXPECT_EQ(tvk::createnode(nullptr, w, &w->root), 0);
    w->current = w;
    return w;
  }
  // min x0 + 2 x1 + y over binaries x0, x1 and y in [0, 10], with
  // x0 + x1 >= 1 and y >= 3 x0 + x1 + 0.5. Either binary at 1 decides y;
  // the optimum is x1 = 1, y = 1.5, objective 3.5; x0 = 1 alone gives 4.5.
  MipWork *small() {
    TVKmodel *h = load(2, 3, {1, 1, 0, -3, -1, 1}, ">>", {1, 0.5}, {1, 2, 1}, {}, {1, 1, 10}, "BBC");
    return searchrecord(h);
  }
  int check(MipWork *w, std::vector<double> x, int repair, double *best) {
    return tvk::checksubmippoint(CODE, w->root, nullptr, 0, x.data(), best, repair, &counter);
  }
  int box(MipWork *w, tvk::WorkerContext *worker, const std::vector<double> &lb, const std::vector<double> &ub,
          double *best, int *status) {
    return tvk::solveboxlp(CODE, w->root, worker, lb.data(), ub.data(), 0, best, status, 1e100, 0, &counter);
  }
};

TEST_F(BoxLp, CandidatesAreSubmittedRepairedOrDropped) {
  MipWork *w = small();
  ASSERT_NE(w, nullptr);
  struct Case {
    const char *what;
    std::vector<double> x;
    int repair;
    double wantbest;  // 1e100: nothing submitted
    int wantsols;
  } cases[] = {
      // Wrong in y, and x off integrality: without repair nothing happens.
      {"unrepaired", {0.1, 0.9, 0}, 0, 1e100, 0},
      // With repair the integers round to (0, 1) and one LP finds y = 1.5.
      {"repaired", {0.1, 0.9, 0}, 1, 3.5, 1},
      // Feasible but above the cutoff the incumbent set: dropped at once.
      {"above the cutoff", {1, 0, 3.5}, 1, 1e100, 1},
      // Rounded to (0, 0) the box breaks x0 + x1 >= 1: the LP is infeasible.
      {"infeasible once rounded", {0.2, 0.3, 0}, 1, 1e100, 1},
      // A NaN rounds to a NaN bound: an empty box, no solve.
      {"NaN entry", {std::nan(""), 1, 0}, 1, 1e100, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    double best = 0;
    ASSERT_EQ(check(w, c.x, c.repair, &best), 0);
    EXPECT_EQ(best, c.wantbest);
    EXPECT_EQ(tvk::getsolcount(w), c.wantsols);
  }
  ASSERT_TRUE(tvk::hasincumbent(w));
  EXPECT_NEAR(tvk::getincumbentobj(w), 3.5, 1e-9);
  const double *x = tvk::getincumbentx(w);
  ASSERT_NE(x, nullptr);
  EXPECT_NEAR(x[0], 0, 1e-9);
  EXPECT_NEAR(x[1], 1, 1e-9);
  EXPECT_NEAR(x[2], 1.5, 1e-9);
}

TEST_F(BoxLp, AFeasibleCandidateGoesInAsItIs) {
  MipWork *w = small();
  ASSERT_NE(w, nullptr);
  double best = 0;
  ASSERT_EQ(check(w, {1, 0, 4}, 0, &best), 0);  // feasible, not optimal: 5
  EXPECT_DOUBLE_EQ(best, 5);
  ASSERT_TRUE(tvk::hasincumbent(w));
  EXPECT_DOUBLE_EQ(tvk::getincumbentx(w)[2], 4);
}

TEST_F(BoxLp, BoxesAreSolvedAsLpsAndEmptyOnesAreInfeasible) {
  MipWork *w = small();
  ASSERT_NE(w, nullptr);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char *what;
    std::vector<double> lb, ub;
    int wantstatus;
    double wantbest;
  } cases[] = {
      {"x0 fixed at 1", {1, 0, 0}, {1, 0, 10}, 2, 4.5},
      {"both at zero", {0, 0, 0}, {0, 0, 10}, 3, 1e100},
      {"NaN lower bound", {nan, 0, 0}, {1, 0, 10}, 3, 1e100},
      {"NaN upper bound", {1, 0, 0}, {1, 0, nan}, 3, 1e100},
      {"lower bound at infinity", {1, 0, INF}, {1, 0, INF}, 3, 1e100},
      {"upper bound at minus infinity", {1, 0, -INF}, {1, 0, -INF}, 3, 1e100},
      {"crossed bounds", {1, 0, 5}, {1, 0, 4}, 3, 1e100},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    double best = 0;
    int status = -1;
    ASSERT_EQ(box(w, nullptr, c.lb, c.ub, &best, &status), 0);
    EXPECT_EQ(status, c.wantstatus);
    EXPECT_NEAR(best, c.wantbest, 1e-9);
  }
  EXPECT_EQ(tvk::getsolcount(w), 1);
}

TEST_F(BoxLp, AWorkerHoldingASuspendedBoxLpTakesOnlySmallBoxes) {
  // min -sum x over 200 columns in [0, 1] with sum x <= 150.
  const int n = 200;
  TVKmodel *h = load(1, n, std::vector<double>(n, 1.0), "<", {150}, std::vector<double>(n, -1.0), {},
                     std::vector<double>(n, 1.0), std::string(n, 'C').c_str());
  MipWork *w = searchrecord(h);
  ASSERT_NE(w, nullptr);
  tvk::WorkerContext *worker = nullptr;
  ASSERT_EQ(tvk::createworkerctx(w, 1, &worker, &counter), 0);
  workers.push_back(worker);
  MipRelax *held = nullptr;
  ASSERT_EQ(tvk::createrelax(w, -1, &held, 1, &counter), 0);
  std::vector<double> lb(n, 0.0), ub(n, 1.0), small = ub;
  // 60 columns fixed leaves 140 free: not more than 0.2 n + 100.
  for (int j = 0; j < 60; j++) small[j] = 0;
  struct Case {
    const char *what;
    bool holding;
    const std::vector<double> *ub;
    int wantstatus;
    double wantbest;
  } cases[] = {
      {"small box, slot held", true, &small, 2, -140},
      {"free box, slot held", true, &ub, 0, 1e100},
      {"free box, slot empty", false, &ub, 2, -150},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    worker->lprelax = c.holding ? held : nullptr;
    double best = 0;
    int status = -1;
    int rc = box(w, worker, lb, *c.ub, &best, &status);
    worker->lprelax = nullptr;
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(status, c.wantstatus);
    EXPECT_NEAR(best, c.wantbest, 1e-9);
  }
  tvk::freerelax(E(w), &held);
}

TEST_F(BoxLp, RunningOutOfMemoryAnywhereLeavesNothingBehind) {
  TVKfreeenv(env);
  env = nullptr;
  ASSERT_EQ(failingalloc::newenv(&env), 0);
  // A repair of the continuous part: the candidate is wrong in y only.
  const std::vector<double> x = {0, 1, 0};
  bool done = false;
  int failures = 0;
  for (long k = 0; !done; k++) {
    MipWork *w = small();
    ASSERT_NE(w, nullptr);
    long before = failingalloc::live.load();
    failingalloc::countdown = k;
    double best = 0;
    int rc = check(w, x, 1, &best);
    done = !failingalloc::disarm();
    if (rc == TVK_ERROR_OUT_OF_MEMORY) failures++;
    else ASSERT_EQ(rc, 0) << k;
    if (best < 1e100) {
      // Found and submitted (the LP may get past a failure of its own):
      // the record holds the point the repair gives.
      EXPECT_EQ(rc, 0) << k;
      EXPECT_NEAR(best, 3.5, 1e-9) << k;
      EXPECT_EQ(tvk::getsolcount(w), 1) << k;
    } else {
      EXPECT_EQ(tvk::getsolcount(w), 0) << k;
      EXPECT_EQ(failingalloc::live.load(), before) << k;
    }
  }
  EXPECT_GT(failures, 0);
}

}  // namespace
