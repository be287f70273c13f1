// Symmetry cuts: images of relaxation cuts under the model's column
// permutations. On bin packing with identical bins the images of valid
// bin cuts must hold at every feasible point and keep the optimum; the
// mechanics (powers of cycle generators, the image cap per source cut,
// cuts without moved columns, no cuts or no symmetry) on small models.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <vector>

#include "../mip/mipgen.h"
#include "nodefixture.h"
#include "cuts/symmcuts.h"
#include "mip/mipwork.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "node/node.h"
#include "runtime/vtime.h"
#include "symmetry/symmnode.h"
#include "symmetry/symmrec.h"

using namespace tvk;
using tvktest::GenMip;

namespace {

// A generator: kind 2 with its cycles, or kind 1 with its swapped pairs.
struct Gen {
  bool cycles;
  std::vector<std::vector<int>> parts;
};

struct SymmCutTest : CutNodeTest {
  void make(const GenMip &model) {
    CutNodeTest::make(model);
    if (HasFatalFailure()) return;
    node->data->symmode = SYMMNODE_STORED;
  }
  // The record of the generators, cycle ones first as the record keeps them.
  void setsymmetry(const std::vector<Gen> &gens) {
    std::vector<const Gen *> order;
    for (const Gen &x : gens)
      if (x.cycles) order.push_back(&x);
    const int nc = static_cast<int>(order.size());
    for (const Gen &x : gens)
      if (!x.cycles) order.push_back(&x);
    int64_t nent = 0, ncyc = 0;
    for (const Gen *x : order)
      for (const auto &p : x->parts) nent += static_cast<int64_t>(p.size()), ncyc += x->cycles;
    const int ng = static_cast<int>(gens.size());
    SymmetryRec *rec = newsymmetryrec(E(w), ng, ng, nc, nent, ncyc, n);
    ASSERT_NE(rec, nullptr);
    int e = 0, c = 0;
    for (int k = 0; k < ng; k++) {
      const Gen *x = order[k];
      rec->kinds[k] = x->cycles ? SYMM_CYCLES : SYMM_INVOLUTION;
      rec->genbeg[k] = e;
      if (x->cycles) rec->gencycbeg[k] = c;
      for (const auto &p : x->parts) {
        if (x->cycles) rec->cycbeg[c++] = e;
        for (int j : p) rec->entries[e++] = j;
      }
      if (k + 1 == nc) {
        rec->gencycbeg[nc] = c;
        rec->cycbeg[c] = e;
      }
    }
    rec->genbeg[ng] = e;
    rec->nentries = nent;
    rec->ncycles = ncyc;
    freesymmetry(E(w), &w->symmetry);
    w->symmetry = rec;
  }
  void addrelaxcut(const Cut &c, int type, int rank) {
    std::vector<int32_t> ind;
    std::vector<double> val;
    for (auto [j, a] : c.coef) ind.push_back(j), val.push_back(a);
    CutPool *pool = w->cutpool;
    ASSERT_EQ(createlistcut(w, static_cast<int>(ind.size()), ind.data(), val.data(), '<', type, rank, 0, c.rhs, 1.0,
                            0, &pool->poollist, nullptr),
              0);
    ASSERT_EQ(appendcut(E(w), &pool->relaxlist, pool->poollist.cuts[pool->poollist.count - 1]), 0);
  }
  std::vector<Cut> separate(const std::vector<double> &x, int *count = nullptr) {
    clearqueue();
    WorkCounter counter{};
    workcounterinit(&counter, 0);
    int nc = 0;
    std::vector<double> xp = tvktest::withslacks(g, x);
    EXPECT_EQ(sepsymmcuts(node, w, xp.data(), &nc, &counter), 0);
    EXPECT_GE(nc, node->data->sideeffects->cuts.count);  // an image equal to one queued before is dropped
    if (count) *count = nc;
    return queued(-1);
  }
};

// Cut a mapped column by column through the permutation p.
Cut image(const Cut &a, const std::vector<int> &p) {
  Cut b = a;
  b.coef.clear();
  for (auto [j, v] : a.coef) b.coef[p[j]] = v;
  return b;
}

bool samecut(const Cut &a, const Cut &b) {
  if (a.coef.size() != b.coef.size()) return false;
  const double s = std::fabs(a.rhs) > 1e-9 ? b.rhs / a.rhs : 1.0;
  for (auto [j, v] : a.coef) {
    auto it = b.coef.find(j);
    if (it == b.coef.end() || std::fabs(it->second - s * v) > 1e-7 * (1 + std::fabs(v))) return false;
  }
  return std::fabs(b.rhs - s * a.rhs) <= 1e-7 * (1 + std::fabs(a.rhs));
}

constexpr int ITEMS = 3, BINS = 3;
int ycol(int b) { return b; }
int xcol(int i, int b) { return BINS + i * BINS + b; }

// Bins renamed by sigma, over the columns of the bin-packing generator.
std::vector<int> binperm(const std::vector<int> &sigma) {
  std::vector<int> p(BINS + ITEMS * BINS);
  for (int b = 0; b < BINS; b++) {
    p[ycol(b)] = ycol(sigma[b]);
    for (int i = 0; i < ITEMS; i++) p[xcol(i, b)] = xcol(i, sigma[b]);
  }
  return p;
}

Gen bingen(const std::vector<int> &sigma, bool cycles) {
  std::vector<int> p = binperm(sigma);
  std::vector<bool> seen(p.size());
  Gen x{cycles, {}};
  for (int j = 0; j < static_cast<int>(p.size()); j++) {
    if (seen[j] || p[j] == j) continue;
    std::vector<int> cyc;
    for (int k = j; !seen[k]; k = p[k]) seen[k] = true, cyc.push_back(k);
    x.parts.push_back(cyc);
  }
  return x;
}

// The valid cuts of bin 0: an item only goes into a used bin, and two
// items too heavy together never share it.
std::vector<Cut> bin0cuts(const GenMip &g) {
  std::vector<double> wt(ITEMS);
  for (const auto &r : g.rows)
    if (r.sense == '<' && r.ind[0] == ycol(0))
      for (size_t k = 1; k < r.ind.size(); k++) wt[(r.ind[k] - BINS) / BINS] = r.val[k];
  std::vector<Cut> cuts;
  for (int i = 0; i < ITEMS; i++) {
    Cut c;
    c.coef = {{xcol(i, 0), 1.0}, {ycol(0), -1.0}};
    cuts.push_back(c);
    for (int j = i + 1; j < ITEMS; j++)
      if (wt[i] + wt[j] > 100) {
        Cut d;
        d.coef = {{xcol(i, 0), 1.0}, {xcol(j, 0), 1.0}, {ycol(0), -1.0}};
        cuts.push_back(d);
      }
  }
  return cuts;
}

// Images of valid cuts of one bin under the bin symmetries: each is the
// source mapped through a bin renaming of the group, keeps the source's
// type and rank, holds at every feasible point, and the optimum over the
// points that meet all of them is the model's optimum. With the column
// copy of the relaxation list and without it, and at points that favour
// the sparse and the full scan of the cuts.
TEST_F(SymmCutTest, BinImagesHoldAndKeepTheOptimum) {
  const std::vector<std::vector<int>> group = {{1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {0, 2, 1}, {2, 1, 0}};
  for (uint64_t seed = 1; seed <= 3; seed++)
    for (bool copy : {false, true}) {
      GenMip model = tvktest::genbinpacking(ITEMS, BINS, seed);
      SCOPED_TRACE(model.name + (copy ? " with column copy" : ""));
      make(model);
      setsymmetry({bingen({1, 0, 2}, false), bingen({1, 2, 0}, true)});
      std::vector<Cut> src = bin0cuts(g);
      for (const Cut &c : src)
        tvktest::eachfeasible(g, [&](const std::vector<double> &p) { ASSERT_LE(c.act(p), c.rhs + 1e-9); });
      for (const Cut &c : src) addrelaxcut(c, 2, 3);
      if (copy) {
        ASSERT_EQ(buildcutlistcols(w, &w->cutpool->relaxlist), 0);
      }
      // Every bin a little used, every item spread: each bin cut is violated.
      std::vector<double> x(n, 0.0);
      for (int b = 0; b < BINS; b++) x[ycol(b)] = 0.05;
      for (int i = 0; i < ITEMS; i++)
        for (int b = 0; b < BINS; b++) x[xcol(i, b)] = 1.0 / BINS;
      std::vector<Cut> cuts = separate(x);
      // Every image of a source cut in another bin is found.
      size_t expected = 0;
      for (const Cut &s : src)
        for (int b = 1; b < BINS; b++) {
          expected++;
          Cut want = image(s, binperm({b, b == 1 ? 0 : 1, b == 1 ? 2 : 0}));
          bool found = std::any_of(cuts.begin(), cuts.end(), [&](const Cut &c) { return samecut(want, c); });
          EXPECT_TRUE(found) << "image in bin " << b;
        }
      EXPECT_EQ(cuts.size(), expected);
      for (const Cut &c : cuts) {
        EXPECT_EQ(c.type, 2);
        EXPECT_EQ(c.rank, 3);
        EXPECT_GT(c.act(x), c.rhs + 0.001);
        bool mapped = false;
        for (const Cut &s : src)
          for (const auto &sg : group) mapped = mapped || samecut(image(s, binperm(sg)), c);
        EXPECT_TRUE(mapped);
      }
      double best = std::numeric_limits<double>::infinity(), bestcut = best;
      tvktest::eachfeasible(g, [&](const std::vector<double> &p) {
        double obj = 0;
        for (int j = 0; j < n; j++) obj += g.obj[j] * p[j];
        best = std::min(best, obj);
        bool ok = true;
        for (const Cut &c : cuts) ok = ok && c.act(p) <= c.rhs + 1e-9;
        if (ok) bestcut = std::min(bestcut, obj);
      });
      EXPECT_EQ(bestcut, best);
      EXPECT_LT(best, std::numeric_limits<double>::infinity());
    }
}

// Thirteen like binaries in one row. Each case: generators, the source
// cut, and the images expected (as column pairs of x_a + x_b <= 1).
TEST_F(SymmCutTest, PowersCapAndUnmovedCuts) {
  GenMip model;
  model.name = "like binaries";
  const int N = 13;
  std::vector<int> all;
  for (int j = 0; j < N; j++) model.addcol(-1, 0, 1, 'B'), all.push_back(j);
  model.addrow(all, std::vector<double>(N, 1.0), '<', 1);
  struct Case {
    const char *what;
    std::vector<Gen> gens;
    std::pair<int, int> source;
    int images;  // images queued
  };
  std::vector<Gen> swaps;
  for (int k = 2; k < N; k++) swaps.push_back(Gen{false, {{1, k}}});
  const std::vector<Case> cases = {
      {"a three-cycle gives powers 1 and 2", {Gen{true, {{0, 1, 2}}}}, {0, 3}, 2},
      {"cycles of lengths 2 and 3 give five powers", {Gen{true, {{4, 5}, {0, 1, 2}}}}, {0, 4}, 5},
      {"a cut without moved columns has no image", {Gen{true, {{4, 5, 6}}}, Gen{false, {{7, 8}}}}, {0, 3}, 0},
      {"ten images at most per source cut", swaps, {0, 1}, 10},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    make(model);
    setsymmetry(c.gens);
    Cut s;
    s.coef = {{c.source.first, 1.0}, {c.source.second, 1.0}};
    s.rhs = 1;
    addrelaxcut(s, 4, 1);
    std::vector<double> x(n, 0.6);
    int count = 0;
    std::vector<Cut> cuts = separate(x, &count);
    EXPECT_EQ(static_cast<int>(cuts.size()), c.images);
    std::set<std::map<int, double>> distinct;
    for (const Cut &k : cuts) {
      EXPECT_EQ(k.coef.size(), 2u);
      EXPECT_FALSE(samecut(s, k));
      EXPECT_NEAR(k.act(x) - k.rhs, 0.2, 1e-9);
      tvktest::eachfeasible(g, [&](const std::vector<double> &p) { EXPECT_LE(k.act(p), k.rhs + 1e-9); });
      distinct.insert(k.coef);
    }
    EXPECT_EQ(distinct.size(), cuts.size());
  }
}

// Nothing happens without relaxation cuts, without a symmetry record, or
// when the node has no symmetry handling.
TEST_F(SymmCutTest, NothingWithoutCutsSymmetryOrNodeState) {
  GenMip model;
  model.name = "pair";
  for (int j = 0; j < 3; j++) model.addcol(-1, 0, 1, 'B');
  model.addrow({0, 1, 2}, {1, 1, 1}, '<', 1);
  Cut s;
  s.coef = {{0, 1.0}, {1, 1.0}};
  s.rhs = 1;
  std::vector<double> x = {0.6, 0.6, 0.6};
  for (int variant = 0; variant < 3; variant++) {
    SCOPED_TRACE(variant);
    make(model);
    if (variant != 1) setsymmetry({Gen{false, {{1, 2}}}});
    if (variant != 0) addrelaxcut(s, 4, 1);
    if (variant == 2) node->data->symmode = SYMMNODE_OFF;
    int count = -1;
    EXPECT_TRUE(separate(x, &count).empty());
    EXPECT_EQ(count, 0);
  }
  // The control: the same set-up with all three present gives the image.
  make(model);
  setsymmetry({Gen{false, {{1, 2}}}});
  addrelaxcut(s, 4, 1);
  EXPECT_EQ(separate(x).size(), 1u);
}

TEST(SymmCycleOrder, LeastCommonMultipleCappedAtAThousand) {
  struct Case {
    std::vector<int> lengths;
    int order;
  } cases[] = {{{}, 1}, {{3}, 3}, {{2, 3}, 6}, {{2, 2, 4}, 4}, {{1, 1}, 1}, {{7, 11, 13}, 1000}, {{8, 125}, 1000},
               {{999, 2}, 1000}, {{40, 25}, 200}};
  for (const Case &c : cases) {
    std::vector<int32_t> beg = {0};
    for (int L : c.lengths) beg.push_back(beg.back() + L);
    EXPECT_EQ(symmcycleorder(beg.data(), 0, static_cast<int>(c.lengths.size())), c.order);
  }
}

}  // namespace
