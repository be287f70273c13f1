// The MIR aggregation separator: the extended row store (bounds, flags,
// classes, scores, fractional tails, defining rows) on a hand-made model
// whose classification is worked out by hand, and the separator on the
// LP optimum of small facility and lot-sizing models, where every queued
// cut must hold at every mixed-integer point and at the known optimum.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "cuts/gub.h"
#include "cuts/mir.h"
#include "mirfixture.h"

using namespace tvk;
using tvktest::GenMip;

namespace {

// Columns: 0 C [0, 2e6], 1 I [0, 10], 2 B, 3 C [0, 2], 4 C fixed at 3,
// 5 B, 6 C [0, 10].
GenMip handmodel() {
  GenMip g;
  g.name = "store";
  g.addcol(1, 0, 2e6, 'C');
  g.addcol(1, 0, 10, 'I');
  g.addcol(1, 0, 1, 'B');
  g.addcol(1, 0, 2, 'C');
  g.addcol(1, 3, 3, 'C');
  g.addcol(1, 0, 1, 'B');
  g.addcol(1, 0, 10, 'C');
  g.addrow({0, 1, 4}, {1, 2, 1}, '<', 20);     // r0: fixed column into the rhs
  g.addrow({4}, {1}, '=', 3);                  // r1: no non-fixed entry
  g.addrow({3, 4}, {1, 1}, '=', 5);            // r2: one continuous entry (at its bound)
  g.addrow({6, 5}, {1, -10}, '<', 0);          // r3: VUB row x6 <= 10 x5
  g.addrow({1, 2}, {1, 3}, '<', 7.5);          // r4: integers and a continuous slack
  g.addrow({2, 5}, {1, 1}, '=', 0.8);          // r5: all binary, inside
  g.addrow({1, 5}, {2, 1}, '=', 1.3);          // r6: all integer, not all binary
  g.addrow({0, 6}, {1, 1}, '<', 10);           // r7: continuous only
  g.addrow({0, 1}, {1, -1}, '=', 1);           // r8: defines column 0
  return g;
}

const std::vector<double> HANDPOINT = {1.5, 0.5, 0.5, 2, 3, 0.3, 0};

struct StoreTest : MirTest {
  MirAggWork a{};
  bool built = false;
  void TearDown() override {
    if (built) freemiraggwork(&a);
    MirTest::TearDown();
  }
  void build(uint64_t seed = 1) {
    if (built) freemiraggwork(&a);
    ASSERT_EQ(buildmiraggwork(&a, node, w, nullptr, x.data(), nullptr, 1, 3, 100.0, seed, nullptr), 0);
    built = true;
  }
  std::vector<int> rowcols(int i) const {
    return std::vector<int>(a.rowind + a.rowbeg[i], a.rowind + a.rowbeg[i] + a.rowlen[i]);
  }
  std::vector<int> tail(int i) const {
    std::vector<int> t(a.rowind + a.tailbeg[i], a.rowind + a.tailbeg[i] + a.taillen[i]);
    std::sort(t.begin(), t.end());
    return t;
  }
};

}  // namespace

TEST_F(StoreTest, HandModelBoundsFlagsClassesAndDefiningRows) {
  setup(handmodel(), false);
  setpoint(HANDPOINT);
  modelbounds();
  const int n = 7;
  // The slack of the VUB row gets a finite upper bound (10 when x5 = 1).
  w->bounds->global->ub[n + 3] = 10;
  build();
  ASSERT_EQ(a.next, n + 9);
  // Bounds beyond 1e6 are infinite; the distance is then from the lower one.
  EXPECT_EQ(a.ub[0], 1e30);
  EXPECT_DOUBLE_EQ(a.dist[1], 0.5);
  EXPECT_TRUE(a.flags[0] & MIRF_INSIDE);
  EXPECT_EQ(a.flags[0] & (MIRF_ATLB | MIRF_ATUB), 0);
  EXPECT_TRUE(a.flags[3] & MIRF_ATUB);
  EXPECT_TRUE(a.flags[4] & MIRF_FIXED);
  EXPECT_TRUE(a.flags[n + 1] & MIRF_FIXED);  // slack of an equality row
  EXPECT_TRUE(a.flags[2] & MIRF_BIN);
  EXPECT_TRUE(a.flags[1] & MIRF_INT);
  EXPECT_TRUE(a.flags[6] & MIRF_CONT);
  // Row store: the fixed column is in the right-hand side, the slack last.
  EXPECT_EQ(rowcols(0).size(), 3u);
  EXPECT_EQ(rowcols(0).back(), n + 0);
  EXPECT_DOUBLE_EQ(a.rhs[0], 17);
  EXPECT_EQ(a.rowlen[1], 0);
  EXPECT_DOUBLE_EQ(a.rhs[1], 0);
  EXPECT_EQ(rowcols(2), std::vector<int>({3}));
  EXPECT_DOUBLE_EQ(a.rhs[2], 2);
  // Row classes.
  EXPECT_EQ(a.rowclass[1], MIRR_INTFIXED);
  EXPECT_EQ(a.rowclass[2], MIRR_SHORT);
  EXPECT_EQ(a.rowclass[3], MIRR_VUB);
  EXPECT_EQ(a.rowclass[4], MIRR_MIXED);
  EXPECT_EQ(a.rowclass[5], MIRR_BINARY);
  EXPECT_EQ(a.rowclass[6], MIRR_INTEGER);
  EXPECT_EQ(a.rowclass[7], MIRR_CONT);
  EXPECT_EQ(a.rowclass[8], MIRR_DEFINING);
  // The VUB row gives its slack the binary as partner; the slack (3) is at
  // ub_s x5 = 3, so the bound is tight and the slack takes x5's distance.
  EXPECT_EQ(a.vub[n + 3], 5);
  EXPECT_TRUE(a.flags[n + 3] & MIRF_VUB);
  EXPECT_TRUE(a.flags[n + 3] & MIRF_VUBTIGHT);
  EXPECT_DOUBLE_EQ(a.dist[n + 3], a.dist[5]);
  // Column 0's only row with no other fractional continuous entry is r8.
  EXPECT_TRUE(a.flags[0] & MIRF_DEFROW);
  EXPECT_EQ(a.defrow[0], 8);
  EXPECT_DOUBLE_EQ(a.defcoef[0], 1);
  EXPECT_DOUBLE_EQ(a.dist[0], 2 * a.sum3[8]);
  EXPECT_DOUBLE_EQ(a.sum3[8], 0.25);
  // Scores: (3 fg + length + 100 sum3) up to the random factor.
  EXPECT_NEAR(a.score[8], 3 + 2 + 25, 30 * 1e-6);
  // Tails hold exactly the fractional entries, the slack stays last.
  EXPECT_EQ(tail(0), std::vector<int>({0, 1}));
  EXPECT_EQ(tail(3), std::vector<int>({5}));
  EXPECT_EQ(tail(2), std::vector<int>{});
  EXPECT_EQ(rowcols(3).back(), n + 3);
  for (int i = 0; i < a.nallrows; i++) {
    int64_t end = a.rowbeg[i] + a.rowlen[i];
    if (a.rowlen[i] > 0 && a.rowind[end - 1] >= n) end--;
    EXPECT_EQ(a.tailbeg[i] + a.taillen[i], end) << i;
    for (int64_t p = a.rowbeg[i]; p < end; p++)
      EXPECT_EQ(mirfractional(a.flags[a.rowind[p]]), p >= a.tailbeg[i]) << i;
  }
  // Column-wise copy: column 1 is in the tails of r0, r4, r6, r8, each with
  // its coefficient, listed by score.
  std::vector<int> rows1(a.tcolrow + a.tcolbeg[1], a.tcolrow + a.tcolbeg[2]);
  std::vector<int> sorted1 = rows1;
  std::sort(sorted1.begin(), sorted1.end());
  EXPECT_EQ(sorted1, std::vector<int>({0, 4, 6, 8}));
  for (int64_t p = a.tcolbeg[1]; p < a.tcolbeg[2]; p++) {
    int i = a.tcolrow[p];
    double c = 0;
    for (int j = 0; j < a.rowlen[i]; j++)
      if (a.rowind[a.rowbeg[i] + j] == 1) c = a.rowval[a.rowbeg[i] + j];
    EXPECT_EQ(a.tcolval[p], c);
    if (p > a.tcolbeg[1]) {
      EXPECT_LE(a.score[a.tcolrow[p - 1]], a.score[i]);
    }
  }
}

TEST_F(StoreTest, AuxiliaryColumnRowsAndCutRows) {
  setup(handmodel(), false);
  setpoint(HANDPOINT);
  modelbounds();
  const int n = 7, m = 9;
  if (!w->cutpool) {
    ASSERT_EQ(newcutpool(w, &w->cutpool), 0);
  }
  // Cut 0 (rank 1): a tiny entry on x2 moves into the rhs at its lower
  // bound; cut 1 (rank 3, at the limit) is stored empty; cut 2: a tiny
  // negative entry on x0, whose upper bound is infinite, empties the row.
  struct RowCase {
    std::vector<int32_t> ind;
    std::vector<double> val;
    char sense;
    double rhs;
    int rank;
  };
  std::vector<RowCase> rowcases = {{{0, 1, 2}, {1, 1, 1e-11}, '<', 5, 1},
                             {{0, 1}, {1, 1}, '<', 5, 3},
                             {{0, 1}, {-1e-11, 1}, '=', 4, 1}};
  for (const RowCase &c : rowcases) {
    CutRec *cut = nullptr;
    ASSERT_EQ(newcut(w, &cut, static_cast<int>(c.ind.size()), c.ind.data(), c.val.data(), c.sense, 7, c.rank,
                     c.rhs, 1.0, 0, 0, nullptr),
              0);
    ASSERT_EQ(appendcut(E(w), &w->cutpool->poollist, cut), 0);
    ASSERT_EQ(appendcut(E(w), &w->cutpool->relaxlist, cut), 0);
    x.push_back(c.rhs - 2.0);
  }
  w->model->pdata->auxcol = 6;
  build();
  w->model->pdata->auxcol = -1;
  EXPECT_EQ(a.rowclass[3], MIRR_AUX);
  EXPECT_EQ(a.rowclass[7], MIRR_AUX);
  ASSERT_EQ(a.nallrows, m + 3);
  ASSERT_EQ(a.next, n + m + 3);
  EXPECT_EQ(rowcols(m), std::vector<int>({0, 1, n + m}));
  EXPECT_DOUBLE_EQ(a.rhs[m], 5);
  EXPECT_EQ(a.rank[m], 1);
  EXPECT_EQ(a.rowlen[m + 1], 0);
  EXPECT_EQ(a.rank[m + 1], 3);
  EXPECT_EQ(a.rowlen[m + 2], 0);
  EXPECT_DOUBLE_EQ(a.rhs[m + 2], 0);
  // Cut-row slacks: [0, inf], continuous, x* as distance.
  EXPECT_EQ(a.ub[n + m], 1e30);
  EXPECT_EQ(a.vtype[n + m], 'C');
  EXPECT_DOUBLE_EQ(a.dist[n + m], 3);
}

TEST_F(StoreTest, EqualScoresAreOrderedByTheRandomFactor) {
  // Twelve identical rows over one fractional integer column: every row has
  // the same score but for the random factor, which alone orders the list.
  GenMip g;
  g.name = "ties";
  g.addcol(1, 0, 10, 'I');
  g.addcol(1, 0, 10, 'C');
  for (int i = 0; i < 12; i++) g.addrow({0, 1}, {1, 1}, '<', 8);
  setup(g, false);
  setpoint({2.5, 1});
  modelbounds();
  std::set<std::vector<int>> orders;
  for (uint64_t seed : {1u, 2u, 3u}) {
    build(seed);
    std::vector<int> rows(a.tcolrow + a.tcolbeg[0], a.tcolrow + a.tcolbeg[1]);
    ASSERT_EQ(rows.size(), 12u);
    for (size_t k = 1; k < rows.size(); k++) EXPECT_LT(a.score[rows[k - 1]], a.score[rows[k]]);
    orders.insert(rows);
  }
  EXPECT_GT(orders.size(), 1u);
}

namespace {

struct SepTest : MirTest {
  int separate(int level = 2) {
    int ncuts = 0;
    std::vector<int32_t> marks(x.size(), 0);
    EXPECT_EQ(sepmircuts(node, nullptr, x.data(), nullptr, level, level, level, level, 0, 0, 0, nullptr, nullptr,
                         marks.data(), &ncuts, nullptr, nullptr),
              0);
    // A cut equal to one queued before is dropped by the queue but counted.
    EXPECT_LE(static_cast<int>(queued().size()), ncuts);
    return ncuts;
  }
};

}  // namespace

namespace {

// Single-node fixed charge: demand 7 from three arcs x_i <= 5 y_i with
// set-up costs; the LP opens the arcs fractionally (y_i = x_i / 5).
GenMip fixedcharge() {
  GenMip g;
  g.name = "fixedcharge";
  std::vector<int> xs, ys;
  for (int i = 0; i < 3; i++) xs.push_back(g.addcol(1 + i, 0, 10, 'C'));
  for (int i = 0; i < 3; i++) ys.push_back(g.addcol(10, 0, 1, 'B'));
  g.addrow(xs, {1, 1, 1}, '=', 7);
  for (int i = 0; i < 3; i++) g.addrow({xs[i], ys[i]}, {1, -5}, '<', 0);
  return g;
}

}  // namespace

TEST_F(SepTest, QueuedCutsHoldAtEveryMixedIntegerPoint) {
  std::vector<GenMip> models = {fixedcharge()};
  for (uint64_t s = 1; s <= 4; s++) models.push_back(tvktest::genfacility(3, 4, s));
  for (uint64_t s = 1; s <= 4; s++) models.push_back(tvktest::genlotsizing(5, s));
  int total = 0;
  for (const GenMip &gm : models) {
    SCOPED_TRACE(gm.name);
    TearDown();
    owned.clear();
    linked.clear();
    records.clear();
    node = nullptr;
    SetUp();
    setup(gm);
    addvubimpls();
    if (HasFatalFailure()) return;
    int found = separate();
    total += found;
    std::vector<MirCut> cuts = queued();
    for (const MirCut &c : cuts) {
      EXPECT_GT(c.activity(x), c.rhs) << "a queued cut does not cut off the LP point";
      EXPECT_EQ(c.rank, 1);
    }
    if (!cuts.empty()) {
      EXPECT_GT(checkvalid(cuts), 0);
    }
  }
  EXPECT_GT(total, 0);
}

// The cut LP on every row of small lot-sizing models given as failed start
// rows: no LP with fewer than ten nearly tight rows with fractional tails;
// with ten (lotsizing6s3) the LP is built once, and its cuts hold at every
// mixed-integer point. lotsizing6s1 has nine such rows; a tenth that is
// one of them negated has the same tail up to sign and enters once, so
// there is still no LP.
TEST_F(StoreTest, CutLpOverFailedStartRows) {
  struct Case {
    int periods;
    uint64_t seed;
    bool negated;
    int cand;
    bool lp;
  };
  for (const Case &c : {Case{6, 3, false, 10, true}, Case{6, 1, false, 9, false}, Case{6, 1, true, 10, false},
                        Case{4, 2, false, -1, false}}) {
    GenMip gm = tvktest::genlotsizing(c.periods, c.seed);
    if (c.negated) {
      tvktest::GenRow r = gm.rows[2];  // the balance row of period 1, one of the nine
      for (double &v : r.val) v = -v;
      r.rhs = -r.rhs;
      gm.rows.push_back(r);
    }
    SCOPED_TRACE(gm.name);
    if (built) freemiraggwork(&a);
    built = false;
    TearDown();
    owned.clear();
    linked.clear();
    records.clear();
    node = nullptr;
    SetUp();
    setup(gm);
    if (HasFatalFailure()) return;
    build();
    a.mirlevel = a.flowlevel = 2;
    int cand = 0;
    std::vector<int32_t> failed;
    for (int i = 0; i < a.nallrows; i++) {
      failed.push_back(i);
      if (a.taillen[i] > 0 && a.x[a.ncols + i] <= 0.1) cand++;
    }
    if (c.cand >= 0) {
      EXPECT_EQ(cand, c.cand);
    } else {
      EXPECT_LT(cand, 10);
    }
    double stats[16] = {};
    int ncuts = 0;
    ASSERT_EQ(mircutlp(&a, static_cast<int>(failed.size()), failed.data(), stats, &ncuts, nullptr), 0);
    EXPECT_EQ(stats[14], c.lp ? 1 : 0);
    EXPECT_EQ(stats[15], ncuts);
    std::vector<MirCut> cuts = queued();
    EXPECT_LE(static_cast<int>(cuts.size()), ncuts);
    if (c.lp) {
      EXPECT_GT(ncuts, 0);
    }
    if (!cuts.empty()) {
      EXPECT_GT(checkvalid(cuts), 0);
    }
  }
}

TEST_F(SepTest, AStartRowCutAtItsFirstStepIsMarkedForTheWideSplit) {
  // max x0 + x1 - 0.6 z: 2 x0 + 2 x1 - z <= 3 over integers in [0, 5] and z
  // in [0, 10]; the LP optimum has x0 + x1 = 1.5, z = 0, cut off by the
  // MIR cut of the row itself. Row 1 only bounds z and yields nothing.
  GenMip gm;
  gm.name = "onerow";
  gm.sense = -1;
  gm.addcol(1, 0, 5, 'I');
  gm.addcol(1, 0, 5, 'I');
  gm.addcol(-0.6, 0, 10, 'C');
  gm.addrow({0, 1, 2}, {2, 2, -1}, '<', 3);
  gm.addrow({2}, {1}, '<', 10);
  setup(gm);
  ASSERT_NEAR(x[0] + x[1], 1.5, 1e-9);
  int ncuts = 0;
  std::vector<int32_t> marks(2, 0);
  ASSERT_EQ(sepmircuts(node, nullptr, x.data(), nullptr, 1, 1, 1, 1, 0, 0, 0, nullptr, nullptr, marks.data(), &ncuts,
                       nullptr, nullptr),
            0);
  EXPECT_GT(ncuts, 0);
  EXPECT_EQ(marks, std::vector<int32_t>({1, 0}));
  std::vector<MirCut> cuts = queued();
  ASSERT_FALSE(cuts.empty());
  for (const MirCut &c : cuts) EXPECT_GT(c.activity(x), c.rhs);
  EXPECT_GT(checkvalid(cuts), 0);
  // The integer optimum (x0 + x1 = 1, z = 0) meets every cut.
  for (const MirCut &c : cuts) EXPECT_LE(c.activity({1, 0, 0}), c.rhs + 1e-9);
}

TEST_F(SepTest, AnEqualityStartRowIsTriedInBothDirections) {
  // 2 x0 + 2 x1 - z1 + z2 = 3 with x0 + x1 = 1.5 at the LP optimum: the
  // row read as <= gives x0 + x1 <= 1 (relaxed by z1), read as >= it gives
  // x0 + x1 >= 2 (relaxed by z2); the first cut does not stop the second
  // path.
  GenMip gm;
  gm.name = "equation";
  gm.sense = -1;
  gm.addcol(1, 0, 5, 'I');
  gm.addcol(1, 0, 5, 'I');
  gm.addcol(-2, 0, 10, 'C');
  gm.addcol(-2, 0, 10, 'C');
  gm.addrow({0, 1, 2, 3}, {2, 2, -1, 1}, '=', 3);
  setup(gm);
  ASSERT_NEAR(x[0] + x[1], 1.5, 1e-9);
  int ncuts = 0;
  ASSERT_EQ(sepmircuts(node, nullptr, x.data(), nullptr, 1, 1, 1, 1, 0, 0, 0, nullptr, nullptr, nullptr, &ncuts,
                       nullptr, nullptr),
            0);
  std::vector<MirCut> cuts = queued();
  bool up = false, down = false;
  for (const MirCut &c : cuts) {
    EXPECT_GT(c.activity(x), c.rhs);
    double a0 = 0;
    for (size_t k = 0; k < c.ind.size(); k++)
      if (c.ind[k] == 0) a0 = c.val[k];
    up |= a0 > 0;
    down |= a0 < 0;
  }
  EXPECT_TRUE(up);
  EXPECT_TRUE(down);
  EXPECT_GT(checkvalid(cuts), 0);
}

TEST_F(SepTest, CoverCutsOfAggregatedKnapsackRowsHold) {
  // Two knapsack rows over eight binaries, with the MIR and flow cover
  // families off: the paths go on to aggregated rows, where the cover
  // generator runs (it does not on the start rows themselves).
  int covers = 0;
  for (uint64_t seed : {1u, 2u, 3u, 4u}) {
    GenMip gm = tvktest::genknapsack(8, 2, seed);
    SCOPED_TRACE(gm.name);
    TearDown();
    owned.clear();
    linked.clear();
    records.clear();
    node = nullptr;
    SetUp();
    setup(gm);
    if (HasFatalFailure()) return;
    int ncuts = 0;
    ASSERT_EQ(sepmircuts(node, nullptr, x.data(), nullptr, 0, 0, 2, 0, 0, 0, 0, nullptr, nullptr, nullptr, &ncuts,
                         nullptr, nullptr),
              0);
    std::vector<MirCut> cuts = queued();
    for (const MirCut &c : cuts) {
      EXPECT_EQ(c.type, 3);
      covers++;
    }
    if (!cuts.empty()) {
      EXPECT_GT(checkvalid(cuts), 0);
    }
  }
  EXPECT_GT(covers, 0);
}

TEST_F(SepTest, CutsOfBinPackingRowsWithTheirGubsHold) {
  // Items in exactly one of three bins (GUB rows) and the bin capacities:
  // every family of aggregated rows, GUB cover included, on the LP point.
  int total = 0;
  for (uint64_t seed : {1u, 2u, 3u}) {
    GenMip gm = tvktest::genbinpacking(4, 3, seed);
    SCOPED_TRACE(gm.name);
    TearDown();
    owned.clear();
    linked.clear();
    records.clear();
    node = nullptr;
    SetUp();
    setup(gm);
    if (HasFatalFailure()) return;
    GubSet *gub = nullptr;
    const ProblemData *pd = w->model->pdata;
    ASSERT_EQ(buildgubset(w->model, nullptr, w->vtype, getgloballb(w), getglobalub(w), pd->rhs, &gub), 0);
    int ncuts = 0;
    int rc = sepmircuts(node, nullptr, x.data(), nullptr, 2, 2, 2, 2, 0, 0, 0, gub, nullptr, nullptr, &ncuts, nullptr,
                        nullptr);
    freegubset(E(w), &gub);
    ASSERT_EQ(rc, 0);
    total += ncuts;
    std::vector<MirCut> cuts = queued();
    if (!cuts.empty()) {
      EXPECT_GT(checkvalid(cuts), 0);
    }
  }
  EXPECT_GT(total, 0);
}

TEST_F(SepTest, CutRowsOfTheRelaxationBelowTheRankLimit) {
  // The row 2 x0 + 2 x1 - z <= 3 of the one-row test is here a cut of the
  // relaxation (the model row only bounds the sum by 100). With rank 1 it
  // is a start row at the root and its MIR cut has rank 2; with rank 3 (the
  // limit with MIR and flow cover levels below 2) it is stored empty.
  for (int rank : {1, 3}) {
    SCOPED_TRACE(rank);
    TearDown();
    owned.clear();
    linked.clear();
    records.clear();
    node = nullptr;
    SetUp();
    GenMip gm;
    gm.name = "cutrow";
    gm.sense = -1;
    gm.addcol(1, 0, 5, 'I');
    gm.addcol(1, 0, 5, 'I');
    gm.addcol(-0.6, 0, 10, 'C');
    gm.addrow({0, 1, 2}, {2, 2, -1}, '<', 100);
    setup(gm, false);
    setpoint({1.5, 0, 0});
    if (!w->cutpool) {
      ASSERT_EQ(newcutpool(w, &w->cutpool), 0);
    }
    std::vector<int32_t> ind = {0, 1, 2};
    std::vector<double> val = {2, 2, -1};
    CutRec *cut = nullptr;
    ASSERT_EQ(newcut(w, &cut, 3, ind.data(), val.data(), '<', 7, rank, 3.0, 1.0, 0, 0, nullptr), 0);
    ASSERT_EQ(appendcut(E(w), &w->cutpool->poollist, cut), 0);
    ASSERT_EQ(appendcut(E(w), &w->cutpool->relaxlist, cut), 0);
    x.push_back(0.0);  // the cut is tight at x
    int ncuts = 0;
    ASSERT_EQ(sepmircuts(node, nullptr, x.data(), nullptr, 1, 1, 1, 1, 0, 0, 0, nullptr, nullptr, nullptr, &ncuts,
                         nullptr, nullptr),
              0);
    std::vector<MirCut> cuts = queued();
    if (rank == 3) {
      EXPECT_TRUE(cuts.empty());
      continue;
    }
    ASSERT_FALSE(cuts.empty());
    // Valid wherever the cut row holds: checked with it as a model row.
    g.rows.push_back({ind, val, '<', 3.0});
    for (const MirCut &c : cuts) {
      EXPECT_EQ(c.rank, 2);
      EXPECT_GT(c.activity(x), c.rhs);
      for (int32_t j : c.ind) EXPECT_LT(j, 3);
    }
    EXPECT_GT(checkvalid(cuts), 0);
  }
}
