// The conversion of quadratic constraints for the mixed-integer search:
// linearisable rows become linear rows on product columns, equalities that
// cannot be linearised fail without NonConvex, non-convex forms fail or are
// split into product columns, and a binary MIQP becomes a MILP with the
// optimum of a brute-force enumeration.
#include <cmath>
#include <vector>

#include "model/pdata.h"
#include "presolve/qcpconvert.h"
#include "qformfixture.h"

namespace {

using tvktest::Col;

struct ConvertTest : tvktest::QFormModel {
  int moved = -1, added = -1;
  void qc(std::vector<int> r, std::vector<int> c, std::vector<double> v, std::vector<int> li, std::vector<double> lv,
          char sense, double rhs) {
    ASSERT_EQ(TVKaddqconstr(mh, static_cast<int>(li.size()), li.data(), lv.data(), static_cast<int>(r.size()),
                            r.data(), c.data(), v.data(), sense, rhs, nullptr),
              0);
  }
  int convert(int effort = 0) {
    update();
    int rc = tvk::convertqconstrs(model, effort, &moved, &added, nullptr);
    if (rc == 0) update();
    return rc;
  }
};

// 3*x*y <= 5, x binary, y in [0, 10]: one product column z = s*x*y (s the
// scale the column takes from its coefficient, bounds [0, 10 s]) and a
// linear row; at z = s*x*y the rows hold exactly when 3xy <= 5, and a
// column value below the product is refused.
TEST_F(ConvertTest, BinaryTimesBoundedIsOneProductColumn) {
  build({{0, 1, 'B'}, {0, 10, 'C'}});
  qc({0}, {1}, {3}, {}, {}, '<', 5);
  ASSERT_EQ(convert(), 0);
  EXPECT_EQ(pd()->numqconstrs, 0);
  ASSERT_EQ(pd()->numvars, 3);
  EXPECT_EQ(pd()->lb[2], 0.0);
  ASSERT_GT(pd()->ub[2], 0.0);
  const double s = pd()->ub[2] / 10.0;
  EXPECT_EQ(moved, 0);
  EXPECT_EQ(added, 0);
  for (double x : {0.0, 1.0})
    for (double y : {0.0, 1.0, 5.0 / 3.0, 2.0, 10.0}) {
      const double p = s * x * y;
      EXPECT_EQ(rowsfeasible({x, y, p}) && boundsfeasible({x, y, p}), 3 * x * y <= 5 + 1e-9) << x << " " << y;
      if (x * y >= 0.5) {
        EXPECT_FALSE(rowsfeasible({x, y, p - 0.5 * s})) << x << " " << y;
      }
    }
}

struct FailCase {
  const char *what;
  int nonconvex, preqlin;
  char sense;
  std::vector<int> r, c;
  std::vector<double> v;
  double rhs;
  bool objective;  // the terms go to the objective instead
  int result;
};

// Forms the conversion must refuse with the user's settings.
TEST_F(ConvertTest, RefusedForms) {
  const FailCase cases[] = {
      {"circle equality", 0, -1, '=', {0, 1}, {0, 1}, {1, 1}, 1, false, TVK_ERROR_QCP_EQUALITY_CONSTRAINT},
      {"indefinite inequality", 0, -1, '<', {0}, {1}, {1}, 1, false, TVK_ERROR_Q_NOT_PSD},
      {"concave square", 0, 0, '<', {0, 1}, {0, 1}, {-1, 1}, 1, false, TVK_ERROR_Q_NOT_PSD},
      {"indefinite objective", 0, -1, '<', {0}, {1}, {1}, 0, true, TVK_ERROR_Q_NOT_PSD},
  };
  for (const FailCase &c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    build({{-2, 2, 'C'}, {-2, 2, 'C'}});
    setparam("NonConvex", c.nonconvex);
    setparam("PreQLinearize", c.preqlin);
    if (c.objective) {
      ASSERT_EQ(TVKaddqpterms(mh, static_cast<int>(c.r.size()), c.r.data(), c.c.data(), c.v.data()), 0);
    } else {
      qc(c.r, c.c, c.v, {}, {}, c.sense, c.rhs);
    }
    EXPECT_EQ(convert(), c.result);
  }
}

// With NonConvex 2 a product of two continuous columns gets a defining
// product column; the row becomes linear.
TEST_F(ConvertTest, NonConvexProductOfContinuousColumns) {
  build({{-2, 2, 'C'}, {-2, 2, 'C'}, {0, 4, 'C'}});
  setparam("NonConvex", 2);
  qc({0, 0}, {1, 0}, {1, 1}, {2}, {1}, '<', 3);  // x*y + x^2 + z <= 3
  ASSERT_EQ(convert(), 0);
  // The linear row with product columns; no quadratic constraint remains
  // with a product of continuous columns.
  const tvk::ProblemData *p = pd();
  for (int c = 0; c < p->numqconstrs; c++)
    for (int k = p->qcqbeg[c]; k < p->qcqbeg[c + 1]; k++)
      EXPECT_FALSE(p->qcqrow[k] == 0 && p->qcqcol[k] == 1 && p->qcqval[k] != 0) << "constraint " << c;
  EXPECT_GT(p->numvars, 3);
}

// A binary MIQP: min x0 x1 - 2 x1 x2 + 3 x0 x2 - x0 - x1 - x2 subject to
// 2 x0 x2 + x1 x3 - x3 <= 1 and x0 + x1 + x2 + x3 >= 2 over binaries.
// With PreQLinearize -1 it becomes a MILP whose optimum is the brute-force
// optimum of the original.
TEST_F(ConvertTest, BinaryMiqpBecomesMilpWithTheSameOptimum) {
  build({{0, 1, 'B', -1}, {0, 1, 'B', -1}, {0, 1, 'B', -1}, {0, 1, 'B', 0}});
  row({0, 1, 2, 3}, {1, 1, 1, 1}, '>', 2);
  qc({0, 1}, {2, 3}, {2, 1}, {3}, {-1}, '<', 1);
  std::vector<int> qr = {0, 1, 0}, qcl = {1, 2, 2};
  std::vector<double> qv = {1, -2, 3};
  ASSERT_EQ(TVKaddqpterms(mh, 3, qr.data(), qcl.data(), qv.data()), 0);
  double best = 1e100;
  for (int m = 0; m < 16; m++) {
    double x[4];
    for (int j = 0; j < 4; j++) x[j] = (m >> j) & 1;
    if (x[0] + x[1] + x[2] + x[3] < 2) continue;
    if (2 * x[0] * x[2] + x[1] * x[3] - x[3] > 1) continue;
    best = std::min(best, x[0] * x[1] - 2 * x[1] * x[2] + 3 * x[0] * x[2] - x[0] - x[1] - x[2]);
  }
  ASSERT_EQ(convert(), 0);
  EXPECT_EQ(pd()->numqconstrs, 0);
  EXPECT_EQ(pd()->numqnz, 0);
  ASSERT_EQ(TVKoptimize(mh), 0);
  int status = 0;
  ASSERT_EQ(TVKgetintattr(mh, "Status", &status), 0);
  ASSERT_EQ(status, TVK_OPTIMAL);
  double obj = 0;
  ASSERT_EQ(TVKgetdblattr(mh, "ObjVal", &obj), 0);
  EXPECT_NEAR(obj, best, 1e-6);
}

// With PreQLinearize 0 the convex (b0 + b1)^2 + z <= 2 stays quadratic; the
// non-convex b0*b1 <= 0.5 is either convexified on its binary diagonal
// (b^2 = b) or linearised: either way the binary points it admits stay.
TEST_F(ConvertTest, NoLinearisationKeepsConvexConstraint) {
  build({{0, 1, 'B'}, {0, 1, 'B'}, {0, 3, 'C'}});
  setparam("PreQLinearize", 0);
  qc({0, 0, 1}, {0, 1, 1}, {1, 2, 1}, {2}, {1}, '<', 2);
  ASSERT_EQ(convert(), 0);
  EXPECT_EQ(pd()->numqconstrs, 1);
  EXPECT_EQ(pd()->numvars, 3);
  for (int nonconvex : {2, 0}) {
    SCOPED_TRACE(nonconvex);
    TearDown();
    SetUp();
    build({{0, 1, 'B'}, {0, 1, 'B'}});
    setparam("PreQLinearize", 0);
    setparam("NonConvex", nonconvex);
    qc({0}, {1}, {1}, {}, {}, '<', 0.5);
    ASSERT_EQ(convert(), 0);
    const tvk::ProblemData *p = pd();
    for (int a = 0; a < 2; a++)
      for (int b = 0; b < 2; b++) {
        std::vector<double> x(p->numvars, 0.0);
        x[0] = a, x[1] = b;
        for (int j = 2; j < p->numvars; j++) x[j] = p->ub[j] * a * b;  // a product column
        bool ok = rowsfeasible(x) && boundsfeasible(x);
        for (int c = 0; c < p->numqconstrs; c++) {
          double v = 0;
          for (int k = p->qclbeg[c]; k < p->qclbeg[c + 1]; k++) v += p->qclval[k] * x[p->qclind[k]];
          for (int k = p->qcqbeg[c]; k < p->qcqbeg[c + 1]; k++) v += p->qcqval[k] * x[p->qcqrow[k]] * x[p->qcqcol[k]];
          ok = ok && v <= p->qcrhs[c] + 1e-9;
        }
        EXPECT_EQ(ok, a * b <= 0.5) << a << b;
      }
  }
}

// A single product with a linear term is a bilinear constraint.
TEST_F(ConvertTest, OneProductRowIsBilinear) {
  build({{-2, 2, 'C'}, {-2, 2, 'C'}, {0, 4, 'C'}});
  setparam("NonConvex", 2);
  qc({0}, {1}, {1}, {2}, {-1}, '<', 0);
  ASSERT_EQ(convert(), 0);
  EXPECT_EQ(pd()->numqconstrs, 0);
  EXPECT_EQ(pd()->numbilinear, 1);
}

// Six squares and a linear term, PreMIQCPForm at its default: the row
// becomes linear on columns z_k >= g x_k^2 (each defined by a square
// constraint); at the smallest such z the linear row holds exactly when
// the original constraint does.
TEST_F(ConvertTest, DiagonalConstraintInExtendedForm) {
  std::vector<Col> cols(6, {-2, 2, 'C'});
  cols.push_back({0, 3, 'C'});
  build(cols);
  qc({0, 1, 2, 3, 4, 5}, {0, 1, 2, 3, 4, 5}, {1, 1, 1, 1, 1, 2}, {6}, {1}, '<', 4);
  ASSERT_EQ(convert(), 0);
  const tvk::ProblemData *p = pd();
  ASSERT_EQ(p->numvars, 13);
  ASSERT_EQ(p->numqconstrs, 6);
  ASSERT_EQ(p->numconstrs, 1);
  const double pts[][7] = {{1, 1, 1, 0, 0, 0, 1},     {1, 1, 1, 0, 0, 0, 1.1},  {0, 0, 0, 0, 0, 1.4, 0},
                           {0, 0, 0, 0, 0, 1.5, 0},   {2, 0, 0, 0, 0, 0, 0},    {-1, 1, -1, 0.5, 0, 0, 0.7},
                           {-1, 1, -1, 0.5, 0, 0, 0.8}, {0, 0, 0, 0, 0, 0, 3}};
  for (const auto &pt : pts) {
    std::vector<double> x(pt, pt + 7);
    x.resize(13, 0.0);
    for (int c = 0; c < 6; c++) {
      ASSERT_EQ(p->qclbeg[c + 1] - p->qclbeg[c], 1);
      ASSERT_EQ(p->qcqbeg[c + 1] - p->qcqbeg[c], 1);
      const int z = p->qclind[p->qclbeg[c]], j = p->qcqrow[p->qcqbeg[c]];
      x[z] = -p->qcqval[p->qcqbeg[c]] * x[j] * x[j] / p->qclval[p->qclbeg[c]];
    }
    double orig = pt[6] - 4;
    for (int j = 0; j < 6; j++) orig += (j == 5 ? 2 : 1) * pt[j] * pt[j];
    EXPECT_EQ(rowsfeasible(x, 1e-9) && boundsfeasible(x, 1e-9), orig <= 1e-9) << orig;
  }
}

// Linearisable constraints beside a convex objective on a continuous
// column: the constraint becomes linear, the objective x^2 stays quadratic
// (it cannot be linearised).
TEST_F(ConvertTest, ConvexContinuousObjectiveBesideLinearisableRows) {
  build({{0, 1, 'B'}, {-3, 3, 'C'}});
  qc({0}, {1}, {2}, {}, {}, '<', 1);
  int r = 1, c = 1;
  double v = 1;
  ASSERT_EQ(TVKaddqpterms(mh, 1, &r, &c, &v), 0);
  ASSERT_EQ(convert(), 0);
  EXPECT_EQ(pd()->numqconstrs, 0);
  EXPECT_EQ(pd()->numqnz, 1);
  EXPECT_EQ(moved, 0);
}

}  // namespace
