// Columns switched by a binary, the perspective split of their diagonal
// objective terms (checked to keep the objective of every feasible point
// of a grid, with the new column at the value its rows force) and the
// root test of the gap the split would close.
#include <cmath>
#include <vector>

#include "presolve/presolverec.h"
#include "presolve/switchedcols.h"
#include "qformfixture.h"

namespace {

using tvktest::Col;

struct Row {
  std::vector<int> ind;
  std::vector<double> val;
  char sense;
  double rhs;
};

struct SwitchTest : tvktest::QFormModel {
  void make(const std::vector<Col> &cols, const std::vector<Row> &rows, int sense = 1) {
    build(cols, sense);
    for (const Row &r : rows) row(r.ind, r.val, r.sense, r.rhs);
    update();
  }
};

TEST_F(SwitchTest, FindsSwitchAndOnRange) {
  // Column 0 and 1 are binaries, column 2 is the candidate x.
  struct Case {
    const char *what;
    Col x;
    std::vector<Row> rows;
    int sw;
    double lo, up;
  };
  const Case cases[] = {
      {"both ends", {0, 5, 'C'}, {{{2, 0}, {1, -5}, '<', 0}, {{2, 0}, {-1, 2}, '<', 0}}, 0, 2, 5},
      {"upper end, x >= 0", {0, 5, 'C'}, {{{2, 0}, {1, -5}, '<', 0}}, 0, 0, 5},
      {"upper end, x may be negative", {-1, 5, 'C'}, {{{2, 0}, {1, -5}, '<', 0}}, -1, 0, 0},
      {"lower end, x <= 0", {-3, 0, 'C'}, {{{2, 0}, {-1, -3}, '<', 0}}, 0, -3, 0},
      {"scaled integer row", {0, 5, 'I'}, {{{0, 2}, {-10, 2}, '<', 0}}, 0, 0, 5},
      {"non-zero right-hand side", {0, 5, 'C'}, {{{2, 0}, {1, -5}, '<', 1}}, -1, 0, 0},
      {"three entries", {0, 5, 'C'}, {{{2, 0, 1}, {1, -5, 1}, '<', 0}}, -1, 0, 0},
      {"equality", {0, 5, 'C'}, {{{2, 0}, {1, -5}, '=', 0}}, -1, 0, 0},
      {"later binary wins", {0, 5, 'C'}, {{{2, 0}, {1, -5}, '<', 0}, {{2, 1}, {1, -4}, '<', 0}}, 1, 0, 4},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    make({{0, 1, 'B'}, {0, 1, 'B'}, c.x}, c.rows);
    std::vector<int> sw(3, 7);
    std::vector<double> lo(3), up(3);
    ASSERT_EQ(tvk::findswitchedcols(model, sw.data(), lo.data(), up.data()), 0);
    EXPECT_EQ(sw[0], -1);
    EXPECT_EQ(sw[1], -1);
    EXPECT_EQ(sw[2], c.sw);
    if (c.sw >= 0) {
      EXPECT_DOUBLE_EQ(lo[2], c.lo);
      EXPECT_DOUBLE_EQ(up[2], c.up);
    }
    std::vector<int> only(3, 7);
    ASSERT_EQ(tvk::findswitchedcols(model, only.data(), nullptr, nullptr), 0);
    EXPECT_EQ(only, sw);
  }
}

// A binary that switches a binary is no switch.
TEST_F(SwitchTest, BinariesAreNotSwitched) {
  make({{0, 1, 'B'}, {0, 1, 'B'}}, {{{1, 0}, {1, -1}, '<', 0}});
  std::vector<int> sw(2, 7);
  ASSERT_EQ(tvk::findswitchedcols(model, sw.data(), nullptr, nullptr), 0);
  EXPECT_EQ(sw, (std::vector<int>{-1, -1}));
}

struct SplitCase {
  const char *what;
  std::vector<Col> cols;  // column 0 the binary, 1 the switched x, 2 a partner
  std::vector<Row> rows;
  std::vector<int> qrow, qcol;
  std::vector<double> qval;  // user form
  int sense;
  std::vector<double> xs;    // values of x with b = 1 (x = 0 with b = 0)
};

// The objective of every feasible point is kept: y takes the value the
// new rows force, and the point stays feasible.
TEST_F(SwitchTest, SplitKeepsObjectiveOfFeasiblePoints) {
  const SplitCase cases[] = {
      {"on-range [2, 5], minimise",
       {{0, 1, 'B', 2}, {0, 5, 'C', 1}},
       {{{1, 0}, {1, -5}, '<', 0}, {{1, 0}, {-1, 2}, '<', 0}},
       {1},
       {1},
       {3},
       1,
       {2, 2.5, 3.75, 5}},
      {"on-range [2, 5], maximise",
       {{0, 1, 'B', -2}, {0, 5, 'C', 1}},
       {{{1, 0}, {1, -5}, '<', 0}, {{1, 0}, {-1, 2}, '<', 0}},
       {1},
       {1},
       {-3},
       -1,
       {2, 3, 5}},
      {"on-range [-5, -2]",
       {{0, 1, 'B', 1}, {-5, 0, 'C', -1}},
       {{{1, 0}, {-1, -5}, '<', 0}, {{1, 0}, {1, 2}, '<', 0}},
       {1},
       {1},
       {0.5},
       1,
       {-5, -3.5, -2}},
      {"on-range [2, 5], x without upper bound",
       {{0, 1, 'B', 2}, {0, 1e30, 'C', 1}},
       {{{1, 0}, {1, -5}, '<', 0}, {{1, 0}, {-1, 2}, '<', 0}},
       {1},
       {1},
       {3},
       1,
       {2, 4, 5}},
      {"on-range [-5, -2], x without lower bound",
       {{0, 1, 'B', 1}, {-1e30, 0, 'C', -1}},
       {{{1, 0}, {-1, -5}, '<', 0}, {{1, 0}, {1, 2}, '<', 0}},
       {1},
       {1},
       {0.5},
       1,
       {-5, -2}},
      {"in a product of the objective",
       {{0, 1, 'B'}, {0, 5, 'C', 1}, {-1, 1, 'C'}},
       {{{1, 0}, {1, -5}, '<', 0}},
       {1, 1, 2},
       {1, 2, 2},
       {1, 0.5, 1},
       1,
       {0.5, 2, 5}},
  };
  for (const SplitCase &c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    make(c.cols, c.rows, c.sense);
    ASSERT_EQ(TVKaddqpterms(mh, static_cast<int>(c.qval.size()), c.qrow.data(), c.qcol.data(), c.qval.data()), 0);
    update();
    const int n = pd()->numvars;
    std::vector<std::vector<double>> points;
    for (double w : {-1.0, 0.5}) {
      std::vector<double> p(n, w);
      p[0] = 0;
      p[1] = 0;
      points.push_back(p);
      for (double x : c.xs) {
        p[0] = 1;
        p[1] = x;
        points.push_back(p);
      }
    }
    std::vector<double> before;
    for (const auto &p : points) {
      ASSERT_TRUE(rowsfeasible(p) && boundsfeasible(p));
      before.push_back(storedobj(p));
    }
    tvk::PresolveRec rec{};
    ASSERT_EQ(tvk::splitqobjperspective(model, &rec, nullptr), 0);
    EXPECT_EQ(rec.reformulated, 1);
    ASSERT_EQ(pd()->numvars, n + 1);
    // Column y follows from the linking equality, the first new row.
    const tvk::RowMatrix *rm = nullptr;
    ASSERT_EQ(tvk::getrowmatrix(menv(), model->pdata, &rm), 0);
    const int link = static_cast<int>(c.rows.size());
    ASSERT_EQ(pd()->sense[link], '=');
    for (size_t k = 0; k < points.size(); k++) {
      std::vector<double> p = points[k];
      p.push_back(0.0);
      double a = 0.0, ay = 0.0;
      for (int64_t e = rm->rowbeg[link]; e < rm->rowend[link]; e++)
        if (rm->rowind[e] == n) ay = rm->rowval[e];
        else a += rm->rowval[e] * p[rm->rowind[e]];
      p[n] = (pd()->rhs[link] - a) / ay;
      EXPECT_TRUE(rowsfeasible(p) && boundsfeasible(p)) << k;
      EXPECT_NEAR(storedobj(p), before[k], 1e-9) << k;
      // Any other value of y is cut off (x = y + e*b is an equality).
      p[n] += 0.25;
      EXPECT_FALSE(rowsfeasible(p) && boundsfeasible(p)) << k;
    }
    for (int t = 0; t < pd()->numqnz; t++) EXPECT_NE(pd()->qval[t], 0.0);
    // No new row carries an infinite coefficient.
    for (int r = link; r < pd()->numconstrs; r++)
      for (int64_t e = rm->rowbeg[r]; e < rm->rowend[r]; e++) EXPECT_LT(std::fabs(rm->rowval[e]), 1e6) << r;
  }
}

// On-range [2, 5] of x with 3*x^2 (stored 6): y = x - 2b with y <= 3b.
TEST_F(SwitchTest, SplitRowsOfTheEdgeCase) {
  make({{0, 1, 'B'}, {0, 5, 'C'}}, {{{1, 0}, {1, -5}, '<', 0}, {{1, 0}, {-1, 2}, '<', 0}});
  const int one = 1;
  const double three = 3.0;
  ASSERT_EQ(TVKaddqpterms(mh, 1, &one, &one, &three), 0);
  update();
  ASSERT_EQ(tvk::splitqobjperspective(model, nullptr, nullptr), 0);
  const tvk::ProblemData *p = pd();
  ASSERT_EQ(p->numvars, 3);
  EXPECT_EQ(p->lb[2], 0.0);
  EXPECT_EQ(p->ub[2], 3.0);
  EXPECT_DOUBLE_EQ(p->obj[2], 12.0);  // l*F = 2*6
  EXPECT_DOUBLE_EQ(p->obj[0], 12.0);  // F*l^2/2
  ASSERT_EQ(p->numqnz, 1);
  EXPECT_EQ(p->qrow[0], 2);
  EXPECT_DOUBLE_EQ(p->qval[0], 6.0);
  ASSERT_EQ(p->numconstrs, 4);
  EXPECT_EQ(p->sense[3], '<');
  EXPECT_EQ(p->rhs[3], 0.0);
}

TEST_F(SwitchTest, WeakSplitAmountsLeaveTermsAlone) {
  struct Case {
    const char *what;
    std::vector<int> qrow, qcol;
    std::vector<double> qval;
  };
  const Case cases[] = {
      // x^2 + 2xw + w^2 = (x + w)^2: no part of x's diagonal may move.
      {"singular with a product", {1, 1, 2}, {1, 2, 2}, {1, 2, 1}},
      // The whole diagonal may move, but it is below 1e-4.
      {"tiny diagonal", {1}, {1}, {4e-5}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    make({{0, 1, 'B'}, {0, 5, 'C'}, {-1, 1, 'C'}}, {{{1, 0}, {1, -5}, '<', 0}, {{1, 0}, {-1, 2}, '<', 0}});
    ASSERT_EQ(TVKaddqpterms(mh, static_cast<int>(c.qval.size()), c.qrow.data(), c.qcol.data(), c.qval.data()), 0);
    update();
    const int nq = pd()->numqnz;
    tvk::PresolveRec rec{};
    ASSERT_EQ(tvk::splitqobjperspective(model, &rec, nullptr), 0);
    EXPECT_EQ(pd()->numvars, 3);
    EXPECT_EQ(pd()->numqnz, nq);
    EXPECT_EQ(rec.reformulated, 0);
  }
}

struct GapCase {
  const char *what;
  int binaries, terms;
  double e, objval;
  int worth;
};

// terms switched columns x_k <= 5*b_k with 3*x_k^2 (stored 6) at x = 2 and
// b = e: each adds 4*(1 - e)/e*6 to the gap.
TEST_F(SwitchTest, PerspectiveGapTest) {
  const GapCase cases[] = {
      {"three terms, gap 72 against 1.01", 15, 3, 0.5, 100, 1},
      {"gap 72 against 100.01", 15, 3, 0.5, 1e4, 0},
      {"fourteen binaries", 14, 3, 0.5, 0, 0},
      {"two terms", 15, 2, 0.5, 0, 0},
      {"integral switch values", 15, 3, 1e-6, 0, 0},
  };
  for (const GapCase &c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    std::vector<Col> cols(c.binaries, Col{0, 1, 'B'});
    std::vector<Row> rows;
    for (int k = 0; k < c.terms; k++) {
      cols.push_back(Col{0, 5, 'C'});
      rows.push_back(Row{{c.binaries + k, k}, {1, -5}, '<', 0});
    }
    make(cols, rows);
    std::vector<double> point(cols.size(), 0.0);
    for (int k = 0; k < c.terms; k++) {
      const int x = c.binaries + k;
      const double three = 3.0;
      ASSERT_EQ(TVKaddqpterms(mh, 1, &x, &x, &three), 0);
      point[k] = c.e;
      point[x] = 2.0;
    }
    update();
    int worth = -1;
    ASSERT_EQ(tvk::perspectivegaptest(model, point.data(), &worth, nullptr, c.objval), 0);
    EXPECT_EQ(worth, c.worth);
  }
}

}  // namespace
