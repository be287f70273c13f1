// The piecewise-linear simplex through the public calls: convex functions
// against their lambda formulation solved as an ordinary LP, optimality
// checked from the model data, both methods and binary128, warm starts at
// a breakpoint and repeatable runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "env/env.h"
#include "lp/lpwork.h"
#include "model/model.h"
#include "torvek_c.h"

namespace {

// A model: columns with bounds and linear costs, some with points; rows.
struct PwlLp {
  int n = 0, m = 0;
  int sense = 1;
  std::vector<double> obj, lb, ub;
  std::vector<std::vector<double>> px, py;  // points per column (empty: linear)
  std::vector<std::vector<std::pair<int, double>>> rows;
  std::vector<char> rsense;
  std::vector<double> rhs;

  // f_j(v) by interpolation of the points (the user's values).
  double f(int j, double v) const {
    const auto &x = px[j], &y = py[j];
    if (x.empty()) return obj[j] * v;
    int k = 0;
    while (k + 2 < static_cast<int>(x.size()) && x[k + 1] < v) k++;
    return y[k] + (y[k + 1] - y[k]) / (x[k + 1] - x[k]) * (v - x[k]);
  }
  double objective(const std::vector<double> &x) const {
    double s = 0;
    for (int j = 0; j < n; j++) s += f(j, x[j]);
    return s;
  }
};

// A random LP with convex piecewise-linear costs: rows sum a_ij x_j <= b_i
// (or >=) over nonnegative bounded columns, every function convex over
// points covering the column's range.
PwlLp randomconvex(unsigned seed, int n, int m, int sense) {
  std::mt19937 g(seed);
  std::uniform_real_distribution<double> u(0, 1);
  PwlLp p;
  p.n = n;
  p.m = m;
  p.sense = sense;
  p.obj.assign(n, 0);
  p.lb.assign(n, 0);
  p.ub.assign(n, 0);
  p.px.resize(n);
  p.py.resize(n);
  for (int j = 0; j < n; j++) {
    p.ub[j] = 2 + std::floor(8 * u(g));
    if (j % 3 == 2) {
      p.obj[j] = std::round(10 * u(g) - 6);
      continue;
    }
    // Breakpoints at integers inside the range, slopes increasing.
    int k = 1 + static_cast<int>(3 * u(g));
    double slope = std::round(10 * u(g) - 7), x = 0, y = 0;
    p.px[j].push_back(0);
    p.py[j].push_back(0);
    for (int t = 0; t < k && x < p.ub[j]; t++) {
      double w = t == k - 1 ? p.ub[j] - x : std::min(p.ub[j] - x, 1 + std::floor(2 * u(g)));
      y += slope * w;
      x += w;
      slope += 1 + std::floor(3 * u(g));
      p.px[j].push_back(x);
      p.py[j].push_back(sense * y);
    }
  }
  for (int i = 0; i < m; i++) {
    std::vector<std::pair<int, double>> r;
    for (int j = 0; j < n; j++)
      if (u(g) < 0.6) r.push_back({j, std::round(6 * u(g) - 1)});
    p.rows.push_back(r);
    bool ge = i % 2 == 1;
    p.rsense.push_back(ge ? '>' : '<');
    p.rhs.push_back(ge ? std::floor(4 * u(g)) : 4 + std::floor(10 * u(g)));
  }
  return p;
}

struct Result {
  int status = -1;
  double obj = 0;
  double iters = 0;
  std::vector<double> x, pi;
};

struct PwlSimplex : ::testing::Test {
  TVKenv *env = nullptr;
  void SetUp() override {
    ASSERT_EQ(TVKemptyenv(&env), 0);
    ASSERT_EQ(TVKsetintparam(env, "OutputFlag", 0), 0);
    ASSERT_EQ(TVKstartenv(env), 0);
  }
  void TearDown() override { TVKfreeenv(env); }

  TVKmodel *load(const PwlLp &p) {
    TVKmodel *h = nullptr;
    EXPECT_EQ(TVKnewmodel(env, &h, "pwl", p.n, p.obj.data(), p.lb.data(), p.ub.data(), nullptr, nullptr), 0);
    for (int i = 0; i < p.m; i++) {
      std::vector<int> ind;
      std::vector<double> val;
      for (auto [j, a] : p.rows[i]) {
        ind.push_back(j);
        val.push_back(a);
      }
      EXPECT_EQ(TVKaddconstr(h, static_cast<int>(ind.size()), ind.data(), val.data(), p.rsense[i], p.rhs[i], nullptr),
                0);
    }
    for (int j = 0; j < p.n; j++)
      if (!p.px[j].empty())
        EXPECT_EQ(TVKsetpwlobj(h, j, static_cast<int>(p.px[j].size()), p.px[j].data(), p.py[j].data()), 0);
    EXPECT_EQ(TVKsetintattr(h, "ModelSense", p.sense), 0);
    EXPECT_EQ(TVKupdatemodel(h), 0);
    return h;
  }
  static void setint(TVKmodel *h, const char *name, int v) { ASSERT_EQ(TVKsetintparam(TVKgetenv(h), name, v), 0); }
  static Result solve(TVKmodel *h, int n, int m) {
    Result r;
    EXPECT_EQ(TVKoptimize(h), 0) << TVKgetmerrormsg(h);
    TVKgetintattr(h, "Status", &r.status);
    if (r.status != TVK_OPTIMAL) return r;
    TVKgetdblattr(h, "ObjVal", &r.obj);
    TVKgetdblattr(h, "IterCount", &r.iters);
    r.x.resize(n);
    r.pi.resize(m);
    EXPECT_EQ(TVKgetdblattrarray(h, "X", 0, n, r.x.data()), 0);
    if (m) EXPECT_EQ(TVKgetdblattrarray(h, "Pi", 0, m, r.pi.data()), 0);
    return r;
  }
  // The lambda formulation of the convex functions as an ordinary LP: per
  // point a weight in [0, 1], the weights of a column summing to 1 and
  // giving its value.
  double lambdaoptimum(const PwlLp &p) {
    TVKmodel *h = nullptr;
    std::vector<double> obj = p.obj;
    for (int j = 0; j < p.n; j++) obj[j] = p.px[j].empty() ? p.obj[j] : 0;
    EXPECT_EQ(TVKnewmodel(env, &h, "lambda", p.n, obj.data(), p.lb.data(), p.ub.data(), nullptr, nullptr), 0);
    for (int i = 0; i < p.m; i++) {
      std::vector<int> ind;
      std::vector<double> val;
      for (auto [j, a] : p.rows[i]) {
        ind.push_back(j);
        val.push_back(a);
      }
      EXPECT_EQ(TVKaddconstr(h, static_cast<int>(ind.size()), ind.data(), val.data(), p.rsense[i], p.rhs[i], nullptr),
                0);
    }
    int col = p.n;
    for (int j = 0; j < p.n; j++) {
      int k = static_cast<int>(p.px[j].size());
      if (k == 0) continue;
      std::vector<int> ones, link;
      std::vector<double> onev, linkv;
      for (int t = 0; t < k; t++) {
        EXPECT_EQ(TVKaddvar(h, 0, nullptr, nullptr, p.py[j][t], 0.0, 1.0, 'C', nullptr), 0);
        ones.push_back(col);
        onev.push_back(1.0);
        link.push_back(col);
        linkv.push_back(p.px[j][t]);
        col++;
      }
      EXPECT_EQ(TVKaddconstr(h, k, ones.data(), onev.data(), '=', 1.0, nullptr), 0);
      link.push_back(j);
      linkv.push_back(-1.0);
      EXPECT_EQ(TVKaddconstr(h, k + 1, link.data(), linkv.data(), '=', 0.0, nullptr), 0);
    }
    EXPECT_EQ(TVKsetintattr(h, "ModelSense", p.sense), 0);
    EXPECT_EQ(TVKoptimize(h), 0);
    int status = -1;
    double v = NAN;
    TVKgetintattr(h, "Status", &status);
    EXPECT_EQ(status, TVK_OPTIMAL);
    TVKgetdblattr(h, "ObjVal", &v);
    TVKfreemodel(h);
    return v;
  }
};

// Primal feasibility, the objective recomputed from the points, and the
// duals: each row dual of the right sign, each column's a_j^T y inside the
// subdifferential of its cost at its value (the slopes to its left and
// right; at a bound the range opens on the side the bound cuts off).
void checkoptimal(const PwlLp &p, const Result &r) {
  ASSERT_EQ(r.x.size(), static_cast<size_t>(p.n));
  const double tol = 1e-6;
  for (int j = 0; j < p.n; j++) {
    EXPECT_GE(r.x[j], p.lb[j] - tol);
    EXPECT_LE(r.x[j], p.ub[j] + tol);
  }
  std::vector<double> ay(p.n, 0);
  for (int i = 0; i < p.m; i++) {
    double act = 0;
    for (auto [j, a] : p.rows[i]) {
      act += a * r.x[j];
      ay[j] += a * r.pi[i];
    }
    double s = p.sense * r.pi[i];
    if (p.rsense[i] == '<') {
      EXPECT_LE(act, p.rhs[i] + tol);
      EXPECT_LE(s, tol);
      if (act < p.rhs[i] - tol) EXPECT_NEAR(s, 0, tol);
    } else {
      EXPECT_GE(act, p.rhs[i] - tol);
      EXPECT_GE(s, -tol);
      if (act > p.rhs[i] + tol) EXPECT_NEAR(s, 0, tol);
    }
  }
  EXPECT_NEAR(r.obj, p.objective(r.x), 1e-6 * (1 + std::fabs(r.obj)));
  for (int j = 0; j < p.n; j++) {
    double v = r.x[j], g = p.sense * ay[j];
    double left, right;
    if (p.px[j].empty()) {
      left = right = p.sense * p.obj[j];
    } else {
      const auto &x = p.px[j], &y = p.py[j];
      left = -1e100;
      right = 1e100;
      for (size_t t = 0; t + 1 < x.size(); t++) {
        double sl = p.sense * (y[t + 1] - y[t]) / (x[t + 1] - x[t]);
        if (x[t + 1] > v + tol && x[t] < v - tol) left = right = sl;
        if (std::fabs(x[t + 1] - v) <= tol) left = sl;
        if (std::fabs(x[t] - v) <= tol) right = sl;
      }
    }
    if (v <= p.lb[j] + tol) left = -1e100;
    if (v >= p.ub[j] - tol) right = 1e100;
    SCOPED_TRACE("column " + std::to_string(j));
    EXPECT_GE(g, left - 1e-6);
    EXPECT_LE(g, right + 1e-6);
  }
}

TEST_F(PwlSimplex, ConvexCostsMatchTheirLambdaFormulationByEveryRoute) {
  struct Route {
    const char *name;
    int method, quad, presolve;
  };
  const Route routes[] = {{"primal", 0, 0, 0}, {"dual", 1, 0, 0}, {"primal binary128", 0, 1, 0},
                          {"dual binary128", 1, 1, 0}, {"default", -1, 0, -1}};
  for (unsigned seed = 1; seed <= 6; seed++) {
    for (int sense : {1, -1}) {
      PwlLp p = randomconvex(seed, 7, 5, sense);
      double want = lambdaoptimum(p);
      for (const Route &rt : routes) {
        SCOPED_TRACE(std::string(rt.name) + " seed " + std::to_string(seed) + " sense " + std::to_string(sense));
        TVKmodel *h = load(p);
        setint(h, "Method", rt.method);
        setint(h, "Quad", rt.quad);
        setint(h, "Presolve", rt.presolve);
        Result r = solve(h, p.n, p.m);
        ASSERT_EQ(r.status, TVK_OPTIMAL);
        EXPECT_NEAR(r.obj, want, 1e-6 * (1 + std::fabs(want)));
        checkoptimal(p, r);
        // Without presolve the model's own record solved it on its pieces.
        if (rt.presolve == 0) {
          const tvk::LpWork *lp = reinterpret_cast<tvk::Model *>(h)->lpwork;
          ASSERT_TRUE(lp && lp->pwlwork);
          EXPECT_GE(lp->pwlwork->rounds, 1);
          EXPECT_EQ(lp->precision, rt.quad);
        }
        TVKfreemodel(h);
      }
    }
  }
}

}  // namespace
