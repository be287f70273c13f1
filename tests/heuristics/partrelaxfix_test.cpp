// Partition relax-and-fix on generated capacitated lot-sizing models whose
// partitions are the periods (optimum by dynamic programming over the
// inventory), on models without usable partitions, and on a model whose
// first fixing leaves a later stage infeasible. Every point the heuristic
// reports is checked on the model's own data and against the optimum.
#include "heuristics/partrelaxfix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "../mip/mipgen.h"
#include "heuristics/heurstats.h"
#include "mipsets/solpool.h"
#include "roundfixture.h"

namespace {

using tvktest::GenMip;

// Single-item lot sizing over T periods with capacities: per period t the
// production x_t in [0, C_t], its set-up binary y_t and the stock s_t;
// s_{t-1} + x_t - s_t = d_t and x_t <= C_t y_t. Each period's columns
// (x_t, y_t, s_t) are its partition t + 1.
struct LotSizing {
  int T = 0;
  std::vector<int> d, C, p, f, h;
  GenMip g;

  LotSizing(int periods, uint64_t seed) : T(periods) {
    tvktest::GenRand r(seed);
    for (int t = 0; t < T; t++) {
      d.push_back(r.in(5, 30));
      C.push_back(r.in(35, 60));
      p.push_back(r.in(1, 4));
      f.push_back(r.in(40, 120));
      h.push_back(r.in(1, 3));
    }
    g.name = "caplot" + std::to_string(T) + "s" + std::to_string(seed);
    for (int t = 0; t < T; t++) {
      g.addcol(p[t], 0, C[t], 'C');
      g.addcol(f[t], 0, 1, 'B');
      g.addcol(h[t], 0, 1e30, 'C');
    }
    for (int t = 0; t < T; t++) {
      std::vector<int> ind = {x(t), s(t)};
      std::vector<double> val = {1, -1};
      if (t > 0) {
        ind.push_back(s(t - 1));
        val.push_back(1);
      }
      g.addrow(ind, val, '=', d[t]);
      g.addrow({x(t), y(t)}, {1, static_cast<double>(-C[t])}, '<', 0);
    }
  }
  static int x(int t) { return 3 * t; }
  static int y(int t) { return 3 * t + 1; }
  static int s(int t) { return 3 * t + 2; }
  std::vector<int> byperiod() const {
    std::vector<int> part;
    for (int t = 0; t < T; t++) part.insert(part.end(), 3, t + 1);
    return part;
  }
  // The optimum: with the set-ups chosen the rest is a flow on integral
  // data, so integral productions suffice; the state is the stock carried
  // in, never more than the demand still to come.
  double optimum() const {
    std::vector<int> rest(static_cast<size_t>(T) + 1, 0);  // demand from period t on
    for (int t = T - 1; t >= 0; t--) rest[t] = rest[t + 1] + d[t];
    std::vector<double> next(1, 0.0);  // cost from period t + 1 on, by stock
    for (int t = T - 1; t >= 0; t--) {
      std::vector<double> cur(static_cast<size_t>(rest[t]) + 1, 1e300);
      for (int in = 0; in <= rest[t]; in++)
        for (int q = 0; q <= C[t]; q++) {
          const int out = in + q - d[t];
          if (out < 0 || out > rest[t + 1]) continue;
          const double c = p[t] * q + (q > 0 ? f[t] : 0) + h[t] * out + next[static_cast<size_t>(out)];
          cur[static_cast<size_t>(in)] = std::min(cur[static_cast<size_t>(in)], c);
        }
      next = cur;
    }
    return next[0];
  }
};

// b1 + b2 = 1 and b1 - b2 = a over binaries: a = 0, the relaxation's
// choice while b1, b2 are still continuous, leaves them no integral values
// (no single row shows it); only a = b1 = 1 is feasible. Partition 1 holds
// a, partition 2 b1 and b2, and a third partition, when asked for, a
// binary c with cost 1 in a row of its own.
GenMip paritymodel(int partitions) {
  GenMip g;
  g.name = "parity";
  g.addcol(1, 0, 1, 'B');
  g.addcol(0, 0, 1, 'B');
  g.addcol(0, 0, 1, 'B');
  g.addrow({1, 2}, {1, 1}, '=', 1);
  g.addrow({1, 2, 0}, {1, -1, -1}, '=', 0);
  if (partitions > 2) {
    g.addcol(1, 0, 1, 'B');
    g.addrow({3, 0}, {1, 1}, '<', 2);
  }
  return g;
}

std::vector<int> parityparts(int partitions) {
  std::vector<int> part = {1, 2, 2};
  if (partitions > 2) part.push_back(3);
  return part;
}

struct PartRelaxFix : RoundTest {
  TVKmodel *gen(const GenMip &g, const std::vector<int> &part) {
    TVKmodel *h = tvktest::loadgen(env, g);
    EXPECT_NE(h, nullptr);
    if (!h) return nullptr;
    owned.push_back(h);
    if (!part.empty()) {
      EXPECT_EQ(TVKsetintattrarray(h, "Partition", 0, g.cols(), part.data()), 0);
      EXPECT_EQ(TVKupdatemodel(h), 0);
    }
    return h;
  }
  // The heuristic on a record over g with the given partitions; what it
  // reported, after the incumbent was checked against it.
  double run(const GenMip &g, const std::vector<int> &part, int direction) {
    setup(gen(g, part));
    capture(w);
    // The record takes the host's numbers as the search's set-up would
    // with a presolve that removed nothing.
    if (!part.empty()) {
      w->partition = tvk::envalloc<int32_t>(E(w), part.size() + 1);
      EXPECT_NE(w->partition, nullptr);
      if (!w->partition) return 1e100;
      std::copy(part.begin(), part.end(), w->partition);
    }
    double obj = 0;
    EXPECT_EQ(tvk::partrelaxfixheur(root, nullptr, direction, &obj, &counter), 0);
    submitted(obj);
    return obj;
  }
  // The source code the pool keeps with the incumbent.
  int incumbentsource() {
    const tvk::SolutionPool *pool = w->top->solpool;
    if (!pool || pool->incumbent < 0) return -1;
    const tvk::StoredSol *sol = pool->entries[pool->incumbent].sol;
    return sol ? sol->source : -1;
  }
  void next() {
    fresh();
    log.clear();
  }
  bool logged(const std::string &line) { return log.find(line) != std::string::npos; }
  // The step line of every partition of the walk: fixed are the columns
  // the global bounds fix and those of the partitions solved before; open
  // integer columns count unless their partition is still to come, and
  // then they count as relaxed.
  std::vector<std::string> steplines(const std::vector<int> &part, const std::vector<int> &walk) {
    std::string vt(static_cast<size_t>(n), 'C');
    EXPECT_EQ(TVKgetcharattrarray(host, "VType", 0, n, vt.data()), 0);
    const double *gl = tvk::getgloballb(w), *gu = tvk::getglobalub(w);
    std::vector<std::string> lines;
    for (size_t k = 0; k < walk.size(); k++) {
      int open = 0, fixed = 0, relaxed = 0;
      for (int j = 0; j < n; j++) {
        auto at = std::find(walk.begin(), walk.end(), part[j]);
        const bool solved = at < walk.begin() + k, later = at != walk.end() && at > walk.begin() + k;
        const bool integer = vt[j] != 'C';
        if (solved || gu[j] - gl[j] <= 1e-10) fixed++;
        else if (integer && !later) open++;
        relaxed += integer && later;
      }
      char buf[160];
      std::snprintf(buf, sizeof buf, "Relax-and-fix partition %d: intvars %d, fixedvars %d, relaxedvars %d\n",
                    walk[k], open, fixed, relaxed);
      lines.push_back(buf);
    }
    return lines;
  }
};

TEST_F(PartRelaxFix, LotSizingByPeriodGetsAFeasiblePointCreditedToTheHeuristic) {
  struct Case {
    int periods;
    uint64_t seed;
    int direction;
    // The first period's columns in partition 0 (free everywhere) and the
    // last one's in -1 (never freed): only the periods between are walked.
    bool outside;
  };
  const Case cases[] = {{4, 1, 1, false}, {6, 2, 1, false}, {6, 2, -1, false}, {8, 3, -1, false},
                        {8, 4, 1, false}, {5, 7, 1, true},   {6, 8, -1, true}};
  for (const Case &c : cases) {
    const int T = c.periods;
    SCOPED_TRACE(std::to_string(T) + " periods, seed " + std::to_string(c.seed) + ", direction " +
                 std::to_string(c.direction) + (c.outside ? ", partitions 0 and -1" : ""));
    next();
    LotSizing lot(T, c.seed);
    std::vector<int> part = lot.byperiod();
    std::vector<int> walk;
    for (int q = c.outside ? 2 : 1; q <= (c.outside ? T - 1 : T); q++) walk.push_back(q);
    if (c.outside) {
      std::fill(part.begin(), part.begin() + 3, 0);
      std::fill(part.end() - 3, part.end(), -1);
    }
    if (c.direction != 1) std::reverse(walk.begin(), walk.end());
    const double obj = run(lot.g, part, c.direction);
    ASSERT_LT(obj, 1e100) << log;
    EXPECT_GE(obj, lot.optimum() - 1e-6);
    EXPECT_EQ(incumbentsource(), tvk::HEUR_PARTRELAXFIX);
    EXPECT_TRUE(logged("Relax-and-fix started: explore 500 nodes per partition (" + std::to_string(walk.size()) +
                       " partitions)...\n"))
        << log;
    for (const std::string &line : steplines(part, walk)) EXPECT_TRUE(logged(line)) << line << log;
    EXPECT_TRUE(logged("Relax-and-fix partition " + std::to_string(walk.back()) + ": found solution at objective"))
        << log;
  }
}

TEST_F(PartRelaxFix, WithoutTwoPartitionsHoldingIntegersNothingRuns) {
  LotSizing lot(4, 5);
  // All set-ups in partition 1 leave partition 2 with continuous columns
  // only.
  std::vector<int> zeros(12, 0), negative(12, -2), oneinteger(12, 2);
  for (int t = 0; t < 4; t++) oneinteger[LotSizing::y(t)] = 1;
  const std::vector<int> *cases[] = {nullptr, &zeros, &negative, &oneinteger};
  for (const std::vector<int> *part : cases) {
    SCOPED_TRACE(part ? "partitions given" : "no partitions");
    next();
    EXPECT_EQ(run(lot.g, part ? *part : std::vector<int>{}, 1), 1e100);
    EXPECT_FALSE(tvk::hasincumbent(w));
    EXPECT_EQ(log.find("Relax-and-fix"), std::string::npos) << log;
  }
}

TEST_F(PartRelaxFix, AFixingThatLeavesALaterStageInfeasibleEndsCleanly) {
  struct Case {
    int partitions, direction;
    const char *line;  // the line that ends the walk
  };
  const Case cases[] = {
      // The ascending walk fixes a = 0; the completion finds no b1, b2.
      {2, 1, "Relax-and-fix partition 2: extended solution infeasible\n"},
      // The sub-MIP of partition 2 finds no b1, b2; partition 3 is never
      // reached.
      {3, 1, "Relax-and-fix partition 2: extended solution infeasible\n"},
      // Walked the other way, b1 = 1 comes first and forces a = 1.
      {2, -1, "Relax-and-fix partition 1: found solution at objective 1\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.partitions) + " partitions, direction " + std::to_string(c.direction));
    next();
    const double obj = run(paritymodel(c.partitions), parityparts(c.partitions), c.direction);
    EXPECT_TRUE(logged(c.line)) << log;
    const bool found = c.direction != 1;
    EXPECT_EQ(obj < 1e100, found);
    EXPECT_EQ(tvk::hasincumbent(w), found);
    if (found) {
      EXPECT_DOUBLE_EQ(obj, 1.0);
    }
    if (c.partitions == 3) {
      EXPECT_EQ(log.find("Relax-and-fix partition 3"), std::string::npos) << log;
    }
  }
}

// The whole solve with the heuristic switched on keeps the optimum, runs
// it at the root when partitions are given, and without them stays quiet.
TEST_F(PartRelaxFix, SolvesKeepTheOptimum) {
  struct Case {
    int periods;
    uint64_t seed;
    bool partitions;
  };
  const Case cases[] = {{20, 11, true}, {30, 12, true}, {20, 11, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.periods) + " periods, seed " + std::to_string(c.seed));
    next();
    LotSizing lot(c.periods, c.seed);
    TVKmodel *h = gen(lot.g, c.partitions ? lot.byperiod() : std::vector<int>{});
    ASSERT_NE(h, nullptr);
    TVKenv *e = TVKgetenv(h);
    ASSERT_EQ(TVKsetintparam(e, "TORV_PAR_PARTRELAXANDFIXHEUR", 3), 0);
    // Without cuts the root stays open long enough for its last round of
    // heuristics, where the walk runs.
    ASSERT_EQ(TVKsetintparam(e, "Cuts", 0), 0);
    ASSERT_EQ(TVKsetintparam(e, "LogToConsole", 0), 0);
    ASSERT_EQ(TVKsetintparam(e, "OutputFlag", 1), 0);
    ASSERT_EQ(TVKsetlogcallbackfunc(h, logcb, &log), 0);
    ASSERT_EQ(TVKoptimize(h), 0);
    int status = 0;
    double z = 0;
    ASSERT_EQ(TVKgetintattr(h, "Status", &status), 0);
    ASSERT_EQ(status, TVK_OPTIMAL);
    ASSERT_EQ(TVKgetdblattr(h, "ObjVal", &z), 0);
    EXPECT_NEAR(z, lot.optimum(), 1e-6 * (1 + std::fabs(z)));
    EXPECT_EQ(logged("Relax-and-fix started"), c.partitions) << log;
  }
}

}  // namespace
