// The partition heuristic and the partition dive on generated lot-sizing
// models whose columns are partitioned by period. The search starts from a
// deliberately poor point (a setup in every period); every point a
// heuristic leaves is checked on the model's own data and against the
// optimum found by enumeration.
#include "heuristics/partitionheur.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../mip/mipgen.h"
#include "mip/mipwork.h"
#include "mipsets/mipsets.h"
#include "roundfixture.h"
#include "runtime/numeric.h"

namespace {

using tvktest::GenMip;

// Columns of period t in genlotsizing: production 3t, setup 3t + 1, stock
// 3t + 2; the balance row of period t is row 2t.
constexpr int PER_PERIOD = 3;

// Partition t / span + 1 for the columns of period t. A partition of one
// period alone cannot drop a setup (its stock from the period before is
// fixed); two periods together can.
std::vector<int> byperiod(int periods, int span = 2) {
  std::vector<int> part;
  for (int t = 0; t < periods; t++)
    for (int k = 0; k < PER_PERIOD; k++) part.push_back(t / span + 1);
  return part;
}

// Every period produces its own demand with a setup of its own.
std::vector<double> poorstart(const GenMip &g, int periods) {
  std::vector<double> x(static_cast<size_t>(g.cols()), 0.0);
  for (int t = 0; t < periods; t++) {
    x[PER_PERIOD * t] = g.rows[2 * static_cast<size_t>(t)].rhs;
    x[PER_PERIOD * t + 1] = 1;
  }
  return x;
}

struct PartitionHeur : RoundTest {
  GenMip g;
  int periods = 0;

  // The record over a lot-sizing model with the given partition numbers
  // (empty: none), T threads, and the poor start as its incumbent.
  void open(int nperiods, uint64_t seed, const std::vector<int> &part, int threads) {
    periods = nperiods;
    g = tvktest::genlotsizing(periods, seed);
    TVKmodel *h = tvktest::loadgen(env, g);
    ASSERT_NE(h, nullptr);
    owned.push_back(h);
    if (!part.empty()) {
      ASSERT_EQ(TVKsetintattrarray(h, "Partition", 0, g.cols(), part.data()), 0);
      ASSERT_EQ(TVKupdatemodel(h), 0);
    }
    setup(h);
    // The record's own set-up maps the attribute through presolve; here
    // the record's model is the model itself.
    if (!part.empty()) {
      w->partition = tvk::envalloc<int32_t>(E(w), static_cast<size_t>(n));
      ASSERT_NE(w->partition, nullptr);
      ASSERT_EQ(TVKgetintattrarray(h, "Partition", 0, n, w->partition), 0);
    }
    w->threads = threads;
    std::vector<double> x = poorstart(g, periods);
    int out = 0;
    ASSERT_EQ(tvk::addmipsol(w, nullptr, x.data(), 0, 5, 1, &out, nullptr), 0);
    ASSERT_TRUE(tvk::hasincumbent(w));
  }
  std::vector<double> incumbent() { return {tvk::getincumbentx(w), tvk::getincumbentx(w) + n}; }
  double optimum() {
    tvktest::Oracle o = tvktest::bruteforce(env, g);
    EXPECT_EQ(o.status, 2);
    return o.obj;
  }
};

// From the poor start the heuristic reaches a better point that the model's
// data accept, on one thread and on several; with one partition the single
// job frees the whole model and finds the optimum.
TEST_F(PartitionHeur, ImprovesAPoorStart) {
  struct Case {
    int periods;
    uint64_t seed;
    int threads;
    bool onepartition;
  };
  for (const Case &c : {Case{6, 1, 1, false}, Case{8, 2, 1, false}, Case{8, 3, 3, false}, Case{7, 4, 2, true}}) {
    SCOPED_TRACE("periods " + std::to_string(c.periods) + " seed " + std::to_string(c.seed) + " threads " +
                 std::to_string(c.threads));
    fresh();
    log.clear();
    std::vector<int> part = byperiod(c.periods);
    if (c.onepartition) part.assign(part.size(), 1);
    open(c.periods, c.seed, part, c.threads);
    capture(w);
    const double poor = tvk::getincumbentobj(w);
    double obj = 0;
    ASSERT_EQ(tvk::partitionheur(root, 0, &obj, &counter), 0);
    std::vector<double> x = submitted(obj);
    ASSERT_FALSE(x.empty());
    EXPECT_LT(obj, poor - 1e-6);
    const double best = optimum();
    EXPECT_GE(obj, best - 1e-6);
    if (c.onepartition) {
      EXPECT_NEAR(obj, best, 1e-6 * (1 + std::fabs(best)));
    }
    const int P = c.onepartition ? 1 : (c.periods + 1) / 2;
    EXPECT_NE(log.find("Starting partition heuristic: " + std::to_string(P) + " partitions, " +
                       std::to_string(c.threads) + " threads\n"),
              std::string::npos);
    EXPECT_NE(log.find("Completed partition heuristic\n"), std::string::npos);
  }
}

// Columns with a negative partition number keep their start values in
// every job, while the other periods improve.
TEST_F(PartitionHeur, NeverFreesNegativePartitions) {
  const int T = 8;
  std::vector<int> part = byperiod(T);
  for (int t : {2, 5})
    for (int k = 0; k < PER_PERIOD; k++) part[PER_PERIOD * t + k] = -1;
  open(T, 5, part, 1);
  const std::vector<double> start = incumbent();
  double obj = 0;
  ASSERT_EQ(tvk::partitionheur(root, 0, &obj, &counter), 0);
  std::vector<double> x = submitted(obj);
  ASSERT_FALSE(x.empty());
  for (int j = 0; j < n; j++) {
    if (part[j] < 0) {
      EXPECT_NEAR(x[j], start[j], 1e-9) << "column " << j;
    }
  }
}

// A node relaxation that agrees with the start on every freed column of a
// positive partition leaves the jobs nothing to solve.
TEST_F(PartitionHeur, SkipsJobsThatAgreeWithTheRelaxation) {
  open(6, 1, byperiod(6), 1);
  const std::vector<double> start = incumbent();
  relax(start, {});
  double obj = 0;
  ASSERT_EQ(tvk::partitionheur(root, 0, &obj, &counter), 0);
  EXPECT_EQ(obj, 1e100);
  EXPECT_EQ(incumbent(), start);
}

// Without partitions, with every column never freed, or with partition 0
// alone, nothing runs and nothing fails.
TEST_F(PartitionHeur, NothingToPartition) {
  const int T = 6;
  const int cols = PER_PERIOD * T;
  for (const std::vector<int> &part : {std::vector<int>{}, std::vector<int>(cols, -1), std::vector<int>(cols, 0)}) {
    SCOPED_TRACE(part.empty() ? "absent" : "all " + std::to_string(part[0]));
    fresh();
    log.clear();
    open(T, 1, part, 1);
    capture(w);
    const std::vector<double> start = incumbent();
    double obj = 0;
    ASSERT_EQ(tvk::partitionheur(root, 0, &obj, &counter), 0);
    EXPECT_EQ(obj, 1e100);
    EXPECT_EQ(incumbent(), start);
    tvk::RandState rand{7};
    ASSERT_EQ(tvk::partitiondive(root, nullptr, &rand, &obj, &counter, 1e9), 0);
    EXPECT_EQ(obj, 1e100);
    EXPECT_EQ(incumbent(), start);
    EXPECT_EQ(log.find("partition heuristic"), std::string::npos);
  }
}

// The dive leaves models of 29 columns or fewer and models of at most two
// partitions alone; on larger models with more partitions it completes the
// fixed partitions to a feasible point better than the start.
TEST_F(PartitionHeur, DiveSizesAndPoints) {
  struct Case {
    int periods;
    int partitions;  // periods grouped into this many partitions
    bool runs;
  };
  for (const Case &c : {Case{9, 9, false}, Case{12, 2, false}, Case{12, 12, true}, Case{14, 7, true}}) {
    SCOPED_TRACE("periods " + std::to_string(c.periods) + " partitions " + std::to_string(c.partitions));
    fresh();
    log.clear();
    std::vector<int> part;
    for (int t = 0; t < c.periods; t++)
      for (int k = 0; k < PER_PERIOD; k++) part.push_back(t * c.partitions / c.periods + 1);
    open(c.periods, 6, part, 1);
    const std::vector<double> start = incumbent();
    const double poor = tvk::getincumbentobj(w);
    double obj = 0;
    tvk::RandState rand{11};
    const double before = counter.work;
    ASSERT_EQ(tvk::partitiondive(root, nullptr, &rand, &obj, &counter, 1e9), 0);
    if (!c.runs) {
      EXPECT_EQ(obj, 1e100);
      EXPECT_EQ(incumbent(), start);
      continue;
    }
    EXPECT_GT(counter.work, before);
    std::vector<double> x = submitted(obj);
    ASSERT_FALSE(x.empty());
    EXPECT_LT(obj, poor - 1e-6);
  }
}

// Solving through the API with partitions and the poor start keeps the
// optimum for every placement of the heuristic (the default runs it at the
// root's first round and at its end, 16 before the root relaxation, 1 after
// the tree search).
TEST_F(PartitionHeur, OptimumWithTheHeuristicOn) {
  const int T = 8;
  for (int place : {1, 15, 16, 31}) {
    SCOPED_TRACE("PartitionPlace " + std::to_string(place));
    fresh();
    log.clear();
    g = tvktest::genlotsizing(T, 9);
    TVKmodel *h = tvktest::loadgen(env, g);
    ASSERT_NE(h, nullptr);
    owned.push_back(h);
    std::vector<int> part = byperiod(T);
    std::vector<double> start = poorstart(g, T);
    ASSERT_EQ(TVKsetintattrarray(h, "Partition", 0, g.cols(), part.data()), 0);
    ASSERT_EQ(TVKsetdblattrarray(h, "Start", 0, g.cols(), start.data()), 0);
    TVKenv *e = TVKgetenv(h);
    ASSERT_EQ(TVKsetintparam(e, "PartitionPlace", place), 0);
    ASSERT_EQ(TVKsetintparam(e, "LogToConsole", 0), 0);
    ASSERT_EQ(TVKsetintparam(e, "OutputFlag", 1), 0);
    ASSERT_EQ(TVKsetlogcallbackfunc(h, logcb, &log), 0);
    ASSERT_EQ(TVKoptimize(h), 0);
    int status = 0;
    double z = 0;
    ASSERT_EQ(TVKgetintattr(h, "Status", &status), 0);
    ASSERT_EQ(status, TVK_OPTIMAL);
    ASSERT_EQ(TVKgetdblattr(h, "ObjVal", &z), 0);
    const double best = optimum();
    EXPECT_NEAR(z, best, 1e-6 * (1 + std::fabs(best)));
    // The call after the tree search alone finds the search settled at the
    // optimum and spends nothing more.
    if (place == 1) {
      EXPECT_EQ(log.find("Starting partition heuristic"), std::string::npos);
    } else {
      EXPECT_NE(log.find("Starting partition heuristic"), std::string::npos);
    }
  }
}

}  // namespace
