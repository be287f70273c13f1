// The binary dive and search and the set-partitioning search, on generated
// binary models whose points are enumerated and on the shared
// set-partitioning and set-packing instances. Every point a heuristic
// reports is checked on the model's own data; a search that ends without
// one is checked against the enumeration.
#include "heuristics/binheur.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../mip/mipgen.h"
#include "listedoptimum.h"
#include "mip/workerctx.h"
#include "mipsets/mipsets.h"
#include "model/model.h"
#include "node/domain.h"
#include "roundfixture.h"

namespace {

using tvktest::GenMip;

struct BinHeur : RoundTest {
  std::vector<tvk::WorkerContext *> workers;

  void TearDown() override {
    for (tvk::WorkerContext *&wk : workers) tvk::freeworkerctx(&wk);
    workers.clear();
    RoundTest::TearDown();
  }
  TVKmodel *gen(const GenMip &g) {
    TVKmodel *h = tvktest::loadgen(env, g);
    EXPECT_NE(h, nullptr);
    owned.push_back(h);
    return h;
  }
  tvk::WorkerContext *worker(int index) {
    tvk::WorkerContext *wk = nullptr;
    EXPECT_EQ(tvk::createworkerctx(w, index, &wk, &counter), 0);
    workers.push_back(wk);
    return wk;
  }
  // The point binaryheur submitted (empty: none), checked.
  std::vector<double> binary(int mode) {
    double obj = 0;
    EXPECT_EQ(tvk::binaryheur(root, nullptr, mode, &obj, &counter), 0);
    return submitted(obj);
  }
  // Calls the set-partitioning search with budget per call until the
  // search ends (at most calls times); the best objective it reported.
  double partition(tvk::WorkerContext *wk, double budget, int calls) {
    double best = 1e100;
    for (int k = 0; k < calls && tvk::checkmiplimits(w, &counter) == 1; k++) {
      double obj = 0;
      EXPECT_EQ(tvk::setpartitionheur(root, wk, &obj, &counter, budget), 0);
      if (obj < 1e100) {
        EXPECT_LT(obj, best);
        best = obj;
      }
    }
    return best;
  }
  bool globalinfeasible() {
    tvk::DomainView dv{};
    EXPECT_EQ(tvk::viewdomain(E(w), w->bounds, &dv), 0);
    return dv.infeasible != 0;
  }
};

GenMip rowsmodel(int n, std::vector<tvktest::GenRow> rows, std::vector<double> obj = {}) {
  GenMip g;
  g.name = "rows";
  for (int j = 0; j < n; j++) g.addcol(obj.empty() ? 1.0 : obj[j], 0, 1, 'B');
  g.rows = std::move(rows);
  return g;
}

// x0 + x1 = 1, x1 + x2 = 1, x0 + x2 = 1: an odd cycle, fractional only.
GenMip oddcycle() { return rowsmodel(3, {{{0, 1}, {1, 1}, '=', 1}, {{1, 2}, {1, 1}, '=', 1}, {{0, 2}, {1, 1}, '=', 1}}); }

// Three pigeons, each in one of two holes, no hole shared.
GenMip pigeons() {
  std::vector<tvktest::GenRow> rows;
  for (int p = 0; p < 3; p++) rows.push_back({{2 * p, 2 * p + 1}, {1, 1}, '=', 1});
  for (int h = 0; h < 2; h++) rows.push_back({{h, 2 + h, 4 + h}, {1, 1, 1}, '<', 1});
  return rowsmodel(6, rows);
}

// x0 + x1 + x2 <= 1 with x0 and x1 at 1 by their bounds.
GenMip brokenbybounds() {
  GenMip g = rowsmodel(3, {{{0, 1, 2}, {1, 1, 1}, '<', 1}});
  g.lb[0] = g.lb[1] = 1;
  return g;
}

// Mode 3 (no budget) finds a point of every feasible model and marks the
// node infeasible exactly when enumeration finds none; mode 2 with a
// relaxation point at hand finds one of every feasible model too. On the
// last bin packing and partitioning models the first dive ends in a
// conflict and the row search finds the point.
TEST_F(BinHeur, FindsAPointOrProvesTheNodeInfeasible) {
  std::vector<GenMip> models = {tvktest::genknapsack(10, 3, 1),
                                tvktest::gensetcover(8, 10, false, 2),
                                tvktest::gensetcover(8, 11, true, 3),
                                tvktest::gensetcover(9, 12, true, 4),
                                tvktest::genbinpacking(4, 3, 5),
                                tvktest::genbinpacking(5, 3, 27),
                                tvktest::gensetcover(10, 16, true, 23),
                                tvktest::geninfeasible(8, 6),
                                oddcycle(),
                                pigeons(),
                                brokenbybounds()};
  for (const GenMip &g : models) {
    for (int mode : {3, 2}) {
      SCOPED_TRACE(g.name + " mode " + std::to_string(mode));
      fresh();
      tvktest::Oracle o = tvktest::bruteforce(env, g);
      ASSERT_NE(o.status, 0);
      setup(gen(g));
      if (mode == 2) {
        std::vector<double> xr = tvktest::relaxpoint(env, g, g.obj);
        if (xr.empty()) continue;  // the relaxation is infeasible too
        relax(std::vector<double>(xr.begin(), xr.begin() + n), {});
      }
      std::vector<double> x = binary(mode);
      EXPECT_EQ(!x.empty(), o.status == 2);
      if (mode == 3) {
        EXPECT_EQ(root->data->status == tvk::NODE_INFEASIBLE, o.status == 3);
      }
    }
  }
}

// The calls that do nothing, and the random stream each mode draws from:
// mode 1 advances the model's own, modes 2 and 3 leave it as it was.
TEST_F(BinHeur, ModesAndTheModelsRandomStream) {
  GenMip general = tvktest::genknapsack(5, 10, 7);
  general.vtype[2] = 'I';
  general.ub[2] = 3;
  struct Case {
    GenMip g;
    int mode;
    bool runs;
  } cases[] = {
      {tvktest::genknapsack(5, 10, 7), 1, true},   // twice as many rows as columns
      {tvktest::genknapsack(5, 9, 7), 1, false},   // fewer
      {tvktest::genknapsack(5, 9, 7), 2, true},    // mode 2 needs no rows to spare
      {tvktest::genknapsack(5, 9, 7), 3, true},
      {tvktest::genknapsack(5, 10, 7), 0, false},  // off
      {general, 3, false},                         // one general integer column
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.g.name + " mode " + std::to_string(c.mode) + (c.g.vtype[2] == 'I' ? " general" : ""));
    fresh();
    setup(gen(c.g));
    const uint64_t before = w->model->randstate;
    std::vector<double> x = binary(c.mode);
    EXPECT_EQ(!x.empty(), c.runs);
    EXPECT_EQ(w->model->randstate != before, c.runs && c.mode == 1);
  }
}

// Repeated calls with small budgets resume one search until its tree is
// exhausted. With a partition the last point reported is the enumerated
// optimum and the search ends optimal with its bound at that point (the
// global bounds stay consistent); without one the global bounds of column
// 0 contradict each other and the search ends infeasible.
TEST_F(BinHeur, ExhaustedPartitionTreeEndsOptimalOrInfeasible) {
  GenMip nopartition = tvktest::gensetcover(6, 8, false, 9);
  for (tvktest::GenRow &r : nopartition.rows) r.sense = '=';
  nopartition.rows.push_back({{0, 1}, {1, 1}, '=', 1});
  nopartition.rows.push_back({{1, 2}, {1, 1}, '=', 1});
  nopartition.rows.push_back({{0, 2}, {1, 1}, '=', 1});
  std::vector<GenMip> models = {tvktest::gensetcover(8, 12, true, 11), tvktest::gensetcover(10, 20, true, 12),
                                tvktest::gensetcover(9, 18, true, 13), nopartition, oddcycle()};
  for (const GenMip &g : models) {
    SCOPED_TRACE(g.name);
    fresh();
    tvktest::Oracle o = tvktest::bruteforce(env, g);
    ASSERT_NE(o.status, 0);
    setup(gen(g));
    double best = partition(worker(0), 300, 100000);
    EXPECT_NE(tvk::checkmiplimits(w, &counter), 1);
    if (o.status == 2) {
      std::vector<double> x = submitted(best);
      ASSERT_FALSE(x.empty());
      EXPECT_NEAR(best, o.obj, 1e-9);
      EXPECT_EQ(tvk::checkmiplimits(w, &counter), TVK_OPTIMAL);
      EXPECT_NEAR(tvk::getbestbound(w, 0), best, 1e-9);
      EXPECT_FALSE(globalinfeasible());
    } else {
      EXPECT_GE(best, 1e100);
      EXPECT_FALSE(tvk::hasincumbent(w));
      EXPECT_TRUE(globalinfeasible());
      EXPECT_EQ(tvk::checkmiplimits(w, &counter), TVK_INFEASIBLE);
    }
  }
}

// In a parallel round a worker's points and the end of its tree go onto
// the node as queued side effects; once they are merged the search ends
// optimal at the enumerated optimum.
TEST_F(BinHeur, ParallelRoundQueuesPointsAndTheEnd) {
  GenMip g = tvktest::gensetcover(10, 20, true, 12);
  tvktest::Oracle o = tvktest::bruteforce(env, g);
  ASSERT_EQ(o.status, 2);
  setup(gen(g));
  tvk::WorkerContext *wk = worker(1);
  w->parallel.store(1);
  double best = 1e100;
  auto ended = [&] { return root->data->sideeffects && root->data->sideeffects->bdcount == 2; };
  for (int k = 0; k < 100000 && !ended(); k++) {
    double obj = 0;
    ASSERT_EQ(tvk::setpartitionheur(root, wk, &obj, &counter, 300), 0);
    best = std::min(best, obj);
  }
  ASSERT_TRUE(ended());
  EXPECT_FALSE(tvk::hasincumbent(w));
  w->parallel.store(0);
  ASSERT_EQ(tvk::flushsideeffects(root, nullptr, nullptr, nullptr, &counter), 0);
  EXPECT_FALSE(submitted(best).empty());
  EXPECT_NEAR(best, o.obj, 1e-9);
  EXPECT_EQ(tvk::checkmiplimits(w, &counter), TVK_OPTIMAL);
}

// Workers start each row at their own position: on one row of four
// columns the first partition of worker 0 takes position 2, of worker 1
// position 1, of worker 2 position 3.
TEST_F(BinHeur, WorkersStartAtTheirOwnPositions) {
  for (int index : {0, 1, 2}) {
    SCOPED_TRACE(index);
    fresh();
    setup(gen(rowsmodel(4, {{{0, 1, 2, 3}, {1, 1, 1, 1}, '=', 1}})));
    double obj = 0;
    ASSERT_EQ(tvk::setpartitionheur(root, worker(index), &obj, &counter, 1e6), 0);
    std::vector<double> x = submitted(obj);
    std::vector<double> expect(4, 0.0);
    expect[index == 0 ? 2 : index == 1 ? 1 : 3] = 1;
    EXPECT_EQ(x, expect);
  }
}

// The shared instances: the binary dive and search submits a point no
// better than the listed optimum on each; on the partitioning ones the
// set-partitioning search does so at its first call, and its calls,
// resumed until the tree is exhausted, end optimal at the listed optimum.
TEST_F(BinHeur, SubmitsPointsOnSharedInstances) {
  struct Case {
    const char *name;
    bool partitioning;
  } cases[] = {{"sprt_e30_s60_sd42_uniform", true},
               {"sprt_e40_s80_sd137_overlapping", true},
               {"spp_e50_s80_sd137_scheduling", false}};
  for (const Case &c : cases) {
    for (bool sp : {true, false}) {
      if (sp && !c.partitioning) continue;
      SCOPED_TRACE(std::string(c.name) + (sp ? " partition" : " binary"));
      fresh();
      std::string f = shareddatafile("mip", std::string(c.name) + ".mps.gz");
      if (f.empty()) GTEST_SKIP() << "shared data missing";
      TVKmodel *h = nullptr;
      ASSERT_EQ(TVKreadmodel(env, f.c_str(), &h), 0);
      owned.push_back(h);
      setup(h);
      int sense = 1;
      ASSERT_EQ(TVKgetintattr(h, "ModelSense", &sense), 0);
      const double optimum = sense * listedoptimum(c.name);
      double obj = 0;
      if (sp) {
        tvk::WorkerContext *wk = worker(0);
        ASSERT_EQ(tvk::setpartitionheur(root, wk, &obj, &counter, 1e9), 0);
        ASSERT_FALSE(submitted(obj).empty());
        EXPECT_GE(obj, optimum - 1e-6);
        double best = std::min(obj, partition(wk, 1e8, 1000));
        EXPECT_FALSE(submitted(best).empty());
        EXPECT_NEAR(best, optimum, 1e-6);
        EXPECT_EQ(tvk::checkmiplimits(w, &counter), TVK_OPTIMAL);
      } else {
        ASSERT_EQ(tvk::binaryheur(root, nullptr, 3, &obj, &counter), 0);
        ASSERT_FALSE(submitted(obj).empty());
        EXPECT_GE(obj, optimum - 1e-6);
      }
    }
  }
}

}  // namespace
