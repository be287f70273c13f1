// Whole solves of small MIPs with SOS1 pairs of a binary and a column, and
// with big-M rows, checked against enumeration of every integer point or a
// hand-solved optimum: with default settings, with the variable-bound rows that
// the SOS1 pairs imply added by presolve, and with big-M rows rewritten
// as SOS1 constraints.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "../quietenv.h"
#include "torvek_c.h"

namespace {

struct Mip {
  std::vector<double> c, lb, ub;
  std::string types;
  std::vector<std::vector<double>> rows;  // dense
  std::string senses;
  std::vector<double> rhs;
  std::vector<std::pair<int, int>> sos1;  // pairs
};

bool feasible(const Mip &m, const std::vector<double> &x) {
  for (size_t i = 0; i < m.rows.size(); i++) {
    double a = 0;
    for (size_t j = 0; j < x.size(); j++) a += m.rows[i][j] * x[j];
    if (m.senses[i] == '<' ? a > m.rhs[i] + 1e-9 : a < m.rhs[i] - 1e-9) return false;
  }
  for (auto [a, b] : m.sos1)
    if (x[a] != 0 && x[b] != 0) return false;
  return true;
}

double objective(const Mip &m, const std::vector<double> &x) {
  double f = 0;
  for (size_t j = 0; j < x.size(); j++) f += m.c[j] * x[j];
  return f;
}

// The least objective over every integer point of the box.
double enumerate(const Mip &m) {
  size_t n = m.lb.size();
  std::vector<double> x(m.lb);
  double best = INFINITY;
  for (;;) {
    if (feasible(m, x)) best = std::fmin(best, objective(m, x));
    size_t j = 0;
    while (j < n && x[j] >= m.ub[j]) x[j] = m.lb[j], j++;
    if (j == n) return best;
    x[j] += 1;
  }
}

struct Sos1Solve : tvktest::QuietEnv {
  // Solves m in a copy of the environment with the given settings; the
  // objective, and the point's own objective and feasibility.
  void solve(const Mip &m, const std::vector<std::pair<const char *, double>> &settings, double want,
             bool integral = true) {
    int n = static_cast<int>(m.lb.size());
    TVKmodel *h = nullptr;
    ASSERT_EQ(TVKnewmodel(env, &h, "sos1", n, const_cast<double *>(m.c.data()), const_cast<double *>(m.lb.data()),
                          const_cast<double *>(m.ub.data()), const_cast<char *>(m.types.data()), nullptr),
              0);
    TVKenv *e = TVKgetenv(h);
    for (auto [name, v] : settings) {
      int rc = TVKsetdblparam(e, name, v);
      if (rc) rc = TVKsetintparam(e, name, static_cast<int>(v));
      ASSERT_EQ(rc, 0) << name;
    }
    for (size_t i = 0; i < m.rows.size(); i++) {
      std::vector<int> ind;
      std::vector<double> val;
      for (int j = 0; j < n; j++)
        if (m.rows[i][j] != 0) ind.push_back(j), val.push_back(m.rows[i][j]);
      ASSERT_EQ(TVKaddconstr(h, static_cast<int>(ind.size()), ind.data(), val.data(), m.senses[i], m.rhs[i], nullptr),
                0);
    }
    for (auto [a, b] : m.sos1) {
      int type = 1, beg = 0, ind[] = {a, b};
      double wt[] = {1, 2};
      ASSERT_EQ(TVKaddsos(h, 1, 2, &type, &beg, ind, wt), 0);
    }
    ASSERT_EQ(TVKoptimize(h), 0) << TVKgeterrormsg(env);
    int st = -1;
    double v = NAN;
    EXPECT_EQ(TVKgetintattr(h, "Status", &st), 0);
    EXPECT_EQ(st, TVK_OPTIMAL);
    EXPECT_EQ(TVKgetdblattr(h, "ObjVal", &v), 0);
    EXPECT_NEAR(v, want, 1e-6);
    std::vector<double> x(n);
    ASSERT_EQ(TVKgetdblattrarray(h, "X", 0, n, x.data()), 0);
    if (integral) {
      for (double &t : x) t = std::round(t);
    } else {
      for (double &t : x)
        if (std::fabs(t) <= 1e-9) t = 0;
    }
    EXPECT_TRUE(feasible(m, x));
    EXPECT_NEAR(objective(m, x), want, 1e-6);
    TVKfreemodel(h);
  }
};

// NumSOS and NumConstrs of the presolved model of m under the settings.
void presolved(TVKenv *env, const Mip &m, const std::vector<std::pair<const char *, double>> &settings, int *nsos,
               int *nrows) {
  int n = static_cast<int>(m.lb.size());
  TVKmodel *h = nullptr;
  ASSERT_EQ(TVKnewmodel(env, &h, "sos1", n, const_cast<double *>(m.c.data()), const_cast<double *>(m.lb.data()),
                        const_cast<double *>(m.ub.data()), const_cast<char *>(m.types.data()), nullptr),
            0);
  TVKenv *e = TVKgetenv(h);
  for (auto [name, v] : settings) {
    int rc = TVKsetdblparam(e, name, v);
    if (rc) rc = TVKsetintparam(e, name, static_cast<int>(v));
    ASSERT_EQ(rc, 0) << name;
  }
  for (size_t i = 0; i < m.rows.size(); i++) {
    std::vector<int> ind;
    std::vector<double> val;
    for (int j = 0; j < n; j++)
      if (m.rows[i][j] != 0) ind.push_back(j), val.push_back(m.rows[i][j]);
    ASSERT_EQ(TVKaddconstr(h, static_cast<int>(ind.size()), ind.data(), val.data(), m.senses[i], m.rhs[i], nullptr),
              0);
  }
  for (auto [a, b] : m.sos1) {
    int type = 1, beg = 0, ind[] = {a, b};
    double wt[] = {1, 2};
    ASSERT_EQ(TVKaddsos(h, 1, 2, &type, &beg, ind, wt), 0);
  }
  TVKmodel *pre = nullptr;
  ASSERT_EQ(TVKpresolvemodel(h, &pre), 0);
  ASSERT_NE(pre, nullptr);
  EXPECT_EQ(TVKgetintattr(pre, "NumSOS", nsos), 0);
  EXPECT_EQ(TVKgetintattr(pre, "NumConstrs", nrows), 0);
  TVKfreemodel(pre);
  TVKfreemodel(h);
}

uint64_t next(uint64_t *s) {
  *s ^= *s << 13;
  *s ^= *s >> 7;
  *s ^= *s << 17;
  return *s;
}

// Three pairs {x_i, z_i}, x_i integer in [-2, 4], z_i binary, under
// sum x <= 6, sum z >= 1 and x_0 - x_1 + z_2 <= 3; costs drawn per seed.
Mip pairs(uint64_t seed) {
  uint64_t s = seed * 0x9E3779B97F4A7C15ull + 7;
  Mip m;
  for (int i = 0; i < 3; i++) {
    m.c.push_back(static_cast<double>(static_cast<int>(next(&s) % 9) - 4));
    m.lb.push_back(-2);
    m.ub.push_back(4);
  }
  for (int i = 0; i < 3; i++) {
    m.c.push_back(static_cast<double>(static_cast<int>(next(&s) % 7) - 3));
    m.lb.push_back(0);
    m.ub.push_back(1);
  }
  m.types = "IIIBBB";
  m.rows = {{1, 1, 1, 0, 0, 0}, {0, 0, 0, 1, 1, 1}, {1, -1, 0, 0, 0, 1}};
  m.senses = "<><";
  m.rhs = {6, 1, 3};
  m.sos1 = {{0, 3}, {1, 4}, {5, 2}};
  return m;
}

TEST_F(Sos1Solve, BinaryIntegerPairsReachTheEnumeratedOptimum) {
  for (uint64_t seed = 1; seed <= 6; seed++) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Mip m = pairs(seed);
    double want = enumerate(m);
    {
      SCOPED_TRACE("defaults");
      solve(m, {}, want);
    }
    {
      SCOPED_TRACE("variable-bound rows from the pairs");
      solve(m, {{"TORV_PAR_PRESOS1VUB", 1}}, want);
    }
  }
}

// min -x1 - x2 + 3 z1 - 3 z2 - 2 z3 over x1 - 1e7 z1 <= 0 (two entries,
// z1 = 0 forces x1 = 0), 2 x1 + 3 x2 + 1e8 z2 <= 1e8 + 10 (z2 = 1 leaves
// 10), x1 + x2 - 1e8 z3 <= 5 (z3 = 0 leaves 5) and x1 + x2 <= 25, with x1
// in [0, 30], x2 in [0, 20] integers: the big-M rows are rewritten with
// SOS1 constraints when the limit is 1e6.
TEST_F(Sos1Solve, BigMRowsRewrittenWithSos1ReachTheEnumeratedOptimum) {
  Mip m;
  m.c = {-1, -1, 3, -3, -2};
  m.lb = {0, 0, 0, 0, 0};
  m.ub = {30, 20, 1, 1, 1};
  m.types = "IIBBB";
  m.rows = {{1, 0, -1e7, 0, 0}, {2, 3, 0, 1e8, 0}, {1, 1, 0, 0, -1e8}, {1, 1, 0, 0, 0}};
  m.senses = "<<<<";
  m.rhs = {0, 1e8 + 10, 5, 25};
  double want = enumerate(m);
  // Hand check: z1 = z3 = 1, z2 = 0, x1 + x2 = 25 gives -25 + 3 - 2.
  ASSERT_DOUBLE_EQ(want, -24.0);
  solve(m, {{"TORV_PAR_PREBIGMSOS1", 1e6}}, want);
  solve(m, {{"TORV_PAR_PREBIGMSOS1", 1e6}, {"TORV_PAR_PRESOS1VUB", 1}}, want);
}

// Three pairs {x_i, z_i} with x_i continuous in [-3, 5000]: too wide for
// the SOS reformulation by binaries, so the pairs stay SOS1 constraints
// and, when asked for, gain the rows x_i + 5000 z_i <= 5000 and
// -x_i - 3 z_i <= 3. min -x0 - 2 x1 - x2 + 3 z0 + 4 z1 + 2 z2 over
// x0 + 2 x1 + 3 x2 <= 6000, z0 + z1 + z2 >= 1, x0 - x1 + 10 z2 <= 20. By
// hand: with z0 = 1 (x0 = 0) and x2 = -3, 2 x1 <= 6009 gives
// -6006 + 3 = -6003; z2 = 1 alone (x2 = 0) reaches -6000 + 2 and z1 = 1
// (x1 = 0) keeps x0 <= 20, far worse; so -6003 is least.
TEST_F(Sos1Solve, WidePairsWithTheirBoundRowsKeepTheirOptimum) {
  Mip m;
  m.c = {-1, -2, -1, 3, 4, 2};
  m.lb = {-3, -3, -3, 0, 0, 0};
  m.ub = {5000, 5000, 5000, 1, 1, 1};
  m.types = "CCCBBB";
  m.rows = {{1, 2, 3, 0, 0, 0}, {0, 0, 0, 1, 1, 1}, {1, -1, 0, 0, 0, 10}};
  m.senses = "<><";
  m.rhs = {6000, 1, 20};
  m.sos1 = {{0, 3}, {1, 4}, {2, 5}};
  int nsos = -1, nrows = -1;
  presolved(env, m, {{"TORV_PAR_PRESOS1VUB", 1}}, &nsos, &nrows);
  EXPECT_EQ(nsos, 3);
  EXPECT_EQ(nrows, 3 + 6);  // the three rows and two bound rows per pair
  solve(m, {}, -6003, false);
  solve(m, {{"TORV_PAR_PRESOS1VUB", 1}}, -6003, false);
}

// Three sites x_i <= 1e7 z_i (x_i continuous in [0, 1e9]) with costs
// -1e-6, -2e-6, -1.5e-6 per unit and 5, 12, 9 per site, at most two sites,
// x0 + x1 + x2 <= 1.5e7 and x0 + 3 x1 + 2 x2 <= 3e7. By hand over the site
// sets: {1} alone gives -20 + 12 = -8; {0} -5, {2} -6, {0, 2} -20 + 14,
// {1, 2} at best -21.67 + 21 and {0, 1} -20 + 17, so -8 is least. With the
// limit 1e6 each site row becomes an SOS1 with a complement binary.
TEST_F(Sos1Solve, SiteRowsRewrittenWithSos1KeepTheirOptimum) {
  const int n = 6;
  double c[] = {-1e-6, -2e-6, -1.5e-6, 5, 12, 9}, lb[] = {0, 0, 0, 0, 0, 0}, ub[] = {1e9, 1e9, 1e9, 1, 1, 1};
  char types[] = "CCCBBB";
  for (bool rewrite : {false, true}) {
    SCOPED_TRACE(rewrite ? "limit 1e6" : "defaults");
    TVKmodel *h = nullptr;
    ASSERT_EQ(TVKnewmodel(env, &h, "sites", n, c, lb, ub, types, nullptr), 0);
    if (rewrite) {
      ASSERT_EQ(TVKsetdblparam(TVKgetenv(h), "TORV_PAR_PREBIGMSOS1", 1e6), 0);
    }
    for (int i = 0; i < 3; i++) {
      int ind[] = {i, 3 + i};
      double val[] = {1, -1e7};
      ASSERT_EQ(TVKaddconstr(h, 2, ind, val, '<', 0, nullptr), 0);
    }
    int all[] = {0, 1, 2}, sites[] = {3, 4, 5};
    double ones[] = {1, 1, 1}, weights[] = {1, 3, 2};
    ASSERT_EQ(TVKaddconstr(h, 3, sites, ones, '<', 2, nullptr), 0);
    ASSERT_EQ(TVKaddconstr(h, 3, all, ones, '<', 1.5e7, nullptr), 0);
    ASSERT_EQ(TVKaddconstr(h, 3, all, weights, '<', 3e7, nullptr), 0);
    TVKmodel *pre = nullptr;
    ASSERT_EQ(TVKpresolvemodel(h, &pre), 0);
    ASSERT_NE(pre, nullptr);
    int nsos = -1;
    EXPECT_EQ(TVKgetintattr(pre, "NumSOS", &nsos), 0);
    EXPECT_EQ(nsos, rewrite ? 3 : 0);
    TVKfreemodel(pre);
    ASSERT_EQ(TVKoptimize(h), 0) << TVKgeterrormsg(env);
    int st = -1;
    double v = NAN, x[n];
    EXPECT_EQ(TVKgetintattr(h, "Status", &st), 0);
    EXPECT_EQ(st, TVK_OPTIMAL);
    EXPECT_EQ(TVKgetdblattr(h, "ObjVal", &v), 0);
    EXPECT_NEAR(v, -8.0, 1e-6);
    ASSERT_EQ(TVKgetdblattrarray(h, "X", 0, n, x), 0);
    EXPECT_NEAR(x[1], 1e7, 1e-3);
    EXPECT_NEAR(x[4], 1.0, 1e-6);
    TVKfreemodel(h);
  }
}

}  // namespace
