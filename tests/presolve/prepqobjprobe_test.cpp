// Probing of binary pairs of the quadratic objective: pairs that agree (or
// disagree) at every optimal point lose one column to the other; the
// working model keeps the least objective over its binary points, and
// whole solves of binary QPs and of an MIQP with a concave integer square
// reach the optimum found by enumerating every point.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "prepfixture.h"
#include "presolve/prepquad.h"

namespace {

using tvk::PresolveModel;
using Prods = std::vector<std::tuple<int, int, double>>;

struct QobjProbe : PrepTest {
  tvk::Env *penv = nullptr;
  // Binaries with objective c x + sum v x_i x_j; column `inrow` (or none
  // with -1) sits in the row x <= 1 so that every model has a row.
  PresolveModel *work(const std::vector<double> &c, const Prods &prods, int inrow = -1) {
    int n = static_cast<int>(c.size());
    std::vector<double> a(n, 0.0);
    if (inrow >= 0) a[inrow] = 1;
    TVKmodel *h = load(1, n, a, "<", {1}, c, std::vector<double>(n, 0.0), std::vector<double>(n, 1.0),
                       std::string(n, 'B').c_str());
    for (auto [i, j, v] : prods) EXPECT_EQ(TVKaddqpterms(h, 1, &i, &j, &v), 0);
    EXPECT_EQ(TVKupdatemodel(h), 0);
    penv = E(h);
    return linkedwork(h, 1);
  }
  // The least objective of the working model over the binary points of
  // its live columns (a removed column holds no term).
  static double bestbinary(const PresolveModel *pm, int n) {
    double best = INFINITY;
    for (int p = 0; p < (1 << n); p++) {
      double f = pm->objconst;
      for (int j = 0; j < n; j++) {
        if (pm->colcnt[j] < 0 || !(p >> j & 1)) continue;
        f += pm->obj[j] + 0.5 * pm->qdiag[j];
        for (int t = pm->qbeg[j]; t < pm->qbeg[j] + pm->qcnt[j]; t++) {
          int k = pm->qind[t];
          if (k < n && pm->colcnt[k] >= 0 && (p >> k & 1)) f += 0.5 * pm->qval[t];
        }
      }
      best = std::fmin(best, f);
    }
    return best;
  }
};

// The objective c x + sum v x_i x_j at the binary point p.
double objective(const std::vector<double> &c, const Prods &prods, uint32_t p) {
  double f = 0;
  for (size_t j = 0; j < c.size(); j++)
    if (p >> j & 1) f += c[j];
  for (auto [i, j, v] : prods)
    if ((p >> i & 1) && (p >> j & 1)) f += v;
  return f;
}

TEST_F(QobjProbe, PairsFixedTogetherAtEveryOptimumLoseOneColumn) {
  struct Case {
    const char *what;
    std::vector<double> c;
    Prods prods;
    int inrow;
    std::vector<int> removed;  // columns substituted out
  } cases[] = {
      // j = 0, w = 1, k = 2: -3 x0 x1 with costs 1; moving the column at 0
      // to 1 gains 2 whenever they differ, whatever the tiny terms of k do.
      {"strong pull makes w equal to j", {1, 1, 0}, {{0, 1, -3}, {0, 2, 1e-3}, {1, 2, -1e-3}}, 2, {1}},
      // +3 x0 x1 with costs -1: both at 0 or both at 1 is always improved.
      {"strong push makes w the complement of j", {-1, -1, 0}, {{0, 1, 3}, {0, 2, 1e-3}, {1, 2, 1e-3}}, 2, {1}},
      // k's terms of 2 decide x0's slope: when x2 = 1 the pair (1, 0)
      // costs -1 like (1, 1), so nothing is proved.
      {"a heavy common neighbour leaves the pair", {1, 1, 0}, {{0, 1, -3}, {0, 2, -2}, {1, 2, 2}}, 2, {}},
      // Without a common neighbour the pair is not examined.
      {"no common neighbour", {1, 1, 0, 0}, {{0, 1, -3}, {0, 2, 1e-3}, {1, 3, 1e-3}}, 2, {}},
      // w in a row cannot be flipped on its own.
      {"partner in a row", {1, 1, 0}, {{0, 1, -3}, {0, 2, 1e-3}, {1, 2, 1e-3}}, 1, {}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    int n = static_cast<int>(k.c.size());
    PresolveModel *pm = work(k.c, k.prods, k.inrow);
    ASSERT_NE(pm, nullptr);
    double before = bestbinary(pm, n);
    double enumerated = INFINITY;
    for (uint32_t p = 0; p < (1u << n); p++) enumerated = std::fmin(enumerated, objective(k.c, k.prods, p));
    ASSERT_NEAR(before, enumerated, 1e-12);
    ASSERT_EQ(tvk::prepqobjprobe(penv, pm), 0);
    for (int j = 0; j < n; j++) {
      bool gone = std::find(k.removed.begin(), k.removed.end(), j) != k.removed.end();
      EXPECT_EQ(pm->colcnt[j] < 0, gone) << j;
    }
    EXPECT_NEAR(bestbinary(pm, n), enumerated, 1e-9);
  }
}

// x0 pulls x1 and x1 pulls x2 (each pair with k = 3 as common neighbour):
// one call removes x1 for x0 but leaves x2, which would follow the column
// just removed; the next call takes x2.
TEST_F(QobjProbe, NoChainOfSubstitutionsInOneCall) {
  std::vector<double> c = {1, 1, 1, 0};
  Prods prods = {{0, 1, -3}, {1, 2, -3}, {0, 3, 1e-3}, {1, 3, 1e-3}, {2, 3, 1e-3}};
  PresolveModel *pm = work(c, prods, 3);
  ASSERT_NE(pm, nullptr);
  double enumerated = INFINITY;
  for (uint32_t p = 0; p < 16; p++) enumerated = std::fmin(enumerated, objective(c, prods, p));
  ASSERT_EQ(tvk::prepqobjprobe(penv, pm), 0);
  EXPECT_GE(pm->colcnt[0], 0);
  EXPECT_LT(pm->colcnt[1], 0);
  EXPECT_GE(pm->colcnt[2], 0);
  EXPECT_NEAR(bestbinary(pm, 4), enumerated, 1e-9);
  ASSERT_EQ(tvk::prepqobjprobe(penv, pm), 0);
  EXPECT_LT(pm->colcnt[2], 0);
  EXPECT_NEAR(bestbinary(pm, 4), enumerated, 1e-9);
}

// ---- Whole solves against enumeration ------------------------------------------------

uint64_t next(uint64_t *s) {
  *s ^= *s << 13;
  *s ^= *s >> 7;
  *s ^= *s << 17;
  return *s;
}
double uniform(uint64_t *s, double lo, double hi) {
  return lo + (hi - lo) * static_cast<double>(next(s) >> 11) / 9007199254740992.0;
}

struct BinaryQp {
  int n;
  std::vector<double> c;
  Prods prods;
  std::vector<int> row;  // x_row[0] + ... <= rowrhs
  double rowrhs;
};

// Columns 0 and 1 are hubs in one row; the others come in pairs with a
// strong coupling of +-3 and each is tied to both hubs by +-1, so that
// neither hub nor partner alone decides its slope; weak terms of +-1/8
// link some further columns. A third of the columns sit in a second row.
BinaryQp generate(uint64_t seed, int n) {
  uint64_t s = seed * 2654435761u + 1;
  BinaryQp q{n, {}, {}, {}, 0};
  for (int j = 0; j < n; j++) q.c.push_back(std::round(uniform(&s, -3.5, 0.5) * 4) / 4);
  auto sign = [&] { return next(&s) & 1 ? 1.0 : -1.0; };
  for (int j = 2; j + 1 < n; j += 2) q.prods.emplace_back(j, j + 1, 3 * sign());
  for (int j = 2; j < n; j++) {
    q.prods.emplace_back(0, j, sign());
    q.prods.emplace_back(1, j, sign());
  }
  for (int i = 2; i < n; i++)
    for (int j = i + 2; j < n; j++)
      if (uniform(&s, 0, 1) < 0.2) q.prods.emplace_back(i, j, sign() / 8);
  q.row = {0, 1};
  for (int j = 2; j < n; j += 5) q.row.push_back(j);
  q.rowrhs = static_cast<double>(q.row.size() / 2);
  return q;
}

double enumerate(const BinaryQp &q) {
  double best = INFINITY;
  for (uint32_t p = 0; p < (1u << q.n); p++) {
    int used = 0;
    for (int j : q.row) used += p >> j & 1;
    if (used <= q.rowrhs) best = std::fmin(best, objective(q.c, q.prods, p));
  }
  return best;
}

TEST_F(QobjProbe, BinaryQpsReachTheEnumeratedOptimum) {
  for (uint64_t seed = 1; seed <= 12; seed++) {
    int n = 8 + static_cast<int>(seed % 5);  // 8 to 12 columns
    BinaryQp q = generate(seed, n);
    SCOPED_TRACE("seed " + std::to_string(seed) + ", n " + std::to_string(n));
    TVKmodel *m = nullptr;
    std::vector<double> lb(n, 0.0), ub(n, 1.0);
    std::string types(n, 'B');
    ASSERT_EQ(TVKnewmodel(env, &m, "bqp", n, q.c.data(), lb.data(), ub.data(), types.data(), nullptr), 0);
    for (auto [i, j, v] : q.prods) ASSERT_EQ(TVKaddqpterms(m, 1, &i, &j, &v), 0);
    std::vector<double> ones(q.row.size(), 1.0);
    ASSERT_EQ(TVKaddconstr(m, static_cast<int>(q.row.size()), q.row.data(), ones.data(), '<', q.rowrhs, nullptr), 0);
    ASSERT_EQ(TVKoptimize(m), 0) << TVKgeterrormsg(env);
    int st = -1;
    double v = NAN;
    EXPECT_EQ(TVKgetintattr(m, "Status", &st), 0);
    EXPECT_EQ(st, TVK_OPTIMAL);
    EXPECT_EQ(TVKgetdblattr(m, "ObjVal", &v), 0);
    EXPECT_NEAR(v, enumerate(q), 1e-6);
    std::vector<double> x(n);
    ASSERT_EQ(TVKgetdblattrarray(m, "X", 0, n, x.data()), 0);
    uint32_t p = 0;
    for (int j = 0; j < n; j++) p |= (x[j] > 0.5 ? 1u : 0u) << j;
    EXPECT_NEAR(objective(q.c, q.prods, p), v, 1e-6);
    TVKfreemodel(m);
  }
}

// min -x^2 + x - b0/2 - b1/2 - 3 b0 b1 + b0 b2 + b1 b2 - 3/2 b2 with x integer
// in [0, 3] and b0, b1, b2 binary, x + b2 <= 3: b2 (in the row) leaves the
// slopes of b0 and b1 open, while the pair settles b1 = b0. Enumerated
// over all 32 points.
TEST_F(QobjProbe, MiqpWithAConcaveIntegerSquareReachesTheEnumeratedOptimum) {
  const double c[] = {1, -0.5, -0.5, -1.5}, lb[] = {0, 0, 0, 0}, ub[] = {3, 1, 1, 1};
  char types[] = {'I', 'B', 'B', 'B'};
  auto f = [](int x, int b0, int b1, int b2) {
    return -x * x + x - 0.5 * b0 - 0.5 * b1 - 3.0 * b0 * b1 + b0 * b2 + b1 * b2 - 1.5 * b2;
  };
  double best = INFINITY;
  for (int x = 0; x <= 3; x++)
    for (int p = 0; p < 8; p++) {
      int b0 = p & 1, b1 = p >> 1 & 1, b2 = p >> 2 & 1;
      if (x + b2 <= 3) best = std::fmin(best, f(x, b0, b1, b2));
    }
  TVKmodel *m = nullptr;
  ASSERT_EQ(TVKnewmodel(env, &m, "miqp", 4, const_cast<double *>(c), const_cast<double *>(lb),
                        const_cast<double *>(ub), types, nullptr),
            0);
  int qi[] = {0, 1, 1, 2}, qj[] = {0, 2, 3, 3};
  double qv[] = {-1, -3, 1, 1};
  ASSERT_EQ(TVKaddqpterms(m, 4, qi, qj, qv), 0);
  int ind[] = {0, 3};
  double val[] = {1, 1};
  ASSERT_EQ(TVKaddconstr(m, 2, ind, val, '<', 3, nullptr), 0);
  ASSERT_EQ(TVKoptimize(m), 0) << TVKgeterrormsg(env);
  int st = -1;
  double v = NAN, x[4];
  EXPECT_EQ(TVKgetintattr(m, "Status", &st), 0);
  EXPECT_EQ(st, TVK_OPTIMAL);
  EXPECT_EQ(TVKgetdblattr(m, "ObjVal", &v), 0);
  EXPECT_NEAR(v, best, 1e-6);
  ASSERT_EQ(TVKgetdblattrarray(m, "X", 0, 4, x), 0);
  EXPECT_NEAR(f(static_cast<int>(std::lround(x[0])), x[1] > 0.5, x[2] > 0.5, x[3] > 0.5), best, 1e-6);
  TVKfreemodel(m);
}

}  // namespace
