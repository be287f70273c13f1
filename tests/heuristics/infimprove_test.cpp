// The infeasibility-improvement heuristic: the fixing fraction's rule, the
// start it builds, and its steps on generated models from a stored point
// that violates the rows: the stored violation only goes down, always
// matches the stored point, and the calls end with a point feasible on the
// model's data. Lack of memory leaves nothing behind.
#include "heuristics/infimprove.h"

#include <gtest/gtest.h>

#include "memsweep.h"

#include <cmath>
#include <string>
#include <vector>

#include "../mip/mipgen.h"
#include "env/env.h"
#include "heuristics/norelpool.h"
#include "marketsplit.h"
#include "mip/relax.h"
#include "mip/workerctx.h"
#include "model/model.h"
#include "roundfixture.h"
#include "runtime/malloc.h"
#include "runtime/numeric.h"
#include "runtime/thread.h"

namespace {

using tvktest::GenMip;

TEST(InfImproveStep, FractionFollowsTheSubModelsEnd) {
  struct Row {
    std::vector<int> statuses;
    double from, to;
  };
  const std::vector<Row> rows = {
      {{TVK_INFEASIBLE, TVK_INFEASIBLE, TVK_INFEASIBLE}, 0.9, 0.6561},
      {{TVK_OPTIMAL, TVK_CUTOFF}, 0.5, 0.5 * 0.95 * 0.95},
      {{TVK_NODE_LIMIT, TVK_TIME_LIMIT, TVK_WORK_LIMIT}, 0.5, 0.5 * 1.02 * 1.02 * 1.02},
      {{TVK_NODE_LIMIT}, 0.89, 0.9},       // never above 0.9
      {{TVK_INFEASIBLE}, 1e-6, 1e-6},      // never below 1e-6
      {{TVK_INTERRUPTED, TVK_NUMERIC}, 0.3, 0.3},
  };
  for (const Row &r : rows) {
    double f = r.from;
    for (int s : r.statuses) f = tvk::infimprovestep(f, s);
    EXPECT_NEAR(f, r.to, 1e-12) << r.from;
  }
}

struct InfImprove : RoundTest {
  tvk::WorkerContext *wk = nullptr;
  tvk::RandState rand{7};
  GenMip g;

  void TearDown() override {
    tvk::freeworkerctx(&wk);
    RoundTest::TearDown();
  }
  void model(const GenMip &m) {
    g = m;
    TVKmodel *h = tvktest::loadgen(env, g);
    ASSERT_NE(h, nullptr);
    owned.push_back(h);
    setup(h);
    ASSERT_EQ(tvk::createworkerctx(w, 0, &wk, &counter), 0);
  }
  double violation(const double *x) {
    double v = 0;
    EXPECT_EQ(tvk::norelviolation(w->model, nullptr, x, &v), 0);
    return v;
  }
  // Stores x as the worker's point with its violation.
  void store(const std::vector<double> &x) {
    envfree(E(w), wk->infbuffer);
    wk->infbuffer = tvk::envalloc<double>(E(w), x.size());
    ASSERT_NE(wk->infbuffer, nullptr);
    std::copy(x.begin(), x.end(), wk->infbuffer);
    wk->infbest = violation(x.data());
  }
};

// Each model is feasible by construction (a cover exists, the partition
// and the equality rows come from a hidden point, zero fits the knapsack).
// From a stored point that violates the rows, calls go on until a point is
// submitted: every stored violation is that of the stored point and no
// larger than the one before.
TEST_F(InfImprove, StepsLowerTheViolationToAFeasiblePoint) {
  struct Case {
    GenMip g;
    double value;  // every column of the stored point
  };
  const std::vector<Case> cases = {
      {tvktest::gensetcover(20, 30, false, 41), 0.0},
      {tvktest::gensetcover(20, 30, true, 42), 0.0},
      {tvktest::genknapsack(25, 3, 43), 1.0},
      {tvktest::genequality(24, 3, 4, 44), 0.0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.g.name);
    fresh();
    tvk::freeworkerctx(&wk);
    model(c.g);
    if (HasFatalFailure()) return;
    store(std::vector<double>(static_cast<size_t>(n), c.value));
    ASSERT_GT(wk->infbest, 0);
    double last = wk->infbest, obj = 1e100;
    for (int k = 0; k < 40 && obj >= 1e100; k++) {
      ASSERT_EQ(tvk::infimproveheur(root, wk, &rand, &obj, &counter, 1e8), 0);
      if (obj < 1e100) break;
      ASSERT_NE(wk->infbuffer, nullptr);
      EXPECT_LE(wk->infbest, last);
      EXPECT_NEAR(wk->infbest, violation(wk->infbuffer), 1e-6);
      last = wk->infbest;
    }
    ASSERT_LT(obj, 1e100);
    std::vector<double> x = submitted(obj);
    tvktest::Violation v = tvktest::violation(c.g, x);
    EXPECT_LE(std::max({v.row, v.bound, v.integrality}), 1e-6);
    // The submitted point's work is done: the next call starts afresh.
    EXPECT_EQ(wk->infbuffer, nullptr);
    EXPECT_GE(wk->infbest, 1e100);
  }
}

// Without a guide or a rounded root point the start is built from the
// bounds nearest zero and repaired; its value is its violation, and it
// stays in the global bounds with integral integer columns.
TEST_F(InfImprove, TheStartIsRepairedInsideTheBounds) {
  GenMip m = tvktest::genequality(6, 3, 4, 45);
  m.lb[0] = 1, m.ub[0] = std::max(m.ub[0], 2.0);
  model(m);
  ASSERT_EQ(tvk::infimprovestart(wk, &counter), 0);
  ASSERT_NE(wk->infbuffer, nullptr);
  EXPECT_NEAR(wk->infbest, violation(wk->infbuffer), 1e-9);
  for (int j = 0; j < n; j++) {
    EXPECT_GE(wk->infbuffer[j], m.lb[j]) << j;
    EXPECT_LE(wk->infbuffer[j], m.ub[j]) << j;
    EXPECT_EQ(wk->infbuffer[j], std::round(wk->infbuffer[j])) << j;
  }
}

// The start comes from the guide before the rounded root point. A start
// the repair leaves without violation is a point of the model: the next
// call submits it at once and drops it, where keeping it would leave a
// measure of 0 that no neighbourhood can lower.
TEST_F(InfImprove, AStartWithoutViolationIsSubmittedAtOnce) {
  GenMip m = tvktest::gensetcover(12, 16, false, 46);
  model(m);
  const std::vector<double> ones(static_cast<size_t>(n), 1.0), zeros(static_cast<size_t>(n), 0.0);
  w->roundedpt = tvk::envalloc<double>(E(w), static_cast<size_t>(n));
  ASSERT_NE(w->roundedpt, nullptr);
  std::copy(zeros.begin(), zeros.end(), w->roundedpt);
  ASSERT_EQ(tvk::infimprovestart(wk, &counter), 0);
  ASSERT_NE(wk->infbuffer, nullptr);
  EXPECT_NEAR(wk->infbest, violation(wk->infbuffer), 1e-9);
  ASSERT_EQ(tvk::setguidesol(E(w), w, nullptr, ones.data(), 0, 1e101), 0);
  envfreep(E(w), &wk->infbuffer);
  ASSERT_EQ(tvk::infimprovestart(wk, &counter), 0);
  ASSERT_NE(wk->infbuffer, nullptr);
  EXPECT_EQ(std::vector<double>(wk->infbuffer, wk->infbuffer + n), ones);
  EXPECT_EQ(wk->infbest, 0);
  envfreep(E(w), &wk->infbuffer);
  double obj = 1e100;
  ASSERT_EQ(tvk::infimproveheur(root, wk, &rand, &obj, &counter, 1e8), 0);
  EXPECT_EQ(submitted(obj), ones);
  EXPECT_EQ(wk->infbuffer, nullptr);
  EXPECT_GE(wk->infbest, 1e100);
}

TEST_F(InfImprove, LackOfMemoryFreesEverything) {
  model(tvktest::gensetcover(10, 14, false, 41));
  const std::vector<double> start(static_cast<size_t>(n), 0.0);
  double measure = 0;
  const int refusals = tvktest::memorysweep(
      E(w),
      [&] {
        double obj = 1e100;
        tvk::RandState r{7};
        return tvk::infimproveheur(root, wk, &r, &obj, &counter, 1e8);
      },
      [&] {
        store(start);
        measure = wk->infbest;
      },
      [&] { EXPECT_EQ(wk->infbest, measure); });
  EXPECT_GT(refusals, 3);
}

// A whole solve with the heuristic switched on (2: without waiting for a
// restart) runs it at the nodes that the search opens without a point, and
// ends at the optimum found by enumeration; by default it never runs. One
// thread keeps the search sequential, so the record's statistics hold
// every run.
TEST(InfImproveSolve, SwitchedOnItRunsAndTheSolveKeepsTheOptimum) {
  TVKenv *env = nullptr;
  ASSERT_EQ(TVKemptyenv(&env), 0);
  ASSERT_EQ(TVKsetintparam(env, "OutputFlag", 0), 0);
  ASSERT_EQ(TVKstartenv(env), 0);
  for (uint64_t seed : {2, 3, 5}) {
    const GenMip g = tvktest::genmarketsplit(20, 3, seed);
    const tvktest::Oracle want = tvktest::bruteforce(env, g);
    ASSERT_EQ(want.status, TVK_OPTIMAL);
    for (bool on : {false, true}) {
      SCOPED_TRACE(g.name + (on ? " switched on" : " defaults"));
      TVKmodel *h = tvktest::loadgen(env, g);
      ASSERT_NE(h, nullptr);
      TVKenv *e = TVKgetenv(h);
      EXPECT_EQ(TVKsetintparam(e, "Threads", 1), 0);
      if (on) {
        EXPECT_EQ(TVKsetintparam(e, "TORV_PAR_INFIMPROVEHEUR", 2), 0);
      }
      EXPECT_EQ(TVKoptimize(h), 0);
      int status = 0;
      double z = 0;
      EXPECT_EQ(TVKgetintattr(h, "Status", &status), 0);
      EXPECT_EQ(status, TVK_OPTIMAL);
      EXPECT_EQ(TVKgetdblattr(h, "ObjVal", &z), 0);
      EXPECT_NEAR(z, want.obj, 1e-6 * (1 + std::fabs(want.obj)));
      const double runs = tvktest::solvestat(h, tvk::heurrunstat(tvk::HEUR_INFIMPROVE));
      if (on) {
        EXPECT_GT(runs, 0);
      } else {
        EXPECT_EQ(runs, 0);
      }
      TVKfreemodel(h);
    }
  }
  TVKfreeenv(env);
}

}  // namespace
