// Generated wide LPs (many more columns than rows) from a fixed seed, for
// the sifting tests and benchmark: set covering and a crew-scheduling-like
// set partitioning, a packing LP of unbounded columns, and a general LP of
// mixed rows and bounds.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

struct WideLp {
  int n = 0, m = 0, sense = 1;  // 1 minimise, -1 maximise
  std::vector<double> obj, lb, ub, rhs;
  std::vector<char> rsense;
  std::vector<int64_t> beg;
  std::vector<int> len, ind;
  std::vector<double> val;

  void addcol(double c, double l, double u, const std::vector<int> &rows, double a = 1.0) {
    beg.push_back(static_cast<int64_t>(ind.size()));
    len.push_back(static_cast<int>(rows.size()));
    for (int r : rows) {
      ind.push_back(r);
      val.push_back(a);
    }
    obj.push_back(c);
    lb.push_back(l);
    ub.push_back(u);
    n++;
  }
  void addrows(int count, char s, double b) {
    for (int i = 0; i < count; i++) {
      rsense.push_back(s);
      rhs.push_back(b);
    }
    m += count;
  }
};

// Distinct random rows of one column, ascending.
inline std::vector<int> randomrows(std::mt19937_64 &g, int m, int k) {
  k = std::min(k, m);
  std::vector<int> rows;
  while (static_cast<int>(rows.size()) < k) {
    int r = static_cast<int>(g() % static_cast<uint64_t>(m));
    if (std::find(rows.begin(), rows.end(), r) == rows.end()) rows.push_back(r);
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

// min c x, every row covered at least once (rows '>' 1), each column
// covering 3 to 8 random rows at a cost that grows with its rows; columns
// in [0, ub] (ub 1e30 for none).
inline WideLp setcover(int m, int n, uint64_t seed, double ub) {
  std::mt19937_64 g(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  WideLp lp;
  lp.addrows(m, '>', 1.0);
  for (int j = 0; j < n; j++) {
    int k = 3 + static_cast<int>(g() % 6);
    lp.addcol(k * (0.5 + u(g)), 0.0, ub, randomrows(g, m, k));
  }
  return lp;
}

// Crew scheduling: the rows are flights on a time line, each covered
// exactly once (rows '=' 1); a duty column flies 1 to 6 consecutive
// flights at a cost of a sign-on charge plus its length with noise; a
// deadhead column per flight at a high cost keeps every LP feasible.
inline WideLp crew(int m, int n, uint64_t seed) {
  std::mt19937_64 g(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  WideLp lp;
  lp.addrows(m, '=', 1.0);
  for (int i = 0; i < m; i++) lp.addcol(50.0, 0.0, 1e30, {i});
  for (int j = m; j < n; j++) {
    int k = 1 + static_cast<int>(g() % 6);
    int first = static_cast<int>(g() % static_cast<uint64_t>(m - k + 1));
    std::vector<int> rows;
    for (int r = first; r < first + k; r++) rows.push_back(r);
    lp.addcol(2.0 + k * (0.8 + 0.6 * u(g)), 0.0, 1.0, rows);
  }
  return lp;
}

// max p x with every row packed at most once (rows '<' 1) and unbounded
// columns of 2 to 6 random rows.
inline WideLp packing(int m, int n, uint64_t seed) {
  std::mt19937_64 g(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  WideLp lp;
  lp.sense = -1;
  lp.addrows(m, '<', 1.0);
  for (int j = 0; j < n; j++) {
    int k = 2 + static_cast<int>(g() % 5);
    lp.addcol(k * (0.5 + u(g)), 0.0, 1e30, randomrows(g, m, k));
  }
  return lp;
}

// A general LP around a known feasible point x0 in [0, 1]^n: rows of every
// sense with coefficients in [-2, 2], columns at lower bound zero, boxed
// around zero, bounded only above, or free; the costs' signs keep the LP
// bounded.
inline WideLp mixed(int m, int n, uint64_t seed) {
  std::mt19937_64 g(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  WideLp lp;
  lp.sense = g() % 2 ? 1 : -1;
  std::vector<double> x0(n), act(m, 0.0);
  for (double &v : x0) v = u(g);
  std::vector<std::vector<std::pair<int, double>>> cols(n);
  for (int j = 0; j < n; j++) {
    for (int r : randomrows(g, m, 1 + static_cast<int>(g() % 5))) {
      double a = std::round((u(g) * 4 - 2) * 100) / 100;
      if (a == 0) a = 1;
      cols[j].push_back({r, a});
      act[r] += a * x0[j];
    }
  }
  for (int i = 0; i < m; i++) {
    int t = static_cast<int>(g() % 3);
    char s = t == 0 ? '<' : t == 1 ? '>' : '=';
    lp.rsense.push_back(s);
    lp.rhs.push_back(s == '<' ? act[i] + u(g) : s == '>' ? act[i] - u(g) : act[i]);
    lp.m++;
  }
  for (int j = 0; j < n; j++) {
    int t = static_cast<int>(g() % 5);
    double l = 0, h = 1e30;
    if (t == 1) l = -1 - u(g), h = 2 + u(g);
    else if (t == 2) l = -1e30, h = 1 + u(g);
    else if (t == 3) h = 1 + 3 * u(g);
    else if (t == 4 && g() % 4 == 0) l = -1e30;
    double c = lp.sense * (0.1 + u(g)) * (l <= -1e30 ? 0 : 1);
    lp.beg.push_back(static_cast<int64_t>(lp.ind.size()));
    lp.len.push_back(static_cast<int>(cols[j].size()));
    for (auto &e : cols[j]) {
      lp.ind.push_back(e.first);
      lp.val.push_back(e.second);
    }
    lp.obj.push_back(c);
    lp.lb.push_back(l);
    lp.ub.push_back(h);
    lp.n++;
  }
  return lp;
}
