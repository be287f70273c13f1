// Pieces of the node loop that the deterministic rounds rest on: the merge
// of a worker's meters and statistics into the record, and the choice of
// the infeasibility-proof mode from the measured cost and success of
// cached proof rows.
#include <vector>

#include "mip/nodeloop.h"
#include "mip/workerctx.h"
#include "mipfixture.h"

namespace {

using tvk::MeterSnapshot;
using tvk::MipWork;

struct SolveLoop : MipTest {
  MipWork *make() {
    TVKmodel *h = load(1, 2, {1, 1}, "<", {3}, {1, 1}, {}, {5, 5}, "II");
    return record(h);
  }
};

TEST_F(SolveLoop, AWorkersMetersAndStatisticsMergeAsChangesOverTheSnapshot) {
  MipWork *w = make();
  ASSERT_NE(w, nullptr);
  w->meters[3].work = 10;
  w->meters2[1].seconds = 2;
  w->heurmeters[5].work = 4;
  w->cutmeters[7].work = 1;
  w->stats[0] = 5;   // minimum
  w->stats[1] = 7;   // minimum
  w->stats[2] = 3;   // maximum
  w->stats[3] = 9;   // maximum
  w->stats[10] = 100;
  w->stats[250] = 1;
  MeterSnapshot snap{};
  tvk::snapshotmipmeters(w, &snap);
  tvk::WorkerContext worker{};
  tvk::loadworkermeters(&worker, &snap);
  EXPECT_EQ(worker.meters[3].work, 10);
  EXPECT_EQ(worker.stats[10], 100);
  // The worker's round: its copies move on from the snapshot.
  worker.meters[3].work = 16;
  worker.meters2[1].seconds = 2.5;
  worker.heurmeters[5].work = 4;
  worker.cutmeters[7].work = 3;
  worker.stats[0] = 2;
  worker.stats[1] = 8;
  worker.stats[2] = 1;
  worker.stats[3] = 12;
  worker.stats[10] = 130;
  worker.stats[250] = 4;
  // Meanwhile the record took another worker's changes.
  w->meters[3].work = 11;
  w->stats[10] = 101;
  tvk::mergeworkermeters(w, &worker, &snap);
  EXPECT_EQ(w->meters[3].work, 17);
  EXPECT_DOUBLE_EQ(w->meters2[1].seconds, 2.5);
  EXPECT_EQ(w->heurmeters[5].work, 4);
  EXPECT_EQ(w->cutmeters[7].work, 3);
  EXPECT_EQ(w->stats[0], 2);
  EXPECT_EQ(w->stats[1], 7);
  EXPECT_EQ(w->stats[2], 3);
  EXPECT_EQ(w->stats[3], 12);
  EXPECT_EQ(w->stats[10], 131);
  EXPECT_EQ(w->stats[250], 4);
}

TEST_F(SolveLoop, TheProofModeFollowsTheCostAndSuccessOfCachedRows) {
  MipWork *w = make();
  ASSERT_NE(w, nullptr);
  // a: work applying cached rows over the record's work (+ 1e9 + 1);
  // b, e: that work within the first and second stage over each stage's
  // work; q: (successes + 1) / (applications + 1), doubled once a mode is
  // on.
  struct Case {
    int current;
    double applywork, stage1apply, stage1, stage2apply, stage2, successes, applications;
    int mode;
  };
  const Case cases[] = {
      // Nothing measured: cheap, so both stages.
      {0, 0, 0, 0, 0, 0, 0, 0, 2},
      // Costly (a = 0.2) and useless (q ~ 0.01): off.
      {2, 2e8, 1e6, 1e7, 0, 1, 0, 99, 0},
      // The same cost with a useful cache stays on.
      {2, 2e8, 1e6, 1e7, 0, 1, 50, 99, 2},
      // Costly in the second stage and q not above 0.1 e: the first only.
      {0, 0, 0, 1, 5e5, 1e6, 0, 999, 1},
      // Thresholds double once a mode is on: a = 0.008 is costly from off
      // (t1 = 0.005, b >= t3 = 0.1) but not from on (t1 = 0.01).
      {0, 8e6, 2e6, 1e7, 0, 1, 0, 999, 0},
      {1, 8e6, 2e6, 1e7, 0, 1, 0, 999, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mode);
    w->levels[tvk::LVL_INFPROOFMODE] = c.current;
    w->totalwork = 0;
    w->meters2[2].work = c.applywork;
    w->meters2[3].work = c.stage1apply;
    w->meters[16].work = c.stage1;
    w->meters2[4].work = c.stage2apply;
    w->meters[17].work = c.stage2;
    w->stats[8] = c.successes;
    w->stats[9] = c.applications;
    tvk::chooseinfproofmode(w, nullptr);
    EXPECT_EQ(w->levels[tvk::LVL_INFPROOFMODE], c.mode);
  }
}

}  // namespace
