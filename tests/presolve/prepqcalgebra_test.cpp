// The algebraic rewrites of small quadratic constraints: pairs of squares
// made linear rows, the switched product -w a + w b + a b <= 0 made a cone
// over three new columns, and differences of squares of defined columns
// made one product. Each case is worked on the working model of a MIP
// build and its expected form is worked out by hand in its comment; whole
// solves through the public calls with default parameters check the
// optimum against a hand-solved or enumerated one.
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "../quietenv.h"
#include "prepfixture.h"
#include "presolve/presolvequad.h"
#include "qcpmodel.h"

namespace {

using tvk::PresolveModel;
using tvktest::Lin;
using tvktest::LinRows;
using tvktest::QcRow;
using tvktest::Terms;

constexpr double INF = 1e30;

// A quadratic term with its columns in index order.
using Term = std::tuple<int, int, double>;

std::vector<Term> termsof(const PresolveModel *pm, int k) {
  std::vector<Term> t;
  for (int p = pm->qcqbeg[k]; p < pm->qcqend[k]; p++)
    t.emplace_back(std::min(pm->qcqrow[p], pm->qcqcol[p]), std::max(pm->qcqrow[p], pm->qcqcol[p]), pm->qcqval[p]);
  std::sort(t.begin(), t.end());
  return t;
}

std::vector<Term> normal(std::vector<Term> t) {
  for (auto &[i, j, v] : t)
    if (i > j) std::swap(i, j);
  std::sort(t.begin(), t.end());
  return t;
}

bool dead(const PresolveModel *pm, int k) {
  return pm->qclinend[k] == pm->qclinbeg[k] && pm->qcqend[k] == pm->qcqbeg[k] && pm->qcrhs[k] == 0.0;
}

// A linear row as the working model holds it.
struct Row {
  Line line;
  char sense;
  double rhs;
  bool operator==(const Row &o) const { return line == o.line && sense == o.sense && rhs == o.rhs; }
};

std::ostream &operator<<(std::ostream &os, const Row &r) {
  for (auto [j, a] : r.line) os << a << " x" << j << " ";
  return os << r.sense << " " << r.rhs;
}

std::vector<Row> rowsfrom(const PresolveModel *pm, int first) {
  std::vector<Row> v;
  for (int r = first; r < pm->nrows; r++) v.push_back({linkedrow(pm, r), pm->sense[r], pm->rhs[r]});
  return v;
}

struct QcAlgebra : PrepTest {
  tvk::Env *penv = nullptr;
  int rows0 = 0, cols0 = 0;

  // The linked working model of a MIP build of the given model.
  PresolveModel *work(const std::vector<double> &lb, const std::vector<double> &ub, const std::string &types,
                      const LinRows &rows, const std::vector<QcRow> &qcs) {
    std::vector<double> obj(lb.size(), 0.0);
    TVKmodel *h = tvktest::buildqcp(env, "algebra", obj, lb, ub, types, {}, rows, qcs);
    if (!h) return nullptr;
    owned.push_back(h);
    penv = E(h);
    PresolveModel *pm = linkedwork(h, 1);
    if (pm) {
      EXPECT_EQ(pm->nqc, static_cast<int>(qcs.size()));
      rows0 = pm->nrows;
      cols0 = pm->ncols;
      // The column counts of the MIP driver, which sets them before the
      // quadratic sweep runs.
      pm->nbincols = pm->nintcols = 0;
      for (int j = 0; j < pm->ncols; j++) {
        pm->nbincols += pm->coltype[j] == 'B';
        pm->nintcols += pm->coltype[j] != 'C';
      }
    }
    return pm;
  }
};

// ---- Pairs of squares -------------------------------------------------------------

TEST_F(QcAlgebra, PairsOfSquaresBecomeLinearRows) {
  const int X = 0, Y = 1;
  struct Case {
    const char *what;
    std::vector<double> lb, ub;
    QcRow qc;
    std::vector<Row> rows;  // added; none means the constraint stays
    Terms stored = {};      // written over the built constraint's terms when given
  } cases[] = {
      // 4 x^2 = y^2, both nonnegative: 2 x = y.
      {"equality, same signs", {0, 0}, {10, 10}, {{}, {{X, X, 4}, {Y, Y, -1}}, '=', 0},
       {{{{X, 1}, {Y, -0.5}}, '=', 0}}},
      // The negative term first changes nothing.
      {"equality, negative term first", {0, 0}, {10, 10}, {{}, {{Y, Y, -1}, {X, X, 4}}, '=', 0},
       {{{{X, 1}, {Y, -0.5}}, '=', 0}}},
      // x >= 0, y <= 0: 2 x = -y.
      {"equality, opposite signs", {0, -10}, {10, 0}, {{}, {{X, X, 4}, {Y, Y, -1}}, '=', 0},
       {{{{X, 1}, {Y, 0.5}}, '=', 0}}},
      // y of open sign: 2 x = |y| is no linear row.
      {"equality, free column", {0, -10}, {10, 10}, {{}, {{X, X, 4}, {Y, Y, -1}}, '=', 0}, {}},
      // x^2 <= 4 y^2, y >= 0, x in [-3, 3]: -2 y <= x <= 2 y.
      {"inequality, both sides", {-3, 0}, {3, 10}, {{}, {{X, X, 1}, {Y, Y, -4}}, '<', 0},
       {{{{X, 1}, {Y, -2}}, '<', 0}, {{{X, -1}, {Y, -2}}, '<', 0}}},
      // x in [0, 3]: x <= 2 y alone.
      {"inequality, x nonnegative", {0, 0}, {3, 10}, {{}, {{X, X, 1}, {Y, Y, -4}}, '<', 0},
       {{{{X, 1}, {Y, -2}}, '<', 0}}},
      // y <= 0: |y| = -y, so 2 y <= x <= -2 y.
      {"inequality, y nonpositive", {-3, -10}, {3, 0}, {{}, {{X, X, 1}, {Y, Y, -4}}, '<', 0},
       {{{{X, 1}, {Y, 2}}, '<', 0}, {{{X, -1}, {Y, 2}}, '<', 0}}},
      // y of open sign: |x| <= 2 |y| is no linear row.
      {"inequality, free column", {-3, -10}, {3, 10}, {{}, {{X, X, 1}, {Y, Y, -4}}, '<', 0}, {}},
      // A side other than 0 is no pair of squares.
      {"nonzero side", {0, 0}, {3, 10}, {{}, {{X, X, 1}, {Y, Y, -4}}, '<', 1}, {}},
      // A linear part is no pair of squares either.
      {"linear part", {0, 0}, {3, 10}, {{{X, 1}}, {{X, X, 1}, {Y, Y, -4}}, '<', 0}, {}},
      // Squares of the same sign are no pair.
      {"same signs", {0, 0}, {3, 10}, {{}, {{X, X, 1}, {Y, Y, 4}}, '<', 0}, {}},
      // A product is no square.
      {"product term", {0, 0}, {3, 10}, {{}, {{X, X, 1}, {X, Y, -4}}, '<', 0}, {}},
      // x^2 - 4 x^2 <= 0 is one square, left to the single-square
      // reductions: as a pair it would give a row holding x twice.
      {"one column twice", {0, 0}, {3, 10}, {{}, {{X, X, 1}, {Y, Y, -4}}, '<', 0}, {}, {{X, X, 1}, {X, X, -4}}},
  };
  for (const Case &c : cases) {
    // A third column in a linear row of its own keeps the model from
    // being empty of rows.
    std::vector<double> lb = c.lb, ub = c.ub;
    lb.push_back(0);
    ub.push_back(1);
    PresolveModel *pm = work(lb, ub, "CCC", {{{{2, 1}}, {'<', 1}}}, {c.qc});
    ASSERT_NE(pm, nullptr) << c.what;
    if (!c.stored.empty()) {
      ASSERT_EQ(pm->qcqend[0] - pm->qcqbeg[0], static_cast<int>(c.stored.size())) << c.what;
      int p = pm->qcqbeg[0];
      for (auto [i, j, v] : c.stored) pm->qcqrow[p] = i, pm->qcqcol[p] = j, pm->qcqval[p++] = v;
    }
    const std::vector<Term> before = termsof(pm, 0);
    ASSERT_EQ(tvk::prepqcsquarepair(penv, pm), 0) << c.what;
    EXPECT_EQ(rowsfrom(pm, rows0), c.rows) << c.what;
    if (c.rows.empty()) {
      EXPECT_EQ(termsof(pm, 0), before) << c.what;
      EXPECT_EQ(pm->nqcdel, 0) << c.what;
    } else {
      EXPECT_TRUE(dead(pm, 0)) << c.what;
      EXPECT_EQ(pm->nqcdel, 1) << c.what;
    }
    EXPECT_EQ(pm->ncols, cols0) << c.what;
  }
}

// ---- The switched product ------------------------------------------------------------

TEST_F(QcAlgebra, SwitchedProductBecomesACone) {
  const int W = 0, A = 1, B = 2, V = 3;  // V: a second binary
  const Terms product = {{W, A, -1}, {W, B, 1}, {A, B, 1}};
  struct Case {
    const char *what;
    std::vector<double> lb, ub;
    LinRows rows;
    Terms quad;
    bool rewritten;
    Terms stored = {};  // written over the built constraint's terms when given
  } cases[] = {
      // b <= 5 w, a >= 0, b <= 1.
      {"rewritten", {0, 0, 0, 0}, {1, 10, 1, 1}, {{{{B, 1}, {W, -5}}, {'<', 0}}}, product, true},
      // The terms in another order and with their columns swapped.
      {"terms reordered", {0, 0, 0, 0}, {1, 10, 1, 1}, {{{{B, 1}, {W, -5}}, {'<', 0}}},
       {{B, A, 1}, {B, W, 1}, {A, W, -1}}, true},
      // b up to 2: w = 1 leaves w + a - b negative, no cone.
      {"b above 1", {0, 0, 0, 0}, {1, 10, 2, 1}, {{{{B, 1}, {W, -5}}, {'<', 0}}}, product, false},
      // a may be negative.
      {"a negative", {0, -1, 0, 0}, {1, 10, 1, 1}, {{{{B, 1}, {W, -5}}, {'<', 0}}}, product, false},
      // b <= 5 w + 1 does not switch b off.
      {"no switch row", {0, 0, 0, 0}, {1, 10, 1, 1}, {{{{B, 1}, {W, -5}}, {'<', 1}}}, product, false},
      // b is switched by another binary than w.
      {"switched by another binary", {0, 0, 0, 0}, {1, 10, 1, 1}, {{{{B, 1}, {V, -5}}, {'<', 0}}}, product, false},
      // a b with coefficient 2 breaks the identity.
      {"product a b doubled", {0, 0, 0, 0}, {1, 10, 1, 1}, {{{{B, 1}, {W, -5}}, {'<', 0}}},
       {{W, A, -1}, {W, B, 1}, {A, B, 2}}, false},
      // A square in place of a b.
      {"square in place of a b", {0, 0, 0, 0}, {1, 10, 1, 1}, {{{{B, 1}, {W, -5}}, {'<', 0}}},
       {{W, A, -1}, {W, B, 1}, {A, A, 1}}, false},
      // -w a twice and no a b: -2 w a + w b is not the switched product.
      {"w a twice", {0, 0, 0, 0}, {1, 10, 1, 1}, {{{{B, 1}, {W, -5}}, {'<', 0}}}, product, false,
       {{W, A, -1}, {W, B, 1}, {A, W, -1}}},
      // 2 w a in place of a b.
      {"w a in place of a b", {0, 0, 0, 0}, {1, 10, 1, 1}, {{{{B, 1}, {W, -5}}, {'<', 0}}}, product, false,
       {{W, A, -1}, {W, B, 1}, {W, A, 2}}},
  };
  for (const Case &c : cases) {
    LinRows rows = c.rows;
    // V in a row of its own, so that it stays a column of the model.
    rows.push_back({{{V, 1}}, {'<', 1}});
    PresolveModel *pm = work(c.lb, c.ub, "BCCB", rows, {{{}, c.quad, '<', 0}});
    ASSERT_NE(pm, nullptr) << c.what;
    if (!c.stored.empty()) {
      ASSERT_EQ(pm->qcqend[0] - pm->qcqbeg[0], static_cast<int>(c.stored.size())) << c.what;
      int p = pm->qcqbeg[0];
      for (auto [i, j, v] : c.stored) pm->qcqrow[p] = i, pm->qcqcol[p] = j, pm->qcqval[p++] = v;
    }
    const std::vector<Term> before = termsof(pm, 0);
    ASSERT_EQ(tvk::prepqcconerewrite(penv, pm), 0) << c.what;
    if (!c.rewritten) {
      EXPECT_EQ(pm->ncols, cols0) << c.what;
      EXPECT_EQ(pm->nrows, rows0) << c.what;
      EXPECT_EQ(termsof(pm, 0), before) << c.what;
      continue;
    }
    ASSERT_EQ(pm->ncols, cols0 + 3) << c.what;
    const int y0 = cols0, y1 = cols0 + 1, y2 = cols0 + 2;
    EXPECT_EQ(pm->lb[y0], -INF) << c.what;
    EXPECT_EQ(pm->lb[y1], -INF) << c.what;
    EXPECT_EQ(pm->lb[y2], 0.0) << c.what;
    for (int y : {y0, y1, y2}) {
      EXPECT_EQ(pm->ub[y], INF) << c.what;
      EXPECT_EQ(pm->coltype[y], 'C') << c.what;
      EXPECT_EQ(pm->obj[y], 0.0) << c.what;
    }
    const std::vector<Row> want = {{{{W, 2}, {A, -1}, {B, 1}, {y0, -1}}, '=', 0},
                                   {{{A, 1}, {B, 1}, {y1, -1}}, '=', 0},
                                   {{{W, 1}, {A, 1}, {B, -1}, {y2, -1}}, '=', 0}};
    EXPECT_EQ(rowsfrom(pm, rows0), want) << c.what;
    EXPECT_EQ(termsof(pm, 0), normal({{y0, y0, 1}, {y1, y1, 3}, {y2, y2, -4}})) << c.what;
    EXPECT_EQ(pm->qcsense[0], '<') << c.what;
    EXPECT_EQ(pm->qcrhs[0], 0.0) << c.what;
    // Over a grid of points with the new columns at the values their rows
    // give, the new form is 12 times the old one, and y2 is never negative
    // where b <= 5 w holds.
    for (int w = 0; w <= 1; w++)
      for (double a = 0; a <= 10; a += 2.5)
        for (double b = 0; b <= (w ? 1.0 : 0.0); b += 0.25) {
          const double v0 = 2 * w - a + b, v1 = a + b, v2 = w + a - b;
          EXPECT_NEAR(v0 * v0 + 3 * v1 * v1 - 4 * v2 * v2, 12 * (-w * a + w * b + a * b), 1e-9) << c.what;
          EXPECT_GE(v2, 0.0) << c.what;
        }
  }
}

// ---- Differences of squares -------------------------------------------------------------

TEST_F(QcAlgebra, DifferenceOfSquaresBecomesOneProduct) {
  const int X = 0, Y = 1, Z = 2, Z2 = 3, U = 4;  // U: a continuous column for the linear part
  struct Case {
    const char *what;
    std::vector<double> zlb, zub;  // bounds of z and z'
    LinRows defs;
    QcRow qc;
    std::vector<Term> quad;  // expected terms
  } cases[] = {
      // z = x + y, z' = y - x: -2 (z^2 - z'^2) = -8 x y.
      {"opposite first coefficient",
       {-10, -10},
       {10, 10},
       {{{{Z, 1}, {X, -1}, {Y, -1}}, {'=', 0}}, {{{Z2, 1}, {X, 1}, {Y, -1}}, {'=', 0}}},
       {{{X, 3}}, {{Z, Z, -2}, {Z2, Z2, 2}}, '<', 1},
       {{X, Y, -8}}},
      // z' = x - y: the same product.
      {"opposite second coefficient",
       {-10, -10},
       {10, 10},
       {{{{Z, 1}, {X, -1}, {Y, -1}}, {'=', 0}}, {{{Z2, 1}, {X, -1}, {Y, 1}}, {'=', 0}}},
       {{{X, 3}}, {{Z, Z, -2}, {Z2, Z2, 2}}, '<', 1},
       {{X, Y, -8}}},
      // z = (x + y) / 2, z' = (y - x) / 2: -2 (z^2 - z'^2) = -2 x y; the
      // square of u before them stays.
      {"scaled definitions",
       {-10, -10},
       {10, 10},
       {{{{Z, 2}, {X, -1}, {Y, -1}}, {'=', 0}}, {{{Z2, 2}, {X, 1}, {Y, -1}}, {'=', 0}}},
       {{}, {{U, U, 1}, {Z2, Z2, 2}, {Z, Z, -2}}, '<', 1},
       {{X, Y, -2}, {U, U, 1}}},
      // The first negative term is a product: left alone.
      {"product first",
       {-10, -10},
       {10, 10},
       {{{{Z, 1}, {X, -1}, {Y, -1}}, {'=', 0}}, {{{Z2, 1}, {X, 1}, {Y, -1}}, {'=', 0}}},
       {{}, {{U, X, -1}, {Z, Z, -2}, {Z2, Z2, 2}}, '<', 1},
       {{X, U, -1}, {Z, Z, -2}, {Z2, Z2, 2}}},
      // -2 z^2 + 3 z'^2 is no difference.
      {"coefficients differ",
       {-10, -10},
       {10, 10},
       {{{{Z, 1}, {X, -1}, {Y, -1}}, {'=', 0}}, {{{Z2, 1}, {X, 1}, {Y, -1}}, {'=', 0}}},
       {{{X, 3}}, {{Z, Z, -2}, {Z2, Z2, 3}}, '<', 1},
       {{Z, Z, -2}, {Z2, Z2, 3}}},
      // z = x + y reaches 2, beyond z's upper bound 1: no definition.
      {"definition beyond the bounds",
       {-10, -10},
       {1, 10},
       {{{{Z, 1}, {X, -1}, {Y, -1}}, {'=', 0}}, {{{Z2, 1}, {X, 1}, {Y, -1}}, {'=', 0}}},
       {{{X, 3}}, {{Z, Z, -2}, {Z2, Z2, 2}}, '<', 1},
       {{Z, Z, -2}, {Z2, Z2, 2}}},
      // z' = x + y as well: z^2 - z'^2 vanishes only with other signs.
      {"same definition twice",
       {-10, -10},
       {10, 10},
       {{{{Z, 1}, {X, -1}, {Y, -1}}, {'=', 0}}, {{{Z2, 1}, {X, -1}, {Y, -1}}, {'=', 0}}},
       {{{X, 3}}, {{Z, Z, -2}, {Z2, Z2, 2}}, '<', 1},
       {{Z, Z, -2}, {Z2, Z2, 2}}},
      // A coefficient range beyond 1e9.
      {"coefficient range",
       {-10, -10},
       {10, 10},
       {{{{Z, 1}, {X, -1}, {Y, -1}}, {'=', 0}}, {{{Z2, 1}, {X, 1}, {Y, -1}}, {'=', 0}}},
       {{{X, 3e10}}, {{Z, Z, -2}, {Z2, Z2, 2}}, '<', 1},
       {{Z, Z, -2}, {Z2, Z2, 2}}},
  };
  for (const Case &c : cases) {
    PresolveModel *pm = work({0, 0, c.zlb[0], c.zlb[1], -5}, {1, 1, c.zub[0], c.zub[1], 5}, "BBCCC", c.defs, {c.qc});
    ASSERT_NE(pm, nullptr) << c.what;
    auto linear = [&] {
      Line l;
      for (int p = pm->qclinbeg[0]; p < pm->qclinend[0]; p++) l.emplace_back(pm->qclinind[p], pm->qclinval[p]);
      return l;
    };
    const Line linbefore = linear();
    ASSERT_EQ(tvk::prepqcdiffsquares(penv, pm), 0) << c.what;
    EXPECT_EQ(linear(), linbefore) << c.what;
    EXPECT_EQ(termsof(pm, 0), normal(c.quad)) << c.what;
    EXPECT_EQ(pm->qcsense[0], '<') << c.what;
    EXPECT_EQ(pm->qcrhs[0], 1.0) << c.what;
    EXPECT_EQ(pm->nrows, rows0) << c.what;
    EXPECT_EQ(pm->ncols, cols0) << c.what;
  }
}

// The rewrite keeps the value of the constraint wherever the defining rows
// hold: checked over every binary x, y for both forms of the second
// definition.
TEST_F(QcAlgebra, DifferenceOfSquaresKeepsTheConstraintValue) {
  const int X = 0, Y = 1, Z = 2, Z2 = 3;
  for (double sx : {1.0, -1.0}) {
    // z = 3 x + 2 y (3 z = 9 x + 6 y), z' = sx (-3 x + 2 y).
    LinRows defs = {{{{Z, 3}, {X, -9}, {Y, -6}}, {'=', 0}}, {{{Z2, 1}, {X, 3 * sx}, {Y, -2 * sx}}, {'=', 0}}};
    const QcRow qc = {{}, {{Z, Z, -1.5}, {Z2, Z2, 1.5}}, '<', 2};
    PresolveModel *pm = work({0, 0, -20, -20}, {1, 1, 20, 20}, "BBCC", defs, {qc});
    ASSERT_NE(pm, nullptr);
    ASSERT_EQ(tvk::prepqcdiffsquares(penv, pm), 0);
    std::vector<Term> t = termsof(pm, 0);
    ASSERT_EQ(t.size(), 1u) << sx;
    for (int x = 0; x <= 1; x++)
      for (int y = 0; y <= 1; y++) {
        double z = 3.0 * x + 2.0 * y, z2 = sx * (-3.0 * x + 2.0 * y);
        double old = -1.5 * z * z + 1.5 * z2 * z2;
        auto [i, j, v] = t[0];
        double xv[2] = {double(x), double(y)};
        ASSERT_LT(j, 2);
        EXPECT_NEAR(v * xv[i] * xv[j], old, 1e-12) << sx << " " << x << " " << y;
      }
  }
}

// ---- Whole solves -----------------------------------------------------------------------

struct Solve {
  const char *name;
  std::vector<double> obj, lb, ub;
  std::string types;
  LinRows rows;
  std::vector<QcRow> qcs;
  double optimum;  // in the model's sense (minimise unless sense is -1)
  int sense;
  int qcsleft;  // quadratic constraints of the presolved model; the tree
                // search takes only models that keep none
};

// max x + y with 4 x^2 = y^2, x + y <= 7.5, x integer: y = 2 x, x <= 2.5,
// so x = 2, y = 4.
// min y - 0.6 x (and y + 0.6 x) with x^2 <= 4 y^2, x integer in [-3, 3],
// y >= 0: y = |x| / 2, the best x is 3 (-3): 1.5 - 1.8 = -0.3.
// max b - 0.1 a - 0.2 w with -w a + w b + a b <= 0, b <= 5 w, a in [0, 10],
// b in [0, 1]: w = 0 gives 0; w = 1 gives b <= a / (1 + a), and
// a / (1 + a) - 0.1 a peaks at (1 + a)^2 = 10: 0.9 - 2 / sqrt(10).
// max 3 x - 2 y with z = x + y, z' = y - x, -2 z^2 + 2 z'^2 + 3 x <= 1,
// x, y binary: -8 x y + 3 x <= 1 forbids x = 1, y = 0; (1, 1) gives 1.
std::vector<Solve> solves() {
  return {
      {"square pair equality", {1, 1}, {0, 0}, {10, 10}, "IC", {{{{0, 1}, {1, 1}}, {'<', 7.5}}},
       {{{}, {{0, 0, 4}, {1, 1, -1}}, '=', 0}}, 6.0, -1, 0},
      {"square pair inequality up", {-0.6, 1}, {-3, 0}, {3, 5}, "IC", {}, {{{}, {{0, 0, 1}, {1, 1, -4}}, '<', 0}},
       -0.3, 1, 0},
      {"square pair inequality down", {0.6, 1}, {-3, 0}, {3, 5}, "IC", {}, {{{}, {{0, 0, 1}, {1, 1, -4}}, '<', 0}},
       -0.3, 1, 0},
      {"switched product", {-0.2, -0.1, 1}, {0, 0, 0}, {1, 10, 1}, "BCC", {{{{2, 1}, {0, -5}}, {'<', 0}}},
       {{{}, {{0, 1, -1}, {0, 2, 1}, {1, 2, 1}}, '<', 0}}, 0.9 - 2 / std::sqrt(10.0), -1, 1},
      {"difference of squares", {3, -2, 0, 0}, {0, 0, -10, -10}, {1, 1, 10, 10}, "BBCC",
       {{{{2, 1}, {0, -1}, {1, -1}}, {'=', 0}}, {{{3, 1}, {0, 1}, {1, -1}}, {'=', 0}}},
       {{{{0, 3}}, {{2, 2, -2}, {3, 3, 2}}, '<', 1}}, 1.0, -1, 0},
  };
}

void PrintTo(const Solve &s, std::ostream *os) { *os << s.name; }

double lhs(const QcRow &q, const std::vector<double> &x) {
  double v = 0;
  for (auto [j, a] : q.lin) v += a * x[static_cast<size_t>(j)];
  for (auto [i, j, a] : q.quad) v += a * x[static_cast<size_t>(i)] * x[static_cast<size_t>(j)];
  return v;
}

struct QcAlgebraSolve : tvktest::QuietEnv, ::testing::WithParamInterface<Solve> {};

TEST_P(QcAlgebraSolve, ReachesTheKnownOptimum) {
  const Solve &s = GetParam();
  TVKmodel *m = tvktest::buildqcp(env, s.name, s.obj, s.lb, s.ub, s.types, {}, s.rows, s.qcs);
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(TVKsetintattr(m, "ModelSense", s.sense), 0);
  ASSERT_EQ(TVKoptimize(m), 0) << TVKgeterrormsg(env);
  int status = 0;
  ASSERT_EQ(TVKgetintattr(m, "Status", &status), 0);
  ASSERT_EQ(status, TVK_OPTIMAL);
  double obj = 0;
  ASSERT_EQ(TVKgetdblattr(m, "ObjVal", &obj), 0);
  EXPECT_NEAR(obj, s.optimum, 1e-5);
  const int n = static_cast<int>(s.obj.size());
  std::vector<double> x(static_cast<size_t>(n));
  ASSERT_EQ(TVKgetdblattrarray(m, "X", 0, n, x.data()), 0);
  for (const QcRow &q : s.qcs) {
    const double v = lhs(q, x);
    if (q.sense == '=') {
      EXPECT_NEAR(v, q.rhs, 1e-5);
    } else {
      EXPECT_LE(v, q.rhs + 1e-5);
    }
  }
  for (int j = 0; j < n; j++)
    if (s.types[static_cast<size_t>(j)] != 'C') {
      EXPECT_NEAR(x[static_cast<size_t>(j)], std::round(x[static_cast<size_t>(j)]), 1e-6);
    }
  TVKfreemodel(m);
}

// The presolved model shows the rewrite: a pair of squares or a difference
// of squares leaves no quadratic constraint, the switched product leaves
// its cone. Its optimum, searched by enumerating its integer columns (each
// assignment a continuous model), is the known one. This also covers the
// switched product, whose cone the tree search does not take.
struct QcAlgebraPresolved : QcAlgebraSolve {};

TEST_P(QcAlgebraPresolved, EnumeratedOptimumOfThePresolvedModelIsTheKnownOne) {
  const Solve &s = GetParam();
  TVKmodel *m = tvktest::buildqcp(env, s.name, s.obj, s.lb, s.ub, s.types, {}, s.rows, s.qcs);
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(TVKsetintattr(m, "ModelSense", s.sense), 0);
  TVKmodel *pre = nullptr;
  ASSERT_EQ(TVKpresolvemodel(m, &pre), 0) << TVKgeterrormsg(env);
  ASSERT_NE(pre, nullptr);
  int n = 0, nqc = -1, sense = 0;
  ASSERT_EQ(TVKgetintattr(pre, "NumVars", &n), 0);
  ASSERT_EQ(TVKgetintattr(pre, "NumQConstrs", &nqc), 0);
  ASSERT_EQ(TVKgetintattr(pre, "ModelSense", &sense), 0);
  EXPECT_EQ(nqc, s.qcsleft);
  std::vector<char> types(static_cast<size_t>(n));
  std::vector<double> lb(static_cast<size_t>(n)), ub(static_cast<size_t>(n));
  if (n > 0) {
    ASSERT_EQ(TVKgetcharattrarray(pre, "VType", 0, n, types.data()), 0);
    ASSERT_EQ(TVKgetdblattrarray(pre, "LB", 0, n, lb.data()), 0);
    ASSERT_EQ(TVKgetdblattrarray(pre, "UB", 0, n, ub.data()), 0);
  }
  std::vector<int> ints;
  long combos = 1;
  for (int j = 0; j < n; j++)
    if (types[static_cast<size_t>(j)] != 'C') {
      ints.push_back(j);
      combos *= static_cast<long>(ub[static_cast<size_t>(j)] - lb[static_cast<size_t>(j)] + 1);
    }
  ASSERT_LE(combos, 4096);
  std::vector<char> cont(static_cast<size_t>(n), 'C');
  if (n > 0) {
    ASSERT_EQ(TVKsetcharattrarray(pre, "VType", 0, n, cont.data()), 0);
  }
  // A presolved model may hold a maximisation in minimisation form (an
  // emptied one does): its values then read negated.
  const double flip = sense == s.sense ? 1.0 : -1.0;
  double best = s.sense * 1e100;
  for (long c = 0; c < combos; c++) {
    long rest = c;
    for (int j : ints) {
      const size_t u = static_cast<size_t>(j);
      const long width = static_cast<long>(ub[u] - lb[u] + 1);
      const double v = lb[u] + static_cast<double>(rest % width);
      rest /= width;
      ASSERT_EQ(TVKsetdblattrelement(pre, "LB", j, v), 0);
      ASSERT_EQ(TVKsetdblattrelement(pre, "UB", j, v), 0);
    }
    ASSERT_EQ(TVKoptimize(pre), 0) << TVKgeterrormsg(env);
    int status = 0;
    ASSERT_EQ(TVKgetintattr(pre, "Status", &status), 0);
    if (status != TVK_OPTIMAL) continue;
    double obj = 0.0;
    ASSERT_EQ(TVKgetdblattr(pre, "ObjVal", &obj), 0);
    obj *= flip;
    best = s.sense > 0 ? std::min(best, obj) : std::max(best, obj);
  }
  EXPECT_NEAR(best, s.optimum, 1e-5);
  TVKfreemodel(pre);
  TVKfreemodel(m);
}

std::string solvename(const ::testing::TestParamInfo<Solve> &i) {
  std::string s = i.param.name;
  for (char &ch : s)
    if (ch == ' ') ch = '_';
  return s;
}

std::vector<Solve> searchable() {
  std::vector<Solve> v;
  for (const Solve &s : solves())
    if (s.qcsleft == 0) v.push_back(s);
  return v;
}

INSTANTIATE_TEST_SUITE_P(Models, QcAlgebraSolve, ::testing::ValuesIn(searchable()), solvename);
INSTANTIATE_TEST_SUITE_P(Models, QcAlgebraPresolved, ::testing::ValuesIn(solves()), solvename);

}  // namespace
