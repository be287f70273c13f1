// Piecewise-linear objectives cut to their column's bounds when the
// presolved model is built: the bounds never move, the pieces kept give
// the same cost everywhere inside the bounds, a breakpoint within 1e-10 of
// a bound is read in favour of the cheaper side, and a list left with one
// piece becomes a linear cost. The piecewise-linear regression models are
// solved with presolve on to their known optima.
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "prepfixture.h"
#include "presolve/trimpwlobj.h"

namespace {

using tvk::PCF_PWL;
using tvk::PresolveModel;

struct Piece {
  double slope, icept, brk;
};

// The cost at x: piece 0 below its breakpoint, piece k from the breakpoint
// before it, the last one beyond.
double cost(const Piece *p, int n, double x) {
  int k = 0;
  while (k < n - 1 && p[k].brk <= x) k++;
  return p[k].slope * x + p[k].icept;
}

struct TrimPwl : PrepTest {
  // Column 0 with bounds [lb, ub] carries the pieces, as presolve leaves
  // them; the working model is built from a four-point function first.
  PresolveModel *pwlcol(const std::vector<Piece> &ps, double lb, double ub) {
    TVKmodel *h = load(1, 2, {1, 1}, "<", {100}, {0, 0}, {-50, 0}, {50, 10}, "CC");
    const double x[] = {-50, 0, 10, 50}, y[] = {0, 1, 3, 0};
    EXPECT_EQ(TVKsetpwlobj(h, 0, 4, x, y), 0);
    EXPECT_EQ(TVKupdatemodel(h), 0);
    PresolveModel *pm = linkedwork(h, 1);
    if (!pm) return nullptr;
    int n = static_cast<int>(ps.size());
    EXPECT_GE(pm->pwlcnt[0], n);
    if (pm->pwlcnt[0] < n) return nullptr;
    int b = pm->pwlbeg[0];
    for (int k = 0; k < n; k++) {
      pm->pwlslope[b + k] = ps[k].slope;
      pm->pwlicept[b + k] = ps[k].icept;
      pm->pwlbrk[b + k] = ps[k].brk;
    }
    pm->pwlcnt[0] = n;
    pm->lb[0] = lb;
    pm->ub[0] = ub;
    return pm;
  }
};

TEST_F(TrimPwl, PiecesAreCutToTheBoundsWhichStay) {
  const std::vector<Piece> three = {{-1, 0, 0}, {1, 0, 10}, {2, -10, 20}};
  const std::vector<Piece> up = {{0, 1, 10}, {0, 5, 30}}, down = {{0, 5, 10}, {0, 1, 30}};
  struct Case {
    const char *what;
    std::vector<Piece> pieces;
    double lb, ub;
    int left;                  // 0: one piece, made linear
    std::vector<double> brks;  // breakpoints kept
    double slope, dconst;      // linear cost and constant when made linear
  } cases[] = {
      {"one piece inside the bounds", three, 12, 18, 0, {}, 2, -10},
      {"two pieces meet the bounds", three, 5, 15, 2, {10, 15}, 0, 0},
      {"every piece meets the bounds", three, -5, 20, 3, {0, 10, 20}, 0, 0},
      // 1e-7 below a breakpoint where the cost falls: the bound does not
      // move here, so only the piece below is left.
      {"upper bound short of a downward jump", {{1, 0, 10}, {1, -5, 30}}, 0, 9.9999999, 0, {}, 1, 0},
      {"upper bound just short of a downward jump", down, 0, 10 - 5e-11, 0, {}, 0, 5},
      // lb 5e-11 above a breakpoint whose left piece is cheaper: the
      // breakpoint moves up to lb and the left piece is kept.
      {"cheaper piece just below the lower bound", up, 10 + 5e-11, 20, 2, {10 + 5e-11, 20}, 0, 0},
      {"cheaper piece far below the lower bound", up, 10.0000001, 20, 0, {}, 0, 5},
      // lb 5e-11 below a breakpoint where the next piece is cheaper: the
      // piece holding lb is dropped.
      {"cheaper piece just above the lower bound", down, 10 - 5e-11, 20, 0, {}, 0, 1},
      // ub 5e-11 above a breakpoint past which the cost rises: the dearer
      // piece is dropped.
      {"dearer piece just past the upper bound", up, 0, 10 + 5e-11, 0, {}, 0, 1},
      // A continuous function whose breakpoint is the upper bound: the
      // piece from there on covers the bound alone and goes.
      {"breakpoint at the upper bound", {{1, 0, 10}, {2, -10, 20}}, 0, 10, 0, {}, 1, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    PresolveModel *pm = pwlcol(c.pieces, c.lb, c.ub);
    ASSERT_NE(pm, nullptr);
    pm->colflags[0] |= PCF_PWL;
    int cols = pm->npwlcols, dels = pm->npwldel;
    double slope = -99, konst = 7;
    tvk::trimpwlobj(pm, pm->model->env, 0, &slope, &konst);
    EXPECT_EQ(pm->lb[0], c.lb);
    EXPECT_EQ(pm->ub[0], c.ub);
    if (c.left == 0) {
      EXPECT_EQ(pm->pwlcnt[0], 0);
      EXPECT_EQ(pm->colflags[0] & PCF_PWL, 0);
      EXPECT_EQ(pm->npwlcols, cols - 1);
      EXPECT_EQ(pm->npwldel, dels + 1);
      EXPECT_DOUBLE_EQ(slope, c.slope);
      EXPECT_DOUBLE_EQ(konst - 7, c.dconst);
      continue;
    }
    EXPECT_EQ(slope, -99);
    EXPECT_EQ(konst, 7);
    EXPECT_EQ(pm->npwlcols, cols);
    ASSERT_EQ(pm->pwlcnt[0], c.left);
    std::vector<Piece> kept;
    for (int k = 0; k < c.left; k++) {
      int p = pm->pwlbeg[0] + k;
      kept.push_back({pm->pwlslope[p], pm->pwlicept[p], pm->pwlbrk[p]});
      EXPECT_DOUBLE_EQ(pm->pwlbrk[p], c.brks[k]) << k;
    }
    // The same cost at every point of a grid inside the bounds.
    for (int t = 1; t < 100; t++) {
      double x = c.lb + (c.ub - c.lb) * t / 100.0;
      EXPECT_NEAR(cost(kept.data(), c.left, x), cost(c.pieces.data(), static_cast<int>(c.pieces.size()), x), 1e-9)
          << x;
    }
  }
}

TEST_F(TrimPwl, BoundWithinPiecesGivesALinearCostOnlyThroughTheResult) {
  // Optional results may be left out: the list is cleared all the same.
  PresolveModel *pm = pwlcol({{-1, 0, 0}, {1, 0, 10}, {2, -10, 20}}, 12, 18);
  ASSERT_NE(pm, nullptr);
  pm->colflags[0] |= PCF_PWL;
  double c0 = pm->objconst;
  tvk::trimpwlobj(pm, pm->model->env, 0, nullptr, nullptr);
  EXPECT_EQ(pm->pwlcnt[0], 0);
  EXPECT_EQ(pm->objconst, c0);
}

// ---- Regression models, presolve on ---------------------------------------------------

struct PwlRegression : ::testing::Test {};

TEST_F(PwlRegression, ModelsWithPiecewiseLinearObjectivesReachTheirOptima) {
  struct Case {
    const char *file;
    double optimum, tol;
  } cases[] = {
      {"pwl_min.lp", 2.1483, 1e-4},
      {"pwl_nonconvex_presolve.lp", -37.2444852204, 1e-6},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    std::string path = std::string(TVK_SHARED_DATA) + "/lp-regressions/" + c.file;
    if (!std::ifstream(path).good()) GTEST_SKIP() << "no shared data";
    TVKenv *env = nullptr;
    ASSERT_EQ(TVKemptyenv(&env), 0);
    ASSERT_EQ(TVKsetintparam(env, "OutputFlag", 0), 0);
    ASSERT_EQ(TVKstartenv(env), 0);
    TVKmodel *m = nullptr;
    ASSERT_EQ(TVKreadmodel(env, path.c_str(), &m), 0) << TVKgeterrormsg(env);
    EXPECT_EQ(TVKoptimize(m), 0) << TVKgeterrormsg(env);
    int st = -1;
    double v = NAN;
    EXPECT_EQ(TVKgetintattr(m, "Status", &st), 0);
    EXPECT_EQ(st, TVK_OPTIMAL);
    EXPECT_EQ(TVKgetdblattr(m, "ObjVal", &v), 0);
    EXPECT_NEAR(v, c.optimum, c.tol);
    TVKfreemodel(m);
    TVKfreeenv(env);
  }
}

}  // namespace
