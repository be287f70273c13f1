// Minimum-degree orderings and exact factor sizes on small patterns, checked
// against an elimination done by brute force on explicit vertex sets.
#include <numeric>

#include "barrier/ordering.h"
#include "orderfixture.h"

using namespace ordertest;

namespace {

struct MdResult {
  std::vector<int> pos;
  int64_t nz = 0;
  double ops = 0;
  int rc = 0;
};

MdResult runmd(tvk::Env *env, tvk::Model *model, const Pattern &p, std::vector<int> labels, uint64_t seed = 1,
               double oplimit = 1e100) {
  MdResult r;
  r.pos = std::move(labels);
  if (r.pos.empty()) r.pos.assign(p.n, tvk::ORDER_CLASS_NORMAL);
  tvk::RandState rs{seed};
  std::vector<int> scratch(p.n);
  r.rc = tvk::mindegreeorder(env, model, p.n, p.beg.data(), p.ind.data(), scratch.data(), r.pos.data(), &r.nz,
                             oplimit, &r.ops, &rs, 0, nullptr, nullptr, nullptr);
  return r;
}

int64_t sum(const std::vector<int64_t> &v) { return std::accumulate(v.begin(), v.end(), int64_t{0}); }
double sumsq(const std::vector<int64_t> &v) {
  double s = 0;
  for (int64_t x : v) s += static_cast<double>(x) * x;
  return s;
}

}  // namespace

using OrderMd = OrderEnv;

// The exact counts agree with brute-force elimination for any order.
TEST_F(OrderMd, ColumnCountsMatchBruteForceElimination) {
  struct Case {
    int n, edges;
    unsigned seed;
  } cases[] = {{1, 0, 1}, {7, 5, 2}, {30, 40, 3}, {40, 200, 4}, {60, 90, 5}, {50, 600, 6}};
  for (const Case &c : cases) {
    Pattern p = randomgraph(c.n, c.edges, c.seed);
    std::vector<int> pos(p.n);
    std::iota(pos.begin(), pos.end(), 0);
    std::mt19937 gen(c.seed);
    for (int trial = 0; trial < 3; trial++) {
      std::vector<int64_t> ref = bruteforcecounts(p, pos);
      int64_t nz = -1;
      double ops = -1;
      ASSERT_EQ(tvk::factorcolcounts(env, p.n, p.beg.data(), p.ind.data(), pos.data(), &nz, &ops), 0);
      EXPECT_EQ(nz, sum(ref)) << "n " << c.n << " trial " << trial;
      EXPECT_EQ(ops, sumsq(ref)) << "n " << c.n << " trial " << trial;
      std::shuffle(pos.begin(), pos.end(), gen);
    }
  }
}

// The tree is a postorder: every node comes after its children, and each
// parent is the first later vertex its column of L reaches.
TEST_F(OrderMd, EliminationTreeAndPostorderOfAnOrderedPattern) {
  Pattern p = randomgraph(45, 70, 11);
  std::vector<int> parent(p.n), post(p.n);
  ASSERT_EQ(tvk::elimtree(env, p.n, p.beg.data(), p.ind.data(), parent.data(), post.data()), 0);
  // Reference parents from brute-force elimination in the natural order.
  std::vector<std::set<int>> adj(p.n);
  for (int v = 0; v < p.n; v++)
    for (int64_t q = p.beg[v]; q < p.beg[v + 1]; q++) adj[v].insert(p.ind[q]);
  for (int k = 0; k < p.n; k++) {
    int par = -1;
    std::vector<int> later;
    for (int u : adj[k])
      if (u > k) later.push_back(u);
    if (!later.empty()) par = later.front();
    for (int a : later)
      for (int b : later)
        if (a != b) adj[a].insert(b);
    EXPECT_EQ(parent[k], par) << "vertex " << k;
  }
  std::vector<int> at(p.n);
  ASSERT_TRUE(ispermutation(post));
  for (int k = 0; k < p.n; k++) at[post[k]] = k;
  for (int v = 0; v < p.n; v++)
    if (parent[v] >= 0) {
      EXPECT_LT(at[v], at[parent[v]]);
    }
}

// Minimum degree finds a perfect elimination order of a tree, and its own
// estimate of the factor agrees with the exact count there.
TEST_F(OrderMd, TreesAreOrderedWithoutFill) {
  for (unsigned seed : {1u, 2u, 3u}) {
    Pattern p = randomtree(300, seed);
    MdResult r = runmd(env, nullptr, p, {});
    ASSERT_EQ(r.rc, 0);
    ASSERT_TRUE(ispermutation(r.pos));
    int64_t nz;
    double ops;
    ASSERT_EQ(tvk::factorcolcounts(env, p.n, p.beg.data(), p.ind.data(), r.pos.data(), &nz, &ops), 0);
    EXPECT_EQ(nz, p.n + static_cast<int64_t>(p.ind.size() / 2));
    EXPECT_EQ(r.nz + p.n, nz);
  }
}

// Orders of general graphs are permutations whose exact size is far below
// the natural order's on a grid, where fill is unavoidable.
TEST_F(OrderMd, GridAndRandomGraphsGiveValidOrdersWithLittleFill) {
  Pattern g = grid(30);
  MdResult r = runmd(env, nullptr, g, {});
  ASSERT_EQ(r.rc, 0);
  ASSERT_TRUE(ispermutation(r.pos));
  std::vector<int> natural(g.n);
  std::iota(natural.begin(), natural.end(), 0);
  int64_t mdnz, natnz;
  double mdops, natops;
  ASSERT_EQ(tvk::factorcolcounts(env, g.n, g.beg.data(), g.ind.data(), r.pos.data(), &mdnz, &mdops), 0);
  ASSERT_EQ(tvk::factorcolcounts(env, g.n, g.beg.data(), g.ind.data(), natural.data(), &natnz, &natops), 0);
  // The banded natural order keeps about k^3 = 27000 entries.
  EXPECT_LT(mdnz, natnz * 2 / 3);
  for (unsigned seed : {7u, 8u}) {
    Pattern p = randomgraph(400, 1200, seed);
    MdResult q = runmd(env, nullptr, p, {});
    ASSERT_EQ(q.rc, 0);
    ASSERT_TRUE(ispermutation(q.pos));
    std::vector<int64_t> ref = bruteforcecounts(p, q.pos);
    int64_t nz;
    double ops;
    ASSERT_EQ(tvk::factorcolcounts(env, p.n, p.beg.data(), p.ind.data(), q.pos.data(), &nz, &ops), 0);
    EXPECT_EQ(nz, sum(ref));
  }
}

TEST_F(OrderMd, EdgelessPatternKeepsVertexOrder) {
  Pattern p = frompairs(25, {});
  MdResult r = runmd(env, nullptr, p, {});
  ASSERT_EQ(r.rc, 0);
  for (int v = 0; v < p.n; v++) EXPECT_EQ(r.pos[v], v);
  EXPECT_EQ(r.nz, 0);
  EXPECT_EQ(r.ops, p.n);
}

// Lower classes are eliminated first; a vertex adjacent to all others is
// deferred to the end of its class.
TEST_F(OrderMd, ClassesAndDenseVerticesComeLast) {
  int n = 240;
  std::vector<std::pair<int, int>> e;
  for (int v = 0; v + 1 < n; v++) e.emplace_back(v, v + 1);
  int hub = 17;
  for (int v = 0; v < n; v++) e.emplace_back(hub, v);
  Pattern p = frompairs(n, e);
  std::vector<int> labels(n, tvk::ORDER_CLASS_NORMAL);
  for (int v = 100; v < 140; v++) labels[v] = tvk::ORDER_CLASS_SEPARATOR;
  for (int v = 200; v < 205; v++) labels[v] = tvk::ORDER_CLASS_SETASIDE;
  MdResult r = runmd(env, nullptr, p, labels);
  ASSERT_EQ(r.rc, 0);
  ASSERT_TRUE(ispermutation(r.pos));
  int n1 = n - 40 - 5;
  for (int v = 0; v < n; v++) {
    int want = labels[v];
    if (want == tvk::ORDER_CLASS_NORMAL) {
      EXPECT_LT(r.pos[v], n1) << v;
    }
    if (want == tvk::ORDER_CLASS_SEPARATOR) {
      EXPECT_GE(r.pos[v], n1) << v;
      EXPECT_LT(r.pos[v], n - 5) << v;
    }
    if (want == tvk::ORDER_CLASS_SETASIDE) {
      EXPECT_GE(r.pos[v], n - 5) << v;
    }
  }
  EXPECT_EQ(r.pos[hub], n1 - 1);
}

TEST_F(OrderMd, OperationLimitGivesUp) {
  Pattern g = grid(12);
  MdResult full = runmd(env, nullptr, g, {});
  ASSERT_EQ(full.rc, 0);
  ASSERT_GT(full.ops, 0);
  MdResult cut = runmd(env, nullptr, g, {}, 1, full.ops / 2);
  ASSERT_EQ(cut.rc, 0);
  EXPECT_EQ(cut.ops, -1.0);
}

// Vertices with the same closed neighbourhood end up next to each other.
TEST_F(OrderMd, IndistinguishableVerticesTakeConsecutivePositions) {
  // A cycle of 12 vertices; vertices 40..44 each see 3, 4, 5 and each other.
  std::vector<std::pair<int, int>> e;
  for (int v = 0; v < 40; v++) e.emplace_back(v, (v + 1) % 40);
  for (int a = 40; a < 45; a++) {
    for (int b = a + 1; b < 45; b++) e.emplace_back(a, b);
    for (int c : {3, 4, 5}) e.emplace_back(a, c);
  }
  Pattern p = frompairs(45, e);
  MdResult r = runmd(env, nullptr, p, {});
  ASSERT_EQ(r.rc, 0);
  ASSERT_TRUE(ispermutation(r.pos));
  std::vector<int> twins;
  for (int v = 40; v < 45; v++) twins.push_back(r.pos[v]);
  std::sort(twins.begin(), twins.end());
  EXPECT_EQ(twins.back() - twins.front(), 4);
}

// With Seed 0 the random state is ignored; with another Seed it changes
// the tie-breaking and so the order.
TEST_F(OrderMd, SeedDecidesWhetherTiesAreBrokenAtRandom) {
  Pattern g = grid(20);
  model->env->Seed = 0;
  MdResult a = runmd(env, model, g, {}, 5), b = runmd(env, model, g, {}, 99);
  EXPECT_EQ(a.pos, b.pos);
  model->env->Seed = 3;
  MdResult c = runmd(env, model, g, {}, 5), d = runmd(env, model, g, {}, 99), e = runmd(env, model, g, {}, 5);
  ASSERT_TRUE(ispermutation(c.pos));
  EXPECT_NE(c.pos, d.pos);
  EXPECT_EQ(c.pos, e.pos);
}
