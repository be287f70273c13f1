// Vertex separators and nested-dissection orderings on graphs whose
// structure is known: grids, stars, disconnected unions.
#include <numeric>

#include "barrier/ordering.h"
#include "orderfixture.h"

using namespace ordertest;

namespace {

// Two copies of a pattern side by side.
Pattern twocopies(const Pattern &a) {
  std::vector<std::pair<int, int>> e;
  for (int c = 0; c < 2; c++)
    for (int v = 0; v < a.n; v++)
      for (int64_t q = a.beg[v]; q < a.beg[v + 1]; q++) e.emplace_back(c * a.n + v, c * a.n + a.ind[q]);
  return frompairs(2 * a.n, e);
}

struct NdResult {
  std::vector<int> pos;
  int64_t nz = 0;
  double ops = 0;
  int rc = 0;
};

NdResult dissect(tvk::Env *env, const Pattern &p, int method, uint64_t seed = 7) {
  NdResult r;
  r.pos.assign(p.n, 0);
  tvk::RandState rs{seed};
  r.rc = tvk::dissectpattern(env, nullptr, p.n, p.n, p.beg.data(), p.ind.data(), method, &rs, r.pos.data(), &r.nz,
                             &r.ops, 1e100, nullptr, 1, -1, nullptr, nullptr);
  return r;
}

}  // namespace

using OrderNd = OrderEnv;

// A separator leaves no edge between the two sides, both sides hold
// vertices, and on a grid it is about one grid line long.
TEST_F(OrderNd, SeparatorsSplitGridsAndRandomGraphs) {
  struct Case {
    Pattern p;
    int maxsep;
  } cases[] = {{grid(40), 3 * 40}, {grid(9), 3 * 9}, {randomgraph(500, 700, 3), 500}};
  for (auto &c : cases) {
    std::vector<int> lab(c.p.n, -5);
    tvk::RandState rs{42};
    ASSERT_EQ(tvk::findseparator(env, c.p.n, c.p.beg.data(), c.p.ind.data(), lab.data(), -1, &rs, nullptr), 0);
    int count[3] = {0, 0, 0};
    for (int v = 0; v < c.p.n; v++) {
      ASSERT_TRUE(lab[v] >= 0 && lab[v] <= 2) << lab[v];
      count[lab[v]]++;
      for (int64_t q = c.p.beg[v]; q < c.p.beg[v + 1]; q++)
        if (lab[v] != 2) {
          int u = c.p.ind[q];
          EXPECT_TRUE(lab[u] == 2 || lab[u] == lab[v]) << "edge " << v << "-" << u;
        }
    }
    EXPECT_GT(count[0], 0);
    EXPECT_GT(count[1], 0);
    EXPECT_LE(count[2], c.maxsep) << "n " << c.p.n;
    // Neither side may be tiny: the balance bound keeps it within 1 : 10.
    EXPECT_GT(std::min(count[0], count[1]) * 12, std::max(count[0], count[1])) << "n " << c.p.n;
  }
}

// The first-neighbour matching of batch 3 coarsens differently.
TEST_F(OrderNd, MatchingRuleOfBatchThreeChangesTheSeparator) {
  Pattern g = grid(30);
  std::vector<int> a(g.n), b(g.n);
  tvk::RandState ra{5}, rb{5};
  ASSERT_EQ(tvk::findseparator(env, g.n, g.beg.data(), g.ind.data(), a.data(), 0, &ra, nullptr), 0);
  ASSERT_EQ(tvk::findseparator(env, g.n, g.beg.data(), g.ind.data(), b.data(), 3, &rb, nullptr), 0);
  EXPECT_NE(a, b);
}

// A star falls apart once its centre is labelled dense: the leaves are
// isolated and keep their vertex order, the centre comes last, no fill.
TEST_F(OrderNd, StarNeedsNoSeparator) {
  int n = 700;
  std::vector<std::pair<int, int>> e;
  for (int v = 1; v < n; v++) e.emplace_back(0, v);
  Pattern p = frompairs(n, e);
  NdResult r = dissect(env, p, 1);
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.pos[0], n - 1);
  for (int v = 1; v < n; v++) EXPECT_EQ(r.pos[v], v - 1);
  EXPECT_EQ(r.nz, 2 * n - 1);
}

// Components no larger than the threshold are left to minimum degree.
TEST_F(OrderNd, SmallComponentsAreOrderedByMinimumDegreeAlone) {
  Pattern p = twocopies(grid(20));  // two components of 400 vertices
  NdResult nd = dissect(env, p, 1);
  ASSERT_EQ(nd.rc, 0);
  std::vector<int> md(p.n, tvk::ORDER_CLASS_NORMAL);
  int64_t nz;
  double ops;
  ASSERT_EQ(tvk::mindegreeorder(env, nullptr, p.n, p.beg.data(), p.ind.data(), nullptr, md.data(), &nz, 1e100,
                                &ops, nullptr, 1, nullptr, nullptr, nullptr),
            0);
  EXPECT_EQ(nd.pos, md);
}

// Normal components of a labelling, found from the pattern.
int countcomponents(const Pattern &p, const std::vector<int> &lab, int first, int end, int *largest) {
  *largest = 0;
  std::vector<int> seen(p.n, 0), stack;
  int comps = 0;
  for (int v0 = first; v0 < end; v0++) {
    if (lab[v0] != tvk::ORDER_CLASS_NORMAL || seen[v0]) continue;
    comps++;
    stack.assign(1, v0);
    seen[v0] = 1;
    int size = 0;
    while (!stack.empty()) {
      int v = stack.back();
      stack.pop_back();
      *largest = std::max(*largest, ++size);
      for (int64_t q = p.beg[v]; q < p.beg[v + 1]; q++) {
        int u = p.ind[q];
        if (lab[u] == tvk::ORDER_CLASS_NORMAL && !seen[u]) {
          seen[u] = 1;
          stack.push_back(u);
        }
      }
    }
  }
  return comps;
}

// Large components each get a separator that splits them; the orders are
// permutations whose exact sizes agree with brute-force elimination.
TEST_F(OrderNd, DisconnectedLargeComponentsAreEachDissected) {
  Pattern g = grid(32);  // 1024 vertices: above the threshold of 600
  Pattern p = twocopies(g);
  for (int method : {3, 1}) {
    std::vector<int> lab(p.n);
    tvk::RandState rs{9};
    ASSERT_EQ(tvk::labelpattern(env, nullptr, p.n, p.n, p.beg.data(), p.ind.data(), method, &rs, lab.data(),
                                nullptr, 1, -1, nullptr, nullptr),
              0);
    for (int c = 0; c < 2; c++) {
      int sep = 0;
      for (int v = c * g.n; v < (c + 1) * g.n; v++) sep += lab[v] == tvk::ORDER_CLASS_SEPARATOR;
      EXPECT_GT(sep, 0) << "copy " << c;
      EXPECT_LE(sep, method == 3 ? 3 * 32 : g.n / 2) << "copy " << c;
      int largest = 0;
      int comps = countcomponents(p, lab, c * g.n, (c + 1) * g.n, &largest);
      EXPECT_GE(comps, 2) << "copy " << c;
      EXPECT_LE(largest, g.n * 11 / 12) << "copy " << c;
    }
    NdResult r = dissect(env, p, method);
    ASSERT_EQ(r.rc, 0);
    ASSERT_TRUE(ispermutation(r.pos));
    std::vector<int64_t> ref = bruteforcecounts(p, r.pos);
    EXPECT_EQ(r.nz, std::accumulate(ref.begin(), ref.end(), int64_t{0}));
  }
}

// Repeated dissection splits until no normal component is above the
// threshold; one level may leave larger ones.
TEST_F(OrderNd, RepeatedDissectionLeavesOnlySmallComponents) {
  Pattern g = grid(60);  // 3600 vertices
  std::vector<int> lab(g.n);
  tvk::RandState rs{4};
  ASSERT_EQ(tvk::labelpattern(env, nullptr, g.n, g.n, g.beg.data(), g.ind.data(), 1, &rs, lab.data(), nullptr, 1,
                              -1, nullptr, nullptr),
            0);
  int largest = 0;
  int comps = countcomponents(g, lab, 0, g.n, &largest);
  EXPECT_GE(comps, 6);
  EXPECT_LE(largest, 600);
  NdResult r = dissect(env, g, 1);
  ASSERT_TRUE(ispermutation(r.pos));
  int64_t natnz;
  double natops;
  std::vector<int> natural(g.n);
  std::iota(natural.begin(), natural.end(), 0);
  ASSERT_EQ(tvk::factorcolcounts(env, g.n, g.beg.data(), g.ind.data(), natural.data(), &natnz, &natops), 0);
  EXPECT_LT(r.nz, natnz / 2);
}
