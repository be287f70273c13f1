// BQP cuts over product relations: the triangle cut of three binary
// columns, the cut joining two contradicting estimators of one product,
// nothing from too few relations, and validity of every cut (clique,
// switched and PSD) at every binary point of small generated groups.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "cuts/bqp.h"
#include "mirfixture.h"

using namespace tvk;

namespace {

MirCut listcut(const CutList &l, int k) {
  const CutRec *c = l.cuts[k];
  MirCut m{std::vector<int32_t>(c->indices, c->indices + c->nnz), std::vector<double>(c->coefs, c->coefs + c->nnz),
           c->rhs * c->scale, c->type, c->origin};
  for (double &v : m.val) v *= c->scale;
  return m;
}

double coefof(const MirCut &c, int col) {
  double s = 0;
  for (size_t k = 0; k < c.ind.size(); k++)
    if (c.ind[k] == col) s += c.val[k];
  return s;
}

struct BqpTest : MirTest {
  ProductForms forms{};
  CutList list;
  int nb = 0;  // binary columns first, then one product column per pair
  void SetUp() override {
    MirTest::SetUp();
    initcutlist(&list);
  }
  void TearDown() override {
    if (w) {
      freeproductforms(w, &forms);
      clearcutlist(E(w), &list);
      freecutlist(E(w), &list);
    }
    MirTest::TearDown();
  }
  // Drops the sources, the cuts and the node before a new model is set up.
  void restart() {
    if (!w) return;
    freeproductforms(w, &forms);
    clearcutlist(E(w), &list);
    if (node) tvk::releasenode(E(w), node, nullptr, 0);
    node = nullptr;
  }
  int zcol(int a, int b) const { return nb + a + b * (b - 1) / 2; }
  // nb binary columns and a product column z_ab in [0, 1] per pair with
  // the linearisation rows z <= x_a, z <= x_b, z >= x_a + x_b - 1.
  void group(int n) {
    nb = n;
    tvktest::GenMip g;
    for (int a = 0; a < n; a++) g.addcol(0, 0, 1, 'B');
    for (int b = 1; b < n; b++)
      for (int a = 0; a < b; a++) {
        int z = g.addcol(0, 0, 1, 'C');
        g.addrow({z, a}, {1, -1}, '<', 0);
        g.addrow({z, b}, {1, -1}, '<', 0);
        g.addrow({a, b, z}, {1, 1, -1}, '<', 1);
      }
    setup(g, false);
    modelbounds();
  }
  void product(int a, int b, char sense, int len, std::vector<int32_t> ind, std::vector<double> val, double con) {
    ASSERT_EQ(addproductform(w, &forms, a, b, sense, len, ind.data(), val.data(), con), 0);
  }
  void allproducts(char sense) {
    for (int b = 1; b < nb; b++)
      for (int a = 0; a < b; a++) product(a, b, sense, 1, {zcol(a, b)}, {1.0}, 0.0);
  }
  int separate(const std::vector<double> &pt, int bqp, int psd) {
    return bqpseparate(w, &forms, pt.data(), bqp, psd, 1e9, &list, nullptr);
  }
};

// Three binaries at 0.5 with all products 0: the triangle cut
// x0 + x1 + x2 - z01 - z02 - z12 <= 1, violated by 0.5.
TEST_F(BqpTest, TriangleCut) {
  group(3);
  allproducts('=');
  std::vector<double> pt = {0.5, 0.5, 0.5, 0, 0, 0};
  ASSERT_EQ(separate(pt, 1, 0), 0);
  bool found = false;
  for (int k = 0; k < list.count; k++) {
    MirCut c = listcut(list, k);
    EXPECT_EQ(c.type, 25);
    double s = c.val[0] > 0 ? 1.0 / coefof(c, 0) : 0.0;
    if (s == 0) continue;
    bool tri = std::fabs(c.rhs * s - 1) < 1e-9;
    for (int a = 0; a < 3; a++) tri = tri && std::fabs(coefof(c, a) * s - 1) < 1e-9;
    for (int z = 3; z < 6; z++) tri = tri && std::fabs(coefof(c, z) * s + 1) < 1e-9;
    if (tri) {
      found = true;
      EXPECT_NEAR((c.activity(pt) - c.rhs) * s, 0.5, 1e-9);
    }
  }
  EXPECT_TRUE(found);
}

// A lower estimator x0 + x1 - 1 of x0 x1 above the upper estimator z at
// the point gives the cut x0 + x1 - 1 <= z (clique switch on only).
TEST_F(BqpTest, ContradictingEstimators) {
  group(3);
  product(0, 1, '>', 2, {0, 1}, {1, 1}, -1);
  product(0, 1, '<', 1, {zcol(0, 1)}, {1}, 0);
  product(1, 2, '=', 1, {zcol(1, 2)}, {1}, 0);
  std::vector<double> pt = {0.9, 0.9, 0.0, 0.5, 0.0, 0.0};
  ASSERT_EQ(separate(pt, 0, 0), 0);
  EXPECT_EQ(list.count, 0);
  ASSERT_EQ(separate(pt, 1, 0), 0);
  bool found = false;
  for (int k = 0; k < list.count; k++) {
    MirCut c = listcut(list, k);
    double s = coefof(c, 0);
    if (s > 0 && c.ind.size() == 3 && std::fabs(coefof(c, 1) - s) < 1e-9 && std::fabs(coefof(c, zcol(0, 1)) + s) < 1e-9 &&
        std::fabs(c.rhs - s) < 1e-9)
      found = true;
  }
  EXPECT_TRUE(found);
}

// The triangle of three continuous columns on [0, U] at U/2 with products
// 0: a cut for U = 1, none once a bound range passes 1e4 or is infinite.
TEST_F(BqpTest, WideColumnsGiveNoEdges) {
  for (double U : {1.0, 2e4, 1e30}) {
    SCOPED_TRACE(U);
    restart();
    tvktest::GenMip g;
    for (int a = 0; a < 3; a++) g.addcol(0, 0, U, 'C');
    for (int a = 0; a < 3; a++) g.addcol(0, 0, 1e30, 'C');
    g.addrow({0, 1, 2, 3, 4, 5}, {1, 1, 1, 1, 1, 1}, '<', 1e31);
    setup(g, false);
    modelbounds();
    nb = 3;
    allproducts('=');
    double h = U < 1e30 ? U / 2 : 0.5;
    std::vector<double> pt = {h, h, h, 0, 0, 0};
    ASSERT_EQ(separate(pt, 1, 1), 0);
    EXPECT_EQ(list.count > 0, U == 1.0);
  }
}

// Four continuous columns on shifted boxes with '=' and '<' products at
// seeded random points: the cuts, written back from the unit box, hold at
// every point of a grid with its products.
TEST_F(BqpTest, ContinuousCutsHoldOnAGrid) {
  const double lo[4] = {-1, 0, 0.5, -2}, hi[4] = {2, 1, 3, 0};
  for (char sense : {'=', '<'}) {
    SCOPED_TRACE(sense);
    restart();
    tvktest::GenMip g;
    for (int a = 0; a < 4; a++) g.addcol(0, lo[a], hi[a], 'C');
    for (int p = 0; p < 6; p++) g.addcol(0, -10, 10, 'C');
    g.addrow({0, 1, 2, 3}, {1, 1, 1, 1}, '<', 100);
    setup(g, false);
    modelbounds();
    nb = 4;
    allproducts(sense);
    tvktest::GenRand rnd(99);
    for (int trial = 0; trial < 40; trial++) {
      std::vector<double> pt(10);
      for (int a = 0; a < 4; a++) pt[a] = lo[a] + (hi[a] - lo[a]) * (rnd.next() % 1001) / 1000.0;
      for (int p = 4; p < 10; p++) pt[p] = -6 + 12.0 * (rnd.next() % 1001) / 1000.0;
      ASSERT_EQ(separate(pt, 1, 1), 0);
    }
    EXPECT_GT(list.count, 0);
    std::vector<double> p(10);
    for (int code = 0; code < 625; code++) {
      for (int a = 0, c = code; a < 4; a++, c /= 5) p[a] = lo[a] + (hi[a] - lo[a]) * (c % 5) / 4.0;
      for (int ends = 0; ends < (sense == '=' ? 1 : 4); ends++) {
        for (int b = 1; b < 4; b++)
          for (int a = 0; a < b; a++) p[zcol(a, b)] = p[a] * p[b] + (ends > 0 && rnd.next() % 2 ? 3.0 : 0.0);
        for (int k = 0; k < list.count; k++) {
          MirCut c = listcut(list, k);
          ASSERT_LE(c.activity(p), c.rhs + 1e-7) << "cut " << k << " of type " << c.type << " at " << code;
        }
      }
    }
  }
}

// Two relations are too few to look for cuts.
TEST_F(BqpTest, TooFewRelations) {
  group(3);
  product(0, 1, '=', 1, {zcol(0, 1)}, {1}, 0);
  product(0, 2, '=', 1, {zcol(0, 2)}, {1}, 0);
  std::vector<double> pt = {0.5, 0.5, 0.5, 0, 0, 0};
  ASSERT_EQ(separate(pt, 1, 1), 0);
  EXPECT_EQ(list.count, 0);
}

// Groups of four to seven binaries with products of each sense at seeded
// random points (products anywhere in [0, 1]): every cut of either switch
// holds at every binary point with products its relations allow (the cut
// is linear in each product column, so the ends of its interval suffice:
// the product and 1 for '<', 0 and the product for '>').
TEST_F(BqpTest, CutsHoldAtEveryBinaryPoint) {
  struct Case {
    int n;
    char sense;
    int bqp, psd;
    int level;  // BQPCuts: 2 grows the sets to up to ten columns
  };
  const Case cases[] = {{4, '=', 1, 1, -1}, {4, '=', 1, 0, -1}, {4, '<', 1, 0, -1}, {4, '>', 1, 1, -1},
                        {6, '=', 1, 1, -1}, {6, '<', 1, 1, -1}, {5, '=', 0, 1, -1}, {7, '=', 1, 0, 2},
                        {7, '<', 1, 1, 2}};
  for (const Case &cs : cases) {
    SCOPED_TRACE(testing::Message() << cs.n << " " << cs.sense << " " << cs.bqp << cs.psd << " " << cs.level);
    restart();
    group(cs.n);
    E(w)->BQPCuts = cs.level;
    allproducts(cs.sense);
    int nz = cs.n * (cs.n - 1) / 2;
    tvktest::GenRand rnd(5 + cs.n);
    for (int trial = 0; trial < 30; trial++) {
      std::vector<double> pt(cs.n + nz);
      for (double &v : pt) v = (rnd.next() % 1001) / 1000.0;
      ASSERT_EQ(separate(pt, cs.bqp, cs.psd), 0);
    }
    EXPECT_GT(list.count, 0);
    std::vector<double> p(cs.n + nz);
    int types[2] = {0, 0};
    for (int k = 0; k < list.count; k++) types[listcut(list, k).type == 26]++;
    // Pair PSD cuts take their edges out of the clique enumeration, so
    // clique cuts are asked for only without them.
    if (!cs.psd) {
      EXPECT_GT(types[0], 0);
    }
    if (!cs.bqp) {
      EXPECT_EQ(types[0], 0);
    }
    if (cs.psd) {
      EXPECT_GT(types[1], 0);
    }
    for (int bits = 0; bits < (1 << cs.n); bits++) {
      for (int a = 0; a < cs.n; a++) p[a] = bits >> a & 1;
      for (int ends = 0; ends < (cs.sense == '=' ? 1 : 16); ends++) {
        for (int b = 1; b < cs.n; b++)
          for (int a = 0; a < b; a++) {
            double prod = p[a] * p[b];
            bool other = ends == 0 ? false : rnd.next() % 2;
            p[zcol(a, b)] = !other ? prod : cs.sense == '<' ? 1.0 : 0.0;
          }
        for (int k = 0; k < list.count; k++) {
          MirCut c = listcut(list, k);
          ASSERT_LE(c.activity(p), c.rhs + 1e-7) << "cut " << k << " of type " << c.type << " at " << bits;
        }
      }
    }
  }
}

}  // namespace
