// A scenario model built by hand for the tests of the scenario search: a
// small base MIP over binaries and integers, a list of scenario changes
// (right-hand sides and bounds), and the extended model in which one
// indicator column per scenario switches its changes in, with the
// indicator block recorded in its problem data. Each scenario's optimum is
// found independently by enumerating the base model's integer points.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "model/model.h"
#include "model/pdata.h"
#include "torvek_c.h"

struct ScenChange {
  char kind;  // 'r' right-hand side of a row, 'l' lower bound, 'u' upper bound
  int index;
  double value;
};

struct ScenBase {
  int m = 0, n = 0;
  std::vector<double> a;  // dense rows
  std::string sense;
  std::vector<double> rhs, obj, lb, ub;
  std::string vtype;
  double at(int i, int j) const { return a[static_cast<size_t>(i) * n + j]; }
};

// Six binaries, three covering rows; the scenarios forbid a column, raise
// a right-hand side, and force one column while forbidding another.
inline ScenBase coverbase() {
  ScenBase b;
  b.m = 3;
  b.n = 6;
  b.a = {1, 1, 1, 0, 0, 0,  //
         0, 0, 1, 1, 1, 0,  //
         0, 1, 0, 0, 1, 1};
  b.sense = ">>>";
  b.rhs = {1, 1, 2};
  b.obj = {3, 5, 4, 6, 2, 7};
  b.lb.assign(6, 0.0);
  b.ub.assign(6, 1.0);
  b.vtype = "BBBBBB";
  return b;
}

inline const std::vector<std::vector<ScenChange>> coverscenarios = {
    {},
    {{'u', 4, 0.0}},
    {{'r', 0, 2.0}},
    {{'l', 5, 1.0}, {'u', 2, 0.0}},
};

// The base model with one scenario's changes applied.
inline ScenBase applyscenario(const ScenBase &b, const std::vector<ScenChange> &changes) {
  ScenBase s = b;
  for (const ScenChange &c : changes) {
    if (c.kind == 'r') s.rhs[c.index] = c.value;
    if (c.kind == 'l') s.lb[c.index] = c.value;
    if (c.kind == 'u') s.ub[c.index] = c.value;
  }
  return s;
}

// The least objective over the integer points of the model by enumeration
// (every column integral with finite bounds); 1e100 when none is feasible.
// best gets a minimiser.
inline double enumerate(const ScenBase &b, std::vector<double> *best = nullptr) {
  std::vector<double> x(b.lb);
  double z = 1e100;
  std::function<void(int)> walk = [&](int j) {
    if (j == b.n) {
      for (int i = 0; i < b.m; i++) {
        double act = 0;
        for (int k = 0; k < b.n; k++) act += b.at(i, k) * x[k];
        char s = b.sense[i];
        if ((s == '<' && act > b.rhs[i] + 1e-9) || (s == '>' && act < b.rhs[i] - 1e-9) ||
            (s == '=' && std::fabs(act - b.rhs[i]) > 1e-9))
          return;
      }
      double v = 0;
      for (int k = 0; k < b.n; k++) v += b.obj[k] * x[k];
      if (v < z) {
        z = v;
        if (best) *best = x;
      }
      return;
    }
    for (double v = b.lb[j]; v <= b.ub[j] + 1e-9; v += 1) {
      x[j] = v;
      walk(j + 1);
    }
  };
  walk(0);
  return z;
}

// The extended model: the base columns (bounds widened over the
// scenarios), then one indicator per scenario (last columns); the base
// rows with a coefficient -(a - b) on the indicator of every scenario that
// changes a right-hand side from b to a; per column whose bound a scenario
// changes a bound row (x <= u, or -x <= -l) with the matching indicator
// coefficients; and the selection row (indicators sum to 1).
inline TVKmodel *handscenariomodel(TVKenv *env, const ScenBase &b, const std::vector<std::vector<ScenChange>> &sc) {
  int K = static_cast<int>(sc.size()), n = b.n;
  std::vector<std::vector<double>> rows;
  std::string sense;
  std::vector<double> rhs;
  for (int i = 0; i < b.m; i++) {
    std::vector<double> r(static_cast<size_t>(n + K), 0.0);
    for (int j = 0; j < n; j++) r[j] = b.at(i, j);
    for (int s = 0; s < K; s++)
      for (const ScenChange &c : sc[s])
        if (c.kind == 'r' && c.index == i) r[n + s] = -(c.value - b.rhs[i]);
    rows.push_back(r);
    sense += b.sense[i];
    rhs.push_back(b.rhs[i]);
  }
  std::vector<double> lb = b.lb, ub = b.ub;
  for (int j = 0; j < n; j++) {
    for (char kind : {'l', 'u'}) {
      std::vector<double> r(static_cast<size_t>(n + K), 0.0);
      bool any = false;
      for (int s = 0; s < K; s++)
        for (const ScenChange &c : sc[s]) {
          if (c.kind != kind || c.index != j) continue;
          any = true;
          if (kind == 'u') {
            r[n + s] = -(c.value - b.ub[j]);
            ub[j] = std::max(ub[j], c.value);
          } else {
            r[n + s] = c.value - b.lb[j];
            lb[j] = std::min(lb[j], c.value);
          }
        }
      if (!any) continue;
      r[j] = kind == 'u' ? 1.0 : -1.0;
      rows.push_back(r);
      sense += '<';
      rhs.push_back(kind == 'u' ? b.ub[j] : -b.lb[j]);
    }
  }
  std::vector<double> sel(static_cast<size_t>(n + K), 0.0);
  for (int s = 0; s < K; s++) sel[n + s] = 1.0;
  rows.push_back(sel);
  sense += '=';
  rhs.push_back(1.0);
  int m = static_cast<int>(rows.size()), N = n + K;
  std::vector<int> beg, len, ind;
  std::vector<double> val;
  for (int j = 0; j < N; j++) {
    beg.push_back(static_cast<int>(ind.size()));
    for (int i = 0; i < m; i++)
      if (rows[i][j] != 0) {
        ind.push_back(i);
        val.push_back(rows[i][j]);
      }
    len.push_back(static_cast<int>(ind.size()) - beg.back());
  }
  std::vector<double> obj = b.obj;
  std::string vtype = b.vtype;
  for (int s = 0; s < K; s++) {
    obj.push_back(0.0);
    lb.push_back(0.0);
    ub.push_back(1.0);
    vtype += 'B';
  }
  TVKmodel *h = nullptr;
  EXPECT_EQ(TVKloadmodel(env, &h, "scen", N, m, 1, 0.0, obj.data(), sense.data(), rhs.data(), beg.data(),
                         len.data(), ind.data(), val.data(), lb.data(), ub.data(), vtype.data(), nullptr, nullptr),
            0);
  EXPECT_EQ(TVKupdatemodel(h), 0);
  tvk::ProblemData *pd = reinterpret_cast<tvk::Model *>(h)->pdata;
  pd->markbeg = n;
  pd->marklen = K;
  return h;
}
