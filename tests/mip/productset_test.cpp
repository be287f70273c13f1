// The product set: no set without structure, the estimator of a
// linearised product z * x, the one entry per product column of the
// assignment-product models, and generated models with products of a
// binary and an integer written as big-M rows, whose feasible points are
// enumerated: every entry must hold at each of them.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "mipfixture.h"
#include "mipgen.h"
#include "mip/productset.h"
#include "mipsets/mipsets.h"

using namespace tvk;
using tvktest::GenMip;
using tvktest::GenRand;

namespace {

struct Entry {
  int i, j, k;
  char sense;
  double ck, ci, cj, c0;
};

std::vector<Entry> entries(const ProductSet *s) {
  std::vector<Entry> out;
  for (int e = 0; e < getproductcount(s); e++) {
    Entry E{};
    getproductinfo(s, e, &E.i, &E.j, &E.k, &E.sense, &E.ck, &E.ci, &E.cj, &E.c0);
    out.push_back(E);
  }
  return out;
}

}  // namespace

struct ProductSetTest : MipTest {
  MipWork *w = nullptr;
  ProductSet *set = nullptr;

  void make(const GenMip &g) {
    TVKmodel *h = tvktest::loadgen(env, g);
    ASSERT_NE(h, nullptr);
    owned.push_back(h);
    w = record(h);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(newboundset(w, nullptr), 0);
    setmipstatus(w, 1);
  }
  void build() {
    freeproductset(E(w), &set);
    WorkCounter counter{};
    workcounterinit(&counter, 0);
    ASSERT_EQ(buildproductset(&set, w, &counter), 0);
    EXPECT_EQ(mipstatus(w), 1);
  }
  void TearDown() override {
    if (w) freeproductset(E(w), &set);
    MipTest::TearDown();
  }
};

TEST_F(ProductSetTest, NoStructureGivesNoSet) {
  GenMip g;
  for (int j = 0; j < 3; j++) g.addcol(1, 0, 4, j == 0 ? 'B' : 'I');
  g.addrow({0, 1}, {1, 1}, '<', 3);
  g.addrow({1, 2}, {2, 1}, '>', 1);
  make(g);
  build();
  EXPECT_EQ(set, nullptr);
  EXPECT_EQ(getproductcount(set), 0);
  int first = -5, end = -5;
  getproductrange(set, 1, &first, &end);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(end, 0);
  EXPECT_EQ(getproductlisthead(set, 1), -1);
  std::vector<double> x = {0.5, 1, 1};
  double v = 0;
  EXPECT_EQ(findbestproduct(set, x.data(), 0, 1, '<', &v, nullptr), -1);
  EXPECT_EQ(v, 1e100);
  EXPECT_EQ(findbestproduct(set, x.data(), 1, 0, '>', &v, nullptr), -1);
  EXPECT_EQ(v, -1e100);
}

// w = z x with z binary and x in [0, U]: w <= U z, w <= x,
// w >= x - U (1 - z), w >= 0, and the implication z = 0 => w <= 0.
TEST_F(ProductSetTest, LinearisedProductGivesEqualityEntry) {
  const double U = 5;
  GenMip g;
  int x = g.addcol(0, 0, U, 'C');
  int z = g.addcol(0, 0, 1, 'B');
  int wc = g.addcol(0, 0, U, 'C');
  g.addrow({wc, z}, {1, -U}, '<', 0);
  g.addrow({wc, x}, {1, -1}, '<', 0);
  g.addrow({wc, x, z}, {1, -1, -U}, '>', -U);
  make(g);
  ASSERT_EQ(addimplbd(w, z, 0, wc, '<', 0), 0);
  build();
  ASSERT_NE(set, nullptr);
  bool found = false;
  for (const Entry &E : entries(set)) {
    EXPECT_EQ(E.i, x);
    EXPECT_EQ(E.j, z);
    if (E.k == wc && E.sense == '=') {
      found = true;
      EXPECT_NEAR(E.ck, 1, 1e-12);
      EXPECT_NEAR(E.ci, 0, 1e-12);
      EXPECT_NEAR(E.cj, 0, 1e-12);
      EXPECT_NEAR(E.c0, 0, 1e-12);
    }
  }
  EXPECT_TRUE(found);
  // The index arrays and the search: at x = 4, z = 0.5, w = 1 the '='
  // entry estimates z x by w = 1 in both directions.
  int first, end;
  getproductrange(set, x, &first, &end);
  EXPECT_EQ(end - first, getproductcount(set));
  int listed = 0;
  for (int e = getproductlisthead(set, z); e >= 0; e = getproductlistnext(set, e)) listed++;
  EXPECT_EQ(listed, getproductcount(set));
  std::vector<double> pt = {4, 0.5, 1};
  double up, lo;
  int eu = findbestproduct(set, pt.data(), z, x, '<', &up, nullptr);
  int el = findbestproduct(set, pt.data(), x, z, '>', &lo, nullptr);
  ASSERT_GE(eu, 0);
  ASSERT_GE(el, 0);
  EXPECT_LE(up, 1 + 1e-12);
  EXPECT_GE(lo, 1 - 1e-12);
}

// Binaries z and integers y in [0, 3] whose products w = z y are written
// as big-M rows in varying forms (some products only bounded from one
// side, some shifted: w = y + 2 or 1 by z), beside random three-term rows
// that express no product.
TEST_F(ProductSetTest, EntriesHoldAtEveryFeasiblePoint) {
  int total = 0;
  for (uint64_t seed = 1; seed <= 12; seed++) {
    SCOPED_TRACE(seed);
    GenRand r(seed);
    GenMip g;
    int nz = 2, ny = 2;
    std::vector<int> z, y;
    for (int t = 0; t < nz; t++) z.push_back(g.addcol(0, 0, 1, 'B'));
    for (int t = 0; t < ny; t++) y.push_back(g.addcol(0, 0, 3, 'I'));
    std::vector<int> shifted;  // (z, w) of the shifted products
    for (int t = 0; t < 2; t++) {
      int a = z[r.in(0, nz - 1)], b = y[r.in(0, ny - 1)];
      double M = 3 + r.in(0, 2);
      int form = r.in(0, 4);
      if (form == 4) {
        // w = y + 2 for z = 1 and w = 1 for z = 0, with w in [1, 6].
        int wc = g.addcol(0, 1, 6, 'I');
        g.addrow({wc, b, a}, {1, -1, 6}, '<', 8);
        g.addrow({wc, b, a}, {-1, 1, 6}, '<', 4);
        g.addrow({wc, a}, {1, -5}, '<', 1);
        shifted.insert(shifted.end(), {a, wc});
        continue;
      }
      int wc = g.addcol(0, 0, M, 'I');
      if (form != 1) g.addrow({wc, a}, {1, -M}, '<', 0);
      if (form != 2) g.addrow({wc, b}, {1, -1}, '<', 0);
      if (form != 3) g.addrow({wc, b, a}, {1, -1, -M}, '>', -M);
    }
    int q = g.addcol(0, -1, 2, 'I');
    g.addrow({q, y[0], z[1]}, {1, 2, static_cast<double>(r.in(1, 3))}, '<', r.in(3, 6));
    make(g);
    // What set-up derives from w <= 1 + 5 z.
    for (size_t t = 0; t < shifted.size(); t += 2) ASSERT_EQ(addimplbd(w, shifted[t], 0, shifted[t + 1], '<', 1), 0);
    build();
    std::vector<Entry> es = entries(set);
    total += static_cast<int>(es.size());
    eachfeasible(g, [&](const std::vector<double> &pt) {
      for (const Entry &E : es) {
        double prod = pt[E.i] * pt[E.j];
        double form = E.ck * pt[E.k] + E.ci * pt[E.i] + E.cj * pt[E.j] + E.c0;
        if (E.sense != '>') {
          ASSERT_LE(prod, form + 1e-9) << E.i << "," << E.j << " k " << E.k;
        }
        if (E.sense != '<') {
          ASSERT_GE(prod, form - 1e-9) << E.i << "," << E.j << " k " << E.k;
        }
      }
    });
    freeproductset(E(w), &set);
  }
  EXPECT_GT(total, 0);
}

// The assignment-product models linearise y_abcd >= x_ab + x_cd - 1 with
// one row per product column (the only column of one row): the set holds
// an entry for each of them.
TEST_F(ProductSetTest, OneEntryPerProductColumnOfAssignmentModel) {
  std::string file = std::string(TVK_SHARED_DATA) + "/mip/qap_n6_s137_hub_euclidean.mps.gz";
  TVKmodel *h = nullptr;
  ASSERT_EQ(TVKreadmodel(env, file.c_str(), &h), 0);
  owned.push_back(h);
  w = record(h);
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(newboundset(w, nullptr), 0);
  setmipstatus(w, 1);
  build();
  const ProblemData *pd = w->model->pdata;
  std::vector<int> per(pd->numvars, 0);
  for (const Entry &E : entries(set)) {
    per[E.k]++;
  }
  int ycols = 0, covered = 0;
  for (int j = 0; j < pd->numvars; j++)
    if (pd->vlen[j] == 1) {
      ycols++;
      covered += per[j] > 0;
    }
  EXPECT_EQ(ycols, 450);
  EXPECT_EQ(covered, ycols);
}
