// The elastic-rows heuristic on a set cover beside rows over continuous
// columns: it finds a point feasible on the model's data when the share of
// elastic rows fits the restart count, does nothing on models of equality
// rows, submits nothing when the least elasticity exceeds the tolerance,
// and leaves its switch on when it returns.
#include "heuristics/elasticrows.h"

#include <gtest/gtest.h>

#include "memsweep.h"

#include <cmath>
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

}  // namespace
