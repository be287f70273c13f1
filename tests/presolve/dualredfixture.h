// Small LPs built around a point for the dual reductions, and the road
// through one reduction alone: the working model (compressed, or linked)
// with its activities, the reduction, the presolved model solved,
// postsolve's values, duals, reduced costs and basis checked against the
// optimality conditions of the original LP before any re-solve, and the
// optimum against the solve without presolve.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "lpcheck.h"
#include "prepfixture.h"
#include "presolve/prepmodel.h"
#include "presolve/prepred.h"
#include "presolve/presolve.h"

namespace dualred {

using tvktest::DenseLp;

constexpr double INF = 1e30;

inline double &at(DenseLp &lp, int i, int j) { return lp.a[static_cast<size_t>(i) * lp.n + j]; }

// A new column, empty, with its cost and bounds; its index.
inline int addcol(DenseLp &lp, double c, double l, double u) {
  std::vector<double> b(static_cast<size_t>(lp.n + 1) * lp.m, 0.0);
  for (int i = 0; i < lp.m; i++)
    for (int j = 0; j < lp.n; j++) b[static_cast<size_t>(i) * (lp.n + 1) + j] = lp.at(i, j);
  lp.a = b;
  lp.n++;
  lp.obj.push_back(c);
  lp.lb.push_back(l);
  lp.ub.push_back(u);
  return lp.n - 1;
}

// A new row of n entries; its index.
inline int addrow(DenseLp &lp, const std::vector<double> &row, char sense, double rhs) {
  lp.a.insert(lp.a.end(), row.begin(), row.end());
  lp.m++;
  lp.sense.push_back(sense);
  lp.rhs.push_back(rhs);
  return lp.m - 1;
}

inline DenseLp dense(int m, int n, std::vector<double> a, std::string sense, std::vector<double> rhs,
                     std::vector<double> obj, std::vector<double> lb, std::vector<double> ub) {
  DenseLp lp;
  lp.m = m;
  lp.n = n;
  lp.a = std::move(a);
  lp.sense = std::move(sense);
  lp.rhs = std::move(rhs);
  lp.obj = std::move(obj);
  lp.lb = std::move(lb);
  lp.ub = std::move(ub);
  return lp;
}

// Coefficients in -4..4 over a box around the point x0 (returned); every
// row holds at x0, inequalities with a slack of 1..10, so the LP is
// feasible and, with the box, bounded. Deterministic for the generator.
inline DenseLp boxlp(std::mt19937 &g, int n, int m, std::vector<double> *x0) {
  std::uniform_int_distribution<int> coef(-4, 4), pick(0, 9);
  DenseLp lp;
  lp.n = n;
  lp.m = m;
  lp.a.assign(static_cast<size_t>(n) * m, 0.0);
  x0->assign(static_cast<size_t>(n), 0.0);
  for (int j = 0; j < n; j++) {
    lp.lb.push_back(pick(g) < 3 ? -static_cast<double>(pick(g)) : 0.0);
    lp.ub.push_back(lp.lb[j] + 1 + pick(g));
    (*x0)[j] = lp.lb[j] + (lp.ub[j] - lp.lb[j]) * (pick(g) + 0.5) / 10.0;
    lp.obj.push_back(coef(g) + 0.1 * (j + 1));
  }
  for (int i = 0; i < m; i++) {
    double act = 0;
    for (int j = 0; j < n; j++) {
      if (pick(g) < 4) continue;
      double v = coef(g);
      at(lp, i, j) = v;
      act += v * (*x0)[j];
    }
    int kind = pick(g);
    lp.sense.push_back(kind < 2 ? '=' : kind < 6 ? '<' : '>');
    double slack = 1 + pick(g);
    lp.rhs.push_back(lp.sense[i] == '=' ? act : lp.sense[i] == '<' ? act + slack : act - slack);
  }
  return lp;
}

// The live rows and columns of a working model.
inline int liverows(const tvk::PresolveModel *pm) {
  int k = 0;
  for (int r = 0; r < pm->nrows; r++) k += pm->rowcnt[r] >= 0;
  return k;
}
inline int livecols(const tvk::PresolveModel *pm) {
  int k = 0;
  for (int j = 0; j < pm->ncols; j++) k += pm->colcnt[j] >= 0;
  return k;
}

using Reduce = std::function<int(tvk::PresolveModel *, tvk::Env *)>;

struct Fixture : PrepTest {
  // The working model of h (linked when asked) with its activities.
  tvk::PresolveModel *working(TVKmodel *h, bool linked, int mode = 0) {
    tvk::PresolveModel *pm = build(h, mode);
    if (!pm) return nullptr;
    tvk::Env *e = E(h);
    if (linked && pm->compressed) {
      EXPECT_EQ(tvk::preplink(pm, e), 0);
      EXPECT_EQ(tvk::prepleavecompressedform(e, pm), 0);
    }
    if (pm->compressed)
      tvk::prepcomputeactivityarr(pm, e, 0, nullptr);
    else
      tvk::prepcomputeactivity(pm, e, 0, nullptr);
    return pm;
  }

  // The reduction alone on the working model of h and the presolved model
  // built from what is left; its status.
  int reduce(TVKmodel *h, bool linked, const Reduce &f) {
    tvk::PresolveModel *pm = working(h, linked);
    if (!pm) return -1;
    int rc = f(pm, E(h));
    if (rc == 0) {
      EXPECT_EQ(tvk::buildpresolvedmodel(M(h), pm, nullptr), 0);
    }
    built.erase(std::find(built.begin(), built.end(), pm));
    tvk::freepresolvemodel(E(h), &pm);
    return rc;
  }

  // One LP through the reduction, checked against the LP's optimality
  // conditions and its optimum without presolve. True when both solves
  // were optimal and the checks ran.
  bool check(const DenseLp &lp, bool linked, const Reduce &f, int expect = 0) {
    TVKmodel *h = tvktest::loadlp(env, lp);
    if (!h) return false;
    owned.push_back(h);
    int rc = reduce(h, linked, f);
    EXPECT_EQ(rc, expect);
    if (rc) return false;
    tvktest::Postsolved p = tvktest::solvepresolved(h);
    tvktest::Plain plain = tvktest::solveplain(h);
    if (plain.status != 2) {
      EXPECT_NE(p.status, 2) << "presolved solve optimal, plain status " << plain.status;
      return false;
    }
    EXPECT_EQ(p.status, 2);
    if (p.status != 2) return false;
    tvktest::expectoptimal(lp, p);
    EXPECT_NEAR(tvktest::objective(lp, p), plain.obj, 1e-8 * std::max(1.0, std::fabs(plain.obj)));
    return true;
  }
};

}  // namespace dualred
