// Indicator-type sides translated into the working model: the class each
// side falls into, the rows, columns and SOS1 sets it adds, and that those
// rows say exactly "z = a implies the side" over a grid of points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "mipfinfixture.h"
#include "presolve/mipfinish.h"

namespace {

using namespace mipfintest;

constexpr double UPS = 1e50;  // a known but loose bound keeps the tidying to the folding of fixed columns

struct IndTrans : MipFinTest {
  // x0, y1 continuous in [0, 3], z2 binary, in one loose row.
  tvk::PresolveModel *pm = nullptr;
  tvk::Env *e = nullptr;
  int m0 = 0, n0 = 0;
  void make(double xub = 3.0, double xlb = 0.0, double ylb = 0.0, double yub = 3.0) {
    DenseMip d;
    d.m = 1;
    d.n = 3;
    d.a = {1, 1, 1};
    d.sense = "<";
    d.rhs = {1000};
    d.obj = {0, 0, 0};
    d.lb = {xlb, ylb, 0};
    d.ub = {xub, yub, 1};
    d.vtype = "CCB";
    pm = buildmip(loaddense(d));
    ASSERT_NE(pm, nullptr);
    e = pm->model->env;
    m0 = pm->nrows;
    n0 = pm->ncols;
  }
  // Whether the rows added since make() hold at (x, y, z).
  bool addedhold(double x, double y, double z) const {
    double v[3] = {x, y, z};
    for (int r = m0; r < pm->nrows; r++) {
      double s = 0;
      for (const auto &[j, a] : linkedrow(pm, r)) s += a * v[j];
      if (pm->sense[r] == '=' ? std::fabs(s - pm->rhs[r]) > 1e-9 : s > pm->rhs[r] + 1e-9) return false;
    }
    return true;
  }
};

struct BigMCase {
  int a;
  char sense;
  double beta;
  int code;
  std::vector<Line> rows;  // each '<' with its side in rhs
  std::vector<double> rhs;
};

TEST_F(IndTrans, SidesOverTwoBoundedColumns) {
  std::vector<BigMCase> cases = {
      {1, '<', 4, 4, {{{0, 1}, {1, 1}, {2, 2}}}, {6}},
      {0, '<', 4, 4, {{{0, 1}, {1, 1}, {2, -2}}}, {4}},
      {1, '<', 10, 1, {}, {}},
      {1, '<', -1, 0, {}, {}},
      {1, '=', 4, 4, {{{0, 1}, {1, 1}, {2, 2}}, {{0, -1}, {1, -1}, {2, 4}}}, {6, 0}},
      {0, '=', 1, 4, {{{0, 1}, {1, 1}, {2, -5}}, {{0, -1}, {1, -1}, {2, -1}}}, {1, -1}},
  };
  for (const BigMCase &c : cases) {
    SCOPED_TRACE(std::to_string(c.a) + c.sense + std::to_string(c.beta));
    make();
    int32_t cols[2] = {0, 1};
    double coefs[2] = {1, 1};
    int code = -9;
    ASSERT_EQ(tvk::prepaddindicator(e, pm, 2, c.a, 2, cols, coefs, c.sense, c.beta, -1e100, UPS, -1, &code, nullptr),
              0);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(pm->nrows, m0);
    EXPECT_EQ(pm->ub[2], 1.0);
    ASSERT_EQ(tvk::prepaddindicator(e, pm, 2, c.a, 2, cols, coefs, c.sense, c.beta, -1e100, UPS, -1, nullptr, nullptr),
              0);
    ASSERT_EQ(pm->nrows - m0, static_cast<int>(c.rows.size()));
    for (size_t i = 0; i < c.rows.size(); i++) {
      EXPECT_EQ(linkedrow(pm, m0 + static_cast<int>(i)), c.rows[i]);
      EXPECT_EQ(pm->sense[m0 + i], '<');
      EXPECT_DOUBLE_EQ(pm->rhs[m0 + i], c.rhs[i]);
    }
    if (c.code == 0) {
      EXPECT_EQ(pm->ub[2], 0.0);  // z = 1 can never hold its side
    }
    // The rows (and z's bounds) allow exactly the points where z = a
    // implies the side.
    for (double x = 0; x <= 3; x += 0.5)
      for (double y = 0; y <= 3; y += 0.5)
        for (int z = 0; z <= 1; z++) {
          double s = x + y;
          bool side = c.sense == '<' ? s <= c.beta + 1e-9 : std::fabs(s - c.beta) <= 1e-9;
          bool want = z != c.a || side;
          bool got = addedhold(x, y, z) && z >= pm->lb[2] && z <= pm->ub[2];
          EXPECT_EQ(got, want) << x << " " << y << " " << z;
        }
  }
}

// A big-M of 95 above the limit of 10: a slack s in [0, 95], the row
// x - s <= 5 and the SOS1 set {switch, s}; for a = 0 the switch is a new
// binary z' with z + z' = 1.
TEST_F(IndTrans, LargeBigMBecomesSlackAndSos1) {
  for (int a : {1, 0}) {
    SCOPED_TRACE(a);
    make(100.0);
    int32_t cols[1] = {0};
    double coefs[1] = {1};
    int code = -9;
    ASSERT_EQ(tvk::prepaddindicator(e, pm, 2, a, 1, cols, coefs, '<', 5, -1e100, UPS, 10, &code, nullptr), 0);
    EXPECT_EQ(code, 5);
    ASSERT_EQ(tvk::prepaddindicator(e, pm, 2, a, 1, cols, coefs, '<', 5, -1e100, UPS, 10, nullptr, nullptr), 0);
    int s = n0;
    ASSERT_EQ(pm->ncols, n0 + (a == 0 ? 2 : 1));
    EXPECT_EQ(pm->lb[s], 0.0);
    EXPECT_EQ(pm->ub[s], 95.0);
    EXPECT_EQ(linkedrow(pm, m0), (Line{{0, 1}, {s, -1}}));
    EXPECT_EQ(pm->sense[m0], '<');
    EXPECT_EQ(pm->rhs[m0], 5.0);
    int w = 2;
    if (a == 0) {
      w = n0 + 1;
      EXPECT_EQ(pm->coltype[w], 'B');
      EXPECT_EQ(pm->ub[w], 1.0);
      EXPECT_EQ(linkedrow(pm, m0 + 1), (Line{{2, 1}, {w, 1}}));
      EXPECT_EQ(pm->sense[m0 + 1], '=');
      EXPECT_EQ(pm->rhs[m0 + 1], 1.0);
    }
    ASSERT_EQ(pm->nsos, 1);
    EXPECT_EQ(pm->sostype[0], 1);
    ASSERT_EQ(pm->sosend[0] - pm->sosbeg[0], 2);
    EXPECT_EQ(pm->sosind[pm->sosbeg[0]], w);
    EXPECT_EQ(pm->sosind[pm->sosbeg[0] + 1], s);
    EXPECT_TRUE(pm->colflags[s] & tvk::PCF_SOS1);
  }
}

TEST_F(IndTrans, FixedSwitchGivesAnOrdinaryRow) {
  make();
  pm->lb[2] = 1.0;
  int32_t cols[2] = {0, 1};
  double coefs[2] = {1, 1};
  int code = -9;
  ASSERT_EQ(tvk::prepaddindicator(e, pm, 2, 1, 2, cols, coefs, '<', 4, -1e100, UPS, -1, &code, nullptr), 0);
  EXPECT_EQ(code, 2);
  ASSERT_EQ(tvk::prepaddindicator(e, pm, 2, 1, 2, cols, coefs, '<', 4, -1e100, UPS, -1, nullptr, nullptr), 0);
  ASSERT_EQ(pm->nrows, m0 + 1);
  EXPECT_EQ(linkedrow(pm, m0), (Line{{0, 1}, {1, 1}}));
  EXPECT_EQ(pm->rhs[m0], 4.0);
  // Its activity record is current: max 6 - 4, min 0 - 4.
  EXPECT_DOUBLE_EQ(pm->maxrel[m0], 2.0);
  EXPECT_DOUBLE_EQ(pm->minrel[m0], -4.0);
  // With z fixed at 0 the side is never active.
  pm->lb[2] = 0.0;
  pm->ub[2] = 0.0;
  ASSERT_EQ(tvk::prepaddindicator(e, pm, 2, 1, 2, cols, coefs, '<', 4, -1e100, UPS, -1, &code, nullptr), 0);
  EXPECT_EQ(code, 1);
}

TEST_F(IndTrans, TidyingFoldsFixedColumnsAndDividesIntegerRows) {
  make();
  const double lb[3] = {0, 0, 2}, ub[3] = {10, 10, 2};
  const char types[3] = {'I', 'I', 'C'};
  double ws = 1.0;
  // 2x + 4y + 3w <= 13 with w fixed at 2: 2x + 4y <= 7, then x + 2y <= 3.
  int n = 3;
  int32_t cols[3] = {0, 1, 2};
  double coefs[3] = {2, 4, 3};
  double rhs = 13, lam = 8, ups = 15;
  ASSERT_EQ(tvk::prepnormlinexpr(e, &ws, &n, cols, coefs, '<', &rhs, &lam, &ups, lb, ub, types, nullptr), 0);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(coefs[0], 1.0);
  EXPECT_EQ(coefs[1], 2.0);
  EXPECT_EQ(rhs, 3.0);
  EXPECT_EQ(lam, 1.0);  // ceil(2 / 2)
  EXPECT_EQ(ups, 4.0);  // floor(9 / 2)
  // An equation keeps its coefficients; tiny ones go.
  n = 3;
  int32_t c2[3] = {0, 1, 2};
  double v2[3] = {2, 1e-14, 4};
  double r2 = 10;
  ASSERT_EQ(tvk::prepnormlinexpr(e, &ws, &n, c2, v2, '=', &r2, nullptr, nullptr, lb, ub, types, nullptr), 0);
  ASSERT_EQ(n, 1);
  EXPECT_EQ(c2[0], 0);
  EXPECT_EQ(v2[0], 2.0);
  EXPECT_EQ(r2, 2.0);
}

TEST_F(IndTrans, FixBinaryReportsAContradiction) {
  make();
  ASSERT_EQ(tvk::prepfixbinary(e, pm, 2, 0), 0);
  EXPECT_EQ(pm->lb[2], 1.0);
  EXPECT_EQ(tvk::prepfixbinary(e, pm, 2, 1), 3);
  EXPECT_EQ(pm->verdict[0], 2);
}

// z = 0 implies x + y = 2, z = 1 implies x - y = 0: in mode 0 both sides
// become rows, and together they say exactly that.
TEST_F(IndTrans, PairTranslatesBothSides) {
  for (int mode : {0, 1}) {
    SCOPED_TRACE(mode);
    make();
    int32_t c0[2] = {1, 0}, c1[2] = {0, 1}, merged[4];
    double v0[2] = {1, 1}, v1[2] = {1, -1}, m0v[4], m1v[4], s1[4], s2[4];
    int out = -1;
    ASSERT_EQ(tvk::prepaddindicatorpair(e, pm, 2, 2, c0, v0, '=', 2, 2.0, 0.0, -1, c1, v1, '=', m0v, m1v, merged, s1,
                                        s2, mode, &out, nullptr),
              0);
    if (mode == 1) {
      // Both sides need big-M rows, which mode 1 declines.
      EXPECT_EQ(out, 0);
      EXPECT_EQ(pm->nrows, m0);
      continue;
    }
    EXPECT_EQ(out, 1);
    EXPECT_GT(pm->nrows, m0);
    for (double x = 0; x <= 3; x += 0.5)
      for (double y = 0; y <= 3; y += 0.5)
        for (int z = 0; z <= 1; z++) {
          bool want = z == 0 ? std::fabs(x + y - 2) <= 1e-9 : std::fabs(x - y) <= 1e-9;
          EXPECT_EQ(addedhold(x, y, z), want) << x << " " << y << " " << z;
        }
  }
}

// Whether some slack value lets the rows added in the SOS1 form hold at
// (x, y, z): the switch at 1 forces s = 0, at 0 s may take any value in its
// bounds; for a = 0 the switch is z' = 1 - z.
bool sosformholds(const tvk::PresolveModel *pm, int m0, int n0, int a, double x, double y, int z) {
  int s = n0;
  double wv = a == 1 ? z : 1 - z;
  double act = 0;
  for (const auto &[j, c] : linkedrow(pm, m0)) {
    if (j == s) continue;
    act += c * (j == 0 ? x : j == 1 ? y : j == 2 ? z : wv);
  }
  // Row: act - s (sense) rhs.
  double need = act - pm->rhs[m0];
  double lo = pm->lb[s], hi = pm->ub[s];
  if (wv > 0.5) lo = std::max(lo, 0.0), hi = std::min(hi, 0.0);
  if (pm->sense[m0] == '=') return need >= lo - 1e-9 && need <= hi + 1e-9;
  return hi >= std::max(lo, need) - 1e-9;
}

// Random sides over two bounded columns: whatever the translation adds
// (nothing, a fixing, one or two big-M rows, or the SOS1 form) allows
// exactly the points of the box grid where z = a implies the side.
TEST_F(IndTrans, RandomSidesMeanExactlyTheImplication) {
  std::mt19937 g(9112);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(g); };
  int seen[6] = {0, 0, 0, 0, 0, 0};
  for (int trial = 0; trial < 300; trial++) {
    SCOPED_TRACE(trial);
    double xlb = pick(-2, 0), ylb = pick(-2, 0);
    double xub = xlb + pick(1, 4), yub = ylb + pick(1, 4);
    make(xub, xlb, ylb, yub);
    int a = pick(0, 1);
    char sense = pick(0, 1) ? '<' : '=';
    double c0 = pick(1, 3) * (pick(0, 1) ? 1 : -1), c1 = pick(1, 3) * (pick(0, 1) ? 1 : -1);
    double beta = pick(-8, 8), bigm = std::vector<double>{1, 3, 1000}[pick(0, 2)];
    int32_t cols[2] = {0, 1};
    double coefs[2] = {c0, c1};
    int code = -9;
    ASSERT_EQ(tvk::prepaddindicator(e, pm, 2, a, 2, cols, coefs, sense, beta, -1e100, UPS, bigm, &code, nullptr), 0);
    ASSERT_GE(code, 0);
    ASSERT_LE(code, 5);
    seen[code]++;
    int rc = tvk::prepaddindicator(e, pm, 2, a, 2, cols, coefs, sense, beta, -1e100, UPS, bigm, nullptr, nullptr);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(pm->ncols > n0, code == 5);
    for (double x = xlb; x <= xub; x += 0.5)
      for (double y = ylb; y <= yub; y += 0.5)
        for (int z = 0; z <= 1; z++) {
          double s = c0 * x + c1 * y;
          bool side = sense == '<' ? s <= beta + 1e-9 : std::fabs(s - beta) <= 1e-9;
          bool want = z != a || side;
          bool inbounds = z >= pm->lb[2] && z <= pm->ub[2];
          bool got = inbounds && (code == 5 ? sosformholds(pm, m0, n0, a, x, y, z) : addedhold(x, y, z));
          ASSERT_EQ(got, want) << "code " << code << ": " << c0 << " x + " << c1 << " y " << sense << " " << beta
                               << " at " << x << " " << y << " " << z;
        }
  }
  for (int c : {0, 1, 4, 5}) EXPECT_GT(seen[c], 0) << "class " << c << " never came up";
}

}  // namespace
