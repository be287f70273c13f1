// Pair-variable cuts: the group-sum cut of three close values, the cut of
// an odd cycle of complement equalities, and generated disjunctive models
// (big-M ordering of integer starts, odd cycles of binary triples) whose
// feasible points are enumerated: every cut must hold at each of them.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "../mip/mipgen.h"
#include "cuts/pairvarcuts.h"
#include "mip/mipwork.h"
#include "mipsets/mipsets.h"
#include "mipsets/pairvars.h"
#include "mipsets/solpool.h"
#include "node/node.h"
#include "nodefixture.h"
#include "runtime/vtime.h"

using namespace tvk;
using tvktest::GenMip;
using tvktest::GenRand;

namespace {

// sum coef x <= rhs.
// Starts of k jobs in [0, T] on one machine: z = 1 puts job j after job i
// (x_j >= x_i + p_i), z = 0 the reverse; returns the first binary. With
// flip the second row of each pair is written as a '>' row.
int addjobs(GenMip &g, GenRand &r, int k, double T, bool flip) {
  std::vector<int> start;
  std::vector<double> p;
  for (int j = 0; j < k; j++) {
    start.push_back(g.addcol(r.in(1, 3), 0, T, 'I'));
    p.push_back(r.in(1, 3));
  }
  int first = g.cols();
  double M = T + 3;
  for (int i = 0; i < k; i++)
    for (int j = i + 1; j < k; j++) {
      int z = g.addcol(0, 0, 1, 'B');
      g.addrow({start[i], start[j], z}, {1, -1, M}, '<', M - p[i]);
      if (flip) g.addrow({start[j], start[i], z}, {-1, 1, M}, '>', p[j]);
      else g.addrow({start[j], start[i], z}, {1, -1, -M}, '<', -p[j]);
    }
  return first;
}

// Binaries a, b, d with conditions c1, c2, c3: c = 1 makes the two
// binaries of its triple complements (a = 1 - b, b = 1 - d, d = 1 - a),
// which cannot all hold.
void addoddtriple(GenMip &g) {
  int a = g.addcol(0, 0, 1, 'B'), b = g.addcol(0, 0, 1, 'B'), d = g.addcol(0, 0, 1, 'B');
  int pairs[3][2] = {{a, b}, {b, d}, {d, a}};
  for (auto &pr : pairs) {
    int c = g.addcol(-1, 0, 1, 'B');
    g.addrow({pr[0], pr[1], c}, {1, 1, 1}, '<', 2);
    g.addrow({pr[0], pr[1], c}, {-1, -1, 1}, '<', 0);
  }
}

}  // namespace

struct PairVarCutTest : CutNodeTest {
  void make(const GenMip &model) {
    CutNodeTest::make(model);
    if (HasFatalFailure()) return;
    ASSERT_EQ(buildpairvars(w, nullptr), 0);
    ASSERT_NE(w->pairvars, nullptr);
  }
  std::vector<Cut> separate(std::vector<double> x) {
    clearqueue();
    x.resize(n + m, 0.0);
    WorkCounter counter{};
    workcounterinit(&counter, 0);
    int count = 0;
    EXPECT_EQ(seppairvarcuts(node, w, x.data(), &count, &counter), 0);
    std::vector<Cut> cuts = queued(CUT_PAIRVAR);
    EXPECT_GE(count, static_cast<int>(cuts.size()));
    return cuts;
  }
};

TEST_F(PairVarCutTest, ThreeCloseValuesGetTheGroupSumCut) {
  GenMip m;
  GenRand r(1);
  m.addcol(0, 0, 10, 'I');
  m.addcol(0, 0, 10, 'I');
  m.addcol(0, 0, 10, 'I');
  // All different: separation 1 between every two.
  for (int i = 0; i < 3; i++)
    for (int j = i + 1; j < 3; j++) {
      int z = m.addcol(0, 0, 1, 'B');
      m.addrow({i, j, z}, {1, -1, 11}, '<', 10);
      m.addrow({j, i, z}, {1, -1, -11}, '<', -1);
    }
  make(m);
  ASSERT_EQ(w->pairvars->ngroups, 1);
  std::vector<Cut> cuts = separate({0.2, 0.3, 0.4, 0.5, 0.5, 0.5});
  bool found = false;
  for (const Cut &c : cuts)
    if (c.coef.size() == 3 && c.coef.count(0) && c.coef.count(1) && c.coef.count(2)) {
      // x0 + x1 + x2 >= 3, violated by 2.1.
      EXPECT_DOUBLE_EQ(c.coef.at(0), -1);
      EXPECT_DOUBLE_EQ(c.coef.at(1), -1);
      EXPECT_DOUBLE_EQ(c.coef.at(2), -1);
      EXPECT_DOUBLE_EQ(c.rhs, -3);
      found = true;
    }
  EXPECT_TRUE(found);
}

TEST_F(PairVarCutTest, OddCycleOfComplementsCutsItsConditions) {
  GenMip m;
  addoddtriple(m);
  make(m);
  EXPECT_EQ(w->pairvars->nceq, 6);
  // a = b = d = 1/2 with the conditions near 1: c1 + c2 + c3 <= 2.
  std::vector<Cut> cuts = separate({0.5, 0.5, 0.5, 0.9, 0.9, 0.9});
  ASSERT_FALSE(cuts.empty());
  bool found = false;
  for (const Cut &c : cuts) {
    if (c.coef.size() != 3) continue;
    for (int j = 3; j < 6; j++) EXPECT_DOUBLE_EQ(c.coef.count(j) ? c.coef.at(j) : 0, 1.0);
    EXPECT_DOUBLE_EQ(c.rhs, 2);
    found = true;
  }
  EXPECT_TRUE(found);
  // At an integral point of a, b, d nothing is searched.
  EXPECT_TRUE(separate({1, 0, 1, 0.9, 0.9, 0.9}).empty());
}

TEST_F(PairVarCutTest, EveryCutHoldsAtEveryFeasiblePoint) {
  // Families seen: group sums (starts only), sequences (one start and its
  // pair variables), odd cycles (condition binaries only).
  bool sums = false, sequences = false, cycles = false;
  for (uint64_t seed = 1; seed <= 8; seed++) {
    SCOPED_TRACE(seed);
    GenRand r(seed);
    GenMip m;
    m.name = "jobs" + std::to_string(seed);
    int k = seed % 2 ? 3 : 4;
    double T = k == 3 ? 7 : 9;
    int firstbin = addjobs(m, r, k, T, seed % 3 == 0);
    if (seed % 4 == 1) addoddtriple(m);
    make(m);
    std::vector<std::vector<double>> feas;
    eachfeasible(g, [&](const std::vector<double> &x) { feas.push_back(x); });
    ASSERT_FALSE(feas.empty());
    int total = 0;
    for (int trial = 0; trial < 30; trial++) {
      std::vector<double> x(g.cols());
      for (int j = 0; j < g.cols(); j++) {
        double u = r.unit();
        // Fractional points near a feasible one, and spread-out ones.
        x[j] = trial % 2 ? g.lb[j] + u * (g.ub[j] - g.lb[j]) : feas[trial % feas.size()][j] * 0.6 + 0.4 * u * g.ub[j];
      }
      for (const Cut &c : separate(x)) {
        total++;
        int starts = 0;
        for (auto [j, a] : c.coef) starts += j < k;
        sums |= starts == static_cast<int>(c.coef.size());
        sequences |= starts == 1 && c.coef.size() > 1 && c.coef.rbegin()->first < firstbin + k * (k - 1) / 2;
        cycles |= starts == 0;
        EXPECT_GT(c.act(x), c.rhs + 1e-6);  // handed over only when violated
        for (const auto &f : feas) ASSERT_LE(c.act(f), c.rhs + 1e-6) << "cut fails at a feasible point";
      }
    }
    EXPECT_GT(total, 0);
  }
  EXPECT_TRUE(sums);
  EXPECT_TRUE(sequences);
  EXPECT_TRUE(cycles);
}
