// Coefficient tightening of inequality rows and the integer reasoning on
// equality rows: the rows and bounds they produce on hand-made rows, the
// infeasibility proofs, the modular substitution and its records, and on
// generated integer models that no integer point is lost or let in and the
// optimum mapped back stays the brute-force optimum.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "integerpoints.h"
#include "presolve/prepcoef.h"
#include "presolve/redlog.h"

namespace {

using tvktest::Dense;

Dense rows(int n, std::vector<double> a, std::string sense, std::vector<double> rhs, std::vector<double> lb,
           std::vector<double> ub, std::string vtype = "") {
  Dense d;
  d.n = n;
  d.a = std::move(a);
  d.sense = std::move(sense);
  d.rhs = std::move(rhs);
  d.lb = std::move(lb);
  d.ub = std::move(ub);
  d.vtype = std::move(vtype);
  return d;
}

struct CoefTest : tvktest::IntegerPoints {
  // Coefficient of column j in row r of the working model (0 when absent).
  double coef(int r, int j) const {
    for (const tvk::PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow)
      if (z->col == j) return z->value;
    return 0.0;
  }
  std::vector<const tvk::RedColXform *> xforms() const {
    std::vector<const tvk::RedColXform *> out;
    for (const tvk::ReductionRec *q = pm->loghead; q; q = q->next)
      if (q->type == tvk::RED_COLXFORM) out.push_back(static_cast<const tvk::RedColXform *>(q->payload));
    return out;
  }
  // The stored activities of row r agree with a fresh computation.
  void expectactivity(int r) {
    double mx = pm->maxrel[r], mn = pm->minrel[r];
    int cx = pm->maxinf[r], cn = pm->mininf[r];
    tvk::prepcomputeactivity(pm, wenv(), 1, &r);
    EXPECT_EQ(cx, pm->maxinf[r]);
    EXPECT_EQ(cn, pm->mininf[r]);
    EXPECT_NEAR(mx, pm->maxrel[r], 1e-9 * (1 + std::fabs(mx)));
    EXPECT_NEAR(mn, pm->minrel[r], 1e-9 * (1 + std::fabs(mn)));
  }
};

// ---- Coefficient tightening ---------------------------------------------------------

struct TightenCase {
  const char *name;
  Dense d;
  std::vector<double> coefs;  // row 0 afterwards
  double rhs;
};

TEST_F(CoefTest, InequalityCoefficientsDropToTheMaximumExcess) {
  const double B = 1e30;
  std::vector<TightenCase> cases = {
      {"two binaries over 1.5", rows(2, {1, 1}, "<", {1.5}, {0, 0}, {1, 1}), {0.5, 0.5}, 0.5},
      {"negative coefficient", rows(2, {-3, 1}, "<", {0}, {0, 0}, {1, 1}), {-1, 1}, 0},
      {"fixed-charge row", rows(2, {1, -100}, "<", {0}, {0, 0}, {10, 1}, "CB"), {1, -10}, 0},
      {"general integer", rows(3, {5, 2, 1}, "<", {7}, {0, 0, 0}, {1, 2, 3}), {5, 2, 1}, 7},
      {"continuous column kept", rows(2, {3, 1}, "<", {2}, {0, 0}, {1, 1}, "CB"), {3, 1}, 2},
      {"huge coefficient at ub 1 kept", rows(2, {2e10, 1}, "<", {1e10}, {0, 0}, {1, 1}), {2e10, 1}, 1e10},
      {"huge coefficient at ub 0", rows(2, {2e10, 1}, "<", {0.5}, {-1, 0}, {0, 1}), {0.5, 0.5}, 0},
      {"unbounded maximum", rows(2, {4, 1}, "<", {3}, {0, 0}, {1, B}), {4, 1}, 3},
  };
  for (TightenCase &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(make(c.d));
    tvk::preptightencoefs(pm, wenv());
    for (int j = 0; j < c.d.n; j++) EXPECT_DOUBLE_EQ(coef(0, j), c.coefs[j]) << "column " << j;
    EXPECT_DOUBLE_EQ(pm->rhs[0], c.rhs);
    expectactivity(0);
    bool finite = true;
    for (double u : c.d.ub) finite = finite && u < 1e20;
    if (c.d.vtype.find('C') == std::string::npos && finite) expectsamepoints(c.d);
  }
}

// Random knapsack and general-integer rows: tightening keeps the integer
// points, and the stored activities stay those of the new rows.
TEST_F(CoefTest, TightenedRowsKeepEveryIntegerPoint) {
  std::mt19937 rng(7);
  int changed = 0;
  for (int t = 0; t < 200; t++) {
    SCOPED_TRACE(t);
    int n = 2 + static_cast<int>(rng() % 3);
    std::vector<double> a, lb(n, 0.0), ub;
    for (int i = 0; i < 2 * n; i++) a.push_back(static_cast<double>(static_cast<int>(rng() % 19) - 6));
    for (int j = 0; j < n; j++) ub.push_back(static_cast<double>(1 + rng() % 3));
    std::vector<double> rhs = {static_cast<double>(rng() % 12) + 0.5 * (rng() % 2),
                               static_cast<double>(rng() % 8)};
    Dense d = rows(n, a, "<<", rhs, lb, ub);
    ASSERT_TRUE(make(d));
    int before = pm->ncoefmod;
    tvk::preptightencoefs(pm, wenv());
    changed += pm->ncoefmod - before;
    expectsamepoints(d);
    expectactivity(0);
    expectactivity(1);
  }
  EXPECT_GT(changed, 20);  // a generator that never tightens tests nothing
}

// ---- Integer equality rows --------------------------------------------------------------

struct EqCase {
  const char *name;
  Dense d;
  int status;
  std::vector<double> coefs;  // row 0 afterwards (status 0)
  double rhs;
};

// The gcd of an all-integer row is taken over its coefficients alone: with
// the side in it, 2x + 4y = 5 would have gcd 1 and its infeasibility would
// go unseen, and no row with a side off the lattice would ever be divided.
TEST_F(CoefTest, AllIntegerRowsAreDividedByTheirCoefficientGcd) {
  std::vector<EqCase> cases = {
      {"3x + 6y + 9z = 12", rows(3, {3, 6, 9}, "=", {12}, {0, 0, 0}, {4, 4, 4}), 0, {1, 2, 3}, 4},
      {"2x + 4y = 5 not divisible", rows(2, {2, 4}, "=", {5}, {0, 0}, {9, 9}), 3, {}, 0},
      {"2x + 4y = 4.995 off the lattice", rows(2, {2, 4}, "=", {4.995}, {0, 0}, {9, 9}), 3, {}, 0},
      {"side within tolerance", rows(3, {2, 2, 4}, "=", {4 + 1e-7}, {0, 0, 0}, {9, 9, 9}), 0, {1, 1, 2}, 2},
      {"fixed column folded", rows(4, {2, 2, 4, 3}, "=", {11}, {0, 0, 0, 1}, {9, 9, 9, 1}), 0, {1, 1, 2, 0}, 4},
      {"two continuous columns", rows(3, {2, 4, 2}, "=", {5}, {0, 0, 0}, {9, 9, 9}, "ICC"), 0, {2, 4, 2}, 5},
      {"two-entry equation left to aggregation", rows(2, {1, -1000}, "=", {0}, {0, 0}, {1000, 1}, "CI"), 0,
       {1, -1000}, 0},
      {"x1 + x2 + 3y = 7 stays", rows(3, {1, 1, 3}, "=", {7}, {0, 0, 0}, {1, 1, 9}), 0, {1, 1, 3}, 7},
  };
  for (EqCase &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(make(c.d));
    int rc = tvk::prepinteqrows(pm, wenv());
    EXPECT_EQ(rc, c.status);
    if (rc == 3) {
      EXPECT_EQ(pm->verdict[0], -1);
      EXPECT_EQ(pm->verdict[2], 0);
      Dense d = c.d;
      EXPECT_TRUE(std::isnan(tvktest::bruteoptimum(d)));
      continue;
    }
    for (int j = 0; j < c.d.n; j++) EXPECT_DOUBLE_EQ(coef(0, j), c.coefs[j]) << "column " << j;
    EXPECT_DOUBLE_EQ(pm->rhs[0], c.rhs);
    expectactivity(0);
  }
}

// 3x + 6y + 0.5z = 9, z continuous: 0.5z = 9 - 3x - 6y is a multiple of 3,
// so z = 6 z' (the lattice of the integer terms and the side has step 3).
TEST_F(CoefTest, AContinuousColumnOnALatticeBecomesAScaledColumn) {
  for (int implied : {1, 0}) {
    SCOPED_TRACE(implied);
    Dense d = rows(3, {3, 6, 0.5}, "=", {9}, {0, 0, 0}, {3, 3, 31}, "IIC");
    ASSERT_TRUE(make(d));
    ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "TORV_PAR_IMPLIEDINT", implied), 0);
    ASSERT_EQ(tvk::prepinteqrows(pm, wenv()), 0);
    EXPECT_DOUBLE_EQ(coef(0, 2), 3.0);
    EXPECT_DOUBLE_EQ(pm->lb[2], 0.0);
    EXPECT_DOUBLE_EQ(pm->ub[2], 5.0);  // floor(31 / 6)
    EXPECT_EQ(pm->coltype[2], implied ? 'I' : 'C');
    auto x = xforms();
    ASSERT_EQ(x.size(), 1u);
    EXPECT_EQ(x[0]->col, 2);
    EXPECT_DOUBLE_EQ(x[0]->scale, 6.0);
    EXPECT_DOUBLE_EQ(x[0]->shift, 0.0);
    expectactivity(0);
  }
}

// 2x + 6y = 10 becomes x + 3y = 5, and x = 3t + 2 with t in [0, 2].
TEST_F(CoefTest, TheResidueClassReplacesAColumnOfAnIntegerRow) {
  Dense d = rows(2, {2, 6}, "=", {10}, {0, 0}, {10, 10});
  d.obj = {1, 1};
  double best = tvktest::bruteoptimum(d);
  ASSERT_TRUE(make(d));
  ASSERT_EQ(tvk::prepinteqrows(pm, wenv()), 0);
  auto x = xforms();
  ASSERT_EQ(x.size(), 1u);
  EXPECT_EQ(x[0]->col, 0);
  EXPECT_DOUBLE_EQ(x[0]->scale, 3.0);
  EXPECT_DOUBLE_EQ(x[0]->shift, 2.0);
  EXPECT_DOUBLE_EQ(pm->lb[0], 0.0);
  EXPECT_DOUBLE_EQ(pm->ub[0], 2.0);
  EXPECT_DOUBLE_EQ(coef(0, 0), 3.0);
  EXPECT_DOUBLE_EQ(coef(0, 1), 3.0);
  EXPECT_DOUBLE_EQ(pm->rhs[0], 3.0);
  EXPECT_DOUBLE_EQ(pm->objconst, 2.0);
  expectactivity(0);
  EXPECT_NEAR(reducedoptimum(d), best, 1e-9);
}

// x1 + x2 + 4y + 6z = 13 (three classes): the parity of 13 - x1 - x2 leaves
// 4y + 6z = 12, so y <= 3 and z <= 2; x1 + x2 + 3y = 7 (two classes) fixes y.
TEST_F(CoefTest, RowsOfFewMagnitudesGetExactBounds) {
  struct Case {
    const char *name;
    Dense d;
    int col;
    double lb, ub;
  };
  std::vector<Case> cases = {
      {"two classes", rows(3, {1, 1, 3}, "=", {7}, {0, 0, 0}, {1, 1, 9}), 2, 2, 2},
      {"three classes y", rows(4, {1, 1, 4, 6}, "=", {13}, {0, 0, 0, 0}, {1, 1, 5, 5}), 2, 0, 3},
      {"three classes z", rows(4, {1, 1, 4, 6}, "=", {13}, {0, 0, 0, 0}, {1, 1, 5, 5}), 3, 0, 2},
      {"negated member", rows(3, {-1, -1, 3}, "=", {4}, {0, 0, 0}, {1, 1, 9}), 2, 2, 2},
  };
  for (Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(make(c.d));
    ASSERT_EQ(tvk::prepinteqrows(pm, wenv()), 0);
    EXPECT_DOUBLE_EQ(pm->lb[c.col], c.lb);
    EXPECT_DOUBLE_EQ(pm->ub[c.col], c.ub);
    EXPECT_TRUE(xforms().empty());
    expectactivity(0);
    expectsamepoints(c.d);
  }
}

TEST_F(CoefTest, ModularSubstitutionFixesRefusesAndProvesInfeasibility) {
  struct Case {
    const char *name;
    double ub;     // of x in x + 3y = 5
    int a, m;
    int status, done;
    bool fixed;
  };
  std::vector<Case> cases = {
      {"equal bounds fix the column", 2, 1, 3, 0, 1, true},
      {"crossing bounds", 1, 1, 3, 3, 0, false},
      {"coefficient sharing the modulus", 9, 3, 6, 0, 0, false},
  };
  for (Case &c : cases) {
    SCOPED_TRACE(c.name);
    Dense d = rows(2, {1, 3}, "=", {5}, {0, 0}, {c.ub, 9});
    ASSERT_TRUE(make(d));
    int done = -1;
    int rc = tvk::prepmodsubst(pm, wenv(), 0, c.a, c.m, 5, &done);
    EXPECT_EQ(rc, c.status);
    if (rc == 3) {
      EXPECT_EQ(pm->verdict[0], 0);
      continue;
    }
    EXPECT_EQ(done, c.done);
    if (c.fixed) {
      EXPECT_LT(pm->colcnt[0], 0);  // fixed and removed: x = 3 * 0 + 2
      EXPECT_DOUBLE_EQ(pm->rhs[0], 3.0);
      expectactivity(0);
    } else {
      EXPECT_DOUBLE_EQ(coef(0, 0), 1.0);
      EXPECT_TRUE(xforms().empty());
    }
  }
}

// Random systems of integer equalities (and a knapsack row) over small
// boxes: an infeasible verdict only when no integer point exists, else the
// integer points of the box are kept where no column was substituted and
// the optimum mapped back is the brute-force one.
TEST_F(CoefTest, GeneratedEqualitySystemsKeepTheirOptimum) {
  std::mt19937 rng(11);
  int changed = 0, infeasible = 0;
  for (int t = 0; t < 120; t++) {
    SCOPED_TRACE(t);
    int n = 3 + static_cast<int>(rng() % 2);
    std::vector<double> a, lb(n), ub(n), obj(n);
    int scale = 1 + static_cast<int>(rng() % 3);
    static const int mags[] = {1, 2, 3, 4, 6, 9};
    for (int i = 0; i < n; i++) {
      int v = mags[rng() % 6] * scale;
      a.push_back(rng() % 5 == 0 ? -v : v);
    }
    for (int i = 0; i < n; i++) a.push_back(static_cast<double>(static_cast<int>(rng() % 7) - 2));
    for (int j = 0; j < n; j++) {
      lb[j] = static_cast<double>(static_cast<int>(rng() % 3) - 1);
      ub[j] = lb[j] + static_cast<double>(1 + rng() % 4);
      obj[j] = static_cast<double>(static_cast<int>(rng() % 11) - 5);
    }
    double side = static_cast<double>(static_cast<int>(rng() % 25) - 4);
    Dense d = rows(n, a, "=<", {side, static_cast<double>(rng() % 9)}, lb, ub);
    d.obj = obj;
    double best = tvktest::bruteoptimum(d);
    ASSERT_TRUE(make(d));
    int rc = tvk::prepinteqrows(pm, wenv());
    ASSERT_TRUE(rc == 0 || rc == 3) << rc;
    if (rc == 3) {
      EXPECT_TRUE(std::isnan(best)) << "a feasible system was declared infeasible";
      infeasible++;
      continue;
    }
    changed += pm->nbndtight + static_cast<int>(xforms().size()) + (pm->rhs[0] != side);
    if (xforms().empty()) expectsamepoints(d);
    double reduced = reducedoptimum(d);
    EXPECT_EQ(std::isnan(best), std::isnan(reduced));
    if (!std::isnan(best)) {
      EXPECT_NEAR(reduced, best, 1e-6);
    }
  }
  EXPECT_GT(changed, 30);
  EXPECT_GT(infeasible, 5);
}

// End to end: with presolve at its defaults the optimum of models with
// fixed-charge rows and integer equalities is the brute-force one.
TEST_F(CoefTest, MipsSolvedWithPresolveKeepTheBruteForceOptimum) {
  std::vector<Dense> models = {
      // flows f0, f1 <= 10 y_i, demand f0 + f1 = 7, cost of opening 5 and 4
      rows(4, {1, 0, -10, 0, 0, 1, 0, -10, 1, 1, 0, 0}, "<<=", {0, 0, 7}, {0, 0, 0, 0}, {6, 8, 1, 1}),
      rows(4, {2, 6, 4, 0, 1, 1, 1, 1}, "=<", {10, 5}, {0, 0, 0, 0}, {4, 4, 4, 4}),
      rows(4, {1, 1, 4, 6, 3, 1, 0, 2}, "=<", {13, 7}, {0, 0, 0, 0}, {1, 1, 5, 5}),
  };
  std::vector<std::vector<double>> objs = {{1, 2, 5, 4}, {-1, -2, 1, -3}, {-2, 1, -1, -1}};
  for (size_t k = 0; k < models.size(); k++) {
    SCOPED_TRACE(k);
    Dense d = models[k];
    d.obj = objs[k];
    double best = tvktest::bruteoptimum(d);
    ASSERT_FALSE(std::isnan(best));
    EXPECT_NEAR(solved(d, {}), best, 1e-6);
    EXPECT_NEAR(solved(d, {{"Presolve", 0}}), best, 1e-6);
  }
}

}  // namespace
