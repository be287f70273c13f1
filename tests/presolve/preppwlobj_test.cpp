// Piecewise-linear objectives in the MIP presolve: lists cut to the
// column's bounds, bounds moved onto a breakpoint across which the cost
// jumps down, one-piece lists made linear, dual fixing at the cheap bound;
// and a whole solve of a small MIP checked against enumeration.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "mipfinfixture.h"
#include "presolve/prepquad.h"

namespace {

using namespace mipfintest;

using tvk::PCF_PWL;
using tvk::PresolveModel;

struct Piece {
  double slope, icept, brk;
};

struct PrepPwl : MipFinTest {
  // Column 0 carries the pieces, with bounds [lb, ub] and linear cost c;
  // a in the row a x0 + x1 <= 100 (0: x0 is in no row). The working model
  // is built from a four-point function and then given the pieces, as
  // earlier reductions would leave them.
  PresolveModel *pwlcol(const std::vector<Piece> &ps, double lb, double ub, double c, double a) {
    TVKmodel *h = load(1, 2, {a, 1}, "<", {100}, {c, 0}, {-50, 0}, {50, 10}, "CC");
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
    pm->obj[0] = c;
    pm->lb[0] = lb;
    pm->ub[0] = ub;
    tvk::prepcomputeactivity(pm, pm->model->env, -1, nullptr);
    return pm;
  }
};

TEST_F(PrepPwl, ListsAreCutToTheBoundsAndSettledWhereTheyCanBe) {
  struct Case {
    const char *what;
    std::vector<Piece> pieces;
    double lb, ub, cost, a;
    // Expected: bounds, pieces left (0: linear with cost linobj), the
    // breakpoints left, the change of the objective constant, removed.
    double wantlb, wantub;
    int left;
    std::vector<double> brks;
    double linobj, dconst;
    bool removed;
  } cases[] = {
      // Breakpoints 0, 10, 20 and bounds [12, 18]: piece 2x - 10 alone;
      // the linear cost 0.5 is folded in first.
      {"one piece inside the bounds", {{-1, 0, 0}, {1, 0, 10}, {2, -10, 20}}, 12, 18, 0.5, 1,
       12, 18, 0, {}, 2.5, -10, false},
      // ub = 9.9999999 is 1e-7 below breakpoint 10, where the next piece
      // is 5 cheaper: the bound moves onto the breakpoint. The row x0's
      // negative coefficient keeps the dual fixing off.
      {"upper bound moves onto a downward jump", {{1, 0, 10}, {1, -5, 30}}, 0, 9.9999999, 0, -1,
       0, 10, 2, {10, 10}, 0, 0, false},
      // lb = 10.0000001 just above breakpoint 10 where the left piece
      // costs 1 and the right one 5: the bound moves down onto it.
      {"lower bound moves onto a downward jump", {{0, 1, 10}, {0, 5, 30}}, 10.0000001, 20, 0, -1,
       10, 20, 2, {10, 20}, 0, 0, false},
      // Without a jump near the bound nothing moves: ub = 9.9 is 0.1 below
      // the breakpoint, beyond the feasibility tolerance.
      {"far from the breakpoint", {{1, 0, 10}, {1, -5, 30}}, 0, 9.9, 0, -1,
       0, 9.9, 0, {}, 1, 0, false},
      // Convex, least at lb = 2 (value 2), in no row: fixed there.
      {"convex and least at the lower bound", {{1, 0, 10}, {3, -20, 30}}, 2, 30, 0, 0,
       2, 2, 0, {}, 0, 2, true},
      // Falling, least at ub = 30 (value -50), in no row: fixed there.
      {"falling and least at the upper bound", {{-1, 0, 10}, {-2, 10, 30}}, 0, 30, 0, 0,
       30, 30, 0, {}, 0, -50, true},
      // Least at both bounds -10 and 10 (value 0), 10 at 0, in no row:
      // fixed at a bound, not at 0 inside them.
      {"tent least at both bounds", {{1, 10, 0}, {-1, 10, 10}}, -10, 10, 0, 0,
       -10, -10, 0, {}, 0, 0, true},
      // Least inside the bounds (value -10 at 10): kept as it is.
      {"valley inside the bounds", {{-1, 0, 10}, {1, -20, 30}}, 0, 30, 0, 0,
       0, 30, 2, {10, 30}, 0, 0, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    PresolveModel *pm = pwlcol(c.pieces, c.lb, c.ub, c.cost, c.a);
    ASSERT_NE(pm, nullptr);
    double c0 = pm->objconst;
    int n0 = pm->npwlcols;
    ASSERT_EQ(tvk::preppwlobj(pm, pm->model->env), 0);
    EXPECT_EQ(pm->lb[0], c.wantlb);
    EXPECT_EQ(pm->ub[0], c.wantub);
    EXPECT_EQ(pm->colcnt[0] < 0, c.removed);
    EXPECT_NEAR(pm->objconst - c0, c.dconst, 1e-9);
    if (c.left == 0) {
      EXPECT_EQ(pm->pwlcnt[0], 0);
      EXPECT_EQ(pm->colflags[0] & PCF_PWL, 0);
      EXPECT_EQ(pm->npwlcols, n0 - 1);
      if (!c.removed) {
        EXPECT_DOUBLE_EQ(pm->obj[0], c.linobj);
      }
      continue;
    }
    EXPECT_EQ(pm->npwlcols, n0);
    EXPECT_NE(pm->colflags[0] & PCF_PWL, 0);
    ASSERT_EQ(pm->pwlcnt[0], c.left);
    for (int k = 0; k < c.left; k++) EXPECT_DOUBLE_EQ(pm->pwlbrk[pm->pwlbeg[0] + k], c.brks[k]) << k;
  }
}

// f(y) at y from its points, linear between them.
double interp(const std::vector<double> &x, const std::vector<double> &y, double v) {
  for (size_t k = 0; k + 1 < x.size(); k++)
    if (v <= x[k + 1]) return y[k] + (y[k + 1] - y[k]) * (v - x[k]) / (x[k + 1] - x[k]);
  return y.back();
}

// min 2 x + f(y) + g(z), x + y >= 7.5, x integer in [0, 10], y in [0, 20],
// z in [2, 30] in no row; f non-convex, g convex and least at z = 2. The
// optimum is enumerated over x with y at its least feasible value or at a
// breakpoint of f above it.
TEST_F(PrepPwl, WholeSolveOfAPiecewiseLinearMipMatchesEnumeration) {
  const std::vector<double> fx = {0, 5, 10, 20}, fy = {0, 10, -2, 30};
  const std::vector<double> gx = {2, 10, 30}, gy = {5, 13, 73};
  double best = std::numeric_limits<double>::infinity();
  for (int x = 0; x <= 10; x++) {
    double ylo = std::max(0.0, 7.5 - x);
    std::vector<double> cand = {ylo, 20};
    for (double b : fx)
      if (b > ylo) cand.push_back(b);
    for (double y : cand) best = std::min(best, 2.0 * x + interp(fx, fy, y) + interp(gx, gy, 2.0));
  }
  // Hand check of the enumeration: x = 0, y = 10 gives -2 + 5 = 3.
  ASSERT_DOUBLE_EQ(best, 3.0);
  TVKmodel *h = load(1, 3, {1, 1, 0}, ">", {7.5}, {2, 0, 0}, {0, 0, 2}, {10, 20, 30}, "ICC");
  ASSERT_EQ(TVKsetpwlobj(h, 1, 4, fx.data(), fy.data()), 0);
  ASSERT_EQ(TVKsetpwlobj(h, 2, 3, gx.data(), gy.data()), 0);
  ASSERT_EQ(TVKoptimize(h), 0);
  int st = 0;
  ASSERT_EQ(TVKgetintattr(h, "Status", &st), 0);
  ASSERT_EQ(st, TVK_OPTIMAL);
  double obj = 0, v[3];
  ASSERT_EQ(TVKgetdblattr(h, "ObjVal", &obj), 0);
  EXPECT_NEAR(obj, best, 1e-6);
  ASSERT_EQ(TVKgetdblattrarray(h, "X", 0, 3, v), 0);
  EXPECT_NEAR(v[0], 0.0, 1e-6);
  EXPECT_NEAR(v[1], 10.0, 1e-6);
  EXPECT_NEAR(v[2], 2.0, 1e-6);
}

}  // namespace
