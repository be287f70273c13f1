// Transitive reduction of two-column rows: small hand models whose rows
// form chains and cycles of implications, and generated integer models
// checked against brute-force enumeration (the rows removed keep every
// feasible integer point, the merged columns keep the optimum) and against
// solves with presolve off.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "integerpoints.h"
#include "presolve/preptransred.h"

namespace {

using tvktest::Dense;

// Runs the pass on a working model built from a Dense and reads the outcome straight from pm. The
// two counting helpers therefore mean something only after run has been called.
struct TransRed : tvktest::IntegerPoints {
  // The model has to be made first, because the parameter is set on the environment of h and the
  // pass works on pm. The code of the pass is handed back: the tests expect 0 for a normal end and
  // 3 for an infeasible model.
  int run(Dense &d, int setting = -1) {
    EXPECT_TRUE(make(d));
    EXPECT_EQ(TVKsetintparam(TVKgetenv(h), "TORV_PAR_PRETRANSRED", setting), 0);
    return tvk::preptransred(pm, wenv());
  }
  std::vector<int> removedrows() const {
    std::vector<int> out;
    for (int r = 0; r < pm->nrows; r++)
      if (!live(r)) out.push_back(r);
    return out;
  }
  // A negative colcnt marks a column that has left the model. Columns fixed at a value count here
  // as well as merged ones, so the result is not strictly a number of merges.
  int substituted() const {
    int k = 0;
    for (int j = 0; j < pm->ncols; j++) k += pm->colcnt[j] < 0;
    return k;
  }
};

// Dense rows over n columns, all '<' unless given.
Dense rows(int n, std::vector<std::vector<double>> a, std::vector<double> rhs, double lo, double hi,
           std::string vtype) {
  // Coefficients are stored row after row, so each inner vector must hold exactly n values. The
  // objective stays empty, and tests that compare optimum values fill it in themselves.
  Dense d;
  d.n = n;
  for (auto &row : a) d.a.insert(d.a.end(), row.begin(), row.end());
  d.sense.assign(a.size(), '<');
  d.rhs = rhs;
  d.lb.assign(n, lo);
  d.ub.assign(n, hi);
  d.vtype = vtype;
  return d;
}

struct GraphCase {
  const char *name;
  Dense d;
  int setting;
  // Ascending row indices, since the whole list is compared with what removedrows collects.
  std::vector<int> removed;  // rows removed
  int substituted;           // columns substituted away
};

TEST_F(TransRed, ChainsAndCyclesOfImplications) {
  // Example for "x => not y, not y => z": x + y <= 1 forces y = 0 when x = 1, and -y - z <= -1
  // then forces z = 1, so row 2, x <= z, is redundant. The merging cases expect no removed row:
  // the two rows of the cycle stay live although a column is gone.
  std::vector<GraphCase> cases = {
      {"a chain implies its shortcut x <= z", rows(3, {{1, -1, 0}, {0, 1, -1}, {1, 0, -1}}, {0, 0, 0}, 0, 1, "BBB"),
       -1, {2}, 0},
      {"a longer chain, shortcut written first", rows(4, {{1, 0, 0, -1}, {1, -1, 0, 0}, {0, 1, -1, 0}, {0, 0, 1, -1}},
                                                      {0, 0, 0, 0}, 0, 1, "BBBB"),
       -1, {0}, 0},
      {"x => not y and y => z give no chain", rows(3, {{1, 1, 0}, {0, 1, -1}}, {1, 0}, 0, 1, "BBB"), -1, {}, 0},
      {"x => not y, not y => z gives x <= z", rows(3, {{1, 1, 0}, {0, -1, -1}, {1, 0, -1}}, {1, -1, 0}, 0, 1, "BBB"),
       -1, {2}, 0},
      {"x <= y <= x merges the pair", rows(2, {{1, -1}, {-1, 1}}, {0, 0}, 0, 1, "BB"), -1, {}, 1},
      {"x + y <= 1 and x + y >= 1 make one the complement", rows(2, {{1, 1}, {-1, -1}}, {1, -1}, 0, 1, "BB"), -1, {},
       1},
      {"integer columns in [0, 1] are read as binaries", rows(3, {{1, -1, 0}, {0, 1, -1}, {1, 0, -1}}, {0, 0, 0}, 0, 1,
                                                              "III"),
       -1, {2}, 0},
      {"general integers give no edge in mode 1", rows(2, {{1, -1}, {-1, 1}}, {0, 0}, 0, 5, "II"), 1, {}, 0},
      {"mode 2 merges precedence rows of general integers", rows(2, {{1, -1}, {-1, 1}}, {0, 0}, 0, 5, "II"), 2, {},
       1},
      {"mode 2 removes a precedence shortcut", rows(3, {{1, -1, 0}, {0, 1, -1}, {1, 0, -1}}, {0, 0, 0}, 0, 5, "III"),
       2, {2}, 0},
      {"a continuous column of range 20000 is no literal",
       rows(3, {{1, -1, 0}, {0, 1, -1}, {1, 0, -1}}, {0, 0, 0}, 0, 20000, "CCC"), -1, {}, 0},
      {"a continuous column of range 100 is a fraction of its range",
       rows(3, {{1, -1, 0}, {0, 1, -1}, {1, 0, -1}}, {0, 0, 0}, 0, 100, "CCC"), -1, {2}, 0},
  };
  for (GraphCase &c : cases) {
    SCOPED_TRACE(c.name);
    // Alternating signs make the implications matter. Minimizing -2x + y under x <= y gives -1 at
    // (1, 1), while losing that row would allow -2 at (1, 0).
    for (int j = 0; j < c.d.n; j++) c.d.obj.push_back(j % 2 ? 1.0 : -2.0);
    bool integral = c.d.vtype.find('C') == std::string::npos;
    double best = integral ? tvktest::bruteoptimum(c.d) : NAN;
    ASSERT_EQ(run(c.d, c.setting), 0);
    EXPECT_EQ(removedrows(), c.removed);
    EXPECT_EQ(substituted(), c.substituted);
    if (!integral) continue;
    // Once a column is merged away the points over the original columns can no longer be compared
    // one to one, so those cases rely on the optimum alone.
    if (c.substituted == 0) expectsamepoints(c.d);
    EXPECT_NEAR(reducedoptimum(c.d), best, 1e-9);
  }
}

TEST_F(TransRed, MergedPrecedenceColumnKeepsTheIntersectedRange) {
  Dense d = rows(2, {{1, -1}, {-1, 1}}, {0, 0}, 0, 5, "II");
  // Equal columns in [0, 4] and [2, 7] can only share [2, 4]. The minimum of x + y is then 2 + 2 =
  // 4, which also requires the dropped column's cost to move to the kept one.
  d.lb = {0, 2};
  d.ub = {4, 7};
  d.obj = {1, 1};
  ASSERT_EQ(run(d, 2), 0);
  // Either column may survive the merge, so the test looks up which one did.
  int kept = pm->colcnt[0] >= 0 ? 0 : 1;
  EXPECT_EQ(substituted(), 1);
  EXPECT_EQ(pm->lb[kept], 2.0);
  EXPECT_EQ(pm->ub[kept], 4.0);
  EXPECT_NEAR(reducedoptimum(d), 4.0, 1e-9);
}

TEST_F(TransRed, ContradictoryCyclesAreInfeasible) {
  struct Case {
    const char *name;
    Dense d;
    int setting;
  };
  // The first case asks for x = y and x + y = 1, so 2x = 1, which no binary satisfies. The second
  // needs a common value of [0, 2] and [3, 5], and there is none.
  std::vector<Case> cases = {
      {"x <=> y and x <=> not y", rows(2, {{1, -1}, {1, 1}, {-1, -1}, {-1, 1}}, {0, 1, -1, 0}, 0, 1, "BB"), -1},
      {"precedence cycle over disjoint ranges", [] {
         Dense d = rows(2, {{1, -1}, {-1, 1}}, {0, 0}, 0, 5, "II");
         d.lb = {0, 3};
         d.ub = {2, 5};
         return d;
       }(),
       2},
  };
  for (Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(std::isnan(tvktest::bruteoptimum(c.d)));
    EXPECT_EQ(run(c.d, c.setting), 3);
    // On infeasibility the first verdict entry must be a valid column index.
    EXPECT_GE(pm->verdict[0], 0);
    EXPECT_LT(pm->verdict[0], c.d.n);
  }
}

// A continuous column equivalent to its own complement sits at the middle
// of its range.
TEST_F(TransRed, ContinuousSelfComplementIsFixedAtTheMiddle) {
  // x = y and x + y = 4 over [0, 4]: x <=> y and x <=> not y as fractions.
  Dense d = rows(2, {{1, -1}, {-1, 1}, {1, 1}, {-1, -1}}, {0, 0, 4, -4}, 0, 4, "CC");
  ASSERT_EQ(run(d), 0);
  int fixed = 0;
  // Merged columns have a negative count too; equal bounds tell a fixed one apart. Here x = y and
  // x + y = 4 leave only x = 2.
  for (int j = 0; j < 2; j++)
    if (pm->colcnt[j] < 0 && pm->lb[j] == pm->ub[j]) {
      EXPECT_EQ(pm->lb[j], 2.0);
      fixed++;
    }
  EXPECT_GE(fixed, 1);
}

// Only unflagged integer columns become binary: a semi-integer column in
// [0, 1] is read as a literal but keeps its type and its flag.
TEST_F(TransRed, OnlyUnflaggedIntegerColumnsBecomeBinary) {
  Dense d = rows(3, {{1, -1, 0}, {0, 1, -1}}, {0, 0}, 0, 1, "INI");
  d.lb = {0, 1, 0};  // the semi-integer column: 0 or 1
  ASSERT_EQ(run(d), 0);
  EXPECT_EQ(pm->coltype[0], 'B');
  EXPECT_EQ(pm->coltype[2], 'B');
  EXPECT_EQ(pm->coltype[1], 'I');
  EXPECT_NE(pm->colflags[1] & tvk::PCF_SEMI, 0);
  // The given lower bound 1 reads as 0 in the working model because the column may also be zero.
  EXPECT_EQ(pm->lb[1], 0.0);
  EXPECT_EQ(pm->ub[1], 1.0);
}

// Binaries with random implication rows (chains, cycles, complements) and
// general integers in [0, 3] with precedence rows, plus a knapsack row.
Dense implications(unsigned seed) {
  // The order of the draws defines the model, so adding or moving a pick changes everything
  // generated after it for the same seed.
  std::mt19937 rng(seed);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  Dense d;
  d.n = 7;
  d.vtype = "BBBBBII";
  d.lb.assign(d.n, 0.0);
  d.ub = {1, 1, 1, 1, 1, 3, 3};
  for (int j = 0; j < d.n; j++) d.obj.push_back(pick(-4, 4));
  // Some rows are written negated as '>' rows.
  auto addrow = [&](std::vector<double> row, double rhs) {
    bool flip = pick(0, 4) == 0;
    if (flip) {
      // Negating both sides keeps the same points: x - y <= 0 becomes -x + y >= 0. The pass thus
      // meets implications in both senses.
      for (double &v : row) v = -v;
      rhs = -rhs;
    }
    d.a.insert(d.a.end(), row.begin(), row.end());
    d.sense.push_back(flip ? '>' : '<');
    d.rhs.push_back(rhs);
  };
  for (int k = 0, rowsn = pick(4, 8); k < rowsn; k++) {
    int x = pick(0, 4), y = pick(0, 4);
    // With x == y the second assignment would overwrite the first and leave a one-column row.
    // Skipping it means fewer than rowsn rows may result.
    if (x == y) continue;
    std::vector<double> row(d.n, 0.0);
    // The three forms are x => y, x => not y and not x => y. Cycles arise when draws happen to
    // close a loop, such as x <= y together with y <= x.
    switch (pick(0, 2)) {
      case 0: row[x] = 1, row[y] = -1, addrow(row, 0); break;
      case 1: row[x] = 1, row[y] = 1, addrow(row, 1); break;
      default: row[x] = -1, row[y] = -1, addrow(row, -1); break;
    }
  }
  for (int k = 0, rowsn = pick(1, 3); k < rowsn; k++) {
    std::vector<double> row(d.n, 0.0);
    int x = pick(5, 6);
    // 11 - x swaps 5 and 6, so the precedence can point either way, and drawing both directions
    // gives a cycle that mode 2 can merge.
    row[x] = 1, row[11 - x] = -1;
    addrow(row, 0);
  }
  std::vector<double> knap(d.n, 0.0);
  // Coefficients are nonnegative and the right side is at least 3, so this row alone admits the
  // zero point; infeasible models need the implication rows as well.
  for (int j = 0; j < d.n; j++) knap[j] = pick(0, 3);
  addrow(knap, pick(3, 8));
  return d;
}

TEST_F(TransRed, GeneratedModelsKeepTheirIntegerPointsAndOptimum) {
  int removed = 0, merged = 0;
  for (unsigned seed = 1; seed <= 80; seed++) {
    SCOPED_TRACE(seed);
    for (int setting : {1, 2}) {
      Dense d = implications(seed);
      double best = tvktest::bruteoptimum(d);
      int rc = run(d, setting);
      // A claim of infeasibility must be confirmed by enumeration. The reverse is not demanded:
      // the pass may return 0 on an infeasible model, as long as the reduced model has no optimum
      // either.
      if (rc == 3) {
        EXPECT_TRUE(std::isnan(best));
        continue;
      }
      ASSERT_EQ(rc, 0);
      removed += static_cast<int>(removedrows().size());
      merged += substituted();
      if (substituted() == 0) expectsamepoints(d);
      double reduced = reducedoptimum(d);
      EXPECT_EQ(std::isnan(best), std::isnan(reduced));
      if (!std::isnan(best)) {
        EXPECT_NEAR(reduced, best, 1e-6);
      }
    }
  }
  // A generator that never gives a shortcut or a cycle would test little.
  EXPECT_GT(removed, 20);
  EXPECT_GT(merged, 20);
}

TEST_F(TransRed, MipsSolvedWithPresolveKeepTheirOptimum) {
  for (unsigned seed = 1; seed <= 25; seed++) {
    SCOPED_TRACE(seed);
    // Seeds 501 to 525 do not overlap the 1 to 80 used above, so these are different draws.
    Dense d = implications(500 + seed);
    double best = tvktest::bruteoptimum(d);
    double defaults = solved(d, {}), both = solved(d, {{"TORV_PAR_PRETRANSRED", 2}});
    // The solve without presolve is held to the same enumerated optimum, which helps tell a
    // presolve error from one in the search.
    double off = solved(d, {{"Presolve", 0}});
    EXPECT_EQ(std::isnan(best), std::isnan(defaults));
    EXPECT_EQ(std::isnan(best), std::isnan(both));
    EXPECT_EQ(std::isnan(best), std::isnan(off));
    if (std::isnan(best)) continue;
    EXPECT_NEAR(defaults, best, 1e-6);
    EXPECT_NEAR(both, best, 1e-6);
    EXPECT_NEAR(off, best, 1e-6);
  }
}

}  // namespace
