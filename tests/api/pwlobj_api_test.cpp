// Piecewise-linear objectives that are not convex, solved end to end: the
// search over their lambda form with the log on. Answers are checked
// against the model's own data: the point within its bounds and rows, and
// the objective recomputed from the points of each column.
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

}  // namespace
