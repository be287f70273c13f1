// Implication rows of the disaggregation LP: the rows read from a binary
// that takes up all the slack of a model row, their cut types, and, on
// small generated models whose integer points are all enumerated, that
// every row holds at every feasible point.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <tuple>
#include <vector>

#include "../mip/mipfixture.h"
#include "../mip/mipgen.h"
#include "cuts/disagglp.h"
#include "mip/relaxlp.h"
#include "mipsets/mipsets.h"
#include "mirfixture.h"

using namespace tvk;

namespace {

struct DisaggTest : MipTest {
  DisaggRows rows;
  MipWork *w = nullptr;
  void TearDown() override {
    if (w) freedisaggrows(E(w), &rows);
    MipTest::TearDown();
  }
  // A fresh environment for the next model.
  void renew() {
    TearDown();
    owned.clear();
    linked.clear();
    records.clear();
    w = nullptr;
    SetUp();
  }
  void collect(TVKmodel *h) {
    w = record(h);
    ASSERT_NE(w, nullptr);
    if (!w->bounds) {
      ASSERT_EQ(newboundset(w, nullptr), 0);
    }
    ASSERT_EQ(collectdisaggrows(w, getgloballb(w), getglobalub(w), &rows, nullptr), 0);
  }
  // (column, coefficient, binary, coefficient, rhs, type) per row.
  std::set<std::tuple<int, double, int, double, double, int>> got() const {
    std::set<std::tuple<int, double, int, double, double, int>> s;
    for (int64_t r = 0; r < rows.count; r++) {
      EXPECT_EQ(rows.beg[r + 1] - rows.beg[r], 2);
      int64_t p = rows.beg[r];
      s.insert({rows.ind[p], rows.val[p], rows.ind[p + 1], rows.val[p + 1], rows.rhs[r], rows.type[r]});
    }
    return s;
  }
};

TEST_F(DisaggTest, KnapsackBinaryImpliesTheOthers) {
  // 5y + x1 + x2 <= 5 over binaries (columns y, x1, x2).
  collect(load(1, 3, {5, 1, 1}, "<", {5}, {}, {0, 0, 0}, {1, 1, 1}, "BBB"));
  std::set<std::tuple<int, double, int, double, double, int>> want = {{1, 1.0, 0, 1.0, 1.0, CUT_CLIQUE},
                                                                       {2, 1.0, 0, 1.0, 1.0, CUT_CLIQUE}};
  EXPECT_EQ(got(), want);
}

TEST_F(DisaggTest, ReadingsOfTheRow) {
  struct Case {
    const char *name;
    std::vector<double> a;
    char sense;
    double rhs;
    const char *vt;
    std::vector<double> ub;
    std::set<std::tuple<int, double, int, double, double, int>> want;
  };
  const Case cases[] = {
      // -5y - x1 - x2 >= -5 is the knapsack above.
      {"greater_row", {-5, -1, -1}, '>', -5, "BBB", {1, 1, 1}, {{1, 1, 0, 1, 1, CUT_CLIQUE}, {2, 1, 0, 1, 1, CUT_CLIQUE}}},
      // Continuous x in [0, 4]: 10y + x1 + x2 <= 10 gives x_j + 4y <= 4.
      {"continuous", {10, 1, 1}, '<', 10, "BCC", {1, 4, 4}, {{1, 1, 0, 4, 4, CUT_IMPLBD}, {2, 1, 0, 4, 4, CUT_IMPLBD}}},
      // -5y + x1 + x2 <= 0: y = 0 forces both x to 0 (x_j - y <= 0).
      {"consuming_zero", {-5, 1, 1}, '<', 0, "BBB", {1, 1, 1}, {{1, 1, 0, -1, 0, CUT_CLIQUE}, {2, 1, 0, -1, 0, CUT_CLIQUE}}},
      // 3y + x1 + x2 + x3 = 3 is read both ways: as '>' y = 0 takes the
      // range (x_j + y >= 1), as '<' y = 1 does (x_j + y <= 1).
      {"equation",
       {3, 1, 1, 1},
       '=',
       3,
       "BBBB",
       {1, 1, 1, 1},
       {{1, -1, 0, -1, -1, CUT_CLIQUE},
        {2, -1, 0, -1, -1, CUT_CLIQUE},
        {3, -1, 0, -1, -1, CUT_CLIQUE},
        {1, 1, 0, 1, 1, CUT_CLIQUE},
        {2, 1, 0, 1, 1, CUT_CLIQUE},
        {3, 1, 0, 1, 1, CUT_CLIQUE}}},
      // Two-entry rows are left to other reductions.
      {"two_entries", {5, 1, 0}, '<', 5, "BBB", {1, 1, 1}, {}},
      // No binary reaches the range: 2y + x1 + x2 <= 3.
      {"no_dominating_binary", {2, 1, 1}, '<', 3, "BBB", {1, 1, 1}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    renew();
    int n = static_cast<int>(c.a.size());
    collect(load(1, n, c.a, std::string(1, c.sense).c_str(), {c.rhs}, {}, std::vector<double>(n, 0.0), c.ub, c.vt));
    EXPECT_EQ(got(), c.want);
  }
}

TEST_F(DisaggTest, SwitchesLeaveTheirRowsOut) {
  // Clique rows go with CliqueCuts, implied-bound rows with ImpliedCuts.
  for (const char *param : {"CliqueCuts", "ImpliedCuts"}) {
    SCOPED_TRACE(param);
    renew();
    ASSERT_EQ(TVKsetintparam(env, param, 0), 0);
    // Columns y, b (binary), c (continuous in [0, 1]).
    collect(load(1, 3, {5, 1, 1}, "<", {5}, {}, {0, 0, 0}, {1, 1, 1}, "BBC"));
    int want = std::string(param) == "CliqueCuts" ? CUT_IMPLBD : CUT_CLIQUE;
    ASSERT_EQ(rows.count, 1);
    EXPECT_EQ(rows.type[0], want);
  }
}

// Generated knapsack and equation rows over binaries and integers in
// [0, 2]: every implication row holds at every integer point of the model.
TEST_F(DisaggTest, RowsHoldAtEveryFeasiblePoint) {
  std::mt19937 rng(107);
  std::uniform_int_distribution<int> coef(-3, 3), big(4, 8);
  int64_t total = 0;
  for (int trial = 0; trial < 80; trial++) {
    renew();
    int n = 5, m = 2;
    std::vector<double> a(static_cast<size_t>(m * n));
    std::string sense;
    std::vector<double> rhs;
    for (int r = 0; r < m; r++) {
      for (int j = 0; j < n; j++) a[static_cast<size_t>(r * n + j)] = coef(rng);
      // A large binary coefficient that can take the range.
      a[static_cast<size_t>(r * n + (trial + r) % 2)] = (trial % 3 == 0 ? -1 : 1) * big(rng);
      sense += "<>="[(trial + r) % 3];
      rhs.push_back(coef(rng) + 2);
    }
    std::vector<double> ub = {1, 1, 1, 2, 2};
    collect(load(m, n, a, sense.c_str(), rhs, {}, {0, 0, 0, 0, 0}, ub, "BBBII"));
    total += rows.count;
    for (int p = 0; p < 2 * 2 * 2 * 3 * 3; p++) {
      int x[5] = {p % 2, p / 2 % 2, p / 4 % 2, p / 8 % 3, p / 24};
      bool ok = true;
      for (int r = 0; r < m && ok; r++) {
        double act = 0;
        for (int j = 0; j < n; j++) act += a[static_cast<size_t>(r * n + j)] * x[j];
        ok = sense[r] == '<' ? act <= rhs[r] : sense[r] == '>' ? act >= rhs[r] : act == rhs[r];
      }
      if (!ok) continue;
      for (int64_t k = 0; k < rows.count; k++) {
        int64_t q = rows.beg[k];
        double act = rows.val[q] * x[rows.ind[q]] + rows.val[q + 1] * x[rows.ind[q + 1]];
        EXPECT_LE(act, rows.rhs[k] + 1e-9) << "trial " << trial << " row " << k;
      }
    }
  }
  EXPECT_GT(total, 0);
}

// Facilities with aggregated assignment rows sum_c x_fc <= C y_f and
// customers served once. Its optimum by enumeration of the assignments:
// each customer picks a facility, the facilities picked open.
struct AggFacility {
  tvktest::GenMip g;
  double best = 0;
};

AggFacility aggfacility(uint64_t seed, int F, int C) {
  tvktest::GenRand r(seed);
  AggFacility a;
  tvktest::GenMip &g = a.g;
  g.name = "aggfacility" + std::to_string(seed);
  std::vector<double> open(F);
  std::vector<std::vector<double>> cost(F, std::vector<double>(C));
  for (int f = 0; f < F; f++) g.addcol(open[f] = r.in(20, 60), 0, 1, 'B');
  for (int f = 0; f < F; f++)
    for (int c = 0; c < C; c++) g.addcol(cost[f][c] = r.in(1, 30), 0, 1, 'B');
  auto x = [&](int f, int c) { return F + f * C + c; };
  for (int f = 0; f < F; f++) {
    std::vector<int> ind = {f};
    std::vector<double> val = {-static_cast<double>(C)};
    for (int c = 0; c < C; c++) ind.push_back(x(f, c)), val.push_back(1);
    g.addrow(ind, val, '<', 0);
  }
  for (int c = 0; c < C; c++) {
    std::vector<int> ind;
    for (int f = 0; f < F; f++) ind.push_back(x(f, c));
    g.addrow(ind, std::vector<double>(F, 1.0), '=', 1);
  }
  a.best = INFINITY;
  if (std::pow(F, C) > 2e6) return a;
  std::vector<int> pick(C, 0);
  for (;;) {
    double v = 0;
    std::vector<bool> used(F, false);
    for (int c = 0; c < C; c++) v += cost[pick[c]][c], used[pick[c]] = true;
    for (int f = 0; f < F; f++) v += used[f] ? open[f] : 0;
    a.best = std::min(a.best, v);
    int c = 0;
    while (c < C && ++pick[c] == F) pick[c++] = 0;
    if (c == C) break;
  }
  return a;
}

// The search with the default settings (which re-solves the root LP with
// the rows x_fc <= y_f) and with the separator off both find the optimum.
TEST_F(DisaggTest, SearchKeepsTheOptimum) {
  for (uint64_t seed = 1; seed <= 4; seed++)
    for (double work : {-1.0, 0.0}) {
      AggFacility a = aggfacility(seed, 4, 8);
      SCOPED_TRACE(a.g.name + " work " + std::to_string(work));
      TVKmodel *h = tvktest::loadgen(env, a.g);
      ASSERT_NE(h, nullptr);
      owned.push_back(h);
      if (work == 0.0) {
        ASSERT_EQ(TVKsetdblparam(TVKgetenv(h), "TORV_PAR_DISAGGLPWORK", 0.0), 0);
      }
      ASSERT_EQ(TVKoptimize(h), 0);
      int status = 0;
      ASSERT_EQ(TVKgetintattr(h, "Status", &status), 0);
      ASSERT_EQ(status, 2);
      double obj = 0;
      ASSERT_EQ(TVKgetdblattr(h, "ObjVal", &obj), 0);
      EXPECT_NEAR(obj, a.best, 1e-6);
    }
}

// A model large enough for the root to reach the separator's round: the
// search finds the same optimum with the separator on (default) and off.
TEST_F(DisaggTest, LargerSearchAgreesWithTheSeparatorOff) {
  double obj[2] = {0, 0};
  for (int off : {0, 1}) {
    SCOPED_TRACE(off);
    AggFacility a = aggfacility(2, 12, 30);
    TVKmodel *h = tvktest::loadgen(env, a.g);
    ASSERT_NE(h, nullptr);
    owned.push_back(h);
    if (off) {
      ASSERT_EQ(TVKsetdblparam(TVKgetenv(h), "TORV_PAR_DISAGGLPWORK", 0.0), 0);
    }
    ASSERT_EQ(TVKoptimize(h), 0);
    int status = 0;
    ASSERT_EQ(TVKgetintattr(h, "Status", &status), 0);
    ASSERT_EQ(status, 2);
    ASSERT_EQ(TVKgetdblattr(h, "ObjVal", &obj[off]), 0);
  }
  EXPECT_NEAR(obj[0], obj[1], 1e-6);
}

// The separator at a root node whose relaxation has been solved: the
// record and its sets, the relaxation and the node's LP result and basis.
struct DisaggSepTest : MirTest {
  MipRelax *rx = nullptr;
  WorkCounter wc{};
  int ncuts = 0;
  void TearDown() override {
    if (rx) freerelax(E(w), &rx);
    rx = nullptr;
    MirTest::TearDown();
  }
  void fresh() {
    TearDown();
    node = nullptr;
    w = nullptr;
    records.clear();
    owned.clear();
    linked.clear();
    SetUp();
  }
  // params are set on the model's environment before the record is made.
  void build(const tvktest::GenMip &gm, bool solve = true,
             const std::vector<std::pair<const char *, double>> &params = {}) {
    g = gm;
    TVKmodel *h = tvktest::loadgen(env, g);
    ASSERT_NE(h, nullptr);
    owned.push_back(h);
    for (const auto &p : params) {
      ASSERT_EQ(TVKsetparam(TVKgetenv(h), p.first, std::to_string(p.second).c_str()), 0) << p.first;
    }
    w = record(h);
    ASSERT_NE(w, nullptr);
    workcounterinit(&wc, 0);
    ASSERT_EQ(mipworksets(w, 0, &wc), 0);
    ASSERT_EQ(createnode(nullptr, w, &node), 0);
    ASSERT_EQ(newsideeffects(node), 0);
    w->root = node;
    ASSERT_EQ(createrelax(w, 1, &rx, 0, &wc), 0);
    ASSERT_NE(rx, nullptr);
    if (!solve) return;
    TVKmodel *lp = reinterpret_cast<TVKmodel *>(rx->lpmodel);
    ASSERT_EQ(TVKsetintparam(TVKgetenv(lp), "OutputFlag", 0), 0);
    ASSERT_EQ(TVKoptimize(lp), 0);
    ASSERT_EQ(readrelaxsol(rx->lpmodel, node, &wc), 0);
    node->data->bound = node->data->lpobj;
  }
  int separate() {
    ncuts = 0;
    return sepdisagglpcuts(node, rx, &ncuts, &wc);
  }
};

// min -cy y - sum x_i over binaries with the knapsack row
// 5y + x_1 + ... + x_k <= 5: the LP fills the x first and y takes the rest
// of the row, while the rows x_i + y <= 1 move the optimum to a vertex.
tvktest::GenMip knaprow(int k, double cy) {
  tvktest::GenMip g;
  g.name = "knaprow" + std::to_string(k);
  std::vector<int> ind = {g.addcol(-cy, 0, 1, 'B')};
  std::vector<double> val = {5};
  for (int i = 0; i < k; i++) {
    ind.push_back(g.addcol(-1, 0, 1, 'B'));
    val.push_back(1);
  }
  g.addrow(ind, val, '<', 5);
  return g;
}

// The separator's re-solve gives the rows x_1 + y <= 1 and x_2 + y <= 1 of
// the row 5y + x_1 + x_2 <= 5 as clique cuts of rank 1. The bound moves from
// -4.4 to -4, less than a tenth of 1 + |bound|: the automatic budget then
// switches the separator off, a budget of its own keeps it on.
TEST_F(DisaggSepTest, KnapsackRowGivesCliqueCuts) {
  for (double budget : {-1.0, 1.0}) {
    SCOPED_TRACE(budget);
    fresh();
    build(knaprow(2, 4), true, {{"TORV_PAR_DISAGGLPWORK", budget}});
    ASSERT_NEAR(node->data->bound, -4.4, 1e-9);
    ASSERT_EQ(w->disagg, 1);
    ASSERT_EQ(separate(), 0);
    std::vector<MirCut> cuts = queued();
    EXPECT_EQ(ncuts, 2);
    ASSERT_EQ(cuts.size(), 2u);
    std::set<std::tuple<int, double, int, double, double, int>> got, want = {{0, 1, 1, 1, 1, CUT_CLIQUE},
                                                                              {0, 1, 2, 1, 1, CUT_CLIQUE}};
    for (const MirCut &c : cuts) {
      ASSERT_EQ(c.ind.size(), 2u);
      int y = c.ind[0] == 0 ? 0 : 1;
      got.insert({c.ind[y], c.val[y], c.ind[1 - y], c.val[1 - y], c.rhs, c.type});
      EXPECT_EQ(c.rank, 1);
    }
    EXPECT_EQ(got, want);
    EXPECT_EQ(w->disagg, budget > 0 ? 1 : 0);
  }
}

// With four columns in the row and y's cost 3.9 the rows move the bound
// from -4.78 to -4 and all four carry a dual: the automatic budget keeps
// the separator on.
TEST_F(DisaggSepTest, BoundGainKeepsTheSeparatorOn) {
  build(knaprow(4, 3.9));
  ASSERT_NEAR(node->data->bound, -4.78, 1e-9);
  ASSERT_EQ(separate(), 0);
  EXPECT_EQ(ncuts, 4);
  EXPECT_EQ(queued().size(), 4u);
  EXPECT_EQ(w->disagg, 1);
}

// The exits before any re-solve: nothing is queued, the switch stays as it
// was, and without an LP point, with the families off or with the
// separator switched off no work is charged either.
TEST_F(DisaggSepTest, NothingToDo) {
  // 5y + x1 + x2 <= 10 over integers in [0, 2].
  tvktest::GenMip ints = knaprow(2, 4);
  ints.vtype = "III";
  ints.ub = {2, 2, 2};
  ints.rows[0].rhs = 10;
  tvktest::GenMip pairs;
  for (int j = 0; j < 4; j++) pairs.addcol(-1, 0, 1, 'B');
  pairs.addrow({0, 1}, {5, 1}, '<', 5);
  pairs.addrow({2, 3}, {5, 1}, '<', 5);
  struct Case {
    const char *what;
    tvktest::GenMip model;
    bool solve;
    std::vector<std::pair<const char *, double>> params;
    bool charged;
    int flag;
  };
  const std::vector<Case> cases = {
      {"no binary column", ints, true, {}, true, 1},
      {"only rows of two entries", pairs, true, {}, true, 1},
      {"no LP point at the node", knaprow(2, 4), false, {}, false, 1},
      {"clique and implied-bound families off", knaprow(2, 4), true, {{"CliqueCuts", 0}, {"ImpliedCuts", 0}}, false,
       1},
      {"separator switched off", knaprow(2, 4), true, {{"TORV_PAR_DISAGGLPWORK", 0}}, false, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fresh();
    build(c.model, c.solve, c.params);
    const double before = wc.work;
    ASSERT_EQ(separate(), 0);
    EXPECT_EQ(ncuts, 0);
    EXPECT_TRUE(queued().empty());
    EXPECT_EQ(w->disagg, c.flag);
    if (c.charged) {
      EXPECT_GT(wc.work, before);
    } else {
      EXPECT_EQ(wc.work, before);
    }
  }
}

// A failure after the re-solve (the node's cut queue is gone) is returned
// and leaves nothing of the copy behind.
TEST_F(DisaggSepTest, ErrorFreesTheCopy) {
  build(knaprow(4, 3.9));
  // The first calls build what the record and the node keep between calls
  // (the row-wise matrix, the queue's room for repeated cuts); the next one
  // fails at the hand-over.
  ASSERT_EQ(separate(), 0);
  ASSERT_EQ(ncuts, 4);
  ASSERT_EQ(separate(), 0);
  expectfailedhandoverfrees([&] { return separate(); });
  EXPECT_EQ(ncuts, 0);
}

}  // namespace
