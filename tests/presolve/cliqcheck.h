// Checks of the clique reductions on small binary models: the rows, sides
// and bounds of a linked working model, every 0/1 point of its columns, and
// random models whose rows state conflicts between literals.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "prepfixture.h"
#include "presolve/prepmodel.h"
#include "presolve/prepred.h"

namespace cliqcheck {

struct Snapshot {
  std::vector<Line> rows;  // empty for a removed row
  std::vector<bool> live;
  std::vector<double> rhs, lb, ub;
  std::string sense;
};

inline Snapshot snap(const tvk::PresolveModel *pm) {
  Snapshot s;
  for (int r = 0; r < pm->nrows; r++) {
    s.live.push_back(pm->rowcnt[r] >= 0);
    s.rows.push_back(pm->rowcnt[r] >= 0 ? linkedrow(pm, r) : Line{});
    s.rhs.push_back(pm->rhs[r]);
    s.sense.push_back(pm->sense[r]);
  }
  s.lb.assign(pm->lb, pm->lb + pm->ncols);
  s.ub.assign(pm->ub, pm->ub + pm->ncols);
  return s;
}

inline bool feasible(const Snapshot &s, const std::vector<double> &x, double tol = 1e-9) {
  for (size_t j = 0; j < x.size(); j++)
    if (x[j] < s.lb[j] - tol || x[j] > s.ub[j] + tol) return false;
  for (size_t r = 0; r < s.rows.size(); r++) {
    if (!s.live[r]) continue;
    double act = 0;
    for (auto [j, a] : s.rows[r]) act += a * x[j];
    if (act > s.rhs[r] + tol) return false;
    if (s.sense[r] == '=' && act < s.rhs[r] - tol) return false;
  }
  return true;
}

// Every 0/1 point of n columns.
inline void eachpoint(int n, const std::function<void(const std::vector<double> &)> &f) {
  std::vector<double> x(n, 0.0);
  for (uint32_t bits = 0; bits < (1u << n); bits++) {
    for (int j = 0; j < n; j++) x[j] = (bits >> j) & 1;
    f(x);
  }
}

// The reduction kept exactly the feasible 0/1 points (rc 0), or found
// that there are none (rc 3); returns the number of feasible points.
inline int samepoints(const Snapshot &before, const tvk::PresolveModel *pm, int rc) {
  Snapshot after = snap(pm);
  int npoints = 0;
  eachpoint(pm->ncols, [&](const std::vector<double> &x) {
    bool was = feasible(before, x);
    npoints += was;
    if (rc == 0) { EXPECT_EQ(feasible(after, x), was); }
  });
  if (rc == 3) { EXPECT_EQ(npoints, 0); }
  return npoints;
}

// Every live row's stored activities equal a fresh computation.
inline void activitiescurrent(tvk::PresolveModel *pm) {
  for (int r = 0; r < pm->nrows; r++) {
    if (pm->rowcnt[r] < 0) continue;
    int mi, ma;
    double mn, mx;
    tvk::preprowactivity(pm, r, &mi, &mn, &ma, &mx, nullptr, 1e30);
    EXPECT_EQ(mi, pm->mininf[r]) << "row " << r;
    EXPECT_NEAR(mn - pm->rhs[r], pm->minrel[r], 1e-9) << "row " << r;
    EXPECT_NEAR(mx - pm->rhs[r], pm->maxrel[r], 1e-9) << "row " << r;
  }
}

// A dense model over n binaries: conflicts of random literal pairs as
// two-entry rows, a few longer packing rows (some equalities, some scaled)
// and a knapsack row.
struct RandomRows {
  std::vector<double> a;
  std::string sense;
  std::vector<double> rhs;
  int m = 0;
};

inline RandomRows conflictrows(std::mt19937 &g, int n, int npairs, int nlong) {
  RandomRows R;
  std::uniform_int_distribution<int> col(0, n - 1), coin(0, 3), scale(1, 3);
  auto addrow = [&](const std::vector<std::pair<int, bool>> &lits, char s, double k) {
    std::vector<double> row(n, 0.0);
    int neg = 0;
    for (auto [j, pos] : lits) {
      row[j] = pos ? k : -k;
      neg += !pos;
    }
    R.a.insert(R.a.end(), row.begin(), row.end());
    R.sense.push_back(s);
    R.rhs.push_back(k * (1 - neg));
    R.m++;
  };
  for (int t = 0; t < npairs; t++) {
    int i = col(g), j = col(g);
    if (i == j) continue;
    addrow({{i, coin(g) != 0}, {j, coin(g) != 0}}, coin(g) == 0 && t % 5 == 0 ? '=' : '<', 1.0);
  }
  for (int t = 0; t < nlong; t++) {
    std::vector<std::pair<int, bool>> lits;
    std::vector<bool> used(n, false);
    int len = 3 + coin(g);
    for (int k = 0; k < len; k++) {
      int j = col(g);
      if (used[j]) continue;
      used[j] = true;
      lits.emplace_back(j, coin(g) != 0);
    }
    addrow(lits, coin(g) == 0 ? '=' : '<', scale(g));
  }
  std::vector<double> knap(n, 0.0);
  std::uniform_int_distribution<int> w(0, 6);
  double total = 0;
  for (double &v : knap) total += (v = w(g));
  R.a.insert(R.a.end(), knap.begin(), knap.end());
  R.sense.push_back('<');
  R.rhs.push_back(std::floor(total / 2));
  R.m++;
  return R;
}

}  // namespace cliqcheck
