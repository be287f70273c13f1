// The arithmetic of distributed MIP: the round budget, the balance of open
// nodes between jobs, the dealing of ramp-up nodes, the ramp-up count, the
// spread of MIP starts and the width of node columns.
#include <gtest/gtest.h>

#include <vector>

#include "solve/distmip.h"

using namespace tvk;

namespace {

struct BudgetCase {
  const char *what;
  int timemode;
  double W, R;           // before the round
  double processed, cost;
  int starved, n;
  double minopen;
  double wantW, wantR;
};

TEST(DistBudget, FollowsTheRoundOutcome) {
  const BudgetCase cases[] = {
      {"no node processed keeps the budget", 0, 3e9, 500, 0, 5e9, 0, 4, 10, 3e9, 0},
      {"no node processed lifts a budget below the floor", 0, 5e7, 500, 0, 5e9, 0, 4, 10, 1e8, 0},
      {"two of eight starved halve it", 0, 1e9, 1000, 100, 1e9, 2, 8, 50, 5e8, 50},
      {"three of eight starved (9 > 8) quarter it", 0, 1e9, 1000, 100, 1e9, 3, 8, 50, 2.5e8, 25},
      {"quartering stops at the floor", 0, 2e8, 1000, 100, 1e9, 3, 8, 50, 1e8, 10},
      {"enough open nodes double it", 0, 1e9, 1000, 1000, 1e9, 0, 4, 500, 2e9, 2000},
      {"few open nodes grow it by half", 0, 1e9, 1000, 1000, 1e9, 0, 4, 499, 1.5e9, 1500},
      // c = 1e3: 1.5e10 > 1e10 and 1.5e7 nodes > 5000 -> 5e6, below 1e10:
      // 1e10 / c > 1e5 -> max(1e5 c, 1e9).
      {"a large budget of cheap nodes drops to 1e9", 0, 1e10, 1000, 1000, 1e6, 0, 4, 10, 1e9, 1e6},
      // c = 1e6: 1.2e10 -> 5e9, below 1e10, 1e10 / c = 1e4 -> 1e10.
      {"a large budget of dear nodes stays at 1e10", 0, 8e9, 1000, 1000, 1e9, 0, 4, 10, 1e10, 1e4},
      // c = 1: 2e9 > 1e9 with 2e9 nodes > 1e5 -> 1e5, raised to 1e9.
      {"more than 1e5 nodes in a round is cut back", 0, 1e9, 1000, 1000, 1000, 0, 4, 600, 1e9, 1e9},
      {"time mode halves seconds", 1, 1.0, 1000, 100, 8.0, 2, 8, 50, 0.5, 6.25},
      {"time mode floor is a tenth of a second", 1, 0.15, 1000, 100, 8.0, 3, 8, 50, 0.1, 1.25},
      {"time mode without nodes", 1, 0.05, 1000, 0, 8.0, 0, 8, 50, 0.1, 0},
  };
  for (const BudgetCase &c : cases) {
    RoundBudget b{c.timemode, c.W, c.R};
    nextroundbudget(&b, c.processed, c.cost, c.starved, c.n, c.minopen);
    EXPECT_DOUBLE_EQ(b.W, c.wantW) << c.what;
    EXPECT_DOUBLE_EQ(b.R, c.wantR) << c.what;
  }
  RoundBudget w, t;
  initroundbudget(&w, 0);
  initroundbudget(&t, 1);
  EXPECT_EQ(w.W, 1e9);
  EXPECT_EQ(t.W, 1.0);
  EXPECT_EQ(w.R, 1000);
}

struct Balanced {
  std::vector<NodeMove> moves;
  std::vector<int64_t> need;
  int usegood = 0;
};

Balanced balance(const std::vector<int64_t> &open, const std::vector<int64_t> &good, double R) {
  int n = static_cast<int>(open.size());
  Balanced b;
  b.need.assign(n, 0);
  std::vector<int> order(n);
  b.moves.resize(n);
  int k = balancenodes(n, open.data(), good.empty() ? nullptr : good.data(), R, b.need.data(), order.data(),
                       b.moves.data(), &b.usegood);
  b.moves.resize(k);
  return b;
}

TEST(DistBalance, TheLargestJobGivesToTheLastReceiversFirst) {
  Balanced b = balance({100, 10, 0, 0}, {}, 1000);
  ASSERT_EQ(b.moves.size(), 3u);
  EXPECT_EQ(b.usegood, 0);
  const NodeMove want[3] = {{0, 3, 20}, {0, 2, 20}, {0, 1, 10}};
  for (int k = 0; k < 3; k++) {
    EXPECT_EQ(b.moves[k].from, want[k].from) << k;
    EXPECT_EQ(b.moves[k].to, want[k].to) << k;
    EXPECT_EQ(b.moves[k].count, want[k].count) << k;
  }
  // What each job holds afterwards: nodes are only moved, none made.
  std::vector<int64_t> after = {100, 10, 0, 0};
  for (const NodeMove &m : b.moves) {
    after[m.from] -= m.count;
    after[m.to] += m.count;
  }
  EXPECT_EQ(after, (std::vector<int64_t>{50, 20, 20, 20}));
}

TEST(DistBalance, TwoGiversShareTheNeed) {
  // 0.5 x 400/4 = 50 and R/4 = 250: the two empty jobs each need
  // min(75, 500) = 75. Both large jobs fall to 125 together.
  Balanced b = balance({200, 200, 0, 0}, {}, 1000);
  std::vector<int64_t> after = {200, 200, 0, 0};
  for (const NodeMove &m : b.moves) {
    EXPECT_TRUE(m.from == 0 || m.from == 1);
    EXPECT_TRUE(m.to == 2 || m.to == 3);
    after[m.from] -= m.count;
    after[m.to] += m.count;
  }
  EXPECT_EQ(after, (std::vector<int64_t>{125, 125, 75, 75}));
}

TEST(DistBalance, GoodNodesOnceEveryJobHasEnoughNodes) {
  // Nobody is short of open nodes; 100 good nodes > 20 x 4, so jobs
  // without a good node ask for 10 and the job with 90 gives.
  Balanced b = balance({100, 100, 100, 100}, {90, 0, 0, 10}, 1000);
  EXPECT_EQ(b.usegood, 1);
  ASSERT_EQ(b.moves.size(), 2u);
  EXPECT_EQ(b.moves[0].from, 0);
  EXPECT_EQ(b.moves[0].to, 2);
  EXPECT_EQ(b.moves[0].count, 10);
  EXPECT_EQ(b.moves[1].from, 0);
  EXPECT_EQ(b.moves[1].to, 1);
  EXPECT_EQ(b.moves[1].count, 10);
  // Too few good nodes (80 = 20 x 4): no balance this round.
  Balanced none = balance({100, 100, 100, 100}, {80, 0, 0, 0}, 1000);
  EXPECT_TRUE(none.moves.empty());
  // A small R keeps jobs from asking: open 10 is below half the average
  // but not below R / 4.
  Balanced small = balance({100, 10, 100, 100}, {}, 40);
  EXPECT_TRUE(small.moves.empty());
}

TEST(DistDeal, RampUpNodesGoRoundRobin) {
  std::vector<int> per(4, 0);
  for (int i = 0; i < 10; i++) per[dealjob(i, 4)]++;
  EXPECT_EQ(per, (std::vector<int>{3, 3, 2, 2}));
}

TEST(DistRampUp, CountAndStarts) {
  EXPECT_EQ(rampupcount(6, 0.5), 4);
  EXPECT_EQ(rampupcount(1, 0.5), 2);
  EXPECT_EQ(rampupcount(10, 0.5), 6);
  EXPECT_EQ(rampupcount(6, 0.0), 2);
  EXPECT_EQ(rampupcount(6, 1.0), 8);
  std::vector<int> a(5);
  extrastarts(3, 5, a.data());
  EXPECT_EQ(a, (std::vector<int>{-1, -1, -1, -1, 0}));
  a.assign(6, 0);
  extrastarts(1, 6, a.data());
  EXPECT_EQ(a, (std::vector<int>{-1, -1, 0, -1, 0, -1}));
}

TEST(DistLog, NodeColumnWidth) {
  const struct {
    double x;
    int digits;
  } cases[] = {{1, 1}, {9, 1}, {10, 2}, {99, 2}, {999, 3}, {1000, 4}, {123456, 6}};
  for (const auto &c : cases) EXPECT_EQ(numdigits(c.x), c.digits) << c.x;
}

}  // namespace
