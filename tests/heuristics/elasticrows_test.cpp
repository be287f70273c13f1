// The elastic-rows heuristic on a set cover beside rows over continuous
// columns: it finds a point feasible on the model's data when the share of
// elastic rows fits the restart count, does nothing on models of equality
// rows, submits nothing when the least elasticity exceeds the tolerance,
// and leaves its switch on when it returns.
#include "heuristics/elasticrows.h"

#include <gtest/gtest.h>

#include "marketsplit.h"
#include "memsweep.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "../mip/mipgen.h"
#include "env/env.h"
#include "mip/mipwork.h"
#include "roundfixture.h"
#include "runtime/malloc.h"
#include "runtime/thread.h"

namespace {

using tvktest::GenMip;

struct Elastic : RoundTest {
  TVKmodel *gen(const GenMip &g) {
    TVKmodel *h = tvktest::loadgen(env, g);
    EXPECT_NE(h, nullptr);
    owned.push_back(h);
    return h;
  }
  int run(int restarts) {
    w->restarts = restarts;
    E(w)->TORV_PAR_RELAXHEUR = 1;
    int rc = tvk::relaxheur(root, &counter, 1e9);
    EXPECT_EQ(E(w)->TORV_PAR_RELAXHEUR, 1);
    return rc;
  }
};

// A set cover of `elements` rows with `k` chained continuous rows beside
// it: y_t + y_(t+1) <= 3 and y_t >= 1 + gap as rows (every second row one
// of each); the cover makes every start of all zeros infeasible.
GenMip coverwithflows(int elements, int k, double gap) {
  GenMip g = tvktest::gensetcover(elements, elements + 2, false, 31);
  const int first = g.cols();
  for (int t = 0; t <= k; t++) g.addcol(0.5, 0, 10, 'C');
  for (int t = 0; t < k; t++) {
    if (t % 2 == 0)
      g.addrow({first + t, first + t + 1}, {1, 1}, '<', 3);
    else
      g.addrow({first + t}, {1}, '>', 1 + gap);
  }
  return g;
}

struct Case {
  GenMip g;
  int restarts;
  bool finds;
};

// 35 cover rows and 5 continuous rows: 5 of 40 rows are elastic, below 15%
// of them (3 restarts) but not below 10% (2 restarts). With one row
// y <= 1 against y >= 1 + 3e-6 no point holds the tolerance; a gap of 5e-7
// is within it.
TEST_F(Elastic, FindsAPointWhenTheElasticShareFits) {
  GenMip conflict = coverwithflows(12, 6, 0);
  conflict.addrow({conflict.cols() - 1}, {1}, '<', 1);
  conflict.addrow({conflict.cols() - 1}, {1}, '>', 1 + 3e-6);
  GenMip close = coverwithflows(12, 6, 0);
  close.addrow({close.cols() - 1}, {1}, '<', 1);
  close.addrow({close.cols() - 1}, {1}, '>', 1 + 5e-7);
  const std::vector<Case> cases = {
      {coverwithflows(35, 5, 0), 3, true},
      {coverwithflows(35, 5, 0), 2, false},
      {coverwithflows(35, 5, 0), 0, false},
      {coverwithflows(12, 6, 0), 9, true},
      {coverwithflows(12, 4, 0), 9, false},  // four elastic rows are too few
      {conflict, 9, false},
      {close, 9, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.g.name + " rows " + std::to_string(c.g.rows.size()) + " restarts " +
                 std::to_string(c.restarts));
    fresh();
    setup(gen(c.g));
    ASSERT_EQ(run(c.restarts), 0);
    EXPECT_EQ(tvk::hasincumbent(w) != 0, c.finds);
    if (!tvk::hasincumbent(w)) continue;
    std::vector<double> x = submitted(tvk::getincumbentobj(w));
    tvktest::Violation v = tvktest::violation(c.g, x);
    EXPECT_LE(std::max({v.row, v.bound, v.integrality}), 1.000001e-6);
  }
}

// Only equality rows, however many continuous columns: nothing to relax.
TEST_F(Elastic, EqualityRowsOnly) {
  GenMip g = tvktest::gensetcover(6, 8, true, 32);
  const int first = g.cols();
  for (int t = 0; t < 6; t++) g.addcol(1, 0, 10, 'C');
  for (int t = 0; t < 6; t++) g.addrow({first + t}, {1}, '=', t);
  setup(gen(g));
  ASSERT_EQ(run(9), 0);
  EXPECT_FALSE(tvk::hasincumbent(w));
}

TEST_F(Elastic, LackOfMemoryFreesEverything) {
  setup(gen(coverwithflows(12, 6, 0)));
  const int refusals = tvktest::memorysweep(
      E(w),
      [&] {
        const int rc = run(9);
        return rc == 0 && !tvk::hasincumbent(w) ? -1 : rc;
      },
      [] {}, [] {});
  EXPECT_GT(refusals, 3);
}

// A market split over 20 binaries x beside 300 continuous y_k in [0, 1]
// that earn d_k when both binaries of their pair are chosen (y_k <= x_a,
// y_k <= x_b), and five rows over continuous columns only, each holding
// ten of the y below 4.5: five elastic rows among about 540 that presolve
// leaves, under the 1% that a search without restarts allows, and a core
// that rounding does not solve before the root's end.
struct SplitWithPairs {
  GenMip g;
  std::vector<int> a, b;
  std::vector<double> d;
  static constexpr int N = 20, K = 300, ELASTIC = 5, W = 10;
  static constexpr double CAP = 4.5;
  explicit SplitWithPairs(uint64_t seed) : g(tvktest::genmarketsplit(N, 3, seed)) {
    tvktest::GenRand r(seed + 100);
    for (int k = 0; k < K; k++) {
      const int p = r.in(0, N - 1);
      int q = r.in(0, N - 2);
      if (q >= p) q++;
      a.push_back(p), b.push_back(q), d.push_back(r.in(1, 4));
      const int y = g.addcol(-d.back(), 0, 1, 'C');
      g.addrow({y, p}, {1, -1}, '<', 0);
      g.addrow({y, q}, {1, -1}, '<', 0);
    }
    for (int i = 0; i < ELASTIC; i++) {
      std::vector<int> ind;
      for (int t = 0; t < W; t++) ind.push_back(N + W * i + t);
      g.addrow(ind, std::vector<double>(W, 1.0), '<', CAP);
    }
  }
  // The optimum over every x that meets the split rows, each with its best
  // y: y_k = min(x_a, x_b) outside the five rows; inside one, the y free to
  // reach 1 take the room of 4.5 by decreasing earning.
  double optimum() const {
    double best = 1e100;
    std::vector<double> x(N), cap(K), open;
    for (uint32_t mask = 0; mask < (1u << N); mask++) {
      for (int j = 0; j < N; j++) x[j] = (mask >> j) & 1u;
      bool ok = true;
      for (int i = 0; i < 3 && ok; i++) {
        double act = 0;
        for (size_t t = 0; t < g.rows[i].ind.size(); t++) act += g.rows[i].val[t] * x[g.rows[i].ind[t]];
        ok = std::fabs(act - g.rows[i].rhs) < 1e-9;
      }
      if (!ok) continue;
      double z = 0;
      for (int j = 0; j < N; j++) z += g.obj[j] * x[j];
      for (int k = 0; k < K; k++) cap[k] = std::min(x[a[k]], x[b[k]]);
      for (int k = W * ELASTIC; k < K; k++) z -= d[k] * cap[k];
      for (int i = 0; i < ELASTIC; i++) {
        open.clear();
        for (int t = 0; t < W; t++)
          if (cap[W * i + t] > 0) open.push_back(d[W * i + t]);
        std::sort(open.begin(), open.end(), std::greater<double>());
        double room = CAP;
        for (double e : open) {
          const double y = std::min(1.0, room);
          z -= e * y;
          room -= y;
        }
      }
      best = std::min(best, z);
    }
    return best;
  }
};

// A whole solve with the heuristic switched on calls it at the root of a
// search that has no point yet, and still ends at the enumerated optimum;
// by default it never runs. One thread keeps the search sequential, so the
// record's statistics hold every run.
TEST(ElasticSolve, SwitchedOnItRunsAndTheSolveKeepsTheOptimum) {
  TVKenv *env = nullptr;
  ASSERT_EQ(TVKemptyenv(&env), 0);
  ASSERT_EQ(TVKsetintparam(env, "OutputFlag", 0), 0);
  ASSERT_EQ(TVKstartenv(env), 0);
  for (uint64_t seed : {2, 3}) {
    const SplitWithPairs model(seed);
    const double want = model.optimum();
    ASSERT_LT(want, 1e100);
    for (bool on : {false, true}) {
      SCOPED_TRACE(model.g.name + (on ? " switched on" : " defaults"));
      TVKmodel *h = tvktest::loadgen(env, model.g);
      ASSERT_NE(h, nullptr);
      TVKenv *e = TVKgetenv(h);
      EXPECT_EQ(TVKsetintparam(e, "Threads", 1), 0);
      if (on) {
        EXPECT_EQ(TVKsetintparam(e, "TORV_PAR_RELAXHEUR", 1), 0);
      }
      EXPECT_EQ(TVKoptimize(h), 0);
      int status = 0;
      double z = 0;
      EXPECT_EQ(TVKgetintattr(h, "Status", &status), 0);
      EXPECT_EQ(status, TVK_OPTIMAL);
      EXPECT_EQ(TVKgetdblattr(h, "ObjVal", &z), 0);
      EXPECT_NEAR(z, want, 1e-6 * (1 + std::fabs(want)));
      // Its one call at the root, and the point of no elasticity that the
      // copy of this feasible model finds.
      EXPECT_EQ(tvktest::solvestat(h, tvk::heurrunstat(tvk::HEUR_ELASTIC)), on ? 1 : 0);
      EXPECT_EQ(tvktest::solvestat(h, tvk::heursolstat(tvk::HEUR_ELASTIC)), on ? 1 : 0);
      TVKfreemodel(h);
    }
  }
  TVKfreeenv(env);
}

}  // namespace
