// Wide split cuts: hand-made rows whose reachable integer values have a gap
// (the cut and its coefficients), the rows that must give nothing (one
// free integer, slack, a reachable value in the window, a marked row whose
// gap is one common step), cliques that remove reachable values (alone,
// overlapping, and more of them than the enumeration takes at once),
// integer columns at a bound that join the integer part, and generated
// integer models whose feasible points are enumerated: every cut must hold
// at each of them.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "../mip/mipgen.h"
#include "cuts/widesplit.h"
#include "mip/mipwork.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "node/node.h"
#include "nodefixture.h"
#include "runtime/vtime.h"

using namespace tvk;
using tvktest::GenMip;
using tvktest::GenRand;

namespace {

}  // namespace

struct WideSplitTest : CutNodeTest {
  void make(const GenMip &model, const std::vector<std::vector<int32_t>> &cliques = {}) {
    CutNodeTest::make(model);
    if (HasFatalFailure()) return;
    WorkCounter counter{};
    workcounterinit(&counter, 0);
    ASSERT_EQ(classifymiprows(w, &counter), 0);
    if (!cliques.empty()) {
      ASSERT_EQ(newcliquetable(&w->cliques, w, 16, 1000), 0);
      for (const auto &c : cliques)
        ASSERT_EQ(addclique(E(w), w->cliques, w, static_cast<int>(c.size()), c.data(), 0), 0);
    }
  }
  // The LP optimum of g's relaxation under objective c; empty when it does not solve.
  std::vector<double> lpoint(const std::vector<double> &c) { return tvktest::relaxpoint(env, g, c); }
  std::vector<Cut> separate(const std::vector<double> &x, std::vector<int32_t> marks = {}) {
    clearqueue();
    WorkCounter counter{};
    workcounterinit(&counter, 0);
    int count = 0;
    EXPECT_EQ(sepwidesplit(node, w, x.data(), marks.empty() ? nullptr : marks.data(), &count, &counter), 0);
    EXPECT_GT(counter.work, 0);
    std::vector<Cut> cuts = queued(29);
    EXPECT_GE(count, static_cast<int>(cuts.size()));
    return cuts;
  }
  void checkvalid(const std::vector<Cut> &cuts) {
    for (const Cut &c : cuts)
      tvktest::eachfeasible(g, [&](const std::vector<double> &p) {
        ASSERT_LE(c.act(p), c.rhs + 1e-6 * (1 + std::fabs(c.rhs)));
      });
  }
};

// 2 x0 + 2 x1 - y <= 3 at x0 = x1 = 3/4, y = 0: the free part 2 x0 + 2 x1
// reaches 0, 2, 4 but not 3, so 2 x0 + 2 x1 <= 2 or y >= 1, which with the
// row gives x0 + x1 - y <= 1, cut off by 1/2.
TEST_F(WideSplitTest, GapBetweenReachableValuesGivesTheSplitCut) {
  GenMip k;
  k.addcol(1, 0, 1, 'B');
  k.addcol(1, 0, 1, 'B');
  k.addcol(1, 0, 5, 'I');
  k.addrow({0, 1, 2}, {2, 2, -1}, '<', 3);
  make(k);
  std::vector<double> x = withslacks({0.75, 0.75, 0});
  std::vector<Cut> cuts = separate(x);
  ASSERT_EQ(cuts.size(), 1u);
  const Cut &c = cuts[0];
  EXPECT_EQ(c.rank, 1);
  ASSERT_EQ(c.coef.size(), 3u);
  double s = c.rhs;
  EXPECT_NEAR(c.coef.at(0) / s, 1, 1e-9);
  EXPECT_NEAR(c.coef.at(1) / s, 1, 1e-9);
  EXPECT_NEAR(c.coef.at(2) / s, -1, 1e-9);
  EXPECT_NEAR((c.act(x) - c.rhs) / s, 0.5, 1e-9);
  checkvalid(cuts);

  // The same row as a '>' row gives the same cut.
  GenMip r = k;
  r.rows[0] = {{0, 1, 2}, {-2, -2, 1}, '>', -3};
  make(r);
  std::vector<Cut> again = separate(x);
  ASSERT_EQ(again.size(), 1u);
  ASSERT_TRUE(again[0].coef.count(2));
  EXPECT_NEAR(again[0].coef.at(2) / again[0].rhs, -1, 1e-9);
}

TEST_F(WideSplitTest, RowsWithoutASplit) {
  struct Case {
    const char *what;
    std::vector<double> val;  // over x0, x1 (binaries), z (continuous in [0, 1]), y (integer in [0, 5])
    double rhs;
    std::vector<double> x;
    int mark;
    size_t cuts;
  } cases[] = {
      {"gap between 2 and 4", {2, 2, 0, -1}, 3, {0.75, 0.75, 0, 0}, 0, 1},
      {"one free integer column", {2, 2, 0, -1}, 3, {1, 0.5, 0, 0}, 0, 0},
      {"row not tight", {2, 2, 0, -1}, 3.5, {0.75, 0.75, 0, 0}, 0, 0},
      {"the continuous range puts 2 inside the window", {2, 2, 2, -1}, 4, {0.75, 0.75, 0.5, 0}, 0, 0},
      {"marked row with a gap of one common step", {2, 2, 0, -1}, 3, {0.75, 0.75, 0, 0}, 1, 0},
      {"marked row with a gap wider than the step", {3, 5, 0, -1}, 4, {0.5, 0.5, 0, 0}, 1, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    GenMip k;
    k.addcol(1, 0, 1, 'B');
    k.addcol(1, 0, 1, 'B');
    k.addcol(1, 0, 1, 'C');
    k.addcol(1, 0, 5, 'I');
    std::vector<int> ind;
    std::vector<double> val;
    for (int j = 0; j < 4; j++)
      if (c.val[j] != 0) {
        ind.push_back(j);
        val.push_back(c.val[j]);
      }
    k.addrow(ind, val, '<', c.rhs);
    make(k);
    std::vector<Cut> cuts = separate(withslacks(c.x), {c.mark});
    EXPECT_EQ(cuts.size(), c.cuts);
    for (const Cut &cut : cuts) EXPECT_GT(cut.act(withslacks(c.x)), cut.rhs);
  }
}

// x0 + x1 + 3 x2 - y <= 2 at x0 = x1 = 1/2, x2 = 1/3: the integer part is
// 2, which 1 + 1 reaches; with x0 and x1 in a clique the reachable values
// are 0, 1, 3, 4 and the split 1 | 3 gives x0 + x1 + 3 x2 - 2 y <= 1.
TEST_F(WideSplitTest, CliqueBinariesCountAsOneChoice) {
  GenMip k;
  for (int j = 0; j < 3; j++) k.addcol(1, 0, 1, 'B');
  k.addcol(1, 0, 5, 'I');
  k.addrow({0, 1, 2, 3}, {1, 1, 3, -1}, '<', 2);
  make(k);
  std::vector<double> x = withslacks({0.5, 0.5, 1.0 / 3, 0});
  EXPECT_TRUE(separate(x).empty());

  k.addrow({0, 1}, {1, 1}, '<', 1);
  make(k, {{0, 1}});
  x = withslacks({0.5, 0.5, 1.0 / 3, 0});
  std::vector<Cut> cuts = separate(x);
  ASSERT_EQ(cuts.size(), 1u);
  const Cut &c = cuts[0];
  double s = c.rhs;
  EXPECT_NEAR(c.coef.at(0) / s, 1, 1e-9);
  EXPECT_NEAR(c.coef.at(2) / s, 3, 1e-9);
  EXPECT_NEAR(c.coef.at(3) / s, -2, 1e-9);
  checkvalid(cuts);

  // A clique over a complemented literal: x0 + (1 - x1) <= 1 with the row
  // x0 - x1 + 3 x2 - y <= 1 at (1/2, 1/2, 1/3, 0) reaches -1, 0, 2, 3 and
  // not 1.
  GenMip v;
  for (int j = 0; j < 3; j++) v.addcol(1, 0, 1, 'B');
  v.addcol(1, 0, 5, 'I');
  v.addrow({0, 1, 2, 3}, {1, -1, 3, -1}, '<', 1);
  v.addrow({0, 1}, {1, -1}, '<', 0);
  make(v, {{0, ~1}});
  cuts = separate(withslacks({0.5, 0.5, 1.0 / 3, 0}));
  ASSERT_EQ(cuts.size(), 1u);
  checkvalid(cuts);
}

// Three pairwise cliques over x0, x1, x2 allow at most one of them: the
// row x0 + x1 + x2 + 3 x3 - y <= 2 at (1/2, 1/2, 1/2, 1/6, 0) then reaches
// 0, 1, 3, 4 and not the point's 2. Taking the cliques as disjoint groups
// leaves x2 beside the group {x0, x1} and reaches 2.
TEST_F(WideSplitTest, OverlappingCliquesAreEnumeratedTogether) {
  GenMip k;
  for (int j = 0; j < 4; j++) k.addcol(1, 0, 1, 'B');
  k.addcol(1, 0, 5, 'I');
  k.addrow({0, 1, 2, 3, 4}, {1, 1, 1, 3, -1}, '<', 2);
  std::vector<double> x = withslacks({0.5, 0.5, 0.5, 1.0 / 6, 0});
  make(k);
  EXPECT_TRUE(separate(withslacks({0.5, 0.5, 0.5, 1.0 / 6, 0})).empty());
  for (auto [p, q] : {std::pair{0, 1}, {1, 2}, {0, 2}}) k.addrow({p, q}, {1, 1}, '<', 1);
  make(k, {{0, 1}, {1, 2}, {0, 2}, {1, 2}});
  x = withslacks({0.5, 0.5, 0.5, 1.0 / 6, 0});
  std::vector<Cut> cuts = separate(x);
  ASSERT_EQ(cuts.size(), 1u);
  EXPECT_GT(cuts[0].act(x), cuts[0].rhs + 1e-6);
  checkvalid(cuts);
}

// Ten disjoint pairs of binaries in cliques (more than the enumeration
// takes beside the largest group, so a pair is taken out first) and an
// item of 12: sum x + 12 y - z <= 11 at x = 1/2, y = 1/12 reaches 0 ... 10
// and 12 ... 22 but not the point's 11; without the cliques 11 is reached.
TEST_F(WideSplitTest, ManyGroupedBinariesKeepTheirGap) {
  GenMip k;
  for (int j = 0; j < 21; j++) k.addcol(1, 0, 1, 'B');
  k.addcol(1, 0, 1, 'I');
  std::vector<int> ind;
  std::vector<double> val(20, 1.0);
  for (int j = 0; j < 22; j++) ind.push_back(j);
  val.push_back(12);
  val.push_back(-1);
  k.addrow(ind, val, '<', 11);
  std::vector<double> x0(20, 0.5);
  x0.push_back(1.0 / 12);
  x0.push_back(0);
  make(k);
  EXPECT_TRUE(separate(withslacks(x0)).empty());
  std::vector<std::vector<int32_t>> cl;
  for (int i = 0; i < 10; i++) {
    cl.push_back({2 * i, 2 * i + 1});
    k.addrow({2 * i, 2 * i + 1}, {1, 1}, '<', 1);
  }
  make(k, cl);
  std::vector<double> x = withslacks(x0);
  std::vector<Cut> cuts = separate(x);
  ASSERT_EQ(cuts.size(), 1u);
  EXPECT_GT(cuts[0].act(x), cuts[0].rhs + 1e-6);
  checkvalid(cuts);
}

// Integer columns at the bound from which they raise the free part join
// it when no reachable value plus their multiples falls in the gap; a
// joined column keeps the row's coefficient ratio in the cut, one left out
// loses part of it. Row 1: the free part 2 x0 + 2 x1 reaches 0, 2, 4 (gap
// of one common step 2), y (coefficient 2) joins, z (at its lower bound
// with a negative coefficient) cannot. Row 2: 4 x0 + 6 x1 reaches 0, 4, 6,
// 10 (gap 4 | 6, wider than the common step 2); y (3) reaches 3, 6, 7, 9
// from 0 and 4 and joins, w (5) would reach 5 and stays in the cut.
TEST_F(WideSplitTest, AtBoundColumnsJoinTheIntegerPart) {
  struct Case {
    const char *what;
    std::vector<double> val;  // over x0, x1 (binaries), y, z, w (integers in [0, 3])
    double rhs;
    double xb;                 // the value of both binaries at the point
    std::vector<bool> joined;  // per column of y, z, w in the row
  } cases[] = {
      {"a column on the lattice of the gap", {2, 2, 2, -1, 0}, 3, 0.75, {true, false, false}},
      {"a column that leaves the gap empty", {4, 6, 3, -1, 5}, 5, 0.5, {true, false, false}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    GenMip k;
    k.addcol(1, 0, 1, 'B');
    k.addcol(1, 0, 1, 'B');
    for (int j = 0; j < 3; j++) k.addcol(1, 0, 3, 'I');
    std::vector<int> ind;
    std::vector<double> val;
    for (int j = 0; j < 5; j++)
      if (c.val[j] != 0) {
        ind.push_back(j);
        val.push_back(c.val[j]);
      }
    k.addrow(ind, val, '<', c.rhs);
    make(k);
    std::vector<double> x = withslacks({c.xb, c.xb, 0, 0, 0});
    std::vector<Cut> cuts = separate(x);
    ASSERT_EQ(cuts.size(), 1u);
    const Cut &cut = cuts[0];
    EXPECT_GT(cut.act(x), cut.rhs + 1e-6);
    ASSERT_TRUE(cut.coef.count(0));
    for (int j = 2; j < 5; j++) {
      if (c.val[j] <= 0) continue;
      SCOPED_TRACE(j);
      double ratio = cut.coef.count(j) ? cut.coef.at(j) / cut.coef.at(0) : 0;
      if (c.joined[j - 2]) {
        EXPECT_NEAR(ratio, c.val[j] / c.val[0], 1e-9);
      } else {
        EXPECT_LT(ratio, c.val[j] / c.val[0] - 1e-3);
      }
    }
    checkvalid(cuts);
  }
  // The joined cut of row 1, x0 + x1 + y - z <= 1, cuts off the point
  // (3/4, 0, 1/2, 0) of the row, which the cut with y left out
  // (x0 + x1 + y/2 - z <= 1) keeps.
  GenMip k;
  k.addcol(1, 0, 1, 'B');
  k.addcol(1, 0, 1, 'B');
  for (int j = 0; j < 3; j++) k.addcol(1, 0, 3, 'I');
  k.addrow({0, 1, 2, 3}, {2, 2, 2, -1}, '<', 3);
  make(k);
  std::vector<Cut> cuts = separate(withslacks({0.75, 0.75, 0, 0, 0}));
  ASSERT_EQ(cuts.size(), 1u);
  std::vector<double> other = {0.75, 0, 0.5, 0, 0};
  EXPECT_GT(cuts[0].act(other), cuts[0].rhs + 1e-6);
}

TEST_F(WideSplitTest, ValueListsKeepTheValuesBelowTheWindow) {
  std::vector<double> v(REACH_CAP), tmp(REACH_TMP);
  // Items 3 (twice) and 5 below the window [6.5, 6.9]: 0 3 5 6 8 10 11 13
  // minus what lies above 6.9; 6 is the largest below, 8 the first above.
  ReachList r{v.data(), tmp.data(), 1, 6.5, 6.9, 1e100, 0, 0};
  v[0] = 0;
  double work = 0;
  addreachitem(&r, 3, 2, &work);
  addreachitem(&r, 5, 1, &work);
  ASSERT_EQ(r.hit, 0);
  ASSERT_EQ(r.overflow, 0);
  EXPECT_EQ(std::vector<double>(v.begin(), v.begin() + r.n), (std::vector<double>{0, 3, 5, 6}));
  EXPECT_EQ(r.above, 8);
  EXPECT_GT(work, 0);
  // A value 1 then reaches 7 inside [6.5, 7.5].
  r.hi = 7.5;
  addreachitem(&r, 1, 1, &work);
  EXPECT_EQ(r.hit, 1);

  // Exactly one alternative is added.
  ReachList q{v.data(), tmp.data(), 2, 10, 11, 1e100, 0, 0};
  v[0] = 0;
  v[1] = 4;
  std::vector<double> alts = {1, 2, 20};
  mergereachvalues(&q, 3, alts.data(), nullptr);
  EXPECT_EQ(std::vector<double>(v.begin(), v.begin() + q.n), (std::vector<double>{1, 2, 5, 6}));
  EXPECT_EQ(q.above, 20);

  std::vector<double> t = {3, 1e-11, 3 + 1e-11, 9, 2};
  int nt = trimreachvalues(5, t.data(), 5);
  EXPECT_EQ(std::vector<double>(t.begin(), t.begin() + nt), (std::vector<double>{0, 2, 3}));
}

TEST_F(WideSplitTest, CutsHoldAtEveryFeasiblePoint) {
  int total = 0;
  for (uint64_t seed = 1; seed <= 40; seed++) {
    GenRand r(seed);
    GenMip k;
    k.name = "wide" + std::to_string(seed);
    k.sense = -1;
    int nb = 5, ni = 2;
    for (int j = 0; j < nb; j++) k.addcol(r.in(1, 9), 0, 1, 'B');
    for (int j = 0; j < ni; j++) k.addcol(r.in(1, 5), j, 3 + j, 'I');
    int nc = nb + ni;
    for (int i = 0; i < 3; i++) {
      std::vector<int> ind;
      std::vector<double> val;
      double sum = 0;
      for (int j = 0; j < nc; j++)
        if (r.unit() < 0.7) {
          ind.push_back(j);
          double a = r.in(1, 8) * (r.unit() < 0.2 ? -1 : 1);
          val.push_back(a);
          sum += std::fabs(a) * k.ub[j];
        }
      if (ind.size() < 3) continue;
      k.addrow(ind, val, i == 2 ? '=' : '<', std::floor(sum * 0.4) + 1);
    }
    std::vector<std::vector<int32_t>> cl;
    if (seed % 2) {
      cl.push_back({0, 1});
      k.addrow({0, 1}, {1, 1}, '<', 1);
    }
    if (seed % 3 == 0) {
      // Overlapping cliques, the last over a complemented literal: x2 +
      // (1 - x3) <= 1, which the model holds as x2 - x3 <= 0.
      for (auto [p, q] : {std::pair{1, 2}, {0, 2}}) {
        cl.push_back({p, q});
        k.addrow({p, q}, {1, 1}, '<', 1);
      }
      cl.push_back({2, ~3});
      k.addrow({2, 3}, {1, -1}, '<', 0);
    }
    SCOPED_TRACE(k.name);
    make(k, cl);
    GenRand rr(seed + 500);
    for (int round = 0; round < 4; round++) {
      std::vector<double> c(n);
      for (int j = 0; j < n; j++) c[j] = rr.in(1, 9);
      std::vector<double> x = lpoint(c);
      if (x.empty()) continue;
      std::vector<Cut> cuts = separate(x);
      total += static_cast<int>(cuts.size());
      for (const Cut &cut : cuts) EXPECT_GT(cut.act(x), cut.rhs);
      checkvalid(cuts);
    }
  }
  EXPECT_GT(total, 0);
}
