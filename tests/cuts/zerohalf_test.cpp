// Zero-half cuts: the Chvatal-Gomory rounding of one row worked out by
// hand, the odd-cycle cut of a triangle of packing rows, rows the system
// must leave out, and generated pure-integer models with odd coefficients
// (binary and general integer, with equations and shifted lower bounds)
// whose feasible points are enumerated: every cut must hold at each of
// them. The last test solves such models with default settings and
// compares the optimum with enumeration.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "../mip/mipgen.h"
#include "cuts/zerohalf.h"
#include "mip/mipwork.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "node/branch.h"
#include "node/node.h"
#include "nodefixture.h"
#include "runtime/vtime.h"

using namespace tvk;
using tvktest::GenMip;
using tvktest::GenRand;

namespace {

// An odd cycle of packing rows over binaries: the LP optimum of sum x sets
// every column to 1/2, which the cut sum x <= (len - 1)/2 removes.
void addoddcycle(GenMip &g, const std::vector<int> &cols) {
  int len = static_cast<int>(cols.size());
  for (int k = 0; k < len; k++) g.addrow({cols[k], cols[(k + 1) % len]}, {1, 1}, '<', 1);
}

// A small pure-integer model with odd coefficients and odd right-hand
// sides: binaries with an odd cycle over the first five columns, or
// integers in [lb, lb + 2] with lb in {-1, 0, 1}, an equation and a
// triangle over the first three columns.
GenMip oddmodel(uint64_t seed, bool general) {
  GenRand r(seed);
  GenMip g;
  g.name = (general ? "oddint" : "oddbin") + std::to_string(seed);
  g.sense = -1;
  int n = general ? 6 : 9;
  std::vector<double> at(n);  // an integer point every row admits
  for (int j = 0; j < n; j++) {
    double lb = general ? r.in(-1, 1) : 0;
    int cycle = general ? 3 : 5;
    g.addcol(j < cycle ? 20 : r.in(1, 9), lb, general ? lb + 2 : 1, general ? 'I' : 'B');
    at[j] = j < cycle ? lb + (j == 0) : lb + r.in(0, general ? 2 : 1);
  }
  if (!general) addoddcycle(g, {0, 1, 2, 3, 4});
  // Over the integers a triangle of rows x_a + x_b <= l_a + l_b + 1.
  for (int k = 0; general && k < 3; k++) {
    int a = k, b = (k + 1) % 3;
    g.addrow({a, b}, {1, 1}, '<', g.lb[a] + g.lb[b] + 1);
  }
  int m = general ? 4 : 3;
  const double odd[] = {1, 3, 5, 2, -1, 1, 3};
  for (int i = 0; i < m; i++) {
    std::vector<int> ind;
    std::vector<double> val;
    double act = 0;
    for (int j = 0; j < n; j++)
      if (r.unit() < 0.5) {
        ind.push_back(j);
        val.push_back(odd[r.in(0, 6)]);
        act += val.back() * at[j];
      }
    if (ind.size() < 2) continue;
    bool eq = general && i == 0;
    double rhs = eq ? act : 2 * std::floor((act + r.in(0, 3)) / 2) + 1;
    if (rhs < act) rhs += 2;
    g.addrow(ind, val, eq ? '=' : '<', rhs);
  }
  return g;
}

}  // namespace

struct ZeroHalfTest : CutNodeTest {
  std::vector<Cut> separate(const std::vector<double> &x, int level = 1) {
    clearqueue();
    WorkCounter counter{};
    workcounterinit(&counter, 0);
    int count = 0;
    EXPECT_EQ(sepzerohalf(node, w, x.data(), nullptr, level, &count, &counter), 0);
    std::vector<Cut> cuts = queued(12);
    EXPECT_GE(count, static_cast<int>(cuts.size()));  // a cut equal to one queued before is dropped
    return cuts;
  }
};

TEST(CgRoundRow, RoundsCoefficientsAndShiftedRightHandSide) {
  struct Case {
    const char *what;
    std::vector<int> ind;
    std::vector<double> val;
    double rhs;
    std::vector<double> l;
    std::vector<int> outind;
    std::vector<double> outval;
    double outrhs;
  } cases[] = {
      {"fractions down", {0, 1}, {1.5, 2.7}, 4.2, {0, 0}, {0, 1}, {1, 2}, 4},
      {"entry below one leaves, order kept", {2, 0, 1}, {3, 0.5, 1}, 3.5, {0, 0, 0}, {2, 1}, {3, 1}, 3},
      {"negative coefficient rounds away from zero", {0, 1}, {-0.5, 1}, 0.5, {0, 0}, {0, 1}, {-1, 1}, 0},
      {"near-integer coefficient and rhs keep their value", {0}, {0.99999999999}, 2.99999, {0}, {0}, {1}, 3},
      {"rounded over the lower bounds", {0, 1}, {1.5, 1}, 6, {1, 2}, {0, 1}, {1, 1}, 5},
      {"negative lower bound", {0}, {2.5}, 1, {-2}, {0}, {2}, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<int32_t> ind(c.ind.begin(), c.ind.end());
    std::vector<double> val = c.val;
    int len = static_cast<int>(ind.size());
    double rhs = c.rhs;
    std::vector<double> l(3, 0.0);
    for (size_t k = 0; k < c.ind.size(); k++) l[c.ind[k]] = c.l[k];
    WorkCounter counter{};
    cgroundrow(&len, ind.data(), val.data(), &rhs, l.data(), &counter);
    ASSERT_EQ(len, static_cast<int>(c.outind.size()));
    for (int k = 0; k < len; k++) {
      EXPECT_EQ(ind[k], c.outind[k]);
      EXPECT_EQ(val[k], c.outval[k]);
    }
    EXPECT_EQ(rhs, c.outrhs);
    EXPECT_EQ(counter.work, 4.0 * c.ind.size() + 3.0 * len);
  }
}

// The triangle x_a + x_b <= 1 over three binaries at x = 1/2 gives the
// odd-cycle cut x_0 + x_1 + x_2 <= 1. A fourth binary z in the rows
// changes the parities: at its upper bound it is complemented when the row
// enters the system, and as a column of one row close to its upper bound
// it is complemented when absorbed; in both cases the cut takes it in.
TEST_F(ZeroHalfTest, TriangleGivesOddCycleCut) {
  struct Case {
    const char *what;
    double zcoef[3], rhs[3], z;
    std::map<int, double> cut;
    double cutrhs;
  } cases[] = {
      {"plain", {0, 0, 0}, {1, 1, 1}, 0, {{0, 1}, {1, 1}, {2, 1}}, 1},
      {"z at its upper bound in every row", {1, 1, 1}, {2, 2, 2}, 1, {{0, 1}, {1, 1}, {2, 1}, {3, 2}}, 3},
      {"z absorbed near its upper bound", {1, 0, 0}, {2, 1, 1}, 0.9, {{0, 1}, {1, 1}, {2, 1}, {3, 1}}, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    GenMip t;
    t.sense = -1;
    for (int j = 0; j < 4; j++) t.addcol(1, 0, 1, 'B');
    for (int k = 0; k < 3; k++) {
      std::vector<int> ind = {k, (k + 1) % 3};
      std::vector<double> val = {1, 1};
      if (c.zcoef[k] != 0) ind.push_back(3), val.push_back(c.zcoef[k]);
      t.addrow(ind, val, '<', c.rhs[k]);
    }
    make(t);
    std::vector<double> x = {0.5, 0.5, 0.5, c.z, 0, 0, 0};
    std::vector<Cut> cuts = separate(x);
    ASSERT_EQ(cuts.size(), 1u);
    const Cut &cut = cuts[0];
    ASSERT_EQ(cut.coef.size(), c.cut.size());
    double f = cut.rhs / c.cutrhs;
    ASSERT_GT(f, 0);
    for (auto [j, a] : c.cut) EXPECT_NEAR(cut.coef.at(j), a * f, 1e-9);
    EXPECT_GT(cut.act(x), cut.rhs + 0.3 * f);
    // Where one row is slack by more than 1/2 no combination is tight
    // enough.
    x[0] = 0;
    EXPECT_TRUE(separate(x).empty());
  }
}

// A row with a column whose lower bound lies below -2e9 never enters the
// system: the same model with a moderate bound is the control.
TEST_F(ZeroHalfTest, RowsLeftOutOfTheSystem) {
  struct Case {
    const char *what;
    double wlb;
    double wcoef;
    double rhs0;
    bool cut;
  } cases[] = {
      {"moderate bound", -10, 2, 1, true},
      {"bound below -2e9", -3e9, 2, 1, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    GenMip t;
    t.sense = -1;
    for (int j = 0; j < 3; j++) t.addcol(1, 0, 1, 'B');
    int wc = t.addcol(0, c.wlb, 0, 'I');
    t.addrow({0, 1, wc}, {1, 1, c.wcoef}, '<', c.rhs0);
    t.addrow({1, 2}, {1, 1}, '<', 1);
    t.addrow({0, 2}, {1, 1}, '<', 1);
    make(t);
    std::vector<Cut> cuts = separate({0.5, 0.5, 0.5, 0, 0, 0, 0});
    EXPECT_EQ(!cuts.empty(), c.cut);
  }
}

TEST_F(ZeroHalfTest, CutsHoldAtEveryFeasiblePoint) {
  int total = 0, violated = 0;
  for (bool general : {false, true})
    for (uint64_t seed = 1; seed <= 20; seed++)
      for (int config : {0, 1, 2}) {
        // Simple rounding; the combined rows handed to the MIR generator;
        // with Cuts 2 also to the cover generator.
        int level = config == 0 ? 1 : 2;
        GenMip model = oddmodel(seed, general);
        SCOPED_TRACE(model.name + " config " + std::to_string(config));
        make(model);
        E(w)->Cuts = config == 2 ? 2 : -1;
        std::vector<double> x = lpoint();
        std::vector<Cut> cuts = separate(x, level);
        total += static_cast<int>(cuts.size());
        for (const Cut &c : cuts) {
          if (c.act(x) > c.rhs + 1e-6) violated++;
          eachfeasible(g, [&](const std::vector<double> &p) {
            ASSERT_LE(c.act(p), c.rhs + 1e-6 * (1 + std::fabs(c.rhs)));
          });
        }
      }
  // The odd cycles and triangles alone give cuts that the LP point violates.
  EXPECT_GE(total, 60);
  EXPECT_GE(violated, 60);
}

TEST_F(ZeroHalfTest, DefaultSolveKeepsTheOptimum) {
  for (bool general : {false, true})
    for (uint64_t seed = 20; seed <= 25; seed++) {
      GenMip model = oddmodel(seed, general);
      SCOPED_TRACE(model.name);
      ASSERT_NO_FATAL_FAILURE(solvesasenumerated(model));
    }
}
