// Binary knapsack rows from model rows: the relaxation of one row
// (complemented binaries, general-integer and continuous columns at their
// relaxing bounds, variable bounds and row-derived bound expressions) and
// the bound expressions of a separation round, checked against knapsacks
// and expressions worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

#include "../mip/mipfixture.h"
#include "cuts/cuts.h"
#include "cuts/knapprep.h"
#include "mipsets/mipsets.h"

using namespace tvk;

namespace {

using Knap = std::map<int, double>;  // column -> coefficient

struct KnapTest : MipTest {
  MipWork *w = nullptr;
  int n = 0, m = 0;
  std::vector<int32_t> vlb, vub;  // the variable-bound choice (columns, then rows)
  VbChoice vb{};

  void make(int rows, int cols, const std::vector<double> &a, const char *sense, const std::vector<double> &rhs,
            std::vector<double> lb, std::vector<double> ub, const char *vtype) {
    w = record(load(rows, cols, a, sense, rhs, {}, lb, ub, vtype));
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(newboundset(w, nullptr), 0);
    n = cols;
    m = rows;
    vlb.assign(n + m, -1);
    vub.assign(n + m, -1);
    vb = {vlb.data(), vub.data()};
  }
  // The tightest implications at x (columns then row slacks).
  void choose(const std::vector<double> &x) {
    ASSERT_EQ(findbestimplbds(w, x.data(), vlb.data(), vub.data(), 1), 0);
  }
  // The knapsack of sign * row <= sign * rhs.
  Knap build(const std::vector<int32_t> &ind, const std::vector<double> &val, double rhs, int sign,
             const std::vector<double> *x, double *outrhs, const KnapsackPrep *prep = nullptr, int rowid = -1,
             bool usevb = true) {
    std::vector<int32_t> oind(n + 1), pos(n, 12345);
    std::vector<double> oval(n + 1);
    int len = 0;
    WorkCounter wc{};
    buildknapsackrow(w, w->vtype, x ? x->data() : nullptr, getgloballb(w), getglobalub(w), usevb ? &vb : nullptr,
                     prep ? prep->lowexpr : nullptr, prep ? prep->upexpr : nullptr, prep ? prep->lowsrc : nullptr,
                     prep ? prep->upsrc : nullptr, rhs, sign, prep ? prep->exprcol : nullptr,
                     prep ? prep->exprval : nullptr, rowid, static_cast<int>(ind.size()), ind.data(), val.data(), &len,
                     oind.data(), oval.data(), outrhs, pos.data(), &wc);
    EXPECT_GT(wc.work, 0.0);
    Knap k;
    for (int q = 0; q < len; q++) {
      EXPECT_EQ(k.count(oind[q]), 0u) << "column " << oind[q] << " listed twice";
      k[oind[q]] = oval[q];
    }
    return k;
  }
  // The expression of column j on a side, as constant and terms.
  static bool expr(const KnapsackPrep *p, int j, bool upper, double *c, Knap *terms) {
    int32_t e = upper ? p->upexpr[j] : p->lowexpr[j];
    if (e < 0) return false;
    *c = p->exprval[e];
    terms->clear();
    for (int t = 1; t <= p->exprcol[e]; t++) (*terms)[p->exprcol[e + t]] = p->exprval[e + t];
    return true;
  }
};

void expectknap(const Knap &got, const Knap &want, double gotrhs, double wantrhs, const char *what) {
  EXPECT_NEAR(gotrhs, wantrhs, 1e-9) << what;
  ASSERT_EQ(got.size(), want.size()) << what;
  for (auto [c, v] : want) {
    ASSERT_EQ(got.count(c), 1u) << what << ": column " << c;
    EXPECT_NEAR(got.at(c), v, 1e-9) << what << ": column " << c;
  }
}

}  // namespace

// Columns: x0..x2 binary, g integer in [1, 3], c continuous in [0, 2],
// y continuous in [0, 10], z binary, f binary fixed at 1, u continuous
// unbounded above.
TEST_F(KnapTest, RowsRelaxToKnapsacksOverBinaries) {
  enum { X0, X1, X2, G, C, Y, Z, F, U, N };
  std::vector<double> ones(N, 1.0);
  ones[U] = 0;  // leaves u unbounded in the global domain
  make(1, N, ones, "<", {100}, {0, 0, 0, 1, 0, 0, 0, 1, 0},
       {1, 1, 1, 3, 2, 10, 1, 1, 1e30}, "BBBICCBBC");
  // z = 1 implies y >= 4: y >= 4 z.
  ASSERT_EQ(addimplbd(w, Z, 1, Y, '>', 4.0), 0);
  std::vector<double> x(N + 1, 0.5);
  x[G] = 2;
  x[C] = 1;
  x[Y] = 6;
  x[U] = 3;
  choose(x);
  ASSERT_GE(vlb[Y], 0);
  double r = 0;
  struct Case {
    const char *what;
    std::vector<int32_t> ind;
    std::vector<double> val;
    double rhs;
    int sign;
    Knap want;
    double wantrhs;
  };
  std::vector<Case> cases = {
      // A negative binary stays negative (complementing is the lifter's job).
      {"binaries", {X0, X1, X2}, {3, -2, 4}, 5, 1, {{X0, 3}, {X1, -2}, {X2, 4}}, 5},
      // g at its lower bound 1 (positive), c at its upper bound 2 (negative).
      {"integer and continuous", {X0, X1, G, C}, {4, 5, 2, -1}, 9, 1, {{X0, 4}, {X1, 5}}, 9 - 2 + 2},
      // The negated row: -3 x0 - g <= -4, g at its upper bound 3.
      {"negated", {X0, G}, {3, 1}, 4, -1, {{X0, -3}}, -4 + 3},
      // y >= 4 z replaces y: 3 x0 + 4 z <= 8.
      {"variable lower bound", {X0, Y}, {3, 1}, 8, 1, {{X0, 3}, {Z, 4}}, 8},
      // z in the row and in the bound of y merge: 2 z + 4 z.
      {"merged", {Z, X1, Y}, {2, 3, 1}, 8, 1, {{Z, 6}, {X1, 3}}, 8},
      // z cancels out and leaves the knapsack.
      {"cancelled", {Z, X1, Y}, {-4, 3, 1}, 8, 1, {{X1, 3}}, 8},
      // f is fixed at 1: its coefficient moves into the right-hand side.
      {"fixed binary", {X0, F}, {3, 2}, 6, 1, {{X0, 3}}, 4},
  };
  for (const Case &c : cases) {
    Knap k = build(c.ind, c.val, c.rhs, c.sign, &x, &r);
    expectknap(k, c.want, r, c.wantrhs, c.what);
  }
  // Without the choice of variable bounds y drops to its simple bound 0.
  Knap k = build({X0, Y}, {3, 1}, 8, 1, &x, &r, nullptr, -1, false);
  expectknap(k, {{X0, 3}}, r, 8, "no variable bounds");
  // A column at its relaxing bound at x is replaced by that bound even
  // when a variable bound exists: y = 0 at x.
  std::vector<double> x0 = x;
  x0[Y] = 0;
  k = build({X0, Y}, {3, 1}, 8, 1, &x0, &r);
  expectknap(k, {{X0, 3}}, r, 8, "at its bound");
  // An unbounded relaxing side leaves no usable capacity.
  k = build({X0, X1, U}, {3, 4, -1}, 5, 1, &x, &r);
  EXPECT_GE(r, 1e100);
}

// y <= 5 z from row 0 replaces y in the knapsack row 1
// (4 x0 + 5 x1 + 6 x2 - y <= 3), and the row itself yields the lower
// bound y >= 4 x0 + 5 x1 + 6 x2 - 3, tighter than 0 at the point.
TEST_F(KnapTest, RowDerivedExpressionsReplaceContinuousColumns) {
  enum { X0, X1, X2, Y, Z, N };
  std::vector<double> a = {0, 0, 0, 1, -5,  //
                           4, 5, 6, -1, 0};
  make(2, N, a, "<<", {0, 3}, {0, 0, 0, 0, 0}, {1, 1, 1, 10, 1}, "BBBCB");
  std::vector<double> x = {0.5, 0.5, 0.5, 4.5, 0.9, 0, 0};
  choose(x);
  KnapsackPrep *prep = nullptr;
  ASSERT_EQ(prepknapsackrows(w, x.data(), 1, &vb, &prep), 0);
  ASSERT_NE(prep, nullptr);
  double c = 0;
  Knap t;
  ASSERT_TRUE(expr(prep, Y, true, &c, &t));
  EXPECT_NEAR(c, 0, 1e-12);
  expectknap(t, {{Z, 5}}, 0, 0, "upper expression of y");
  EXPECT_EQ(prep->upsrc[Y], 0);
  ASSERT_TRUE(expr(prep, Y, false, &c, &t));
  EXPECT_NEAR(c, -3, 1e-12);
  expectknap(t, {{X0, 4}, {X1, 5}, {X2, 6}}, 0, 0, "lower expression of y");
  EXPECT_EQ(prep->lowsrc[Y], 1);
  EXPECT_EQ(prep->exprlen, 2 + 4);
  // Both rows relax to 4 x0 + 5 x1 + 6 x2 - 5 z <= 3, each through the
  // expression of the other row.
  double r = 0;
  Knap k1 = build({X0, X1, X2, Y}, {4, 5, 6, -1}, 3, 1, &x, &r, prep, 1);
  expectknap(k1, {{X0, 4}, {X1, 5}, {X2, 6}, {Z, -5}}, r, 3, "row 1");
  Knap k0 = build({Y, Z}, {1, -5}, 0, 1, &x, &r, prep, 0);
  expectknap(k0, {{X0, 4}, {X1, 5}, {X2, 6}, {Z, -5}}, r, 3, "row 0");
  // An expression derived from the very row being relaxed is not used:
  // y's upper expression comes from row 0, so row 0 read negated under
  // row 0's identifier falls back to y's simple bound (5 in the global
  // domain, which row 0 tightened); without the identifier the expression
  // cancels z.
  Knap kn = build({Y, Z}, {1, -5}, 0, -1, &x, &r, prep, 0);
  EXPECT_NEAR(getglobalub(w)[Y], 5, 1e-9);
  expectknap(kn, {{Z, 5}}, r, getglobalub(w)[Y], "same row");
  kn = build({Y, Z}, {1, -5}, 0, -1, &x, &r, prep, -1);
  expectknap(kn, {}, r, 0, "no row identifier");
  freeknapsackprep(E(w), &prep);
  EXPECT_EQ(prep, nullptr);
}

// y1 <= y2 (row 1) reaches binaries only through y2 <= 4 z (row 0): the
// second sweep substitutes y2's first-sweep expression.
TEST_F(KnapTest, SecondSweepChainsThroughAnotherContinuousColumn) {
  enum { Y1, Y2, Z, X0, X1, N };
  std::vector<double> a = {0, 1, -4, 0, 0,  //
                           1, -1, 0, 0, 0,  //
                           -1, 0, 0, 3, 4};
  make(3, N, a, "<<<", {0, 0, 5}, {0, 0, 0, 0, 0}, {10, 10, 1, 1, 1}, "CCBBB");
  std::vector<double> x = {2, 2, 0.5, 0.5, 0.5, 0, 0, 0};
  choose(x);
  KnapsackPrep *prep = nullptr;
  ASSERT_EQ(prepknapsackrows(w, x.data(), 1, &vb, &prep), 0);
  ASSERT_NE(prep, nullptr);
  double c = 0;
  Knap t;
  ASSERT_TRUE(expr(prep, Y2, true, &c, &t));
  expectknap(t, {{Z, 4}}, c, 0, "y2 <= 4 z");
  ASSERT_TRUE(expr(prep, Y1, true, &c, &t));
  expectknap(t, {{Z, 4}}, c, 0, "y1 <= 4 z");
  EXPECT_EQ(prep->upsrc[Y1], 1);
  // Row 2: 3 x0 + 4 x1 - y1 <= 5 becomes 3 x0 + 4 x1 - 4 z <= 5.
  double r = 0;
  Knap k = build({Y1, X0, X1}, {-1, 3, 4}, 5, 1, &x, &r, prep, 2);
  expectknap(k, {{X0, 3}, {X1, 4}, {Z, -4}}, r, 5, "row 2");
  freeknapsackprep(E(w), &prep);
}

// y = 3 z: the row as stored bounds y above (source 0), its negation below
// (source m + 0).
TEST_F(KnapTest, EqualityRowBoundsBothSides) {
  enum { Y, Z, X0, N };
  std::vector<double> a = {1, -3, 0,  //
                           0, 1, 1};
  make(2, N, a, "=<", {0, 1}, {0, 0, 0}, {10, 1, 1}, "CBB");
  std::vector<double> x = {1.5, 0.5, 0.5, 0, 0};
  choose(x);
  KnapsackPrep *prep = nullptr;
  ASSERT_EQ(prepknapsackrows(w, x.data(), 1, &vb, &prep), 0);
  ASSERT_NE(prep, nullptr);
  double c = 0;
  Knap t;
  ASSERT_TRUE(expr(prep, Y, true, &c, &t));
  expectknap(t, {{Z, 3}}, c, 0, "y <= 3 z");
  ASSERT_TRUE(expr(prep, Y, false, &c, &t));
  expectknap(t, {{Z, 3}}, c, 0, "y >= 3 z");
  EXPECT_EQ(prep->upsrc[Y], 0);
  EXPECT_EQ(prep->lowsrc[Y], 2 + 0);
  // Relaxing the row through its own other side would empty it: under the
  // row's identifier y keeps its simple bound 0 and -3 z <= 0 remains.
  double r = 0;
  for (int id : {0, 2 + 0}) {
    Knap k = build({Y, Z}, {1, -3}, 0, 1, &x, &r, prep, id);
    expectknap(k, {{Z, -3}}, r, 0, "own row");
  }
  Knap k = build({Y, Z}, {1, -3}, 0, 1, &x, &r, prep, -1);
  expectknap(k, {}, r, 0, "no row identifier");
  freeknapsackprep(E(w), &prep);
}

// Rows that give no expression: only binaries, a coefficient magnitude of
// 1e-9 or less, a continuous coefficient over 1000 times smaller than the
// row's largest, and a bound that is no tighter than the simple bound.
TEST_F(KnapTest, RowsWithoutUsableBoundsGiveNoRecord) {
  enum { Y, Z, X0, N };
  struct Case {
    const char *what;
    std::vector<double> a;  // one row
    double rhs;
  };
  std::vector<Case> cases = {
      {"binaries only", {0, 3, 4}, 5},
      {"tiny coefficient", {1e-10, -3, 0}, 0},
      {"ratio over 1000", {0.001, -3000, 0}, 0},
      {"no tighter than 10", {1, -20, 0}, 0},
  };
  for (const Case &c : cases) {
    make(1, N, c.a, "<", {c.rhs}, {0, 0, 0}, {10, 1, 1}, "CBB");
    std::vector<double> x = {1, 0.9, 0.5, 0};
    choose(x);
    KnapsackPrep *prep = reinterpret_cast<KnapsackPrep *>(&x);
    ASSERT_EQ(prepknapsackrows(w, x.data(), 1, &vb, &prep), 0);
    EXPECT_EQ(prep, nullptr) << c.what;
    freeknapsackprep(E(w), &prep);
  }
}
