// Reduced costs strengthened by pushing row duals: every strengthened value
// is a valid bound on the cost of moving a column one unit off its bound
// (or a row slack one unit up) at every integer point, checked by
// enumeration on generated models; the routine's early exits.
#include <cmath>
#include <vector>

#include "mip/rcpush.h"
#include "rcroot.h"

namespace {

struct RcPush : RcRootTest {
  std::vector<double> P;
  std::vector<int32_t> F;
  int rows() const { return static_cast<int>(relax->lpmodel->pdata->numconstrs); }
  int push() {
    P.assign(static_cast<size_t>(w->model->pdata->numvars) + rows(), -7.0);
    F.assign(static_cast<size_t>(w->model->pdata->numvars), -7);
    return tvk::pushdualredcost(&root->data, relax, P.data(), F.data(), &counter);
  }
};

// Every point that moves column j off the bound it sits on (or raises a
// row's slack to at least 1) and stays below the cutoff costs at least the
// strengthened value; returns the number of strengthened entries.
int checkbounds(const RcModel &g, const RcPush &t, double cutoff) {
  const double *x = t.x(), *d = t.d(), *y = t.y();
  double z = t.z();
  int strengthened = 0;
  for (int j = 0; j < g.n; j++) {
    bool atl = std::fabs(x[j] - g.lb[j]) < 1e-6, atu = std::fabs(x[j] - g.ub[j]) < 1e-6;
    if (atl && t.P[j] > d[j] + 1e-7) {
      strengthened++;
      g.enumerate([&](const double *p) {
        if (p[j] >= g.lb[j] + 1 && g.obj(p) < cutoff) {
          EXPECT_GE(g.obj(p), z + t.P[j] - 1e-6) << g.n << " col " << j;
        }
      });
    } else if (atu && t.P[j] < d[j] - 1e-7) {
      strengthened++;
      g.enumerate([&](const double *p) {
        if (p[j] <= g.ub[j] - 1 && g.obj(p) < cutoff) {
          EXPECT_GE(g.obj(p), z - t.P[j] - 1e-6) << g.n << " col " << j;
        }
      });
    }
  }
  for (int i = 0; i < g.m; i++) {
    if (!(t.P[g.n + i] > y[i] + 1e-7)) continue;
    strengthened++;
    g.enumerate([&](const double *p) {
      if (g.b[i] - g.act(i, p) >= 1 - 1e-9 && g.obj(p) < cutoff) {
        EXPECT_GE(g.obj(p), z + t.P[g.n + i] - 1e-6) << "row " << i;
      }
    });
  }
  return strengthened;
}

double bruteoptimum(const RcModel &g) {
  double best = 1e100;
  g.enumerate([&](const double *p) { best = std::min(best, g.obj(p)); });
  return best;
}

TEST_F(RcPush, StrengthenedReducedCostsHoldAtEveryIntegerPoint) {
  // One sweep without a cutoff, one under a cutoff (columns whose move
  // costs more than the gap are held at their bounds), and several sweeps
  // that move duals between them.
  struct Mode {
    int sweeps;
    bool cutoff;
  } modes[] = {{-1, false}, {-1, true}, {4, true}};
  int strengthened = 0;
  for (const Mode &mode : modes) {
    for (uint64_t seed = 1; seed <= 60; seed++) {
      RcModel g = genrcmodel(seed);
      ASSERT_TRUE(solveroot(g)) << seed;
      double opt = bruteoptimum(g);
      double cutoff = mode.cutoff ? opt + 0.5 : 1e100;
      if (mode.cutoff) setcutoff(cutoff);
      E(w)->TORV_PAR_PIPUSH = mode.sweeps;
      ASSERT_EQ(push(), 0);
      for (int j = 0; j < g.n; j++) EXPECT_TRUE(F[j] == 0 || F[j] == 1);
      strengthened += checkbounds(g, *this, cutoff);
    }
  }
  // The set holds rows the push does strengthen from.
  EXPECT_GT(strengthened, 0);
}

// max x0 + x1 + x2 over binaries with x0 + x1 <= 1 and x1 + x2 <= 1: the
// LP optimum (1, 0, 1) is degenerate, its row duals are any y1 + y2 >= 1
// in [0, 1]^2. Raising x1 to 1 forces both others down and costs 1; the
// push finds that cost whichever duals the LP chose.
TEST_F(RcPush, ADegenerateVertexGainsFromBothRows) {
  RcModel g;
  g.n = 3;
  g.m = 2;
  g.a = {1, 1, 0, 0, 1, 1};
  g.b = {1, 1};
  g.c = {-1, -1, -1};
  g.lb = {0, 0, 0};
  g.ub = {1, 1, 1};
  g.vtype = "BBB";
  g.sense = "<<";
  ASSERT_TRUE(solveroot(g));
  ASSERT_NEAR(z(), -2, 1e-9);
  ASSERT_NEAR(x()[1], 0, 1e-9);
  ASSERT_EQ(push(), 0);
  EXPECT_NEAR(P[1], 1, 1e-9);
  checkbounds(g, *this, 1e100);
}

TEST_F(RcPush, NoSweepsGiveZeroAndADualBoundOffTheObjectiveGivesTheReducedCosts) {
  RcModel g = genrcmodel(3);
  ASSERT_TRUE(solveroot(g));
  E(w)->TORV_PAR_PIPUSH = 0;
  ASSERT_EQ(push(), 0);
  for (double v : P) EXPECT_EQ(v, 0.0);
  // A node bound that the duals do not reproduce ends the routine with the
  // reduced costs unchanged.
  E(w)->TORV_PAR_PIPUSH = -1;
  root->data->lpobj += 1.0;
  ASSERT_EQ(push(), 0);
  for (int j = 0; j < g.n; j++) EXPECT_EQ(P[j], d()[j]) << j;
  for (int i = 0; i < rows(); i++) EXPECT_EQ(P[g.n + i], y()[i]) << i;
}

// rowdualrange: a column at its lower bound with reduced cost 2 and
// coefficient 1 lets the dual fall by 2; one at its upper bound with
// reduced cost -3 and coefficient 1 lets it rise by 3; the '<' row's own
// dual 0.5 limits the fall to 0.5 when it is the tighter limit.
TEST(RowDualRange, EndsComeFromTheColumnsAndTheRowSense) {
  double L[3] = {0, 0, 0}, U[3] = {1, 1, 5}, x[3] = {0, 1, 2.5}, d[3] = {2, -3, 0};
  int32_t ind[2] = {0, 1};
  double val[2] = {1, 1};
  double y[1] = {4};
  double lo = 0, hi = 0;
  int jl = -2, jh = -2;
  tvk::rowdualrange(L, U, x, d, y, 0, 2, ind, val, '=', &lo, &hi, &jl, &jh, nullptr);
  EXPECT_DOUBLE_EQ(lo, -2);
  EXPECT_DOUBLE_EQ(hi, 3);
  EXPECT_EQ(jl, 0);
  EXPECT_EQ(jh, 1);
  y[0] = 0.5;
  tvk::rowdualrange(L, U, x, d, y, 0, 2, ind, val, '<', &lo, &hi, &jl, &jh, nullptr);
  EXPECT_DOUBLE_EQ(lo, -0.5);
  EXPECT_EQ(jl, -1);
  // A fixed column never limits, and a column of the wrong sign pins the
  // range at 0 on its side.
  U[0] = 0;
  d[1] = 1;
  tvk::rowdualrange(L, U, x, d, y, 0, 2, ind, val, '=', &lo, &hi, &jl, &jh, nullptr);
  EXPECT_DOUBLE_EQ(hi, 0);
  EXPECT_LE(lo, 0);
}

}  // namespace
