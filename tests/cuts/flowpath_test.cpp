// Flow path cuts on lot sizing and fixed-charge network flow models: every
// cut holds at every mixed-integer feasible point (binaries enumerated, the
// flows by an LP maximising the cut) and cuts off the relaxation point it
// was separated from; rows that are no flow nodes give none; the count of
// cuts stays right when a limit ends the search halfway.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "cuts/flowpath.h"
#include "env/env.h"
#include "mirfixture.h"

using namespace tvk;
using tvktest::GenMip;
using tvktest::GenRand;

namespace {

// Lot sizing with set-ups: s_{t-1} + x_t - s_t = d_t, x_t <= u_t y_t with
// capacities above the demand still to come, so that the relaxation
// produces early, opens set-ups fractionally and carries stock.
GenMip lotsizing(int periods, uint64_t seed, double coef = 1.0) {
  GenRand r(seed);
  GenMip g;
  g.name = "flowlot" + std::to_string(seed);
  std::vector<double> d(periods);
  for (int t = 0; t < periods; t++) d[t] = r.in(2, 20);
  std::vector<int> x(periods), y(periods), s(periods);
  for (int t = 0; t < periods; t++) {
    x[t] = g.addcol(r.in(1, 4), 0, 1e30, 'C');
    y[t] = g.addcol(r.in(40, 120), 0, 1, 'B');
    s[t] = g.addcol(r.in(1, 3), 0, 1e30, 'C');
  }
  for (int t = 0; t < periods; t++) {
    double rest = 0;
    for (int u = t; u < periods; u++) rest += d[u];
    std::vector<int> ind = {x[t], s[t]};
    std::vector<double> val = {1, -coef};
    if (t > 0) {
      ind.push_back(s[t - 1]);
      val.push_back(1);
    }
    g.addrow(ind, val, '=', d[t]);
    g.addrow({x[t], y[t]}, {1, -rest * r.in(3, 6) / 2.0}, '<', 0);
  }
  return g;
}

// Fixed-charge network flow on a small random digraph: node 0 supplies the
// demands of the others; node rows are inflow - outflow = d (or >= d);
// some arcs share their set-up binary with the arc before them.
GenMip fcnf(int nodes, int arcs, uint64_t seed) {
  GenRand r(seed);
  GenMip g;
  g.name = "flownet" + std::to_string(seed);
  std::vector<double> d(nodes, 0.0);
  double total = 0;
  for (int v = 1; v < nodes; v++) total += d[v] = r.in(1, 9);
  d[0] = -total;
  std::vector<std::vector<int>> in(nodes), out(nodes);
  std::vector<int> bins;
  auto addarc = [&](int from, int to, bool share, double u) {
    int a = g.addcol(r.in(1, 5), 0, 1e30, 'C');
    int y = share && !bins.empty() ? bins.back() : g.addcol(r.in(10, 60), 0, 1, 'B');
    if (!share || bins.empty()) bins.push_back(y);
    g.addrow({a, y}, {1, -u}, '<', 0);
    out[from].push_back(a);
    in[to].push_back(a);
  };
  // A spanning path keeps every instance feasible when capacities allow.
  for (int v = 1; v < nodes; v++) addarc(v - 1, v, false, total);
  for (int k = nodes - 1; k < arcs; k++) {
    int from = r.in(0, nodes - 1), to = r.in(0, nodes - 2);
    if (to >= from) to++;
    addarc(from, to, r.in(0, 3) == 0, std::min(total, static_cast<double>(r.in(4, 16))));
  }
  for (int v = 0; v < nodes; v++) {
    std::vector<int> ind;
    std::vector<double> val;
    for (int a : in[v]) ind.push_back(a), val.push_back(1);
    for (int a : out[v]) ind.push_back(a), val.push_back(-1);
    g.addrow(ind, val, v > 0 && r.in(0, 5) == 0 ? '>' : '=', d[v]);
  }
  return g;
}

}  // namespace

struct FlowPathTest : MirTest {
  int ncuts = 0;
  WorkCounter wc{};

  std::vector<MirCut> separate() {
    ncuts = 0;
    wc = WorkCounter{};
    EXPECT_EQ(sepflowpathcuts(node, w, x.data(), &ncuts, &wc), 0);
    return queued();
  }
  void prepare(const GenMip &gm) {
    setup(gm);
    addvubimpls();
  }
  void setparam(const char *name, int value) {
    ASSERT_EQ(TVKsetintparam(reinterpret_cast<TVKenv *>(E(w)), name, value), 0);
  }
};

TEST_F(FlowPathTest, CutsHoldAtEveryFeasiblePointAndCutOffTheRelaxation) {
  std::vector<GenMip> models;
  for (uint64_t seed = 1; seed <= 6; seed++) models.push_back(lotsizing(5, seed));
  const size_t lots = models.size();
  for (uint64_t seed = 1; seed <= 16; seed++) models.push_back(fcnf(4 + static_cast<int>(seed % 3), 8, seed));
  // Cuts found on models of either family.
  int withcuts[2] = {0, 0};
  for (size_t k = 0; k < models.size(); k++) {
    const GenMip &gm = models[k];
    SCOPED_TRACE(gm.name);
    prepare(gm);
    std::vector<MirCut> cuts = separate();
    EXPECT_EQ(ncuts, static_cast<int>(cuts.size()));
    for (const MirCut &c : cuts) {
      EXPECT_EQ(c.type, 9);
      EXPECT_EQ(c.rank, 1);
      EXPECT_GT(c.activity(x), c.rhs + 1e-6) << "a cut that does not cut off the point";
      // Every binary enters once.
      for (size_t k = 0; k < c.ind.size(); k++)
        for (size_t l = k + 1; l < c.ind.size(); l++) EXPECT_NE(c.ind[k], c.ind[l]);
    }
    if (!cuts.empty()) {
      withcuts[k < lots ? 0 : 1]++;
      EXPECT_GT(checkvalid(cuts), 0);
    }
    fresh();
  }
  EXPECT_GE(withcuts[0], 3);
  EXPECT_GE(withcuts[1], 3);
}

TEST_F(FlowPathTest, TwoArcsOfOneBinaryGiveItTheLargerDemand) {
  // One set-up binary y opens arc a into node 0 (demand 3, also fed by an
  // uncharged arc c) and arc b into node 1 (demand 6, fed by s from node
  // 0). Along the path 0 -> 1 arc a must cover 9, arc b 6; at the point
  // a = 5, b = 4, s = 2, y = 0.25 both exceed that share and the cut is
  // a + b - 9 y <= 0: y takes the larger of the two demands.
  GenMip g;
  int a = g.addcol(1, 0, 1e30, 'C'), b = g.addcol(1, 0, 1e30, 'C'), y = g.addcol(10, 0, 1, 'B'),
      s = g.addcol(1, 0, 1e30, 'C'), c = g.addcol(5, 0, 1e30, 'C');
  g.addrow({a, c, s}, {1, 1, -1}, '=', 3);
  g.addrow({s, b}, {1, 1}, '=', 6);
  g.addrow({a, y}, {1, -20}, '<', 0);
  g.addrow({b, y}, {1, -16}, '<', 0);
  setup(g, false);
  addvubimpls();
  setpoint({5, 4, 0.25, 2, 0});
  std::vector<MirCut> cuts = separate();
  ASSERT_EQ(cuts.size(), 1u);
  const MirCut &cut = cuts[0];
  std::vector<double> coef(g.cols(), 0.0);
  for (size_t k = 0; k < cut.ind.size(); k++) coef[cut.ind[k]] += cut.val[k];
  EXPECT_NEAR(coef[a], 1.0, 1e-9);
  EXPECT_NEAR(coef[b], 1.0, 1e-9);
  EXPECT_NEAR(coef[y], -9.0, 1e-9);
  EXPECT_EQ(coef[s], 0.0);
  EXPECT_EQ(coef[c], 0.0);
  EXPECT_NEAR(cut.rhs, 0.0, 1e-9);
  EXPECT_GT(checkvalid(cuts), 0);
}

TEST_F(FlowPathTest, RowsThatAreNoFlowNodesGiveNoCut) {
  struct Case {
    const char *what;
    GenMip g;
  };
  GenMip binaryinrow = lotsizing(5, 3);
  for (size_t i = 0; i < binaryinrow.rows.size(); i += 2) {
    binaryinrow.rows[i].ind.push_back(1 + 3 * static_cast<int>(i / 2));
    binaryinrow.rows[i].val.push_back(0.5);
  }
  GenMip noswitch = lotsizing(5, 3);
  for (size_t i = 1; i < noswitch.rows.size(); i += 2) noswitch.rows[i].val[1] = 0;  // x <= 0 y: no VUB
  for (size_t i = 1; i < noswitch.rows.size(); i += 2) {
    noswitch.rows[i].ind.resize(1);
    noswitch.rows[i].val.resize(1);
    noswitch.rows[i].rhs = 200;
  }
  std::vector<Case> cases = {
      {"as generated", lotsizing(5, 3)},
      {"stock with coefficient 2", lotsizing(5, 3, 2.0)},
      {"a binary in every node row", binaryinrow},
      {"capacities without a switching binary", noswitch},
  };
  for (size_t k = 0; k < cases.size(); k++) {
    SCOPED_TRACE(cases[k].what);
    prepare(cases[k].g);
    std::vector<MirCut> cuts = separate();
    if (k == 0) EXPECT_FALSE(cuts.empty()) << "the unchanged model must give cuts for the others to mean anything";
    else EXPECT_TRUE(cuts.empty());
    fresh();
  }
}

TEST_F(FlowPathTest, PathsOfOneRowGiveNoCut) {
  // Paths of at most one row: the setting allows no second row.
  for (int passes : {0, 1}) {
    prepare(lotsizing(6, 2));
    setparam("TORV_PAR_FLOWPATHPASSES", passes);
    EXPECT_TRUE(separate().empty()) << passes;
    EXPECT_EQ(ncuts, 0);
    fresh();
  }
}

TEST_F(FlowPathTest, LargeModelsWithFewIntegersRunOnlyWhenAsked) {
  GenMip g = lotsizing(5, 3);
  // Many columns in a row of their own make the model large.
  std::vector<int> ind;
  std::vector<double> val;
  while (g.cols() < 5000) {
    ind.push_back(g.addcol(0, 0, 1, 'C'));
    val.push_back(1);
  }
  g.addrow(ind, val, '<', 1);
  prepare(g);
  EXPECT_TRUE(separate().empty());
  setparam("FlowPathCuts", 1);
  EXPECT_FALSE(separate().empty());
}

TEST_F(FlowPathTest, ALimitHalfwayKeepsTheQueuedCutsCounted) {
  prepare(lotsizing(9, 5));
  std::vector<MirCut> all = separate();
  const int full = ncuts;
  ASSERT_GE(full, 2);
  ASSERT_EQ(full, static_cast<int>(all.size()));
  const double total = wc.work;
  int partial = 0;
  for (int k = 1; k < 20; k++) {
    renewnode();
    ASSERT_EQ(TVKsetdblparam(reinterpret_cast<TVKenv *>(E(w)), "WorkLimit", total * k / 20.0 / 1e9), 0);
    std::vector<MirCut> cuts = separate();
    EXPECT_EQ(ncuts, static_cast<int>(cuts.size())) << "limit at " << k << "/20";
    EXPECT_LE(ncuts, full);
    if (!cuts.empty() && ncuts < full) partial++;
  }
  EXPECT_GT(partial, 0) << "no limit fell between two cuts";
}
