// The MIP progress log on hand-made sequences of progress events: number
// and gap formats, the table header, node, "*" and "H" lines, the display
// interval, the closing blocks and the residual summary.
#include <cmath>

#include "mip/miplog.h"
#include "runtime/numeric.h"
#include "mipfixture.h"
#include "runtime/vtime.h"

namespace {

using tvk::LogNodeEvent;
using tvk::LogProgress;
using tvk::MipWork;

double fakeclock = 0.0;
double fakenow() { return fakeclock; }

struct Log : MipTest {
  MipWork *w = nullptr;
  tvk::WorkCounter wc{};
  // The display interval reads the clock lazily, after 1e7 work units of
  // progress: each event comes with that much work.
  tvk::WorkCounter *tick() {
    wc.work += 2e7;
    return &wc;
  }
  void SetUp() override {
    MipTest::SetUp();
    fakeclock = 1000.0;
    tvk::setwallclockhook(fakenow);
    w = record(load(1, 2, {1, 1}, "<", {3}, {1, 1}, {}, {5, 5}, "II"));
    ASSERT_NE(w, nullptr);
    capture(w);
    log.clear();
    // The record's clock started at the fake time 1000.
  }
  void TearDown() override {
    tvk::setwallclockhook(nullptr);
    MipTest::TearDown();
  }
  std::string take() {
    std::string s = log;
    log.clear();
    return s;
  }
};

TEST(LogNumbers, FormatsForTheTableColumns) {
  struct Case {
    int width;
    double x;
    const char *text;
  } cases[] = {
      {10, 123.456, "123.45600"},   {10, 1234567.891, "1234567.89"}, {10, 123456789, "1.2346e+08"},
      {10, 0.0, "0.00000"},         {10, -2.5, "-2.50000"},          {10, -12345.678, "-12345.678"},
      {12, 123456789, "1.234568e+08"}, {12, 1e12, "1.000000e+12"},   {10, 9999.99999, "9999.99999"},
  };
  for (const Case &c : cases) {
    char buf[64];
    tvk::formatlognum(buf, c.width, c.x);
    EXPECT_STREQ(buf, c.text) << c.x;
  }
  struct Gap {
    double bound, inc;
    const char *text;
  } gaps[] = {{0.004, 1, "100%"}, {0, 1, "100%"}, {0.9004, 1, "10.0%"}, {0.9006, 1, "9.94%"},
              {-1e100, 1, "-"},    {-200, 1, "-"},  {1, 1, "0.00%"}};
  for (const Gap &g : gaps) {
    char buf[64];
    tvk::formatloggap(buf, g.bound, g.inc);
    EXPECT_STREQ(buf, g.text) << g.bound;  // gaps of 99.6%, 100%, 9.96%, 9.94%, ...
  }
}

TEST_F(Log, HeaderAndNodeLinesOfASequenceOfEvents) {
  w->nodemark = 0;
  // The root line: N = 0 prints without interval test, after the header.
  LogProgress p{0, 1, 0, 1e100, 2.5, 2.5};
  tvk::lognodeevent(w, LogNodeEvent{2, 0, 2.5, 2, 0, 1}, p, tick());
  EXPECT_EQ(take(),
            "\n"
            "    Nodes    |    Current Node    |     Objective Bounds      |     Work\n"
            " Expl Unexpl |  Obj  Depth IntInf | Incumbent    BestBd   Gap | It/Node Time\n"
            "\n"
            "     0     1    2.50000    0    2          -    2.50000      -     -    0s\n");
  // Same display slot: a plain node line is held back.
  fakeclock = 1002.0;
  p = LogProgress{10, 4, 35, 1e100, 2.5, 2.5};
  tvk::lognodeevent(w, LogNodeEvent{4, 3, 0, 0, 0, 0}, p, tick());
  EXPECT_EQ(take(), "");
  // An incumbent line always prints, with the wide incumbent column.
  p = LogProgress{12, 3, 36, 3.0, 2.75, 2.75};
  tvk::lognodeevent(w, LogNodeEvent{2, 4, 3.0, 0, 1, 0}, p, tick());
  EXPECT_EQ(take(), "*   12     3               4       3.0000000    2.75000  8.33%   3.0    2s\n");
  // A new slot: the next node line prints, here an infeasible node.
  fakeclock = 1006.5;
  p = LogProgress{200, 7, 2000, 3.0, 2.9, 2.9};
  tvk::lognodeevent(w, LogNodeEvent{4, 9, 0, 0, 0, 0}, p, tick());
  EXPECT_EQ(take(), "   200     7 infeasible    9         3.00000    2.90000  3.33%  10.0    6s\n");
  // Cut off, with more than 99.5 iterations per node and a closed bound.
  fakeclock = 1011.0;
  p = LogProgress{300, 0, 60000, 3.0, 1e100, 1e100};
  tvk::lognodeevent(w, LogNodeEvent{5, 2, 0, 0, 0, 0}, p, tick());
  EXPECT_EQ(take(), "   300     0     cutoff    2         3.00000 infeasible      -   200   11s\n");
}

TEST_F(Log, RootLinesPrintOnlyUpToTheNodeMark) {
  w->nodemark = 1;
  LogProgress p{1, 1, 5, 1e100, 1.0, 1.0};
  tvk::lognodeevent(w, LogNodeEvent{2, 0, 1.0, 1, 0, 1}, p, tick());
  EXPECT_NE(take().find("     1     1    1.00000    0    1"), std::string::npos);
  p.explored = 2;
  tvk::lognodeevent(w, LogNodeEvent{2, 0, 1.0, 1, 0, 1}, p, tick());
  EXPECT_EQ(take(), "");
}

TEST_F(Log, HeuristicSolutionsBeforeAndAfterTheHeader) {
  // Before the table and with the root mark negative: a plain sentence.
  LogProgress p{0, 0, 0, 17.0, -1e100, -1e100};
  tvk::logheursolwith(w, p, tick());
  EXPECT_EQ(take(), "Found heuristic solution: objective 17.0000000\n");
  EXPECT_EQ(w->headerdone, 0);
  // Once the root is marked the header comes first, then the "H" line.
  w->minusone = 0;
  p = LogProgress{0, 1, 0, 17.0, 12.0, 12.0};
  tvk::logheursolwith(w, p, tick());
  std::string s = take();
  const std::string line = "H    0     1                      17.0000000   12.00000  29.4%     -    0s\n";
  ASSERT_GE(s.size(), line.size());
  EXPECT_EQ(s.substr(s.size() - line.size()), line);
  EXPECT_NE(s.find("Objective Bounds"), std::string::npos);
}

TEST_F(Log, RootPhaseLineUsesTheSamplesOrDepthNine) {
  tvk::setmipnodes(w, 5);
  w->headerdone = 1;
  w->lastlogtime = -10;  // an earlier slot
  LogProgress p{5, 2, 10, 1e100, 4.0, 4.0};
  tvk::logmipprogresswith(w, p, tick());
  // One integer column per row at most: (min(1, 2) + 1) / 2 = 1.
  EXPECT_EQ(take(), "     5     2    4.00000    9    1          -    4.00000      -   2.0    0s\n");
  w->samplecount = 2;
  w->samplevalues[0] = 7;
  w->samplebounds[0] = 6.0;
  w->samplevalues[1] = 3;
  w->samplebounds[1] = 8.0;
  w->intinfest = 4;
  fakeclock = 1005.0;
  tvk::logmipprogresswith(w, p, tick());  // 5 mod 2 = 1: the second sample
  EXPECT_EQ(take(), "     5     2    8.00000    3    4          -    4.00000      -   2.0    5s\n");
  // Nothing while the explored count still equals the node mark.
  w->nodemark = 5;
  fakeclock = 1010.0;
  tvk::logmipprogresswith(w, p, tick());
  EXPECT_EQ(take(), "");
}

TEST_F(Log, TotalTimeCutsAndDistributedLines) {
  // Subject to the display interval: nothing in the first slot.
  fakeclock = 1003.25;
  tvk::logmiptotaltime(w, "solving root", tick());
  EXPECT_EQ(take(), "");
  fakeclock = 1006.25;
  tvk::logmiptotaltime(w, "solving root", tick());
  EXPECT_EQ(take(), "Total elapsed time = 6.25s (solving root)\n");
  fakeclock = 1011.5;
  tvk::logmiptotaltime(w, nullptr, tick());
  EXPECT_EQ(take(), "Total elapsed time = 11.50s\n");
  int counts[38] = {};
  counts[11] = counts[17] = counts[22] = 5;
  tvk::logcutstats(tvk::mipenv(w), counts);
  EXPECT_EQ(take(), "");
  counts[19] = 1;
  tvk::logcutstats(tvk::mipenv(w), counts);
  EXPECT_EQ(take(), "\nCutting planes:\n");
  counts[2] = 4;
  counts[28] = 1;
  counts[16] = 2;
  tvk::logcutstats(tvk::mipenv(w), counts);
  EXPECT_EQ(take(), "\nCutting planes:\n  Gomory: 4\n  Lift-and-project: 1\n  Lazy constraints: 2\n");
  tvk::logmipheader(tvk::mipenv(w));
  EXPECT_NE(take().find(" Expl Unexpl |  Obj  Depth IntInf | Incumbent    BestBd   Gap | ParUtil Time\n"),
            std::string::npos);
  tvk::logdistmipline(tvk::mipenv(w), 0, 2, 4, 3, 1, 10, -3, 5.5, 1e100, 5.0, 0.5, 7.2);
  EXPECT_EQ(take(), "    10          5.50000    4    3          -    5.00000      -   50%    7s\n");
  tvk::logdistmipline(tvk::mipenv(w), 1, 0, 0, 0, -1, 12, 6, 0, 9.0, 8.0, 1, 9);
  EXPECT_EQ(take(), "*   12     6                      -9.0000000   -8.00000  11.1%          9s\n");
}

TEST_F(Log, ResidualSummaryAveragesEachKindByItsOwnCount) {
  double *st = w->stats;
  st[29] = 6;  // primal residual sum over 3 evaluations
  st[30] = 1;
  st[31] = 1;
  st[32] = 1;
  st[34] = 8;  // dual residual sum over 4 evaluations
  st[35] = 2;
  st[36] = 2;
  st[2] = 5;
  st[3] = 7;
  tvk::lognodelpresiduals(w);
  std::string s = take();
  EXPECT_NE(s.find("\nNodeLP residual statistics based on 3 evaluations:\n"), std::string::npos);
  EXPECT_NE(s.find("  Average primal residual: 2\n"), std::string::npos);
  EXPECT_NE(s.find("  Average dual residual: 2\n"), std::string::npos);
  EXPECT_NE(s.find("  Maximum dual residual: 7\n"), std::string::npos);
  for (int k = 29; k <= 38; k++) st[k] = 0;
  tvk::lognodelpresiduals(w);
  EXPECT_EQ(take(), "");
}

TEST_F(Log, CompletionMessageOncePerRecord) {
  // Pool search with the bound at the incumbent announces completion once;
  // without an incumbent the bound is never within reach.
  w->pooling = 1;
  tvk::logcompletingphase(w);
  EXPECT_EQ(take(), "");
  EXPECT_EQ(w->completing, 0);
}

TEST_F(Log, PresolveEnumerationCountsNodesAndDrawsFromTheModelsStream) {
  tvk::Model *model = w->model;
  tvk::setmipnodes(w, 4);
  w->simplexiters = 10;  // 2.5 per node: each counted node adds 3
  for (int depth : {-1, 5}) {
    SCOPED_TRACE(depth);
    tvk::RandState r{model->randstate};
    for (int k = 0; k < (depth < 0 ? 3 : 2); k++) tvk::randint(&r);
    double nodes = tvk::mipnodes(w), iters = w->simplexiters;
    double avg = std::ceil(iters / nodes);
    tvk::lognodeadvance(w, depth, tick(), 2);
    EXPECT_EQ(model->randstate, r.state);
    EXPECT_EQ(tvk::mipnodes(w), nodes + 2);
    EXPECT_EQ(w->simplexiters, iters + 2 * avg);
  }
}

}  // namespace
