// Generated MIPs of the common families (knapsack, set cover and
// partitioning, facility location, lot sizing, bin packing, general
// integers with packing or equality rows, infeasible and unbounded
// variants) from fixed seeds, a loader into the API and an enumeration
// oracle for models with few integer columns. The tests use small sizes;
// the MIP benchmark uses larger ones.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "torvek_c.h"

namespace tvktest {

struct GenRow {
  std::vector<int> ind;
  std::vector<double> val;
  char sense;
  double rhs;
};

struct GenMip {
  std::string name;
  int sense = 1;  // 1 minimise, -1 maximise
  std::vector<double> obj, lb, ub;
  std::string vtype;
  std::vector<GenRow> rows;

  int addcol(double c, double l, double u, char t) {
    obj.push_back(c);
    lb.push_back(l);
    ub.push_back(u);
    vtype.push_back(t);
    return static_cast<int>(obj.size()) - 1;
  }
  void addrow(std::vector<int> ind, std::vector<double> val, char s, double r) {
    rows.push_back({std::move(ind), std::move(val), s, r});
  }
  int cols() const { return static_cast<int>(obj.size()); }
};

// A small fixed generator so that instances do not depend on the standard
// library's distributions.
struct GenRand {
  uint64_t s;
  explicit GenRand(uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 1) {}
  uint64_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
  int in(int lo, int hi) { return lo + static_cast<int>(next() % static_cast<uint64_t>(hi - lo + 1)); }
  double unit() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }
};

// max sum v x  s.t.  rows of weights <= capacity, x binary.
inline GenMip genknapsack(int n, int m, uint64_t seed) {
  GenRand r(seed);
  GenMip g;
  g.name = "knapsack" + std::to_string(n) + "x" + std::to_string(m) + "s" + std::to_string(seed);
  g.sense = -1;
  for (int j = 0; j < n; j++) g.addcol(r.in(5, 60), 0, 1, 'B');
  for (int i = 0; i < m; i++) {
    std::vector<int> ind;
    std::vector<double> val;
    double total = 0;
    for (int j = 0; j < n; j++) {
      ind.push_back(j);
      val.push_back(r.in(3, 40));
      total += val.back();
    }
    g.addrow(ind, val, '<', std::floor(total * 0.45));
  }
  return g;
}

// min sum c x  s.t. every element covered at least once (cover) or exactly
// once (partition, built around a hidden partition so that one exists).
inline GenMip gensetcover(int elements, int sets, bool partition, uint64_t seed) {
  GenRand r(seed);
  GenMip g;
  g.name = std::string(partition ? "setpart" : "setcover") + std::to_string(elements) + "x" + std::to_string(sets) +
           "s" + std::to_string(seed);
  std::vector<std::vector<int>> members(sets);
  int hidden = 0;
  if (partition) {
    // The first sets split the elements into consecutive blocks.
    int e = 0;
    while (e < elements && hidden < sets) {
      int len = std::min(elements - e, r.in(1, 3));
      for (int k = 0; k < len; k++) members[hidden].push_back(e + k);
      e += len;
      hidden++;
    }
    for (; e < elements; e++) members[hidden - 1].push_back(e);
  }
  for (int s = hidden; s < sets; s++)
    for (int e = 0; e < elements; e++)
      if (r.in(0, 99) < 25) members[s].push_back(e);
  for (int s = 0; s < sets; s++) g.addcol(r.in(1, 20) + static_cast<double>(members[s].size()), 0, 1, 'B');
  for (int e = 0; e < elements; e++) {
    std::vector<int> ind;
    std::vector<double> val;
    for (int s = 0; s < sets; s++)
      if (std::find(members[s].begin(), members[s].end(), e) != members[s].end()) {
        ind.push_back(s);
        val.push_back(1);
      }
    if (ind.empty() && !partition) {
      members[e % sets].push_back(e);
      ind.push_back(e % sets);
      val.push_back(1);
    }
    g.addrow(ind, val, partition ? '=' : '>', 1);
  }
  return g;
}

// Uncapacitated facility location: open y_f (binary), serve x_fc in [0,1].
inline GenMip genfacility(int facilities, int customers, uint64_t seed) {
  GenRand r(seed);
  GenMip g;
  g.name = "facility" + std::to_string(facilities) + "x" + std::to_string(customers) + "s" + std::to_string(seed);
  std::vector<int> y(facilities);
  for (int f = 0; f < facilities; f++) y[f] = g.addcol(r.in(30, 90), 0, 1, 'B');
  std::vector<std::vector<int>> x(facilities, std::vector<int>(customers));
  for (int f = 0; f < facilities; f++)
    for (int c = 0; c < customers; c++) x[f][c] = g.addcol(r.in(1, 40), 0, 1, 'C');
  for (int c = 0; c < customers; c++) {
    std::vector<int> ind;
    std::vector<double> val;
    for (int f = 0; f < facilities; f++) {
      ind.push_back(x[f][c]);
      val.push_back(1);
    }
    g.addrow(ind, val, '=', 1);
  }
  for (int f = 0; f < facilities; f++)
    for (int c = 0; c < customers; c++) g.addrow({x[f][c], y[f]}, {1, -1}, '<', 0);
  return g;
}

// Single-item lot sizing with set-up costs: s_{t-1} + x_t - s_t = d_t,
// x_t <= M y_t.
inline GenMip genlotsizing(int periods, uint64_t seed) {
  GenRand r(seed);
  GenMip g;
  g.name = "lotsizing" + std::to_string(periods) + "s" + std::to_string(seed);
  std::vector<double> d(periods);
  double total = 0;
  for (int t = 0; t < periods; t++) total += d[t] = r.in(0, 30);
  std::vector<int> x(periods), y(periods), s(periods);
  for (int t = 0; t < periods; t++) {
    x[t] = g.addcol(r.in(1, 4), 0, 1e30, 'C');
    y[t] = g.addcol(r.in(40, 120), 0, 1, 'B');
    s[t] = g.addcol(r.in(1, 3), 0, 1e30, 'C');
  }
  for (int t = 0; t < periods; t++) {
    std::vector<int> ind = {x[t], s[t]};
    std::vector<double> val = {1, -1};
    if (t > 0) {
      ind.push_back(s[t - 1]);
      val.push_back(1);
    }
    g.addrow(ind, val, '=', d[t]);
    g.addrow({x[t], y[t]}, {1, -total}, '<', 0);
  }
  return g;
}

// Bin packing: x_ib = item i in bin b, y_b = bin b used; min bins used.
inline GenMip genbinpacking(int items, int bins, uint64_t seed) {
  GenRand r(seed);
  GenMip g;
  g.name = "binpack" + std::to_string(items) + "x" + std::to_string(bins) + "s" + std::to_string(seed);
  const double capacity = 100;
  std::vector<double> w(items);
  for (int i = 0; i < items; i++) w[i] = r.in(20, 60);
  std::vector<int> y(bins);
  for (int b = 0; b < bins; b++) y[b] = g.addcol(1, 0, 1, 'B');
  std::vector<std::vector<int>> x(items, std::vector<int>(bins));
  for (int i = 0; i < items; i++)
    for (int b = 0; b < bins; b++) x[i][b] = g.addcol(0, 0, 1, 'B');
  for (int i = 0; i < items; i++) {
    std::vector<int> ind;
    std::vector<double> val;
    for (int b = 0; b < bins; b++) {
      ind.push_back(x[i][b]);
      val.push_back(1);
    }
    g.addrow(ind, val, '=', 1);
  }
  for (int b = 0; b < bins; b++) {
    std::vector<int> ind = {y[b]};
    std::vector<double> val = {-capacity};
    for (int i = 0; i < items; i++) {
      ind.push_back(x[i][b]);
      val.push_back(w[i]);
    }
    g.addrow(ind, val, '<', 0);
  }
  return g;
}

// General integers in [0, bound] with random packing rows, maximised, and
// one continuous column tied to them.
inline GenMip gengeneral(int n, int m, int bound, uint64_t seed) {
  GenRand r(seed);
  GenMip g;
  g.name = "general" + std::to_string(n) + "x" + std::to_string(m) + "s" + std::to_string(seed);
  g.sense = -1;
  for (int j = 0; j < n; j++) g.addcol(r.in(1, 20), 0, bound, 'I');
  int z = g.addcol(0.5, 0, 1e30, 'C');
  for (int i = 0; i < m; i++) {
    std::vector<int> ind;
    std::vector<double> val;
    for (int j = 0; j < n; j++)
      if (r.in(0, 99) < 70) {
        ind.push_back(j);
        val.push_back(r.in(1, 15));
      }
    ind.push_back(z);
    val.push_back(1);
    g.addrow(ind, val, '<', r.in(20, 20 + 10 * bound));
  }
  return g;
}

// General integers in [0, u_j] (u_j from 2 to bound) with costs of both
// signs and m equality rows of small coefficients of both signs, whose
// right-hand sides come from a hidden integer point so that the model is
// feasible. Branching on such rows opens and fixes the columns' ranges
// again and again along the search.
inline GenMip genequality(int n, int m, int bound, uint64_t seed) {
  GenRand r(seed);
  GenMip g;
  g.name = "equality" + std::to_string(n) + "x" + std::to_string(m) + "s" + std::to_string(seed);
  std::vector<double> hidden;
  for (int j = 0; j < n; j++) {
    int u = r.in(2, bound);
    g.addcol(r.in(-10, 10), 0, u, 'I');
    hidden.push_back(r.in(0, u));
  }
  for (int i = 0; i < m; i++) {
    std::vector<int> ind;
    std::vector<double> val;
    double rhs = 0;
    for (int j = 0; j < n; j++) {
      if (r.in(0, 99) >= 80) continue;
      int a = r.in(-6, 6);
      if (a == 0) continue;
      ind.push_back(j);
      val.push_back(a);
      rhs += a * hidden[j];
    }
    g.addrow(ind, val, '=', rhs);
  }
  return g;
}

// A knapsack with a parity row that no integer point meets: 2 x_1 + ... +
// 2 x_k = 2k - 1 (its relaxation is feasible).
inline GenMip geninfeasible(int n, uint64_t seed) {
  GenMip g = genknapsack(n, 1, seed);
  g.name = "infeasible" + std::to_string(n) + "s" + std::to_string(seed);
  std::vector<int> ind;
  std::vector<double> val;
  for (int j = 0; j < n; j++) {
    ind.push_back(j);
    val.push_back(2);
  }
  g.addrow(ind, val, '=', n - 1);
  if ((n - 1) % 2 == 0) g.rows.back().rhs = n;  // keep the right-hand side odd
  return g;
}

// An integer ray: max x + y with x - 2 y = 0 and y >= 1, x, y integer
// and unbounded above, beside a small knapsack.
inline GenMip genunbounded(uint64_t seed) {
  GenMip g = genknapsack(6, 1, seed);
  g.name = "unbounded" + std::to_string(seed);
  int x = g.addcol(1, 0, 1e30, 'I');
  int y = g.addcol(1, 1, 1e30, 'I');
  g.addrow({x, y}, {1, -2}, '=', 0);
  return g;
}

inline TVKmodel *loadgen(TVKenv *env, const GenMip &g) {
  TVKmodel *m = nullptr;
  std::vector<double> lb = g.lb, ub = g.ub;
  for (double &u : ub)
    if (u >= 1e30) u = 1e100;
  for (double &l : lb)
    if (l <= -1e30) l = -1e100;
  if (TVKnewmodel(env, &m, g.name.c_str(), g.cols(), g.obj.data(), lb.data(), ub.data(), g.vtype.c_str(), nullptr))
    return nullptr;
  for (const GenRow &row : g.rows)
    if (TVKaddconstr(m, static_cast<int>(row.ind.size()), row.ind.data(), row.val.data(), row.sense, row.rhs,
                     nullptr)) {
      TVKfreemodel(m);
      return nullptr;
    }
  if (TVKsetintattr(m, "ModelSense", g.sense) || TVKupdatemodel(m)) {
    TVKfreemodel(m);
    return nullptr;
  }
  return m;
}

// The model's rows, bounds, types and objective through the API.
inline GenMip fromapi(TVKmodel *m) {
  GenMip g;
  int n = 0, r = 0, nz = 0;
  TVKgetintattr(m, "NumVars", &n);
  TVKgetintattr(m, "NumConstrs", &r);
  TVKgetintattr(m, "ModelSense", &g.sense);
  g.obj.resize(static_cast<size_t>(n));
  g.lb.resize(static_cast<size_t>(n));
  g.ub.resize(static_cast<size_t>(n));
  std::vector<char> vt(static_cast<size_t>(n) + 1, 0), sense(static_cast<size_t>(r) + 1, 0);
  TVKgetdblattrarray(m, "Obj", 0, n, g.obj.data());
  TVKgetdblattrarray(m, "LB", 0, n, g.lb.data());
  TVKgetdblattrarray(m, "UB", 0, n, g.ub.data());
  TVKgetcharattrarray(m, "VType", 0, n, vt.data());
  g.vtype.assign(vt.data(), static_cast<size_t>(n));
  std::vector<double> rhs(static_cast<size_t>(r));
  TVKgetcharattrarray(m, "Sense", 0, r, sense.data());
  TVKgetdblattrarray(m, "RHS", 0, r, rhs.data());
  TVKgetconstrs(m, &nz, nullptr, nullptr, nullptr, 0, r);
  std::vector<int> beg(static_cast<size_t>(r) + 1), ind(static_cast<size_t>(nz) + 1);
  std::vector<double> val(static_cast<size_t>(nz) + 1);
  TVKgetconstrs(m, &nz, beg.data(), ind.data(), val.data(), 0, r);
  beg[static_cast<size_t>(r)] = nz;
  for (int i = 0; i < r; i++) {
    GenRow row;
    for (int k = beg[static_cast<size_t>(i)]; k < beg[static_cast<size_t>(i) + 1]; k++) {
      row.ind.push_back(ind[static_cast<size_t>(k)]);
      row.val.push_back(val[static_cast<size_t>(k)]);
    }
    row.sense = sense[static_cast<size_t>(i)];
    row.rhs = rhs[static_cast<size_t>(i)];
    g.rows.push_back(row);
  }
  return g;
}

struct Oracle {
  int status = 0;  // 2 optimal, 3 infeasible
  double obj = 0;
};

// The optimum by enumeration of the integer columns (all with finite
// bounds); the continuous columns, when there are any, by an LP with the
// integer columns fixed. Returns status 0 when the enumeration is too big.
inline Oracle bruteforce(TVKenv *env, const GenMip &g, double maxpoints = 2e6) {
  std::vector<int> ints;
  double points = 1;
  for (int j = 0; j < g.cols(); j++)
    if (g.vtype[j] != 'C') {
      if (g.ub[j] >= 1e30 || g.lb[j] <= -1e30) return {};
      ints.push_back(j);
      points *= g.ub[j] - g.lb[j] + 1;
    }
  if (points > maxpoints) return {};
  bool continuous = static_cast<int>(ints.size()) < g.cols();
  TVKmodel *lp = nullptr;
  if (continuous) {
    GenMip relax = g;
    relax.vtype.assign(g.cols(), 'C');
    lp = loadgen(env, relax);
    if (!lp) return {};
    TVKsetintparam(TVKgetenv(lp), "OutputFlag", 0);
  }
  Oracle best;
  best.status = 3;
  std::vector<double> x(g.cols(), 0.0);
  for (int j : ints) x[j] = g.lb[j];
  for (;;) {
    double value = 0;
    bool feasible = true;
    if (continuous) {
      for (int j : ints) {
        TVKsetdblattrelement(lp, "LB", j, x[j]);
        TVKsetdblattrelement(lp, "UB", j, x[j]);
      }
      int status = 0;
      if (TVKoptimize(lp) || TVKgetintattr(lp, "Status", &status)) feasible = false;
      if (status == 2)
        TVKgetdblattr(lp, "ObjVal", &value);
      else
        feasible = false;
    } else {
      for (const GenRow &row : g.rows) {
        double a = 0;
        for (size_t k = 0; k < row.ind.size(); k++) a += row.val[k] * x[row.ind[k]];
        if ((row.sense == '<' && a > row.rhs + 1e-9) || (row.sense == '>' && a < row.rhs - 1e-9) ||
            (row.sense == '=' && std::fabs(a - row.rhs) > 1e-9)) {
          feasible = false;
          break;
        }
      }
      for (int j = 0; j < g.cols(); j++) value += g.obj[j] * x[j];
    }
    if (feasible && (best.status != 2 || g.sense * value < g.sense * best.obj)) {
      best.status = 2;
      best.obj = value;
    }
    size_t k = 0;
    for (; k < ints.size(); k++) {
      int j = ints[k];
      if (x[j] < g.ub[j]) {
        x[j] += 1;
        break;
      }
      x[j] = g.lb[j];
    }
    if (k == ints.size()) break;
  }
  if (lp) TVKfreemodel(lp);
  return best;
}

// Largest violation of a point in the generated model: rows, bounds and
// integrality.
struct Violation {
  double row = 0, bound = 0, integrality = 0;
};
inline Violation violation(const GenMip &g, const std::vector<double> &x) {
  Violation v;
  for (int j = 0; j < g.cols(); j++) {
    v.bound = std::max({v.bound, g.lb[j] - x[j], x[j] - g.ub[j]});
    if (g.vtype[j] != 'C') v.integrality = std::max(v.integrality, std::fabs(x[j] - std::round(x[j])));
  }
  for (const GenRow &row : g.rows) {
    double a = 0;
    for (size_t k = 0; k < row.ind.size(); k++) a += row.val[k] * x[row.ind[k]];
    double d = row.sense == '<' ? a - row.rhs : row.sense == '>' ? row.rhs - a : std::fabs(a - row.rhs);
    v.row = std::max(v.row, d);
  }
  return v;
}

// Calls f at every integer point of g's box that satisfies g's rows (for
// checking cuts by enumeration on small models).
template <class F> void eachfeasible(const GenMip &g, F f) {
  int n = g.cols();
  std::vector<double> x(g.lb.begin(), g.lb.end());
  for (;;) {
    bool ok = true;
    for (const GenRow &r : g.rows) {
      double a = 0;
      for (size_t k = 0; k < r.ind.size(); k++) a += r.val[k] * x[r.ind[k]];
      if ((r.sense == '<' && a > r.rhs + 1e-9) || (r.sense == '>' && a < r.rhs - 1e-9) ||
          (r.sense == '=' && std::fabs(a - r.rhs) > 1e-9)) {
        ok = false;
        break;
      }
    }
    if (ok) f(x);
    int j = 0;
    for (; j < n; j++) {
      if (x[j] < g.ub[j]) {
        x[j] += 1;
        break;
      }
      x[j] = g.lb[j];
    }
    if (j == n) return;
  }
}

// x extended by the slack of each row of g as the relaxation stores it.
inline std::vector<double> withslacks(const GenMip &g, std::vector<double> x) {
  for (const GenRow &r : g.rows) {
    double a = 0;
    for (size_t k = 0; k < r.ind.size(); k++) a += r.val[k] * x[r.ind[k]];
    x.push_back(r.sense == '>' ? a - r.rhs : std::fabs(r.rhs - a));
  }
  return x;
}

// The optimum of g's LP relaxation under objective c, with its row slacks;
// empty when the LP does not solve to optimality.
inline std::vector<double> relaxpoint(TVKenv *env, const GenMip &g, const std::vector<double> &c) {
  GenMip rel = g;
  rel.vtype.assign(static_cast<size_t>(g.cols()), 'C');
  rel.obj = c;
  TVKmodel *lp = loadgen(env, rel);
  if (!lp) return {};
  TVKsetintparam(TVKgetenv(lp), "OutputFlag", 0);
  int status = 0;
  std::vector<double> x(static_cast<size_t>(g.cols()));
  bool ok = TVKoptimize(lp) == 0 && TVKgetintattr(lp, "Status", &status) == 0 && status == TVK_OPTIMAL &&
            TVKgetdblattrarray(lp, "X", 0, g.cols(), x.data()) == 0;
  TVKfreemodel(lp);
  return ok ? withslacks(g, std::move(x)) : std::vector<double>{};
}

}  // namespace tvktest
