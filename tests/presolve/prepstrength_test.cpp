// Row passes of the MIP presolve: inequality strengthening checked by
// enumerating the integer points of generated models (knapsack, covering,
// general integer rows), negligible nonzeros on hand rows, and the modular
// pass on all-integer equations.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "integerpoints.h"
#include "presolve/prepstrength.h"

namespace {

using tvktest::Dense;

// Adds nothing to its base. The tests of a single pass load a Dense with make(d), run the pass
// directly on pm, and then compare pm with d; reloading for each case keeps one case from seeing
// the reductions of another.
struct Strength : tvktest::IntegerPoints {};

// Knapsack, covering and general integer rows over six columns, some of
// them written as '>' rows, with random costs.
Dense introws(unsigned seed, int kind) {
  // Fixed seeds make each model reproducible, so the seed and kind in a failure trace are enough
  // to rebuild it.
  std::mt19937 rng(seed);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  Dense d;
  d.n = 6;
  d.lb.assign(d.n, 0.0);
  d.ub.assign(d.n, kind == 2 ? 3.0 : 1.0);
  d.vtype.assign(d.n, kind == 2 ? 'I' : 'B');
  for (int j = 0; j < d.n; j++) d.obj.push_back(pick(-6, 6));
  for (int i = 0, m = pick(2, 3); i < m; i++) {
    std::vector<double> row(d.n, 0.0);
    // Sum of |a| times the upper bound, the largest activity the row could reach if all its
    // coefficients were positive. The sides below are fractions of it, so that rows can bind
    // without being impossible.
    double total = 0;
    for (int j = 0; j < d.n; j++) {
      if (pick(0, 3) == 0) continue;
      row[j] = kind == 2 ? pick(-5, 9) : pick(1, 12);
      total += std::fabs(row[j]) * d.ub[j];
    }
    if (kind == 1) {  // covering: sum a x >= b
      d.a.insert(d.a.end(), row.begin(), row.end());
      d.sense.push_back('>');
      // Between 1/8 and 1/2 of the total, rounded up: coefficients 4, 9 and 7 give 20, and a draw
      // of 3 gives ceil(7.5) = 8. Setting all columns to one satisfies every such row, so these
      // models are feasible.
      d.rhs.push_back(std::ceil(total * pick(1, 4) / 8.0));
    } else {
      d.a.insert(d.a.end(), row.begin(), row.end());
      d.sense.push_back('<');
      // Between 20% and 60% of the total, rounded down and never negative, so x = 0 satisfies
      // every '<' row even when kind 2 draws negative coefficients.
      d.rhs.push_back(std::floor(total * pick(2, 6) / 10.0));
    }
  }
  return d;
}

TEST_F(Strength, StrengthenedRowsKeepEveryIntegerPoint) {
  int changed = 0;
  for (unsigned seed = 1; seed <= 60; seed++) {
    for (int kind = 0; kind < 3; kind++) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << " kind " << kind);
      Dense d = introws(seed, kind);
      double best = tvktest::bruteoptimum(d);
      ASSERT_TRUE(make(d));
      ASSERT_EQ(tvk::prepstrengthenrows(pm, wenv()), 0);
      changed += pm->ncoefmod;
      expectsamepoints(d);
      // The activities follow the new rows.
      for (int r = 0; r < pm->nrows; r++) {
        // A negative count marks a removed row, which has no activity to compare.
        if (pm->rowcnt[r] < 0) continue;
        int mininf = 0, maxinf = 0;
        double minact = 0, maxact = 0;
        tvk::preprowactivity(pm, r, &mininf, &minact, &maxinf, &maxact, nullptr, 1e30);
        EXPECT_EQ(maxinf, pm->maxinf[r]);
        // maxrel holds the maximum activity minus the side, so a pass that changes a coefficient
        // or the side has to update it as well.
        EXPECT_NEAR(maxact - pm->rhs[r], pm->maxrel[r], 1e-9);
      }
      double reduced = reducedoptimum(d);
      EXPECT_EQ(std::isnan(best), std::isnan(reduced));
      // EXPECT_NEAR fails on NaN, so values are compared only when an optimum exists.
      if (!std::isnan(best)) {
        EXPECT_NEAR(reduced, best, 1e-6);
      }
    }
  }
  // Generated rows that are never strengthened would test little.
  EXPECT_GT(changed, 30);
}

// A '<' row that its bounds already satisfy comes back empty.
TEST_F(Strength, RedundantRowLosesEveryEntry) {
  Dense d;
  d.n = 3;
  d.a = {1, 2, 3, 1, 1, 0};
  d.sense = "<<";
  d.rhs = {6, 1};
  d.lb.assign(3, 0.0);
  d.ub.assign(3, 1.0);
  d.vtype = "BBB";
  ASSERT_TRUE(make(d));
  ASSERT_EQ(tvk::prepstrengthenrows(pm, wenv()), 0);
  EXPECT_EQ(pm->rowcnt[0], 0);
  EXPECT_TRUE(linkedrow(pm, 0).empty());
  // Row 0 reaches at most 1 + 2 + 3 = 6, exactly its side, and is emptied but not removed. Row 1
  // can reach 2 > 1 and stays, which leaves one entry each in columns 0 and 1 and none in column
  // 2.
  for (int j = 0; j < 3; j++) EXPECT_EQ(linkedcol(pm, j).size(), j < 2 ? 1u : 0u);
  EXPECT_EQ(pm->colcnt[2], 0);
}

struct NegligibleCase {
  const char *name;
  std::vector<double> row;  // over three columns
  double rhs;
  std::vector<double> lb, ub, obj;
  double opttol;
  std::vector<int> kept;  // columns left in the row
  double newrhs;
};

TEST_F(Strength, NegligibleNonzerosGo) {
  // A coefficient of 0 is no entry, hence column 1 is missing from kept in the middle three cases.
  // In the fourth, the side becomes 1 - 1e-9 * 3. In the last, the first entry contributes 6e-8,
  // and the second would bring the sum to 1.2e-7.
  std::vector<NegligibleCase> cases = {
      {"two tiny entries whose sum stays below 1e-7", {1e-9, 1e-9, 1}, 1, {0, 0, 0}, {1, 1, 1}, {0, 0, 0}, 1e-6,
       {2}, 1},
      {"a costed column keeps its entry", {1e-9, 0, 1}, 1, {0, 0, 0}, {1, 1, 1}, {1, 0, 0}, 1e-6, {0, 2}, 1},
      {"an infinite range keeps its entry", {1e-9, 0, 1}, 1, {0, 0, 0}, {1e30, 1, 1}, {0, 0, 0}, 1e-6, {0, 2}, 1},
      {"the side takes a lb of a removed entry", {1e-9, 0, 1}, 1, {3, 0, 0}, {3.5, 1, 1}, {0, 0, 0}, 1e-6, {2},
       1 - 3e-9},
      {"the sum stops the entries once it would reach 1e-7", {6e-8, 6e-8, 1}, 1, {0, 0, 0}, {1, 1, 1}, {0, 0, 0},
       1e-6, {1, 2}, 1},
  };
  for (NegligibleCase &c : cases) {
    SCOPED_TRACE(c.name);
    Dense d;
    d.n = 3;
    d.a = c.row;
    d.sense = "<";
    d.rhs = {c.rhs};
    d.lb = c.lb;
    d.ub = c.ub;
    d.obj = c.obj;
    d.vtype = "CCC";
    ASSERT_TRUE(make(d));
    ASSERT_EQ(TVKsetdblparam(TVKgetenv(h), "OptimalityTol", c.opttol), 0);
    tvk::prepdropnegligible(pm, wenv());
    std::vector<int> kept;
    for (auto [j, v] : linkedrow(pm, 0)) kept.push_back(j);
    EXPECT_EQ(kept, c.kept);
    EXPECT_EQ(pm->rowcnt[0], static_cast<int>(c.kept.size()));
    // The tolerance must stay far below the 3e-9 shift of the side, or a missing shift would pass.
    EXPECT_NEAR(pm->rhs[0], c.newrhs, 1e-15);
  }
}

// All-integer equations: the modular pass keeps the integer solutions and
// the optimum, and leaves rows it must skip as they were.
TEST_F(Strength, ModularPassKeepsTheIntegerSolutions) {
  struct Case {
    const char *name;
    std::vector<double> row;
    double rhs;
  };
  // In the first case z must be odd, and z = 1 leaves 6x + 10y = 16, so x = y = z = 1 is the only
  // solution, at cost 1 + 2 - 1 = 2. The third is the same equation halved, whose 7.5 becomes an
  // integer only after scaling by 2.
  std::vector<Case> cases = {
      {"6x + 10y + 15z = 31", {6, 10, 15}, 31},
      {"equal magnitudes 2x + 2y + 2z = 4", {2, 2, 2}, 4},
      {"scaled by 0.5: 3x + 5y + 7.5z = 15.5", {3, 5, 7.5}, 15.5},
  };
  for (Case &c : cases) {
    SCOPED_TRACE(c.name);
    Dense d;
    d.n = 3;
    d.a = c.row;
    d.sense = "=";
    d.rhs = {c.rhs};
    d.lb.assign(3, 0.0);
    d.ub.assign(3, 6.0);
    d.obj = {1, 2, -1};
    double best = tvktest::bruteoptimum(d);
    ASSERT_TRUE(make(d));
    ASSERT_EQ(tvk::prepmodeqrows(pm, wenv()), 0);
    EXPECT_NEAR(reducedoptimum(d), best, 1e-9);
  }
}

TEST_F(Strength, MipsSolvedWithPresolveKeepTheirOptimum) {
  for (unsigned seed = 1; seed <= 20; seed++) {
    for (int kind = 0; kind < 3; kind++) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << " kind " << kind);
      // Seeds 301 to 320 give models other than those of the strengthening test.
      Dense d = introws(300 + seed, kind);
      double best = tvktest::bruteoptimum(d);
      double defaults = solved(d, {}), power = solved(d, {{"TORV_PAR_PREPOWER", 1}});
      // The solve without presolve separates a presolve error from one elsewhere in the solver.
      double off = solved(d, {{"Presolve", 0}});
      EXPECT_EQ(std::isnan(best), std::isnan(defaults));
      EXPECT_EQ(std::isnan(best), std::isnan(power));
      EXPECT_EQ(std::isnan(best), std::isnan(off));
      if (std::isnan(best)) continue;
      EXPECT_NEAR(defaults, best, 1e-6);
      EXPECT_NEAR(power, best, 1e-6);
      EXPECT_NEAR(off, best, 1e-6);
    }
  }
}

}  // namespace
