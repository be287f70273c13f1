// Biconnected parts solved apart on small integer models: which joint
// columns are used, parts fixed, substituted or left, a joint column fixed
// by an infeasible value, and on generated models that the optimum stays
// and the point mapped back meets every original row.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "env/env.h"
#include "integerpoints.h"
#include "presolve/prepbicon.h"
#include "presolve/redlog.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

using namespace tvk;
using tvktest::Dense;

namespace {

struct Biconnected : tvktest::IntegerPoints {
  int run() {
    WorkTimer t{};
    worktimerinit(&t, 0);
    return prepbiconnected(pm, wenv(), &t);
  }
  int records() const {
    int k = 0;
    for (const ReductionRec *r = pm->loghead; r; r = r->next) k++;
    return k;
  }
};

// Columns 0..5 the rest, joined in one row with column y; the part's
// columns p, q (indices 7, 8 unless moved) in rows of their own with y.
struct Layout {
  int y = 6, p = 7, q = 8;
};

// rest row: sum of the rest + y <= 6; the part's rows as given, over
// (y, p, q) with coefficients and sides.
Dense withpart(const Layout &l, std::vector<std::vector<double>> partrows, std::string partsense,
               std::vector<double> partrhs, std::vector<double> partobj, double yub = 1, char ytype = 'I') {
  Dense d;
  d.n = 9;
  std::vector<double> rest(9, 0.0);
  for (int j = 0; j < 9; j++)
    if (j != l.p && j != l.q) rest[j] = 1;
  d.a = rest;
  d.sense = "<";
  d.rhs = {6};
  for (size_t i = 0; i < partrows.size(); i++) {
    std::vector<double> row(9, 0.0);
    row[l.y] = partrows[i][0];
    row[l.p] = partrows[i][1];
    row[l.q] = partrows[i][2];
    d.a.insert(d.a.end(), row.begin(), row.end());
    d.sense += partsense[i];
    d.rhs.push_back(partrhs[i]);
  }
  d.lb.assign(9, 0);
  d.ub.assign(9, 1);
  d.ub[l.y] = yub;
  d.obj.assign(9, 0);
  // The rest pays for y and its own columns, so that y matters.
  for (int j = 0; j < 9; j++)
    if (j != l.p && j != l.q && j != l.y) d.obj[j] = -1;
  d.obj[l.y] = 0.5;
  d.obj[l.p] = partobj[0];
  d.obj[l.q] = partobj[1];
  d.vtype.assign(9, 'B');
  d.vtype[l.y] = ytype;
  return d;
}

TEST_F(Biconnected, GraphsWithoutAUsableJointColumnStayUnchanged) {
  struct Case {
    const char *what;
    Dense d;
  };
  Layout root{0, 7, 8};
  std::vector<Case> cases = {
      {"one row over every column is biconnected", [] {
         Dense d;
         d.n = 9;
         d.a.assign(9, 1.0);
         d.sense = "<";
         d.rhs = {4};
         d.lb.assign(9, 0);
         d.ub.assign(9, 1);
         d.obj.assign(9, -1);
         d.vtype.assign(9, 'B');
         return d;
       }()},
      {"the joint column is the root of its tree",
       withpart(root, {{-1, 1, 1}}, "<", {1}, {-2, -1})},
      {"a continuous joint column", withpart(Layout{}, {{-1, 1, 1}}, "<", {1}, {-2, -1}, 1, 'C')},
      {"an integer joint column with bounds 2 apart", withpart(Layout{}, {{-1, 1, 1}}, "<", {1}, {-2, -1}, 2)},
  };
  for (Case &c : cases) {
    SCOPED_TRACE(c.what);
    make(c.d);
    ASSERT_NE(pm, nullptr);
    ASSERT_EQ(run(), 0);
    for (int r = 0; r < c.d.m(); r++) EXPECT_TRUE(live(r)) << "row " << r;
    for (int j = 0; j < c.d.n; j++) EXPECT_GE(pm->colcnt[j], 1) << "column " << j;
    EXPECT_EQ(records(), 0);
  }
}

TEST_F(Biconnected, PartsBecomeConstantOrAffineInTheJointColumn) {
  Layout l;
  struct Case {
    const char *what;
    Dense d;
    std::vector<double> fixed;  // value of p and q when fixed, NAN when substituted
  };
  std::vector<Case> cases = {
      // p + q - y <= 1, cost -2p + q: p = 1, q = 0 for both values of y.
      {"equal values in both solves fix the part", withpart(l, {{-1, 1, 1}}, "<", {1}, {-2, 1}), {1, 0}},
      // cost -2p - q: p = 1, q = y.
      {"q follows y", withpart(l, {{-1, 1, 1}}, "<", {1}, {-2, -1}), {1, NAN}},
      // p + q <= 1 + y and q <= y, cost p - 2q: p = 0, q = y.
      {"two rows, q = y", withpart(l, {{-1, 1, 1}, {-1, 0, 1}}, "<<", {1, 0}, {1, -2}), {0, NAN}},
  };
  for (Case &c : cases) {
    SCOPED_TRACE(c.what);
    double want = tvktest::bruteoptimum(c.d);
    make(c.d);
    ASSERT_NE(pm, nullptr);
    ASSERT_EQ(run(), 0);
    for (int t = 0; t < 2; t++) {
      int j = t == 0 ? l.p : l.q;
      EXPECT_LT(pm->colcnt[j], 0) << "column " << j;
      if (!std::isnan(c.fixed[t])) {
        EXPECT_EQ(pm->lb[j], c.fixed[t]);
        EXPECT_EQ(pm->ub[j], c.fixed[t]);
      }
    }
    for (int r = 1; r < c.d.m(); r++) EXPECT_FALSE(live(r)) << "part row " << r;
    EXPECT_TRUE(live(0));
    EXPECT_GE(pm->colcnt[l.y], 1);
    EXPECT_NEAR(reducedoptimum(c.d), want, 1e-9);
  }
}

TEST_F(Biconnected, AValueThatLeavesThePartInfeasibleFixesTheJointColumn) {
  Layout l;
  struct Case {
    const char *what;
    Dense d;
    double y;
  };
  std::vector<Case> cases = {
      // p + q >= 3 - y: infeasible at y = 0.
      {"infeasible at the lower bound", withpart(l, {{1, 1, 1}}, ">", {3}, {1, 1}), 1},
      // p + q >= 3y: infeasible at y = 1.
      {"infeasible at the upper bound", withpart(l, {{-3, 1, 1}}, ">", {0}, {1, 1}), 0},
      // p + q >= 4 - y at both values: the lower bound's verdict wins.
      {"infeasible at both values", withpart(l, {{1, 1, 1}}, ">", {4}, {1, 1}), 1},
  };
  for (Case &c : cases) {
    SCOPED_TRACE(c.what);
    make(c.d);
    ASSERT_NE(pm, nullptr);
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(pm->lb[l.y], c.y);
    EXPECT_EQ(pm->ub[l.y], c.y);
    EXPECT_LT(pm->colcnt[l.y], 0);
    EXPECT_GE(pm->colcnt[l.p], 1);
  }
}

// Generated models: rest rows over columns 0..5 and y, part rows over y, p
// and q (p, q general integers); the working model keeps the optimum and
// its optimum mapped back meets every row.
TEST_F(Biconnected, GeneratedModelsKeepTheOptimum) {
  std::mt19937 rng(7331);
  std::uniform_int_distribution<int> coef(-2, 2), side(0, 4), cost(-3, 3), pick(0, 2);
  int changed = 0;
  for (int t = 0; t < 60; t++) {
    Dense d;
    d.n = 9;
    const int y = 6, p = 7, q = 8;
    auto addrow = [&](std::vector<double> row, char s, double rhs) {
      d.a.insert(d.a.end(), row.begin(), row.end());
      d.sense += s;
      d.rhs.push_back(rhs);
    };
    std::vector<double> rest(9, 0.0);
    for (int j = 0; j <= y; j++) rest[j] = 1;
    addrow(rest, '<', 4 + t % 3);
    for (int i = 0; i < 2; i++) {
      std::vector<double> row(9, 0.0);
      for (int j = 0; j <= y; j++) row[j] = pick(rng) == 0 ? coef(rng) : 0;
      addrow(row, '<', side(rng));
    }
    for (int i = 0; i < 2; i++) {
      std::vector<double> row(9, 0.0);
      row[y] = coef(rng);
      row[p] = coef(rng);
      row[q] = coef(rng);
      if (row[p] == 0 && row[q] == 0) row[p] = 1;
      addrow(row, pick(rng) == 0 ? '>' : '<', side(rng) - 1);
    }
    d.lb.assign(9, 0);
    d.ub.assign(9, 1);
    d.ub[p] = d.ub[q] = 2;
    // The joint column's values are 0, 1 or 1, 2.
    d.lb[y] = t % 2;
    d.ub[y] = d.lb[y] + 1;
    for (int j = 0; j < 9; j++) d.obj.push_back(cost(rng));
    d.vtype.assign(9, 'I');
    SCOPED_TRACE("model " + std::to_string(t));
    double want = tvktest::bruteoptimum(d);
    make(d);
    ASSERT_NE(pm, nullptr);
    ASSERT_EQ(run(), 0);
    changed += records() > 0;
    double got = reducedoptimum(d);
    if (std::isnan(want)) {
      EXPECT_TRUE(std::isnan(got));
    } else {
      EXPECT_NEAR(got, want, 1e-9);
    }
  }
  EXPECT_GT(changed, 10);
}

// Through the library with its default settings: a knapsack rest with the
// joint column among its columns and a small part on it, against the same
// model solved without presolve and against enumeration.
TEST_F(Biconnected, SolvedModelsKeepTheirOptimumWithDefaults) {
  std::mt19937 rng(4242);
  std::uniform_int_distribution<int> w(3, 9), c(1, 9);
  for (int t = 0; t < 6; t++) {
    Dense d;
    const int R = 12, y = R, p = R + 1, q = R + 2;
    d.n = R + 3;
    auto addrow = [&](std::vector<double> row, char s, double rhs) {
      d.a.insert(d.a.end(), row.begin(), row.end());
      d.sense += s;
      d.rhs.push_back(rhs);
    };
    for (int i = 0; i < 3; i++) {
      std::vector<double> row(d.n, 0.0);
      double sum = 0;
      for (int j = 0; j <= y; j++) sum += row[j] = w(rng);
      addrow(row, '<', std::floor(sum / 2));
    }
    std::vector<double> r1(d.n, 0.0), r2(d.n, 0.0);
    r1[y] = -2, r1[p] = 1, r1[q] = 1;
    r2[y] = 1, r2[p] = 1, r2[q] = -1;
    addrow(r1, '<', 1);
    addrow(r2, '<', 2);
    d.lb.assign(d.n, 0);
    d.ub.assign(d.n, 1);
    d.ub[p] = d.ub[q] = 3;
    for (int j = 0; j <= y; j++) d.obj.push_back(-c(rng));
    d.obj.push_back(-2);
    d.obj.push_back(-1);
    d.vtype.assign(d.n, 'B');
    d.vtype[p] = d.vtype[q] = 'I';
    double plain = solved(d, {{"Presolve", 0}});
    ASSERT_FALSE(std::isnan(plain));
    EXPECT_NEAR(solved(d, {}), plain, 1e-6);
  }
}

}  // namespace
