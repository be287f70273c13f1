// Clause rows over binary columns: a clause that contains another is
// removed, a clause that contains another with one literal complemented
// loses that literal, and an empty resolvent proves the model infeasible.
// Checked on hand cases and on generated clause models whose points are
// enumerated, and end to end with the library's defaults against
// presolve off and brute force.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "integerpoints.h"
#include "presolve/prepstruct.h"

namespace {

using tvktest::Dense;

// Binary columns x1 .. xn; rows as given.
Dense clauses(int n, std::vector<double> a, std::vector<double> rhs, std::string vtype = "") {
  Dense d;
  d.n = n;
  d.a = std::move(a);
  d.rhs = std::move(rhs);
  d.sense.assign(d.rhs.size(), '<');
  d.lb.assign(n, 0.0);
  d.ub.assign(n, 1.0);
  d.vtype = vtype.empty() ? std::string(n, 'B') : vtype;
  return d;
}

struct Clause : tvktest::IntegerPoints {};

struct ClauseCase {
  const char *name;
  Dense d;
  std::vector<Line> rows;     // the rows afterwards (empty for a removed row)
  std::vector<double> rhs;    // their sides
  int coefmod;                // rows shortened
};

TEST_F(Clause, ClausesAreRemovedOrShortenedByOtherClauses) {
  const ClauseCase cases[] = {
      {"containing clause removed", clauses(3, {1, 1, 0, 1, 1, 1}, {1, 2}), {{{0, 1}, {1, 1}}, {}}, {1, 2}, 0},
      {"complement deleted, side kept", clauses(3, {1, 1, 0, -1, 1, 1}, {1, 1}),
       {{{0, 1}, {1, 1}}, {{1, 1}, {2, 1}}}, {1, 1}, 1},
      // x1 = 1 or x2 = 0, and x1 = 0 or x2 = 0 or x3 = 0: the second loses
      // x1 = 0, its +1 entry, and its side drops by one.
      {"positive entry deleted, side lowered", clauses(3, {-1, 1, 0, 1, 1, 1}, {0, 2}),
       {{{0, -1}, {1, 1}}, {{1, 1}, {2, 1}}}, {0, 1}, 1},
      {"coefficient 2 is no clause", clauses(3, {1, 1, 0, 2, 1, 1}, {1, 3}),
       {{{0, 1}, {1, 1}}, {{0, 2}, {1, 1}, {2, 1}}}, {1, 3}, 0},
      {"continuous column is no clause", clauses(3, {1, 1, 0, 1, 1, 1}, {1, 2}, "BBC"),
       {{{0, 1}, {1, 1}}, {{0, 1}, {1, 1}, {2, 1}}}, {1, 2}, 0},
      {"side off by one is no clause", clauses(3, {1, 1, 0, 1, 1, 1}, {1, 1}),
       {{{0, 1}, {1, 1}}, {{0, 1}, {1, 1}, {2, 1}}}, {1, 1}, 0},
  };
  for (ClauseCase c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(make(c.d));
    int coefmod = pm->ncoefmod;
    EXPECT_EQ(tvk::prepcovers(pm, wenv(), nullptr), 0);
    for (int r = 0; r < pm->nrows; r++) {
      EXPECT_EQ(linkedrow(pm, r), c.rows[r]) << "row " << r;
      EXPECT_EQ(live(r), !c.rows[r].empty()) << "row " << r;
      if (live(r)) {
        EXPECT_EQ(pm->rhs[r], c.rhs[r]) << "row " << r;
        EXPECT_EQ(pm->rowcnt[r], static_cast<int>(c.rows[r].size()));
      }
    }
    EXPECT_EQ(pm->ncoefmod - coefmod, c.coefmod);
    expectsamepoints(c.d);
  }
}

TEST_F(Clause, ClausesThatExcludeEveryPointProveInfeasibility) {
  Dense d = clauses(2, {1, 1, 1, -1, -1, 1, -1, -1}, {1, 0, 0, -1});
  ASSERT_TRUE(make(d));
  std::vector<Line> before;
  std::vector<double> rhs(pm->rhs, pm->rhs + pm->nrows);
  for (int r = 0; r < pm->nrows; r++) before.push_back(linkedrow(pm, r));
  ASSERT_EQ(tvk::prepcovers(pm, wenv(), nullptr), 3);
  // The witness: the emptied row and the row that emptied it, both
  // clauses over the named column; the rows themselves are untouched.
  int emptied = pm->verdict[0], by = pm->verdict[2], col = pm->verdict[1];
  ASSERT_TRUE(emptied >= 0 && emptied < 4 && by >= 0 && by < 4 && emptied != by);
  EXPECT_TRUE(col == 0 || col == 1);
  for (int r = 0; r < pm->nrows; r++) {
    EXPECT_TRUE(live(r));
    EXPECT_EQ(linkedrow(pm, r), before[r]);
    EXPECT_EQ(pm->rhs[r], rhs[r]);
  }
  EXPECT_TRUE(std::isnan(tvktest::bruteoptimum(d)));
}

TEST_F(Clause, OnlyRowsOfTwoTo499EntriesAreClauses) {
  // A two-literal clause inside a long one: the long row goes only while
  // it has at most 499 entries.
  for (int n : {499, 500}) {
    SCOPED_TRACE(n);
    std::vector<double> a(2 * static_cast<size_t>(n), 0.0);
    a[0] = a[1] = 1;
    for (int j = 0; j < n; j++) a[n + j] = 1;
    Dense d = clauses(n, a, {1, static_cast<double>(n - 1)});
    ASSERT_TRUE(make(d));
    EXPECT_EQ(tvk::prepcovers(pm, wenv(), nullptr), 0);
    EXPECT_TRUE(live(0));
    EXPECT_EQ(live(1), n == 500);
  }
  // Of two equal clauses one stays.
  Dense twice = clauses(3, {1, -1, 1, 1, -1, 1}, {1, 1});
  ASSERT_TRUE(make(twice));
  EXPECT_EQ(tvk::prepcovers(pm, wenv(), nullptr), 0);
  EXPECT_NE(live(0), live(1));
  // A single entry is no clause: x1 <= 0 leaves x1 + x2 <= 1 alone.
  Dense one = clauses(2, {1, 0, 1, 1}, {0, 1});
  ASSERT_TRUE(make(one));
  EXPECT_EQ(tvk::prepcovers(pm, wenv(), nullptr), 0);
  EXPECT_TRUE(live(0) && live(1));
  EXPECT_EQ(pm->rowcnt[1], 2);
}

// Binary columns with random clause rows of two to four literals, a cover
// row and a random cost.
Dense clausemodel(unsigned seed, int n, int m) {
  std::mt19937 rng(seed);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  Dense d = clauses(n, {}, {});
  for (int i = 0; i < m; i++) {
    std::vector<double> row(n, 0.0);
    for (int k = 0, len = pick(2, 4); k < len; k++) row[pick(0, n - 1)] = pick(0, 1) ? 1 : -1;
    double plus = 0;
    for (double v : row) plus += v > 0;
    d.a.insert(d.a.end(), row.begin(), row.end());
    d.sense.push_back('<');
    d.rhs.push_back(plus - 1);
  }
  std::vector<double> cover(n, 0.0);
  for (int j = 0; j < n; j += 2) cover[j] = 1;
  d.a.insert(d.a.end(), cover.begin(), cover.end());
  d.sense.push_back('>');
  d.rhs.push_back(1);
  for (int j = 0; j < n; j++) d.obj.push_back(pick(-3, 6));
  return d;
}

TEST_F(Clause, GeneratedClauseModelsKeepTheirPoints) {
  int changed = 0, infeasible = 0;
  for (unsigned seed = 1; seed <= 80; seed++) {
    SCOPED_TRACE(seed);
    Dense d = clausemodel(seed, 4 + static_cast<int>(seed % 4), 6 + static_cast<int>(seed % 9));
    double best = tvktest::bruteoptimum(d);
    ASSERT_TRUE(make(d));
    int rows = pm->nrowsdel, coefs = pm->ncoefmod;
    int rc = tvk::prepcovers(pm, wenv(), nullptr);
    ASSERT_TRUE(rc == 0 || rc == 3) << rc;
    if (rc == 3) {
      EXPECT_TRUE(std::isnan(best));
      infeasible++;
      continue;
    }
    changed += pm->nrowsdel > rows || pm->ncoefmod > coefs;
    expectsamepoints(d);
    for (int r = 0; r < pm->nrows; r++)
      if (live(r)) {
        // Activities were brought up to date for the shortened rows.
        int mininf = 0, maxinf = 0;
        double mn = 0, mx = 0;
        tvk::preprowactivity(pm, r, &mininf, &mn, &maxinf, &mx, nullptr, 1e30);
        EXPECT_NEAR(pm->minrel[r], mn - pm->rhs[r], 1e-9) << r;
        EXPECT_NEAR(pm->maxrel[r], mx - pm->rhs[r], 1e-9) << r;
      }
    double reduced = reducedoptimum(d);
    EXPECT_EQ(std::isnan(best), std::isnan(reduced));
    if (!std::isnan(best)) {
      EXPECT_NEAR(reduced, best, 1e-6);
    }
  }
  EXPECT_GT(changed, 30);
  EXPECT_GT(infeasible, 0);
}

TEST_F(Clause, ClauseModelsSolveAlikeWithDefaultsAndWithoutPresolve) {
  for (unsigned seed = 1; seed <= 30; seed++) {
    SCOPED_TRACE(seed);
    Dense d = clausemodel(500 + seed, 10, 14);
    double best = tvktest::bruteoptimum(d), on = solved(d, {}), off = solved(d, {{"Presolve", 0}});
    EXPECT_EQ(std::isnan(best), std::isnan(on));
    EXPECT_EQ(std::isnan(best), std::isnan(off));
    if (std::isnan(best)) continue;
    EXPECT_NEAR(on, best, 1e-6);
    EXPECT_NEAR(off, best, 1e-6);
  }
}

}  // namespace
