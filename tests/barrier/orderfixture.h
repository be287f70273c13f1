// Patterns for the ordering tests: symmetric graphs built from edge lists,
// an elimination done by brute force on explicit vertex sets as the
// reference for factor sizes, and a started environment.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "env/env.h"
#include "model/model.h"
#include "torvek_c.h"

namespace ordertest {

struct Pattern {
  int n = 0;
  std::vector<int64_t> beg;
  std::vector<int> ind;
};

// Both triangles, no diagonal, no duplicates; lists sorted.
inline Pattern frompairs(int n, const std::vector<std::pair<int, int>> &edges) {
  std::vector<std::set<int>> adj(n);
  for (auto [a, b] : edges) {
    if (a == b) continue;
    adj[a].insert(b);
    adj[b].insert(a);
  }
  Pattern p;
  p.n = n;
  p.beg.push_back(0);
  for (int v = 0; v < n; v++) {
    for (int u : adj[v]) p.ind.push_back(u);
    p.beg.push_back(static_cast<int64_t>(p.ind.size()));
  }
  return p;
}

inline Pattern randomgraph(int n, int edges, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int> pick(0, n - 1);
  std::vector<std::pair<int, int>> e;
  for (int k = 0; k < edges; k++) e.emplace_back(pick(gen), pick(gen));
  return frompairs(n, e);
}

// A k-by-k grid with five-point connections, vertices numbered row by row.
inline Pattern grid(int k) {
  std::vector<std::pair<int, int>> e;
  for (int r = 0; r < k; r++)
    for (int c = 0; c < k; c++) {
      if (c + 1 < k) e.emplace_back(r * k + c, r * k + c + 1);
      if (r + 1 < k) e.emplace_back(r * k + c, (r + 1) * k + c);
    }
  return frompairs(k * k, e);
}

// A random tree with its vertex numbers shuffled.
inline Pattern randomtree(int n, unsigned seed) {
  std::mt19937 gen(seed);
  std::vector<int> label(n);
  for (int v = 0; v < n; v++) label[v] = v;
  std::shuffle(label.begin(), label.end(), gen);
  std::vector<std::pair<int, int>> e;
  for (int v = 1; v < n; v++) {
    std::uniform_int_distribution<int> pick(0, v - 1);
    e.emplace_back(label[v], label[pick(gen)]);
  }
  return frompairs(n, e);
}

// Column counts of L (diagonal included) for the order pos, eliminating
// the vertices one by one on explicit neighbour sets.
inline std::vector<int64_t> bruteforcecounts(const Pattern &p, const std::vector<int> &pos) {
  int n = p.n;
  std::vector<std::set<int>> adj(n);
  for (int v = 0; v < n; v++)
    for (int64_t q = p.beg[v]; q < p.beg[v + 1]; q++) adj[v].insert(p.ind[q]);
  std::vector<int> inv(n);
  for (int v = 0; v < n; v++) inv[pos[v]] = v;
  std::vector<int64_t> counts(n);
  std::vector<char> gone(n, 0);
  for (int k = 0; k < n; k++) {
    int v = inv[k];
    std::vector<int> live;
    for (int u : adj[v])
      if (!gone[u]) live.push_back(u);
    counts[k] = static_cast<int64_t>(live.size()) + 1;
    for (int a : live)
      for (int b : live)
        if (a != b) adj[a].insert(b);
    gone[v] = 1;
  }
  return counts;
}

inline bool ispermutation(const std::vector<int> &pos) {
  std::vector<char> seen(pos.size(), 0);
  for (int x : pos) {
    if (x < 0 || x >= static_cast<int>(pos.size()) || seen[x]) return false;
    seen[x] = 1;
  }
  return true;
}

struct OrderEnv : ::testing::Test {
  TVKenv *h = nullptr;
  tvk::Env *env = nullptr;
  tvk::Model *model = nullptr;
  void SetUp() override {
    ASSERT_EQ(TVKemptyenv(&h), 0);
    ASSERT_EQ(TVKsetintparam(h, "OutputFlag", 0), 0);
    ASSERT_EQ(TVKstartenv(h), 0);
    env = reinterpret_cast<tvk::Env *>(h);
    model = tvk::allocmodel(env, 0, 1);
    ASSERT_NE(model, nullptr);
    model->status = 1;
  }
  void TearDown() override {
    tvk::freemodelinternal(&model);
    TVKfreeenv(h);
  }
};

}  // namespace ordertest
