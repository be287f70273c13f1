// Heuristic codes and the meters and counters they select, the variant
// bandit, the RINS outcome rules and the adaptation of the RINS fractions
// and budgets.
#include "heuristics/heurstats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../mip/mipfixture.h"
#include "../mip/mipgen.h"
#include "heuristics/heuristics.h"
#include "mip/nodeloop.h"
#include "mip/root.h"
#include "mipsets/mipsets.h"
#include "runtime/modelkind.h"
#include "runtime/vtime.h"

namespace {

using namespace tvk;

TEST(HeurCodes, MarksComeOffTheSourceCode) {
  EXPECT_EQ(heurbasecode(HEUR_IMPROVE | HEUR_IMPROVED), HEUR_IMPROVE);
  EXPECT_EQ(heurbasecode(HEUR_RINSFIX | HEUR_RESUBMITTED), HEUR_RINSFIX);
  EXPECT_EQ(heurbasecode(HEUR_BANDITRINS | HEUR_IMPROVED | HEUR_RESUBMITTED), HEUR_BANDITRINS);
  EXPECT_EQ(heurbasecode(HEUR_MIPSTART), 4);
}

// A heuristic's work lands on its own timer and, for the RINS family and
// the NLP heuristics, on the group meter of its code as well; nothing else
// moves.
TEST(HeurCodes, MetersFollowTheCode) {
  struct Case {
    int code, group;
  } cases[] = {{23, 5}, {24, 6}, {25, 7}, {26, 8}, {39, 9}, {47, 10}, {50, 10}, {6, -1}, {42, -1}, {55, -1}};
  for (const Case &c : cases) {
    WorkTimer meters[NUM_PHASE_METERS], heur[NUM_HEUR_METERS];
    for (WorkTimer &t : meters) worktimerinit(&t, 0);
    for (WorkTimer &t : heur) worktimerinit(&t, 0);
    WorkCounter counter;
    workcounterinit(&counter, 0);
    counter.work = 1000;
    startheurmeters(meters, heur, c.code, &counter);
    counter.work += 250;
    stopheurmeters(meters, heur, c.code, &counter);
    counter.work += 99;  // after the bracket: charged to nobody
    EXPECT_EQ(heurgroupmeter(c.code), c.group) << c.code;
    // A timer counts one unit per measured span on top of its work.
    for (int k = 0; k < NUM_HEUR_METERS; k++)
      EXPECT_EQ(worktimerwork(&heur[k], &counter), k == c.code ? 251 : 0) << c.code << " timer " << k;
    for (int k = 0; k < NUM_PHASE_METERS; k++)
      EXPECT_EQ(worktimerwork(&meters[k], &counter), k == c.group ? 251 : 0) << c.code << " meter " << k;
  }
}

TEST(HeurCodes, StatisticsFollowTheCode) {
  std::vector<double> stats(NUM_MIP_STATS, 0.0);
  countheurrun(stats.data(), HEUR_RINSFIX, 1e100);
  countheurrun(stats.data(), HEUR_RINSFIX, -3.5);
  countheurrun(stats.data(), HEUR_FIXVALUE, 7.0);
  countheurrun(stats.data(), HEUR_NOREL, 1.0);  // no statistics for NoRel
  countbanditrun(stats.data(), 5, 2.0);
  countbanditrun(stats.data(), 0, 1e100);
  std::vector<double> want(NUM_MIP_STATS, 0.0);
  want[39 + 23] = 2;
  want[95 + 23] = 1;
  want[39 + 55] = 1;
  want[95 + 55] = 1;
  want[227 + 5] = 1;
  want[233 + 5] = 1;
  want[227 + 0] = 1;
  for (int k = 0; k < NUM_MIP_STATS; k++) EXPECT_EQ(stats[k], want[k]) << "entry " << k;
}

TEST(Bandit, UntriedFirstThenUpperConfidenceWithTiesToTheLowest) {
  struct Case {
    int n;
    std::vector<double> wins, runs;
    int want;
  } cases[] = {
      {3, {0, 3, 1}, {0, 5, 5}, 0},
      {3, {2, 0, 0}, {5, 0, 0}, 1},
      {6, {1, 1, 1, 1, 1, 0}, {1, 1, 1, 1, 1, 0}, 5},
      {3, {1, 1, 1}, {4, 4, 4}, 0},
      {3, {1, 2, 2}, {4, 4, 4}, 1},
      {3, {0, 5, 0}, {10, 10, 10}, 1},
      // Exploration beats a better mean: N = 42, variant 1 scores
      // sqrt(2 ln 42 / 2) = 1.93 against 0.5 + sqrt(2 ln 42 / 20) = 1.11.
      {3, {10, 0, 10}, {20, 2, 20}, 1},
      // Only the first n variants count: variant 3 never ran but n is 3.
      {3, {0, 1, 0, 0}, {2, 2, 2, 0}, 1},
  };
  for (const Case &c : cases) EXPECT_EQ(banditchoose(c.n, c.wins.data(), c.runs.data()), c.want);
}

// Variant 1 always finds a solution, the others never: after trying each
// once the bandit stays on 1 until exploration sends it back to 0
// (N = 7: sqrt(2 ln 7) = 1.97 > 1 + sqrt(2 ln 7 / 5) = 1.88), then to 2.
TEST(Bandit, ChoiceSequenceOnARewardHistory) {
  const std::vector<int> want = {0, 1, 2, 1, 1, 1, 1, 0, 2, 1};
  for (int pass = 0; pass < 2; pass++) {  // the same history gives the same choices
    std::vector<double> stats(NUM_MIP_STATS, 0.0);
    std::vector<int> got;
    for (size_t t = 0; t < want.size(); t++) {
      int v = banditchoose(3, &stats[banditwinstat(0)], &stats[banditrunstat(0)]);
      got.push_back(v);
      countbanditrun(stats.data(), v, v == 1 ? 10.0 : 1e100);
    }
    EXPECT_EQ(got, want);
  }
}

TEST(RinsOutcome, FixingAdjustmentMovesByOneStepAtMost) {
  struct Case {
    int32_t start;
    int status;
    double aux, obj;
    int32_t want;
  } cases[] = {
      {0, 1, 0, 1e100, 0},    // nothing ran
      {0, 8, 5, 3.0, 0},      // a solution: no change
      {0, 8, 5, 1e100, 1},    // node limit: fix more
      {1, 8, 5, 1e100, 1},    // at most +1
      {-3, 8, 5, 1e100, -2},  // one step up from where it stood
      {0, 2, 1, 1e100, -1},   // solved quickly without a solution: fix less
      {-1, 3, 0.5, 1e100, -1},
      {2, 6, 1, 1e100, 1},    // one step down
      {0, 4, 0, 1e100, -1},
      {0, 2, 1.5, 1e100, 0},  // not quick enough
      {0, 9, 0, 1e100, 0},    // time limit
      {-2, 16, 0, 1e100, -2},
  };
  for (const Case &c : cases) {
    int32_t a = c.start;
    rinsfixoutcome(&a, c.status, c.aux, c.obj);
    EXPECT_EQ(a, c.want) << c.start << " " << c.status << " " << c.aux << " " << c.obj;
  }
}

TEST(RinsOutcome, BanditRecordsTheFactorOfTheOutcome) {
  struct Case {
    int status;
    double aux, obj, factor;  // factor 0: nothing recorded
  } cases[] = {
      {1, 0, 1e100, 0},     {1, 5, 2.0, 0},    {8, 5, 1e100, 0.95}, {9, 5, 1e100, 1.2}, {16, 0, 1e100, 1.2},
      {0, 1, 1e100, 0.95},  {2, 1, 1e100, 0.95}, {3, 0, 1e100, 0.95}, {6, 0.5, 1e100, 0.95}, {2, 2, 1e100, 1.02},
      {7, 0, 1e100, 1.02},  {9, 1, 2.0, 0.95}, {2, 5, 2.0, 1.0},    {6, 5, 2.0, 1.0},    {8, 5, 2.0, 0.98},
      {16, 5, 2.0, 1.02},   {11, 5, 2.0, 1.0},
  };
  for (const Case &c : cases) {
    int32_t runs = 3;
    double logsum = 0.25;
    banditoutcome(&runs, &logsum, c.status, c.aux, c.obj);
    EXPECT_EQ(runs, c.factor == 0 ? 3 : 4) << c.status << " " << c.aux << " " << c.obj;
    EXPECT_NEAR(logsum, 0.25 + (c.factor == 0 ? 0 : std::log(c.factor)), 1e-15)
        << c.status << " " << c.aux << " " << c.obj;
  }
}

struct Adapt : MipTest {
  MipWork *linear() {
    MipWork *w = record(load(1, 2, {1, 1}, "<", {3}, {-1, -1}, {}, {5, 5}, "II"));
    if (w) w->totalwork = 1e9;
    return w;
  }
};

TEST_F(Adapt, FractionsMoveByTheOutcomesWithinTheirBounds) {
  struct Case {
    double fix, bandit;
    int a, b;
    double x;
    double wantfix, wantbandit;
  } cases[] = {
      {0.9, 0.9, 0, 0, 0, 0.9, 0.9},
      {0.9, 0.9, 3, 0, 0, 0.93, 0.9},
      {0.5, 0.9, -2, 0, 0, 0.48, 0.9},
      {0.985, 0.9, 1, 0, 0, 0.99, 0.9},   // clamped above
      {0.105, 0.9, -1, 0, 0, 0.1, 0.9},   // clamped below
      {0.9, 0.9, 0, 2, 2 * std::log(1.2), 0.9, 0.99},  // 1.08 clamped
      {0.9, 0.9, 0, 4, 4 * std::log(0.95), 0.9, 0.855},
      {0.9, 0.5, 0, 3, std::log(0.95) + std::log(1.2) + std::log(1.02), 0.9,
       0.5 * std::cbrt(0.95 * 1.2 * 1.02)},
      {0.9, 0.0105, 0, 1, std::log(0.95), 0.9, 0.01},  // clamped below
      {0.9, 0.9, 0, 0, 5.0, 0.9, 0.9},    // no runs: the sum is ignored
  };
  for (const Case &c : cases) {
    MipWork *w = linear();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->rinsfixfrac, 0.9);  // at set-up
    EXPECT_EQ(w->banditfixfrac, 0.9);
    w->rinsfixfrac = c.fix;
    w->banditfixfrac = c.bandit;
    adaptrinsparams(w, c.a, c.b, c.x);
    EXPECT_NEAR(w->rinsfixfrac, c.wantfix, 1e-12) << c.fix << " " << c.a;
    EXPECT_NEAR(w->banditfixfrac, c.wantbandit, 1e-12) << c.bandit << " " << c.b << " " << c.x;
  }
}

TEST_F(Adapt, QuadraticConstraintsKeepBothFractionsHigh) {
  MipWork *w = linear();
  ASSERT_NE(w, nullptr);
  // The searched model gains a quadratic constraint x0 x1 <= 4.
  TVKmodel *h = reinterpret_cast<TVKmodel *>(w->model);
  int qi[] = {0}, qj[] = {1};
  double qv[] = {1.0};
  ASSERT_EQ(TVKaddqconstr(h, 0, nullptr, nullptr, 1, qi, qj, qv, '<', 4.0, "q"), 0);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  ASSERT_TRUE(hasqcornl(w->model));
  w->rinsfixfrac = 0.5;
  w->banditfixfrac = 0.9;
  adaptrinsparams(w, -1, 1, std::log(0.5));
  EXPECT_EQ(w->rinsfixfrac, 0.8);
  EXPECT_EQ(w->banditfixfrac, 0.8);
  w->rinsfixfrac = 0.85;
  adaptrinsparams(w, 0, 0, 0);
  EXPECT_EQ(w->rinsfixfrac, 0.85);  // only raised, never lowered
}

TEST_F(Adapt, BudgetsFromTheFocusTheRinsSettingAndTheIncumbentAge) {
  // H = 0.05 (default Heuristics), W = 1e9: 0.1 H W = 5e6, 0.8 H W = 4e7.
  struct Case {
    const char *what;
    int focus, rins;
    double incnode, nodes;  // incnode < 0: no incumbent
    double wantbudget, want2;
  } cases[] = {
      {"defaults", 0, -1, -1, 0, 0, 0},
      {"no incumbent, deep in the tree", 0, -1, -1, 1e6, 0, 0},
      {"RINS set", 1, 1, -1, 0, 5e6, 0},
      {"RINS 0", 0, 0, -1, 0, 0, 0},
      {"incumbent 12357 nodes old", 0, -1, 100, 100 + 12357, 0, 0},
      {"incumbent 12358 nodes old", 0, -1, 100, 100 + 12358, 5e6, 0},
      {"improvement phase", 4, -1, -1, 0, 4e7, 5e6},
  };
  for (const Case &c : cases) {
    MipWork *w = linear();
    ASSERT_NE(w, nullptr);
    Env *e = E(w);
    e->MIPFocus = c.focus;
    e->RINS = c.rins;
    if (c.incnode >= 0) {
      e->TORV_PAR_NOSOLCUTOFF = 1;  // the record has no bound set to cut
      ASSERT_EQ(newsolpool(w), 0);
      setmipnodes(w, c.incnode);
      double x[2] = {1, 2};
      ASSERT_EQ(addpoolsol(w, x, nullptr, -1, HEUR_BLIND, nullptr, -3.0), 0);
      ASSERT_EQ(getbestsolnode(w), c.incnode);
    }
    setmipnodes(w, c.nodes);
    adaptrinsparams(w, 0, 0, 0);
    EXPECT_DOUBLE_EQ(w->rinsbudget, c.wantbudget) << c.what;
    EXPECT_DOUBLE_EQ(w->rins2budget, c.want2) << c.what;
    if (c.incnode >= 0 || c.wantbudget == 0) continue;
    // Once the condition is gone, later calls keep what was set.
    e->MIPFocus = 0;
    e->RINS = -1;
    w->totalwork = 3e9;
    adaptrinsparams(w, 0, 0, 0);
    EXPECT_DOUBLE_EQ(w->rinsbudget, c.wantbudget) << c.what;
    EXPECT_DOUBLE_EQ(w->rins2budget, c.want2) << c.what;
  }
}

}  // namespace

// The tree search adapts the RINS parameters as it goes, in the sequential
// loop after every node and in the parallel rounds once per round: with
// RINS set, the record ends with the budget of code 24 taken from its
// search work, and without RINS outcomes the fractions stay where they
// were set up.
struct AdaptInSearch : MipTest {
  tvk::WorkCounter counter{};
  void SetUp() override {
    MipTest::SetUp();
    workcounterinit(&counter, 0);
  }
  // A record searched with the given threads, processed at its root as the
  // MIP set-up does and with its root queued; null when the root already
  // settled the search.
  MipWork *searched(const tvktest::GenMip &g, int threads) {
    TVKmodel *h = tvktest::loadgen(env, g);
    EXPECT_NE(h, nullptr);
    owned.push_back(h);
    TVKenv *e = TVKgetenv(h);
    EXPECT_EQ(TVKsetintparam(e, "Threads", threads), 0);
    EXPECT_EQ(TVKsetintparam(e, "RINS", 5), 0);
    EXPECT_EQ(TVKsetintparam(e, "CutPasses", 0), 0);
    TVKmodel *p = TVKcopymodel(h);
    EXPECT_NE(p, nullptr);
    owned.push_back(p);
    M(h)->presolved = M(p);
    M(h)->presolverec = nullptr;
    linked.push_back(M(h));
    MipWork *w = nullptr;
    EXPECT_EQ(mipworkinit(M(h), nullptr, 0, &w, nullptr), 0);
    if (!w) return nullptr;
    records.push_back(w);
    EXPECT_EQ(mipworksets(w, 0, &counter), 0);
    EXPECT_EQ(mipworkanalyses(w, &counter), 0);
    EXPECT_EQ(createnode(nullptr, w, &w->root), 0);
    w->current = w;
    EXPECT_EQ(processroot(&w->root, w, &counter), 0);
    if (mipstatus(w) != 1 || !w->root) return nullptr;
    setnodestatus(E(w), w->root, NODE_OPEN);
    EXPECT_EQ(addopennode(w, w->root), 0);
    // The root's heuristic calls adapted the budget already; start the
    // search from none to see its own adaptation.
    EXPECT_GT(w->rinsbudget, 0.0);
    w->rinsbudget = 0.0;
    return w;
  }
};

TEST_F(AdaptInSearch, NodeLoopAndParallelRoundsSetTheBudget) {
  for (int threads : {1, 2}) {
    int runs = 0;
    // Root processing settles the smaller ones; the last two leave a
    // search.
    for (const tvktest::GenMip &g : {tvktest::gengeneral(4, 3, 3, 5), tvktest::genknapsack(15, 2, 5),
                                      tvktest::genknapsack(20, 2, 7), tvktest::genlotsizing(8, 1)}) {
      SCOPED_TRACE(g.name + " Threads " + std::to_string(threads));
      MipWork *w = searched(g, threads);
      if (!w) continue;
      ASSERT_EQ(w->activeworkers, threads);  // 2: deterministic rounds
      ASSERT_EQ(runnodeloop(w, &counter), 0);
      ASSERT_GT(mipnodes(w), 0);
      // A restart hands the search to a child record, which adapts its own
      // budget.
      MipWork *a = w->current ? w->current : w;
      double hw = E(a)->Heuristics * a->totalwork;
      EXPECT_GT(a->rinsbudget, 0.0);
      EXPECT_LE(a->rinsbudget, 0.1 * hw);
      EXPECT_EQ(a->rins2budget, 0.0);
      // RINS calls of the search that fail lower the fixed share from
      // its start of 0.9 in steps of 0.01.
      EXPECT_LE(a->rinsfixfrac, 0.9);
      EXPECT_GE(a->rinsfixfrac, 0.8);
      EXPECT_EQ(a->banditfixfrac, 0.9);
      ++runs;
    }
    EXPECT_GE(runs, 1);
  }
}
