// Convexity verdicts of the conversion of quadratic constraints for the
// mixed-integer search, and the cone rewrites on new columns: on a grid of
// points of the original columns, the original constraint holds exactly
// when the converted model (kept quadratic constraints, defining rows, new
// column bounds and SOS1 pairs) holds at the point extended by the values
// the defining rows give the new columns.
#include <cmath>
#include <vector>

#include "model/pdata.h"
#include "presolve/qcconvex.h"
#include "presolve/qcpconvert.h"
#include "qformfixture.h"

namespace {

using tvktest::Col;

struct Term {
  int i, j;
  double q;
};

struct ConvexTest : tvktest::QFormModel {
  int n0 = 0;
  std::vector<Term> terms;
  std::vector<std::pair<int, double>> lin;
  double rhs = 0;

  void qc(std::vector<Term> t, std::vector<std::pair<int, double>> l, double b) {
    terms = t, lin = l, rhs = b;
    std::vector<int> r, c, li;
    std::vector<double> v, lv;
    for (const Term &x : t) r.push_back(x.i), c.push_back(x.j), v.push_back(x.q);
    for (auto &p : l) li.push_back(p.first), lv.push_back(p.second);
    ASSERT_EQ(TVKaddqconstr(mh, static_cast<int>(li.size()), li.data(), lv.data(), static_cast<int>(r.size()),
                            r.data(), c.data(), v.data(), '<', b, nullptr),
              0);
    update();
    n0 = pd()->numvars;
  }
  int convert() {
    int moved = -1, added = -1;
    int rc = tvk::convertqconstrs(model, 0, &moved, &added, nullptr);
    if (rc == 0) update();
    return rc;
  }
  bool original(const std::vector<double> &x) const {
    double a = 0;
    for (const Term &t : terms) a += t.q * x[t.i] * x[t.j];
    for (auto &p : lin) a += p.second * x[p.first];
    return a <= rhs + 1e-9;
  }
  // New columns from the defining rows: a row with one unknown new column
  // gives its value; a row with two (the split A = p - q) gives p, q.
  std::vector<double> extend(std::vector<double> x) {
    const tvk::ProblemData *p = pd();
    x.resize(p->numvars, NAN);
    const tvk::RowMatrix *rm = nullptr;
    EXPECT_EQ(tvk::getrowmatrix(model->env, model->pdata, &rm), 0);
    for (int pass = 0; pass < 4; pass++)
      for (int r = 0; r < p->numconstrs; r++) {
        double s = 0;
        std::vector<std::pair<int, double>> unk;
        for (int64_t k = rm->rowbeg[r]; k < rm->rowend[r]; k++) {
          int j = rm->rowind[k];
          if (std::isnan(x[j])) unk.push_back({j, rm->rowval[k]});
          else s += rm->rowval[k] * x[j];
        }
        const double b = p->rhs[r] - s;  // sum unk = b
        if (unk.size() == 1) x[unk[0].first] = b / unk[0].second;
        if (unk.size() == 2 && unk[0].second == -1 && unk[1].second == 1) {
          x[unk[0].first] = std::max(-b, 0.0);
          x[unk[1].first] = std::max(b, 0.0);
        }
      }
    return x;
  }
  bool qcfeasible(const std::vector<double> &x) const {
    const tvk::ProblemData *p = pd();
    for (int c = 0; c < p->numqconstrs; c++) {
      double a = 0;
      for (int k = p->qclbeg[c]; k < p->qclbeg[c + 1]; k++) a += p->qclval[k] * x[p->qclind[k]];
      for (int k = p->qcqbeg[c]; k < p->qcqbeg[c + 1]; k++) a += p->qcqval[k] * x[p->qcqrow[k]] * x[p->qcqcol[k]];
      if (a > p->qcrhs[c] + 1e-7) return false;
    }
    return true;
  }
  bool converted(const std::vector<double> &x0) {
    std::vector<double> x = extend(x0);
    for (double v : x)
      if (std::isnan(v)) return false;
    return rowsfeasible(x, 1e-7) && boundsfeasible(x, 1e-7) && sosfeasible(x) && qcfeasible(x);
  }
  // Every grid point of the first n0 columns (within their bounds).
  void sameset(const std::vector<std::vector<double>> &grid) {
    std::vector<double> x(grid.size());
    std::vector<size_t> at(grid.size(), 0);
    for (;;) {
      for (size_t c = 0; c < grid.size(); c++) x[c] = grid[c][at[c]];
      EXPECT_EQ(converted(x), original(x)) << "at " << x[0] << " " << x[1] << " " << (x.size() > 2 ? x[2] : 0);
      size_t c = 0;
      while (c < grid.size() && ++at[c] == grid[c].size()) at[c++] = 0;
      if (c == grid.size()) break;
    }
  }
};

struct VerdictCase {
  const char *what;
  std::vector<Col> cols;
  std::vector<Term> terms;
  std::vector<std::pair<int, double>> lin;
  double rhs;
  int nonconvex;  // NonConvex parameter
  int result;
  int keptqc;     // quadratic constraints left on success
};

// Which forms stay quadratic, which fail: PSD forms, the negative-square and
// product cones, a square whose column takes both signs, an indefinite
// product of free columns.
TEST_F(ConvexTest, Verdicts) {
  const std::vector<Col> xyz = {{-5, 5, 'C'}, {-5, 5, 'C'}, {0, 5, 'C'}};
  const VerdictCase cases[] = {
      {"PSD form", xyz, {{0, 0, 1}, {0, 1, 1}, {1, 1, 1}}, {{2, 1}}, 4, 0, 0, 1},
      {"negative-square cone", xyz, {{0, 0, 1}, {1, 1, 1}, {2, 2, -1}}, {}, 0, 0, 0, 1},
      {"square head of both signs", {{-5, 5, 'C'}, {-5, 5, 'C'}, {-1, 1, 'C'}}, {{0, 0, 1}, {1, 1, 1}, {2, 2, -1}},
       {}, 0, 0, TVK_ERROR_Q_NOT_PSD, 0},
      {"product cone", {{-5, 5, 'C'}, {0, 5, 'C'}, {0, 5, 'C'}}, {{0, 0, 1}, {1, 2, -2}}, {}, 0, 0, 0, 1},
      {"indefinite product", {{-5, 5, 'C'}, {-5, 5, 'C'}}, {{0, 1, 1}}, {}, 1, 0, TVK_ERROR_Q_NOT_PSD, 0},
  };
  for (const VerdictCase &c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    build(c.cols);
    setparam("NonConvex", c.nonconvex);
    qc(c.terms, c.lin, c.rhs);
    ASSERT_EQ(convert(), c.result);
    if (c.result) continue;
    EXPECT_EQ(pd()->numqconstrs, c.keptqc);
    std::vector<std::vector<double>> grid;
    for (const Col &col : c.cols) grid.push_back({col.lb, 0.5 * (col.lb + col.ub), col.ub, col.lb + 0.3});
    sameset(grid);
  }
}

// x - z + x z <= 0 with x, z >= 0 (x <= z / (1 + z)) is hyperbolic: it
// stays as it is, with no new column, and keeps its feasible set.
TEST_F(ConvexTest, HyperbolicConstraintIsKeptAsItIs) {
  build({{0, 5, 'C'}, {0, 5, 'C'}});
  qc({{0, 1, 1}}, {{0, 1}, {1, -1}}, 0);
  model->pdata->qcascones = 1;  // as the cone conversion leaves it
  ASSERT_EQ(convert(), 0);
  EXPECT_EQ(pd()->qcascones, 0);  // what is kept is not a cone
  EXPECT_EQ(pd()->numqconstrs, 1);
  EXPECT_EQ(pd()->numvars, n0);
  sameset({{0, 0.25, 0.5, 1, 5}, {0, 0.5, 1, 3, 5}});
}

// -2 t^2 + 4 t + x^2 + y^2 <= 1 with t >= 1: the head is shifted, t' = t - 1
// is defined by a row, and the rewritten cone admits exactly the points of
// the original constraint.
TEST_F(ConvexTest, ShiftedStandardHead) {
  build({{-3, 3, 'C'}, {-3, 3, 'C'}, {1, 6, 'C'}});
  qc({{0, 0, 1}, {1, 1, 1}, {2, 2, -2}}, {{2, 4}}, 1);
  ASSERT_EQ(convert(), 0);
  ASSERT_EQ(pd()->numqconstrs, 1);
  ASSERT_GT(pd()->numvars, n0);
  sameset({{-3, -1, 0, 1.5, 3}, {-3, 0, 2, 3}, {1, 1.5, 2, 3, 4.5, 6}});
}

// The symmetric triangle x*y - x*z + y*z <= 0 with x in [0, 1], y in
// [0, 10]: A = c (x - y + 2z) reaches -10c below and only 3c above, so |A|
// needs the bound max(hi, -lo); bounding it by |hi| cuts off (0, 10, 0).
TEST_F(ConvexTest, SymmetricTriangleKeepsPointsWithNegativeForm) {
  for (char ztype : {'C', 'B'}) {
    SCOPED_TRACE(ztype);
    TearDown();
    SetUp();
    build({{0, 1, 'C'}, {0, 10, 'C'}, {0, 1, ztype}});
    qc({{0, 1, 1}, {0, 2, -1}, {1, 2, 1}}, {}, 0);
    ASSERT_EQ(convert(), 0);
    ASSERT_EQ(pd()->numqconstrs, 1);
    EXPECT_EQ(pd()->numvars, n0 + 4);  // a = |A|, B', p, q
    EXPECT_EQ(pd()->numsos, ztype == 'B' ? 2 : 1);
    EXPECT_TRUE(converted({0, 10, 0}));
    EXPECT_TRUE(converted({1, 0, 1}));
    std::vector<double> zs = ztype == 'B' ? std::vector<double>{0, 1} : std::vector<double>{0, 0.25, 0.5, 1};
    sameset({{0, 0.2, 0.5, 1}, {0, 0.5, 2, 5, 10}, zs});
  }
}

// x^2 + y^2 - x*y + z*b <= 1 with b binary: the terms without the binary
// factor stay quadratic with an epigraph column w, z*b goes to a linear row.
TEST_F(ConvexTest, BinarySplit) {
  build({{-2, 2, 'C'}, {-2, 2, 'C'}, {0, 3, 'C'}, {0, 1, 'B'}});
  qc({{0, 0, 1}, {1, 1, 1}, {0, 1, -1}, {2, 3, 1}}, {}, 1);
  ASSERT_EQ(convert(), 0);
  ASSERT_EQ(pd()->numqconstrs, 1);
  const tvk::ProblemData *p = pd();
  EXPECT_EQ(p->qcqbeg[1] - p->qcqbeg[0], 3);
  for (int k = p->qcqbeg[0]; k < p->qcqbeg[1]; k++) EXPECT_NE(p->qcqcol[k], 3);
  ASSERT_EQ(p->qclbeg[1] - p->qclbeg[0], 1);
  EXPECT_EQ(p->qclval[0], -1.0);
  EXPECT_EQ(p->qcrhs[0], 0.0);
  // The epigraph column with the product column: w = x^2 + y^2 - xy, zb = z*b.
  const int w = p->qclind[0];
  for (double x : {-2.0, 0.0, 1.0})
    for (double y : {-1.0, 0.5, 2.0})
      for (double z : {0.0, 1.5, 3.0})
        for (double b : {0.0, 1.0}) {
          std::vector<double> pt(p->numvars, 0.0);
          pt[0] = x, pt[1] = y, pt[2] = z, pt[3] = b;
          pt[w] = x * x + y * y - x * y;
          for (int j = n0; j < p->numvars; j++)
            if (j != w) pt[j] = z * b;
          const bool orig = x * x + y * y - x * y + z * b <= 1 + 1e-9;
          EXPECT_EQ(rowsfeasible(pt, 1e-7) && boundsfeasible(pt, 1e-7) && qcfeasible(pt), orig)
              << x << " " << y << " " << z << " " << b;
        }
}

struct RewriteCase {
  const char *what;
  std::vector<Col> cols;
  std::vector<Term> terms;
  std::vector<std::pair<int, double>> lin;
  double rhs;
  int newcols;  // columns the rewrite defines
  std::vector<std::vector<double>> grid;
};

// Cone forms rewritten on new columns keep the feasible set: a rotated cone
// with a shifted factor (x^2 + 1 <= 2(t - 1)u), a star whose linear terms
// shift the common column (-(g + 1)(y1 + y2)), a product of two linear
// forms as a difference of squares (x(y - x) <= -1, and the same shifted,
// (x - 1)(y - x) <= -1), a binary linear term turned into a square.
TEST_F(ConvexTest, RewritesKeepTheFeasibleSet) {
  const RewriteCase cases[] = {
      {"rotated, shifted factor", {{-3, 3, 'C'}, {1, 5, 'C'}, {0, 5, 'C'}}, {{0, 0, 1}, {1, 2, -2}}, {{2, 2}}, -1, 1,
       {{-3, -1, 0, 2, 3}, {1, 1.5, 2, 4, 5}, {0, 0.5, 1, 3, 5}}},
      {"star, shifted centre", {{-3, 3, 'C'}, {0, 4, 'C'}, {0, 2, 'C'}, {0, 2, 'C'}},
       {{0, 0, 1}, {1, 2, -1}, {1, 3, -1}}, {{2, -1}, {3, -1}}, 0, 2,
       {{-3, -1, 0, 2}, {0, 1, 2.5, 4}, {0, 0.5, 2}, {0, 1, 2}}},
      {"star with a linear term on the centre", {{-3, 3, 'C'}, {0, 4, 'C'}, {0, 2, 'C'}, {0, 2, 'C'}},
       {{0, 0, 1}, {1, 2, -1}, {1, 3, -1}}, {{2, -1}, {3, -1}, {1, 2}}, -2, 2,
       {{-3, -1, 0, 1, 2}, {0, 1, 2.5, 4}, {0, 0.5, 1, 2}, {0, 1, 1.5, 2}}},
      {"two-variable form", {{0.5, 3, 'C'}, {-3, 0, 'C'}}, {{0, 1, 1}, {0, 0, -1}}, {}, -1, 2,
       {{0.5, 0.75, 1, 1.5, 2, 3}, {-3, -2, -1, -0.5, 0}}},
      {"two-variable form, shifted", {{1.5, 4, 'C'}, {-3, 0, 'C'}}, {{0, 1, 1}, {0, 0, -1}}, {{0, 1}, {1, -1}}, -1, 2,
       {{1.5, 1.75, 2, 2.5, 3, 4}, {-3, -2, -1, -0.5, 0}}},
      {"binary linear term as a square", {{-3, 3, 'C'}, {0, 1, 'B'}, {0, 4, 'C'}},
       {{0, 0, 1}, {2, 2, -1}}, {{1, 2}}, 0, 0, {{-3, -1, 0, 1, 3}, {0, 1}, {0, 1, 2, 3, 4}}},
  };
  for (const RewriteCase &c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    build(c.cols);
    qc(c.terms, c.lin, c.rhs);
    ASSERT_EQ(convert(), 0);
    EXPECT_EQ(pd()->numqconstrs, 1);
    EXPECT_EQ(pd()->numvars - n0, c.newcols);
    sameset(c.grid);
  }
}

}  // namespace
