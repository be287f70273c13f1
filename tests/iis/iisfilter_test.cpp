// The three filters of the general IIS driver on small infeasible models
// whose IIS is known by hand: a pair of rows that contradict each other
// among many harmless ones, a row that needs two upper bounds, and a MIP
// whose continuous relaxation is feasible. Each filter starts from every
// row and every finite bound as members, as the driver hands them over.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "../derived/failingalloc.h"
#include "../quietenv.h"
#include "env/rowmatrix.h"
#include "iis/iisgen.h"
#include "iis/iisresult.h"
#include "model/model.h"
#include "model/pdata.h"
#include "runtime/thread.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace {

using tvk::IisFilterOut;

struct IisFilter : tvktest::QuietEnv {
  TVKenv *home = nullptr;  // the environment of the model when not env
  TVKmodel *h = nullptr;
  tvk::Model *model = nullptr;
  tvk::IisRun run;
  tvk::WorkCounter counter{};
  std::vector<int32_t> confirmed, scores;
  std::vector<tvk::IisObs> ring;
  std::vector<double> winS, winP;
  std::vector<int32_t> snapshot;
  int n = 0, m = 0;
  int64_t N = 0;

  void TearDown() override {
    TVKfreemodel(h);
    TVKfreeenv(home);
    QuietEnv::TearDown();
  }
  void columns(const std::vector<double> &lb, const std::vector<double> &ub, const char *types = nullptr) {
    n = static_cast<int>(lb.size());
    ASSERT_EQ(TVKnewmodel(home ? home : env, &h, "filter", n, nullptr, lb.data(), ub.data(), types, nullptr), 0);
  }
  void row(std::vector<int> ind, std::vector<double> val, char sense, double rhs) {
    ASSERT_EQ(TVKaddconstr(h, static_cast<int>(ind.size()), ind.data(), val.data(), sense, rhs, nullptr), 0);
    m++;
  }
  // Members: every row and every finite bound that the column's type does
  // not imply; nothing confirmed yet.
  void start(int threads = 1) {
    ASSERT_EQ(TVKupdatemodel(h), 0);
    model = reinterpret_cast<tvk::Model *>(h);
    ASSERT_EQ(tvk::buildrowmatrix(model), 0);
    const tvk::ProblemData *pd = model->pdata;
    N = int64_t{n} + m + pd->numsos;
    model->iisresult = tvk::newiisresult(model->env, N);
    ASSERT_NE(model->iisresult, nullptr);
    int32_t *mem = model->iisresult->members;
    for (int j = 0; j < n; j++) {
      bool binary = pd->vtype && pd->vtype[j] == 'B';
      mem[j] = (!binary && pd->lb[j] > -1e30 ? 1 : 0) | (!binary && pd->ub[j] < 1e30 ? 2 : 0);
    }
    for (int64_t e = n; e < N; e++) mem[e] = 1;
    confirmed.assign(N, 0);
    scores.assign(N, 0);
    ring.assign(10000, tvk::IisObs{});
    winS.assign(20, 0.0);
    winP.assign(std::max(2, 20 / (4 * threads)), 0.0);
    tvk::workcounterinit(&counter, 1);
    run.model = model;
    run.env = model->env;
    run.counter = &counter;
    run.n = n;
    run.m = m;
    run.s = pd->numsos;
    run.N = N;
    run.confirmed = confirmed.data();
    run.scores = scores.data();
    run.T = threads;
    run.ring.rec = ring.data();
    run.ring.cap = 10000;
    run.winS.rec = winS.data();
    run.winS.cap = 20;
    run.winP.rec = winP.data();
    run.winP.cap = static_cast<int32_t>(winP.size());
  }
  const int32_t *members() const { return model->iisresult->members; }
  // Verification on: the snapshot starts as the members.
  void checking() {
    ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "TORV_PAR_IISCHECK", 1), 0);
    snapshot.assign(members(), members() + N);
    run.snapshot = snapshot.data();
  }
  std::vector<int> snapshotrows() const {
    std::vector<int> r;
    for (int i = 0; i < m; i++)
      if (snapshot[n + i]) r.push_back(i);
    return r;
  }
  std::vector<int> memberrows() const {
    std::vector<int> r;
    for (int i = 0; i < m; i++)
      if (members()[n + i]) r.push_back(i);
    return r;
  }
  std::vector<int> confirmedrows() const {
    std::vector<int> r;
    for (int i = 0; i < m; i++)
      if (confirmed[n + i]) r.push_back(i);
    return r;
  }
  // Member bounds as j for a lower and ~j for an upper bound.
  std::vector<int> memberbounds() const {
    std::vector<int> b;
    for (int j = 0; j < n; j++) {
      if (members()[j] & 1) b.push_back(j);
      if (members()[j] & 2) b.push_back(~j);
    }
    return b;
  }
  IisFilterOut deletion(int phase, int budget = tvk::IIS_NO_BUDGET) {
    IisFilterOut out;
    EXPECT_EQ(tvk::deletionfilter(run, phase, budget, 1e100, &out), 0);
    return out;
  }
  IisFilterOut parallel(int phase, int budget = tvk::IIS_NO_BUDGET) {
    IisFilterOut out;
    EXPECT_EQ(tvk::parallelfilter(run, phase, budget, 1e100, &out), 0);
    return out;
  }
  IisFilterOut random(int phase, int budget = tvk::IIS_NO_BUDGET) {
    IisFilterOut out;
    EXPECT_EQ(tvk::randomfilter(run, phase, budget, 1e100, &out), 0);
    return out;
  }

  // Columns x0 ... x(k) in [0, 10]. Row 0 is x0 + x1 <= 2 and the last row
  // x0 + x1 >= 5; between them harmless rows x0 + xi <= 50 (at most 20
  // over the bounds) keep everything one connected piece. The IIS is the
  // two end rows and no bound.
  void pairamongharmless(int harmless) {
    int cols = std::max(2, harmless + 1);
    columns(std::vector<double>(cols, 0.0), std::vector<double>(cols, 10.0));
    row({0, 1}, {1, 1}, '<', 2);
    for (int k = 0; k < harmless; k++) row({0, 1 + (k % (cols - 1))}, {1, 1}, '<', 50);
    row({0, 1}, {1, 1}, '>', 5);
  }
};

// ---- Deletion filter ------------------------------------------------------

TEST_F(IisFilter, DeletionFilterKeepsOnlyTheContradictingRowsAndNoBound) {
  pairamongharmless(8);
  start();
  IisFilterOut rows = deletion(0);
  EXPECT_EQ(memberrows(), (std::vector<int>{0, 9}));
  EXPECT_EQ(confirmedrows(), (std::vector<int>{0, 9}));
  EXPECT_EQ(rows.listed, 10);
  EXPECT_EQ(rows.inconclusive, 0);
  EXPECT_EQ(rows.numtrouble, 0);
  // Removals in the constraint phase prune at once the bounds no member
  // row can use: x0 + x1 <= 2 uses the lower, x0 + x1 >= 5 the upper
  // bounds of x0 and x1, and no member row touches x2 ... x8.
  EXPECT_EQ(memberbounds(), (std::vector<int>{0, ~0, 1, ~1}));
  // Every test of an LP decides, and each one is handed to the size
  // estimator and to the timing window of sequential tests.
  EXPECT_EQ(tvk::ringfill(run.ring), rows.tests);
  EXPECT_EQ(run.winS.head + 1, rows.tests);
  deletion(1);
  EXPECT_TRUE(memberbounds().empty());
}

// x0 + x1 >= 25 over x0, x1 in [0, 10] needs both upper bounds and nothing
// else; the other rows are satisfied by x = (10, 10, 0).
TEST_F(IisFilter, DeletionFilterKeepsTheUpperBoundsTheRowNeeds) {
  columns({0, 0, -5}, {10, 10, 5});
  row({0, 2}, {1, -1}, '<', 20);
  row({0, 1}, {1, 1}, '>', 25);
  row({1, 2}, {1, 1}, '>', -30);
  row({2}, {1}, '<', 4);
  start();
  deletion(0);
  EXPECT_EQ(memberrows(), (std::vector<int>{1}));
  IisFilterOut bounds = deletion(1);
  EXPECT_EQ(memberbounds(), (std::vector<int>{~0, ~1}));
  for (int b : memberbounds()) EXPECT_TRUE(confirmed[~b] & 2);
  EXPECT_EQ(bounds.inconclusive, 0);
}

// x integer in [0, 10] with 1/3 <= x <= 2/3 as two rows: the relaxation is
// feasible at x = 1/2, the MIP is not, and no bound takes part.
TEST_F(IisFilter, DeletionFilterOnAMipWhoseRelaxationIsFeasible) {
  columns({0, 0}, {10, 10}, "II");
  row({0, 1}, {1, 1}, '<', 10);
  row({0}, {3}, '>', 1);
  row({0, 1}, {-1, 1}, '>', -5);
  row({0}, {3}, '<', 2);
  row({1}, {1}, '<', 7);
  start();
  deletion(0);
  EXPECT_EQ(memberrows(), (std::vector<int>{1, 3}));
  deletion(1);
  EXPECT_TRUE(memberbounds().empty());
}

// x0 + x1 >= 1.5 over [0, 1]^2 with x0, x1 an SOS1 pair: the row, the SOS
// and the two upper bounds; without the SOS the rows are satisfied.
TEST_F(IisFilter, DeletionFilterKeepsAnSosWithTheRowAndBoundsItClashesWith) {
  columns({0, 0, 0}, {1, 1, 1});
  row({0, 2}, {1, 1}, '<', 2);
  row({0, 1}, {1, 1}, '>', 1.5);
  row({2}, {1}, '>', 0.5);
  int type = 1, beg = 0, ind[2] = {0, 1};  // type 1: at most one nonzero
  double weight[2] = {1, 2};
  ASSERT_EQ(TVKaddsos(h, 1, 2, &type, &beg, ind, weight), 0);
  start();
  deletion(0);
  EXPECT_EQ(memberrows(), (std::vector<int>{1}));
  EXPECT_NE(members()[n + m], 0);
  EXPECT_NE(confirmed[n + m], 0);
  deletion(1);
  EXPECT_EQ(memberbounds(), (std::vector<int>{~0, ~1}));
}

TEST_F(IisFilter, DeletionFilterStopsAtItsBudget) {
  pairamongharmless(8);
  start();
  IisFilterOut out = deletion(0, 3);
  EXPECT_EQ(out.tests, 3);
  EXPECT_EQ(out.listed, 10);
  // Three rows were decided: removed ones left the members, needed ones
  // were confirmed.
  int decided = (10 - static_cast<int>(memberrows().size())) + static_cast<int>(confirmedrows().size());
  EXPECT_EQ(decided, 3);
}

// With verification on, every removal is followed by a snapshot, so that
// a later backtrack returns to the last set shown infeasible.
TEST_F(IisFilter, DeletionFilterSnapshotsEveryRemoval) {
  pairamongharmless(8);
  start();
  checking();
  deletion(0);
  EXPECT_EQ(snapshotrows(), (std::vector<int>{0, 9}));
}

// ---- Parallel filter ------------------------------------------------------

TEST_F(IisFilter, ParallelFilterConcurrentAppliesOneRemovalPerBatch) {
  pairamongharmless(8);
  start(2);
  // Budget 8 = one batch of 4T: at least six of its eight rows are
  // removable alone, but only the first of them may go.
  IisFilterOut out = parallel(0, 8);
  EXPECT_EQ(out.listed, 10);
  EXPECT_EQ(out.tests, 8);
  EXPECT_EQ(tvk::ringfill(run.ring), 8);  // the batch's eight decisions
  EXPECT_EQ(run.winP.head, 0);            // one timing record per batch
  EXPECT_EQ(memberrows().size(), 9u);
  std::vector<int> rows = memberrows();
  EXPECT_TRUE(std::count(rows.begin(), rows.end(), 0) && std::count(rows.begin(), rows.end(), 9));
  for (int r : confirmedrows()) EXPECT_TRUE(r == 0 || r == 9) << r;
}

TEST_F(IisFilter, ParallelFilterConcurrentThenDeletionReachTheIis) {
  pairamongharmless(18);
  start(2);
  int rounds = 0;
  while (parallel(0).tests > 0) ASSERT_LT(++rounds, 30);
  EXPECT_GE(rounds, 1);
  deletion(0);
  EXPECT_EQ(memberrows(), (std::vector<int>{0, 19}));
  while (parallel(1).tests > 0) ASSERT_LT(++rounds, 60);
  deletion(1);
  EXPECT_TRUE(memberbounds().empty());
}

TEST_F(IisFilter, ParallelFilterConcurrentSnapshotsItsRemoval) {
  pairamongharmless(8);
  start(2);
  checking();
  parallel(0, 8);
  EXPECT_EQ(snapshotrows(), memberrows());
  EXPECT_EQ(snapshotrows().size(), 9u);
}

// Positions whose rows left the members after an earlier batch are
// skipped: neither tested, counted nor scored. The rows y_k <= 5 carry a
// score of 1 and so come after the eight rows of the x part, which fill
// the first batch; its confirmations restrict the members to the x part.
TEST_F(IisFilter, ParallelFilterConcurrentSkipsRowsDroppedBetweenBatches) {
  columns(std::vector<double>(11, 0.0), std::vector<double>(11, 10.0));
  row({0, 1}, {1, 1}, '<', 2);
  for (int k = 2; k <= 7; k++) row({0, k}, {1, 1}, '<', 50);
  row({0, 1}, {1, 1}, '>', 5);
  for (int k = 8; k <= 10; k++) row({k}, {1}, '<', 5);
  start(2);
  ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "TORV_PAR_IISCOMPONENTS", 0), 0);
  for (int i = 8; i <= 10; i++) scores[n + i] = 1;
  IisFilterOut out = parallel(0);
  EXPECT_EQ(out.listed, 11);
  EXPECT_EQ(out.tests, 8);
  EXPECT_EQ(confirmedrows(), (std::vector<int>{0, 7}));
  std::vector<int> rows = memberrows();
  EXPECT_EQ(rows.size(), 7u);
  EXPECT_LE(rows.back(), 7);
  for (int i = 8; i <= 10; i++) EXPECT_EQ(scores[n + i], 1) << i;
}

// An allocation that fails anywhere in a round, on the calling thread or in
// a worker, ends the filter with 10001 and leaves no block behind once the
// pool's threads have gone; the sequential filter likewise.
TEST_F(IisFilter, FiltersOutOfMemoryLeaveNothingBehind) {
  ASSERT_EQ(failingalloc::newenv(&home), 0);
  pairamongharmless(8);
  start(2);
  using Filter = int (*)(tvk::IisRun &, int, int, double, IisFilterOut *);
  for (Filter filter : {Filter{tvk::parallelfilter}, Filter{tvk::deletionfilter}}) {
    int failures = 0;
    bool done = false;
    for (long k = 0; !done; k++) {
      int32_t *mem = model->iisresult->members;
      std::fill(mem, mem + n, 3);
      std::fill(mem + n, mem + N, 1);
      std::fill(confirmed.begin(), confirmed.end(), 0);
      tvk::threadpoolstop(run.env);
      long before = failingalloc::live.load();
      failingalloc::countdown = k;
      IisFilterOut out;
      int rc = filter(run, 0, tvk::IIS_NO_BUDGET, 1e100, &out);
      done = !failingalloc::disarm();
      tvk::threadpoolstop(run.env);
      if (rc == TVK_ERROR_OUT_OF_MEMORY) {
        failures++;
      } else {
        ASSERT_EQ(rc, 0) << k;
      }
      ASSERT_EQ(failingalloc::live.load(), before) << k;
      // The run the failure no longer reached ends as an undisturbed one.
      if (done && filter == tvk::deletionfilter) {
        EXPECT_EQ(memberrows(), (std::vector<int>{0, 9}));
      }
    }
    EXPECT_GT(failures, 0);
  }
}

TEST_F(IisFilter, ParallelFilterWithFewerCandidatesThanOneBatchMakesNoTest) {
  pairamongharmless(5);  // seven rows, batch width 8
  start(2);
  IisFilterOut out = parallel(0);
  EXPECT_EQ(out.listed, 7);
  EXPECT_EQ(out.tests, 0);
  EXPECT_EQ(memberrows().size(), 7u);
  EXPECT_TRUE(confirmedrows().empty());
}

// ---- Random filter --------------------------------------------------------

TEST_F(IisFilter, RandomFilterRemovesGroupsButNeverANeededRow) {
  pairamongharmless(60);
  start();
  IisFilterOut out = random(0);
  EXPECT_GT(out.iterations, 0);
  EXPECT_EQ(tvk::ringfill(run.ring), out.iterations);
  std::vector<int> rows = memberrows();
  EXPECT_LT(rows.size(), 62u);
  EXPECT_TRUE(std::count(rows.begin(), rows.end(), 0) && std::count(rows.begin(), rows.end(), 61));
  // Row j (1 ... 60) is x0 + xj <= 50, the only row of xj for j >= 2: after
  // the removals xj keeps its lower bound exactly while row j is a member,
  // and its upper bound, which no such row can use, is gone.
  for (int j = 2; j <= 60; j++) {
    EXPECT_EQ((members()[j] & 1) != 0, members()[n + j] != 0) << j;
    EXPECT_EQ(members()[j] & 2, 0) << j;
  }
  deletion(0);
  EXPECT_EQ(memberrows(), (std::vector<int>{0, 61}));
}

// Without a size guess the first group takes a tenth of the undecided
// members: 10 of 100. All rows share x0, so their graph is complete and
// has no separator to split first.
TEST_F(IisFilter, RandomFilterStartsWithATenthOfTheUndecided) {
  pairamongharmless(98);
  start();
  IisFilterOut out = random(0, 1);
  ASSERT_EQ(out.iterations, 1);
  ASSERT_EQ(tvk::ringfill(run.ring), 1);
  EXPECT_EQ(run.ring.rec[0].w, 10);
  EXPECT_EQ(run.ring.rec[0].N, 100);
  EXPECT_EQ(run.ring.rec[0].U, 100);
}

// Thirty columns in [0, 10] and x0 + x1 >= 25: of the sixty bounds only
// the upper bounds of x0 and x1 are needed.
TEST_F(IisFilter, RandomFilterInTheBoundPhaseKeepsTheNeededBounds) {
  columns(std::vector<double>(30, 0.0), std::vector<double>(30, 10.0));
  row({0, 1}, {1, 1}, '>', 25);
  for (int j = 2; j < 30; j++) row({0, j}, {1, -1}, '<', 40);
  start();
  IisFilterOut out = random(1);
  EXPECT_GT(out.iterations, 0);
  std::vector<int> b = memberbounds();
  EXPECT_LT(b.size(), 60u);
  EXPECT_TRUE(std::count(b.begin(), b.end(), ~0) && std::count(b.begin(), b.end(), ~1));
  deletion(1);
  EXPECT_EQ(memberbounds(), (std::vector<int>{~0, ~1}));
}

TEST_F(IisFilter, RandomFilterWithFewUndecidedMakesNoTest) {
  pairamongharmless(2);  // four rows
  start();
  IisFilterOut out = random(0);
  EXPECT_EQ(out.iterations, 0);
  EXPECT_EQ(memberrows().size(), 4u);
}

}  // namespace
