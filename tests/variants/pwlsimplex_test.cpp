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

#include "../quietenv.h"
#include "env/env.h"
#include "lp/lpwork.h"
#include "model/model.h"
#include "variants/pwl.h"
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

// The same with columns whose ranges go on without end below, above or
// both (their functions then go on along the first or last segment), rows
// of every sense, and negative points.
PwlLp randomwide(unsigned seed, int n, int m) {
  std::mt19937 g(seed);
  std::uniform_real_distribution<double> u(0, 1);
  PwlLp p;
  p.n = n;
  p.m = m;
  p.obj.assign(n, 0);
  p.lb.assign(n, 0);
  p.ub.assign(n, 0);
  p.px.resize(n);
  p.py.resize(n);
  for (int j = 0; j < n; j++) {
    double a = std::floor(6 * u(g)) - 3, b = a + 2 + std::floor(5 * u(g));
    int kind = static_cast<int>(4 * u(g));
    p.lb[j] = kind == 1 || kind == 3 ? -1e30 : a;
    p.ub[j] = kind == 2 || kind == 3 ? 1e30 : b;
    if (j % 4 == 3) {
      p.lb[j] = a;
      p.ub[j] = b;
      p.obj[j] = std::round(8 * u(g) - 4);
      continue;
    }
    double slope = std::round(8 * u(g) - 4), y = std::round(4 * u(g));
    for (double x = a; x <= b; x += 1 + std::floor(2 * u(g))) {
      p.px[j].push_back(x);
      p.py[j].push_back(y);
      y += slope * (1 + std::floor(2 * u(g)));
      slope += 1 + std::floor(2 * u(g));
    }
    if (p.px[j].size() < 3) {
      p.px[j].clear();
      p.py[j].clear();
      p.lb[j] = a;
      p.ub[j] = b;
      continue;
    }
    // y was advanced by a multiple of the slope; rebuild it on the x found.
    double yy = std::round(4 * u(g)), sl = std::round(8 * u(g) - 4);
    for (size_t t = 0; t < p.px[j].size(); t++) {
      if (t > 0) {
        yy += sl * (p.px[j][t] - p.px[j][t - 1]);
        sl += 1 + std::floor(2 * u(g));
      }
      p.py[j][t] = yy;
    }
  }
  const char senses[] = {'<', '>', '='};
  for (int i = 0; i < m; i++) {
    std::vector<std::pair<int, double>> r;
    for (int j = 0; j < n; j++)
      if (u(g) < 0.5) r.push_back({j, std::round(6 * u(g) - 3)});
    p.rows.push_back(r);
    p.rsense.push_back(senses[i % 3]);
    p.rhs.push_back(std::floor(8 * u(g)) - 2);
  }
  return p;
}

struct Result {
  int status = -1;
  double obj = 0;
  double iters = 0;
  std::vector<double> x, pi;
};

struct PwlSimplex : tvktest::QuietEnv {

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
      if (!p.px[j].empty()) {
        EXPECT_EQ(TVKsetpwlobj(h, j, static_cast<int>(p.px[j].size()), p.px[j].data(), p.py[j].data()), 0);
      }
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
    if (m) {
      EXPECT_EQ(TVKgetdblattrarray(h, "Pi", 0, m, r.pi.data()), 0);
    }
    return r;
  }
  // The lambda formulation of the convex functions as an ordinary LP: per
  // point a weight in [0, 1], the weights of a column summing to 1 and
  // giving its value.
  double lambdaoptimum(const PwlLp &p, int *got = nullptr) {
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
      // Rays along the first and last segments where the range goes on.
      const auto &x = p.px[j], &y = p.py[j];
      if (p.lb[j] < x[0]) {
        double sl = (y[1] - y[0]) / (x[1] - x[0]);
        EXPECT_EQ(TVKaddvar(h, 0, nullptr, nullptr, -sl, 0.0, 1e30, 'C', nullptr), 0);
        link.push_back(col++);
        linkv.push_back(-1.0);
      }
      if (p.ub[j] > x[k - 1]) {
        double sl = (y[k - 1] - y[k - 2]) / (x[k - 1] - x[k - 2]);
        EXPECT_EQ(TVKaddvar(h, 0, nullptr, nullptr, sl, 0.0, 1e30, 'C', nullptr), 0);
        link.push_back(col++);
        linkv.push_back(1.0);
      }
      link.push_back(j);
      linkv.push_back(-1.0);
      EXPECT_EQ(TVKaddconstr(h, static_cast<int>(link.size()), link.data(), linkv.data(), '=', 0.0, nullptr), 0);
    }
    EXPECT_EQ(TVKsetintattr(h, "ModelSense", p.sense), 0);
    EXPECT_EQ(TVKsetintparam(TVKgetenv(h), "DualReductions", 0), 0);
    EXPECT_EQ(TVKoptimize(h), 0);
    int status = -1;
    double v = NAN;
    TVKgetintattr(h, "Status", &status);
    if (got) {
      *got = status;
    } else {
      EXPECT_EQ(status, TVK_OPTIMAL);
    }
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
      if (act < p.rhs[i] - tol) {
        EXPECT_NEAR(s, 0, tol);
      }
    } else if (p.rsense[i] == '=') {
      EXPECT_NEAR(act, p.rhs[i], tol);
    } else {
      EXPECT_GE(act, p.rhs[i] - tol);
      EXPECT_GE(s, -tol);
      if (act > p.rhs[i] + tol) {
        EXPECT_NEAR(s, 0, tol);
      }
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
      size_t k = x.size();
      auto sl = [&](size_t t) { return p.sense * (y[t + 1] - y[t]) / (x[t + 1] - x[t]); };
      // Beyond the points the first and last segments go on.
      left = v < x[0] + tol ? sl(0) : -1e100;
      right = v > x[k - 1] - tol ? sl(k - 2) : 1e100;
      if (v < x[0] - tol) right = sl(0);
      if (v > x[k - 1] + tol) left = sl(k - 2);
      for (size_t t = 0; t + 1 < k; t++) {
        if (x[t + 1] > v + tol && x[t] < v - tol) left = right = sl(t);
        if (std::fabs(x[t + 1] - v) <= tol) left = sl(t);
        if (std::fabs(x[t] - v) <= tol) right = sl(t);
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
    int method, quad, presolve, pwlmethod;
  };
  // The last route expands the functions into an LP in presolve instead.
  const Route routes[] = {{"primal", 0, 0, 0, -1},           {"dual", 1, 0, 0, -1},
                          {"primal binary128", 0, 1, 0, -1}, {"dual binary128", 1, 1, 0, -1},
                          {"primal presolved", 0, 0, -1, -1}, {"dual presolved", 1, 0, -1, -1},
                          {"default", -1, 0, -1, -1},        {"expanded", -1, 0, -1, 1}};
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
        reinterpret_cast<tvk::Model *>(h)->env->TORV_PAR_PWLMETHOD = rt.pwlmethod;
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

// Tiny non-convex functions: the best over every choice of one piece per
// column, each choice solved as an ordinary LP with that piece's slope and
// range, is the optimum.
TEST_F(PwlSimplex, NonConvexCostsMatchTheBestChoiceOfPieces) {
  struct Case {
    std::vector<std::vector<double>> px, py;
    double rhs;
    char rsense;
  };
  const Case cases[] = {
      // A dip in the middle of the first function, a concave second one.
      {{{0, 1, 2, 4}, {0, 2, 4}}, {{0, 3, 2, 6}, {0, 3, 4}}, 3, '>'},
      // Both concave: the optimum sits at an end of the row.
      {{{0, 2, 4}, {0, 1, 4}}, {{0, 3, 4}, {0, 2, 2.5}}, 5, '>'},
      // A jump down in the second function.
      {{{0, 1, 3}, {0, 2, 2, 4}}, {{0, -1, 2}, {0, 4, 1, 2}}, 4, '<'},
  };
  for (const Case &c : cases) {
    PwlLp p;
    p.n = 2;
    p.m = 1;
    p.obj = {0, 0};
    p.lb = {0, 0};
    p.ub = {c.px[0].back(), c.px[1].back()};
    p.px = c.px;
    p.py = c.py;
    p.rows = {{{0, 1}, {1, 1}}};
    p.rsense = {c.rsense};
    p.rhs = {c.rhs};
    // Brute force over the pieces (a zero-length piece of a jump takes
    // the value after it).
    double best = 1e100;
    for (size_t a = 0; a + 1 < c.px[0].size(); a++) {
      for (size_t b = 0; b + 1 < c.px[1].size(); b++) {
        const double *x0 = &c.px[0][a], *y0 = &c.py[0][a], *x1 = &c.px[1][b], *y1 = &c.py[1][b];
        if (x0[1] <= x0[0] || x1[1] <= x1[0]) continue;
        double s0 = (y0[1] - y0[0]) / (x0[1] - x0[0]), s1 = (y1[1] - y1[0]) / (x1[1] - x1[0]);
        double obj[] = {s0, s1}, lb[] = {x0[0], x1[0]}, ub[] = {x0[1], x1[1]};
        TVKmodel *h = nullptr;
        ASSERT_EQ(TVKnewmodel(env, &h, "piece", 2, obj, lb, ub, nullptr, nullptr), 0);
        int ind[] = {0, 1};
        double val[] = {1, 1};
        ASSERT_EQ(TVKaddconstr(h, 2, ind, val, c.rsense, c.rhs, nullptr), 0);
        ASSERT_EQ(TVKoptimize(h), 0);
        int status = -1;
        TVKgetintattr(h, "Status", &status);
        if (status == TVK_OPTIMAL) {
          double v = 0;
          TVKgetdblattr(h, "ObjVal", &v);
          best = std::min(best, v + (y0[0] - s0 * x0[0]) + (y1[0] - s1 * x1[0]));
        }
        TVKfreemodel(h);
      }
    }
    ASSERT_LT(best, 1e100);
    for (int presolve : {0, -1}) {
      SCOPED_TRACE("presolve " + std::to_string(presolve));
      TVKmodel *h = load(p);
      setint(h, "Presolve", presolve);
      EXPECT_EQ(TVKoptimize(h), 0);
      int status = -1;
      double v = NAN;
      std::vector<double> x(2);
      TVKgetintattr(h, "Status", &status);
      ASSERT_EQ(status, TVK_OPTIMAL);
      TVKgetdblattr(h, "ObjVal", &v);
      ASSERT_EQ(TVKgetdblattrarray(h, "X", 0, 2, x.data()), 0);
      EXPECT_NEAR(v, best, 1e-6);
      EXPECT_NEAR(p.objective(x), best, 1e-6);
      TVKfreemodel(h);
    }
  }
}

// Two runs of one model under one Seed take the same steps: the same
// iterations, values and duals, bit for bit.
TEST_F(PwlSimplex, RunsRepeatExactlyForOneSeed) {
  PwlLp p = randomconvex(11, 12, 8, 1);
  for (int method : {0, 1}) {
    std::vector<Result> runs;
    for (int t = 0; t < 2; t++) {
      TVKmodel *h = load(p);
      setint(h, "Method", method);
      setint(h, "Presolve", 0);
      setint(h, "Seed", 7);
      runs.push_back(solve(h, p.n, p.m));
      TVKfreemodel(h);
    }
    ASSERT_EQ(runs[0].status, TVK_OPTIMAL);
    EXPECT_EQ(runs[0].iters, runs[1].iters);
    EXPECT_EQ(runs[0].x, runs[1].x);
    EXPECT_EQ(runs[0].pi, runs[1].pi);
    EXPECT_EQ(runs[0].obj, runs[1].obj);
  }
}

// A warm start whose value of a basic column lies on a breakpoint takes the
// piece whose slope is nearer the column's dual price, the right one on a
// tie; a value inside a piece takes that piece.
TEST_F(PwlSimplex, AWarmStartOnABreakpointTakesThePieceNearerTheDuals) {
  PwlLp p;
  p.n = 1;
  p.m = 1;
  p.obj = {0};
  p.lb = {0};
  p.ub = {4};
  p.px = {{0, 2, 4}};
  p.py = {{0, 2, 8}};  // slopes 1 and 3
  p.rows = {{{0, 1}}};
  p.rsense = {'<'};
  p.rhs = {10};
  struct Case {
    double x, pi;
    int piece;
  } cases[] = {{2, 1.2, 0}, {2, 2.9, 1}, {2, 2, 1}, {1, 2.9, 0}, {3, 1.2, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE("x " + std::to_string(c.x) + " pi " + std::to_string(c.pi));
    TVKmodel *h = load(p);
    setint(h, "Presolve", 0);
    setint(h, "ScaleFlag", 0);
    Result r = solve(h, p.n, p.m);
    ASSERT_EQ(r.status, TVK_OPTIMAL);
    tvk::Model *model = reinterpret_cast<tvk::Model *>(h);
    const int vb[] = {0}, cb[] = {-1};
    const double x[] = {c.x}, pi[] = {c.pi};
    ASSERT_EQ(tvk::pwlwarmstart(model, vb, cb, x, pi), 0);
    const tvk::LpWork *lp = model->lpwork;
    EXPECT_EQ(lp->pwlwork->piece[0], c.piece);
    EXPECT_EQ(lp->lb[0], p.px[0][c.piece]);
    EXPECT_EQ(lp->ub[0], p.px[0][c.piece + 1]);
    EXPECT_EQ(lp->obj[0], c.piece == 0 ? 1.0 : 3.0);
    EXPECT_EQ(lp->pwlwork->objcon, c.piece == 0 ? 0.0 : -4.0);
    TVKfreemodel(h);
  }
}

// A re-solve warm from the optimal basis and values of a model whose
// columns end on breakpoints reaches the same optimum at once.
TEST_F(PwlSimplex, AWarmBasisAtBreakpointsResolvesToTheSameOptimum) {
  PwlLp p = randomconvex(3, 7, 5, 1);
  double want = lambdaoptimum(p);
  for (int method : {0, 1}) {
    SCOPED_TRACE("method " + std::to_string(method));
    TVKmodel *h = load(p);
    setint(h, "Presolve", 0);
    setint(h, "Method", method);
    Result r = solve(h, p.n, p.m);
    ASSERT_EQ(r.status, TVK_OPTIMAL);
    std::vector<int> vb(p.n), cb(p.m);
    ASSERT_EQ(TVKgetintattrarray(h, "VBasis", 0, p.n, vb.data()), 0);
    ASSERT_EQ(TVKgetintattrarray(h, "CBasis", 0, p.m, cb.data()), 0);
    TVKfreemodel(h);
    h = load(p);
    setint(h, "Presolve", 0);
    setint(h, "Method", method);
    ASSERT_EQ(TVKsetintattrarray(h, "VBasis", 0, p.n, vb.data()), 0);
    ASSERT_EQ(TVKsetintattrarray(h, "CBasis", 0, p.m, cb.data()), 0);
    ASSERT_EQ(TVKsetdblattrarray(h, "PStart", 0, p.n, r.x.data()), 0);
    ASSERT_EQ(TVKsetdblattrarray(h, "DStart", 0, p.m, r.pi.data()), 0);
    Result w = solve(h, p.n, p.m);
    ASSERT_EQ(w.status, TVK_OPTIMAL);
    EXPECT_NEAR(w.obj, want, 1e-6 * (1 + std::fabs(want)));
    EXPECT_LE(w.iters, 1);
    checkoptimal(p, w);
    TVKfreemodel(h);
  }
}

}  // namespace

namespace {

// Verdicts on the pieces: rows that no point over the whole ranges meets
// give infeasible even where the start pieces alone could not meet them;
// a last piece that falls without end gives unbounded.
TEST_F(PwlSimplex, InfeasibleAndUnboundedVerdictsHoldOverTheWholeRanges) {
  struct Case {
    const char *name;
    double ub, rhs;
    char rsense;
    std::vector<double> px, py;
    std::vector<int> want;  // accepted statuses
  } cases[] = {
      {"needs the last piece", 6, 5, '>', {0, 1, 3, 6}, {0, 1, 4, 10}, {TVK_OPTIMAL}},
      {"no point meets the row", 6, 7, '>', {0, 1, 3, 6}, {0, 1, 4, 10}, {TVK_INFEASIBLE, TVK_INF_OR_UNBD}},
      {"falls without end", 1e30, 1, '>', {0, 1, 2}, {0, -1, -3}, {TVK_UNBOUNDED, TVK_INF_OR_UNBD}},
  };
  for (const Case &c : cases) {
    for (int method : {0, 1}) {
      for (int quad : {0, 1}) {
        SCOPED_TRACE(std::string(c.name) + " method " + std::to_string(method) + " quad " + std::to_string(quad));
        PwlLp p;
        p.n = 1;
        p.m = 1;
        p.obj = {0};
        p.lb = {0};
        p.ub = {c.ub};
        p.px = {c.px};
        p.py = {c.py};
        p.rows = {{{0, 1}}};
        p.rsense = {c.rsense};
        p.rhs = {c.rhs};
        TVKmodel *h = load(p);
        setint(h, "Presolve", 0);
        setint(h, "Method", method);
        setint(h, "Quad", quad);
        Result r = solve(h, p.n, p.m);
        EXPECT_NE(std::find(c.want.begin(), c.want.end(), r.status), c.want.end()) << "status " << r.status;
        // The primal's round that ends infeasible is the verdict: its
        // penalty phase has stepped over the breakpoints already, so no
        // further round searches the whole ranges.
        const tvk::LpWork *lp = reinterpret_cast<tvk::Model *>(h)->lpwork;
        if (method == 0 && r.status == TVK_INFEASIBLE && lp && lp->pwlwork) {
          EXPECT_EQ(lp->pwlwork->rounds, 1);
        }
        if (r.status == TVK_OPTIMAL) {
          EXPECT_NEAR(r.x[0], 5, 1e-9);
          EXPECT_NEAR(r.obj, 8, 1e-9);
        }
        TVKfreemodel(h);
      }
    }
  }
}

}  // namespace

namespace {

// Ranges without end, free columns, equality rows: every verdict and
// optimum of the lambda formulation (with rays along the first and last
// segments) is that of both methods in both precisions, with and without
// presolve.
TEST_F(PwlSimplex, OpenRangesAndEveryRowSenseMatchTheLambdaFormulation) {
  int optimal = 0;
  std::vector<unsigned> seeds;
  for (unsigned seed = 1; seed <= 60; seed++) seeds.push_back(seed);
  // A presolved model whose pieces must follow the scaling of its bounds.
  seeds.push_back(265);
  for (unsigned seed : seeds) {
    PwlLp p = randomwide(seed, 14, 9);
    int want = -1;
    double v = lambdaoptimum(p, &want);
    for (int route = 0; route < 8; route++) {
      SCOPED_TRACE("seed " + std::to_string(seed) + " method " + std::to_string(route % 2) + " quad " +
                   std::to_string((route / 2) % 2) + " presolve " + std::to_string(route / 4));
      TVKmodel *h = load(p);
      setint(h, "Method", route % 2);
      setint(h, "Quad", (route / 2) % 2);
      setint(h, "Presolve", route / 4 ? -1 : 0);
      setint(h, "DualReductions", 0);
      Result r = solve(h, p.n, p.m);
      if (want == TVK_OPTIMAL) {
        EXPECT_EQ(r.status, TVK_OPTIMAL);
        if (r.status != TVK_OPTIMAL) {
          TVKfreemodel(h);
          continue;
        }
        EXPECT_NEAR(r.obj, v, 1e-6 * (1 + std::fabs(v)));
        checkoptimal(p, r);
      } else {
        EXPECT_EQ(r.status, want);
      }
      TVKfreemodel(h);
    }
    optimal += want == TVK_OPTIMAL;
  }
  // The set has optima to compare, not only verdicts.
  EXPECT_GE(optimal, 10);
}

}  // namespace

namespace {

// A primal run (presolve off, otherwise default parameters) that reaches
// its optimum on shifted values: on the wide random model of seed 44 a
// step shifts a basic value onto its bound, so the run is perturbed when
// its duals say optimal. The shift ends there and the primal goes on to
// the optimum of the data, in both precisions: the perturbation size is
// then a tenth of PerturbValue, and the answer matches the lambda
// formulation and its optimality conditions. (Handing the shifted run to
// the dual left the size as it was.)
TEST_F(PwlSimplex, ARunOptimalOnShiftedValuesEndsTheShiftAndFinishesInThePrimal) {
  PwlLp p = randomwide(44, 14, 9);
  int want = -1;
  double v = lambdaoptimum(p, &want);
  ASSERT_EQ(want, TVK_OPTIMAL);
  for (int quad : {0, 1}) {
    SCOPED_TRACE("quad " + std::to_string(quad));
    TVKmodel *h = load(p);
    setint(h, "Method", 0);
    setint(h, "Quad", quad);
    setint(h, "Presolve", 0);
    double size = 0;
    ASSERT_EQ(TVKgetdblparam(TVKgetenv(h), "PerturbValue", &size), 0);
    Result r = solve(h, p.n, p.m);
    ASSERT_EQ(r.status, TVK_OPTIMAL);
    EXPECT_NEAR(r.obj, v, 1e-6 * (1 + std::fabs(v)));
    checkoptimal(p, r);
    const tvk::LpWork *lp = reinterpret_cast<tvk::Model *>(h)->lpwork;
    ASSERT_TRUE(lp && lp->pwlwork);
    EXPECT_EQ(lp->precision, quad);
    EXPECT_EQ(lp->shiftlevel, 0);
    EXPECT_DOUBLE_EQ(lp->perturbvalue, std::fmax(size / 10, 1e-6));
    TVKfreemodel(h);
  }
}

// The primal's long step over breakpoints takes fewer iterations than the
// primal that stopped at the end of every piece, on the random models of
// the tests above (method 0, presolve off, otherwise default parameters).
// The totals of the old primal were measured on the same models before the
// long step came: 46 over the convex set in both precisions, 1216 (double)
// and 1221 (binary128) over the wide set.
TEST_F(PwlSimplex, TheLongStepTakesFewerPrimalIterationsThanStoppingAtPieceEnds) {
  struct Set {
    const char *name;
    double old[2];
  } sets[] = {{"convex", {46, 46}}, {"wide", {1216, 1221}}};
  for (int s = 0; s < 2; s++) {
    for (int quad : {0, 1}) {
      SCOPED_TRACE(std::string(sets[s].name) + " quad " + std::to_string(quad));
      double total = 0;
      int solved = 0;
      auto add = [&](const PwlLp &p) {
        TVKmodel *h = load(p);
        setint(h, "Method", 0);
        setint(h, "Quad", quad);
        setint(h, "Presolve", 0);
        EXPECT_EQ(TVKoptimize(h), 0);
        double it = 0;
        int status = -1;
        TVKgetdblattr(h, "IterCount", &it);
        TVKgetintattr(h, "Status", &status);
        total += it;
        solved += status == TVK_OPTIMAL;
        TVKfreemodel(h);
      };
      if (s == 0) {
        for (unsigned seed = 1; seed <= 6; seed++)
          for (int sense : {1, -1}) add(randomconvex(seed, 7, 5, sense));
        EXPECT_EQ(solved, 12);
      } else {
        for (unsigned seed = 1; seed <= 60; seed++) add(randomwide(seed, 14, 9));
        EXPECT_GE(solved, 10);
      }
      EXPECT_LT(total, sets[s].old[quad]);
    }
  }
}

}  // namespace

namespace {

// The dual's breakpoint pass takes fewer dual iterations than the rounds
// on the current pieces alone, over the wide random models of the tests
// above (method 1, presolve off, otherwise default parameters). The totals
// of the rounds alone were measured on the same models before the pass
// came: 3033 (double) and 3032 (binary128), of which 2006 went to one
// model (seed 36).
TEST_F(PwlSimplex, TheDualBreakpointPassTakesFewerDualIterationsThanRoundsAlone) {
  const double old[2] = {3033, 3032};
  for (int quad : {0, 1}) {
    SCOPED_TRACE("quad " + std::to_string(quad));
    double total = 0, worst = 0;
    int solved = 0;
    for (unsigned seed = 1; seed <= 60; seed++) {
      PwlLp p = randomwide(seed, 14, 9);
      TVKmodel *h = load(p);
      setint(h, "Method", 1);
      setint(h, "Quad", quad);
      setint(h, "Presolve", 0);
      EXPECT_EQ(TVKoptimize(h), 0);
      double it = 0;
      int status = -1;
      TVKgetdblattr(h, "IterCount", &it);
      TVKgetintattr(h, "Status", &status);
      total += it;
      worst = std::max(worst, it);
      solved += status == TVK_OPTIMAL;
      TVKfreemodel(h);
    }
    EXPECT_GE(solved, 10);
    EXPECT_LT(total, old[quad]);
    // No model is left to go round and round.
    EXPECT_LT(worst, 200);
  }
}

}  // namespace

namespace {

// One dual ratio test over every breakpoint, with the columns kept on dual
// feasible pieces at each recomputation of the reduced costs, takes fewer
// dual iterations than the breakpoint pass followed by the ordinary
// bound-flipping test, which took 679 (double) and 665 (binary128) over
// the wide random models (method 1, presolve off, dual reductions off,
// otherwise default parameters), and every solve takes one run; the
// verdicts are those of the lambda formulation, an infeasible one the
// dual's own.
TEST_F(PwlSimplex, TheDualRatioTestOverEveryBreakpointTakesFewerIterationsThanThePass) {
  const double old[2] = {679, 665};
  int infeasible = 0;
  for (int quad : {0, 1}) {
    SCOPED_TRACE("quad " + std::to_string(quad));
    double total = 0;
    for (unsigned seed = 1; seed <= 60; seed++) {
      PwlLp p = randomwide(seed, 14, 9);
      int want = -1;
      double v = lambdaoptimum(p, &want);
      TVKmodel *h = load(p);
      setint(h, "Method", 1);
      setint(h, "Quad", quad);
      setint(h, "Presolve", 0);
      setint(h, "DualReductions", 0);
      Result r = solve(h, p.n, p.m);
      SCOPED_TRACE("seed " + std::to_string(seed));
      EXPECT_EQ(r.status, want);
      if (r.status == TVK_OPTIMAL && want == TVK_OPTIMAL) {
        EXPECT_NEAR(r.obj, v, 1e-6 * (1 + std::fabs(v)));
      }
      double it = 0;
      TVKgetdblattr(h, "IterCount", &it);
      total += it;
      // The dual keeps every column on a dual feasible piece itself: no
      // round is left for the moves between rounds (with the pass 21 of
      // the 60 solves took a second or third in double, 20 in binary128).
      const tvk::LpWork *lp = reinterpret_cast<tvk::Model *>(h)->lpwork;
      ASSERT_TRUE(lp && lp->pwlwork);
      EXPECT_EQ(lp->pwlwork->rounds, 1);
      // Its test passes every breakpoint of every candidate, so a row it
      // finds infeasible is infeasible over the whole ranges: that verdict
      // is its own, not handed to the primal to be decided again.
      if (want == TVK_INFEASIBLE) {
        EXPECT_EQ(lp->pwlwork->dualverdict, 1);
        infeasible++;
      }
      TVKfreemodel(h);
    }
    EXPECT_LT(total, old[quad]);
  }
  EXPECT_GE(infeasible, 10);
}

}  // namespace

namespace {

// The primal's pricing steps nonbasic columns over breakpoints inside a
// round (every pricing routine, partial pricing too), so that a round on
// the current pieces seldom ends optimal or infeasible there only for a
// column that the next piece would price in: over the wide random models
// (method 0, presolve off, both precisions) most solves take one round.
// Without the steps in partial pricing 16 of the 120 did, 56 took three.
TEST_F(PwlSimplex, ThePrimalPricingStepsOverBreakpointsWithinARound) {
  int one = 0, solves = 0, maxrounds = 0;
  for (int quad : {0, 1}) {
    for (unsigned seed = 1; seed <= 60; seed++) {
      PwlLp p = randomwide(seed, 14, 9);
      TVKmodel *h = load(p);
      setint(h, "Method", 0);
      setint(h, "Quad", quad);
      setint(h, "Presolve", 0);
      EXPECT_EQ(TVKoptimize(h), 0);
      const tvk::LpWork *lp = reinterpret_cast<tvk::Model *>(h)->lpwork;
      ASSERT_TRUE(lp && lp->pwlwork);
      int r = lp->pwlwork->rounds;
      one += r == 1;
      maxrounds = std::max(maxrounds, r);
      solves++;
      TVKfreemodel(h);
    }
  }
  EXPECT_EQ(solves, 120);
  EXPECT_GE(one, 80);
  EXPECT_LE(maxrounds, 3);
}

}  // namespace

namespace {

// A wider model of the same kind (120 columns, 80 rows; seed 14 of the
// generator): the dual's breakpoint pass used to move the column that owns
// the stop over its own breakpoint when its ratio tied with the stop in
// binary128, which left the leaving row feasible without a pivot; the
// same few rows then came round again for 8,167 iterations (the double
// run took 144). Both precisions reach the optimum of the lambda
// formulation in a few hundred iterations.
TEST_F(PwlSimplex, TheDualPassNeverCrossesTheBreakpointThatStopsIt) {
  PwlLp p = randomwide(14, 120, 80);
  double want = lambdaoptimum(p);
  for (int quad : {0, 1}) {
    SCOPED_TRACE("quad " + std::to_string(quad));
    TVKmodel *h = load(p);
    setint(h, "Method", 1);
    setint(h, "Quad", quad);
    setint(h, "Presolve", 0);
    Result r = solve(h, p.n, p.m);
    ASSERT_EQ(r.status, TVK_OPTIMAL);
    EXPECT_NEAR(r.obj, want, 1e-6 * (1 + std::fabs(want)));
    checkoptimal(p, r);
    EXPECT_LT(r.iters, 1000);
    TVKfreemodel(h);
  }
}

}  // namespace
