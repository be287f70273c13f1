// Master knapsack cuts: the pattern search on a hand knapsack worked out
// by hand, the rows the generator declines, the cut loop's separator on
// the tight rows of mixed magnitudes only, and both callers on the LP
// optimum of generated models whose feasible points are enumerated.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "cuts/masterknap.h"
#include "cuts/mir.h"
#include "mip/mipwork.h"
#include "mirfixture.h"
#include "mipsets/mipsets.h"

using namespace tvk;
using tvktest::GenMip;

namespace {

struct MasterKnapTest : MirTest {
  std::vector<int32_t> col, order, comp, outind;
  std::vector<double> coef, wt, dist, acc, outval;
  MasterKnapWork W{};
  void arrays(int n, int ncols) {
    size_t e = 2 * static_cast<size_t>(n) + 2;
    col.assign(e, 0);
    order.assign(e, 0);
    comp.assign(e, 0);
    outind.assign(e, 0);
    coef.assign(e, 0);
    wt.assign(e, 0);
    dist.assign(e, 0);
    outval.assign(e, 0);
    acc.assign(static_cast<size_t>(ncols) + 1, MIR_EMPTY);
    W = {col.data(), order.data(), comp.data(), coef.data(), wt.data(), dist.data(), acc.data()};
  }
  // The cut of sum val x <= rhs over the record's columns at the point x
  // (global bounds and types of the generated model): a dense copy.
  int gen(const std::vector<int32_t> &ind, const std::vector<double> &val, double rhs, std::vector<double> *cut,
          double *crhs) {
    int n = g.cols();
    arrays(static_cast<int>(ind.size()), n);
    int cnt = -1;
    EXPECT_EQ(genmasterknapsackcut(w, x.data(), nullptr, static_cast<int>(ind.size()), ind.data(), val.data(),
                                   g.vtype.data(), g.lb.data(), rhs, g.ub.data(), &W, &cnt, crhs, outind.data(),
                                   outval.data(), nullptr),
              0);
    for (int j = 0; j < n; j++) EXPECT_EQ(acc[j], MIR_EMPTY) << j;
    cut->assign(n, 0.0);
    for (int t = 0; t < cnt; t++) (*cut)[outind[t]] += outval[t];
    return cnt;
  }
};

// Binaries 0..3 of weights 3, 3, 4, 6 (row b of the hand model), 4 and 5
// for the declined rows: a continuous column and a general integer.
GenMip handmodel() {
  GenMip g;
  for (int j = 0; j < 4; j++) g.addcol(-1, 0, 1, 'B');
  g.addcol(0, 0, 1e20, 'C');
  g.addcol(0, 0, 50, 'I');
  g.addrow({0, 1, 2, 3}, {3, 3, 4, 6}, '<', 7);
  return g;
}
const std::vector<double> HANDPOINT = {0.4, 0.4, 0.4, 0.5, 5.0, 1.0};

}  // namespace

TEST_F(MasterKnapTest, PatternOfTheHandKnapsack) {
  setup(handmodel(), false);
  setpoint(HANDPOINT);
  std::vector<double> cut;
  double crhs = 0;
  ASSERT_EQ(gen({0, 1, 2, 3}, {3, 3, 4, 6}, 7, &cut, &crhs), 4);
  // x6 + (x3 + x3' + x4) / 2 <= 1.
  const double want[] = {0.5, 0.5, 0.5, 1.0, 0, 0};
  for (int j = 0; j < 6; j++) EXPECT_DOUBLE_EQ(cut[j], want[j]) << j;
  EXPECT_DOUBLE_EQ(crhs, 1.0);
}

TEST_F(MasterKnapTest, DeclinedRows) {
  setup(handmodel(), false);
  setpoint(HANDPOINT);
  struct Case {
    const char *what;
    std::vector<int32_t> ind;
    std::vector<double> val;
    double rhs;
  } cases[] = {
      {"one magnitude: capacity 1 after scaling", {0, 1, 2}, {5, 5, 5}, 7},
      {"scaled right-hand side above 1000", {0, 1, 2, 3}, {1003, 1001, 1500, 3001}, 2500},
      {"continuous, negative, inside, no variable bound, upper bound above 1e10",
       {0, 1, 2, 3, 4},
       {3, 3, 4, 6, -1},
       2},
      {"general integer with a negative coefficient and an upper bound above 10000",
       {0, 1, 2, 3, 5},
       {3, 3, 4, 6, -1},
       6},
  };
  for (const Case &c : cases) {
    std::vector<double> cut;
    double crhs = 0;
    EXPECT_EQ(gen(c.ind, c.val, c.rhs, &cut, &crhs), 0) << c.what;
  }
}

TEST_F(MasterKnapTest, SeparatorTakesTightRowsOfMixedMagnitudes) {
  GenMip g0 = handmodel();
  g0.addrow({0, 1, 2}, {5, 5, 5}, '<', 7);          // equal magnitudes
  g0.addrow({0, 1, 2, 3}, {3, 3, 4, 6}, '<', 9);    // slack 2 at the point
  setup(g0, false);
  setpoint(HANDPOINT);
  modelbounds();
  ASSERT_EQ(classifymiprows(w, nullptr), 0);
  int ncuts = 0;
  ASSERT_EQ(sepknapsackcuts(node, w, x.data(), nullptr, &ncuts, nullptr), 0);
  ASSERT_EQ(ncuts, 1);
  std::vector<MirCut> cuts = queued();
  ASSERT_EQ(cuts.size(), 1u);
  EXPECT_EQ(cuts[0].type, 32);
  std::vector<double> dense(6, 0.0);
  for (size_t k = 0; k < cuts[0].ind.size(); k++) dense[cuts[0].ind[k]] = cuts[0].val[k];
  const double want[] = {0.5, 0.5, 0.5, 1.0, 0, 0};
  for (int j = 0; j < 6; j++) EXPECT_NEAR(dense[j], want[j], 1e-12) << j;
  EXPECT_NEAR(cuts[0].rhs, 1.0, 1e-12);
}

namespace {

// Knapsacks of small capacity P and heavy items (weights from P/4 to P),
// where the windows of 1/2, 1/3 and 1/4 matter: columns binary (bound 1)
// or general integers in [0, bound], and a continuous column in [0, 3]
// with a coefficient of either sign in every row.
GenMip genheavy(int n, int m, int bound, uint64_t seed) {
  tvktest::GenRand r(seed);
  GenMip g;
  g.name = "heavy" + std::to_string(n) + "x" + std::to_string(m) + "b" + std::to_string(bound) + "s" +
           std::to_string(seed);
  g.sense = -1;
  for (int j = 0; j < n; j++) g.addcol(r.in(5, 40), 0, bound, bound == 1 ? 'B' : 'I');
  int c = g.addcol(r.in(0, 3), 0, 3, 'C');
  for (int i = 0; i < m; i++) {
    int P = r.in(8, 30);
    std::vector<int> ind;
    std::vector<double> val;
    for (int j = 0; j < n; j++) {
      ind.push_back(j);
      val.push_back(r.in(P / 4 + 1, P - 1));
    }
    ind.push_back(c);
    val.push_back(r.in(0, 1) ? 1.0 : -1.0);
    g.addrow(ind, val, '<', P);
  }
  return g;
}

struct MasterKnapSepTest : MirTest {
  // The cut loop's separator (with the variable-bound choice at x) and the
  // MIR aggregation with only the master knapsack generator on.
  std::vector<MirCut> separate() {
    int n = g.cols(), m = static_cast<int>(g.rows.size());
    std::vector<int32_t> vlb(n + m, -1), vub(n + m, -1);
    EXPECT_EQ(findbestimplbds(w, x.data(), vlb.data(), vub.data(), 0), 0);
    VbChoice vb{vlb.data(), vub.data()};
    EXPECT_EQ(classifymiprows(w, nullptr), 0);
    int ncuts = 0;
    EXPECT_EQ(sepknapsackcuts(node, w, x.data(), &vb, &ncuts, nullptr), 0);
    EXPECT_EQ(sepmircuts(node, nullptr, x.data(), nullptr, 0, 0, 0, 0, 0, 1, 0, nullptr, nullptr, nullptr, &ncuts,
                         nullptr, nullptr, &vb),
              0);
    std::vector<MirCut> cuts = queued();
    for (const MirCut &c : cuts) EXPECT_EQ(c.type, 32);
    return cuts;
  }
};

}  // namespace

TEST_F(MasterKnapSepTest, CutsHoldAtEveryFeasiblePoint) {
  std::vector<GenMip> models = {genheavy(6, 2, 1, 1),          genheavy(7, 3, 1, 2),
                                genheavy(5, 2, 2, 3),          genheavy(5, 3, 2, 4),
                                genheavy(8, 1, 1, 5),          tvktest::genknapsack(8, 2, 1), tvktest::genknapsack(9, 3, 2),
                                tvktest::genknapsack(10, 1, 3), tvktest::gengeneral(4, 3, 3, 4),
                                tvktest::gengeneral(5, 2, 2, 5), tvktest::genbinpacking(3, 2, 6),
                                tvktest::genfacility(2, 3, 7),  tvktest::genlotsizing(3, 8)};
  int total = 0;
  for (const GenMip &gm : models) {
    if (node) tvk::releasenode(E(w), node, nullptr, 0);
    node = nullptr;
    setup(gm);
    addvubimpls();
    std::vector<MirCut> cuts = separate();
    total += static_cast<int>(cuts.size());
    if (!cuts.empty()) {
      EXPECT_GT(checkvalid(cuts), 0) << gm.name;
    }
  }
  EXPECT_GT(total, 0);
}
