// Fixed-charge networks and cycle dominance: which models keep a network
// and how its columns are marked, the node rules on hand-made networks
// (a cycle of open arcs prunes, an arc closing one is switched off or the
// exchange prunes, the arcs around a branched arc), a check by enumeration
// that no node rule removes an optimal design with the fewest open arcs,
// and generated grids solved to the same optimum with and without dual
// reductions.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "mip/cycledom.h"
#include "mipfixture.h"
#include "mipgen.h"
#include "mipsets/mipsets.h"

using namespace tvk;
using tvktest::GenMip;
using tvktest::GenRand;

namespace {

struct Arc {
  int t, h;            // tail and head node
  double c, f, U, ub;  // flow cost, fixed cost, switch coefficient, flow upper bound
};

// Balance rows sum(out) - sum(in) (sense, rhs) per node, then one switch
// row x - U z <= 0 per arc. Columns: the flows, then the switches.
struct Net {
  std::string sense;
  std::vector<double> rhs;
  std::vector<Arc> arcs;

  GenMip mip() const {
    GenMip g;
    g.name = "fcnf";
    int A = static_cast<int>(arcs.size());
    for (const Arc &a : arcs) g.addcol(a.c, 0, a.ub, 'C');
    for (const Arc &a : arcs) g.addcol(a.f, 0, 1, 'B');
    for (size_t i = 0; i < sense.size(); i++) {
      std::vector<int> ind;
      std::vector<double> val;
      for (int k = 0; k < A; k++) {
        if (arcs[k].t == static_cast<int>(i)) ind.push_back(k), val.push_back(1);
        if (arcs[k].h == static_cast<int>(i)) ind.push_back(k), val.push_back(-1);
      }
      g.addrow(ind, val, sense[i], rhs[i]);
    }
    for (int k = 0; k < A; k++) g.addrow({k, A + k}, {1, -arcs[k].U}, '<', 0);
    return g;
  }
};

// Nodes 0 and 3 supply up to 5, node 1 passes flow on, node 2 takes 5.
// Arcs 0: 0->1, 1: 1->2, 2: 0->2 form a triangle; 3: 3->1, 4: 3->2.
Net base(double U = 100) {
  Net n;
  n.sense = "<==<";
  n.rhs = {5, 0, -5, 5};
  n.arcs = {{0, 1, 1, 1, U, U}, {1, 2, 1, 1, U, U}, {0, 2, 1, 1, U, U}, {3, 1, 1, 1, U, U}, {3, 2, 1, 1, U, U}};
  return n;
}

struct CycleDomTest : MipTest {
  MipWork *mip = nullptr;
  MipRelax rel{};
  WorkCounter counter{};
  std::vector<NodeHandle *> leaves;
  int A = 0;

  void TearDown() override {
    clearnodes();
    MipTest::TearDown();
  }
  void clearnodes() {
    for (NodeHandle *h : leaves) releasenode(E(mip), h, nullptr, 0);
    leaves.clear();
    if (mip && mip->root && mip->root->refs == 0) releasenode(E(mip), mip->root, nullptr, 0);
    if (mip) mip->root = nullptr;
  }
  // The record over the network with its global store, and the detection.
  const FlowNetwork *build(const Net &net) {
    clearnodes();
    A = static_cast<int>(net.arcs.size());
    TVKmodel *h = tvktest::loadgen(env, net.mip());
    EXPECT_NE(h, nullptr);
    owned.push_back(h);
    mip = record(h);
    EXPECT_NE(mip, nullptr);
    workcounterinit(&counter, 0);
    EXPECT_EQ(newboundset(mip, &counter), 0);
    rel.mip = mip;
    rel.loadednode = -1e9;
    EXPECT_EQ(detectflownetwork(mip, &counter), 0);
    return mip->flownet;
  }
  // A child of the record's root with switch k fixed to fix[k] (0, 1, or
  // -1 free); branched >= 0 makes it the child of branching that switch up.
  NodeHandle *node(const std::vector<int> &fix, int branched = -1) {
    if (!mip->root) {
      NodeHandle *root = nullptr;
      EXPECT_EQ(createnode(nullptr, mip, &root), 0);
      mip->root = root;
    }
    NodeHandle *c = nullptr;
    EXPECT_EQ(createnode(mip->root, mip, &c), 0);
    EXPECT_EQ(buildnodebounds(c, &rel, nullptr), 0);
    for (int k = 0; k < A; k++) {
      if (fix[k] == 0) c->data->ub[A + k] = 0;
      if (fix[k] == 1) c->data->lb[A + k] = 1;
    }
    if (branched >= 0) {
      c->data->branchcol = A + branched;
      c->data->branchdir = '>';
    }
    c->data->status = NODE_OPEN;
    leaves.push_back(c);
    return c;
  }
  int run(NodeHandle **c) {
    NodeHandle *old = *c;
    int rc = cycledominance(c, &rel, &counter);
    for (NodeHandle *&h : leaves)
      if (h == old) h = *c;
    return rc;
  }
  // The switches whose upper bound is 0 at the node.
  std::vector<int> closed(NodeHandle *c) {
    std::vector<int> out;
    for (int k = 0; k < A; k++)
      if (c->data->ub[A + k] < 0.5) out.push_back(k);
    return out;
  }
};

}  // namespace

// The base network keeps its structure: switches pair with their arcs,
// every arc is uncapacitated, balance rows are oriented so that each arc
// leaves its tail and enters its head.
TEST_F(CycleDomTest, BaseNetworkIsKeptAndOriented) {
  Net net = base();
  const FlowNetwork *F = build(net);
  ASSERT_NE(F, nullptr);
  EXPECT_EQ(F->arccount, 5);
  for (int k = 0; k < 5; k++) {
    EXPECT_EQ(F->colmark[k], FLOWCOL_UNCAPARC) << k;
    EXPECT_EQ(F->colmark[5 + k], FLOWCOL_SWITCH) << k;
    EXPECT_EQ(F->arcbin[k], 5 + k);
    EXPECT_EQ(F->arcbin[5 + k], k);
    EXPECT_EQ(F->rowtag[4 + k], 5 + k);
    EXPECT_EQ(F->tail[k], net.arcs[k].t) << k;
    EXPECT_EQ(F->head[k], net.arcs[k].h) << k;
    // Arc 1 is bounded by the demand of node 2, the others by a supply.
    EXPECT_NEAR(F->flowbound[k], 5, 1e-9) << k;
  }
}

// Models that keep no network, and the boundary just past each limit.
TEST_F(CycleDomTest, SmallOrMostlyCapacitatedModelsKeepNone) {
  struct Case {
    const char *what;
    Net net;
    bool kept;
  };
  Net four = base();
  four.arcs.pop_back();
  // A fifth switch whose row holds a column with two entries: no arc.
  Net fourarcs = four;
  // Capacities that bind (1 and 1.5 through node 1) leave arc 4, then arcs
  // 2 and 4, uncapacitated: one and two arcs of 10 columns.
  Net cap1 = base(), cap2 = base();
  std::vector<double> caps1 = {1, 1.5, 1, 1, 100}, caps2 = {1, 1.5, 100, 1, 100};
  for (int k = 0; k < 5; k++) {
    cap1.arcs[k].U = cap1.arcs[k].ub = caps1[k];
    cap2.arcs[k].U = cap2.arcs[k].ub = caps2[k];
  }
  std::vector<Case> cases = {{"four switches", four, false}, {"one uncapacitated arc", cap1, false},
                             {"two uncapacitated arcs", cap2, true}, {"base", base(), true}};
  for (const Case &c : cases) {
    const FlowNetwork *F = build(c.net);
    EXPECT_EQ(F != nullptr, c.kept) << c.what;
  }
  // Five switches, four arcs: the fifth switch row bounds a column that
  // also enters a balance row only once.
  GenMip g = fourarcs.mip();
  int y = g.addcol(0, 0, 10, 'C'), z = g.addcol(1, 0, 1, 'B');
  g.rows[0].ind.push_back(y);
  g.rows[0].val.push_back(1);
  g.addrow({y, z}, {1, -10}, '<', 0);
  TVKmodel *h = tvktest::loadgen(env, g);
  ASSERT_NE(h, nullptr);
  owned.push_back(h);
  clearnodes();
  mip = record(h);
  ASSERT_NE(mip, nullptr);
  ASSERT_EQ(newboundset(mip, &counter), 0);
  ASSERT_EQ(detectflownetwork(mip, &counter), 0);
  EXPECT_EQ(mip->flownet, nullptr);
}

// An arc column entering both its balance rows in the same direction of
// the orientation is rejected; an arc whose switch coefficient is below
// what its rows allow keeps its capacity, also with an infinite upper bound.
TEST_F(CycleDomTest, MisdirectedArcRejectedAndSwitchCapacityCounts) {
  Net net = base();
  net.arcs[4].ub = 1e30;
  net.arcs[4].U = 2;
  Net wrong = net;
  wrong.arcs.push_back({0, 1, 1, 1, 100, 100});
  GenMip g = wrong.mip();
  // Arc 5 enters node 1 with +1 like an arc leaving it.
  for (size_t k = 0; k < g.rows[1].ind.size(); k++)
    if (g.rows[1].ind[k] == 5) g.rows[1].val[k] = 1;
  TVKmodel *h = tvktest::loadgen(env, g);
  ASSERT_NE(h, nullptr);
  owned.push_back(h);
  mip = record(h);
  ASSERT_NE(mip, nullptr);
  ASSERT_EQ(newboundset(mip, &counter), 0);
  ASSERT_EQ(detectflownetwork(mip, &counter), 0);
  const FlowNetwork *F = mip->flownet;
  ASSERT_NE(F, nullptr);
  EXPECT_EQ(F->colmark[5], FLOWCOL_REJECTED);
  EXPECT_EQ(F->arcbin[6 + 5], -1);
  EXPECT_EQ(F->arccount, 5);
  EXPECT_EQ(F->colmark[4], FLOWCOL_ARC);
  EXPECT_EQ(F->colmark[3], FLOWCOL_UNCAPARC);
}

// Moving flow around a cycle by the amount on a continuous arc would make
// integer flows fractional: integer arcs join a network only when all its
// arcs are integer.
TEST_F(CycleDomTest, IntegerArcsOnlyInAllIntegerNetworks) {
  for (bool allinteger : {false, true}) {
    Net net = base();
    net.arcs.push_back({3, 2, 1, 1, 100, 100});
    GenMip g = net.mip();
    for (int k = 0; k < 6; k++)
      if (allinteger || k == 3) g.vtype[k] = 'I';
    TVKmodel *h = tvktest::loadgen(env, g);
    ASSERT_NE(h, nullptr);
    owned.push_back(h);
    mip = record(h);
    ASSERT_NE(mip, nullptr);
    ASSERT_EQ(newboundset(mip, &counter), 0);
    ASSERT_EQ(detectflownetwork(mip, &counter), 0);
    const FlowNetwork *F = mip->flownet;
    ASSERT_NE(F, nullptr) << allinteger;
    EXPECT_EQ(F->arccount, allinteger ? 6 : 5);
    EXPECT_EQ(F->colmark[3], allinteger ? FLOWCOL_UNCAPARC : FLOWCOL_OTHER);
    EXPECT_EQ(F->arcbin[6 + 3], allinteger ? 3 : -1);
  }
}

// Three open uncapacitated arcs forming a triangle prune the node; with two
// of them open the node stays.
TEST_F(CycleDomTest, OpenTrianglePrunes) {
  ASSERT_NE(build(base()), nullptr);
  NodeHandle *c = node({1, 1, 1, -1, -1});
  ASSERT_EQ(run(&c), 0);
  EXPECT_EQ(c->data->status, NODE_INFEASIBLE);
  NodeHandle *d = node({1, -1, 1, -1, -1});
  ASSERT_EQ(run(&d), 0);
  EXPECT_EQ(d->data->status, NODE_OPEN);
}

// With 0->1->2 open, the free arc 0->2 closes a cycle: its switch goes to 0
// unless opening it and emptying the path is strictly cheaper, which
// prunes the node.
TEST_F(CycleDomTest, ClosingArcSwitchedOffOrExchangePrunes) {
  struct Case {
    const char *what;
    double c2, f2, f01;  // cost and fixed cost of 0->2, fixed cost of the path arcs
    bool prunes;
  } cases[] = {
      {"path fixed costs below the arc's", 1, 10, 1, false},
      {"cheaper direct arc", 1, 1, 5, true},
      // At most 5 units reach node 2, each dearer by 1 on the direct arc.
      {"direct arc dearer in flow cost", 3, 1, 7, true},
      {"flow cost eats the saving", 3, 1, 6, false},
      {"equal fixed costs, no flow saving", 2, 1, 1, false},
  };
  for (const Case &k : cases) {
    Net net = base();
    net.arcs[2].c = k.c2;
    net.arcs[2].f = k.f2;
    net.arcs[0].f = net.arcs[1].f = k.f01;
    ASSERT_NE(build(net), nullptr);
    NodeHandle *c = node({1, 1, -1, -1, -1});
    ASSERT_EQ(run(&c), 0);
    if (k.prunes) {
      EXPECT_EQ(c->data->status, NODE_INFEASIBLE) << k.what;
    } else {
      EXPECT_EQ(c->data->status, NODE_OPEN) << k.what;
      EXPECT_EQ(closed(c), std::vector<int>{2}) << k.what;
      EXPECT_EQ(c->nfix0, 1) << k.what;
    }
  }
}

// Branching arc 0->1 up with 1->2 and 0->2 free: the exchange decides which
// of the two free arcs of the triangle goes, or neither.
TEST_F(CycleDomTest, BranchedArcSwitchesOffTheLosingArc) {
  struct Case {
    const char *what;
    double c[3], f[3];
    std::vector<int> closed;
  } cases[] = {
      {"detour cheap, direct fixed cost high", {1, 1, 1}, {1, 1, 10}, {2}},
      {"direct arc cheap in flow and fixed cost", {5, 5, 1}, {10, 10, 1}, {1}},
      {"no strict gain either way", {1, 1, 2}, {5, 5, 5}, {}},
  };
  for (const Case &k : cases) {
    Net net = base();
    for (int a = 0; a < 3; a++) net.arcs[a].c = k.c[a], net.arcs[a].f = k.f[a];
    ASSERT_NE(build(net), nullptr);
    NodeHandle *c = node({1, -1, -1, -1, -1}, 0);
    ASSERT_EQ(run(&c), 0);
    EXPECT_EQ(c->data->status, NODE_OPEN) << k.what;
    EXPECT_EQ(closed(c), k.closed) << k.what;
    // Without the branching mark only the forest rules run: nothing closes.
    NodeHandle *d = node({1, -1, -1, -1, -1});
    ASSERT_EQ(run(&d), 0);
    EXPECT_TRUE(closed(d).empty()) << k.what;
  }
}

namespace {

// A random network on a few nodes: two supplies, demands elsewhere, arcs
// with random costs and capacities (some binding).
Net randomnet(uint64_t seed) {
  GenRand r(seed);
  Net n;
  int nodes = 4 + r.in(0, 1);
  n.sense.assign(static_cast<size_t>(nodes), '=');
  n.rhs.assign(static_cast<size_t>(nodes), 0);
  n.sense[0] = n.sense[1] = '<';
  n.rhs[0] = r.in(4, 8);
  n.rhs[1] = r.in(4, 8);
  n.rhs[nodes - 1] = -r.in(2, 4);
  n.rhs[nodes - 2] = -r.in(1, 3);
  int arcs = 7;
  for (int k = 0; k < arcs; k++) {
    int t = r.in(0, nodes - 2), h = r.in(t + 1, nodes - 1);
    double U = r.in(0, 1) == 0 ? r.in(1, 3) : 20;
    n.arcs.push_back({t, h, static_cast<double>(r.in(0, 4)), static_cast<double>(r.in(0, 6)), U, U});
  }
  return n;
}

// The cost of every switch pattern (bit k: arc k open) by an LP over the
// flows; 1e100 when infeasible.
std::vector<double> patterncosts(TVKenv *env, const GenMip &g, int A) {
  GenMip lp = g;
  lp.vtype.assign(g.cols(), 'C');
  TVKmodel *m = tvktest::loadgen(env, lp);
  std::vector<double> cost;
  if (!m) return cost;
  TVKsetintparam(TVKgetenv(m), "OutputFlag", 0);
  for (int p = 0; p < (1 << A); p++) {
    for (int k = 0; k < A; k++) {
      double v = (p >> k) & 1;
      TVKsetdblattrelement(m, "LB", A + k, v);
      TVKsetdblattrelement(m, "UB", A + k, v);
    }
    int status = 0;
    double z = 1e100;
    if (!TVKoptimize(m) && !TVKgetintattr(m, "Status", &status) && status == 2) TVKgetdblattr(m, "ObjVal", &z);
    cost.push_back(z);
  }
  TVKfreemodel(m);
  return cost;
}

}  // namespace

// On random networks, every node of every pattern of fixed and free
// switches (and each branched arc) keeps every optimal design with the
// fewest open arcs that it holds, and is not pruned while it holds one.
TEST_F(CycleDomTest, NoRuleRemovesAnOptimalDesignWithFewestOpenArcs) {
  int kept = 0, changed = 0;
  for (uint64_t seed = 1; seed <= 12; seed++) {
    Net net = randomnet(seed);
    const FlowNetwork *F = build(net);
    if (!F) continue;
    kept++;
    std::vector<double> cost = patterncosts(env, net.mip(), A);
    ASSERT_EQ(static_cast<int>(cost.size()), 1 << A);
    double best = 1e100;
    for (double v : cost) best = std::min(best, v);
    if (best >= 1e100) continue;
    int fewest = A + 1;
    for (int p = 0; p < (1 << A); p++)
      if (cost[p] <= best + 1e-7) fewest = std::min(fewest, __builtin_popcount(p));
    std::vector<int> canon;
    for (int p = 0; p < (1 << A); p++)
      if (cost[p] <= best + 1e-7 && __builtin_popcount(p) == fewest) canon.push_back(p);
    int total = 1;
    for (int k = 0; k < A; k++) total *= 3;
    for (int code = 0; code < total; code++) {
      std::vector<int> fix(A);
      for (int k = 0, v = code; k < A; k++, v /= 3) fix[k] = v % 3 - 1;
      for (int br = -1; br < A; br++) {
        if (br >= 0 && fix[br] != 1) continue;
        NodeHandle *c = node(fix, br);
        ASSERT_EQ(run(&c), 0);
        bool holds = false;
        for (int p : canon) {
          bool in = true;
          for (int k = 0; k < A && in; k++) in = fix[k] < 0 || fix[k] == ((p >> k) & 1);
          if (!in) continue;
          holds = true;
          for (int k = 0; k < A; k++) {
            int v = (p >> k) & 1;
            EXPECT_TRUE(c->data->lb[A + k] <= v && v <= c->data->ub[A + k])
                << "seed " << seed << " node " << code << " branched " << br << " pattern " << p << " arc " << k;
          }
        }
        if (holds) {
          EXPECT_NE(c->data->status, NODE_INFEASIBLE) << "seed " << seed << " node " << code;
        }
        changed += c->data->status == NODE_INFEASIBLE || !closed(c).empty();
        clearnodes();
      }
    }
  }
  // The check means something only when networks were kept and the rules
  // acted on some nodes.
  EXPECT_GT(kept, 3);
  EXPECT_GT(changed, 100);
}

namespace {

// A grid of transshipment nodes fed by sources and drained by sinks, each
// source and sink linked to several grid nodes by uncapacitated arcs; grid
// arcs both ways with random capacities, some of them binding and some with
// an infinite upper bound behind a binding switch coefficient.
Net gridnet(int rows, int cols, int sources, int sinks, uint64_t seed) {
  GenRand r(seed);
  Net n;
  int G = rows * cols;
  n.sense.assign(static_cast<size_t>(G), '=');
  n.rhs.assign(static_cast<size_t>(G), 0);
  double supply = 0;
  std::vector<int> demand;
  for (int k = 0; k < sinks; k++) demand.push_back(r.in(3, 9)), supply += demand.back();
  double each = std::ceil(1.5 * supply / sources);
  for (int s = 0; s < sources; s++) {
    n.sense.push_back('<');
    n.rhs.push_back(each);
  }
  for (int k = 0; k < sinks; k++) {
    n.sense.push_back('=');
    n.rhs.push_back(-demand[k]);
  }
  auto grid = [&](int i, int j) { return i * cols + j; };
  for (int i = 0; i < rows; i++)
    for (int j = 0; j < cols; j++)
      for (int d = 0; d < 2; d++) {
        int i2 = i + (d == 0), j2 = j + (d == 1);
        if (i2 >= rows || j2 >= cols) continue;
        for (int way = 0; way < 2; way++) {
          double U = r.in(0, 1) == 0 ? r.in(2, 6) : supply;
          double ub = U < supply && r.in(0, 1) ? 1e30 : U;
          int a = grid(i, j), b = grid(i2, j2);
          n.arcs.push_back({way ? b : a, way ? a : b, static_cast<double>(r.in(1, 5)),
                            static_cast<double>(r.in(20, 80)), U, ub});
        }
      }
  for (int s = 0; s < sources; s++)
    for (int k = 0; k < 4; k++)
      n.arcs.push_back({G + s, grid(r.in(0, rows - 1), r.in(0, 1)), static_cast<double>(r.in(0, 3)), static_cast<double>(r.in(5, 20)),
                        each, each});
  for (int t = 0; t < sinks; t++)
    for (int k = 0; k < 4; k++)
      n.arcs.push_back({grid(r.in(0, rows - 1), cols - 1 - r.in(0, 1)), G + sources + t, static_cast<double>(r.in(0, 3)),
                        static_cast<double>(r.in(5, 20)), static_cast<double>(demand[t]),
                        static_cast<double>(demand[t])});
  return n;
}

double solvewith(TVKenv *env, const GenMip &g, int dualreductions, int cuts, int *status) {
  TVKmodel *m = tvktest::loadgen(env, g);
  double z = 1e100;
  *status = -1;
  if (!m) return z;
  TVKenv *e = TVKgetenv(m);
  if (!TVKsetintparam(e, "OutputFlag", 0) && !TVKsetintparam(e, "Threads", 1) &&
      !TVKsetintparam(e, "DualReductions", dualreductions) && !TVKsetintparam(e, "Cuts", cuts) && !TVKoptimize(m) &&
      !TVKgetintattr(m, "Status", status) && *status == 2)
    TVKgetdblattr(m, "ObjVal", &z);
  TVKfreemodel(m);
  return z;
}

}  // namespace

// Generated grids of at least 100 columns keep a network, and solve with
// dual reductions on (cycle dominance at the nodes) to the optimum found
// with them off: with the default settings, and without cuts so that the
// search branches and the node rules act.
TEST_F(CycleDomTest, GridsSolveToTheSameOptimumWithAndWithoutDualReductions) {
  for (uint64_t seed = 1; seed <= 6; seed++) {
    Net net = gridnet(4, 5, 3, 3, seed);
    GenMip g = net.mip();
    ASSERT_GE(g.cols(), 100);
    EXPECT_NE(build(net), nullptr) << seed;
    int s0 = 0;
    double off = solvewith(env, g, 0, -1, &s0);
    ASSERT_EQ(s0, 2) << seed;
    for (int cuts : {-1, 0}) {
      int s1 = 0;
      double on = solvewith(env, g, 1, cuts, &s1);
      ASSERT_EQ(s1, 2) << seed;
      EXPECT_NEAR(on, off, 1e-6 * std::max(1.0, std::fabs(off))) << "seed " << seed << " cuts " << cuts;
    }
  }
}
