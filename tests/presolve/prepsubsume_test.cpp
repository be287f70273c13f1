// Rows implied by other rows: an inequality whose entries another row
// holds scaled by one factor (either row may go), a clique row whose pairs
// another row excludes, and the plain removal of a redundant row. Every
// removal is checked against the rows that stay: by enumerating the
// integer points, and by an LP over the kept rows in the removed row's own
// units.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "integerpoints.h"
#include "presolve/prepstruct.h"
#include "presolve/prepsubsume.h"

namespace {

using tvktest::Dense;

constexpr double INF = 1e30;

struct RowCase {
  const char *name;
  Dense d;
  std::vector<int> removed;  // rows removed, ascending
  int raised = -1;           // a column whose lower bound becomes 1 after the build
};

struct Subsume : tvktest::IntegerPoints {
  std::vector<int> removedrows() const {
    std::vector<int> out;
    for (int r = 0; r < pm->nrows; r++)
      if (!live(r)) out.push_back(r);
    return out;
  }
  bool finitebox(const Dense &d) const {
    for (int j = 0; j < d.n; j++)
      if (d.ub[j] >= 1e20) return false;
    return true;
  }
  // With lp set, every removed row holds over the kept rows and the box
  // within FeasibilityTol in its own units (an LP, so also for continuous
  // columns; an infeasible LP proves nothing is lost). With integer
  // columns and a finite box, the integer points are the same as before.
  void expectvalid(Dense &d, bool lp) {
    if (!finitebox(d)) return;
    for (int r : lp ? removedrows() : std::vector<int>{}) {
      double sign = d.sense[r] == '>' ? -1.0 : 1.0;
      std::vector<double> c;
      for (int j = 0; j < d.n; j++) c.push_back(sign * d.at(r, j));
      double most = maxoverlive(c);
      if (!std::isnan(most)) {
        EXPECT_LE(most, sign * d.rhs[r] + 1e-6) << "removed row " << r;
      }
    }
    if (d.vtype.find('C') == std::string::npos) expectsamepoints(d);
  }
  void runcase(RowCase c, int (*reduce)(tvk::PresolveModel *, tvk::Env *, tvk::WorkTimer *)) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(make(c.d));
    if (c.raised >= 0) {
      pm->lb[c.raised] = c.d.lb[c.raised] = 1.0;
      tvk::prepcomputeactivity(pm, wenv(), 0, nullptr);
    }
    int before = pm->nrowsdel;
    EXPECT_EQ(reduce(pm, wenv(), nullptr), 0);
    EXPECT_EQ(removedrows(), c.removed);
    EXPECT_EQ(pm->nrowsdel - before, static_cast<int>(c.removed.size()));
    for (int r : c.removed)
      for (const tvk::PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) EXPECT_EQ(z->col, -1);
    expectvalid(c.d, reduce == tvk::prepsubsume);
  }
};

// Columns x, y, z (and w where given), rows I then R.
Dense pair3(std::vector<double> a, std::string sense, std::vector<double> rhs, std::vector<double> ub,
            std::string vtype = "III") {
  Dense d;
  d.n = static_cast<int>(ub.size());
  d.a = std::move(a);
  d.sense = std::move(sense);
  d.rhs = std::move(rhs);
  d.lb.assign(d.n, 0.0);
  d.ub = std::move(ub);
  d.vtype = std::move(vtype);
  return d;
}

TEST_F(Subsume, APairOfProportionalRowsLosesTheImpliedOne) {
  const RowCase cases[] = {
      {"R implied by I", pair3({1, 1, 0, 2, 2, 1}, "<<", {1, 3}, {1, 1, 1}), {1}},
      {"I implied by R", pair3({1, 1, 0, 2, 2, 1}, "<<", {1, 2}, {1, 1, 1}), {0}},
      {"I implied by an equation", pair3({1, 1, 0, 1, 1, 1}, "<=", {1, 1}, {1, 1, 1}), {0}},
      {"factor 1000 never pairs", pair3({1, 1, 0, 1000, 1000, 1}, "<<", {1, 2000}, {1, 1, 1}), {}},
      {"factor 0.001 never pairs", pair3({1, 1, 0, 0.001, 0.001, 1}, "<<", {1, 1.001}, {1, 1, 1}), {}},
      {"negative factor", pair3({1, 1, 0, -1, -1, 1}, "<<", {1, 0}, {1, 1, 1}), {}},
      {"entries not proportional", pair3({1, 2, 0, 2, 3, 1}, "<<", {2, 5}, {2, 2, 2}), {}},
      {"neither implies the other", pair3({1, 1, 0, 1, 1, 1}, "<<", {1, 1.5}, {1, 1, 1}), {}},
      // Only the finite part of R's minimum is known: it proves nothing.
      {"unbounded column in R", pair3({1, 1, 0, 2, 2, -1}, "<<", {1, 1}, {1, 1, INF}), {}},
      // R = 0.002 I + 5e-7 z and a side looser by 9e-7: R meets I's points,
      // but x + y may reach 1.00045 on R's, so I must stay.
      {"scaled-down looser row goes",
       pair3({1, 1, 0, 0.002, 0.002, 5e-7}, "<<", {1, 0.0020009}, {1, 1, 1}, "CCC"), {1}},
      {"scaled-down tighter row stays",
       pair3({1, 1, 0, 0.002, 0.002, 5e-7}, "<<", {1, 0.0019991}, {1, 1, 1}, "CCC"), {0}},
      {"scaled-up row within tolerance",
       pair3({1, 1, 0, 500, 500, 1}, "<<", {1, 500.0004}, {1, 1, 1}, "CCC"), {0}},
  };
  for (const RowCase &c : cases) runcase(c, tvk::prepsubsume);
}

TEST_F(Subsume, ACliqueRowGoesWhenAnotherRowExcludesItsPairs) {
  // Columns x1, x2, x3 (binary) and y; row 0 the clique candidate.
  auto clique = [](std::vector<double> a, std::vector<double> rhs, double yub, char ytype = 'I') {
    Dense d = pair3(std::move(a), "<<", std::move(rhs), {1, 1, 1, yub}, std::string("BBB") + ytype);
    return d;
  };
  const RowCase cases[] = {
      {"cheapest pair overshoots", clique({1, 1, 1, 0, 2, 3, 2, 1}, {1, 3}, 10), {0}},
      {"complemented literal", clique({1, -1, 0, 0, 2, -2, 0, 1}, {0, 1}, 1), {0}},
      {"pair allowed", clique({1, 1, 0, 0, 1, 1, 1, 0}, {1, 2}, 1), {}},
      {"literal missing from the other row", clique({1, 1, 1, 0, 2, 2, 0, 0}, {1, 3}, 1), {}},
      {"literal with the other sign", clique({1, 1, 0, 0, 2, -2, 0, 1}, {1, 1}, 1), {}},
      {"continuous column", clique({1, 1, 0, 1, 2, 2, 1, 2}, {1, 3}, 1, 'C'), {}},
      {"unequal magnitudes", clique({1, 2, 0, 0, 2, 2, 1, 0}, {2, 3}, 1), {}},
      {"side lets two literals be 1", clique({1, 1, 1, 0, 2, 3, 2, 1}, {2, 3}, 1), {}},
      // With x1 at least 1, the other row's minimum already has x1 = 1:
      // x1 = x2 = 1 meets it, so the clique row is no longer implied.
      {"literal column fixed at 1", clique({1, 1, 0, 0, 2, 2, 1, 0}, {1, 4}, 1), {}, 0},
  };
  for (const RowCase &c : cases) runcase(c, tvk::prepcliquesubsume);
  EXPECT_EQ(pm->rowsdropped, 0);
}

TEST_F(Subsume, OnlyTheCliqueReductionFlagsDroppedRows) {
  Dense a = pair3({1, 1, 1, 0, 2, 3, 2, 1}, "<<", {1, 3}, {1, 1, 1, 10}, "BBBI");
  ASSERT_TRUE(make(a));
  EXPECT_EQ(tvk::prepcliquesubsume(pm, wenv(), nullptr), 0);
  EXPECT_FALSE(live(0));
  EXPECT_EQ(pm->rowsdropped, 1);
  Dense b = pair3({1, 1, 0, 2, 2, 1}, "<<", {1, 3}, {1, 1, 1});
  ASSERT_TRUE(make(b));
  EXPECT_EQ(tvk::prepsubsume(pm, wenv(), nullptr), 0);
  EXPECT_FALSE(live(1));
  EXPECT_EQ(pm->rowsdropped, 0);
}

TEST_F(Subsume, ARedundantRowIsRemovedOnceWithoutWork) {
  Dense d = pair3({1, 1, 0, 2, 2, 1, 0, 1, 1}, "<<<", {1, 3, 1}, {1, 1, 1});
  ASSERT_TRUE(make(d));
  double work = counter.work;
  int before = pm->nrowsdel, cx = pm->colcnt[0], cz = pm->colcnt[2];
  tvk::prepremoveredundantrow(pm, 1);
  EXPECT_EQ(pm->rowcnt[1], -2);
  EXPECT_EQ(pm->nrowsdel, before + 1);
  EXPECT_EQ(pm->colcnt[0], cx - 1);
  EXPECT_EQ(pm->colcnt[2], cz - 1);
  EXPECT_TRUE(linkedrow(pm, 1).empty());
  tvk::prepremoveredundantrow(pm, 1);  // already gone: nothing changes
  EXPECT_EQ(pm->nrowsdel, before + 1);
  EXPECT_EQ(pm->colcnt[0], cx - 1);
  // A row whose entries are all dead is only marked and counted.
  for (tvk::PresolveNz *z = pm->rowhead[2]; z; z = z->nextinrow) {
    pm->colcnt[z->col]--;
    z->col = -1;
  }
  pm->rowcnt[2] = 0;
  int cy = pm->colcnt[1];
  tvk::prepremoveredundantrow(pm, 2);
  EXPECT_EQ(pm->rowcnt[2], -2);
  EXPECT_EQ(pm->nrowsdel, before + 2);
  EXPECT_EQ(pm->colcnt[1], cy);
  EXPECT_EQ(counter.work, work);
  EXPECT_EQ(pm->rowsdropped, 0);
}

// Integer columns in [0, 2]; base rows and copies of them scaled by a
// positive factor, with an extra entry and a side moved a little, some
// written as '>' or '=' rows.
Dense scaledcopies(unsigned seed) {
  std::mt19937 rng(seed);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  Dense d;
  d.n = 5;
  d.lb.assign(d.n, 0.0);
  d.ub.assign(d.n, 2.0);
  for (int j = 0; j < d.n; j++) d.obj.push_back(pick(-4, 4));
  auto addrow = [&](std::vector<double> row, char sense, double rhs) {
    if (sense == '<' && pick(0, 3) == 0) {
      for (double &v : row) v = -v;
      rhs = -rhs, sense = '>';
    }
    d.a.insert(d.a.end(), row.begin(), row.end());
    d.sense.push_back(sense);
    d.rhs.push_back(rhs);
  };
  const double factors[] = {0.5, 1, 2, 3, 0.25};
  const double shifts[] = {-1, -0.5, 0, 0, 0.5, 1, 2};
  for (int b = 0; b < 2; b++) {
    std::vector<double> base(d.n, 0.0);
    for (int k = 0, len = pick(2, 3); k < len; k++) base[pick(0, d.n - 1)] = pick(1, 3) * (pick(0, 3) ? 1 : -1);
    double rhs = pick(0, 4);
    addrow(base, '<', rhs);
    for (int c = 0, copies = pick(1, 2); c < copies; c++) {
      double s = factors[pick(0, 4)];
      std::vector<double> row(base);
      for (double &v : row) v *= s;
      int extra = pick(0, d.n - 1);
      if (row[extra] == 0 && pick(0, 2)) row[extra] = pick(-2, 2);
      addrow(row, pick(0, 4) ? '<' : '=', s * rhs + shifts[pick(0, 6)]);
    }
  }
  return d;
}

// Binary columns; clique rows over two or three literals and rows that
// carry the clique's literals with the same signs, some of which exclude
// the clique's pairs.
Dense cliquerows(unsigned seed) {
  std::mt19937 rng(seed);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  Dense d;
  d.n = 6;
  d.lb.assign(d.n, 0.0);
  d.ub.assign(d.n, 1.0);
  d.vtype.assign(d.n, 'B');
  for (int j = 0; j < d.n; j++) d.obj.push_back(pick(-5, 3));
  auto addrow = [&](const std::vector<double> &row, double rhs) {
    d.a.insert(d.a.end(), row.begin(), row.end());
    d.sense.push_back('<');
    d.rhs.push_back(rhs);
  };
  for (int c = 0; c < 2; c++) {
    std::vector<double> sign(d.n, 0.0);
    int neg = 0;
    for (int k = 0, len = pick(2, 3); k < len; k++) sign[pick(0, d.n - 1)] = pick(0, 2) ? 1 : -1;
    for (double v : sign) neg += v < 0;
    addrow(sign, 1 - neg);
    for (int q = 0, rows = pick(1, 2); q < rows; q++) {
      std::vector<double> row(d.n, 0.0);
      double least = 0;
      for (int j = 0; j < d.n; j++) {
        if (sign[j] != 0) row[j] = sign[j] * pick(1, 3);
        else if (pick(0, 2) == 0) row[j] = pick(-2, 2);
        least += std::min(0.0, row[j]);
      }
      addrow(row, least + pick(0, 4));
    }
  }
  return d;
}

TEST_F(Subsume, GeneratedModelsKeepTheirIntegerPointsAndOptimum) {
  int removed[2] = {0, 0};
  for (unsigned seed = 1; seed <= 60; seed++) {
    SCOPED_TRACE(seed);
    for (int kind = 0; kind < 2; kind++) {
      Dense d = kind == 0 ? scaledcopies(seed) : cliquerows(seed);
      double best = tvktest::bruteoptimum(d);
      ASSERT_TRUE(make(d));
      int rc = kind == 0 ? tvk::prepsubsume(pm, wenv(), nullptr) : tvk::prepcliquesubsume(pm, wenv(), nullptr);
      ASSERT_EQ(rc, 0);
      removed[kind] += pm->nrowsdel;
      expectvalid(d, kind == 0);
      double reduced = reducedoptimum(d);
      EXPECT_EQ(std::isnan(best), std::isnan(reduced));
      if (!std::isnan(best)) {
        EXPECT_NEAR(reduced, best, 1e-6);
      }
    }
  }
  // A generator whose rows never imply one another would test little.
  EXPECT_GT(removed[0], 20);
  EXPECT_GT(removed[1], 20);
}

TEST_F(Subsume, MipsSolvedWithTheReductionsOnKeepTheirOptimum) {
  const std::vector<std::pair<const char *, int>> on = {{"TORV_PAR_PRESUBSUME", 1}, {"TORV_PAR_PRECLIQSUB", 1}};
  for (unsigned seed = 1; seed <= 25; seed++) {
    SCOPED_TRACE(seed);
    for (int kind = 0; kind < 2; kind++) {
      Dense d = kind == 0 ? scaledcopies(100 + seed) : cliquerows(100 + seed);
      double best = tvktest::bruteoptimum(d), with = solved(d, on), off = solved(d, {{"Presolve", 0}});
      EXPECT_EQ(std::isnan(best), std::isnan(with));
      EXPECT_EQ(std::isnan(best), std::isnan(off));
      if (std::isnan(best)) continue;
      EXPECT_NEAR(with, best, 1e-6);
      EXPECT_NEAR(off, best, 1e-6);
    }
  }
}

}  // namespace
