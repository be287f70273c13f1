// The network simplex against the ordinary simplex on generated
// min-cost-flow problems, on hand-solved networks, and on the statuses it
// decides itself; and the LP entry that hands network LPs to it.
#include <algorithm>

#include "env/env.h"
#include "lp/solrec.h"
#include "lp/sopt.h"
#include "lp/variants.h"
#include "netfixture.h"
#include "runtime/malloc.h"
#include "runtime/vtime.h"

namespace {

struct NetRun {
  int rc = -1;
  int outcome = 0;
  std::vector<int> basis;
  std::vector<double> x;
  double iters = 0;  // simplex iteration count the model's record carries afterwards
};

struct NetSimplex : NetFixture {
  // The network simplex called on the model, timed (or untimed: no work
  // counted, no periodic checks).
  NetRun run(TVKmodel *h, bool timed = true) {
    NetRun r;
    tvk::Model *model = M(h);
    int len = model->pdata->numvars + model->pdata->numconstrs;
    tvk::WorkCounter c;
    tvk::workcounterinit(&c, 1);
    int *b = nullptr;
    double *x = nullptr;
    r.rc = tvk::networksimplex(model, timed ? &c : nullptr, &r.outcome, &b, &x);
    if (b) r.basis.assign(b, b + len);
    if (x) r.x.assign(x, x + len);
    tvk::envfree(model->env, b);
    tvk::envfree(model->env, x);
    if (model->solquality) r.iters = model->solquality->itercount;
    return r;
  }

  // The optimum of the ordinary dual simplex on a fresh copy.
  double reference(const Net &g) {
    TVKmodel *h = loadnet(g);
    EXPECT_EQ(TVKsetintparam(menv(h), "NetworkAlg", 0), 0);
    EXPECT_EQ(TVKsetintparam(menv(h), "Method", 1), 0);
    EXPECT_EQ(TVKoptimize(h), 0);
    EXPECT_EQ(intattr(h, "Status"), TVK_OPTIMAL);
    return dblattr(h, "ObjVal");
  }

  static int intattr(TVKmodel *h, const char *name) {
    int v = -1;
    EXPECT_EQ(TVKgetintattr(h, name, &v), 0) << name;
    return v;
  }
  static double dblattr(TVKmodel *h, const char *name) {
    double v = 0;
    EXPECT_EQ(TVKgetdblattr(h, name, &v), 0) << name;
    return v;
  }
  static std::vector<double> dbls(TVKmodel *h, const char *name, int len) {
    std::vector<double> v(len);
    EXPECT_EQ(TVKgetdblattrarray(h, name, 0, len, v.data()), 0) << name;
    return v;
  }
};

struct Generated {
  const char *what;
  Net g;
};

std::vector<Generated> generated() {
  std::mt19937 rng(20261227);
  std::vector<Generated> out;
  out.push_back({"transportation 6 x 9", transportation(rng, 6, 9)});
  out.push_back({"transportation 15 x 4", transportation(rng, 15, 4)});
  out.push_back({"assignment 8", assignment(rng, 8)});
  out.push_back({"assignment 20", assignment(rng, 20)});
  out.push_back({"shortest path 30 nodes", shortestpath(rng, 30, 90)});
  out.push_back({"shortest path 120 nodes", shortestpath(rng, 120, 500)});
  out.push_back({"lower bounds 12 nodes", lowerbounded(rng, 12, 40)});
  out.push_back({"lower bounds 60 nodes", lowerbounded(rng, 60, 300)});
  return out;
}

bool near(double a, double b, double tol = 1e-6) { return std::fabs(a - b) <= tol * (1 + std::fabs(b)); }

TEST_F(NetSimplex, GeneratedFlowProblemsReachTheSimplexOptimum) {
  for (const Generated &c : generated()) {
    SCOPED_TRACE(c.what);
    const Net &g = c.g;
    int n = static_cast<int>(g.arcs.size()), m = g.nodes;
    double best = reference(g);
    TVKmodel *h = loadnet(g);
    NetRun r = run(h);
    ASSERT_EQ(r.rc, 0);
    ASSERT_EQ(r.outcome, TVK_OPTIMAL);
    ASSERT_EQ(r.basis.size(), static_cast<size_t>(n + m));
    expectbasis(r.basis.data(), n, m);
    double z = 0;
    expectfeasibleflow(g, r.x.data(), &z);
    EXPECT_TRUE(near(z, best)) << z << " vs " << best;
    // Untimed, the same pivots give the same tree.
    TVKmodel *untimed = loadnet(g);
    NetRun u = run(untimed, false);
    ASSERT_EQ(u.outcome, TVK_OPTIMAL);
    EXPECT_EQ(u.basis, r.basis);
    EXPECT_EQ(u.iters, r.iters);
    // The basis finishes in the primal simplex without further pivots.
    tvk::WorkCounter wc;
    tvk::workcounterinit(&wc, 1);
    ASSERT_EQ(tvk::runsimplex(M(h), 0, r.basis.data(), r.basis.data() + n, nullptr, nullptr, nullptr, nullptr, &wc),
              0);
    EXPECT_EQ(M(h)->status, TVK_OPTIMAL);
    EXPECT_EQ(M(h)->solquality->itercount - r.iters, 0.0);
    EXPECT_TRUE(near(dblattr(h, "ObjVal"), best));
  }
}

// The LP entry hands a network LP to the network simplex (by itself for
// the primal simplex, or when asked) and finishes with the simplex: the
// optimum, a feasible flow and duals whose reduced costs fit the flow.
TEST_F(NetSimplex, TheLpEntryFinishesWithDualsThatFitTheFlow) {
  struct Setting {
    const char *what;
    int method, presolve, networkalg;
  } settings[] = {
      {"automatic, primal, no presolve", 0, 0, -1},
      {"asked for, dual, no presolve", 1, 0, 1},
      {"automatic, primal, presolve", 0, -1, -1},
  };
  std::vector<Generated> cases = generated();
  for (const Setting &s : settings) {
    for (const Generated &c : cases) {
      SCOPED_TRACE(std::string(s.what) + ", " + c.what);
      const Net &g = c.g;
      int n = static_cast<int>(g.arcs.size()), m = g.nodes;
      double best = reference(g);
      TVKmodel *h = loadnet(g);
      ASSERT_EQ(TVKsetintparam(menv(h), "Method", s.method), 0);
      ASSERT_EQ(TVKsetintparam(menv(h), "Presolve", s.presolve), 0);
      ASSERT_EQ(TVKsetintparam(menv(h), "NetworkAlg", s.networkalg), 0);
      ASSERT_EQ(TVKoptimize(h), 0);
      ASSERT_EQ(intattr(h, "Status"), TVK_OPTIMAL);
      EXPECT_TRUE(near(dblattr(h, "ObjVal"), best));
      std::vector<double> x = dbls(h, "X", n), pi = dbls(h, "Pi", m);
      double z = 0;
      expectfeasibleflow(g, x.data(), &z);
      EXPECT_TRUE(near(z, best));
      expectdualsigns(g, x.data(), pi.data());
    }
  }
}

// A maximised assignment: the network simplex works on the costs in
// minimisation form, and the LP entry reports the maximum.
TEST_F(NetSimplex, AMaximisedAssignmentReachesTheMaximum) {
  std::mt19937 rng(5);
  Net g = assignment(rng, 9);
  double best = 0;
  {
    TVKmodel *h = loadnet(g);
    ASSERT_EQ(TVKsetintattr(h, "ModelSense", -1), 0);
    ASSERT_EQ(TVKsetintparam(menv(h), "NetworkAlg", 0), 0);
    ASSERT_EQ(TVKsetintparam(menv(h), "Method", 1), 0);
    ASSERT_EQ(TVKoptimize(h), 0);
    ASSERT_EQ(intattr(h, "Status"), TVK_OPTIMAL);
    best = dblattr(h, "ObjVal");
  }
  TVKmodel *h = loadnet(g);
  ASSERT_EQ(TVKsetintattr(h, "ModelSense", -1), 0);
  ASSERT_EQ(TVKsetintparam(menv(h), "NetworkAlg", 1), 0);
  ASSERT_EQ(TVKsetintparam(menv(h), "Presolve", 0), 0);
  ASSERT_EQ(TVKoptimize(h), 0);
  ASSERT_EQ(intattr(h, "Status"), TVK_OPTIMAL);
  EXPECT_TRUE(near(dblattr(h, "ObjVal"), best));
  int n = static_cast<int>(g.arcs.size());
  std::vector<double> x = dbls(h, "X", n), pi = dbls(h, "Pi", g.nodes);
  double z = 0;
  expectfeasibleflow(g, x.data(), &z);
  EXPECT_TRUE(near(z, best));
  // The duals of a maximum are those of the minimum of the negated costs,
  // negated.
  Net negated = g;
  for (Arc &a : negated.arcs) a.cost = -a.cost;
  for (double &p : pi) p = -p;
  expectdualsigns(negated, x.data(), pi.data());
  // Each worker takes one job and the maximum beats every other
  // permutation tried: the identity and the shifts.
  for (int shift = 0; shift < 9; shift++) {
    double other = 0;
    for (int i = 0; i < 9; i++) other += g.arcs[i * 9 + (i + shift) % 9].cost;
    EXPECT_GE(z, other - 1e-9) << shift;
  }
}

// Node 0 sends 8 units to node 2, directly at cost 1 each or through node
// 1 at cost 3 + 3; the arc 0->1 must carry at least 3.
TEST_F(NetSimplex, LowerBoundsAreShiftedOutAndAddedBack) {
  struct Case {
    const char *what;
    double ub01;
  } cases[] = {{"finite capacity", 10.0}, {"no upper bound", 1e30}};
  for (const Case &c : cases) {
    for (int kind : {0, 8}) {
      // Kind 8: presolve has passed the model as a network, and whether
      // bounds need shifting is found out here.
      SCOPED_TRACE(std::string(c.what) + (kind ? ", passed by presolve" : ""));
      Net g;
      g.nodes = 3;
      g.arcs = {{0, 1, 3, 3, c.ub01}, {1, 2, 3, 0, 1e30}, {0, 2, 1, 0, 1e30}};
      g.inflow = {-8, 0, 8};
      TVKmodel *h = loadnet(g);
      M(h)->pdata->classword = kind;
      NetRun r = run(h);
      ASSERT_EQ(r.rc, 0);
      ASSERT_EQ(r.outcome, TVK_OPTIMAL);
      ASSERT_EQ(r.x.size(), 6u);
      EXPECT_NEAR(r.x[0], 3, 1e-9);
      EXPECT_NEAR(r.x[1], 3, 1e-9);
      EXPECT_NEAR(r.x[2], 5, 1e-9);
      for (int k = 0; k < 3; k++) EXPECT_NEAR(r.x[3 + k], 0, 1e-9) << "row arc " << k;
      double z = 0;
      expectfeasibleflow(g, r.x.data(), &z);
      EXPECT_NEAR(z, 23, 1e-9);
      expectbasis(r.basis.data(), 3, 3);
    }
  }
}

// One supply and one demand: the crash sends all of it along the cheapest
// path of arcs that can carry it, and nothing is left to price.
TEST_F(NetSimplex, TheCrashSendsASingleDemandAlongTheCheapestPath) {
  Net g;
  g.nodes = 5;
  // Chain 0-1-2-3-4 at cost 1 per arc, dearer detours, and a cheap arc
  // 0->4 too small to carry the demand: the crash takes it as a shortcut.
  g.arcs = {{0, 1, 1, 0, 1e30}, {1, 2, 1, 0, 1e30}, {2, 3, 1, 0, 1e30}, {3, 4, 1, 0, 1e30},
            {0, 2, 3, 0, 1e30}, {1, 4, 4, 0, 1e30}, {4, 0, 1, 0, 1e30}, {0, 4, 9, 0, 1e30},
            {2, 4, 3, 0, 1e30}, {0, 4, 1, 0, 1}};
  g.inflow = {-5, 0, 0, 0, 5};
  TVKmodel *h = loadnet(g);
  NetRun r = run(h);
  ASSERT_EQ(r.rc, 0);
  ASSERT_EQ(r.outcome, TVK_OPTIMAL);
  double z = 0;
  expectfeasibleflow(g, r.x.data(), &z);
  EXPECT_NEAR(z, 4 * 4 + 1 * 1, 1e-9);
  EXPECT_NEAR(r.x[9], 1, 1e-9);
  for (int j = 0; j < 4; j++) EXPECT_NEAR(r.x[j], 4, 1e-9) << j;
  // Four path arcs and the shortcut, and no pivot after them.
  EXPECT_EQ(r.iters, 5.0);

  // Without the small arc the whole demand takes the chain.
  g.arcs.pop_back();
  TVKmodel *h2 = loadnet(g);
  r = run(h2);
  ASSERT_EQ(r.outcome, TVK_OPTIMAL);
  expectfeasibleflow(g, r.x.data(), &z);
  EXPECT_NEAR(z, 20, 1e-9);
  EXPECT_EQ(r.iters, 4.0);

  // A longer chain 0 .. 11 at cost 1 per arc, with a direct arc from each
  // node to the last one at one more than the rest of the chain costs:
  // pivoting from the start tree would try direct arcs first.
  Net c;
  c.nodes = 12;
  for (int i = 0; i + 1 < 12; i++) c.arcs.push_back({i, i + 1, 1, 0, 1e30});
  for (int i = 0; i + 2 < 12; i++) c.arcs.push_back({i, 11, 12.0 - i, 0, 1e30});
  c.inflow.assign(12, 0.0);
  c.inflow[0] = -3, c.inflow[11] = 3;
  TVKmodel *h3 = loadnet(c);
  r = run(h3);
  ASSERT_EQ(r.outcome, TVK_OPTIMAL);
  expectfeasibleflow(c, r.x.data(), &z);
  EXPECT_NEAR(z, 33, 1e-9);
  EXPECT_EQ(r.iters, 11.0);
}

// While the network simplex runs, a host's callback reads the simplex
// progress from the record it puts on the model; the log names the method.
TEST_F(NetSimplex, CallbacksAndTheLogSeeTheNetworkSimplex) {
  struct Seen {
    int calls = 0, failures = 0;
    double lastiter = -1;
    bool ordered = true;
    std::string log;
  } seen;
  std::mt19937 rng(11);
  Net g = transportation(rng, 12, 15);
  TVKmodel *h = loadnet(g);
  TVKenv *e = menv(h);
  ASSERT_EQ(TVKsetintparam(e, "OutputFlag", 1), 0);
  ASSERT_EQ(TVKsetintparam(e, "LogToConsole", 0), 0);
  ASSERT_EQ(TVKsetintparam(e, "Presolve", 0), 0);
  ASSERT_EQ(TVKsetintparam(e, "NetworkAlg", 1), 0);
  ASSERT_EQ(TVKsetlogcallbackfunc(h,
                                  [](char *msg, void *data) {
                                    static_cast<Seen *>(data)->log += msg;
                                    return 0;
                                  },
                                  &seen),
            0);
  auto cb = [](TVKmodel *, void *cbdata, int where, void *usr) {
    Seen *s = static_cast<Seen *>(usr);
    if (where != TVK_CB_SIMPLEX) return 0;
    double it = -1, obj = 0;
    s->calls++;
    if (TVKcbget(cbdata, where, TVK_CB_SPX_ITRCNT, &it) || TVKcbget(cbdata, where, TVK_CB_SPX_OBJVAL, &obj))
      s->failures++;
    if (it < s->lastiter) s->ordered = false;
    s->lastiter = it;
    return 0;
  };
  ASSERT_EQ(TVKsetcallbackfunc(h, cb, &seen), 0);
  ASSERT_EQ(TVKoptimize(h), 0);
  EXPECT_EQ(intattr(h, "Status"), TVK_OPTIMAL);
  EXPECT_TRUE(near(dblattr(h, "ObjVal"), reference(g)));
  EXPECT_GE(seen.calls, 1);
  EXPECT_EQ(seen.failures, 0);
  EXPECT_TRUE(seen.ordered);
  EXPECT_LE(seen.lastiter, dblattr(h, "IterCount"));
  EXPECT_NE(seen.log.find("Starting network simplex...\n"), std::string::npos) << seen.log;
}

// Two units from node 0 to node 1. The crash sends them along the first
// arc into node 1; the other arc then enters, and its capacity ties with
// the residual of the path arc: on the side the flow leaves from, the
// entering arc keeps the tie and flips to its capacity; on the side it
// flows into, the tree arc leaves at its capacity.
TEST_F(NetSimplex, TiesInTheRatioTest) {
  const double inf = 1e30;
  struct Case {
    const char *what;
    std::vector<Arc> arcs;
    int flipped;  // arc that ends nonbasic at its capacity
    double obj;
  } cases[] = {
      {"the entering arc over the tree arc behind it", {{0, 1, 5, 0, inf}, {0, 1, 1, 0, 2}}, 1, 2},
      {"the tree arc ahead over the entering arc", {{0, 1, 5, 0, 4}, {1, 0, -6, 0, 2}}, 0, 8},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Net g;
    g.nodes = 2;
    g.arcs = c.arcs;
    g.inflow = {-2, 2};
    TVKmodel *h = loadnet(g);
    NetRun r = run(h);
    ASSERT_EQ(r.outcome, TVK_OPTIMAL);
    expectbasis(r.basis.data(), 2, 2);
    EXPECT_EQ(r.basis[c.flipped], -2);
    EXPECT_GE(r.basis[1 - c.flipped], 0);
    double z = 0;
    expectfeasibleflow(g, r.x.data(), &z);
    EXPECT_NEAR(z, c.obj, 1e-9);
    EXPECT_NEAR(r.x[c.flipped], c.arcs[c.flipped].ub, 1e-12);
  }
}

TEST_F(NetSimplex, StatusesItDecidesItself) {
  const double inf = 1e30;
  struct Case {
    const char *what;
    Net g;
    int outcome;
  } cases[] = {
      {"supplies out of balance", {3, {{0, 1, 1, 0, inf}, {1, 2, 1, 0, inf}}, {-2, 0, 3}}, TVK_INFEASIBLE},
      {"too little capacity", {3, {{0, 1, 1, 0, 2}, {1, 2, 1, 0, inf}, {0, 2, 4, 0, 1}}, {-5, 0, 5}},
       TVK_INFEASIBLE},
      {"demand cut off from the supply", {4, {{0, 1, 1, 0, inf}, {2, 3, 1, 0, inf}}, {-1, 0, 0, 1}}, TVK_INFEASIBLE},
      {"negative cycle of unbounded arcs",
       {3, {{0, 2, 1, 0, inf}, {0, 1, -2, 0, inf}, {1, 2, 1, 0, inf}, {2, 0, 0, 0, inf}}, {-1, 0, 1}},
       TVK_UNBOUNDED},
      // The arc from demand 2 back to supply 0 is very cheap but closes no
      // cycle of real arcs; it is priced while demand 2 still draws on
      // its row arc, which must cost more than the arc saves.
      {"a very cheap arc from a demand back to a supply",
       {5, {{0, 1, 1, 0, inf}, {3, 4, 1, 0, inf}, {4, 2, 1, 0, inf}, {2, 0, -100, 0, inf}}, {-1, 1, 1, -1, 0}},
       TVK_OPTIMAL},
      {"negative cycle with one bounded arc",
       {3, {{0, 2, 1, 0, inf}, {0, 1, -2, 0, inf}, {1, 2, 1, 0, inf}, {2, 0, 0, 0, 4}}, {-1, 0, 1}}, TVK_OPTIMAL},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TVKmodel *h = loadnet(c.g);
    NetRun r = run(h);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.outcome, c.outcome);
    if (c.outcome == TVK_OPTIMAL) {
      double z = 0;
      expectfeasibleflow(c.g, r.x.data(), &z);
      EXPECT_TRUE(near(z, reference(c.g)));
    }
    // The model's status through the LP entry is the same.
    TVKmodel *h2 = loadnet(c.g);
    ASSERT_EQ(TVKsetintparam(menv(h2), "NetworkAlg", 1), 0);
    ASSERT_EQ(TVKsetintparam(menv(h2), "Presolve", 0), 0);
    ASSERT_EQ(TVKoptimize(h2), 0);
    EXPECT_EQ(intattr(h2, "Status"), c.outcome);
  }
  // Unbalanced supplies are refused before any work: no basis, no count.
  TVKmodel *h = loadnet(cases[0].g);
  NetRun r = run(h);
  EXPECT_EQ(r.outcome, TVK_INFEASIBLE);
  EXPECT_TRUE(r.basis.empty());
  EXPECT_EQ(r.iters, 0.0);
}

TEST_F(NetSimplex, AnLpThatIsNoNetworkIsNotAttempted) {
  // min x0 + x1 with x0 + x1 <= 4 and x0 - x1 = 1.
  TVKmodel *h = loadlp(2, {{{0, 1}, {1, 1}}, {{0, 1}, {1, -1}}}, {1, 1}, {0, 0}, {1e30, 1e30}, "<=", {4, 1});
  NetRun r = run(h);
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.outcome, 1);
  EXPECT_TRUE(r.basis.empty());
  EXPECT_TRUE(r.x.empty());
  // Asked for, the LP entry goes on with the simplex of the method.
  ASSERT_EQ(TVKsetintparam(menv(h), "NetworkAlg", 1), 0);
  ASSERT_EQ(TVKsetintparam(menv(h), "Presolve", 0), 0);
  ASSERT_EQ(TVKoptimize(h), 0);
  EXPECT_EQ(intattr(h, "Status"), TVK_OPTIMAL);
  EXPECT_NEAR(dblattr(h, "ObjVal"), 1.0, 1e-9);
}

// IterationLimit 0 is reached at the start: no crash, pricing takes the
// first improving arc each time, and the tree reached comes back with the
// limit status.
TEST_F(NetSimplex, AnIterationLimitOfZeroEndsWithTheBasisReached) {
  std::mt19937 rng(7);
  Net g = transportation(rng, 5, 7);
  int n = static_cast<int>(g.arcs.size()), m = g.nodes;
  TVKmodel *h = loadnet(g);
  ASSERT_EQ(TVKsetdblparam(menv(h), "IterationLimit", 0), 0);
  NetRun r = run(h);
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.outcome, TVK_ITERATION_LIMIT);
  ASSERT_EQ(r.basis.size(), static_cast<size_t>(n + m));
  expectbasis(r.basis.data(), n, m);
  ASSERT_EQ(r.x.size(), static_cast<size_t>(n + m));
  // The flow of the tree reached keeps every node balanced (row arcs
  // included) within the bounds.
  std::vector<double> balance(m, 0.0);
  for (int j = 0; j < n; j++) {
    EXPECT_GE(r.x[j], -1e-9);
    balance[g.arcs[j].head] += r.x[j];
    balance[g.arcs[j].tail] -= r.x[j];
  }
  for (int k = 0; k < m; k++) {
    double row = r.x[n + k];
    // Row arcs run into demand nodes and out of the others.
    balance[k] += g.inflow[k] > 0 ? row : -row;
    EXPECT_NEAR(balance[k], g.inflow[k], 1e-9) << k;
  }
  ASSERT_EQ(TVKsetintparam(menv(h), "NetworkAlg", 1), 0);
  ASSERT_EQ(TVKsetintparam(menv(h), "Presolve", 0), 0);
  ASSERT_EQ(TVKoptimize(h), 0);
  EXPECT_EQ(intattr(h, "Status"), TVK_ITERATION_LIMIT);
}

}  // namespace
