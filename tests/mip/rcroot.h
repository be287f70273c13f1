// Small all-integer minimisation models with '<' rows, generated from a
// seed, with their root relaxation solved in a MIP record, and the
// enumeration of their integer points for checks of reduced-cost
// arguments.
#pragma once

#include <cmath>
#include <functional>
#include <vector>

#include "mip/relaxlp.h"
#include "mipfixture.h"
#include "mipgen.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"

struct RcModel {
  int n = 0, m = 0;
  std::vector<double> a, b, c, lb, ub;
  std::string vtype;
  std::string sense;
  double act(int i, const double *x) const {
    double v = 0;
    for (int j = 0; j < n; j++) v += a[static_cast<size_t>(i) * n + j] * x[j];
    return v;
  }
  double obj(const double *x) const {
    double v = 0;
    for (int j = 0; j < n; j++) v += c[j] * x[j];
    return v;
  }
  bool feasible(const double *x) const {
    for (int i = 0; i < m; i++)
      if (act(i, x) > b[i] + 1e-9) return false;
    return true;
  }
  // Calls f at every feasible integer point.
  void enumerate(const std::function<void(const double *)> &f) const {
    std::vector<double> x(lb.begin(), lb.end());
    for (;;) {
      if (feasible(x.data())) f(x.data());
      int j = 0;
      while (j < n && x[j] >= ub[j]) x[j] = lb[j], j++;
      if (j == n) return;
      x[j] += 1;
    }
  }
};

// Binaries and integers in [0, 3] under packing rows with a few negative
// entries; the objective rewards most columns, so rows bind.
inline RcModel genrcmodel(uint64_t seed) {
  tvktest::GenRand r(seed);
  RcModel g;
  g.n = r.in(3, 6);
  g.m = r.in(2, 4);
  for (int j = 0; j < g.n; j++) {
    bool bin = r.in(0, 1) == 0;
    g.vtype.push_back(bin ? 'B' : 'I');
    g.lb.push_back(0);
    g.ub.push_back(bin ? 1 : 3);
    g.c.push_back(r.in(0, 9) < 8 ? -r.in(1, 9) : r.in(1, 5));
  }
  for (int i = 0; i < g.m; i++) {
    double total = 0;
    for (int j = 0; j < g.n; j++) {
      int v = r.in(0, 9) < 2 ? 0 : (r.in(0, 9) == 0 ? -r.in(1, 3) : r.in(1, 6));
      g.a.push_back(v);
      total += std::max(v, 0) * g.ub[j];
    }
    g.b.push_back(std::floor(total * (0.25 + 0.4 * r.unit())));
    g.sense.push_back('<');
  }
  return g;
}

struct RcRootTest : RelaxTest {
  tvk::MipWork *w = nullptr;
  tvk::MipRelax *relax = nullptr;
  tvk::NodeHandle *root = nullptr;
  // The record of g with its bound set and the root relaxation solved.
  bool solveroot(const RcModel &g) {
    w = record(load(g.m, g.n, g.a, g.sense.c_str(), g.b, g.c, g.lb, g.ub, g.vtype.c_str()));
    if (!w) return false;
    EXPECT_EQ(tvk::newboundset(w, nullptr), 0);
    if (!w->solpool) {
      EXPECT_EQ(tvk::newsolpool(w), 0);
    }
    if (!w->cutpool) {
      EXPECT_EQ(tvk::newcutpool(w, &w->cutpool), 0);
    }
    if (!w->cliques) {
      EXPECT_EQ(tvk::newcliquetable(&w->cliques, w, g.m, 1000), 0);
    }
    relax = relaxof(w);
    if (!relax) return false;
    root = rootof(w);
    nodes.push_back(root);
    EXPECT_EQ(tvk::solverelax(&w->root, nullptr, relax, 0, -1, 0, 0, 0, nullptr, nullptr, nullptr, &counter), 0);
    root = w->root;
    nodes.back() = root;
    return root->data->lpresult && root->data->lpresult->rc;
  }
  void setcutoff(double v) { ASSERT_EQ(tvk::setpoolcutoff(E(w), w->top->solpool, v), 0); }
  double z() const { return root->data->lpobj; }
  const double *x() const { return root->data->lpresult->x; }
  const double *d() const { return root->data->lpresult->rc; }
  const double *y() const { return root->data->lpresult->pi; }
};
