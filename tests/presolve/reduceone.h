// One presolve reduction at a time on small LPs: random LPs built around a
// chosen optimal primal-dual pair (so their optimum is known before any
// solve), the structures the reductions look for appended to them, the
// working model with one reduction applied, the presolved model solved,
// postsolved, and the answer checked against the optimality conditions of
// the original LP before any re-solve, with exactly m basic statuses.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "lp/lpres.h"
#include "lp/sopt.h"
#include "postfixture.h"
#include "presolve/lppost.h"
#include "presolve/prepmodel.h"
#include "presolve/prepred.h"
#include "presolve/presolve.h"
#include "presolve/presolverec.h"
#include "runtime/vtime.h"

namespace tvktest {

// Builds an LP whose optimum is known: columns get a value x* (at a bound
// or between, free columns between), rows a dual y* of the sign their
// sense and activity allow, and costs c = d + A'y* with reduced costs d of
// the sign each column's place needs. Rows and columns are added one at a
// time, so that a test can append the structure it wants before the costs
// are fixed by finish().
struct KnownLp {
  std::mt19937 g;
  int n = 0, m = 0;
  std::vector<std::vector<double>> rows;  // dense, n entries each
  std::vector<char> sense;
  std::vector<double> slack, y;           // per row
  std::vector<double> lb, ub, x, d;       // per column

  explicit KnownLp(unsigned seed) : g(seed) {}
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(g); }
  double coef() {
    int v = pick(-4, 4);
    return v == 0 ? 1.0 : v;
  }

  // A column with bounds [l, u] (infinite allowed) at value v with reduced
  // cost dj (which must have the sign its place allows).
  int addcol(double l, double u, double v, double dj) {
    lb.push_back(l);
    ub.push_back(u);
    x.push_back(v);
    d.push_back(dj);
    for (auto &r : rows) r.push_back(0.0);
    return n++;
  }
  // The reduced cost of a random size that a column at value v may have.
  double placecost(double l, double u, double v) {
    if (v == l && l > -1e30) return 0.5 + pick(0, 4);
    if (v == u && u < 1e30) return -0.5 - pick(0, 4);
    return 0.0;
  }
  // A bounded column at a random place.
  int randomcol() {
    double l = pick(0, 9) < 3 ? -pick(0, 5) : 0.0;
    double u = l + 1 + pick(0, 6);
    int k = pick(0, 3);
    double v = k == 0 ? l : k == 1 ? u : l + (u - l) * (pick(1, 9) / 10.0);
    return addcol(l, u, v, placecost(l, u, v));
  }
  double activity(const std::vector<double> &a) const {
    double s = 0;
    for (int j = 0; j < n; j++) s += a[j] * x[j];
    return s;
  }
  // A row with the given coefficients and sense; tight at x* unless slack
  // is given, with a dual of the sign the sense allows (0 with slack).
  int addrow(const std::vector<double> &a, char s, double sl = 0.0, double dual = 0.0) {
    rows.push_back(a);
    rows.back().resize(n, 0.0);
    sense.push_back(s);
    slack.push_back(sl);
    y.push_back(sl > 0 ? 0.0 : dual);
    return m++;
  }
  // A dual of the sign a tight row of sense s allows.
  double rowdual(char s) {
    double v = 0.5 + pick(0, 3);
    if (s == '<' || (s == '=' && pick(0, 1))) v = -v;
    return v;
  }
  // A random row over a random subset of the columns.
  int randomrow(double density = 0.6) {
    std::vector<double> a(n, 0.0);
    for (int j = 0; j < n; j++)
      if (pick(0, 99) < density * 100) a[j] = coef();
    int kind = pick(0, 9);
    char s = kind < 3 ? '=' : kind < 7 ? '<' : '>';
    bool tight = s == '=' || pick(0, 1) == 0;
    return addrow(a, s, tight ? 0.0 : 1.0 + pick(0, 4), tight ? rowdual(s) : 0.0);
  }
  // Sides from the rows' activities at x*, costs c = d + A'y*.
  HandLp finish() const {
    HandLp lp;
    lp.m = m;
    lp.n = n;
    lp.lb = lb;
    lp.ub = ub;
    lp.a.assign(static_cast<size_t>(m) * n, 0.0);
    lp.obj.assign(n, 0.0);
    for (int i = 0; i < m; i++) {
      double act = activity(rows[i]);
      lp.rhs.push_back(sense[i] == '<' ? act + slack[i] : sense[i] == '>' ? act - slack[i] : act);
      lp.sense.push_back(sense[i]);
    }
    for (int j = 0; j < n; j++) {
      double c = d[j];
      for (int i = 0; i < m; i++) {
        lp.a[static_cast<size_t>(i) * n + j] = rows[i][j];
        c += y[i] * rows[i][j];
      }
      lp.obj[j] = c;
    }
    return lp;
  }
  double optimum(const HandLp &lp) const {
    double s = 0;
    for (int j = 0; j < n; j++) s += lp.obj[j] * x[j];
    return s;
  }
};

// A base LP of n bounded columns and m random rows.
inline KnownLp baselp(unsigned seed, int n, int m) {
  KnownLp k(seed);
  for (int j = 0; j < n; j++) k.randomcol();
  for (int i = 0; i < m; i++) k.randomrow();
  return k;
}

struct OneReduction : PostFixture {
  tvk::WorkCounter counter{};

  void SetUp() override {
    PostFixture::SetUp();
    tvk::workcounterinit(&counter, 0);
  }

  // The working model of lp (compressed, activities computed), the
  // reduction, and the way back; a nonzero result of the reduction ends
  // the run before the presolved model is built.
  struct Back {
    int reduced = -1;  // the reduction's result
    int status = -1;   // the model's status after postsolve
    int basic = -1;    // basic statuses of the mapped basis
    int rows = -1, cols = -1;  // rows and columns of the presolved model
    int rowsdel = 0, colsdel = 0;
    LpSol sol;
    std::vector<int32_t> basis;
  };
  using Reduction = std::function<int(tvk::PresolveModel *, tvk::Env *)>;

  // Without solve only the reduction runs.
  Back through(const HandLp &lp, const Reduction &reduce, bool solve = true) {
    Back b;
    TVKmodel *m = load(lp);
    EXPECT_EQ(TVKupdatemodel(m), 0);
    tvk::Model *M = internal(m);
    tvk::Env *e = M->env;
    tvk::PresolveModel *pm = nullptr;
    EXPECT_EQ(tvk::buildpresolvemodel(M, nullptr, 0, &counter, &pm), 0);
    if (!pm) return b;
    tvk::prepcomputeactivityarr(pm, e, 0, nullptr);
    b.reduced = reduce(pm, e);
    b.rowsdel = pm->nrowsdel;
    b.colsdel = pm->ncolsdel;
    if (b.reduced != 0 || !solve) {
      tvk::freepresolvemodel(e, &pm);
      return b;
    }
    EXPECT_EQ(tvk::buildpresolvedmodel(M, pm, nullptr), 0);
    tvk::freepresolvemodel(e, &pm);
    tvk::Model *pre = M->presolved;
    const tvk::PresolveRec *rec = M->presolverec;
    EXPECT_NE(rec, nullptr);
    if (!rec) return b;
    if (pre) {
      b.rows = pre->pdata->numconstrs;
      b.cols = pre->pdata->numvars;
      pre->env->OutputFlag = 0;
      EXPECT_EQ(tvk::runsimplex(pre, -1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &counter), 0);
      EXPECT_EQ(pre->status, 2);
      if (pre->status != 2) return b;
      EXPECT_EQ(tvk::savelpsolution(pre), 0);
    } else {
      b.rows = b.cols = 0;
    }
    int n = lp.n, rows = lp.m;
    b.basis.assign(static_cast<size_t>(n) + rows, 0);
    std::vector<double> xs(b.basis.size()), dy(b.basis.size());
    EXPECT_EQ(tvk::uncrushlpbasis(M, M->pdata, pre ? pre->lpwork : nullptr, rec->maprows, rec->mapcols, rec,
                                  b.basis.data(), xs.data(), dy.data(), pre ? pre->pdata : nullptr),
              0);
    b.basic = static_cast<int>(std::count_if(b.basis.begin(), b.basis.end(), [](int s) { return s >= 0; }));
    EXPECT_EQ(tvk::postsolvelp(M, 1, &counter), 0);
    b.sol = read(m, n, rows, false);
    b.status = b.sol.status;
    return b;
  }

  // The answer meets the optimality conditions of lp with the known
  // optimum, and the mapped basis has one basic status per row.
  void expectoptimalback(const HandLp &lp, double optimum, const Back &b, double tol = 1e-7) {
    ASSERT_EQ(b.reduced, 0);
    ASSERT_EQ(b.status, 2);
    expectoptimal(lp, 1, b.sol, optimum, tol);
    EXPECT_EQ(b.basic, lp.m);
  }
};

}  // namespace tvktest
