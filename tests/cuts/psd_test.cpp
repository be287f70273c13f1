// PSD cuts of small groups: the cut of a two-column example, its absence
// when the moment matrix is semi-definite or a member is unbounded, the
// square links a model's rows give, and validity of the cuts at every
// feasible point of a grid.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "cuts/bqp.h"
#include "cuts/psd.h"
#include "mirfixture.h"
#include "model/pdata.h"

using namespace tvk;

namespace {

// A '<' cut of the list as given (stored row times its scale).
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

struct PsdTest : MirTest {
  ProductForms forms{};
  CutList list;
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
  // Columns with the given bounds and one row that keeps them in the box.
  void columns(const std::vector<std::pair<double, double>> &box) {
    tvktest::GenMip g;
    std::vector<int> ind;
    std::vector<double> val;
    for (auto [l, u] : box) {
      ind.push_back(g.addcol(0, l, u, 'C'));
      val.push_back(1);
    }
    g.addrow(ind, val, '<', 1e6);
    setup(g, false);
    modelbounds();
  }
  // x_a x_b (sense) x_z.
  void product(int a, int b, char sense, int z) {
    int32_t ind[1] = {z};
    double val[1] = {1.0};
    ASSERT_EQ(addproductform(w, &forms, a, b, sense, 1, ind, val, 0.0), 0);
  }
};

// The example of two columns on [0, 1] at (0.5, 0.5) whose product is z:
// with z = 0.6 the matrix has the eigenvalue -0.1 and the cut
// -0.5 x1 - 0.5 x2 + z <= 0 is violated by 0.1; with z = 0 it is PSD.
TEST_F(PsdTest, TwoColumnExample) {
  columns({{0, 1}, {0, 1}, {0, 1}});
  product(0, 1, '=', 2);
  int32_t cols[2] = {0, 1}, rels[1] = {0};
  std::vector<double> pt = {0.5, 0.5, 0.6};
  ASSERT_EQ(seppsdcut(w, pt.data(), nullptr, nullptr, 2, cols, rels, &forms, &list, nullptr), 0);
  ASSERT_EQ(list.count, 1);
  MirCut c = listcut(list, 0);
  EXPECT_EQ(c.type, 26);
  // The power iteration stops on a Rayleigh change below 1e-6, which
  // leaves the direction accurate to about its square root.
  EXPECT_NEAR(coefof(c, 0), -0.5, 2e-3);
  EXPECT_NEAR(coefof(c, 1), -0.5, 2e-3);
  EXPECT_NEAR(coefof(c, 2), 1.0, 2e-3);
  EXPECT_NEAR(c.rhs, 0.0, 2e-3);
  EXPECT_NEAR(c.activity(pt) - c.rhs, 0.1, 2e-3);

  pt[2] = 0.0;
  ASSERT_EQ(seppsdcut(w, pt.data(), nullptr, nullptr, 2, cols, rels, &forms, &list, nullptr), 0);
  EXPECT_EQ(list.count, 1);
}

// No cut when no pair relation is broken in the direction its sense
// forbids, nor when a member without a square link has an infinite bound.
TEST_F(PsdTest, NoCutCases) {
  columns({{0, 1}, {0, 1}, {0, 1}, {0, 1e30}, {0, 1}});
  product(0, 1, '>', 2);  // z is a lower estimator of x0 x1
  product(0, 3, '=', 4);
  int32_t cols[2] = {0, 1}, rels[1] = {0};
  std::vector<double> pt = {0.5, 0.5, 0.1, 0.5, 0.6};
  ASSERT_EQ(seppsdcut(w, pt.data(), nullptr, nullptr, 2, cols, rels, &forms, &list, nullptr), 0);
  EXPECT_EQ(list.count, 0) << "z = 0.1 below the product 0.25 is allowed";
  pt[2] = 0.6;
  ASSERT_EQ(seppsdcut(w, pt.data(), nullptr, nullptr, 2, cols, rels, &forms, &list, nullptr), 0);
  EXPECT_EQ(list.count, 1) << "z = 0.6 above the product is what '>' forbids";
  int32_t cols2[2] = {0, 3}, rels2[1] = {1};
  ASSERT_EQ(seppsdcut(w, pt.data(), nullptr, nullptr, 2, cols2, rels2, &forms, &list, nullptr), 0);
  EXPECT_EQ(list.count, 1);
}

// Square links from one-term rows: the row must bound x_c^2 by x_l / s
// from above. A bilinear square row x_k^2 - x_l >= 0 says x_l <= x_k^2 and
// must give no link, whatever the sign of its linear coefficient.
TEST(PsdLinks, RowsThatLinkASquare) {
  struct Row {
    bool bilinear;
    double q, a, rhs;
    char sense;
    double scale;  // 0: no link
  };
  const Row rows[] = {
      {false, -3, 2, 0, '=', 1.5},  // 2 x_l - 3 x_c^2 = 0
      {false, 1, -1, 0, '<', 1.0},  // x_c^2 <= x_l
      {false, 1, -1, 0, '>', 0.0},  // x_c^2 >= x_l
      {false, -1, 1, 0, '>', 1.0},  // x_l >= x_c^2
      {false, 1, -1, 1, '<', 0.0},  // right-hand side not 0
      {true, 1, -1, 0, '<', 1.0},   // x_k^2 - x_l <= 0
      {true, 1, -1, 0, '>', 0.0},   // x_k^2 - x_l >= 0: x_l <= x_k^2
      {true, -1, 1, 0, '<', 0.0},   // x_l - x_k^2 <= 0: x_l <= x_k^2
      {true, -1, 1, 0, '>', 1.0},   // x_l - x_k^2 >= 0
      {true, 2, -4, 0, '=', 0.5},   // 4 x_l = 2 x_k^2
      {true, 1, 1e-7, 0, '=', 0.0},  // linear coefficient too small
  };
  for (const Row &r : rows) {
    ProblemData pd{};
    pd.numvars = 2;
    int32_t beg[2] = {0, 1}, lind[1] = {1}, qr[1] = {0}, qc[1] = {0};
    double lval[1] = {r.a}, qv[1] = {r.q}, rhs[1] = {r.rhs};
    char sense[1] = {r.sense};
    if (r.bilinear) {
      pd.numbilinear = 1;
      pd.bilinbeg = beg;
      pd.bilinind = lind;
      pd.bilinval = lval;
      pd.bilinvar1 = qr;
      pd.bilinvar2 = qc;
      pd.bilincoef = qv;
      pd.bilinsense = sense;
      pd.bilinrhs = rhs;
    } else {
      pd.numqconstrs = 1;
      pd.qclbeg = beg;
      pd.qclind = lind;
      pd.qclval = lval;
      pd.qcqbeg = beg;
      pd.qcqrow = qr;
      pd.qcqcol = qc;
      pd.qcqval = qv;
      pd.qcsense = sense;
      pd.qcrhs = rhs;
    }
    int32_t link[2];
    double scale[2];
    findsquarelinks(&pd, link, scale);
    SCOPED_TRACE(testing::Message() << (r.bilinear ? "bilinear " : "quadratic ") << r.q << " x^2 + " << r.a
                                    << " x_l " << r.sense << " " << r.rhs);
    EXPECT_EQ(link[1], -1);
    if (r.scale == 0) {
      EXPECT_EQ(link[0], -1);
    } else {
      EXPECT_EQ(link[0], 1);
      EXPECT_DOUBLE_EQ(scale[0], r.scale);
    }
  }
}

// A linked square enters the matrix as x_l / s, and the cut uses the link
// column; the cut holds where x_l >= x_c^2.
TEST_F(PsdTest, LinkedSquareHolds) {
  columns({{0, 1}, {0, 1}, {0, 1}, {0, 1}});
  product(0, 1, '=', 2);  // z = x0 x1; col 3 carries x0^2
  int32_t link[4] = {3, -1, -1, -1};
  double scale[4] = {1, 0, 0, 0};
  int32_t cols[2] = {0, 1}, rels[1] = {0};
  std::vector<double> pt = {0.5, 0.5, 0.45, 0.25};
  ASSERT_EQ(seppsdcut(w, pt.data(), link, scale, 2, cols, rels, &forms, &list, nullptr), 0);
  ASSERT_EQ(list.count, 1);
  MirCut c = listcut(list, 0);
  EXPECT_GT(c.activity(pt) - c.rhs, 0.001);
  EXPECT_NE(coefof(c, 3), 0.0);
  for (double a = 0; a <= 1; a += 0.125)
    for (double b = 0; b <= 1; b += 0.125)
      for (double l : {a * a, 1.0}) {
        std::vector<double> p = {a, b, a * b, l};
        EXPECT_LE(c.activity(p), c.rhs + 1e-9) << a << " " << b << " " << l;
      }
}

// Groups of three and four columns with product columns of every sense at
// seeded random points: every cut holds at every point of a grid where the
// products keep their relations (the cut is linear in the product columns,
// so their interval ends suffice).
TEST_F(PsdTest, CutsHoldOnAGrid) {
  for (int f : {3, 4}) {
    SCOPED_TRACE(f);
    restart();
    int np = f * (f - 1) / 2;
    std::vector<std::pair<double, double>> box;
    for (int a = 0; a < f; a++) box.push_back({a == 1 ? -1.0 : 0.0, a == 2 ? 2.0 : 1.0});
    for (int p = 0; p < np; p++) box.push_back({-2, 4});
    columns(box);
    const char senses[3] = {'=', '<', '>'};
    std::vector<int32_t> cols(f), rels(np);
    std::vector<char> sense(np);
    for (int a = 0; a < f; a++) cols[a] = a;
    for (int b = 1, p = 0; b < f; b++)
      for (int a = 0; a < b; a++, p++) {
        sense[p] = senses[p % 3];
        product(a, b, sense[p], f + p);
        rels[a + b * (b - 1) / 2] = p;
      }
    tvktest::GenRand rnd(17 + f);
    for (int trial = 0; trial < 40; trial++) {
      std::vector<double> pt(f + np);
      for (int a = 0; a < f; a++) pt[a] = box[a].first + (box[a].second - box[a].first) * (rnd.next() % 1000) / 999.0;
      for (int p = 0; p < np; p++) pt[f + p] = -1 + 3.0 * (rnd.next() % 1000) / 999.0;
      ASSERT_EQ(seppsdcut(w, pt.data(), nullptr, nullptr, f, cols.data(), rels.data(), &forms, &list, nullptr), 0);
    }
    ASSERT_GT(list.count, 0);
    std::vector<double> p(f + np);
    std::vector<int> g(f, 0);
    for (;;) {
      for (int a = 0; a < f; a++) p[a] = box[a].first + (box[a].second - box[a].first) * g[a] / 4.0;
      for (int ends = 0; ends < (1 << np); ends++) {
        for (int b = 1, q = 0; b < f; b++)
          for (int a = 0; a < b; a++, q++) {
            double prod = p[a] * p[b];
            bool up = ends >> q & 1;
            p[f + q] = sense[q] == '=' ? prod : sense[q] == '<' ? (up ? 4 : prod) : (up ? prod : -2);
          }
        for (int k = 0; k < list.count; k++) {
          MirCut c = listcut(list, k);
          ASSERT_LE(c.activity(p), c.rhs + 1e-7) << "cut " << k;
        }
      }
      int a = 0;
      for (; a < f && ++g[a] > 4; a++) g[a] = 0;
      if (a == f) break;
    }
  }
}

}  // namespace
