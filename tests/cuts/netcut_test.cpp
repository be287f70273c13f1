// Network cuts on small fixed-charge network flow models: flow covers of
// tree splits and balance rows of contracted arcs hold at every
// mixed-integer feasible point (binaries enumerated, flows by an LP);
// fixed-charge cover cuts keep the optimum (they rest on dual reasoning);
// models with too little network switch the family off or wait for the
// next round.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "cuts/cuts.h"
#include "cuts/fccover.h"
#include "cuts/netcontract.h"
#include "cuts/netflow.h"
#include "env/env.h"
#include "mip/mipwork.h"
#include "mipsets/mipsets.h"
#include "mirfixture.h"

using namespace tvk;
using tvktest::GenMip;
using tvktest::GenRand;

namespace {

// Fixed-charge network flow: node 0 supplies the demands of the others;
// a set-up binary opens each arc, x_a <= u_a y_a, the arcs beyond the
// spanning path two by two under one binary (so that the binaries stay
// few enough to enumerate). Node rows are inflow - outflow = d, or >= d
// for some demand nodes when mixed is set; flip writes the odd nodes as
// outflow - inflow = -d (<= -d), so that orienting them turns them round.
GenMip fcnet(int nodes, int arcs, uint64_t seed, bool mixed = false, bool flip = false) {
  GenRand r(seed);
  GenMip g;
  g.name = "fcnet" + std::to_string(nodes) + "x" + std::to_string(arcs) + "s" + std::to_string(seed);
  std::vector<double> d(nodes, 0.0);
  double total = 0;
  for (int v = 1; v < nodes; v++) total += d[v] = r.in(1, 9);
  d[0] = -total;
  std::vector<std::vector<int>> in(nodes), out(nodes);
  int last = -1;
  auto addarc = [&](int from, int to, double u, bool share) {
    int a = g.addcol(r.in(1, 5), 0, u, 'C');
    int y = share ? last : g.addcol(r.in(10, 60), 0, 1, 'B');
    last = y;
    g.addrow({a, y}, {1, -u}, '<', 0);
    out[from].push_back(a);
    in[to].push_back(a);
  };
  // A spanning path keeps every instance feasible.
  for (int v = 1; v < nodes; v++) addarc(v - 1, v, total, false);
  for (int k = nodes - 1; k < arcs; k++) {
    int from = r.in(0, nodes - 1), to = r.in(0, nodes - 2);
    if (to >= from) to++;
    addarc(from, to, std::min(total, static_cast<double>(r.in(3, 12))), (k - nodes) % 2 == 0);
  }
  for (int v = 0; v < nodes; v++) {
    std::vector<int> ind;
    std::vector<double> val;
    for (int a : in[v]) ind.push_back(a), val.push_back(1);
    for (int a : out[v]) ind.push_back(a), val.push_back(-1);
    char sense = mixed && v > 0 && r.in(0, 2) == 0 ? '>' : '=';
    if (flip && v % 2 == 1) {
      for (double &a : val) a = -a;
      g.addrow(ind, val, sense == '>' ? '<' : '=', -d[v]);
    } else {
      g.addrow(ind, val, sense, d[v]);
    }
  }
  return g;
}

// Capacitated facility location with a set-up binary per assignment:
// open y_f, serve x_fc <= d_c z_fc, sum_c x_fc <= U_f y_f, and every
// demand met (sum_f x_fc = d_c, or >= d_c when covering is set).
GenMip fcfacility(int facilities, int customers, uint64_t seed, bool covering) {
  GenRand r(seed);
  GenMip g;
  g.name = "fcfac" + std::to_string(facilities) + "x" + std::to_string(customers) + "s" + std::to_string(seed);
  std::vector<double> d(customers);
  double total = 0;
  for (int c = 0; c < customers; c++) total += d[c] = r.in(2, 9);
  std::vector<int> y(facilities);
  std::vector<std::vector<int>> x(facilities, std::vector<int>(customers));
  for (int f = 0; f < facilities; f++) y[f] = g.addcol(r.in(30, 90), 0, 1, 'B');
  for (int f = 0; f < facilities; f++)
    for (int c = 0; c < customers; c++) {
      x[f][c] = g.addcol(r.in(1, 6), 0, d[c], 'C');
      int z = g.addcol(r.in(2, 12), 0, 1, 'B');
      g.addrow({x[f][c], z}, {1, -d[c]}, '<', 0);
    }
  for (int f = 0; f < facilities; f++) {
    std::vector<int> ind(x[f]);
    std::vector<double> val(customers, 1.0);
    ind.push_back(y[f]);
    val.push_back(-std::ceil(total * r.in(6, 12) / 10.0));
    g.addrow(ind, val, '<', 0);
  }
  for (int c = 0; c < customers; c++) {
    std::vector<int> ind;
    for (int f = 0; f < facilities; f++) ind.push_back(x[f][c]);
    g.addrow(ind, std::vector<double>(facilities, 1.0), covering ? '>' : '=', d[c]);
  }
  return g;
}

}  // namespace

struct NetCutTest : MirTest {
  int ncuts = 0;
  WorkCounter wc{};
  std::vector<int32_t> vbbuf;
  VbChoice vb{};

  void prepare(const GenMip &gm, bool solve = true) {
    setup(gm, solve);
    addvubimpls();
    w->levels[LVL_NETWORK] = 1;
  }
  // The variable-bound choice of a cut round at the point.
  const VbChoice *choice() {
    const size_t nm = x.size();
    vbbuf.assign(2 * nm, -1);
    EXPECT_EQ(findbestimplbds(w, x.data(), vbbuf.data(), vbbuf.data() + nm, 0), 0);
    vb.lb = vbbuf.data();
    vb.ub = vbbuf.data() + nm;
    return &vb;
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
  template <class F> std::vector<MirCut> run(F sep) {
    ncuts = 0;
    wc = WorkCounter{};
    EXPECT_EQ(sep(), 0);
    std::vector<MirCut> cuts = queued();
    // Queued counts what was handed over; the queue drops repeats.
    EXPECT_GE(ncuts, static_cast<int>(cuts.size()));
    EXPECT_EQ(ncuts > 0, !cuts.empty());
    for (const MirCut &c : cuts) {
      EXPECT_EQ(c.type, 14);
      EXPECT_EQ(c.rank, 1);
    }
    return cuts;
  }
  std::vector<MirCut> flowcover() {
    return run([&] { return sepnetflowcover(node, w, x.data(), &ncuts, &wc); });
  }
  std::vector<MirCut> contract() {
    const VbChoice *v = choice();
    return run([&] { return sepnetcontract(node, w, x.data(), v, &ncuts, &wc); });
  }
  std::vector<MirCut> fccover(bool withvb = true) {
    const VbChoice *v = withvb ? choice() : nullptr;
    return run([&] { return sepfixchargecover(node, w, x.data(), v, &ncuts, &wc); });
  }

  // The least objective over the mixed-integer points of g, and the least
  // over those whose integer part meets every cut (cuts over integer
  // columns only): the integer columns enumerated, the rest by an LP.
  void optima(const std::vector<MirCut> &cuts, double *all, double *kept) {
    int n = g.cols();
    std::vector<int> ints;
    for (int j = 0; j < n; j++)
      if (g.vtype[j] != 'C') ints.push_back(j);
    for (const MirCut &c : cuts)
      for (int32_t j : c.ind) ASSERT_NE(g.vtype[j], 'C') << "a cover cut over a continuous column";
    tvktest::GenMip rel = g;
    rel.vtype.assign(n, 'C');
    TVKmodel *lp = tvktest::loadgen(env, rel);
    ASSERT_NE(lp, nullptr);
    TVKsetintparam(TVKgetenv(lp), "OutputFlag", 0);
    TVKsetintparam(TVKgetenv(lp), "Presolve", 0);
    *all = *kept = 1e100;
    std::vector<double> p(g.lb);
    for (;;) {
      for (int j : ints) {
        TVKsetdblattrelement(lp, "LB", j, p[j]);
        TVKsetdblattrelement(lp, "UB", j, p[j]);
      }
      EXPECT_EQ(TVKoptimize(lp), 0);
      int status = 0;
      TVKgetintattr(lp, "Status", &status);
      if (status == 2) {
        double v = 0;
        TVKgetdblattr(lp, "ObjVal", &v);
        *all = std::min(*all, v);
        bool meets = true;
        for (const MirCut &c : cuts) meets = meets && c.activity(p) <= c.rhs + 1e-9;
        if (meets) *kept = std::min(*kept, v);
      }
      size_t k = 0;
      for (; k < ints.size(); k++) {
        int j = ints[k];
        if (p[j] < g.ub[j]) {
          p[j] += 1;
          break;
        }
        p[j] = g.lb[j];
      }
      if (k == ints.size()) break;
    }
    TVKfreemodel(lp);
  }
};

TEST_F(NetCutTest, FlowCoversOfTreeSplitsHoldAtEveryFeasiblePoint) {
  int withcuts = 0;
  for (uint64_t seed = 1; seed <= 10; seed++) {
    GenMip gm = fcnet(5 + static_cast<int>(seed % 2), 15, seed, false, seed % 4 < 2);
    SCOPED_TRACE(gm.name);
    prepare(gm);
    std::vector<MirCut> cuts = flowcover();
    for (const MirCut &c : cuts) EXPECT_GT(c.activity(x), c.rhs + 1e-6) << "a cut that does not cut off the point";
    if (!cuts.empty()) {
      withcuts++;
      EXPECT_GT(checkvalid(cuts), 0);
    }
    EXPECT_EQ(w->levels[LVL_NETWORK], 1);
    EXPECT_GT(wc.work, 0.0);
    fresh();
  }
  EXPECT_GE(withcuts, 3);
}

TEST_F(NetCutTest, TooLittleNetworkWaitsOrSwitchesTheFamilyOff) {
  struct Case {
    const char *what;
    GenMip g;
    int level;  // the family's level after the call
  };
  std::vector<Case> cases = {
      {"nine switched arcs: the next round tries again", fcnet(6, 9, 3), 1},
      {"four node rows: off for the search", fcnet(4, 16, 3), 0},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    prepare(k.g);
    EXPECT_TRUE(flowcover().empty());
    EXPECT_EQ(w->levels[LVL_NETWORK], k.level);
    fresh();
  }
}

TEST_F(NetCutTest, FixedArcsNeverEnterAFlowCover) {
  // The same models with the flow of the first arc fixed at its value in
  // the relaxation: the column leaves the cut, its flow the right-hand side.
  int withcuts = 0;
  for (uint64_t seed = 1; seed <= 10; seed++) {
    GenMip gm = fcnet(5 + static_cast<int>(seed % 2), 15, seed);
    SCOPED_TRACE(gm.name);
    prepare(gm);
    DomainStore *d = w->bounds->global;
    d->lb[0] = d->ub[0] = x[0];
    g.lb[0] = g.ub[0] = x[0];
    std::vector<MirCut> cuts = flowcover();
    for (const MirCut &c : cuts) EXPECT_EQ(std::count(c.ind.begin(), c.ind.end(), 0), 0);
    if (!cuts.empty()) {
      withcuts++;
      EXPECT_GT(checkvalid(cuts), 0);
    }
    fresh();
  }
  EXPECT_GE(withcuts, 1);
}

TEST_F(NetCutTest, ContractedBalanceRowsHoldAtEveryFeasiblePoint) {
  int withcuts = 0;
  for (uint64_t seed = 1; seed <= 12; seed++) {
    GenMip gm = fcnet(4 + static_cast<int>(seed % 3), 9, seed, seed % 2 == 0, seed % 4 < 2);
    SCOPED_TRACE(gm.name);
    prepare(gm);
    std::vector<MirCut> cuts = contract();
    for (const MirCut &c : cuts) {
      EXPECT_GT(c.activity(x), c.rhs + 0.05);
      for (int32_t j : c.ind) EXPECT_EQ(g.vtype[j], 'B');
    }
    if (!cuts.empty()) {
      withcuts++;
      EXPECT_GT(checkvalid(cuts), 0);
    }
    fresh();
  }
  EXPECT_GE(withcuts, 3);
}

TEST_F(NetCutTest, BinaryRowsAreAddedOnlyWhenViolatedAfterStrengthening) {
  struct Case {
    const char *what;
    std::vector<double> point;  // y1, y2, y3
    std::vector<double> coefs;
    double rhs;
    bool added;
  };
  std::vector<Case> cases = {
      {"violated by 0.2", {0.6, 0.6, 0}, {1, 1, 0}, 1, true},
      {"violated by 0.04 only", {0.5, 0.54, 0}, {1, 1, 0}, 1, false},
      {"redundant over the bounds", {1, 1, 1}, {1, 1, 1}, 3, false},
      {"violated once its coefficients are tightened", {0.6, 0.6, 0}, {3, 3, 0}, 4, true},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    GenMip gm;
    for (int j = 0; j < 3; j++) gm.addcol(1, 0, 1, 'B');
    gm.addrow({0, 1}, {1, 1}, '<', 1);
    prepare(gm, false);
    setpoint(k.point);
    std::vector<int32_t> ind = {0, 1, 2};
    std::vector<double> val = k.coefs;
    std::vector<MirCut> cuts =
        run([&] { return addnetknapcut(node, 3, ind.data(), val.data(), x.data(), &ncuts, &wc, k.rhs); });
    EXPECT_EQ(cuts.size(), k.added ? 1u : 0u);
    for (const MirCut &c : cuts) EXPECT_GT(c.activity(x), c.rhs + 0.05);
    if (!cuts.empty()) {
      EXPECT_GT(checkvalid(cuts), 0);
    }
    fresh();
  }
}

TEST_F(NetCutTest, FixedChargeCoversKeepTheOptimum) {
  int withcuts = 0;
  for (uint64_t seed = 1; seed <= 12; seed++) {
    GenMip gm = fcfacility(2 + static_cast<int>(seed % 2), 3, seed, seed % 3 == 0);
    SCOPED_TRACE(gm.name);
    prepare(gm);
    std::vector<MirCut> cuts = fccover();
    for (const MirCut &c : cuts) EXPECT_GT(c.activity(x), c.rhs + 0.05);
    if (!cuts.empty()) {
      withcuts++;
      double all = 0, kept = 0;
      optima(cuts, &all, &kept);
      EXPECT_LT(all, 1e99);
      EXPECT_NEAR(kept, all, 1e-6 * (1 + std::fabs(all)));
    }
    fresh();
  }
  EXPECT_GE(withcuts, 4);
}

TEST_F(NetCutTest, CoverOfGeneralIntegersBoundsByTheirUpperBounds) {
  // w + x <= u_w with flow x <= 10 y: w at its upper bound leaves no flow,
  // so y may be 0. For w in [0, 3] the cut is w + y <= 3; the count of
  // cover items (1) would cut off the optimum w = 3, y = 0.
  struct Case {
    const char *what;
    char type;
    double ub;
    std::vector<double> point;  // w, x, y
  };
  std::vector<Case> cases = {
      {"binary item", 'B', 1, {0.4, 0.6, 0.9}},
      {"general integer item", 'I', 3, {2.5, 0.5, 0.9}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    GenMip gm;
    int wv = gm.addcol(-1, 0, k.ub, k.type), xv = gm.addcol(0, 0, 10, 'C'), y = gm.addcol(1, 0, 1, 'B');
    gm.addrow({wv, xv}, {1, 1}, '<', k.ub);
    gm.addrow({xv, y}, {1, -10}, '<', 0);
    prepare(gm, false);
    setpoint(k.point);
    std::vector<MirCut> cuts = fccover(false);
    ASSERT_EQ(cuts.size(), 1u);
    std::vector<double> coef(gm.cols(), 0.0);
    for (size_t t = 0; t < cuts[0].ind.size(); t++) coef[cuts[0].ind[t]] += cuts[0].val[t];
    EXPECT_NEAR(coef[wv], 1.0, 1e-9);
    EXPECT_NEAR(coef[y], 1.0, 1e-9);
    EXPECT_EQ(coef[xv], 0.0);
    EXPECT_NEAR(cuts[0].rhs, k.ub, 1e-9);
    double all = 0, kept = 0;
    optima(cuts, &all, &kept);
    EXPECT_NEAR(all, -k.ub, 1e-9);
    EXPECT_NEAR(kept, all, 1e-9);
    fresh();
  }
}

TEST_F(NetCutTest, CoversThatDoNotFillTheRoomExactlyGiveNoCut) {
  struct Case {
    const char *what;
    double cap;                 // right-hand side of w1 + w2 + x <= cap
    std::vector<double> point;  // w1, w2, x, y
  };
  std::vector<Case> cases = {
      {"exact fill by both items", 2, {0.8, 0.7, 0.5, 0.9}},
      {"overshoot: the second item passes the room", 1.5, {0.8, 0.7, 0.5, 0.9}},
      {"binary of the arc below 0.05", 2, {0.8, 0.7, 0.4, 0.04}},
      {"binary not above the cover's slack", 2, {0.6, 0.6, 0.5, 0.8}},
  };
  for (size_t t = 0; t < cases.size(); t++) {
    const Case &k = cases[t];
    SCOPED_TRACE(k.what);
    GenMip gm;
    int w1 = gm.addcol(-1, 0, 1, 'B'), w2 = gm.addcol(-1, 0, 1, 'B'), xv = gm.addcol(0, 0, 10, 'C'),
        y = gm.addcol(1, 0, 1, 'B');
    gm.addrow({w1, w2, xv}, {1, 1, 1}, '<', k.cap);
    gm.addrow({xv, y}, {1, -10}, '<', 0);
    prepare(gm, false);
    setpoint(k.point);
    std::vector<MirCut> cuts = fccover(false);
    EXPECT_EQ(cuts.size(), t == 0 ? 1u : 0u) << "the first case must cut for the others to mean anything";
    fresh();
  }
}

TEST_F(NetCutTest, RelaxedRowsUseTheBoundThatLowersTheirTerm) {
  // 2 x1 + x2 <= 6 with x1 <= 3 z recorded as a variable bound and the flow
  // x2 <= 6 y of a fixed charge y; demand x1 + x2 >= 4. The optimum opens
  // both (x1 = x2 = 2). Replacing 2 x1 by its upper bound 6 z would read
  // the row as 6 z + x2 <= 6, whose cover z "forces" x2 to 0 and cuts that
  // optimum off; only a bound that lowers the term keeps the row valid.
  GenMip gm;
  int x1 = gm.addcol(-3, 0, 3, 'C'), x2 = gm.addcol(1, 0, 6, 'C'), z = gm.addcol(1, 0, 1, 'B'),
      y = gm.addcol(1, 0, 1, 'B');
  gm.addrow({x1, x2}, {2, 1}, '<', 6);
  gm.addrow({x1, x2}, {1, 1}, '>', 4);
  gm.addrow({x1, z}, {1, -3}, '<', 0);
  gm.addrow({x2, y}, {1, -6}, '<', 0);
  setup(gm, false);
  modelbounds();  // propagation would fix y at 1 and leave no fixed charge
  ASSERT_EQ(addimplbd(w, z, 0, x1, '<', 0.0), 0);
  setpoint({2, 2, 0.7, 0.9});
  std::vector<MirCut> cuts = fccover();
  double all = 0, kept = 0;
  optima(cuts, &all, &kept);
  EXPECT_NEAR(all, -2.0, 1e-9);
  EXPECT_NEAR(kept, all, 1e-9);
}
