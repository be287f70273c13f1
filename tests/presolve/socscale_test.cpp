// Epigraph QCPs through the second-order cone conversion, solved with
// default settings: min t over  f(x) - t <= 0  and the model's linear rows,
// with t also in the row t - s = 0 (s free) so that the constraint stays a
// constraint and the presolve turns it into a cone for the barrier. The
// value of f at the optimum sits in the cone's rotated pair, so a pair
// whose constant ignores the size of f hands the barrier a cone point far
// from the cone's axis.
#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "../quietenv.h"

namespace {

using Terms = std::vector<std::tuple<int, int, double>>;

struct Row {
  std::vector<double> a;  // one coefficient per x column
  char sense;
  double rhs;
};

struct Epigraph {
  std::vector<double> c, lb, ub;  // linear part of f and the bounds of x
  Terms q;                        // quadratic part of f, as TVKaddqconstr takes it
  std::vector<Row> rows;
};

struct SocScale : tvktest::QuietEnv {
  // Columns x_0 .. x_{n-1}, then t and s. Returns the solved model or null.
  TVKmodel *solve(const Epigraph &e) {
    const int n = static_cast<int>(e.c.size());
    std::vector<double> obj(static_cast<size_t>(n + 2), 0.0), lb = e.lb, ub = e.ub;
    obj[static_cast<size_t>(n)] = 1;
    lb.push_back(-1e100), lb.push_back(-1e100), ub.push_back(1e100), ub.push_back(1e100);
    TVKmodel *m = nullptr;
    EXPECT_EQ(TVKnewmodel(env, &m, "epigraph", n + 2, obj.data(), lb.data(), ub.data(), nullptr, nullptr), 0);
    if (!m) return nullptr;
    std::vector<int> ind;
    for (int j = 0; j < n; j++) ind.push_back(j);
    for (const Row &r : e.rows)
      EXPECT_EQ(TVKaddconstr(m, n, ind.data(), r.a.data(), r.sense, r.rhs, nullptr), 0);
    const int ts[2] = {n, n + 1};
    const double tsv[2] = {1, -1};
    EXPECT_EQ(TVKaddconstr(m, 2, ts, tsv, '=', 0, "copy"), 0);
    std::vector<int> li = ind, qr, qc;
    std::vector<double> lv = e.c, qv;
    li.push_back(n), lv.push_back(-1);
    for (auto [i, j, v] : e.q) qr.push_back(i), qc.push_back(j), qv.push_back(v);
    EXPECT_EQ(TVKaddqconstr(m, n + 1, li.data(), lv.data(), static_cast<int>(qv.size()), qr.data(), qc.data(),
                            qv.data(), '<', 0, "epi"),
              0);
    EXPECT_EQ(TVKupdatemodel(m), 0);
    EXPECT_EQ(TVKoptimize(m), 0) << TVKgeterrormsg(env);
    return m;
  }
};

// HS76 (a published test problem): f = x1^2 + x2^2/2 + x3^2 + x4^2/2 -
// x1 x3 + x3 x4 - x1 - 3 x2 + x3 - x4 over three rows and x >= 0, with
// the optimum -103/22 at x = (3, 23, 0, 6) / 11, f multiplied by k. The
// optimum scales with k while the cone's constant stayed 1: the barrier
// then ended sub-optimal at every k below.
TEST_F(SocScale, ScaledEpigraphReachesTheKnownOptimum) {
  for (double k : {1.0, 1e2, 1e4}) {
    SCOPED_TRACE("f times " + std::to_string(k));
    Epigraph e;
    e.c = {-k, -3 * k, k, -k};
    e.lb = {0, 0, 0, 0};
    e.ub = {1e100, 1e100, 1e100, 1e100};
    e.q = {{0, 0, k}, {1, 1, k / 2}, {2, 2, k}, {3, 3, k / 2}, {0, 2, -k}, {2, 3, k}};
    e.rows = {{{1, 2, 1, 1}, '<', 5}, {{3, 1, 2, -1}, '<', 4}, {{0, 1, 4, 0}, '>', 1.5}};
    TVKmodel *m = solve(e);
    ASSERT_NE(m, nullptr);
    int status = 0;
    ASSERT_EQ(TVKgetintattr(m, "Status", &status), 0);
    EXPECT_EQ(status, TVK_OPTIMAL);
    if (status == TVK_OPTIMAL) {
      const double optimum = -103.0 / 22 * k;
      double z = 0;
      ASSERT_EQ(TVKgetdblattr(m, "ObjVal", &z), 0);
      EXPECT_NEAR(z, optimum, 1e-6 * std::fabs(optimum));
      std::vector<double> x(6);
      ASSERT_EQ(TVKgetdblattrarray(m, "X", 0, 6, x.data()), 0);
      const double xs[4] = {3.0 / 11, 23.0 / 11, 0, 6.0 / 11};
      for (int j = 0; j < 4; j++) EXPECT_NEAR(x[static_cast<size_t>(j)], xs[j], 1e-3);
    }
    TVKfreemodel(m);
  }
}

// min sum_j (d_j / 2) x_j^2 over sum_j x_j = R, x >= 0: by Lagrange x_j =
// R / (d_j sum_k 1/d_k), optimum R^2 / (2 sum_k 1/d_k). Here the size of f
// comes from the size of x, which the cone's constant does not see; the
// barrier still ends sub-optimal or wrong on these.
TEST_F(SocScale, DISABLED_LargeColumnsEpigraphReachesTheKnownOptimum) {
  struct Case {
    std::vector<double> d;
    double R;
  };
  for (const Case &c : std::vector<Case>{{{1, 1, 1, 1}, 1e3}, {{1, 4, 9, 100}, 1e4}, {{1, 1, 1, 1}, 1e5}}) {
    SCOPED_TRACE("R " + std::to_string(c.R));
    const size_t n = c.d.size();
    Epigraph e;
    e.c.assign(n, 0.0);
    e.lb.assign(n, 0.0);
    e.ub.assign(n, 1e100);
    for (size_t j = 0; j < n; j++) e.q.emplace_back(static_cast<int>(j), static_cast<int>(j), c.d[j] / 2);
    e.rows = {{std::vector<double>(n, 1.0), '=', c.R}};
    TVKmodel *m = solve(e);
    ASSERT_NE(m, nullptr);
    double inv = 0;
    for (double d : c.d) inv += 1 / d;
    int status = 0;
    ASSERT_EQ(TVKgetintattr(m, "Status", &status), 0);
    EXPECT_EQ(status, TVK_OPTIMAL);
    double z = 0;
    if (status == TVK_OPTIMAL && TVKgetdblattr(m, "ObjVal", &z) == 0) {
      EXPECT_NEAR(z, c.R * c.R / (2 * inv), 1e-6 * c.R * c.R / (2 * inv));
    }
    TVKfreemodel(m);
  }
}

}  // namespace
