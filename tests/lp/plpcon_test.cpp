// The concurrent LP of the LP entry, raced with stand-ins of the simplex
// loops, and the learned method choice: its vector statistics, its twelve
// features on hand-computed models and the walk of its trees.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "lpfixture.h"
#include "raceloops.h"
#include "barrier/barrier.h"
#include "derived/derived.h"
#include "env/limits.h"
#include "lp/plpcon.h"
#include "lp/scale.h"
#include "lp/solrec.h"
#include "model/warmstart.h"
#include "runtime/vtime.h"
#include "solve/concurrent.h"

using namespace tvk;

namespace {

// 600 columns (objective 1, 0 <= x <= 10) over two rows.
LpData wide() {
  LpData d;
  d.row('<', 4);
  d.row('>', 1);
  for (int j = 0; j < 600; j++) d.col(1, 0, 10, {{0, 1.0}, {1, j % 2 ? 2.0 : 1.0}});
  return d;
}

struct LpRace : LpFixture {
  WorkCounter timer{};
  int winmethod = -9;
  void SetUp() override {
    LpFixture::SetUp();
    installraceloops(&hooks);
    load(wide());
    env()->Threads = 2;
    env()->Method = 3;
    workcounterinit(&timer, 1);
  }
  int race(int method = 1, int cm = 3, const ConcurrentStart *start = nullptr) {
    lines.clear();
    freelpwork(env(), &model->lpwork);
    return concurrentlp(model, model, method, cm, start, &winmethod, &timer);
  }
  double iters() const { return model->solquality->itercount; }
  // The log with every time and work figure blanked.
  std::string timeless() const {
    static const std::regex number("[0-9]+\\.[0-9]+s|[0-9]+\\.[0-9]+ seconds|[0-9.]+ work units");
    return std::regex_replace(joined(), number, "#");
  }
};

TEST_F(LpRace, MethodThreeRacesPrimalAgainstDualAndTakesTheFirstFinisher) {
  raceloops[0].iters = 1e9;
  raceloops[0].work = 1;
  raceloops[0].sleepus = 100;
  raceloops[1].iters = 30;
  raceloops[1].objval = 22;
  ASSERT_EQ(race(), 0);
  EXPECT_EQ(count("Concurrent LP optimizer: primal and dual simplex\n"), 1);
  EXPECT_EQ(count("Showing primal log only...\n"), 1);
  EXPECT_EQ(count("Solved with dual simplex\n"), 1);
  EXPECT_EQ(raceloops[0].stopped.load(), STATUS_INTERRUPTED);
  EXPECT_EQ(winmethod, 1);
  // The winner's record and result are the model's now.
  ASSERT_NE(lp(), nullptr);
  EXPECT_EQ(lp()->model, model);
  EXPECT_EQ(model->status, STATUS_OPTIMAL);
  EXPECT_EQ(iters(), 30);
  EXPECT_EQ(model->solquality->objval, 22);
  EXPECT_EQ(lp()->vstat[0], 0);
  EXPECT_EQ(lp()->vstat[600], -1);
  // The LP entry prints the times; the race prints none, nor a spin line.
  for (const auto &l : lines) {
    EXPECT_EQ(l.find("Solved in"), std::string::npos) << l;
    EXPECT_EQ(l.find("spin time"), std::string::npos) << l;
  }
}

TEST_F(LpRace, DeterministicRaceGivesTheSameResultAndLogWhateverTheClock) {
  env()->Method = 4;
  std::string logs[2];
  double objvals[2], itercounts[2];
  for (int run = 0; run < 2; run++) {
    resetraceloops();
    // The same work in both runs; the clock order flips.
    raceloops[0].iters = 90;
    raceloops[0].work = 1000;
    raceloops[0].objval = 11;
    raceloops[1].iters = 40;
    raceloops[1].work = 1000;
    raceloops[1].objval = 22;
    raceloops[run].sleepus = 3000;
    ASSERT_EQ(race(), 0) << run;
    EXPECT_EQ(winmethod, 1) << run;
    EXPECT_EQ(count("Deterministic concurrent LP optimizer: primal and dual simplex\n"), 1);
    bool spin = false;
    for (const auto &l : lines) spin = spin || l.rfind("Concurrent spin time: ", 0) == 0;
    EXPECT_TRUE(spin) << run;
    logs[run] = timeless();
    objvals[run] = model->solquality->objval;
    itercounts[run] = iters();
  }
  EXPECT_EQ(logs[0], logs[1]);
  EXPECT_EQ(objvals[0], 22);
  EXPECT_EQ(objvals[0], objvals[1]);
  EXPECT_EQ(itercounts[0], itercounts[1]);
}

TEST_F(LpRace, ModeOnePrefersAnOptimalInstance) {
  env()->Method = 4;
  env()->TORV_PAR_CONCURRENTMODE = 1;
  raceloops[0].iters = 10;
  raceloops[0].status = STATUS_INFEASIBLE;
  raceloops[1].iters = 50;
  ASSERT_EQ(race(), 0);
  EXPECT_EQ(raceloops[1].stopped.load(), 0);
  EXPECT_EQ(model->status, STATUS_OPTIMAL);
  EXPECT_EQ(winmethod, 1);
}

TEST_F(LpRace, AnUndecidedInstanceLetsTheOtherFinish) {
  env()->Method = 4;
  raceloops[0].iters = 5;
  raceloops[0].status = STATUS_NUMERIC;
  raceloops[1].iters = 50;
  ASSERT_EQ(race(), 0);
  EXPECT_EQ(count("Barrier returned with status Numeric, waiting for Simplex to finish\n"), 1);
  EXPECT_EQ(raceloops[1].stopped.load(), 0);
  EXPECT_EQ(model->status, STATUS_OPTIMAL);
}

TEST_F(LpRace, WithoutWinnerTheFallbackInstanceGivesStatusAndError) {
  env()->Method = 4;
  raceloops[0].iters = 7;
  raceloops[0].status = STATUS_ITERATION_LIMIT;
  raceloops[1].iters = 1e9;
  ASSERT_EQ(race(), 0);
  // The primal's limit stopped the dual at the primal's work.
  EXPECT_EQ(raceloops[1].stopped.load(), STATUS_TIME_LIMIT);
  EXPECT_EQ(model->status, STATUS_ITERATION_LIMIT);
  EXPECT_EQ(winmethod, -1);
  EXPECT_EQ(lp(), nullptr);
  EXPECT_GE(iters(), 7);
  // A failure under the default setting is the call's error.
  resetraceloops();
  raceloops[0].iters = 3;
  raceloops[0].rc = TVK_ERROR_NUMERIC;
  raceloops[1].iters = 1e9;
  EXPECT_EQ(race(), TVK_ERROR_NUMERIC);
  EXPECT_EQ(winmethod, -1);
}

TEST_F(LpRace, SmallOrSingleThreadedModelsAreNotRaced) {
  // Planning gives one job; what then runs is the LP entry.
  LpData d;
  d.row('<', 1);
  d.col(1, 0, 1, {{0, 1.0}});
  load(d);
  int plan = -1;
  EXPECT_EQ(chooseconcurrentplan(8, model, 3, 1, 3, 0, 1, 1, &plan), 1);
  load(wide());
  EXPECT_EQ(chooseconcurrentplan(1, model, 3, 1, 3, 0, 1, 1, &plan), 1);
  EXPECT_EQ(chooseconcurrentplan(4, model, 3, 1, 3, 0, 1, 1, &plan), 2);
  EXPECT_EQ(plan, 3);
}

TEST_F(LpRace, InstancesSolveTheDualWhenTheModelDoes) {
  model->dualpdata = builddualproblem(env(), pd(), 1e30, 1e30);
  ASSERT_NE(model->dualpdata, nullptr);
  raceloops[0].iters = 1e9;
  raceloops[0].work = 1;
  raceloops[0].sleepus = 100;
  raceloops[1].iters = 20;
  ASSERT_EQ(race(), 0);
  EXPECT_EQ(raceloops[1].sawdual.load(), 1);
  EXPECT_EQ(raceloops[0].sawdual.load(), 1);
  // The record moved with the dual it works on.
  ASSERT_NE(model->dualpdata, nullptr);
  ASSERT_NE(lp(), nullptr);
  EXPECT_EQ(lp()->n, model->dualpdata->numvars);
}

// ---- The sifting race --------------------------------------------------------

TEST_F(LpRace, SiftingRaceStartsBothFromTheBasisAndIsDeterministic) {
  env()->Method = 3;
  std::vector<int> basis(602, -1);
  basis[600] = 0;  // the two slacks basic
  basis[601] = 0;
  ConcurrentStart start{basis.data(), nullptr, nullptr, 0, nullptr, nullptr};
  raceloops[0].iters = 1e9;
  raceloops[0].work = 1000;
  raceloops[1].iters = 12;
  ASSERT_EQ(race(1, 3, &start), 0);
  // No plan lines; the primal ran on up to the dual's work (deterministic
  // even under Method 3).
  EXPECT_EQ(count("Concurrent LP optimizer: primal and dual simplex\n"), 0);
  EXPECT_EQ(raceloops[0].stopped.load(), STATUS_TIME_LIMIT);
  EXPECT_EQ(count("Solved with dual simplex\n"), 1);
  bool solvedin = false;
  for (const auto &l : lines) solvedin = solvedin || l.rfind("Solved in 12 iterations and ", 0) == 0;
  EXPECT_TRUE(solvedin) << joined();
  EXPECT_EQ(winmethod, 1);
  // An error of either instance fails the whole call.
  resetraceloops();
  raceloops[0].iters = 2;
  raceloops[0].rc = TVK_ERROR_NUMERIC;
  raceloops[1].iters = 12;
  EXPECT_EQ(race(1, 3, &start), TVK_ERROR_NUMERIC);
}

TEST_F(LpRace, SiftingRaceWithNormsWarmStartsTheDual) {
  std::vector<int> basis(602, -1);
  basis[600] = 0;
  basis[601] = 0;
  std::vector<int> list{600 - 600, 1};
  std::vector<double> norms{1.0, 2.0};
  ConcurrentStart start{basis.data(), nullptr, nullptr, 2, list.data(), norms.data()};
  raceloops[0].iters = 1e9;
  raceloops[0].work = 1000;
  raceloops[1].iters = 12;
  ASSERT_EQ(race(1, 3, &start), 0);
  EXPECT_EQ(raceloops[1].pricing.load(), 1);
  EXPECT_EQ(raceloops[0].pricing.load(), -1);
}

// ---- The learned method choice ----------------------------------------------

TEST(ValueStats, RatiosAndSharesOfRepeatedValues) {
  Env *e = nullptr;
  ASSERT_EQ(envrecordnew(&e, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  struct Case {
    std::vector<double> v;
    double ratio, repeat, near;
  } cases[] = {
      {{}, 0, 0, 0},
      {{0, 0, 0}, 0, 0, 0},
      {{3, -3, 0, 3}, 1, 2.0 / 4, 0},           // all nonzeros equal
      {{1, 1 + 1e-10, 1 + 2e-10}, 3 * (1 + 2e-10) / (3 + 3e-10), 0, 2.0 / 3},
      {{1, 2, 3, 6}, 6 / 3.0, 0, 0},
      {{-4, 4, 4 + 1e-13, 8}, 8 / (20.0 / 4), 2.0 / 4, 0},
      {{1, 1 + 1.5e-8, 1 + 3e-8}, 0, 0, 1.0 / 3},  // the third starts a new group
  };
  for (const Case &c : cases) {
    double ratio = -1, repeat = -1, near = -1;
    ASSERT_EQ(valuestats(e, c.v.data(), static_cast<int64_t>(c.v.size()), &ratio, &repeat, &near), 0);
    if (c.ratio > 0) {
      EXPECT_NEAR(ratio, c.ratio, 1e-12) << c.v.size();
    }
    EXPECT_NEAR(repeat, c.repeat, 1e-15) << c.v.size();
    EXPECT_NEAR(near, c.near, 1e-15) << c.v.size();
  }
  double ratio = -1;
  const double v[] = {2, 4};
  ASSERT_EQ(valuestats(e, v, 2, &ratio, nullptr, nullptr), 0);
  EXPECT_NEAR(ratio, 4 / 3.0, 1e-15);
  envrecordfree(&e);
}

// r0: x0 + 2 x1 = 4, r1: 3 x0 + x2 + (1 + 1e-10) x3 <= 6, r2: x1 + x3 >= 2;
// objective 1, 1, 2, 0; upper bounds 10, inf, inf, 5.
LpData small() {
  LpData d;
  d.row('=', 4);
  d.row('<', 6);
  d.row('>', 2);
  d.col(1, 0, 10, {{0, 1}, {1, 3}});
  d.col(1, 0, 1e30, {{0, 2}, {2, 1}});
  d.col(2, 0, 1e30, {{1, 1}});
  d.col(0, 0, 5, {{1, 1 + 1e-10}, {2, 1}});
  return d;
}

using Learned = LpFixture;

TEST_F(Learned, FeaturesOfASmallModelMatchTheHandComputedValues) {
  load(small());
  double f[LEARNED_FEATURES];
  ASSERT_EQ(learnedfeatures(model, f), 0);
  const double want[LEARNED_FEATURES] = {
      7.0 / 12,                   // density
      7.0 / 4,                    // nz_per_cols
      7.0 / 3,                    // nz_per_rows
      1.0 / 3,                    // rel_equality
      0,                          // rel_dense8: no column has 14 entries
      2.0 / 4,                    // ub_relinf
      2 / (4.0 / 3),              // obj_relmax over 1, 1, 2
      1.0 / 4,                    // obj_relsame: one repeat among four
      6 / 4.0,                    // rhs_relmax over 4, 6, 2
      0,                          // rhs_relsame
      3 / ((10 + 1e-10) / 7),     // coef_relmax
      1.0 / 7,                    // coef_relgunk: 1 + 1e-10 near the ones
  };
  for (int k = 0; k < LEARNED_FEATURES; k++) EXPECT_NEAR(f[k], want[k], 1e-12) << learnedfeaturenames[k];
  // Scaling the stored data changes none of them.
  ASSERT_EQ(scalemodel(model, 1), 0);
  ASSERT_TRUE(pd()->scaled);
  double g[LEARNED_FEATURES];
  ASSERT_EQ(learnedfeatures(model, g), 0);
  for (int k = 0; k < LEARNED_FEATURES; k++) EXPECT_NEAR(g[k], want[k], 1e-12) << learnedfeaturenames[k];
}

TEST_F(Learned, DenseColumnsAndMaximisationCountAsStated) {
  // One column in every one of 20 rows, nineteen singletons: z = 39, and
  // 8 z / n = 15.6, so only the first column is dense.
  LpData d;
  d.sense = -1;
  for (int i = 0; i < 20; i++) d.row('<', 1);
  std::vector<std::pair<int, double>> full;
  for (int i = 0; i < 20; i++) full.push_back({i, 1.0});
  d.col(-5, 0, 1, full);
  for (int j = 1; j < 20; j++) d.col(5, 0, 1, {{j, 1.0}});
  load(d);
  double f[LEARNED_FEATURES];
  ASSERT_EQ(learnedfeatures(model, f), 0);
  EXPECT_NEAR(f[4], 1.0 / 20, 1e-15);
  EXPECT_NEAR(f[6], 1.0, 1e-15);      // every objective entry has magnitude 5
  EXPECT_NEAR(f[7], 19.0 / 20, 1e-15);
  EXPECT_NEAR(f[9], 19.0 / 20, 1e-15);
}

TEST(LearnedScore, TreesAreWalkedLeftAtTheirThresholds) {
  double f[LEARNED_FEATURES] = {};
  // All rows equalities: right at both roots; clean coefficients, no
  // infinite upper bound and an even right-hand side.
  f[3] = 1.0;
  f[11] = 0.0;
  f[5] = 0.0;
  f[8] = 1.0;
  const double base = 0.9630875542099469;
  EXPECT_NEAR(learnedscore(f), base + 0.6 * (0.6 + -6.84032745105004), 1e-15);
  EXPECT_LT(learnedscore(f), 0.0);
  // Right of the gunk threshold in both trees, right of the objective's.
  f[11] = 1e-3;
  f[6] = 1e5;
  EXPECT_NEAR(learnedscore(f), base + 0.6 * (1.3817125066134068 + 0.3), 1e-15);
  // A value at a threshold goes left.
  f[6] = 9521.8896484375;
  EXPECT_NEAR(learnedscore(f), base + 0.6 * (1.3817125066134068 + 2.7), 1e-15);
  // Left at both roots: a threshold exactly on rel_equality goes left too.
  double g[LEARNED_FEATURES] = {};
  g[3] = 0.5833659768104553;
  g[0] = 0.01;   // above the density threshold
  g[4] = 0.5;    // many dense columns
  g[10] = 20;    // coef_relmax above 13.4684
  g[2] = 30;     // nz_per_rows above 12
  EXPECT_NEAR(learnedscore(g), base + 0.6 * (-1.2 + -2.5), 1e-15);
}

TEST_F(Learned, ChoiceRacesWhileTheBarrierCannotRun) {
  LpData d;
  for (int i = 0; i < 3; i++) d.row('=', 1);
  for (int j = 0; j < 3; j++) d.col(1, 0, 1, {{j, 1.0}});
  load(d);
  double f[LEARNED_FEATURES];
  ASSERT_EQ(learnedfeatures(model, f), 0);
  ASSERT_LT(learnedscore(f), 0.0);
  env()->SolutionTarget = 1;
  int choice = -1;
  ASSERT_EQ(learnedmethodchoice(model, &choice), 0);
  EXPECT_EQ(choice, BARRIER_AVAILABLE ? 1 : 0);
  env()->SolutionTarget = 0;
  ASSERT_EQ(learnedmethodchoice(model, &choice), 0);
  EXPECT_EQ(choice, 0);
}

}  // namespace
