// Random small LPs and the road of one reduction through the presolved
// model: the working model in the compressed form with its activities, the
// reduction, the presolved model, its simplex solve, postsolve, and the
// optimality conditions of the original LP checked on the postsolved
// values, duals and reduced costs before any re-solve.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "lp/lpres.h"
#include "lp/solrec.h"
#include "lp/sopt.h"
#include "model/model.h"
#include "model/pdata.h"
#include "prepfixture.h"
#include "presolve/prepred.h"
#include "presolve/presolve.h"
#include "presolve/presolverec.h"

namespace tvktest {

// Dense LP data, '>' rows allowed.
struct SmallLp {
  int n = 0, m = 0;
  std::vector<double> a, rhs, obj, lb, ub;
  std::string sense;
  double &at(int i, int j) { return a[static_cast<size_t>(i) * n + j]; }
  double at(int i, int j) const { return a[static_cast<size_t>(i) * n + j]; }
  // A new column with the given entries (row, value).
  int addcol(double c, double l, double u, const std::vector<std::pair<int, double>> &entries) {
    std::vector<double> b(static_cast<size_t>(n + 1) * m, 0.0);
    for (int i = 0; i < m; i++)
      for (int j = 0; j < n; j++) b[static_cast<size_t>(i) * (n + 1) + j] = at(i, j);
    for (auto [i, v] : entries) b[static_cast<size_t>(i) * (n + 1) + n] = v;
    a = b;
    obj.push_back(c);
    lb.push_back(l);
    ub.push_back(u);
    return n++;
  }
};

// A feasible and bounded LP around a point inside its box: integer
// coefficients in [-4, 4], about 60% dense, some equations. Deterministic
// for a seed.
inline SmallLp randomsmalllp(unsigned seed, int n, int m) {
  std::mt19937 g(seed);
  std::uniform_int_distribution<int> coef(-4, 4), pick(0, 9);
  SmallLp r;
  r.n = n;
  r.m = m;
  r.a.assign(static_cast<size_t>(n) * m, 0.0);
  std::vector<double> x0(static_cast<size_t>(n));
  for (int j = 0; j < n; j++) {
    r.lb.push_back(pick(g) < 3 ? -static_cast<double>(pick(g)) : 0.0);
    r.ub.push_back(r.lb[j] + 1 + pick(g));
    x0[j] = r.lb[j] + (r.ub[j] - r.lb[j]) * (pick(g) + 0.5) / 10.0;
    r.obj.push_back(coef(g) + 0.1 * (j + 1));
  }
  for (int i = 0; i < m; i++) {
    double act = 0;
    for (int j = 0; j < n; j++) {
      if (pick(g) < 4) continue;
      double v = coef(g);
      r.at(i, j) = v;
      act += v * x0[j];
    }
    int kind = pick(g);
    r.sense.push_back(kind < 2 ? '=' : kind < 6 ? '<' : '>');
    double slack = 1 + pick(g);
    r.rhs.push_back(r.sense[i] == '=' ? act : r.sense[i] == '<' ? act + slack : act - slack);
  }
  return r;
}

// What came back through the presolved model: the postsolved vectors
// before any re-solve, in the user's terms.
struct PassedBack {
  int status = -1;
  double obj = 0;
  std::vector<double> x, pi, rc;
};

// Primal and dual feasibility and complementarity of (x, pi, rc) for the
// model in the user's terms, read through the public attributes.
inline void expectlpkkt(TVKmodel *h, const PassedBack &b, double tol) {
  int n = 0, m = 0, sense = 1;
  TVKgetintattr(h, "NumVars", &n);
  TVKgetintattr(h, "NumConstrs", &m);
  TVKgetintattr(h, "ModelSense", &sense);
  std::vector<double> lb(n), ub(n), obj(n), rhs(m), act(m, 0.0);
  std::string rsense(static_cast<size_t>(m), '?');
  TVKgetdblattrarray(h, "LB", 0, n, lb.data());
  TVKgetdblattrarray(h, "UB", 0, n, ub.data());
  TVKgetdblattrarray(h, "Obj", 0, n, obj.data());
  TVKgetdblattrarray(h, "RHS", 0, m, rhs.data());
  TVKgetcharattrarray(h, "Sense", 0, m, rsense.data());
  std::vector<double> dj(obj);
  for (int j = 0; j < n; j++) {
    int nz = 0, beg = 0;
    TVKgetvars(h, &nz, nullptr, nullptr, nullptr, j, 1);
    std::vector<int> ind(static_cast<size_t>(nz) + 1);
    std::vector<double> val(static_cast<size_t>(nz) + 1);
    TVKgetvars(h, &nz, &beg, ind.data(), val.data(), j, 1);
    for (int e = 0; e < nz; e++) {
      act[ind[e]] += val[e] * b.x[j];
      dj[j] -= val[e] * b.pi[ind[e]];
    }
  }
  for (int j = 0; j < n; j++) {
    double t = tol * std::max(1.0, std::fabs(b.x[j]));
    EXPECT_GE(b.x[j], lb[j] - t) << "column " << j;
    EXPECT_LE(b.x[j], ub[j] + t) << "column " << j;
    EXPECT_NEAR(b.rc[j], dj[j], tol * std::max(1.0, std::fabs(obj[j]))) << "reduced cost of column " << j;
    double d = sense * b.rc[j];
    if (d > tol && b.x[j] > lb[j] + t) ADD_FAILURE() << "column " << j << " above its lower bound, d " << d;
    if (d < -tol && b.x[j] < ub[j] - t) ADD_FAILURE() << "column " << j << " below its upper bound, d " << d;
  }
  for (int i = 0; i < m; i++) {
    double t = tol * std::max(1.0, std::fabs(rhs[i]));
    double y = sense * b.pi[i];
    if (rsense[i] != '>' && act[i] > rhs[i] + t) ADD_FAILURE() << "row " << i << " above its side";
    if (rsense[i] != '<' && act[i] < rhs[i] - t) ADD_FAILURE() << "row " << i << " below its side";
    if ((rsense[i] == '<' && y > tol) || (rsense[i] == '>' && y < -tol)) ADD_FAILURE() << "dual sign of row " << i;
    if (rsense[i] != '=' && std::fabs(act[i] - rhs[i]) > t && std::fabs(y) > tol)
      ADD_FAILURE() << "row " << i << " has slack and dual " << y;
  }
}

struct LpThrough : PrepTest {
  tvk::WorkCounter counter{};
  void SetUp() override {
    PrepTest::SetUp();
    tvk::workcounterinit(&counter, 0);
  }
  TVKmodel *loaddense(const SmallLp &r) {
    return load(r.m, r.n, r.a, r.sense.c_str(), r.rhs, r.obj, r.lb, r.ub);
  }
  // The objective of the LP solved without presolve; status 2 expected.
  double plain(const SmallLp &r) {
    TVKmodel *h = loaddense(r);
    EXPECT_EQ(TVKsetintparam(TVKgetenv(h), "Presolve", 0), 0);
    EXPECT_EQ(TVKoptimize(h), 0);
    int status = 0;
    TVKgetintattr(h, "Status", &status);
    EXPECT_EQ(status, 2);
    double obj = 0;
    TVKgetdblattr(h, "ObjVal", &obj);
    return obj;
  }
  // The compressed working model with activities, the reduction, the
  // presolved model, its solve and postsolve.
  PassedBack through(TVKmodel *h, const std::function<void(tvk::PresolveModel *)> &reduce) {
    tvk::Model *m = M(h);
    tvk::Env *e = m->env;
    tvk::PresolveModel *pm = nullptr;
    EXPECT_EQ(tvk::buildpresolvemodel(m, nullptr, 0, &counter, &pm), 0);
    PassedBack b;
    if (!pm) return b;
    tvk::prepcomputeactivityarr(pm, e, 0, nullptr);
    reduce(pm);
    EXPECT_EQ(tvk::buildpresolvedmodel(m, pm, nullptr), 0);
    tvk::freepresolvemodel(e, &pm);
    tvk::Model *pre = m->presolved;
    if (pre) {
      pre->env->OutputFlag = 0;
      EXPECT_EQ(tvk::runsimplex(pre, -1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &counter), 0);
      EXPECT_EQ(pre->status, 2);
      EXPECT_EQ(tvk::savelpsolution(pre), 0);
    }
    EXPECT_EQ(tvk::postsolvelp(m, 1, &counter), 0);
    b.status = m->status;
    const tvk::InteriorSol *sol = m->interiorsol;
    if (b.status != 2 || !sol || !sol->x) return b;
    int n = m->pdata->numvars, rows = m->pdata->numconstrs;
    b.obj = sol->objval;
    b.x.assign(sol->x, sol->x + n);
    b.rc.assign(sol->rc, sol->rc + n);
    // The postsolved row duals have the opposite sign of the user's.
    for (int i = 0; i < rows; i++) b.pi.push_back(-sol->pi[i]);
    return b;
  }
  void expectsame(TVKmodel *h, double want, const PassedBack &b) {
    ASSERT_EQ(b.status, 2);
    EXPECT_NEAR(b.obj, want, 1e-7 * std::max(1.0, std::fabs(want)));
    expectlpkkt(h, b, 1e-6);
  }
};

}  // namespace tvktest
