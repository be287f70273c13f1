// Clique cuts: the cuts of violated table cliques, the separator on
// hand-made rows (a set-packing row lifted, seeds that share a hash,
// seeds cut to their best 30 literals), and on generated binary models,
// where every clique the separator or the growing services submit and every
// cut must hold at every feasible point found by enumeration.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <vector>

#include "../mip/mipgen.h"
#include "cuts/clique.h"
#include "cuts/cuts.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "node/node.h"
#include "nodefixture.h"

using namespace tvk;
using tvktest::GenMip;

namespace {

double litvalue(const std::vector<double> &x, int32_t l) { return l >= 0 ? x[l] : 1 - x[~l]; }

struct CliqueTest : CutNodeTest {
  void make(const GenMip &model) {
    newrecord(model);
    if (HasFatalFailure()) return;
    ASSERT_EQ(mipworksets(w, 0, nullptr), 0);
    ASSERT_EQ(classifymiprows(w, nullptr), 0);
    newnode(NODEONLY);
  }
  // A model of binaries with the given rows.
  static GenMip binaries(int cols, const std::vector<tvktest::GenRow> &rows) {
    GenMip b;
    for (int j = 0; j < cols; j++) b.addcol(-1, 0, 1, 'B');
    b.rows = rows;
    return b;
  }
  std::vector<std::vector<int32_t>> table() const {
    std::vector<std::vector<int32_t>> out;
    const CliqueTable *t = w->cliques;
    for (int k = 0; k < t->count; k++) out.emplace_back(t->lits + t->start[k], t->lits + t->start[k + 1]);
    return out;
  }
  bool intable(std::vector<int32_t> c) const {
    std::sort(c.begin(), c.end());
    for (auto &k : table())
      if (k == c) return true;
    return false;
  }
  std::vector<Cut> queued(int from = 0) const {
    std::vector<Cut> cuts = CutNodeTest::queued(6, from, true);
    for (Cut &cut : cuts) {
      // The queue keeps cuts normalised: scale back to unit coefficients.
      double top = 0;
      for (auto [j, a] : cut.coef) top = std::max(top, std::fabs(a));
      EXPECT_GT(top, 0.0);
      for (auto &[j, a] : cut.coef) a /= top;
      cut.rhs /= top;
    }
    return cuts;
  }
  int separate(const std::vector<double> &x, const std::vector<double> *rc = nullptr) {
    std::vector<double> p(x);
    p.resize(n + m, 0.0);
    int count = 0;
    WorkCounter wc{};
    EXPECT_EQ(sepcliques(node, w, p.data(), rc ? rc->data() : nullptr, &count, &wc), 0);
    EXPECT_GT(wc.work, 0.0);
    return count;
  }
  // Every 0/1 point that satisfies the rows (binary models only).
  std::vector<std::vector<double>> feasiblepoints() const {
    std::vector<std::vector<double>> out;
    for (uint64_t s = 0; s < (1ull << n); s++) {
      std::vector<double> p(n);
      for (int j = 0; j < n; j++) p[j] = (s >> j) & 1;
      tvktest::Violation v = tvktest::violation(g, p);
      if (v.row <= 1e-9) out.push_back(p);
    }
    return out;
  }
  void checkclique(const std::vector<int32_t> &c, const std::vector<std::vector<double>> &pts) const {
    std::set<int> cols;
    for (int32_t l : c) {
      ASSERT_LT(l >= 0 ? l : ~l, n);
      cols.insert(l >= 0 ? l : ~l);
    }
    EXPECT_EQ(cols.size(), c.size()) << "a column twice in a clique";
    for (const auto &p : pts) {
      double s = 0;
      for (int32_t l : c) s += litvalue(p, l);
      ASSERT_LE(s, 1 + 1e-9) << g.name << ": a clique of " << c.size() << " literals excludes a feasible point";
    }
  }
};

// ---- Table cliques ------------------------------------------------------------

TEST_F(CliqueTest, ViolatedTableCliquesBecomeCutsAndCounts) {
  make(binaries(3, {{{0, 1, 2}, {1, 1, 1}, '<', 2}}));
  struct Case {
    std::vector<int32_t> clique;
    std::vector<double> x;
    bool cut;
    std::map<int, double> coef;
    double rhs;
  };
  // {x0, ~x1} at x0 = 0.7, x1 = 0.2 has value 1.5: x0 - x1 <= 0. A value
  // of exactly 1.01 is not violated.
  const std::vector<Case> cases = {
      {{0, ~1}, {0.7, 0.2, 0}, true, {{0, 1.0}, {1, -1.0}}, 0.0},
      {{0, 1, 2}, {0.5, 0.5, 0.3}, true, {{0, 1.0}, {1, 1.0}, {2, 1.0}}, 1.0},
      {{~0, ~1}, {0.1, 0.2, 0}, true, {{0, -1.0}, {1, -1.0}}, -1.0},
      {{0, 1}, {0.51, 0.5, 0}, false, {}, 0},
      {{0, ~2}, {0.3, 0, 0.4}, false, {}, 0},
  };
  ASSERT_EQ(0.51 + 0.5, 1.01);
  for (const Case &c : cases) {
    CliqueTable *t = nullptr;
    ASSERT_EQ(newcliquetable(&t, w, 4, 1000), 0);
    ASSERT_EQ(addclique(E(w), t, w, static_cast<int>(c.clique.size()), c.clique.data(), 0), 0);
    int before = node->data->sideeffects->cuts.count, count = 0;
    WorkCounter wc{};
    ASSERT_EQ(tablecliquecuts(node, w->model, t, c.x.data(), nullptr, &count, &wc), 0);
    std::vector<Cut> cuts = queued(before);
    std::vector<int32_t> counts(2 * n, -7);
    ASSERT_EQ(tablecliquecuts(node, w->model, t, c.x.data(), counts.data(), nullptr, &wc), 0);
    freecliquetable(E(w), &t);
    EXPECT_EQ(count, c.cut ? 1 : 0);
    ASSERT_EQ(cuts.size(), c.cut ? 1u : 0u);
    for (int j = 0; j < n; j++) {
      auto in = [&](int32_t l) { return std::count(c.clique.begin(), c.clique.end(), l) > 0; };
      EXPECT_EQ(counts[j], c.cut && in(j) ? 1 : 0);
      EXPECT_EQ(counts[n + j], c.cut && in(~j) ? 1 : 0);
    }
    if (!c.cut) continue;
    EXPECT_EQ(cuts[0].coef, c.coef);
    EXPECT_DOUBLE_EQ(cuts[0].rhs, c.rhs);
  }
}

// ---- The separator on hand-made rows ----------------------------------------------

// x0 + x1 + x2 <= 1 at (0.6, 0.6, 0): the row seed {x0, x1} (x2 is worth
// nothing at the point) is found, lifted with x2 and submitted, and the
// table clique gives the cut x0 + x1 + x2 <= 1.
TEST_F(CliqueTest, SetPackingSeedIsLiftedAndCut) {
  make(binaries(3, {{{0, 1, 2}, {1, 1, 1}, '<', 1}}));
  EXPECT_EQ(separate({0.6, 0.6, 0}), 1);
  EXPECT_TRUE(intable({0, 1, 2}));
  EXPECT_EQ(w->cliques->count, 1);
  std::vector<Cut> cuts = queued();
  ASSERT_EQ(cuts.size(), 1u);
  EXPECT_EQ(cuts[0].coef, (std::map<int, double>{{0, 1.0}, {1, 1.0}, {2, 1.0}}));
  EXPECT_DOUBLE_EQ(cuts[0].rhs, 1.0);
}

// Growing from a list in priority order, and lifting ranked by the order
// values (near-zero ones first, then by increasing magnitude): x0, x1, x2
// share a set-packing row, x3 conflicts with x0 alone.
TEST_F(CliqueTest, GrowingFollowsThePriorityOrder) {
  make(binaries(4, {{{0, 1, 2}, {1, 1, 1}, '<', 1}, {{0, 3}, {1, 1}, '<', 1}}));
  struct Grow {
    std::vector<int32_t> list;
    double limit;
    std::vector<int32_t> clique;
  };
  for (const Grow &c : std::vector<Grow>{{{3, 0, 1, 2}, 1e100, {3, 0}},
                                         {{1, 3, 0, 2}, 1e100, {1, 0, 2}},
                                         {{1, ~3, 2}, 1e100, {1, 2}},
                                         {{0, 1, 1, 2}, 1e100, {0, 1, 2}},
                                         {{0, 1, 2}, 0, {}}}) {
    std::vector<int32_t> lits = c.list;
    int size = 0, end = static_cast<int>(lits.size());
    double effort = 0;
    ASSERT_EQ(growcliquelimited(w, nullptr, &size, &end, lits.data(), &effort, c.limit, nullptr), 0);
    EXPECT_EQ(std::vector<int32_t>(lits.begin(), lits.begin() + size), c.clique);
  }
  struct Lift {
    std::vector<double> order;
    std::vector<int32_t> clique;
  };
  std::vector<double> x(4, 0.5);
  for (const Lift &c : std::vector<Lift>{{{0, 2, 3, 0}, {0, 3}}, {{0, 0, 3, 2}, {0, 1, 2}},
                                         {{0, 1e-7, 1, 2e-7}, {0, 1, 2}}, {{0, 4, 3, 2}, {0, 3}}}) {
    CliqueTable *saved = w->cliques;
    ASSERT_EQ(newcliquetable(&w->cliques, w, 4, 1000), 0);
    int32_t l = 0;
    ASSERT_EQ(liftsubmitclique(node, w, x.data(), c.order.data(), nullptr, 1, &l, 1, nullptr), 0);
    EXPECT_EQ(table(), std::vector<std::vector<int32_t>>{c.clique});
    freecliquetable(E(w), &w->cliques);
    w->cliques = saved;
  }
}

// Table counts: a clique whose literals all lie in enough violated table
// cliques is not submitted; a submitted one raises its literals' counts.
TEST_F(CliqueTest, TableCountsHoldBackCoveredCliques) {
  make(binaries(3, {{{0, 1, 2}, {1, 1, 1}, '<', 1}}));
  std::vector<double> x = {0.5, 0.5, 0};
  std::vector<int32_t> counts(6, 0);
  int32_t pair[2] = {0, 1};
  counts[0] = counts[1] = 1;  // above the threshold 0 of root-only cliques
  w->levels[LVL_CLIQUE] = 1;
  ASSERT_EQ(liftsubmitclique(node, w, x.data(), nullptr, counts.data(), 2, pair, 1, nullptr), 0);
  EXPECT_EQ(w->cliques->count, 0);
  counts[1] = 0;
  ASSERT_EQ(liftsubmitclique(node, w, x.data(), nullptr, counts.data(), 2, pair, 1, nullptr), 0);
  EXPECT_TRUE(intable({0, 1, 2}));
  EXPECT_EQ(counts, (std::vector<int32_t>{2, 1, 1, 0, 0, 0}));
  // At node level 2 the threshold is 3.
  w->levels[LVL_CLIQUE] = 2;
  counts = {3, 3, 0, 0, 0, 0};
  int32_t other[2] = {0, 1};
  ASSERT_EQ(liftsubmitclique(node, w, x.data(), nullptr, counts.data(), 2, other, 0, nullptr), 0);
  EXPECT_EQ(counts, (std::vector<int32_t>{4, 4, 0, 0, 0, 0}));
}

// Seeds {x0, x62} and {x1, x31} share the hash 31 * 0 + 62 = 31 * 1 + 31;
// both are different seeds and both must be extended and submitted.
TEST_F(CliqueTest, SeedsWithEqualHashAreBothExtended) {
  make(binaries(102, {{{0, 62, 100}, {1, 1, 1}, '<', 1}, {{1, 31, 101}, {1, 1, 1}, '<', 1}}));
  std::vector<double> x(102, 0.0);
  x[0] = x[62] = x[1] = x[31] = 0.6;
  EXPECT_EQ(separate(x), 2);
  EXPECT_TRUE(intable({0, 62, 100}));
  EXPECT_TRUE(intable({1, 31, 101}));
}

// A seed of 40 literals keeps its 30 of largest value, largest first.
TEST(CliqueLiterals, KeepTopThirty) {
  std::vector<double> x(40);
  std::vector<int32_t> lits(40);
  for (int j = 0; j < 40; j++) {
    x[j] = (j * 17 % 40 + 1) / 41.0;
    lits[j] = j % 3 ? j : ~j;
  }
  int size = 40;
  WorkCounter wc{};
  keeptopliterals(&size, lits.data(), x.data(), &wc);
  ASSERT_EQ(size, 30);
  std::vector<double> all;
  for (int j = 0; j < 40; j++) all.push_back(litvalue(x, j % 3 ? j : ~j));
  std::sort(all.rbegin(), all.rend());
  for (int k = 0; k < 30; k++) EXPECT_DOUBLE_EQ(litvalue(x, lits[k]), all[k]) << k;
  int small = 30;
  keeptopliterals(&small, lits.data(), x.data(), &wc);
  EXPECT_EQ(small, 30);
}

// ---- Validity on generated models -------------------------------------------------

// Fractional points: the relaxation optimum and a few random points.
std::vector<std::vector<double>> testpoints(TVKenv *env, const GenMip &g, uint64_t seed) {
  std::vector<std::vector<double>> pts;
  GenMip rel = g;
  rel.vtype.assign(g.cols(), 'C');
  TVKmodel *lp = tvktest::loadgen(env, rel);
  if (lp) {
    TVKsetintparam(TVKgetenv(lp), "OutputFlag", 0);
    int status = 0;
    if (TVKoptimize(lp) == 0 && TVKgetintattr(lp, "Status", &status) == 0 && status == 2) {
      std::vector<double> x(g.cols());
      TVKgetdblattrarray(lp, "X", 0, g.cols(), x.data());
      pts.push_back(x);
    }
    TVKfreemodel(lp);
  }
  tvktest::GenRand r(seed);
  for (int k = 0; k < 4; k++) {
    std::vector<double> x(g.cols());
    for (double &v : x) v = r.in(0, 3) == 0 ? 0.0 : r.unit();
    pts.push_back(x);
  }
  return pts;
}

// A knapsack whose large items conflict pairwise, with a set-packing row
// and an equality row beside it.
GenMip conflictknapsack(int n, uint64_t seed) {
  tvktest::GenRand r(seed);
  GenMip g;
  g.name = "conflictknap" + std::to_string(seed);
  for (int j = 0; j < n; j++) g.addcol(-r.in(1, 20), 0, 1, 'B');
  std::vector<int> ind;
  std::vector<double> val;
  for (int j = 0; j < n; j++) {
    ind.push_back(j);
    val.push_back(r.in(0, 1) ? r.in(-10, -1) : r.in(5, 30));
  }
  g.addrow(ind, val, '<', 35);
  g.addrow({0, 1, 2, 3}, {1, 1, 1, 1}, '<', 1);
  g.addrow({4, 5}, {1, 1}, '=', 1);
  g.addrow({6, 7, 8}, {2, -3, 4}, '=', 1);
  return g;
}

TEST_F(CliqueTest, SubmittedCliquesAndCutsHoldAtEveryFeasiblePoint) {
  std::vector<GenMip> models;
  for (uint64_t s : {1, 2, 3}) {
    models.push_back(tvktest::genknapsack(10, 2, s));
    models.push_back(tvktest::gensetcover(8, 12, false, s));
    models.push_back(tvktest::gensetcover(8, 12, true, s));
    models.push_back(conflictknapsack(12, s));
  }
  models.push_back(tvktest::genbinpacking(4, 3, 5));
  int cliques = 0, cuts = 0;
  for (const GenMip &model : models) {
    SCOPED_TRACE(model.name);
    make(model);
    std::vector<std::vector<double>> pts = feasiblepoints();
    ASSERT_FALSE(pts.empty());
    int k = 0;
    for (const auto &x : testpoints(env, g, 7 + models.size())) {
      k++;
      std::vector<double> rc(n);
      for (int j = 0; j < n; j++) rc[j] = (j % 3) * 0.5;
      separate(x, k % 2 ? &rc : nullptr);
      // The growing services on a list of every literal, and the lifting
      // of each single literal.
      std::vector<int32_t> list;
      for (int j = 0; j < n; j++) {
        list.push_back(j);
        list.push_back(~j);
      }
      int size = 0, end = static_cast<int>(list.size());
      double effort = 0;
      ASSERT_EQ(growcliquelimited(w, nullptr, &size, &end, list.data(), &effort, 1e100, nullptr), 0);
      checkclique(std::vector<int32_t>(list.begin(), list.begin() + size), pts);
      for (int j = 0; j < n; j++) {
        int32_t l = x[j] > 0.5 ? j : ~j;
        ASSERT_EQ(liftsubmitclique(node, w, x.data(), nullptr, nullptr, 1, &l, 1, nullptr), 0);
      }
    }
    for (auto &c : table()) checkclique(c, pts);
    for (const Cut &c : queued())
      for (const auto &p : pts) ASSERT_LE(c.act(p), c.rhs + 1e-9) << "a cut excludes a feasible point";
    cliques += w->cliques->count;
    cuts += static_cast<int>(queued().size());
  }
  // The models have cliques to find.
  EXPECT_GT(cliques, 0);
  EXPECT_GT(cuts, 0);
}

}  // namespace
