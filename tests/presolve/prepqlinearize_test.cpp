// Preparing quadratic constraints for linearisation: the expansion of a
// column that an equality row defines through binaries inside the products
// of quadratic constraints, the dual fixing and dual bounds of columns of
// quadratic constraints, and whole solves of small MIQCPs checked against
// enumeration. Each expected value is worked out by hand in its case.
#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "prepfixture.h"
#include "presolve/prepquad.h"

namespace {

using tvk::PresolveModel;
using Lin = std::vector<std::pair<int, double>>;
using Quad = std::vector<std::tuple<int, int, double>>;

struct Qc {
  Lin lin;
  Quad quad;
  char sense;
  double rhs;
};

// The linear part sorted by column and the quadratic part with each term
// as (smaller column, larger column), sorted.
Lin linof(const PresolveModel *pm, int k) {
  Lin l;
  for (int p = pm->qclinbeg[k]; p < pm->qclinend[k]; p++) l.emplace_back(pm->qclinind[p], pm->qclinval[p]);
  std::sort(l.begin(), l.end());
  return l;
}
Quad quadof(const PresolveModel *pm, int k) {
  Quad q;
  for (int p = pm->qcqbeg[k]; p < pm->qcqend[k]; p++) {
    int r = pm->qcqrow[p], c = pm->qcqcol[p];
    q.emplace_back(std::min(r, c), std::max(r, c), pm->qcqval[p]);
  }
  std::sort(q.begin(), q.end());
  return q;
}
Quad normal(Quad q) {
  for (auto &[r, c, v] : q)
    if (r > c) std::swap(r, c);
  std::sort(q.begin(), q.end());
  return q;
}

void expectsame(const Lin &a, const Lin &b, const char *what) {
  ASSERT_EQ(a.size(), b.size()) << what;
  for (size_t t = 0; t < a.size(); t++) {
    EXPECT_EQ(a[t].first, b[t].first) << what;
    EXPECT_NEAR(a[t].second, b[t].second, 1e-12) << what;
  }
}
void expectsame(const Quad &a, const Quad &b, const char *what) {
  ASSERT_EQ(a.size(), b.size()) << what;
  for (size_t t = 0; t < a.size(); t++) {
    EXPECT_EQ(std::get<0>(a[t]), std::get<0>(b[t])) << what;
    EXPECT_EQ(std::get<1>(a[t]), std::get<1>(b[t])) << what;
    EXPECT_NEAR(std::get<2>(a[t]), std::get<2>(b[t]), 1e-12) << what;
  }
}

constexpr double INF = 1e30;

struct QLinearize : PrepTest {
  tvk::Env *penv = nullptr;
  TVKmodel *last = nullptr;

  // A MIP working model in the linked form: dense rows, bounds, types,
  // objective (minimisation) and quadratic constraints.
  PresolveModel *model(int m, int n, const std::vector<double> &a, const char *sense, const std::vector<double> &rhs,
                       std::vector<double> lb, std::vector<double> ub, const char *types, std::vector<double> obj,
                       const std::vector<Qc> &qs) {
    TVKmodel *h = load(m, n, a, sense, rhs, obj, lb, ub, types);
    last = h;
    for (const Qc &q : qs) {
      std::vector<int> li, qr, qc;
      std::vector<double> lv, qv;
      for (auto [j, v] : q.lin) li.push_back(j), lv.push_back(v);
      for (auto [i, j, v] : q.quad) qr.push_back(i), qc.push_back(j), qv.push_back(v);
      EXPECT_EQ(TVKaddqconstr(h, static_cast<int>(li.size()), li.data(), lv.data(), static_cast<int>(qr.size()),
                              qr.data(), qc.data(), qv.data(), q.sense, q.rhs, nullptr),
                0);
    }
    EXPECT_EQ(TVKupdatemodel(h), 0);
    penv = E(h);
    PresolveModel *pm = linkedwork(h, 1);
    EXPECT_NE(pm, nullptr);
    if (pm) {
      EXPECT_EQ(pm->nqc, static_cast<int>(qs.size()));
    }
    return pm;
  }
};

// ---- Expansion of defined columns ---------------------------------------------

TEST_F(QLinearize, DefinedColumnsAreExpandedWhereTheyMeetAnotherColumn) {
  // Columns x, y, z continuous, b1..b4 binary.
  const int X = 0, Y = 1, B1 = 2, B2 = 3, B3 = 4, Z = 6;
  const int n = 7;
  struct Case {
    const char *what;
    std::vector<std::vector<double>> rows;  // equality rows over the n columns
    std::vector<double> sides;
    double yub, zub;
    Qc in;
    Lin lin;    // expected linear part
    Quad quad;  // expected quadratic part
  } cases[] = {
      // x = 1 + 2 b1 + 3 b2: x y <= 4 becomes y + 2 b1 y + 3 b2 y <= 4.
      {"x y with x defined", {{1, 0, -2, -3, 0, 0, 0}}, {1}, 10, 10, {{}, {{X, Y, 1}}, '<', 4},
       {{Y, 1}}, {{Y, B1, 2}, {Y, B2, 3}}},
      // The partner y ranges over 1e7: the constraint stays.
      {"partner range 1e7", {{1, 0, -2, -3, 0, 0, 0}}, {1}, 1e7, 10, {{}, {{X, Y, 1}}, '<', 4}, {}, {{X, Y, 1}}},
      // Only products with a binary factor: nothing to expand.
      {"binary factors only", {{1, 0, -2, -3, 0, 0, 0}}, {1}, 10, 10,
       {{{Z, 1}}, {{B1, Y, 2}, {B2, X, -1}}, '<', 3}, {{Z, 1}}, {{X, B2, -1}, {Y, B1, 2}}},
      // x = 1 + 2 b1: one binary, no term grows, the constraint stays.
      {"two-entry definition", {{1, 0, -2, 0, 0, 0, 0}}, {1}, 10, 10, {{}, {{X, Y, 1}}, '<', 4}, {}, {{X, Y, 1}}},
      // 2 x - 2 b1 - 6 b2 = 2 gives x = 1 + b1 + 3 b2: 3 x y = 3 y + 3 b1 y + 9 b2 y.
      {"scaled definition", {{2, 0, -2, -6, 0, 0, 0}}, {2}, 10, 10, {{}, {{X, Y, 3}}, '<', 4},
       {{Y, 3}}, {{Y, B1, 3}, {Y, B2, 9}}},
      // x (range 10) and y = b3 + b4 (range 2) both defined: the wider x is
      // expanded.
      {"both defined, wider expanded", {{1, 0, -2, -3, 0, 0, 0}, {0, 1, 0, 0, -1, -1, 0}}, {1, 0}, 2, 10,
       {{}, {{X, Y, 1}}, '<', 4}, {{Y, 1}}, {{Y, B1, 2}, {Y, B2, 3}}},
      // x^2 = x (1 + 2 b1 + 3 b2).
      {"square of a defined column", {{1, 0, -2, -3, 0, 0, 0}}, {1}, 10, 10, {{}, {{X, X, 1}}, '<', 9},
       {{X, 1}}, {{X, B1, 2}, {X, B2, 3}}},
      // x y - 2 b1 y: the b1 y products cancel and go.
      {"expanded terms merge", {{1, 0, -2, -3, 0, 0, 0}}, {1}, 10, 10, {{}, {{X, Y, 1}, {Y, B1, -2}}, '<', 4},
       {{Y, 1}}, {{Y, B2, 3}}},
      // A zero side adds no linear term: x = b1 + b2 + b3.
      {"zero side", {{1, 0, -1, -1, -1, 0, 0}}, {0}, 10, 10, {{{Z, 2}}, {{X, Y, 1}}, '<', 4},
       {{Z, 2}}, {{Y, B1, 1}, {Y, B2, 1}, {Y, B3, 1}}},
      // y z with z undefined and unbinary: the whole constraint stays.
      {"one term cannot be given a binary factor", {{1, 0, -2, -3, 0, 0, 0}}, {1}, 10, 10,
       {{}, {{X, Y, 1}, {Y, Z, 1}}, '<', 4}, {}, {{X, Y, 1}, {Y, Z, 1}}},
      // Of two definitions of x the shorter one is used.
      {"shortest definition", {{1, 0, -1, -1, -1, 0, 0}, {1, 0, -2, -3, 0, 0, 0}}, {0, 1}, 10, 10,
       {{}, {{X, Y, 1}}, '<', 4}, {{Y, 1}}, {{Y, B1, 2}, {Y, B2, 3}}},
  };
  for (const Case &c : cases) {
    int m = static_cast<int>(c.rows.size());
    std::vector<double> a;
    for (const auto &r : c.rows) a.insert(a.end(), r.begin(), r.end());
    std::string sense(static_cast<size_t>(m), '=');
    std::vector<double> lb{0, 0, 0, 0, 0, 0, 0}, ub{10, c.yub, 1, 1, 1, 1, c.zub};
    PresolveModel *pm = model(m, n, a, sense.c_str(), c.sides, lb, ub, "CCBBBBC", {}, {c.in});
    ASSERT_NE(pm, nullptr) << c.what;
    ASSERT_EQ(tvk::prepqlinearize(penv, pm), 0) << c.what;
    ASSERT_EQ(pm->nqc, 1) << c.what;
    expectsame(linof(pm, 0), c.lin, c.what);
    expectsame(quadof(pm, 0), normal(c.quad), c.what);
    EXPECT_DOUBLE_EQ(pm->qcrhs[0], c.in.rhs) << c.what;
    EXPECT_EQ(pm->qcsense[0], c.in.sense) << c.what;
    // The membership bits follow the constraint as it now is.
    for (int j = 0; j < n; j++) {
      bool inquad = false, inlin = false;
      for (auto [r, s, v] : quadof(pm, 0)) inquad = inquad || r == j || s == j;
      for (auto [k, v] : linof(pm, 0)) inlin = inlin || k == j;
      EXPECT_EQ((pm->colflags[j] & tvk::PCF_QCQUAD) != 0, inquad) << c.what << " column " << j;
      EXPECT_EQ((pm->colflags[j] & tvk::PCF_QCLIN) != 0, inlin) << c.what << " column " << j;
    }
    // Room for the linear part to take one entry per quadratic term.
    EXPECT_GE(pm->qclinbeg[1] - pm->qclinbeg[0], (pm->qclinend[0] - pm->qclinbeg[0]) + (pm->qcqend[0] - pm->qcqbeg[0]))
        << c.what;
  }
}

TEST_F(QLinearize, OnlyTheConstraintsThatCanBeRewrittenChange) {
  // x = 1 + 2 b1 + 3 b2 (columns x, y, z, b1, b2): the first constraint is
  // expanded, the second (y z, neither defined) and the third (only a
  // binary product) are copied as they are, in order.
  const int X = 0, Y = 1, Z = 2, B1 = 3, B2 = 4;
  PresolveModel *pm = model(1, 5, {1, 0, 0, -2, -3}, "=", {1}, {0, 0, 0, 0, 0}, {10, 10, 10, 1, 1}, "CCCBB", {},
                            {{{{Z, 1}}, {{X, Y, 2}}, '<', 8},
                             {{{X, 1}}, {{Y, Z, 1}}, '<', 5},
                             {{}, {{B1, Z, 4}}, '<', 6}});
  ASSERT_NE(pm, nullptr);
  ASSERT_EQ(tvk::prepqlinearize(penv, pm), 0);
  ASSERT_EQ(pm->nqc, 3);
  // 2 x y = 2 y + 4 b1 y + 6 b2 y.
  expectsame(linof(pm, 0), {{Y, 2}, {Z, 1}}, "first");
  expectsame(quadof(pm, 0), normal({{Y, B1, 4}, {Y, B2, 6}}), "first");
  expectsame(linof(pm, 1), {{X, 1}}, "second");
  expectsame(quadof(pm, 1), normal({{Y, Z, 1}}), "second");
  expectsame(linof(pm, 2), {}, "third");
  expectsame(quadof(pm, 2), normal({{B1, Z, 4}}), "third");
  EXPECT_DOUBLE_EQ(pm->qcrhs[0], 8);
  EXPECT_DOUBLE_EQ(pm->qcrhs[1], 5);
  EXPECT_DOUBLE_EQ(pm->qcrhs[2], 6);
  for (int k = 0; k < 3; k++) {
    EXPECT_LE(pm->qclinend[k], pm->qclinbeg[k + 1]);
    EXPECT_LE(pm->qcqend[k], pm->qcqbeg[k + 1]);
  }
}

// ---- Dual bounds of columns of quadratic constraints --------------------------

TEST_F(QLinearize, DualBoundsFromQuadraticConstraints) {
  // Columns x, y and a last column w that alone holds the linear row
  // w <= 5, so that x and y have no linear rows; w^2 <= 100 always holds
  // and keeps the constraint under test from being the model's only one.
  // Objective coefficients are in minimisation form.
  const int X = 0, Y = 1, W = 2;
  struct Case {
    const char *what;
    double xlb, xub, ylb, yub, cx;
    const char *types;
    Qc in;
    double wantlb, wantub;    // x's bounds afterwards
    double wantylb, wantyub;  // y's bounds afterwards
  } cases[] = {
      // max x, x^2 + y <= 50, y in [0, 1]: every x <= 7 keeps it, so x >= 7.
      // y, indifferent in the objective, only helps the constraint at 0.
      {"square, room left", 0, 10, 0, 1, -1, "CCC", {{{Y, 1}}, {{X, X, 1}}, '<', 50}, 7, 10, 0, 0},
      // max x, x^2 + y <= 5, y in [0, 10]: no x keeps it for every y; x
      // keeps its bounds (fixing it at 10 would make the model infeasible).
      {"square, no room", 0, 10, 0, 10, -1, "CCC", {{{Y, 1}}, {{X, X, 1}}, '<', 5}, 0, 10, 0, 0},
      // min x, -x^2 + y <= -4, y in [0, 5]: every x >= 3 keeps it, so x <= 3.
      {"negative square", 0, 10, 0, 5, 1, "CCC", {{{Y, 1}}, {{X, X, -1}}, '<', -4}, 0, 3, 0, 0},
      // min x, -x y <= -6, y in [2, 4]: x >= 3 keeps it, so x <= 3; the
      // other factor learns nothing.
      {"negative product", 0, 10, 2, 4, 1, "CCC", {{}, {{X, Y, -1}}, '<', -6}, 0, 3, 2, 4},
      // max x, x + y^2 <= 10, x >= 0 unbounded above, y in [0, 2]: x <= 6
      // keeps it, so x >= 6; y's square meets the infinite bound of x.
      {"linear entry with its own infinite bound", 0, INF, 0, 2, -1, "CCC", {{{X, 1}}, {{Y, Y, 1}}, '<', 10}, 6, INF,
       0, 2},
      // The same as an equality: nothing follows.
      {"equality", 0, INF, 0, 2, -1, "CCC", {{{X, 1}}, {{Y, Y, 1}}, '=', 10}, 0, INF, 0, 2},
      // x twice in the constraint (x^2 + 3 x): nothing follows for x.
      {"two occurrences", 0, 10, 0, 1, -1, "CCC", {{{X, 3}, {Y, 1}}, {{X, X, 1}}, '<', 50}, 0, 10, 0, 0},
      // max x with -x y <= -6: raising x never hurts, but a product gives
      // nothing on the growing side.
      // max x, x^2 + y <= 50, y in [0, 2]: x <= sqrt 48 keeps it; an
      // integer x only up to 6.
      {"square, continuous column", 0, 10, 0, 2, -1, "CCC", {{{Y, 1}}, {{X, X, 1}}, '<', 50}, std::sqrt(48.0), 10, 0,
       0},
      {"square, integer column", 0, 10, 0, 2, -1, "ICC", {{{Y, 1}}, {{X, X, 1}}, '<', 50}, 6, 10, 0, 0},
      {"product on the growing side", 0, 10, 2, 4, -1, "CCC", {{}, {{X, Y, -1}}, '<', -6}, 0, 10, 2, 4},
  };
  for (const Case &c : cases) {
    PresolveModel *pm = model(1, 3, {0, 0, 1}, "<", {5}, {c.xlb, c.ylb, 0}, {c.xub, c.yub, 10}, c.types,
                              {c.cx, 0, 0}, {c.in, {{}, {{W, W, 1}}, '<', 100}});
    ASSERT_NE(pm, nullptr) << c.what;
    ASSERT_EQ(tvk::prepqcdualbounds(penv, pm, 1), 0) << c.what;
    EXPECT_NEAR(pm->lb[X], c.wantlb, 1e-9) << c.what;
    if (c.wantub >= INF) {
      EXPECT_GE(pm->ub[X], INF) << c.what;
    } else {
      EXPECT_NEAR(pm->ub[X], c.wantub, 1e-9) << c.what;
    }
    EXPECT_EQ(pm->lb[Y], c.wantylb) << c.what;
    EXPECT_EQ(pm->ub[Y], c.wantyub) << c.what;
  }
}

TEST_F(QLinearize, DualFixingAgreesWithTheRowsAndTheQuadraticConstraints) {
  // Columns x, y, z; the linear row holds x and z.
  const int X = 0, Y = 1;
  struct Case {
    const char *what;
    double ax;  // x's coefficient in the row
    char sense;
    double cx;
    Qc in;
    double wantlb, wantub;
  } cases[] = {
      // min x, x + z <= 20, x + y^2 <= 50: everything wants x small: x = 1.
      {"all push down", 1, '<', 1, {{{X, 1}}, {{Y, Y, 1}}, '<', 50}, 1, 1},
      // max x, -x + z <= 5, -x + y^2 <= 0: everything wants x large: x = 10.
      {"all push up", -1, '<', -1, {{{X, -1}}, {{Y, Y, 1}}, '<', 0}, 10, 10},
      // min x but the row is an equality: x stays free to move.
      {"equality row", 1, '=', 1, {{{X, 1}}, {{Y, Y, 1}}, '<', 50}, 1, 10},
      // min x, but -x + y^2 <= 0 wants x large: no common direction.
      {"constraint disagrees", 1, '<', 1, {{{X, -1}}, {{Y, Y, 1}}, '<', 0}, 1, 10},
  };
  for (const Case &c : cases) {
    std::string sense(1, c.sense);
    PresolveModel *pm = model(1, 3, {c.ax, 0, 1}, sense.c_str(), {20}, {1, 0, 0}, {10, 10, 10}, "CCC",
                              {c.cx, 0, 0}, {c.in});
    ASSERT_NE(pm, nullptr) << c.what;
    ASSERT_EQ(tvk::prepqcdualbounds(penv, pm, 1), 0) << c.what;
    EXPECT_NEAR(pm->lb[X], c.wantlb, 1e-9) << c.what;
    EXPECT_NEAR(pm->ub[X], c.wantub, 1e-9) << c.what;
    EXPECT_EQ(pm->qcdirmode, 0) << c.what;
  }
}

TEST_F(QLinearize, TheDualBoundsRunFirstOnlyWithDualReductions) {
  // max x, x^2 + y <= 50, y in [0, 1] (the first case above): with dual
  // reductions x >= 7 follows, without them x keeps its bounds. Nothing is
  // defined, so the constraints stay as they are.
  for (int dual : {1, 0}) {
    SCOPED_TRACE(dual);
    const int W = 2;
    PresolveModel *pm = model(1, 3, {0, 0, 1}, "<", {5}, {0, 0, 0}, {10, 1, 10}, "CCC", {-1, 0, 0},
                              {{{{1, 1}}, {{0, 0, 1}}, '<', 50}, {{}, {{W, W, 1}}, '<', 100}});
    ASSERT_NE(pm, nullptr);
    ASSERT_EQ(TVKsetintparam(TVKgetenv(last), "DualReductions", dual), 0);
    ASSERT_EQ(tvk::prepqlinearize(penv, pm), 0);
    EXPECT_NEAR(pm->lb[0], dual ? 7 : 0, 1e-9);
    EXPECT_EQ(pm->nqc, 2);
  }
}

// ---- Whole solves -------------------------------------------------------------

struct QLinearizeSolve : ::testing::Test {
  TVKenv *env = nullptr;
  TVKmodel *m = nullptr;
  void SetUp() override {
    ASSERT_EQ(TVKemptyenv(&env), 0);
    ASSERT_EQ(TVKsetintparam(env, "OutputFlag", 0), 0);
    ASSERT_EQ(TVKstartenv(env), 0);
  }
  void TearDown() override {
    if (m) TVKfreemodel(m);
    TVKfreeenv(env);
  }
  double solve(std::vector<double> *x, int n) {
    EXPECT_EQ(TVKoptimize(m), 0) << TVKgeterrormsg(env);
    int status = 0;
    EXPECT_EQ(TVKgetintattr(m, "Status", &status), 0);
    EXPECT_EQ(status, TVK_OPTIMAL);
    double v = NAN;
    EXPECT_EQ(TVKgetdblattr(m, "ObjVal", &v), 0);
    x->assign(static_cast<size_t>(n), NAN);
    EXPECT_EQ(TVKgetdblattrarray(m, "X", 0, n, x->data()), 0);
    return v;
  }
};

// The linearising settings of PreQLinearize; with the default the search
// would meet products of two continuous columns.
const int LINEARISING[] = {1, 2};

// max x + w y - 3 b2 with x - 2 b1 - 3 b2 = 1, x y <= 4, x in [0, 10],
// y in [0, 10] continuous or integer: for each (b1, b2) x is fixed and y
// is the largest value with x y <= 4.
TEST_F(QLinearizeSolve, DefinedColumnTimesBoundedColumnMatchesEnumeration) {
  struct Case {
    char ytype;
    double wy;
  } cases[] = {{'C', 1}, {'C', 4}, {'I', 1}, {'I', 4}};
  for (int setting : LINEARISING) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::to_string(setting) + " " + c.ytype + " " + std::to_string(c.wy));
      double best = -1e100;
      for (int b1 = 0; b1 <= 1; b1++)
        for (int b2 = 0; b2 <= 1; b2++) {
          double x = 1 + 2 * b1 + 3 * b2, y = std::min(10.0, 4 / x);
          if (c.ytype == 'I') y = std::floor(y + 1e-9);
          best = std::max(best, x + c.wy * y - 3 * b2);
        }
      double obj[4] = {1, c.wy, 0, -3}, lb[4] = {0, 0, 0, 0}, ub[4] = {10, 10, 1, 1};
      char types[4] = {'C', c.ytype, 'B', 'B'};
      ASSERT_EQ(TVKnewmodel(env, &m, "defined", 4, obj, lb, ub, types, nullptr), 0);
      ASSERT_EQ(TVKsetintattr(m, "ModelSense", -1), 0);
      int ind[3] = {0, 2, 3};
      double val[3] = {1, -2, -3};
      ASSERT_EQ(TVKaddconstr(m, 3, ind, val, '=', 1, nullptr), 0);
      int r = 0, col = 1;
      double q = 1;
      ASSERT_EQ(TVKaddqconstr(m, 0, nullptr, nullptr, 1, &r, &col, &q, '<', 4, nullptr), 0);
      ASSERT_EQ(TVKsetintparam(TVKgetenv(m), "PreQLinearize", setting), 0);
      ASSERT_EQ(TVKupdatemodel(m), 0);
      std::vector<double> x;
      EXPECT_NEAR(solve(&x, 4), best, 1e-5);
      EXPECT_LE(x[0] * x[1], 4 + 1e-5);
      EXPECT_NEAR(x[0] - 2 * x[2] - 3 * x[3], 1, 1e-6);
      TVKfreemodel(m);
      m = nullptr;
    }
  }
}

// max 3 x + 2 y - 4 b1 with x - 2 b1 - 3 b2 = 1 and x^2 + 4 y <= 40,
// x in [0, 10], y in [0, 10]: the square of the defined column becomes
// x (1 + 2 b1 + 3 b2), and for each (b1, b2) y = min(10, (40 - x^2) / 4).
TEST_F(QLinearizeSolve, SquareOfADefinedColumnMatchesEnumeration) {
  double best = -1e100;
  for (int b1 = 0; b1 <= 1; b1++)
    for (int b2 = 0; b2 <= 1; b2++) {
      double x = 1 + 2 * b1 + 3 * b2, y = std::min(10.0, (40 - x * x) / 4);
      if (y >= 0) best = std::max(best, 3 * x + 2 * y - 4 * b1);
    }
  for (int setting : LINEARISING) {
    SCOPED_TRACE(setting);
    double obj[4] = {3, 2, -4, 0}, lb[4] = {0, 0, 0, 0}, ub[4] = {10, 10, 1, 1};
    char types[4] = {'C', 'C', 'B', 'B'};
    ASSERT_EQ(TVKnewmodel(env, &m, "square", 4, obj, lb, ub, types, nullptr), 0);
    ASSERT_EQ(TVKsetintattr(m, "ModelSense", -1), 0);
    int ind[3] = {0, 2, 3};
    double val[3] = {1, -2, -3};
    ASSERT_EQ(TVKaddconstr(m, 3, ind, val, '=', 1, nullptr), 0);
    int li = 1, qi = 0;
    double lv = 4, qv = 1;
    ASSERT_EQ(TVKaddqconstr(m, 1, &li, &lv, 1, &qi, &qi, &qv, '<', 40, nullptr), 0);
    ASSERT_EQ(TVKsetintparam(TVKgetenv(m), "PreQLinearize", setting), 0);
    ASSERT_EQ(TVKupdatemodel(m), 0);
    std::vector<double> x;
    EXPECT_NEAR(solve(&x, 4), best, 1e-5);
    EXPECT_LE(x[0] * x[0] + 4 * x[1], 40 + 1e-5);
    TVKfreemodel(m);
    m = nullptr;
  }
}

}  // namespace
