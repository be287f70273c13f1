// Networks as LPs for the tests of the network test and the network
// simplex: arcs with cost and bounds between nodes with net inflows, loaded
// through the public interface (one equation per node, one column per arc
// with -1 in its tail row and +1 in its head row), and the checks of a
// flow, a basis and duals against the model data.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "model/model.h"
#include "model/pdata.h"
#include "torvek_c.h"

struct Arc {
  int tail, head;
  double cost, lb, ub;
};

struct Net {
  int nodes = 0;
  std::vector<Arc> arcs;
  std::vector<double> inflow;  // right-hand side of each node's row
};

struct NetFixture : ::testing::Test {
  TVKenv *env = nullptr;
  std::vector<TVKmodel *> owned;

  void SetUp() override {
    ASSERT_EQ(TVKemptyenv(&env), 0);
    ASSERT_EQ(TVKsetintparam(env, "OutputFlag", 0), 0);
    ASSERT_EQ(TVKstartenv(env), 0);
  }
  void TearDown() override {
    for (TVKmodel *h : owned) TVKfreemodel(h);
    TVKfreeenv(env);
  }

  static tvk::Model *M(TVKmodel *h) { return reinterpret_cast<tvk::Model *>(h); }
  static TVKenv *menv(TVKmodel *h) { return TVKgetenv(h); }

  // Any column-wise LP; senses as characters, one per row.
  TVKmodel *loadlp(int m, const std::vector<std::vector<std::pair<int, double>>> &cols,
                   const std::vector<double> &obj, const std::vector<double> &lb, const std::vector<double> &ub,
                   const std::string &sense, const std::vector<double> &rhs) {
    int n = static_cast<int>(cols.size());
    std::vector<int> beg, len, ind;
    std::vector<double> val;
    for (const auto &c : cols) {
      beg.push_back(static_cast<int>(ind.size()));
      len.push_back(static_cast<int>(c.size()));
      for (const auto &e : c) ind.push_back(e.first), val.push_back(e.second);
    }
    TVKmodel *h = nullptr;
    EXPECT_EQ(TVKloadmodel(env, &h, "net", n, m, 1, 0.0, obj.data(), sense.c_str(), rhs.data(), beg.data(),
                           len.data(), ind.data(), val.data(), lb.data(), ub.data(), nullptr, nullptr, nullptr),
              0);
    if (!h) return nullptr;
    EXPECT_EQ(TVKupdatemodel(h), 0);
    owned.push_back(h);
    return h;
  }

  TVKmodel *loadnet(const Net &g) {
    std::vector<std::vector<std::pair<int, double>>> cols;
    std::vector<double> obj, lb, ub;
    for (const Arc &a : g.arcs) {
      // Entries in a fixed row order, whichever end comes first.
      if (a.tail < a.head) cols.push_back({{a.tail, -1.0}, {a.head, 1.0}});
      else cols.push_back({{a.head, 1.0}, {a.tail, -1.0}});
      obj.push_back(a.cost);
      lb.push_back(a.lb);
      ub.push_back(a.ub);
    }
    return loadlp(g.nodes, cols, obj, lb, ub, std::string(g.nodes, '='), g.inflow);
  }
};

// ---- Checks from the model data ---------------------------------------------

// Bounds and node balances of a flow; the objective through *obj.
inline void expectfeasibleflow(const Net &g, const double *x, double *obj, double tol = 1e-6) {
  std::vector<double> balance(g.nodes, 0.0);
  double z = 0.0;
  for (size_t j = 0; j < g.arcs.size(); j++) {
    const Arc &a = g.arcs[j];
    EXPECT_GE(x[j], a.lb - tol) << "arc " << j;
    if (a.ub < 1e30) {
      EXPECT_LE(x[j], a.ub + tol) << "arc " << j;
    }
    balance[a.head] += x[j];
    balance[a.tail] -= x[j];
    z += a.cost * x[j];
  }
  for (int k = 0; k < g.nodes; k++) EXPECT_NEAR(balance[k], g.inflow[k], tol) << "node " << k;
  *obj = z;
}

// Reduced costs c - A'pi of a minimisation against the position of each
// value between its bounds.
inline void expectdualsigns(const Net &g, const double *x, const double *pi, double tol = 1e-6) {
  for (size_t j = 0; j < g.arcs.size(); j++) {
    const Arc &a = g.arcs[j];
    double d = a.cost - (pi[a.head] - pi[a.tail]);
    bool atlb = x[j] <= a.lb + tol, atub = a.ub < 1e30 && x[j] >= a.ub - tol;
    if (atlb && atub) continue;
    if (atlb) EXPECT_GE(d, -tol) << "arc " << j;
    else if (atub) EXPECT_LE(d, tol) << "arc " << j;
    else EXPECT_NEAR(d, 0.0, tol) << "arc " << j;
  }
}

// A simplex basis of an LP with m rows: exactly m basic entries holding the
// positions 0 .. m-1 once each, the rest -1 or -2.
inline void expectbasis(const int *basis, int n, int m) {
  std::vector<int> seen(m, 0);
  for (int j = 0; j < n + m; j++) {
    if (basis[j] >= 0) {
      ASSERT_LT(basis[j], m);
      seen[basis[j]]++;
    } else {
      EXPECT_TRUE(basis[j] == -1 || basis[j] == -2) << j;
      if (j >= n) {
        EXPECT_EQ(basis[j], -1) << j;
      }
    }
  }
  for (int i = 0; i < m; i++) EXPECT_EQ(seen[i], 1) << "position " << i;
}

// ---- Generated min-cost-flow problems (fixed seeds) -------------------------
// Each starts from a known flow x0, so that the supplies balance and the
// problem is feasible; bounds are drawn around x0.

inline void inflowsof(Net &g, const std::vector<double> &x0) {
  g.inflow.assign(g.nodes, 0.0);
  for (size_t j = 0; j < g.arcs.size(); j++) {
    g.inflow[g.arcs[j].head] += x0[j];
    g.inflow[g.arcs[j].tail] -= x0[j];
  }
}

// Supplies 0 .. s-1 ship to demands s .. s+d-1 over every pair.
inline Net transportation(std::mt19937 &rng, int s, int d) {
  Net g;
  g.nodes = s + d;
  std::uniform_int_distribution<int> cost(1, 30), amount(0, 6);
  std::vector<double> x0;
  for (int i = 0; i < s; i++)
    for (int k = 0; k < d; k++) {
      g.arcs.push_back({i, s + k, static_cast<double>(cost(rng)), 0.0, 1e30});
      x0.push_back(amount(rng) > 4 ? amount(rng) : 0.0);
    }
  inflowsof(g, x0);
  return g;
}

// Workers 0 .. k-1 to jobs k .. 2k-1, each arc of capacity 1.
inline Net assignment(std::mt19937 &rng, int k) {
  Net g;
  g.nodes = 2 * k;
  std::uniform_int_distribution<int> cost(0, 50);
  for (int i = 0; i < k; i++)
    for (int j = 0; j < k; j++) g.arcs.push_back({i, k + j, static_cast<double>(cost(rng)), 0.0, 1.0});
  g.inflow.assign(g.nodes, 0.0);
  for (int i = 0; i < k; i++) g.inflow[i] = -1, g.inflow[k + i] = 1;
  return g;
}

// One unit from node 0 to node v-1 over a sparse digraph with positive
// costs that holds the path 0, 1, ..., v-1.
inline Net shortestpath(std::mt19937 &rng, int v, int extra) {
  Net g;
  g.nodes = v;
  std::uniform_int_distribution<int> cost(1, 40), node(0, v - 1);
  for (int i = 0; i + 1 < v; i++) g.arcs.push_back({i, i + 1, static_cast<double>(cost(rng)), 0.0, 1e30});
  for (int e = 0; e < extra; e++) {
    int a = node(rng), b = node(rng);
    if (a != b) g.arcs.push_back({a, b, static_cast<double>(cost(rng)), 0.0, 1e30});
  }
  g.inflow.assign(v, 0.0);
  g.inflow[0] = -1;
  g.inflow[v - 1] = 1;
  return g;
}

// A general digraph with costs of both signs, lower bounds above zero on
// part of the arcs, finite capacities on the arcs of negative cost.
inline Net lowerbounded(std::mt19937 &rng, int v, int arcs) {
  Net g;
  g.nodes = v;
  std::uniform_int_distribution<int> cost(-10, 25), node(0, v - 1), amount(0, 8), coin(0, 2);
  std::vector<double> x0;
  while (static_cast<int>(g.arcs.size()) < arcs) {
    int a = node(rng), b = node(rng);
    if (a == b) continue;
    double c = cost(rng), f = amount(rng);
    double lb = coin(rng) == 0 ? std::max(0.0, f - amount(rng)) : 0.0;
    double ub = c < 0 || coin(rng) == 0 ? f + amount(rng) : 1e30;
    g.arcs.push_back({a, b, c, lb, ub});
    x0.push_back(f);
  }
  inflowsof(g, x0);
  return g;
}
