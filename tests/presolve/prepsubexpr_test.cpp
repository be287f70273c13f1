// Subexpressions shared by many rows: long expressions that recur up to a
// scale (prepsubexprs) and short sign patterns of one magnitude in the
// dense core (prepsubexprs2). What the working model holds afterwards, and
// the optimum of small models by enumeration, through the presolved model
// and through whole solves.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "env/env.h"
#include "integerpoints.h"
#include "presolve/prepsubexpr.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

using namespace tvk;
using tvktest::Dense;

namespace {

struct Subexpr : tvktest::IntegerPoints {
  // Live entries (column, value) of row r.
  std::vector<std::pair<int, double>> row(int r) const {
    std::vector<std::pair<int, double>> e;
    for (const PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow)
      if (z->col >= 0) e.emplace_back(z->col, z->value);
    return e;
  }
  double coefin(int r, int j) const {
    for (auto [c, v] : row(r))
      if (c == j) return v;
    return 0.0;
  }
};

// m rows w_r (c_1 x_1 + ... + c_n x_n) + z_r (sense, side b_r): x binary,
// z_r general integer in [0, zub], one per row.
Dense sharedrows(int n, const std::vector<double> &c, const std::vector<double> &w, const std::string &sense,
                 const std::vector<double> &b, double zub) {
  int m = static_cast<int>(w.size());
  Dense d;
  d.n = n + m;
  d.a.assign(static_cast<size_t>(m) * d.n, 0.0);
  for (int r = 0; r < m; r++) {
    for (int j = 0; j < n; j++) d.a[static_cast<size_t>(r) * d.n + j] = w[r] * c[j];
    d.a[static_cast<size_t>(r) * d.n + n + r] = 1.0;
  }
  d.sense = sense;
  d.rhs = b;
  d.lb.assign(d.n, 0.0);
  d.ub.assign(d.n, 1.0);
  for (int r = 0; r < m; r++) d.ub[n + r] = zub;
  d.vtype = std::string(n, 'B') + std::string(m, 'I');
  return d;
}

TEST_F(Subexpr, FiveRowsSharingALongExpressionHoldOneNewColumn) {
  // 2 (x_1 + ... + x_25) + z_r = b_r in five rows: saving 94 > 49.
  Dense d = sharedrows(25, std::vector<double>(25, 1.0), {2, 2, 2, 2, 2}, "=====", {30, 31, 32, 33, 34}, 60);
  make(d);
  ASSERT_EQ(prepsubexprs(wenv(), pm, nullptr), 0);
  // A column y = 2 (x_1 + ... + x_25) and its row 5; each row became the
  // doubleton y + z_r = b_r, and equality aggregation took y and all z_r
  // but one out: 2 (x_1 + ... + x_25) + z = b is all that is left of 130
  // nonzeros.
  ASSERT_EQ(pm->ncols, 31);
  ASSERT_EQ(pm->nrows, 6);
  EXPECT_EQ(pm->coltype[30], 'C');
  for (int r = 0; r < 5; r++) EXPECT_LT(pm->rowcnt[r], 0) << r;
  auto left = row(5);
  ASSERT_EQ(left.size(), 26u);
  for (auto [j, v] : left) EXPECT_EQ(v, j < 25 ? 2.0 : 1.0) << j;
  for (int j = 0; j < 25; j++) EXPECT_EQ(pm->colcnt[j], 1) << j;
  EXPECT_NEAR(reducedoptimum(d), solved(d, {{"Presolve", 0}}), 1e-9);
}

TEST_F(Subexpr, ExpressionsThatDoNotPayAreLeftAlone) {
  struct Case {
    const char *what;
    Dense d;
    int aggfill;  // -1: the default
  };
  std::vector<double> ones(25, 1.0);
  std::vector<Case> cases = {
      {"two rows save only 22", sharedrows(25, ones, {2, 2}, "==", {30, 31}, 60), -1},
      {"a class of 19 entries forms no pattern",
       sharedrows(19, std::vector<double>(19, 1.0), {1, 1, 1, 1, 1, 1, 1, 1}, "========", {9, 9, 9, 9, 9, 9, 9, 9},
                  60),
       -1},
      {"AggFill 100 asks more than the saving of 94", sharedrows(25, ones, {2, 2, 2, 2, 2}, "=====",
                                                                  {30, 31, 32, 33, 34}, 60),
       100},
      // One entry of 0.001 stays out of the pattern, which then no longer
      // covers the rows.
      {"coefficients of 0.001 are no part of a pattern",
       [&] {
         std::vector<double> c(ones);
         c[24] = 0.001;
         return sharedrows(25, c, {1, 1, 1, 1, 1, 1}, "======", {9, 9, 9, 9, 9, 9}, 60);
       }(),
       -1},
  };
  for (Case &c : cases) {
    make(c.d);
    if (c.aggfill >= 0) {
      ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "AggFill", c.aggfill), 0) << c.what;
    }
    int ncols = pm->ncols, nrows = pm->nrows;
    int64_t nnz = pm->nnz;
    ASSERT_EQ(prepsubexprs(wenv(), pm, nullptr), 0) << c.what;
    EXPECT_EQ(pm->ncols, ncols) << c.what;
    EXPECT_EQ(pm->nrows, nrows) << c.what;
    EXPECT_EQ(pm->nnz, nnz) << c.what;
  }
}

TEST_F(Subexpr, InequalitiesOfTwoPatternsHoldTwoNewColumns) {
  // Five rows w_r (x_1 + 2 x_2 + ... ) - v_r (u_1 + ... + u_20) <= b_r: a
  // binary and a general-integer pattern of 20 entries each cover the rows.
  const int n = 20, m = 5;
  std::vector<double> w = {1, 2, 1, 3, 2}, v = {1, 1, 2, 0.5, 4}, b = {15, 30, 10, 40, 20};
  Dense d;
  d.n = 2 * n;
  for (int r = 0; r < m; r++) {
    for (int j = 0; j < n; j++) d.a.push_back(w[r] * (1 + j % 3));
    for (int j = 0; j < n; j++) d.a.push_back(-v[r] * (1 + j % 2));
  }
  d.sense = std::string(m, '<');
  d.rhs = b;
  d.lb.assign(d.n, 0.0);
  d.ub.assign(d.n, 1.0);
  for (int j = n; j < d.n; j++) d.ub[j] = 2.0;
  d.vtype = std::string(n, 'B') + std::string(n, 'I');
  std::mt19937 rng(5);
  for (int j = 0; j < d.n; j++) d.obj.push_back(static_cast<double>(static_cast<int>(rng() % 7) - (j < n ? 6 : 1)));
  make(d);
  ASSERT_EQ(prepsubexprs(wenv(), pm, nullptr), 0);
  ASSERT_EQ(pm->ncols, d.n + 2);
  for (int r = 0; r < m; r++) {
    auto e = row(r);
    ASSERT_EQ(e.size(), 2u) << r;
    // y holds Y P with Y the smallest scale: the row keeps w_r / 1 and v_r / 0.5.
    EXPECT_EQ(coefin(r, d.n), w[r]) << r;
    EXPECT_EQ(coefin(r, d.n + 1), -v[r] / 0.5) << r;
  }
  EXPECT_EQ(pm->ub[d.n], 39.0);
  EXPECT_EQ(pm->ub[d.n + 1], 0.5 * 60.0);
  EXPECT_NEAR(reducedoptimum(d), solved(d, {{"Presolve", 0}}), 1e-9);
}

TEST_F(Subexpr, RowsMadeOfThePatternAloneAreNeverRewritten) {
  // Five rows 2 (x_1 + ... + x_25) <= b_r: the pattern is each whole row.
  Dense d;
  d.n = 25;
  for (int r = 0; r < 5; r++)
    for (int j = 0; j < 25; j++) d.a.push_back(2.0);
  d.sense = "<<<<<";
  d.rhs = {30, 31, 32, 33, 34};
  d.lb.assign(25, 0.0);
  d.ub.assign(25, 1.0);
  d.vtype = std::string(25, 'B');
  make(d);
  ASSERT_EQ(prepsubexprs(wenv(), pm, nullptr), 0);
  EXPECT_EQ(pm->ncols, 25);
  for (int r = 0; r < 5; r++) EXPECT_EQ(pm->rowcnt[r], 25) << r;
}

TEST_F(Subexpr, ScaledCopiesKeepTheOptimumOfTheEnumeration) {
  // P = sum c_j x_j over 20 binaries (c_j in 1..3) in four rows with the
  // scales 1, 2, -1 and 3, one integer z_r each, and a knapsack over the x;
  // the optimum by enumeration of the x (each z_r follows from its row).
  std::mt19937 rng(74);
  const int n = 20;
  std::vector<double> c(n), wt(n);
  for (int j = 0; j < n; j++) {
    c[j] = 1 + static_cast<int>(rng() % 3);
    wt[j] = 1 + static_cast<int>(rng() % 9);
  }
  std::vector<double> w = {1, 2, -1, 3}, b = {40, 100, 5, 150};
  for (int trial = 0; trial < 3; trial++) {
    Dense d = sharedrows(n, c, w, "====", b, 200);
    d.a.resize(d.a.size() + d.n, 0.0);
    for (int j = 0; j < n; j++) d.a[4 * static_cast<size_t>(d.n) + j] = wt[j];
    d.sense += '<';
    d.rhs.push_back(30);
    d.ub[n] = 25;        // z_1 = 40 - P <= 25: P >= 15
    d.ub[n + 3] = 110;   // z_4 = 150 - 3 P <= 110: P >= 14
    d.obj.resize(d.n);
    for (int j = 0; j < d.n; j++) d.obj[j] = static_cast<double>(static_cast<int>(rng() % 21) - 10);
    double best = NAN;
    for (uint32_t mask = 0; mask < (1u << n); mask++) {
      double P = 0, load = 0, cost = 0;
      for (int j = 0; j < n; j++)
        if (mask >> j & 1) P += c[j], load += wt[j], cost += d.obj[j];
      if (load > 30) continue;
      bool ok = true;
      for (int r = 0; r < 4 && ok; r++) {
        double z = b[r] - w[r] * P;
        ok = z >= d.lb[n + r] && z <= d.ub[n + r];
        cost += d.obj[n + r] * z;
      }
      if (ok && (std::isnan(best) || cost < best)) best = cost;
    }
    ASSERT_FALSE(std::isnan(best));
    make(d);
    ASSERT_EQ(prepsubexprs(wenv(), pm, nullptr), 0) << trial;
    ASSERT_EQ(pm->ncols, d.n + 1) << trial;
    // The pattern is kept once, in row 5, in proportion to c.
    for (int j = 0; j < n; j++) EXPECT_NEAR(coefin(5, j) / coefin(5, 0), c[j] / c[0], 1e-12) << trial << " " << j;
    for (int r = 0; r < 4; r++) EXPECT_EQ(coefin(r, 0), 0.0) << trial << " " << r;
    EXPECT_NEAR(reducedoptimum(d), best, 1e-9) << trial;
    EXPECT_NEAR(solved(d, {}), best, 1e-9) << trial;
  }
}

// Forty rows holding s_r (x_1 - x_2 + x_3) among 40 entries of distinct
// magnitudes over the columns u_1 ... u_40, which all rows share.
Dense signrows(const std::vector<std::vector<double>> &pat, double x3ub = 1.0) {
  const int m = 40, nu = 40;
  Dense d;
  d.n = 3 + nu;
  d.a.assign(static_cast<size_t>(m) * d.n, 0.0);
  for (int r = 0; r < m; r++) {
    const std::vector<double> &p = r < static_cast<int>(pat.size()) ? pat[r] : pat.back();
    for (int j = 0; j < 3; j++) d.a[static_cast<size_t>(r) * d.n + j] = p[j];
    for (int k = 0; k < nu; k++) d.a[static_cast<size_t>(r) * d.n + 3 + k] = 4 + k + 0.01 * ((r * 7 + k) % 13);
  }
  d.sense = std::string(m, '<');
  for (int r = 0; r < m; r++) d.rhs.push_back(60 + r);
  d.lb.assign(d.n, 0.0);
  d.ub.assign(d.n, 1.0);
  d.ub[2] = x3ub;
  d.vtype = std::string(d.n, 'B');
  if (x3ub > 1) d.vtype[2] = 'C';
  d.obj.assign(d.n, -1.0);
  d.obj[1] = 2.0;
  return d;
}

TEST_F(Subexpr, ASignPatternInManyDenseRowsBecomesOneColumn) {
  struct Case {
    const char *what;
    std::vector<std::vector<double>> pat;  // row 0, row 1, ...; the last for the rest
    std::vector<double> yin;               // coefficient of y in rows 0 and 1 (0: not an occurrence)
  };
  std::vector<Case> cases = {
      {"3 (x1 - x2 + x3) in every row", {{3, -3, 3}}, {3, 3}},
      {"3, -3, 2 in row 0 is no occurrence", {{3, -3, 2}, {3, -3, 3}}, {0, 3}},
      {"-3 x1 + 3 x2 - 3 x3 is an occurrence with scale -3", {{-3, 3, -3}, {3, -3, 3}}, {-3, 3}},
  };
  for (Case &c : cases) {
    Dense d = signrows(c.pat);
    make(d);
    ASSERT_EQ(prepsubexprs2(wenv(), pm, nullptr), 0) << c.what;
    ASSERT_GE(pm->ncols, d.n + 1) << c.what;
    int y = d.n, nr = 40;
    EXPECT_EQ(pm->lb[y], -1.0) << c.what;
    EXPECT_EQ(pm->ub[y], 2.0) << c.what;
    std::vector<double> def = {coefin(nr, 0), coefin(nr, 1), coefin(nr, 2), coefin(nr, y)};
    EXPECT_EQ(def, (std::vector<double>{1, -1, 1, -1})) << c.what;
    EXPECT_EQ(pm->sense[nr], '=') << c.what;
    for (int r = 0; r < 2; r++) {
      EXPECT_EQ(coefin(r, y), c.yin[r]) << c.what << " row " << r;
      EXPECT_EQ(coefin(r, 0) != 0.0, c.yin[r] == 0.0) << c.what << " row " << r;
    }
    for (int r = 2; r < 40; r++) EXPECT_EQ(coefin(r, y), 3.0) << c.what << " row " << r;
    EXPECT_NEAR(reducedoptimum(d), solved(d, {{"Presolve", 0}}), 1e-9) << c.what;
  }
}

TEST_F(Subexpr, AColumnWithAnInfiniteBoundTakesNoPartInASignPattern) {
  Dense d = signrows({{3, -3, 3}}, 1e30);
  make(d);
  ASSERT_EQ(prepsubexprs2(wenv(), pm, nullptr), 0);
  for (int j = d.n; j < pm->ncols; j++) EXPECT_LE(pm->colcnt[j], 0) << j;
  for (int r = 0; r < 40; r++) EXPECT_EQ(coefin(r, 2), 3.0) << r;
}

// Forty equations 3 (x_1 - x_2 + x_3 - ... + x_33) + z_r = 60 + r: the
// z_r (one entry each) fall out of the core, the rows keep 33 entries.
Dense signequations() {
  const int m = 40, n = 33;
  Dense d;
  d.n = n + m;
  d.a.assign(static_cast<size_t>(m) * d.n, 0.0);
  for (int r = 0; r < m; r++) {
    for (int j = 0; j < n; j++) d.a[static_cast<size_t>(r) * d.n + j] = j % 2 ? -3.0 : 3.0;
    d.a[static_cast<size_t>(r) * d.n + n + r] = 1.0;
    d.rhs.push_back(60 + r);
  }
  d.sense = std::string(m, '=');
  d.lb.assign(d.n, 0.0);
  d.ub.assign(d.n, 1.0);
  for (int r = 0; r < m; r++) d.ub[n + r] = 200;
  d.vtype = std::string(n, 'B') + std::string(m, 'I');
  std::mt19937 rng(33);
  for (int j = 0; j < d.n; j++) d.obj.push_back(static_cast<double>(static_cast<int>(rng() % 9) - 4));
  return d;
}

TEST_F(Subexpr, TheRewrittenRowsAreDoubletonEquationsForAggregation) {
  struct Case {
    const char *what;
    bool sign;       // prepsubexprs2, else prepsubexprs
    int aggregate;   // -1: the default
  };
  std::vector<Case> cases = {
      {"linear, Aggregate 0", false, 0},
      {"linear, aggregated", false, -1},
      {"sign pattern, Aggregate 0", true, 0},
      {"sign pattern, aggregated", true, -1},
  };
  for (Case &c : cases) {
    Dense d = c.sign ? signequations()
                     : sharedrows(25, std::vector<double>(25, 1.0), {2, 2, 2, 2, 2}, "=====", {30, 31, 32, 33, 34}, 60);
    int m = d.m(), n = d.n - m, y = d.n;
    double wy = c.sign ? 3.0 : 1.0;
    make(d);
    if (c.aggregate >= 0) {
      ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "Aggregate", c.aggregate), 0);
    }
    ASSERT_EQ(c.sign ? prepsubexprs2(wenv(), pm, nullptr) : prepsubexprs(wenv(), pm, nullptr), 0) << c.what;
    ASSERT_GT(pm->ncols, y) << c.what;
    ASSERT_GT(pm->nrows, m) << c.what;
    for (int j = 0; j < n; j++) EXPECT_EQ(pm->colcnt[j], 1) << c.what << " " << j;
    if (c.aggregate == 0) {
      for (int r = 0; r < m; r++) {
        EXPECT_EQ(pm->rowcnt[r], 2) << c.what << " " << r;
        EXPECT_EQ(coefin(r, y), wy) << c.what << " " << r;
        EXPECT_EQ(coefin(r, n + r), 1.0) << c.what << " " << r;
      }
      for (int j = 0; j < n; j++) EXPECT_EQ(coefin(m, j), c.sign ? (j % 2 ? -1.0 : 1.0) : 2.0) << c.what << " " << j;
      EXPECT_EQ(coefin(m, y), -1.0) << c.what;
      EXPECT_EQ(pm->rhs[m], 0.0) << c.what;
      EXPECT_EQ(pm->lb[y], c.sign ? -16.0 : 0.0) << c.what;
      EXPECT_EQ(pm->ub[y], c.sign ? 17.0 : 50.0) << c.what;
    } else {
      for (int r = 0; r < m; r++) EXPECT_LT(pm->rowcnt[r], 0) << c.what << " " << r;
    }
    EXPECT_NEAR(reducedoptimum(d), solved(d, {{"Presolve", 0}}), 1e-9) << c.what;
  }
}

TEST_F(Subexpr, ASpentWorkBudgetLeavesTheModelAsItWas) {
  for (bool sign : {false, true}) {
    Dense d = sign ? signequations()
                   : sharedrows(25, std::vector<double>(25, 1.0), {2, 2, 2, 2, 2}, "=====", {30, 31, 32, 33, 34}, 60);
    make(d);
    WorkTimer t;
    worktimerinit(&t, 0);
    worktimersetbudget(&t, 1e-6);
    worktimerstart(&t, &counter);
    int ncols = pm->ncols, nrows = pm->nrows;
    int64_t nnz = pm->nnz;
    ASSERT_EQ(sign ? prepsubexprs2(wenv(), pm, &t) : prepsubexprs(wenv(), pm, &t), 0) << sign;
    worktimerstop(&t, &counter);
    EXPECT_GT(counter.work, 0.0) << sign;
    EXPECT_EQ(pm->ncols, ncols) << sign;
    EXPECT_EQ(pm->nrows, nrows) << sign;
    EXPECT_EQ(pm->nnz, nnz) << sign;
  }
}

TEST_F(Subexpr, WholeSolvesAgreeWithPresolveOff) {
  // Both reductions run in the default presolve of these models.
  std::mt19937 rng(7);
  std::vector<double> c(22);
  for (double &v : c) v = 1 + static_cast<int>(rng() % 4);
  std::vector<Dense> models = {
      sharedrows(22, c, {1, -2, 3, 1.5, 2}, "=====", {50, 10, 160, 80, 120}, 200),
      signrows({{3, -3, 3}, {-3, 3, -3}}),
  };
  for (Dense &d : models) {
    d.obj.resize(d.n);
    for (double &v : d.obj) v = static_cast<double>(static_cast<int>(rng() % 11) - 5);
    double off = solved(d, {{"Presolve", 0}});
    ASSERT_FALSE(std::isnan(off));
    EXPECT_NEAR(solved(d, {}), off, 1e-6);
  }
}

}  // namespace
