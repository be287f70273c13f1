// Progress, limits and statistics of presolve: when the progress line is
// due, the stop test with the presolve work limit and the restart hint,
// and the score of the work done since a snapshot.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "env/env.h"
#include "prepfixture.h"
#include "presolve/prepred.h"

namespace {

using namespace tvk;

// Drives a one-row, one-column working model by hand: the tests overwrite its size and removal
// counts, charge work to a counter and then read what presolveprogress, presolvecheck and
// presolvescore make of it. Time comes from a global fake clock through the wall clock hook, so a
// test sets the clock before working() starts the timer. Log text reaches the fixture through the
// environment's callback. Since the checks see time through a lazy clock, work must be added along
// with each time step.
double fakeclock = 0.0;
double readfake() { return fakeclock; }

struct PrepProgress : PrepTest {
  std::vector<std::string> lines;
  WorkCounter counter{};
  // The fixture arrives through data, which working() sets to this; a different logcbdata would
  // make the cast invalid.
  static int capture(char *msg, void *data) {
    static_cast<PrepProgress *>(data)->lines.emplace_back(msg);
    return 0;
  }
  // The hook is process-wide, so it is taken out here even when an assertion ended the test early.
  void TearDown() override {
    setwallclockhook(nullptr);
    PrepTest::TearDown();
  }
  PresolveModel *working(TVKmodel *h) {
    Env *e = E(h);
    e->OutputFlag = 1;
    e->LogToConsole = 0;
    e->logcb = capture;
    e->logcbdata = this;
    workcounterinit(&counter, 0);
    PresolveModel *pm = build(h, 0, &counter);
    if (pm) worktimerinitstart(&pm->timer, &counter, 1);
    return pm;
  }
  int progresslines() const {
    int n = 0;
    // rfind from position 0 matches only at the start, so "Root relaxation presolve removed" lines
    // are not counted.
    for (const auto &l : lines) n += l.rfind("Presolve removed", 0) == 0;
    return n;
  }
};

TEST_F(PrepProgress, ALineIsDueOncePerDisplayInterval) {
  setwallclockhook(readfake);
  fakeclock = 100.0;
  TVKmodel *h = load(1, 1, {1}, "<", {1});
  PresolveModel *pm = working(h);
  ASSERT_NE(pm, nullptr);
  pm->nrowsdel = 3;
  pm->ncolsdel = 4;
  // Lines come at 5.2 and 10.1. The second is only 4.9 after the first, so the next due time does
  // not count from the last line printed.
  for (double t : {4.9, 5.2, 7.0, 9.9, 10.1}) {
    fakeclock = 100.0 + t;
    counter.work += 2e7;  // past the lazy clock's reading step
    ASSERT_EQ(presolveprogress(E(h), pm), 0);
  }
  ASSERT_EQ(progresslines(), 2);
  EXPECT_EQ(lines[0], "Presolve removed 3 rows and 4 columns (presolve time = 5s)...\n");
  EXPECT_EQ(lines[1], "Presolve removed 3 rows and 4 columns (presolve time = 10s)...\n");
  E(h)->relaxlog = 1;
  // 15.5 prints as 16s: the time is rounded, not cut.
  fakeclock = 100.0 + 15.5;
  counter.work += 2e7;
  ASSERT_EQ(presolveprogress(E(h), pm), 0);
  EXPECT_EQ(lines.back(), "Root relaxation presolve removed 3 rows and 4 columns (presolve time = 16s)...\n");
  E(h)->relaxlog = 0;
}

TEST_F(PrepProgress, AQuietEnvironmentPrintsNoLine) {
  setwallclockhook(readfake);
  fakeclock = 0.0;
  TVKmodel *h = load(1, 1, {1}, "<", {1});
  PresolveModel *pm = working(h);
  E(h)->quietsolve = 1;
  fakeclock = 60.0;
  counter.work += 2e7;
  ASSERT_EQ(presolveprogress(E(h), pm), 0);
  EXPECT_EQ(progresslines(), 0);
  E(h)->quietsolve = 0;
}

TEST_F(PrepProgress, TheWorkLimitOnlyMarksTheStepLimit) {
  TVKmodel *h = load(1, 1, {1}, "<", {1});
  PresolveModel *pm = working(h);
  pm->workstart = counter.work;
  pm->worklimit = 1000;
  pm->steplimit = 77;
  ASSERT_EQ(presolvecheck(E(h), pm, nullptr), 0);
  EXPECT_EQ(pm->steplimit, 77);
  // 2000 units exceed the limit of 1000; the call still returns 0 and only steplimit turns to -1.
  counter.work += 2000;
  ASSERT_EQ(presolvecheck(E(h), pm, nullptr), 0);
  EXPECT_EQ(pm->steplimit, -1);
}

TEST_F(PrepProgress, AGlobalLimitIsReturnedBeforeTheWorkLimitIsLookedAt) {
  setwallclockhook(readfake);
  fakeclock = 0.0;
  TVKmodel *h = load(1, 1, {1}, "<", {1});
  PresolveModel *pm = working(h);
  WorkCounter timed;
  workcounterinit(&timed, 1);
  pm->workcounter = &timed;
  pm->workstart = 0;
  pm->worklimit = 10;
  pm->steplimit = 5;
  // Far past the work limit of 10, so steplimit would turn to -1 if that test ran; it must stay 5.
  timed.work = 1e9;
  E(h)->TimeLimit = 1.0;
  fakeclock = 50.0;
  EXPECT_EQ(presolvecheck(E(h), pm, nullptr), 9);
  EXPECT_EQ(pm->steplimit, 5);
  // timed is a local, so the model must not keep pointing at it after the test body.
  pm->workcounter = &counter;
}

TEST_F(PrepProgress, ARestartIsHintedWhenMostOfTheModelWent) {
  TVKmodel *h = load(1, 1, {1}, "<", {1});
  PresolveModel *pm = working(h);
  int cols = pm->ncols, rows = pm->nrows;
  // For 14000 columns the bound is 21200, more than the model has, so small models get no hint;
  // for 100000 it is 90000, between 89000 and 95000.
  struct Case {
    int ncols, removed, hint;
  } cases[] = {{14000, 12000, 0}, {100000, 89000, 0}, {100000, 95000, 1}};  // bound 0.8 n + 10000
  for (const Case &c : cases) {
    SCOPED_TRACE(c.ncols);
    pm->ncols = c.ncols;
    pm->ncolsdel = c.removed;
    int hint = -1;
    ASSERT_EQ(presolvecheck(E(h), pm, &hint), 0);
    EXPECT_EQ(hint, c.hint);
  }
  // The counts of the last case, which gave a hint, still stand, so the parameter alone turns it
  // off.
  E(h)->TORV_PAR_PRERESTART = 0;
  int hint = -1;
  ASSERT_EQ(presolvecheck(E(h), pm, &hint), 0);
  EXPECT_EQ(hint, 0);
  // Rows count as much as columns.
  E(h)->TORV_PAR_PRERESTART = 1;
  pm->ncols = cols;
  pm->ncolsdel = 0;
  pm->nrows = 100000;
  pm->nrowsdel = 95000;
  ASSERT_EQ(presolvecheck(E(h), pm, &hint), 0);
  EXPECT_EQ(hint, 1);
  pm->nrows = rows;
  pm->nrowsdel = 0;
}

TEST_F(PrepProgress, TheScoreWeighsRemovalsAgainstWhatWasLive) {
  TVKmodel *h = load(1, 1, {1}, "<", {1});
  PresolveModel *pm = working(h);
  int cols = pm->ncols, rows = pm->nrows;
  int64_t nnz = pm->nnz;
  pm->ncols = 1000;
  pm->nrows = 500;
  pm->nnz = 10000;
  PresolveSnapshot s;
  presolvesnapshot(pm, &s);
  EXPECT_EQ(presolvescore(pm, &s), 0.0);
  pm->ncolsdel += 100;
  pm->ncols += 2;  // two columns added: 98 net
  EXPECT_DOUBLE_EQ(presolvescore(pm, &s), 98.0 / 1000);
  pm->nrowsdel += 50;
  pm->nmadeeq += 10;
  pm->ncoefmod += 100;
  pm->nbndtight += 20;
  EXPECT_DOUBLE_EQ(presolvescore(pm, &s),
                   98.0 / 1000 + 50.0 / 500 + 0.5 * 10 / 500 + 0.1 * 100 / 10000 + 0.0001 * 20 / 1000);
  // One live column at the snapshot divides by 1.
  pm->ncols = 5;
  pm->ncolsdel = 4;
  pm->nrows = 0;
  pm->nrowsdel = 0;
  pm->nmadeeq = pm->ncoefmod = pm->nbndtight = 0;
  // One of 5 columns is live here and then goes, giving 1 / 1. With no live rows, the row terms
  // must add 0 and not 0 / 0.
  presolvesnapshot(pm, &s);
  pm->ncolsdel = 5;
  EXPECT_DOUBLE_EQ(presolvescore(pm, &s), 1.0);
  pm->ncols = cols;
  pm->nrows = rows;
  pm->ncolsdel = 0;
  pm->nnz = nnz;
}

}  // namespace
