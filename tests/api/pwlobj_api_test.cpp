// Piecewise-linear objectives that are not convex, solved end to end: the
// search over their lambda form with the log on, and presolve moving a
// column's bound into one of its pieces. Answers are checked against the
// model's own data: the point within its bounds and rows, and the
// objective recomputed from the points of each column.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../presolve/mipdata.h"
#include "hostmodel.h"
#include "torvek_c.h"

namespace {

struct PwlObjApi : ModelHost {
  // Reads a model of the shared LP regression folder; false when missing.
  bool read(const std::string &name) {
    std::string f = shareddatafile("lp-regressions", name);
    if (f.empty()) return false;
    TVKmodel *m = nullptr;
    EXPECT_EQ(TVKreadmodel(env, f.c_str(), &m), 0);
    adopt(m);
    return model != nullptr;
  }
  // min pwl(x) + y, 2.5 x <= 4 (presolve moves the upper bound 4 of x to
  // 1.6, inside the piece from 1 to 3), x - y <= 10, 0 <= y <= 3, with the
  // points (0, 0) (1, -4) (3, -5) (4, -9): slopes -4, -0.5, -4. By hand the
  // optimum is x = 1.6, y = 0, objective -4 - 0.5 * 0.6 = -4.3.
  void loadsmall() {
    newmodel(2);
    const double lb[] = {0, 0}, ub[] = {4, 3}, obj[] = {0, 1};
    ASSERT_EQ(TVKsetdblattrarray(model, "LB", 0, 2, const_cast<double *>(lb)), 0);
    ASSERT_EQ(TVKsetdblattrarray(model, "UB", 0, 2, const_cast<double *>(ub)), 0);
    ASSERT_EQ(TVKsetdblattrarray(model, "Obj", 0, 2, const_cast<double *>(obj)), 0);
    int r0[] = {0}, r1[] = {0, 1};
    double v0[] = {2.5}, v1[] = {1, -1};
    ASSERT_EQ(TVKaddconstr(model, 1, r0, v0, '<', 4, "r"), 0);
    ASSERT_EQ(TVKaddconstr(model, 2, r1, v1, '<', 10, "s"), 0);
    const double px[] = {0, 1, 3, 4}, py[] = {0, -4, -5, -9};
    ASSERT_EQ(TVKsetpwlobj(model, 0, 4, px, py), 0);
    ASSERT_EQ(TVKupdatemodel(model), 0);
  }
  // Column j's piecewise-linear cost at v from its points (the first and
  // last segments go on past the end points); false when j has none.
  bool pwlcost(int j, double v, double *cost) {
    int n = 0;
    if (TVKgetpwlobj(model, j, &n, nullptr, nullptr) != 0 || n < 2) return false;
    std::vector<double> x(static_cast<size_t>(n)), y(static_cast<size_t>(n));
    EXPECT_EQ(TVKgetpwlobj(model, j, &n, x.data(), y.data()), 0);
    int k = 1;
    while (k < n - 1 && v > x[k]) k++;
    *cost = y[k - 1] + (y[k] - y[k - 1]) / (x[k] - x[k - 1]) * (v - x[k - 1]);
    return true;
  }
  // Solves with the user's settings; the optimum is the given one, the
  // point meets the bounds and rows, and its cost recomputed from the data
  // is the reported objective.
  void expectoptimum(double optimum, double tol) {
    ASSERT_EQ(TVKoptimize(model), 0) << msg();
    ASSERT_EQ(intattr("Status"), TVK_OPTIMAL);
    double z = dblattr("ObjVal");
    EXPECT_NEAR(z, optimum, tol);
    tvktest::ModelData d = tvktest::modeldata(model);
    std::vector<double> x = dbls("X", d.n), act(static_cast<size_t>(d.m), 0.0);
    double cost = d.objcon, feastol = 1e-6;
    for (int j = 0; j < d.n; j++) {
      EXPECT_GE(x[j], d.lb[j] - feastol) << j;
      EXPECT_LE(x[j], d.ub[j] + feastol) << j;
      double c = 0;
      cost += pwlcost(j, x[j], &c) ? c : d.obj[j] * x[j];
      for (int e = d.beg[j]; e < d.beg[j + 1]; e++) act[d.ind[e]] += d.val[e] * x[j];
    }
    for (int i = 0; i < d.m; i++) {
      if (d.rsense[i] != '>') {
        EXPECT_LE(act[i], d.rhs[i] + feastol) << i;
      }
      if (d.rsense[i] != '<') {
        EXPECT_GE(act[i], d.rhs[i] - feastol) << i;
      }
    }
    EXPECT_NEAR(cost, z, 1e-6 * (1 + std::fabs(z)));
  }
};

// The lambda form is a MIP: its root relaxation's log goes into the
// search's log, which is on by default (here gathered by the callback).
TEST_F(PwlObjApi, NonConvexObjectiveSolvesWithTheLogOn) {
  if (!read("pwl_min.lp")) GTEST_SKIP() << "no regression data";
  expectoptimum(2.1483, 1e-4);
  bool rootline = false;
  for (const std::string &l : lines) rootline |= l.rfind("Root relaxation:", 0) == 0;
  EXPECT_TRUE(rootline);
}

// Presolve tightens a column's bound off its end point, inside a piece (or
// onto a breakpoint): the pieces it keeps still end at the bound.
TEST_F(PwlObjApi, PresolveMovingABoundIntoAPieceKeepsValidPieces) {
  {
    SCOPED_TRACE("small");
    loadsmall();
    expectoptimum(-4.3, 1e-9);
  }
  if (HasFatalFailure()) return;
  SCOPED_TRACE("pwl_nonconvex_presolve.lp");
  TVKfreemodel(model);
  model = nullptr;
  if (!read("pwl_nonconvex_presolve.lp")) GTEST_SKIP() << "no regression data";
  expectoptimum(-37.2444852204, 1e-8);
}

}  // namespace
