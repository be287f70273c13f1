// McCormick rows of bilinear constraints checked on a grid of feasible
// points, their switched-off and cleaned-up forms, the classification of
// constraints that may be treated as equalities, the violation of the
// opposite side and the small tests of bilinear and square rows.
#include <cmath>
#include <string>
#include <vector>

#include "mip/mccormick.h"
#include "mipfixture.h"
#include "model/qconstr.h"

namespace {

struct Bilin : MipTest {
  // Columns x, y, z (bounds given) and one linear row, z <= 8 when asked,
  // else x <= 1e6; the bilinear constraints are added afterwards.
  TVKmodel *h = nullptr;
  void base(std::vector<double> lb, std::vector<double> ub, const char *vtype, std::vector<double> obj = {},
            bool zrow = false) {
    std::vector<double> a = zrow ? std::vector<double>{0, 0, 1} : std::vector<double>{1, 0, 0};
    h = load(1, 3, a, "<", {zrow ? 8.0 : 1e6}, obj, lb, ub, vtype);
  }
  // a x + b y + e z + d x1 x2 (sense) c.
  void add(double a, double b, double e, int x1, int x2, double d, char sense, double c) {
    std::vector<int> ind;
    std::vector<double> val;
    if (a != 0) ind.push_back(0), val.push_back(a);
    if (b != 0) ind.push_back(1), val.push_back(b);
    if (e != 0) ind.push_back(2), val.push_back(e);
    ASSERT_EQ(tvk::addconstrinternal(M(h)->env, M(h), static_cast<int>(ind.size()), ind.data(), val.data(), x1, x2,
                                     sense, d, c, nullptr, 0),
              0);
    ASSERT_EQ(TVKupdatemodel(h), 0);
  }
  const tvk::ProblemData *pd() { return M(h)->pdata; }
};

struct Rows {
  int present[4];
  double xc[4], yc[4], rel[4], rhs[4];
};

Rows rowsof(const tvk::Model *m, const double *lb, const double *ub, int k, double a, double b, int reverse = 0) {
  Rows r{};
  EXPECT_EQ(tvk::mccormickrows(m, lb, ub, k, r.present, r.xc, r.yc, r.rel, r.rhs, a, b, reverse), 0);
  return r;
}

// Every formed row holds at every point of a grid over the box at which
// the constraint a x + b y + z + d x1 x2 (sense) c holds, with z solved for.
TEST_F(Bilin, RowsHoldAtEveryFeasiblePointOfTheBox) {
  struct Case {
    double a, b, d;
    int x1, x2;
    char sense;
    double c, lx, ux, ly, uy;
  };
  const Case cases[] = {
      {1, -2, 3, 0, 1, '<', 4, -1, 2, 0, 3},  {0, 1, -2, 0, 1, '>', -1, 0, 4, -2, 1},
      {2, 0, 1.5, 0, 1, '=', 0, -3, 1, -1, 2}, {-1, 0, 2, 0, 0, '>', 1, -2, 3, -2, 3},
      {1, 0, -1, 0, 0, '<', 2, -1, 2, -1, 2},  {0, 0, 1, 0, 0, '=', 3, 0, 2, 0, 2},
      {0.5, 1, -0.5, 0, 1, '=', 1, 1, 4, 0, 5},
  };
  for (const Case &t : cases) {
    SCOPED_TRACE(std::string(1, t.sense) + " d=" + std::to_string(t.d));
    base({t.lx, t.ly, -1e30}, {t.ux, t.uy, 1e30}, "CCC");
    double b = t.x1 == t.x2 ? 0 : t.b;
    add(t.a, b, 1, t.x1, t.x2, t.d, t.sense, t.c);
    const double *lb = pd()->lb, *ub = pd()->ub;
    Rows r = rowsof(M(h), lb, ub, 0, t.a, b);
    int formed = 0;
    for (int q = 0; q < 4; q++) formed += r.present[q] && r.rel[q] == 0;
    EXPECT_GT(formed, 0);
    for (int i = 0; i <= 8; i++)
      for (int j = 0; j <= 8; j++) {
        double x = t.lx + (t.ux - t.lx) * i / 8, y = t.x1 == t.x2 ? x : t.ly + (t.uy - t.ly) * j / 8;
        double g = t.a * x + b * y + t.d * x * (t.x1 == t.x2 ? x : y);
        // z values at which the constraint holds (one for '=').
        std::vector<double> zs;
        if (t.sense == '=') zs = {t.c - g};
        else if (t.sense == '<') zs = {t.c - g, t.c - g - 1, t.c - g - 5};
        else zs = {t.c - g, t.c - g + 1, t.c - g + 5};
        for (double z : zs)
          for (int q = 0; q < 4; q++) {
            if (!r.present[q] || r.rel[q] != 0) continue;
            double rest = q < 2 ? -z : z;
            EXPECT_LE(r.xc[q] * x + r.yc[q] * (t.x1 == t.x2 ? 0 : y) + rest, r.rhs[q] + 1e-9)
                << "row " << q << " x=" << x << " y=" << y;
          }
      }
  }
}

TEST_F(Bilin, SelectedRowsFollowSenseSquareAndReverse) {
  struct Case {
    int x1, x2;
    double d;
    char sense;
    int reverse;
    int want[4];
  };
  const Case cases[] = {
      {0, 0, 1, '>', 0, {1, 0, 0, 0}}, {0, 0, -1, '<', 0, {0, 0, 1, 0}}, {0, 0, 1, '=', 0, {1, 0, 1, 1}},
      {0, 1, 1, '<', 0, {0, 0, 1, 1}}, {0, 1, 1, '<', 1, {1, 1, 0, 0}}, {0, 1, -1, '=', 1, {1, 1, 1, 1}},
  };
  for (const Case &t : cases) {
    base({0, 0, 0}, {2, 3, 1}, "CCC");
    add(0, 0, 0, t.x1, t.x2, t.d, t.sense, 1);
    Rows r = rowsof(M(h), pd()->lb, pd()->ub, 0, 0, 0, t.reverse);
    for (int q = 0; q < 4; q++) EXPECT_EQ(r.present[q], t.want[q]) << t.sense << " row " << q;
  }
}

TEST_F(Bilin, InfiniteBoundsAndTinyCoefficientsSwitchRowsOff) {
  // y unbounded above: rows 1 and 3 use uy and are switched off.
  base({0, 0, 0}, {2, 1e30, 1}, "CCC");
  add(0, 0, 0, 0, 1, 1, '=', 1);
  Rows r = rowsof(M(h), pd()->lb, pd()->ub, 0, 0, 0);
  for (int q : {1, 3}) {
    EXPECT_EQ(r.present[q], 1);
    EXPECT_EQ(r.rel[q], -1.0);
    EXPECT_EQ(r.xc[q], 0.0);
    EXPECT_EQ(r.yc[q], 0.0);
    EXPECT_EQ(r.rhs[q], 0.0);
  }
  EXPECT_EQ(r.rel[0], 0.0);
  EXPECT_EQ(r.rel[2], 0.0);

  // With a = -d ly + 1e-10 the x coefficient of row 2 (a + d ly) is 1e-10:
  // it moves into the right-hand side with lx, or switches the row off when
  // x has no finite lower bound.
  for (double lx : {-2.0, -1e30}) {
    base({lx, 1, 0}, {3, 4, 1}, "CCC");
    add(0, 0, 0, 0, 1, 1, '<', 5);
    double a = -1.0 + 1e-10;
    Rows q = rowsof(M(h), pd()->lb, pd()->ub, 0, a, 0);
    EXPECT_EQ(q.xc[2], 0.0);
    if (lx > -1e30) {
      EXPECT_EQ(q.rel[2], 0.0);
      // rhs = c + d r0 ly - lx * 1e-10 with r0 = lx.
      EXPECT_NEAR(q.rhs[2], 5 + lx * 1 - lx * 1e-10, 1e-12);
    } else {
      EXPECT_EQ(q.rel[2], -1.0);
      EXPECT_EQ(q.rhs[2], 0.0);
    }
  }
}

TEST_F(Bilin, ClassifiesConstraintsThatFreeColumnsPushToTheirSide) {
  // z + x y <= 5 (or mirrored as -z - x y >= -5) with x, y binary and z
  // continuous in [0, zcap] rewarded by the objective: z is locked only by
  // this constraint unless the row z <= 8 holds it too.
  struct Case {
    double zcap;
    bool zrow;
    char sense;
    int dual;
    char want;
  };
  const Case cases[] = {
      {10, false, '<', 1, '='}, {3, false, '<', 1, '<'}, {10, true, '<', 1, '<'},
      {10, false, '>', 1, '='}, {3, false, '>', 1, '>'}, {1e30, false, '<', 1, '='},
      {10, false, '<', 0, '<'},
  };
  for (const Case &t : cases) {
    SCOPED_TRACE(std::to_string(t.zcap) + " " + t.sense + " dual " + std::to_string(t.dual));
    base({0, 0, 0}, {1, 1, t.zcap}, "BBC", {0, 0, -1}, t.zrow);
    ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "DualReductions", t.dual), 0);
    double s = t.sense == '<' ? 1 : -1;
    add(0, 0, s, 0, 1, s, t.sense, 5 * s);
    tvk::MipWork *w = record(h);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(tvk::classifyqrows(w, nullptr), 0);
    ASSERT_NE(w->qcsense, nullptr);
    EXPECT_EQ(w->qcsense[0], t.want);
  }
}

TEST_F(Bilin, ViolationOfTheOppositeSide) {
  // x y - z <= 0 classed '=': the reverse rows relax x y - z >= 0 to
  // z <= y and z <= x over the unit box, violated by max(z - x, z - y).
  base({0, 0, 0}, {1, 1, 10}, "CCC", {0, 0, -1});
  add(0, 0, -1, 0, 1, 1, '<', 0);
  std::vector<char> cls = {'='};
  const double *lb = pd()->lb, *ub = pd()->ub;
  struct Case {
    double x, y, z, want;
  };
  const Case cases[] = {{1, 1, 0, 0}, {1, 1, 1, 0}, {0.5, 0.5, 1, 0.5}, {1, 0.25, 0.75, 0.5}, {0, 0, 0.3, 0.3}};
  for (const Case &t : cases) {
    double pt[3] = {t.x, t.y, t.z};
    double out = 0;
    tvk::mccormickviols(M(h), cls.data(), lb, ub, pt, &out, nullptr);
    EXPECT_NEAR(out, t.want, 1e-12) << t.x << " " << t.y << " " << t.z;
  }
  // The output only rises; a constraint kept '<' is not measured.
  double pt[3] = {0.5, 0.5, 1}, out = 3;
  tvk::mccormickviols(M(h), cls.data(), lb, ub, pt, &out, nullptr);
  EXPECT_EQ(out, 3);
  cls[0] = '<';
  out = 0;
  tvk::mccormickviols(M(h), cls.data(), lb, ub, pt, &out, nullptr);
  EXPECT_EQ(out, 0);
}

TEST_F(Bilin, HoldsOverTheBoxAndLinearWhenFixed) {
  // x + 2 x y (sense) c over x in [0, 1], y in [lo, 1]: the linear part and
  // the product are bounded apart.
  struct Case {
    char sense;
    double c, ly;
    int holds;
  };
  const Case cases[] = {{'<', 3, 0, 1}, {'<', 2.5, 0, 0}, {'>', 0, 0, 1}, {'>', 0.5, 0, 0},
                        {'=', 0, 1, 0}, {'>', 0, -1e30, 0}, {'>', -2, -1, 1}, {'>', -1.5, -2, 0}};
  for (const Case &t : cases) {
    base({0, t.ly, 0}, {1, 1, 1}, "CCC");
    add(1, 0, 0, 0, 1, 2, t.sense, t.c);
    int holds = -1;
    ASSERT_EQ(tvk::checkbilinrow(M(h), 0, pd()->lb, pd()->ub, &holds), 0);
    EXPECT_EQ(holds, t.holds) << t.sense << " " << t.c << " " << t.ly;
  }
  // At a point (equal bounds) '=' holds when the value is c.
  double lb[3] = {1, 0.5, 0}, ub[3] = {1, 0.5, 0};
  base({0, 0, 0}, {1, 1, 1}, "CCC");
  add(1, 0, 0, 0, 1, 2, '=', 2);
  int holds = 0, linear = 0;
  ASSERT_EQ(tvk::checkbilinrow(M(h), 0, lb, ub, &holds), 0);
  EXPECT_EQ(holds, 1);
  ASSERT_EQ(tvk::isbilinrowlinear(M(h), 0, lb, ub, &linear), 0);
  EXPECT_EQ(linear, 1);
  ASSERT_EQ(tvk::isbilinrowlinear(M(h), 0, pd()->lb, pd()->ub, &linear), 0);
  EXPECT_EQ(linear, 0);
}

// The bilinear block holds the McCormick rows of each constraint with its
// whole linear part; every row holds at every feasible grid point.
TEST_F(Bilin, AppendedBlockHoldsTheRowsOfEveryConstraint) {
  base({-1, 0, 0}, {2, 3, 9}, "CCC");
  add(1, 2, 1, 0, 1, 3, '<', 4);   // x + 2 y + z + 3 x y <= 4: rows 2 and 3
  add(0, 0, 1, 1, 1, -1, '=', 0);  // z - y^2 = 0: rows 0, 1 and 2
  int mode = M(h)->env->UpdateMode;
  ASSERT_EQ(tvk::appendbilinrows(M(h)), 0);
  EXPECT_EQ(M(h)->env->UpdateMode, mode);
  const tvk::ProblemData *p = pd();
  ASSERT_NE(p->bilinblockbeg, nullptr);
  EXPECT_EQ(p->bilinblockbeg[0], 1);
  EXPECT_EQ(p->bilinblockbeg[1], 3);
  EXPECT_EQ(p->bilinblockbeg[2], 6);
  ASSERT_EQ(p->numconstrs, 6);
  EXPECT_EQ(p->auxcol, 3);
  // The rows of the first constraint carry its linear coefficient of z.
  for (int i = 1; i < 3; i++) {
    double v = 0;
    ASSERT_EQ(TVKgetcoeff(h, i, 2, &v), 0);
    EXPECT_EQ(v, 1) << i;
  }
  auto holds = [&](int i, const double *pt) {
    double act = 0, v = 0;
    for (int j = 0; j < 4; j++) {
      ASSERT_EQ(TVKgetcoeff(h, i, j, &v), 0);
      act += v * pt[j];
    }
    EXPECT_LE(act, p->rhs[i] + 1e-9) << "row " << i << " at " << pt[0] << " " << pt[1] << " " << pt[2];
  };
  for (int a = 0; a <= 6; a++)
    for (int b = 0; b <= 6; b++) {
      double x = -1 + 0.5 * a, y = 0.5 * b;
      double lin = 4 - x - 2 * y - 3 * x * y;  // largest z of the first constraint
      for (double z : {0.0, 0.5 * lin, lin}) {
        if (lin < 0 || z > 9) continue;
        double pt[4] = {x, y, z, 0};
        for (int i = 1; i < 3; i++) holds(i, pt);
      }
      double pt[4] = {x, y, y * y, 0};
      for (int i = 3; i < 6; i++) holds(i, pt);
    }
  // A model without bilinear constraints is left alone.
  base({0, 0, 0}, {1, 1, 1}, "CCC");
  ASSERT_EQ(tvk::appendbilinrows(M(h)), 0);
  EXPECT_EQ(pd()->numconstrs, 1);
  EXPECT_EQ(pd()->auxcol, -1);
  EXPECT_EQ(pd()->bilinblockbeg, nullptr);
}

TEST(ConvexSquare, SingleSquareTermTable) {
  const int32_t sq[1] = {0}, other[1] = {1};
  const double neg[2] = {-1, 0}, pos[2] = {0, 0};
  struct Case {
    int nlin, nq;
    const int32_t *col;
    double q;
    const double *lb;
    char sense;
    int want;
  };
  const Case cases[] = {
      {1, 1, sq, 1, pos, '<', 0},  {1, 1, sq, -1, pos, '<', 1},  {1, 1, sq, 1, pos, '>', 1},
      {1, 1, sq, -1, pos, '>', 0}, {0, 1, sq, -1, pos, '<', 0},  {0, 1, sq, -1, neg, '<', 1},
      {1, 1, sq, 1, pos, '=', 1},  {1, 1, other, 1, pos, '<', 1}, {1, 2, sq, 1, pos, '<', 0},
  };
  for (const Case &t : cases) {
    double q[2] = {t.q, t.q};
    int32_t rows[2] = {0, 0};
    EXPECT_EQ(tvk::isconvexsqrrow(t.nlin, t.nq, rows, t.col, q, t.lb, t.sense), t.want)
        << t.nlin << " " << t.q << " " << t.sense;
  }
}

}  // namespace
