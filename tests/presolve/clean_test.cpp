// Clean-up of final solutions on results built by hand, as a search would
// leave them: snapping to simple fractions, the fixed-model re-solve that
// rounds a slightly fractional integer point, large values of columns
// without cost pulled to zero, the binary128 repair of rows with huge
// coefficients, the log lines of a better objective, and the repair of a
// barrier solution of a QCP. Every outcome is checked from the model data.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "lp/solrec.h"
#include "mip/mip.h"
#include "prepfixture.h"
#include "presolve/presolve.h"
#include "runtime/malloc.h"

namespace {

using namespace tvk;

struct Clean : PrepTest {
  std::vector<std::string> lines;
  static int capture(char *msg, void *data) {
    static_cast<Clean *>(data)->lines.emplace_back(msg);
    return 0;
  }
  void setint(TVKmodel *h, const char *name, int v) {
    ASSERT_EQ(TVKsetintparam(TVKgetenv(h), name, v), 0) << name;
  }
  void listen(TVKmodel *h) {
    setint(h, "OutputFlag", 1);
    setint(h, "LogToConsole", 0);
    ASSERT_EQ(TVKsetlogcallbackfunc(h, capture, this), 0);
  }
  bool logged(const std::string &text) const {
    for (const auto &l : lines)
      if (l == text) return true;
    return false;
  }
  // The MIP result a search would leave: incumbent x with its objective,
  // the bound and the explored nodes.
  MipResult *result(TVKmodel *h, std::vector<double> x, double bound, double nodes = 0) {
    Model *m = M(h);
    EXPECT_EQ(newmipresult(m), 0);
    MipResult *r = m->mipresult;
    r->x = envalloc<double>(m->env, x.size());
    std::copy(x.begin(), x.end(), r->x);
    r->status = TVK_OPTIMAL;
    r->objval = objective(h, x);
    r->objbound = bound;
    r->nodecount = nodes;
    r->solcount = 1;
    return r;
  }
  // The objective in the model's sense, from the model data.
  double objective(TVKmodel *h, const std::vector<double> &x) {
    int n = 0;
    EXPECT_EQ(TVKgetintattr(h, "NumVars", &n), 0);
    std::vector<double> c(static_cast<size_t>(n));
    EXPECT_EQ(TVKgetdblattrarray(h, "Obj", 0, n, c.data()), 0);
    double f = 0;
    for (int j = 0; j < n; j++) f += c[j] * x[j];
    return f;
  }
  // Largest violation of the linear rows and bounds, from the model data.
  double violation(TVKmodel *h, const double *x) {
    int n = 0, m = 0;
    EXPECT_EQ(TVKgetintattr(h, "NumVars", &n), 0);
    EXPECT_EQ(TVKgetintattr(h, "NumConstrs", &m), 0);
    double v = 0;
    for (int j = 0; j < n; j++) {
      double l = 0, u = 0;
      TVKgetdblattrelement(h, "LB", j, &l);
      TVKgetdblattrelement(h, "UB", j, &u);
      v = std::max({v, l - x[j], x[j] - u});
    }
    for (int i = 0; i < m; i++) {
      double act = 0, rhs = 0;
      char sense = 0;
      for (int j = 0; j < n; j++) {
        double a = 0;
        TVKgetcoeff(h, i, j, &a);
        act += a * x[j];
      }
      TVKgetdblattrelement(h, "RHS", i, &rhs);
      TVKgetcharattrelement(h, "Sense", i, &sense);
      double d = sense == '<' ? act - rhs : sense == '>' ? rhs - act : std::fabs(act - rhs);
      v = std::max(v, d);
    }
    return v;
  }
  // The counter has the work of the search behind it (one work unit),
  // which the re-solves take as their measure.
  int clean(TVKmodel *h) {
    WorkCounter c;
    workcounterinit(&c, 1);
    c.work = 1e9;
    return cleanupmipsol(M(h), &c);
  }
};

TEST_F(Clean, AValueWithinRoundOffOfAThirdIsSnapped) {
  // min x0 + x1, 3 x0 >= 1, x1 integer: x0 = 0.3333333331 misses 1/3 by
  // 2.3e-10, well inside the tolerances; only the snapping may run.
  TVKmodel *h = load(1, 2, {3, 0}, ">", {1}, {1, 1}, {0, 0}, {10, 10}, "CI");
  setint(h, "TORV_PAR_MIPCLEANUP", 0);
  MipResult *r = result(h, {0.3333333331, 2}, 2.0);
  ASSERT_EQ(clean(h), 0);
  EXPECT_EQ(r->x[0], 1.0 / 3.0);
  EXPECT_EQ(r->x[1], 2.0);
  EXPECT_DOUBLE_EQ(r->objval, 1.0 / 3.0 + 2);
  // A snap that would cost more than round-off is refused: x0 off by 9e-7
  // stays where it is.
  TVKmodel *g = load(1, 2, {3, 0}, ">", {1}, {1, 1}, {0, 0}, {10, 10}, "CI");
  setint(g, "TORV_PAR_MIPCLEANUP", 0);
  MipResult *q = result(g, {1.0 / 3.0 - 9e-7, 2}, 2.0);
  ASSERT_EQ(clean(g), 0);
  EXPECT_EQ(q->x[0], 1.0 / 3.0 - 9e-7);
}

// The kept solutions list the incumbent and a worse one. The snapped
// incumbent takes the incumbent's place in that list: beside it, the list
// would hold one point twice and drop a solution it should keep.
TEST_F(Clean, TheSnappedSolutionReplacesTheSavedOneItCameFrom) {
  TVKmodel *h = load(1, 2, {3, 0}, ">", {1}, {1, 1}, {0, 0}, {10, 10}, "CI");
  setint(h, "TORV_PAR_MIPCLEANUP", 0);
  setint(h, "PoolSolutions", 2);
  MipResult *r = result(h, {0.3333333331, 2}, 2.0);
  std::vector<double> worse{1, 3};
  ASSERT_EQ(addsavedsol(M(h), r->x), 0);
  ASSERT_EQ(addsavedsol(M(h), worse.data()), 0);
  ASSERT_EQ(r->saved.count, 2);
  ASSERT_EQ(clean(h), 0);
  ASSERT_EQ(r->x[0], 1.0 / 3.0);
  ASSERT_EQ(r->saved.count, 2);
  EXPECT_EQ(r->saved.sols[0][0], 1.0 / 3.0);
  EXPECT_EQ(r->saved.sols[0][1], 2.0);
  EXPECT_EQ(r->saved.sols[1][0], 1.0);
  EXPECT_EQ(r->saved.sols[1][1], 3.0);
}

// min -x0 - x1, x0 integer in [0, 10], x1 in [0, 10]:
//   x0 + x1 <= 5.2, x1 <= 2.2
// The search ended at x0 = 3.0000004, x1 = 2.2000001: fractional within
// IntFeasTol, the first row violated by 5e-7 within FeasibilityTol.
TVKmodel *slightlyoff(Clean *t) {
  return t->load(2, 2, {1, 1, 0, 1}, "<<", {5.2, 2.2}, {-1, -1}, {0, 0}, {10, 10}, "IC");
}

TEST_F(Clean, TheFixedModelReSolveRoundsAndRepairsTheIntegerPoint) {
  struct Case {
    const char *what;
    int mode;
    double nodes;
    double x1;
    bool resolved;
  };
  for (Case k : {Case{"aggressive", 2, 0, 2.2000001, true},
                 Case{"automatic after 40000 nodes", -1, 40000, 2.2000001, true},
                 Case{"automatic after 20000 nodes", -1, 20000, 2.2000001, false},
                 Case{"automatic, repair too dear for the objective", -1, 0, 2.20002, false}}) {
    SCOPED_TRACE(k.what);
    TVKmodel *h = slightlyoff(this);
    setint(h, "TORV_PAR_MIPCLEANUP", k.mode);
    MipResult *r = result(h, {3.0000004, k.x1}, -5.2000005, k.nodes);
    ASSERT_EQ(clean(h), 0);
    if (!k.resolved) {
      EXPECT_GT(std::fabs(r->x[0] - 3.0), 1e-7);
      continue;
    }
    // x0 rounded, x1 the best value the rows leave it.
    EXPECT_EQ(r->x[0], 3.0);
    EXPECT_NEAR(r->x[1], 2.2, 1e-9);
    EXPECT_LE(violation(h, r->x), 1e-9);
    EXPECT_NEAR(r->objval, -5.2, 1e-9);
    EXPECT_EQ(r->objval, objective(h, {r->x[0], r->x[1]}));
    // The cleaned solution is kept with the model's saved solutions.
    ASSERT_EQ(r->saved.count, 1);
    EXPECT_EQ(r->saved.sols[0][0], r->x[0]);
    EXPECT_EQ(r->saved.sols[0][1], r->x[1]);
    EXPECT_EQ(r->saved.objvals[0], r->objval);
  }
}

TEST_F(Clean, AViolationBeyondTenTimesTheToleranceGetsASecondChance) {
  // The point of the previous test, and x2 >= x0 for a costless x2 that
  // the search left at 2.99998: violated by 2e-5, which the automatic
  // clean-up repairs by the fixed-model re-solve after the other steps.
  TVKmodel *h = load(3, 3, {1, 1, 0, 0, 1, 0, -1, 0, 1}, "<<>", {5.2, 2.2, 0}, {-1, -1, 0}, {0, 0, 0},
                     {10, 10, 10}, "ICC");
  MipResult *r = result(h, {3.0000004, 2.2000001, 2.99998}, -5.2000005);
  ASSERT_GT(violation(h, r->x), 1e-5);
  ASSERT_EQ(clean(h), 0);
  EXPECT_EQ(r->x[0], 3.0);
  EXPECT_NEAR(r->x[1], 2.2, 1e-9);
  EXPECT_LE(violation(h, r->x), 1e-9);
  EXPECT_NEAR(r->objval, -5.2, 1e-9);
}

TEST_F(Clean, ABetterObjectiveThanTheBoundIsReportedAsNumericInstability) {
  // The search stopped at x = (3, 1.9), objective -4.9; the re-solve finds
  // x1 = 2.2. A bound of -5.3 admits that, a bound of -5 does not.
  for (double bound : {-5.3, -5.0}) {
    SCOPED_TRACE(bound);
    lines.clear();
    TVKmodel *h = slightlyoff(this);
    listen(h);
    setint(h, "TORV_PAR_MIPCLEANUP", 2);
    MipResult *r = result(h, {3, 1.9}, bound);
    ASSERT_EQ(clean(h), 0);
    EXPECT_NEAR(r->objval, -5.2, 1e-9);
    bool within = bound < -5.2;
    EXPECT_EQ(logged("Cleanup yields a better solution\n"), within);
    EXPECT_EQ(logged("Warning: cleanup yields a better solution due to numeric instability\n"), !within);
    // A bound the new objective passes moves with it.
    EXPECT_EQ(r->objbound, within ? bound : r->objval);
  }
}

TEST_F(Clean, LargeValuesOfColumnsWithoutCostArePulledToZero) {
  // min -x0, x0 integer in [0, 5]; x1 costs nothing and sits at 1e6:
  //   x0 + x1 <= 2e6, x1 <= 3e6.
  for (int reducex : {0, 1}) {
    SCOPED_TRACE(reducex);
    lines.clear();
    TVKmodel *h = load(2, 2, {1, 1, 0, 1}, "<<", {2e6, 3e6}, {-1, 0}, {0, 0}, {5, 1e7}, "IC");
    listen(h);
    setint(h, "TORV_PAR_MIPCLEANUP", 1);
    setint(h, "TORV_PAR_REDUCEX", reducex);
    MipResult *r = result(h, {5, 1e6}, -5);
    ASSERT_EQ(clean(h), 0);
    EXPECT_EQ(r->x[0], 5.0);
    EXPECT_EQ(r->x[1], reducex ? 0.0 : 1e6);
    EXPECT_EQ(violation(h, r->x), 0.0);
    EXPECT_EQ(r->objval, -5.0);
    EXPECT_EQ(logged("Max x value for zero objective variables reduced from 1e+06 to 0\n"), reducex == 1);
    EXPECT_EQ(r->saved.count, reducex);  // only a changed solution is published
  }
}

TEST_F(Clean, AReSolvePricesLargeValuesDownWhenMovesCannot) {
  // min -x0, x0 integer in [0, 3]; x1 - x2 = 1 with x1 = 1e6 + 1 and
  // x2 = 1e6, both without cost in [0, 1e7]. Moving one column alone breaks
  // the equation; the re-solve with the integers fixed and the costless
  // columns priced finds x1 = 1, x2 = 0.
  for (int reducex : {1, 2}) {
    SCOPED_TRACE(reducex);
    lines.clear();
    TVKmodel *h = load(2, 3, {1, 0, 0, 0, 1, -1}, "<=", {3, 1}, {-1, 0, 0}, {0, 0, 0}, {3, 1e7, 1e7}, "ICC");
    listen(h);
    setint(h, "TORV_PAR_MIPCLEANUP", 1);
    setint(h, "TORV_PAR_REDUCEX", reducex);
    MipResult *r = result(h, {3, 1e6 + 1, 1e6}, -3);
    ASSERT_EQ(clean(h), 0);
    EXPECT_EQ(r->x[0], 3.0);
    EXPECT_EQ(logged("Solving model by fixing variables with nonzero objective to reduce X\n"), reducex == 2);
    if (reducex == 1) {
      EXPECT_EQ(r->x[1], 1e6 + 1);
      continue;
    }
    EXPECT_NEAR(r->x[1], 1.0, 1e-9);
    EXPECT_NEAR(r->x[2], 0.0, 1e-9);
    EXPECT_LE(violation(h, r->x), 1e-9);
    EXPECT_EQ(r->objval, -3.0);
    EXPECT_TRUE(logged("Max x value for zero objective variables reduced from 1e+06 to 1\n"));
  }
}

TEST_F(Clean, RowsWithHugeCoefficientsAreRepairedInBinary128) {
  // c x0 - c x1 + x2 <= 0.5 with x0 = x1 = 1 integer and x2 = 0.5 + 5e-6:
  // the row is violated by 5e-6 beyond FeasibilityTol. Only with c above
  // 1e10 does the repair look at it, moving the continuous x2 back.
  for (double c : {1e11, 1e9}) {
    SCOPED_TRACE(c);
    TVKmodel *h = load(1, 3, {c, -c, 1}, "<", {0.5}, {0, 0, 0}, {0, 0, 0}, {10, 10, 10}, "IIC");
    MipResult *r = result(h, {1, 1, 0.5 + 5e-6}, 0);
    ASSERT_EQ(clean(h), 0);
    EXPECT_EQ(r->x[0], 1.0);
    EXPECT_EQ(r->x[1], 1.0);
    if (c > 1e10) {
      EXPECT_EQ(r->x[2], 0.5);
      EXPECT_LE(violation(h, r->x), 1e-12);
    } else {
      EXPECT_EQ(r->x[2], 0.5 + 5e-6);
    }
  }
}

TEST_F(Clean, AModelWithSosGetsOnlyTheSnapping) {
  // The point of the previous test, with an SOS over x0 and x1: no repair.
  TVKmodel *h = load(1, 3, {1e11, -1e11, 1}, "<", {0.5}, {0, 0, 0}, {0, 0, 0}, {10, 10, 10}, "IIC");
  int beg[] = {0}, ind[] = {0, 1}, type[] = {1};
  double wt[] = {1, 2};
  ASSERT_EQ(TVKaddsos(h, 1, 2, type, beg, ind, wt), 0);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  MipResult *r = result(h, {1, 0, 0.5 + 5e-6}, 0);
  ASSERT_EQ(clean(h), 0);
  EXPECT_EQ(r->x[2], 0.5 + 5e-6);
}

TEST_F(Clean, ABarrierSolutionOfAQcpIsMovedOntoItsConstraint) {
  // min x0 + x1 with x1^2 <= 4, x0 >= 1 (x1 in no linear row, no cost).
  for (double off : {5e-7, 1e-7}) {
    SCOPED_TRACE(off);
    TVKmodel *h = load(1, 2, {1, 0}, ">", {1}, {1, 0}, {0, -10}, {10, 10});
    int q[] = {1};
    double v[] = {1};
    ASSERT_EQ(TVKaddqconstr(h, 0, nullptr, nullptr, 1, q, q, v, '<', 4, nullptr), 0);
    ASSERT_EQ(TVKupdatemodel(h), 0);
    std::vector<double> x = {1, 2 + off};
    WorkCounter c;
    workcounterinit(&c, 1);
    ASSERT_EQ(qcpcleanup(M(h), x.data(), &c), 0);
    EXPECT_EQ(x[0], 1.0);
    if (off > 2.5e-7) {
      // Violated by about 2e-6: x1 goes back to the circle's edge.
      EXPECT_NEAR(x[1], 2.0, 1e-12);
      EXPECT_LE(x[1] * x[1], 4 + 1e-12);
    } else {
      // Within FeasibilityTol: nothing changes.
      EXPECT_EQ(x[1], 2 + off);
    }
  }
}

}  // namespace
