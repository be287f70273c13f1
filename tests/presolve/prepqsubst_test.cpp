// Two-entry substitution of the quadratic presolve: which zero-side
// equations with two entries replace a column by a scaled copy of the
// other, checked on the working model's rows and quadratic constraints,
// and whole solves of small convex quadratically constrained models whose
// optima are known by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "env/env.h"
#include "prepfixture.h"
#include "presolve/prepquad.h"
#include "torvek_c.h"

using namespace tvk;

namespace {

constexpr double INF = 1e30;

// Columns x (0), y (1), z (2); row 0 is the two-entry equation
// ax x + ay y = 0, row 1 is x + y + z <= 10, and the quadratic constraint
// x^2 + y^2 + z^2 + x <= 50 holds both columns of the equation.
struct QSubstPairs : PrepTest {
  struct Case {
    std::string name;
    double ax, ay;
    double xlb, xub, ylb, yub;
    char xtype, ytype;
    int gone;        // the column replaced, -1 for none
    double scale;    // x_gone = scale * x_kept
  };
  TVKmodel *h = nullptr;
  PresolveModel *pm = nullptr;

  void make(const Case &c) {
    std::vector<double> a = {c.ax, c.ay, 0, 1, 1, 1};
    std::vector<double> lb = {c.xlb, c.ylb, 0}, ub = {c.xub, c.yub, 5};
    std::string vtype = {c.xtype, c.ytype, 'C'};
    h = load(2, 3, a, "=<", {0, 10}, {}, lb, ub, vtype.c_str());
    int qr[] = {0, 1, 2}, qc[] = {0, 1, 2}, li[] = {0};
    double qv[] = {1, 1, 1}, lv[] = {1};
    ASSERT_EQ(TVKaddqconstr(h, 1, li, lv, 3, qr, qc, qv, '<', 50, nullptr), 0);
    ASSERT_EQ(TVKupdatemodel(h), 0);
    pm = linkedwork(h, 1);
    ASSERT_NE(pm, nullptr);
    ASSERT_EQ(pm->nqc, 1);
    ASSERT_NE(pm->coltype, nullptr);
    // The equation is read in its stored order: x is its first entry.
    const PresolveNz *first = pm->rowhead[0];
    while (first && first->col < 0) first = first->nextinrow;
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(first->col, 0);
  }
  // The quadratic constraint minus its side at x.
  double qcvalue(const std::vector<double> &x) const {
    double v = -pm->qcrhs[0];
    for (int e = pm->qclinbeg[0]; e < pm->qclinend[0]; e++) v += pm->qclinval[e] * x[pm->qclinind[e]];
    for (int e = pm->qcqbeg[0]; e < pm->qcqend[0]; e++) v += pm->qcqval[e] * x[pm->qcqrow[e]] * x[pm->qcqcol[e]];
    return v;
  }
  double rowactivity(int r, const std::vector<double> &x) const {
    double act = 0;
    for (const PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow)
      if (z->col >= 0) act += z->value * x[z->col];
    return act;
  }
};

TEST_F(QSubstPairs, EquationsReplaceOneColumnWhenBoundsAndTypesAllow) {
  std::vector<Case> cases = {
      // x = 3y: 3y over [0, 2] is [0, 6], x's bounds.
      {"x=3y", 1, -3, 0, 6, 0, 2, 'C', 'C', 0, 3},
      // 3y reaches 6 beyond x's 5: y = x/3 instead, x/3 over [0, 5] within [0, 2].
      {"y=x/3", 1, -3, 0, 5, 0, 2, 'C', 'C', 1, 1.0 / 3},
      // Ratio 0.0005 is below the limit either way round.
      {"small ratio", 1, -0.0005, 0, 6, 0, 2, 'C', 'C', -1, 0},
      // Ratio 2000 is above it (and its inverse below).
      {"large ratio", 1, -2000, 0, 1e4, 0, 2, 'C', 'C', -1, 0},
      // Integer x: 1.5 y is no integer map, so y = x/1.5 is taken.
      {"integer x", 1, -1.5, 0, 6, 0, 4, 'I', 'C', 1, 1 / 1.5},
      // Both integer with ratio 1.5: neither direction keeps integrality.
      {"both integer", 1, -1.5, 0, 6, 0, 4, 'I', 'I', -1, 0},
      // Integer x = 2 y for integer y.
      {"integer ratio", 1, -2, 0, 8, 0, 4, 'I', 'I', 0, 2},
      // x = -2y for y in [0, 2]: -2y over it is [-4, 0] within x's bounds.
      {"negative ratio", 1, 2, -4, 0, 0, 2, 'C', 'C', 0, -2},
      // x free: any copy of y fits.
      {"free x", 2, -3, -INF, INF, 0, 2, 'C', 'C', 0, 1.5},
      // x in [1, 6] and y in [0, 2]: 3y may be 0 < 1, and y = x/3 over
      // [1/3, 2] fits.
      {"lower end", 1, -3, 1, 6, 0, 2, 'C', 'C', 1, 1.0 / 3},
      // x in [0, 6], y in [1, 3]: 3y reaches 9, x/3 reaches 0 < 1.
      {"neither", 1, -3, 0, 6, 1, 3, 'C', 'C', -1, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    make(c);
    if (HasFatalFailure()) return;
    std::vector<double> before;
    // Points of the kept column and what the model's columns are there.
    std::vector<std::vector<double>> points;
    for (double t : {0.0, 0.5, 1.0, 1.7}) {
      std::vector<double> x(3);
      if (c.gone == 0) x = {c.scale * t, t, 0.3};
      else if (c.gone == 1) x = {t, c.scale * t, 0.3};
      else x = {t, -c.ax * t / c.ay, 0.3};
      points.push_back(x);
      before.push_back(qcvalue(x));
    }
    int64_t rows0 = pm->nrowsdel;
    ASSERT_EQ(prepqsubstpairs(E(h), pm), 0);
    if (c.gone < 0) {
      EXPECT_GE(pm->colcnt[0], 0);
      EXPECT_GE(pm->colcnt[1], 0);
      EXPECT_EQ(linkedrow(pm, 0), (Line{{0, c.ax}, {1, c.ay}}));
      EXPECT_EQ(pm->nrowsdel, rows0);
      continue;
    }
    int kept = 1 - c.gone;
    EXPECT_EQ(pm->colcnt[c.gone], -3);
    EXPECT_GE(pm->colcnt[kept], 0);
    // The equation says nothing any more and is gone.
    EXPECT_LT(pm->rowcnt[0], 0);
    EXPECT_EQ(pm->nrowsdel, rows0 + 1);
    // The kept column's bounds did not move.
    EXPECT_EQ(pm->lb[kept], kept == 0 ? c.xlb : c.ylb);
    EXPECT_EQ(pm->ub[kept], kept == 0 ? c.xub : c.yub);
    // Row 1 and the quadratic constraint name only the live columns and
    // take the values they had at the points the kept column defines.
    Line r1 = linkedrow(pm, 1);
    ASSERT_EQ(r1.size(), 2u);
    EXPECT_EQ(r1[0].first, kept);
    EXPECT_NEAR(r1[0].second, 1 + c.scale, 1e-12);
    EXPECT_EQ(r1[1], (std::pair<int, double>{2, 1.0}));
    for (int e = pm->qclinbeg[0]; e < pm->qclinend[0]; e++) EXPECT_NE(pm->qclinind[e], c.gone);
    for (int e = pm->qcqbeg[0]; e < pm->qcqend[0]; e++) {
      EXPECT_NE(pm->qcqrow[e], c.gone);
      EXPECT_NE(pm->qcqcol[e], c.gone);
    }
    for (size_t p = 0; p < points.size(); p++) {
      std::vector<double> x = points[p];
      double act = x[0] + x[1] + x[2];
      x[c.gone] = NAN;  // must not be read
      EXPECT_NEAR(qcvalue(x), before[p], 1e-9) << p;
      EXPECT_NEAR(rowactivity(1, x), act, 1e-9) << p;
    }
  }
}

// Two equations on the same pair: one substitution, and the second one,
// emptied by it, does not undo it.
TEST_F(QSubstPairs, ParallelEquationsSubstituteOnce) {
  std::vector<double> a = {1, -3, 0, 2, -6, 0, 1, 1, 1};
  h = load(3, 3, a, "==<", {0, 0, 10}, {}, {0, 0, 0}, {6, 2, 5}, "CCC");
  int qr[] = {0, 1}, qc[] = {0, 1};
  double qv[] = {1, 1};
  ASSERT_EQ(TVKaddqconstr(h, 0, nullptr, nullptr, 2, qr, qc, qv, '<', 20, nullptr), 0);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  pm = linkedwork(h, 1);
  ASSERT_NE(pm, nullptr);
  ASSERT_EQ(prepqsubstpairs(E(h), pm), 0);
  EXPECT_EQ((pm->colcnt[0] == -3) + (pm->colcnt[1] == -3), 1);
  EXPECT_GE(pm->colcnt[2], 0);
  for (int r = 0; r < 2; r++) EXPECT_TRUE(pm->rowcnt[r] <= 0) << r;
}

// Whole solves with presolve at its defaults.
struct QSubstSolve : PrepTest {
  TVKmodel *m = nullptr;
  void TearDown() override {
    if (m) TVKfreemodel(m);
    PrepTest::TearDown();
  }
  void solve(double want, const std::vector<double> &xwant, double tol) {
    ASSERT_EQ(TVKoptimize(m), 0);
    int status = 0;
    ASSERT_EQ(TVKgetintattr(m, "Status", &status), 0);
    ASSERT_EQ(status, TVK_OPTIMAL);
    double obj = 0;
    ASSERT_EQ(TVKgetdblattr(m, "ObjVal", &obj), 0);
    EXPECT_NEAR(obj, want, tol);
    std::vector<double> x(xwant.size());
    ASSERT_EQ(TVKgetdblattrarray(m, "X", 0, static_cast<int>(x.size()), x.data()), 0);
    for (size_t j = 0; j < x.size(); j++) EXPECT_NEAR(x[j], xwant[j], 1e-3) << j;
  }
};

// min -w - y on the disk x^2 + y^2 <= 4 with x = 2w: the direction
// (1/2, 1) of (x, y), optimum -sqrt(5) at x = 2/sqrt(5), y = 4/sqrt(5).
// Free columns, and bounds x in [-2, 2], w in [-1, 1] that the equation
// maps onto each other. w is in no quadratic constraint, so the linear
// aggregation may take the equation before the two-entry step.
TEST_F(QSubstSolve, DiskWithScaledCopy) {
  for (bool bounded : {false, true}) {
    SCOPED_TRACE(bounded ? "bounded" : "free");
    if (m) TVKfreemodel(m);
    double lb[] = {-INF, -INF, -INF}, ub[] = {INF, INF, INF}, obj[] = {0, -1, -1};
    if (bounded) lb[0] = -2, ub[0] = 2, lb[2] = -1, ub[2] = 1;
    ASSERT_EQ(TVKnewmodel(env, &m, "disk", 3, obj, lb, ub, nullptr, nullptr), 0);
    int qr[] = {0, 1}, qc[] = {0, 1};
    double qv[] = {1, 1};
    ASSERT_EQ(TVKaddqconstr(m, 0, nullptr, nullptr, 2, qr, qc, qv, '<', 4, nullptr), 0);
    int ci[] = {0, 2};
    double cv[] = {1, -2};
    ASSERT_EQ(TVKaddconstr(m, 2, ci, cv, '=', 0, nullptr), 0);
    // A linear row with room to spare at the optimum.
    int ri[] = {0, 1, 2};
    double rv[] = {1, 1, 1};
    ASSERT_EQ(TVKaddconstr(m, 3, ri, rv, '<', 10, nullptr), 0);
    double s5 = std::sqrt(5.0);
    solve(-s5, {2 / s5, 4 / s5, 1 / s5}, 1e-5);
  }
}

// min -x - 2z on 1.25 x^2 + z^2 <= 9 once x = -2y is put in
// (x^2 + y^2 + z^2 <= 9; both columns of the equation are in it, so the
// two-entry step is the one that substitutes), with x + z <= 2 binding: on the line z is the
// larger root of 2.25 z^2 - 5 z - 4 = 0, z = (5 + sqrt 61) / 4.5.
TEST_F(QSubstSolve, SphereWithNegativeCopyAndBindingRow) {
  double lb[] = {-INF, -INF, 0}, obj[] = {-1, 0, -2};
  ASSERT_EQ(TVKnewmodel(env, &m, "sphere", 3, obj, lb, nullptr, nullptr, nullptr), 0);
  int qr[] = {0, 1, 2}, qc[] = {0, 1, 2};
  double qv[] = {1, 1, 1};
  ASSERT_EQ(TVKaddqconstr(m, 0, nullptr, nullptr, 3, qr, qc, qv, '<', 9, nullptr), 0);
  int ci[] = {0, 1};
  double cv[] = {1, 2};
  ASSERT_EQ(TVKaddconstr(m, 2, ci, cv, '=', 0, nullptr), 0);
  int ri[] = {0, 2};
  double rv[] = {1, 1};
  ASSERT_EQ(TVKaddconstr(m, 2, ri, rv, '<', 2, nullptr), 0);
  double z = (5 + std::sqrt(61.0)) / 4.5, x = 2 - z;
  solve(-x - 2 * z, {x, -x / 2, z}, 1e-5);
}

// A cone x^2 + y^2 <= z^2 (all columns at least 0) with the linear row
// x + z <= 0.5 and no equation to substitute: presolve passes the step and
// the solve ends at the optimum. With x = 0.5 - z and y^2 = z - 1/4 the
// objective -1/2 + 3z/2 - sqrt(z - 1/4) is least at z = 13/36: -7/24.
TEST_F(QSubstSolve, ConeWithLinearRowAndNoEquation) {
  double obj[] = {-1, -1, 0.5};
  ASSERT_EQ(TVKnewmodel(env, &m, "cone", 3, obj, nullptr, nullptr, nullptr, nullptr), 0);
  int qr[] = {0, 1, 2}, qc[] = {0, 1, 2};
  double qv[] = {1, 1, -1};
  ASSERT_EQ(TVKaddqconstr(m, 0, nullptr, nullptr, 3, qr, qc, qv, '<', 0, nullptr), 0);
  int ri[] = {0, 2};
  double rv[] = {1, 1};
  ASSERT_EQ(TVKaddconstr(m, 2, ri, rv, '<', 0.5, nullptr), 0);
  solve(-7.0 / 24, {5.0 / 36, 1.0 / 3, 13.0 / 36}, 1e-5);
}

}  // namespace
