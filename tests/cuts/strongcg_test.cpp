// Strong Chvatal-Gomory cuts: the rounding function (known values, and
// superadditive and nondecreasing, which makes the cuts valid), the
// generator on hand rows (a cut that holds on the whole box, the rows that
// give none, the caller's dense array left clean), and the MIR aggregation
// with only this generator on, on the LP optimum of generated models whose
// feasible points are enumerated.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "cuts/mir.h"
#include "cuts/strongcg.h"
#include "mirfixture.h"

using namespace tvk;
using tvktest::GenMip;

TEST(ScgCoef, KnownValues) {
  struct Case {
    double v, f0, want;
  } cases[] = {
      {2.3, 0.5, 2.0}, {2.6, 0.5, 2.0 + 1.0 / 3}, {2.7, 0.5, 2.0 + 1.0 / 3}, {2.9, 0.5, 2.0 + 2.0 / 3},
      {0.5, 0.25, 0.4}, {3.0, 0.3, 3.0},           {-0.2, 0.5, -1.0 + 2.0 / 3}, {1.25, 0.25, 1.0},
  };
  for (const Case &c : cases) EXPECT_NEAR(scgcoef(c.v, c.f0), c.want, 1e-12) << c.v << " " << c.f0;
}

TEST(ScgCoef, SuperadditiveAndNondecreasing) {
  tvktest::GenRand r(5);
  for (int it = 0; it < 20000; it++) {
    double f0 = 0.069 + 0.856 * r.unit();
    double a = 6 * r.unit() - 3, b = 6 * r.unit() - 3;
    double fa = scgcoef(a, f0), fb = scgcoef(b, f0);
    ASSERT_LE(fa + fb, scgcoef(a + b, f0) + 1e-9) << a << " " << b << " " << f0;
    ASSERT_LE(fa, a + 1e-12);
    if (a < b) {
      ASSERT_LE(fa, fb + 1e-9) << a << " " << b << " " << f0;
    }
  }
}

namespace {

// A hand row over a few columns, given to the generator directly.
struct Col {
  double a, l, u, x;
  int32_t flag;
};

struct CgRowTest : MirTest {
  void SetUp() override {
    MirTest::SetUp();
    GenMip g0;
    g0.addcol(1, 0, 1, 'B');
    g0.addcol(1, 0, 1, 'B');
    g0.addrow({0, 1}, {1, 1}, '<', 1);
    setup(g0, false);
  }
  // The cut of sum a x <= rhs; its entries in cut, the dense array
  // checked clean when there is none.
  int run(const std::vector<Col> &cols, double rhs, std::vector<double> *cut, double *cutrhs) {
    int n = static_cast<int>(cols.size());
    std::vector<int32_t> ind(n), flags(n), vub(n, -1), outind(2 * n + 2);
    std::vector<double> dense(n), lb(n), ub(n), xs(n), out(n, MIR_EMPTY);
    for (int j = 0; j < n; j++) {
      ind[j] = j;
      dense[j] = cols[j].a;
      lb[j] = cols[j].l;
      ub[j] = cols[j].u;
      xs[j] = cols[j].x;
      flags[j] = cols[j].flag;
    }
    int cnt = -1;
    EXPECT_EQ(genstrongcgcut(w, flags.data(), n, ind.data(), dense.data(), lb.data(), ub.data(), xs.data(), rhs,
                             1e-5, 1e-6, vub.data(), n, nullptr, &cnt, cutrhs, outind.data(), out.data(), nullptr),
              0);
    cut->assign(n, 0.0);
    std::vector<bool> listed(n, false);
    for (int t = 0; t < cnt; t++) {
      listed[outind[t]] = true;
      (*cut)[outind[t]] = out[outind[t]];
    }
    for (int j = 0; j < n; j++)
      if (!listed[j]) {
        EXPECT_EQ(out[j], MIR_EMPTY) << j;
      }
    return cnt;
  }
};

}  // namespace

TEST_F(CgRowTest, CutHoldsOnTheBoxAndCutsThePoint) {
  // 3 x0 + 5 x1 + 4 x2 <= 9.5 over integers in [0, 3], at a fractional
  // point on the row.
  std::vector<Col> cols = {{3, 0, 3, 0.5, MIRF_INT}, {5, 0, 3, 1.3, MIRF_INT}, {4, 0, 3, 0.2, MIRF_INT}};
  std::vector<double> cut;
  double crhs = 0;
  ASSERT_GT(run(cols, 9.5, &cut, &crhs), 0);
  double act = 0;
  for (int j = 0; j < 3; j++) act += cut[j] * cols[j].x;
  EXPECT_GT(act, crhs + 1e-6);
  for (int a = 0; a <= 3; a++)
    for (int b = 0; b <= 3; b++)
      for (int c = 0; c <= 3; c++)
        if (3 * a + 5 * b + 4 * c <= 9.5) {
          EXPECT_LE(cut[0] * a + cut[1] * b + cut[2] * c, crhs + 1e-9);
        }
}

TEST_F(CgRowTest, RowsWithoutCut) {
  const int32_t I = MIRF_INT, C = MIRF_CONT;
  struct Case {
    const char *what;
    std::vector<Col> cols;
    double rhs;
  } cases[] = {
      {"the base row has one", {{1, 0, 3, 0.75, I}, {1, 0, 3, 0.75, I}}, 1.5},
      {"coefficients 9000 apart", {{1, 0, 3, 0.75, I}, {9000, 0, 3, 0.75, I}}, 1.5},
      {"rhs fraction out of range for every divisor",
       {{2, 0, 3, 0.7, I}, {2, 0, 3, 0.7, I}, {2, 0, 3, 0.61, I}},
       4.02},
      {"continuous column, negative coefficient, no upper bound",
       {{1, 0, 3, 0.75, I}, {1, 0, 3, 0.75, I}, {-1, 0, 1e30, 0.0, C}},
       1.5},
      {"free column", {{1, 0, 3, 0.75, I}, {1, 0, 3, 0.75, I}, {1, -1e30, 1e30, 0.0, I}}, 1.5},
  };
  for (const Case &c : cases) {
    std::vector<double> cut;
    double crhs = 0;
    int cnt = run(c.cols, c.rhs, &cut, &crhs);
    if (&c == &cases[0]) {
      // x0 + x1 <= 1 from the multiplier 1.
      EXPECT_EQ(cnt, 2) << c.what;
      EXPECT_NEAR(cut[0], 1, 1e-12);
      EXPECT_NEAR(cut[1], 1, 1e-12);
      EXPECT_NEAR(crhs, 1, 1e-12);
    } else {
      EXPECT_EQ(cnt, 0) << c.what;
    }
  }
}

namespace {

struct CgSepTest : MirTest {
  // The aggregation with the strong CG generator alone; its cuts.
  std::vector<MirCut> separate() {
    int ncuts = 0;
    EXPECT_EQ(sepmircuts(node, nullptr, x.data(), nullptr, 0, 0, 0, 0, 1, 0, 0, nullptr, nullptr, nullptr, &ncuts,
                         nullptr, nullptr),
              0);
    std::vector<MirCut> cuts = queued();
    for (const MirCut &c : cuts) EXPECT_EQ(c.type, 21);
    return cuts;
  }
};

}  // namespace

TEST_F(CgSepTest, CutsHoldAtEveryFeasiblePoint) {
  std::vector<GenMip> models = {tvktest::gengeneral(4, 3, 3, 1), tvktest::gengeneral(4, 3, 3, 2),
                                tvktest::gengeneral(5, 2, 2, 3), tvktest::genknapsack(8, 2, 4),
                                tvktest::genknapsack(8, 3, 5),   tvktest::genlotsizing(3, 6),
                                tvktest::genfacility(2, 3, 7)};
  int total = 0;
  for (const GenMip &gm : models) {
    if (node) tvk::releasenode(E(w), node, nullptr, 0);
    node = nullptr;
    setup(gm);
    std::vector<MirCut> cuts = separate();
    total += static_cast<int>(cuts.size());
    if (!cuts.empty()) {
      EXPECT_GT(checkvalid(cuts), 0) << gm.name;
    }
  }
  EXPECT_GT(total, 0);
}

TEST_F(CgRowTest, VariableUpperBoundSlackKeepsCutsValid) {
  // Rows a0 z0 + a1 z1 + a2 y + a3 x <= b with z integer in [0, 3], y
  // binary and x continuous with x <= u y, at points where x sits high
  // against u y so that the bound replaces it. The slack u y - x is
  // continuous: every cut must hold for x anywhere in [0, u y].
  tvktest::GenRand r(3);
  int cuts = 0;
  for (int it = 0; it < 400; it++) {
    double u = it % 2 ? 2.5 : 4.0;
    double a[4] = {static_cast<double>(r.in(1, 7)), static_cast<double>(r.in(-3, 7)),
                   static_cast<double>(r.in(-6, 6)), static_cast<double>(r.in(-5, 5)) * 0.5};
    double b = r.in(3, 14) + 0.5 * r.in(0, 1) + 0.25;
    double xs[4] = {3 * r.unit(), 3 * r.unit(), 0.2 + 0.6 * r.unit(), 0};
    xs[3] = u * xs[2] * (0.6 + 0.4 * r.unit());
    const int32_t fl[4] = {MIRF_INT, MIRF_INT, MIRF_BIN, MIRF_CONT | MIRF_VUB};
    const double lo[4] = {0, 0, 0, 0}, up[4] = {3, 3, 1, u};
    std::vector<int32_t> ind = {0, 1, 2, 3}, flags(fl, fl + 4), vub = {-1, -1, -1, 2}, outind(10);
    std::vector<double> dense(a, a + 4), out(4, MIR_EMPTY);
    int cnt = 0;
    double crhs = 0;
    ASSERT_EQ(genstrongcgcut(w, flags.data(), 4, ind.data(), dense.data(), lo, up, xs, b, 1e-5, 1e-6, vub.data(), 4,
                             nullptr, &cnt, &crhs, outind.data(), out.data(), nullptr),
              0);
    if (cnt == 0) continue;
    cuts++;
    double c[4] = {0, 0, 0, 0};
    for (int t = 0; t < cnt; t++) c[outind[t]] = out[outind[t]];
    for (int z0 = 0; z0 <= 3; z0++)
      for (int z1 = 0; z1 <= 3; z1++)
        for (int y = 0; y <= 1; y++) {
          double rest = a[0] * z0 + a[1] * z1 + a[2] * y, xl = 0, xh = u * y;
          if (a[3] > 0) xh = std::min(xh, (b - rest) / a[3]);
          if (a[3] < 0) xl = std::max(xl, (b - rest) / a[3]);
          if (a[3] == 0 && rest > b) continue;
          if (xl > xh) continue;
          for (double xv : {xl, xh})
            EXPECT_LE(c[0] * z0 + c[1] * z1 + c[2] * y + c[3] * xv, crhs + 1e-9)
                << "row " << a[0] << " " << a[1] << " " << a[2] << " " << a[3] << " <= " << b;
        }
  }
  EXPECT_GT(cuts, 0);
}
