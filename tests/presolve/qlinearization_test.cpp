// The product table: one column per distinct product, found again for the
// same pair in any order; the rows that tie a product column to its
// factors admit exactly the product (checked over every binary value and
// a grid of the other factor); scaling of continuous product columns; and
// the linearisability counts.
#include <cmath>
#include <vector>

#include "env/env.h"
#include "presolve/qcpconvert.h"
#include "presolve/qlinearization.h"
#include "qformfixture.h"
#include "runtime/malloc.h"
#include "runtime/thread.h"

namespace {

using tvk::ProductTable;
using tvktest::Col;

struct ProductTest : tvktest::QFormModel {
  ProductTable *t = nullptr;
  void TearDown() override {
    if (model) tvk::freeproducttable(menv(), &t);
    QFormModel::TearDown();
  }
  void maketable() { ASSERT_EQ(tvk::newproducttable(menv(), model, &t, 0), 0); }
  int product(int a, int b, char kind, int type, double obj = 0.0) {
    int z = -2;
    EXPECT_EQ(tvk::getproductcol(menv(), model, t, a, b, kind, type, &z, obj), 0);
    return z;
  }
  // Adds the rows of the table and applies them.
  void finish(double bigm = 1000.0) {
    update();
    ASSERT_EQ(tvk::addproductrows(model, t, bigm), 0);
    update();
  }
  bool feasible(const std::vector<double> &x) { return rowsfeasible(x) && boundsfeasible(x) && sosfeasible(x); }
};

struct BigmCase {
  const char *what;
  Col b, v;
  std::vector<double> grid;  // values of v
};

// z = b*(v - lb_v) is the only value the rows and bounds allow for every
// binary b and every v of the grid.
TEST_F(ProductTest, BigmRowsAdmitExactlyTheShiftedProduct) {
  const BigmCase cases[] = {
      {"binary x integer", {0, 1, 'B'}, {-2, 3, 'I'}, {-2, -1, 0, 1, 2, 3}},
      {"binary x continuous", {0, 1, 'B'}, {1, 4, 'C'}, {1, 1.5, 2.25, 4}},
      {"0-1 integer x negative continuous", {0, 1, 'I'}, {-3, -1, 'C'}, {-3, -2.5, -1}},
      {"binary x binary", {0, 1, 'B'}, {0, 1, 'B'}, {0, 1}},
  };
  for (const BigmCase &c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    build({c.v, c.b});
    maketable();
    const int z = product(1, 0, '=', tvk::PRODUCT_BIGM);
    ASSERT_EQ(z, 2);
    finish();
    ASSERT_EQ(pd()->numvars, 3);
    const double step = pd()->vtype[z] == 'C' ? 0.25 : 1.0;
    for (double bv : {0.0, 1.0})
      for (double v : c.grid) {
        const double p = bv * (v - c.v.lb);
        EXPECT_TRUE(feasible({v, bv, p})) << "b " << bv << " v " << v;
        EXPECT_FALSE(feasible({v, bv, p + step})) << "b " << bv << " v " << v;
        EXPECT_FALSE(feasible({v, bv, p - step})) << "b " << bv << " v " << v;
      }
  }
}

// A one-sided request bounds the product column on that side only.
TEST_F(ProductTest, OneSidedRequestsBoundOneSide) {
  for (char kind : {'<', '>'}) {
    SCOPED_TRACE(kind);
    TearDown();
    SetUp();
    build({{0, 8, 'C'}, {0, 1, 'B'}});
    maketable();
    const int z = product(0, 1, kind, tvk::PRODUCT_BIGM);
    finish();
    for (double v : {1.0, 4.0, 7.0}) {
      EXPECT_TRUE(feasible({v, 1.0, v}));
      EXPECT_EQ(feasible({v, 1.0, v + 0.5}), kind == '>');
      EXPECT_EQ(feasible({v, 1.0, v - 0.5}), kind == '<');
    }
    EXPECT_TRUE(feasible({5.0, 0.0, 0.0}));
    (void)z;
  }
}

// '<' then '>' for the same pair in the other order: one column that
// stands for both sides, whose three rows are added once.
TEST_F(ProductTest, BothSidesOfOnePairShareOneColumn) {
  build({{0, 1, 'B'}, {-2, 3, 'I'}});
  maketable();
  const int z1 = product(0, 1, '<', tvk::PRODUCT_BIGM);
  const int z2 = product(1, 0, '>', tvk::PRODUCT_BIGM);
  EXPECT_EQ(z1, z2);
  EXPECT_EQ(t->count, 1);
  EXPECT_EQ(t->created, 1);
  EXPECT_EQ(t->kinds[0], '=');
  EXPECT_EQ(tvk::productnonsquare(t), 1);
  finish();
  EXPECT_EQ(pd()->numconstrs, 3);
  EXPECT_EQ(pd()->numvars, 3);
}

// With PreQLinearize 2 the product of two binaries is a binary column
// whose upper side is the single row 2*z <= b + v.
TEST_F(ProductTest, TwoBinariesWithCompactUpperRow) {
  build({{0, 1, 'B'}, {0, 1, 'B'}});
  setparam("PreQLinearize", 2);
  maketable();
  const int z = product(0, 1, '=', tvk::PRODUCT_BIGM);
  EXPECT_EQ(pd()->numvars, 2);  // queued only
  finish();
  ASSERT_EQ(pd()->numvars, 3);
  EXPECT_EQ(pd()->vtype[z], 'B');
  EXPECT_EQ(pd()->lb[z], 0.0);
  EXPECT_EQ(pd()->ub[z], 1.0);
  EXPECT_EQ(pd()->numconstrs, 2);
  for (int b = 0; b < 2; b++)
    for (int v = 0; v < 2; v++)
      for (int w = 0; w < 2; w++) EXPECT_EQ(feasible({1.0 * b, 1.0 * v, 1.0 * w}), w == b * v) << b << v << w;
}

// A binary times a column of range 1e6: the SOS1 formulation with its two
// columns, two rows and two SOS constraints gives z = b*v for any v.
TEST_F(ProductTest, SosFormulationForWideFactor) {
  build({{-5e5, 5e5, 'C'}, {0, 1, 'B'}});
  maketable();
  const int z = product(0, 1, '=', tvk::PRODUCT_SOS1);
  finish();
  ASSERT_EQ(pd()->numvars, 5);
  EXPECT_EQ(pd()->numconstrs, 2);
  EXPECT_EQ(pd()->numsos, 2);
  EXPECT_EQ(pd()->vtype[4], 'B');
  for (double b : {0.0, 1.0})
    for (double v : {-4e5, -3.0, 0.0, 7.5, 4e5}) {
      // The two equalities fix y = v - z and s = 1 - b.
      auto point = [&](double zv) { return std::vector<double>{v, b, zv, v - zv, 1.0 - b}; };
      EXPECT_TRUE(feasible(point(b * v))) << b << " " << v;
      EXPECT_FALSE(feasible(point(b * v + 1.0))) << b << " " << v;
      EXPECT_FALSE(feasible(point(b * v - 2.0))) << b << " " << v;
    }
  EXPECT_EQ(z, 2);
}

TEST_F(ProductTest, FormulationsWithoutBinaryFactorFail) {
  struct Case {
    const char *what;
    Col a, b;
    int type;
  };
  const Case cases[] = {
      {"big-M without a binary", {0, 1, 'C'}, {0, 3, 'I'}, tvk::PRODUCT_BIGM},
      {"SOS1 without a binary", {0, 2, 'I'}, {0, 3, 'I'}, tvk::PRODUCT_SOS1},
      {"big-M beyond M", {0, 1, 'B'}, {0, 1000.5, 'C'}, tvk::PRODUCT_BIGM},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    build({c.a, c.b});
    maketable();
    product(0, 1, '=', c.type);
    update();
    EXPECT_EQ(tvk::addproductrows(model, t, 1000.0), TVK_ERROR_Q_NOT_PSD);
  }
}

// Bounds and type of a new product column, and its objective in stored
// form for either objective sense.
TEST_F(ProductTest, ProductColumnBoundsAndObjective) {
  struct Case {
    int a, b, type;
    double lo, hi;
    char vtype;
  };
  const Case cases[] = {
      {0, 1, tvk::PRODUCT_DEFINE, -4, 8, 'C'},  // [-1, 2] x [3, 4]
      {0, 0, tvk::PRODUCT_DEFINE, 0, 4, 'C'},   // [-1, 2] squared
      {2, 3, tvk::PRODUCT_DEFINE, 0, 6, 'I'},   // [1, 2] x [0, 3] integers
      {1, 4, tvk::PRODUCT_BIGM, 0, 1, 'C'},     // ranges 1 and 1, one continuous
      {2, 5, tvk::PRODUCT_BIGM, 0, 1e30, 'I'},  // an infinite range
  };
  for (int sense : {1, -1}) {
    TearDown();
    SetUp();
    build({{-1, 2, 'C'}, {3, 4, 'C'}, {1, 2, 'I'}, {0, 3, 'I'}, {0, 1, 'B'}, {0, 1e30, 'I'}}, sense);
    maketable();
    std::vector<int> z;
    for (const Case &c : cases) z.push_back(product(c.a, c.b, '=', c.type, 3.0));
    update();
    for (size_t k = 0; k < z.size(); k++) {
      SCOPED_TRACE(k);
      EXPECT_EQ(z[k], 6 + static_cast<int>(k));
      EXPECT_DOUBLE_EQ(pd()->lb[z[k]], cases[k].lo);
      EXPECT_DOUBLE_EQ(pd()->ub[z[k]], cases[k].hi);
      EXPECT_EQ(pd()->vtype[z[k]], cases[k].vtype);
      EXPECT_DOUBLE_EQ(pd()->obj[z[k]], 3.0);
    }
  }
}

// An existing column defined by a bilinear row is found by a two-sided
// request only; the row must have the definition's exact shape.
TEST_F(ProductTest, RegisteredDefinitions) {
  build({{0, 4, 'C'}, {0, 4, 'C'}, {0, 16, 'C'}, {0, 16, 'C'}});
  maketable();
  const int w = 2;
  const double lin[1] = {-2.0};
  struct Reject {
    int n;
    double linval, q, rhs;
  };
  for (Reject r : {Reject{1, -2.0, 2.0, 1e-9}, Reject{1, -0.0005, 0.0005, 0}, Reject{1, -2.0, 2.5, 0},
                   Reject{0, -2.0, 2.0, 0}}) {
    ASSERT_EQ(tvk::registerproductdef(menv(), t, r.n, &w, &r.linval, 0, 1, '=', r.q, r.rhs), 0);
    EXPECT_EQ(t->count, 0);
  }
  ASSERT_EQ(tvk::registerproductdef(menv(), t, 1, &w, lin, 1, 0, '=', 2.0, 0.0), 0);
  ASSERT_EQ(tvk::registerproductdef(menv(), t, 1, &w, lin, 0, 1, '=', 2.0, 0.0), 0);
  EXPECT_EQ(t->count, 1);
  EXPECT_EQ(t->types[0], tvk::PRODUCT_MODEL);
  EXPECT_EQ(product(0, 1, '=', tvk::PRODUCT_DEFINE), w);
  EXPECT_EQ(t->created, 0);
  EXPECT_EQ(product(1, 0, '<', tvk::PRODUCT_DEFINE), 4);
  EXPECT_EQ(t->created, 1);

  // q > 0 on an inequality: 2xy - 2w <= 0 says w >= xy, the kind '>'; a
  // second definition of the same side is not added again.
  const int w2 = 3;
  ASSERT_EQ(tvk::registerproductdef(menv(), t, 1, &w2, lin, 0, 0, '<', 2.0, 0.0), 0);
  EXPECT_EQ(t->kinds[t->count - 1], '>');
  const int before = t->count;
  ASSERT_EQ(tvk::registerproductdef(menv(), t, 1, &w2, lin, 0, 0, '<', 2.0, 0.0), 0);
  EXPECT_EQ(t->count, before);
}

// Hundreds of pairs: the table grows past its first capacity and finds
// every pair again with its own column.
TEST_F(ProductTest, TableGrowsAndFindsEveryPair) {
  std::vector<Col> cols(30, Col{0, 1, 'B'});
  build(cols);
  maketable();
  std::vector<std::pair<int, int>> pairs;
  for (int i = 0; i < 30; i++)
    for (int j = i + 1; j < 30 && pairs.size() < 250; j++) pairs.emplace_back(i, j);
  std::vector<int> z;
  for (auto [i, j] : pairs) z.push_back(product(i, j, '<', tvk::PRODUCT_BIGM));
  EXPECT_EQ(t->count, 250);
  EXPECT_GT(t->capacity, 100);
  for (size_t k = 0; k < pairs.size(); k++) {
    EXPECT_EQ(z[k], 30 + static_cast<int>(k));
    EXPECT_EQ(product(pairs[k].second, pairs[k].first, '>', tvk::PRODUCT_BIGM), z[k]);
  }
  EXPECT_EQ(t->count, 250);
  for (int k = 0; k < t->count; k++) EXPECT_EQ(t->kinds[k], '=');
}

// A growth that runs out of memory fails with 10001 and leaves the table
// as it was: every earlier pair is found again, and the entry can be added
// once memory is back.
TEST_F(ProductTest, FailedGrowthKeepsTheTable) {
  std::vector<Col> cols(20, Col{0, 1, 'B'});
  build(cols);
  maketable();
  tvk::Env *e = menv();
  std::vector<std::pair<int, int>> pairs;
  for (int i = 0; i < 20 && pairs.size() < 101; i++)
    for (int j = i; j < 20 && pairs.size() < 101; j++) pairs.emplace_back(i, j);
  for (int k = 0; k < 100; k++)
    ASSERT_EQ(tvk::addproductentry(e, t, pairs[k].first, pairs[k].second, '<', tvk::PRODUCT_BIGM, 1000 + k), 0);
  ASSERT_EQ(t->count, t->capacity);
  int refusals = 0;
  for (double room = 0;; room += 256) {
    SCOPED_TRACE(room);
    tvk::flushmemdelta(e, tvk::getthreaddata(e));
    const double limit = e->MemLimit;
    e->MemLimit = (static_cast<double>(e->master->memused.load()) + room) / 1e9;
    const int rc = tvk::addproductentry(e, t, pairs[100].first, pairs[100].second, '<', tvk::PRODUCT_BIGM, 1100);
    e->MemLimit = limit;
    if (rc == 0) break;
    refusals++;
    ASSERT_EQ(rc, TVK_ERROR_OUT_OF_MEMORY);
    ASSERT_EQ(t->count, 100);
    for (int k = 0; k < 100; k++) EXPECT_EQ(product(pairs[k].second, pairs[k].first, '<', 0), 1000 + k);
    ASSERT_LT(room, 1e6);
  }
  EXPECT_GT(refusals, 0);
  EXPECT_EQ(t->count, 101);
  for (int k = 0; k < 101; k++) EXPECT_EQ(product(pairs[k].first, pairs[k].second, '<', 0), 1000 + k);
  EXPECT_EQ(t->created, 0);
}

// A continuous product column with a largest coefficient of 50 is scaled
// by 50; the linking rows then tie it to 50 times the product.
TEST_F(ProductTest, ScaledProductColumn) {
  build({{0, 1, 'B'}, {1, 4, 'C'}});
  maketable();
  const int z = product(0, 1, '=', tvk::PRODUCT_BIGM, 10.0);
  row({z}, {50.0}, '<', 100.0);
  update();
  ASSERT_EQ(tvk::scaleproductcols(model, t), 0);
  ASSERT_NE(t->scales, nullptr);
  EXPECT_DOUBLE_EQ(t->scales[0], 50.0);
  EXPECT_DOUBLE_EQ(pd()->ub[z], 150.0);
  EXPECT_DOUBLE_EQ(pd()->obj[z], 0.2);
  EXPECT_DOUBLE_EQ(pd()->vval[pd()->vbeg[z]], 1.0);
  ASSERT_EQ(tvk::addproductrows(model, t, 1000.0), 0);
  update();
  for (double b : {0.0, 1.0})
    for (double v : {1.0, 2.5, 4.0}) {
      const double p = 50.0 * b * (v - 1.0);
      const double zv = std::min(p, 100.0);
      EXPECT_EQ(feasible({b, v, zv}), zv == p) << b << " " << v;
      EXPECT_FALSE(feasible({b, v, p + 1.0}));
      EXPECT_FALSE(feasible({b, v, p - 1.0}));
    }
  // The value the rows force, 50*b*(v - 1), not 50*b*v.
  std::vector<double> point = {1.0, 2.0, 0.0};
  tvk::evalproductcols(model, point.data(), t);
  EXPECT_DOUBLE_EQ(point[z], 50.0);
  EXPECT_TRUE(feasible(point));
  point = {1e101, 2.0, 0.0};
  tvk::evalproductcols(model, point.data(), t);
  EXPECT_EQ(point[z], 1e101);
}

TEST_F(ProductTest, SmallCoefficientsLeaveColumnsUnscaled) {
  build({{-1, 2, 'C'}, {3, 4, 'C'}});
  maketable();
  const int z = product(0, 1, '=', tvk::PRODUCT_DEFINE, 1.0);
  row({z, 0}, {1.000001, 7.0}, '<', 5.0);
  update();
  ASSERT_EQ(tvk::scaleproductcols(model, t), 0);
  EXPECT_EQ(t->scales, nullptr);
  EXPECT_DOUBLE_EQ(pd()->ub[z], 8.0);
  EXPECT_DOUBLE_EQ(pd()->obj[z], 1.0);
  ASSERT_EQ(tvk::addproductrows(model, t, 1000.0), 0);
  update();
  ASSERT_EQ(pd()->numbilinear, 1);
  EXPECT_DOUBLE_EQ(pd()->bilincoef[0], -1.0);
  EXPECT_EQ(pd()->bilinsense[0], '=');
}

// A convex square request becomes the quadratic constraint x^2 - z <= 0.
TEST_F(ProductTest, SquareDefinitionIsAQuadraticConstraint) {
  build({{-1, 2, 'C'}});
  maketable();
  const int z = product(0, 0, '>', tvk::PRODUCT_DEFINE);
  EXPECT_EQ(tvk::productnonsquare(t), 0);
  finish();
  ASSERT_EQ(pd()->numqconstrs, 1);
  EXPECT_EQ(pd()->numbilinear, 0);
  EXPECT_EQ(pd()->qclbeg[1], 1);
  EXPECT_EQ(pd()->qclind[0], z);
  EXPECT_DOUBLE_EQ(pd()->qclval[0], -1.0);
  EXPECT_EQ(pd()->qcqbeg[1], 1);
  EXPECT_DOUBLE_EQ(pd()->qcqval[0], 1.0);
  EXPECT_EQ(pd()->qcsense[0], '<');
}

// Counts of one term each, by the factor classes: b0 binary, b1 a 0-1
// integer, v integer [0, 5], w continuous of range 2000, r continuous of
// range exactly M, c continuous in [0, 1].
TEST(QLinearizable, CountsPerTerm) {
  const char types[] = {'B', 'I', 'I', 'C', 'C', 'C'};
  const double lb[] = {0, 0, 0, 0, 0, 0}, ub[] = {1, 1, 5, 2000, 1000, 1};
  enum { B0, B1, V, W, R, C };
  struct Case {
    int i, j;
    double q;
    char sense;
    int ok;
    int64_t cols, rows;
  };
  const Case cases[] = {
      {B0, B0, 1, '<', 1, 0, 0}, {B0, B1, 1, '=', 1, 1, 2}, {B1, B0, -1, '<', 1, 1, 1},
      {B0, W, 1, '<', 1, 3, 4},  {B0, R, 1, '<', 1, 1, 1},  {V, B0, 1, '=', 1, 1, 3},
      {B0, V, 2, '<', 1, 1, 1},  {B0, V, -2, '<', 1, 1, 2}, {C, V, 1, '<', 0, 1, 0},
      {C, C, 1, '=', 0, 1, 0},
  };
  for (const Case &c : cases) {
    int64_t nc = -1, nr = -1;
    EXPECT_EQ(tvk::qlinearizable(1, &c.i, &c.j, &c.q, types, lb, ub, c.sense, 1000.0, &nc, &nr), c.ok)
        << c.i << "," << c.j;
    EXPECT_EQ(nc, c.cols) << c.i << "," << c.j;
    EXPECT_EQ(nr, c.rows) << c.i << "," << c.j;
  }
  // Several terms: counts add up over all terms, also after a failing one.
  const int rows[] = {C, B0, B0}, cols[] = {V, W, V};
  const double q[] = {1, 1, -1};
  int64_t nc = 0, nr = 0;
  EXPECT_EQ(tvk::qlinearizable(3, rows, cols, q, types, lb, ub, '<', 1000.0, &nc, &nr), 0);
  EXPECT_EQ(nc, 5);
  EXPECT_EQ(nr, 6);
}

TEST_F(ProductTest, NonLinearizableEqualities) {
  build({{0, 1, 'B'}, {0, 5, 'I'}, {0, 3, 'C'}});
  const tvk::ProblemData *p = pd();
  const int bv[2] = {0, 1}, cv[2] = {2, 1};
  const double q = 1.0;
  auto test = [&](const int *ij, int n, char sense) {
    return tvk::isnonlinearizableeq(menv(), n, ij, ij + 1, &q, p->vtype, p->lb, p->ub, sense);
  };
  EXPECT_EQ(test(bv, 1, '='), 0);
  EXPECT_EQ(test(cv, 1, '='), 1);
  EXPECT_EQ(test(cv, 1, '<'), 0);
  EXPECT_EQ(test(cv, 0, '='), 0);
  setparam("PreQLinearize", 0);
  EXPECT_EQ(test(bv, 1, '='), 1);
}

}  // namespace
