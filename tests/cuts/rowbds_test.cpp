// Bound propagation from derived rows into the global bounds, the
// strengthening of a row by the cutoff, and the gcd scaling of rows.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "../mip/mipfixture.h"
#include "../mip/mipgen.h"
#include "env/env.h"
#include "mip/rowbds.h"
#include "mipsets/mipsets.h"

using namespace tvk;

namespace {

// Calls f on every integer point of the box [lb, ub] (all finite).
void eachpoint(const std::vector<double> &lb, const std::vector<double> &ub,
               const std::function<void(const std::vector<double> &)> &f) {
  std::vector<double> x = lb;
  for (;;) {
    f(x);
    size_t k = 0;
    for (; k < x.size(); k++) {
      if (x[k] < ub[k]) {
        x[k] += 1;
        break;
      }
      x[k] = lb[k];
    }
    if (k == x.size()) return;
  }
}

double dot(const std::vector<int32_t> &ind, const std::vector<double> &val, const std::vector<double> &x) {
  double s = 0;
  for (size_t k = 0; k < ind.size(); k++) s += val[k] * x[ind[k]];
  return s;
}

}  // namespace

struct RowBdsTest : MipTest {
  MipWork *w = nullptr;
  // n columns of the given types and bounds under one row that bounds
  // nothing (the sum of |x| below 1e6), so that only the row under test
  // moves bounds.
  void build(const char *vtype, std::vector<double> lb, std::vector<double> ub) {
    int n = static_cast<int>(lb.size());
    std::vector<double> a(n, 1.0);
    w = record(load(1, n, a, "<", {1e6}, {}, lb, ub, vtype));
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(newboundset(w, nullptr), 0);
  }
  double L(int j) { return getgloballb(w)[j]; }
  double U(int j) { return getglobalub(w)[j]; }
};

TEST_F(RowBdsTest, IntegerEquationBoundsByDivisibility) {
  // 2x + 3y = 7: 2x = 7 (mod 3), so x = 2 (mod 3) and x in [0, 10] becomes [2, 8].
  build("II", {0, 0}, {10, 10});
  std::vector<int32_t> ind = {0, 1};
  std::vector<double> val = {2, 3};
  int changed = -1;
  ASSERT_EQ(propagateinteq(w, nullptr, 2, ind.data(), val.data(), &changed, nullptr, 7.0), 0);
  EXPECT_EQ(changed, 2);
  EXPECT_EQ(L(0), 2.0);
  EXPECT_EQ(U(0), 8.0);
  EXPECT_EQ(mipstatus(w), 1);
}

TEST_F(RowBdsTest, IntegerEquationWithoutIntegerSolutionIsInfeasible) {
  build("II", {0, 0}, {10, 10});
  std::vector<int32_t> ind = {0, 1};
  std::vector<double> val = {2, 4};
  ASSERT_EQ(propagateinteq(w, nullptr, 2, ind.data(), val.data(), nullptr, nullptr, 7.0), 0);
  EXPECT_EQ(mipstatus(w), 3);
}

TEST_F(RowBdsTest, IntegerEquationWithContinuousColumnGivesNothing) {
  build("IC", {0, 0}, {10, 10});
  std::vector<int32_t> ind = {0, 1};
  std::vector<double> val = {2, 3};
  int changed = -1;
  ASSERT_EQ(propagateinteq(w, nullptr, 2, ind.data(), val.data(), &changed, nullptr, 7.0), 0);
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(L(0), 0.0);
  EXPECT_EQ(U(0), 10.0);
}

TEST_F(RowBdsTest, RowBoundsKnownCases) {
  build("IIBBCC", {0, 0, 0, 0, -1e30, -1e30}, {10, 10, 1, 1, 1e30, 1e30});
  int changed = -1;
  // x + y <= 1.5 over binaries: each term reaches 1 only, no change.
  std::vector<int32_t> bin = {2, 3};
  std::vector<double> ones = {1, 1};
  ASSERT_EQ(propagaterowbds(w, nullptr, 2, bin.data(), ones.data(), &changed, nullptr, 1.5, 1), 0);
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(U(2), 1.0);
  // Two terms with an infinite bound: no change.
  std::vector<int32_t> inf = {4, 5};
  std::vector<double> neg = {-1, -1};
  ASSERT_EQ(propagaterowbds(w, nullptr, 2, inf.data(), neg.data(), &changed, nullptr, -100.0, -1), 0);
  EXPECT_EQ(changed, 0);
  // 2 x0 + 3 x1 <= 7 over integers: x0 <= 3, x1 <= 2.
  std::vector<int32_t> ints = {0, 1};
  std::vector<double> a = {2, 3};
  ASSERT_EQ(propagaterowbds(w, nullptr, 2, ints.data(), a.data(), &changed, nullptr, 7.0, 1), 0);
  EXPECT_EQ(changed, 2);
  EXPECT_EQ(U(0), 3.0);
  EXPECT_EQ(U(1), 2.0);
  // As a >= row: 2 x0 + 3 x1 >= 11 with x0 <= 3, x1 <= 2 forces x0 >= 3, x1 >= 2.
  ASSERT_EQ(propagaterowbds(w, nullptr, 2, ints.data(), a.data(), &changed, nullptr, 11.0, -1), 0);
  EXPECT_EQ(L(0), 3.0);
  EXPECT_EQ(L(1), 2.0);
  // One infinite term: x4 - x0 <= 2 bounds the continuous x4 above by 5.
  std::vector<int32_t> one = {4, 0};
  std::vector<double> b = {1, -1};
  ASSERT_EQ(propagaterowbds(w, nullptr, 2, one.data(), b.data(), &changed, nullptr, 2.0, 1), 0);
  EXPECT_EQ(changed, 1);
  EXPECT_NEAR(U(4), 5.0, 1e-9);
  EXPECT_EQ(mipstatus(w), 1);
  // A row that cannot be met ends the search.
  ASSERT_EQ(propagaterowbds(w, nullptr, 2, ints.data(), a.data(), &changed, nullptr, 5.0, 1), 0);
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(mipstatus(w), 3);
}

TEST_F(RowBdsTest, RowBoundsSwitchedOff) {
  build("II", {0, 0}, {10, 10});
  E(w)->TORV_PAR_MIPBDSTRENGTH = 0;
  std::vector<int32_t> ind = {0, 1};
  std::vector<double> val = {2, 3};
  int changed = -1;
  ASSERT_EQ(propagaterowbds(w, nullptr, 2, ind.data(), val.data(), &changed, nullptr, 7.0, 1), 0);
  ASSERT_EQ(propagateinteq(w, nullptr, 2, ind.data(), val.data(), &changed, nullptr, 7.0), 0);
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(U(0), 10.0);
  EXPECT_EQ(L(0), 0.0);
}

// Random rows over small integer boxes: every integer point that meets the
// row stays inside the propagated bounds, and the bounds are reached.
TEST_F(RowBdsTest, RowBoundsKeepEveryIntegerPoint) {
  tvktest::GenRand r(40);
  for (int trial = 0; trial < 40; trial++) {
    std::vector<double> lb = {0, -2, 0, 1}, ub = {4, 3, 1, 5};
    build("IIBI", lb, ub);
    std::vector<int32_t> ind = {0, 1, 2, 3};
    std::vector<double> val(4);
    for (double &v : val) v = r.in(-6, 6);
    int s = r.in(0, 1) ? 1 : -1;
    double minact = 0;
    for (int k = 0; k < 4; k++) minact += std::min(s * val[k] * lb[k], s * val[k] * ub[k]);
    double rhs = s * (minact + r.in(0, 12) + 0.5 * r.in(0, 1));
    std::vector<double> lo(4, 1e30), hi(4, -1e30);
    eachpoint(lb, ub, [&](const std::vector<double> &x) {
      if (s * dot(ind, val, x) > s * rhs + 1e-9) return;
      for (int k = 0; k < 4; k++) {
        lo[k] = std::min(lo[k], x[k]);
        hi[k] = std::max(hi[k], x[k]);
      }
    });
    int changed = 0;
    ASSERT_EQ(propagaterowbds(w, nullptr, 4, ind.data(), val.data(), &changed, nullptr, rhs, s), 0);
    if (mipstatus(w) == 3) {
      EXPECT_GT(lo[0], hi[0]) << "declared infeasible with a solution, trial " << trial;
      continue;
    }
    if (lo[0] > hi[0]) continue;
    for (int k = 0; k < 4; k++) {
      EXPECT_LE(L(k), lo[k]) << "trial " << trial << " column " << k;
      EXPECT_GE(U(k), hi[k]) << "trial " << trial << " column " << k;
    }
  }
}

// Random equations: every integer solution keeps within the new bounds.
TEST_F(RowBdsTest, IntegerEquationKeepsEveryIntegerSolution) {
  tvktest::GenRand r(41);
  for (int trial = 0; trial < 40; trial++) {
    std::vector<double> lb = {0, 0, -3}, ub = {12, 9, 4};
    build("III", lb, ub);
    std::vector<int32_t> ind = {0, 1, 2};
    std::vector<double> val(3);
    for (double &v : val) v = r.in(1, 6) * (r.in(0, 1) ? 1 : -1);
    double rhs = r.in(-10, 30);
    std::vector<double> lo(3, 1e30), hi(3, -1e30);
    eachpoint(lb, ub, [&](const std::vector<double> &x) {
      if (std::fabs(dot(ind, val, x) - rhs) > 1e-9) return;
      for (int k = 0; k < 3; k++) {
        lo[k] = std::min(lo[k], x[k]);
        hi[k] = std::max(hi[k], x[k]);
      }
    });
    ASSERT_EQ(propagateinteq(w, nullptr, 3, ind.data(), val.data(), nullptr, nullptr, rhs), 0);
    if (mipstatus(w) == 3) {
      EXPECT_GT(lo[0], hi[0]) << "declared infeasible with a solution, trial " << trial;
      continue;
    }
    if (lo[0] > hi[0]) continue;
    for (int k = 0; k < 3; k++) {
      EXPECT_LE(L(k), lo[k]) << "trial " << trial << " column " << k;
      EXPECT_GE(U(k), hi[k]) << "trial " << trial << " column " << k;
    }
  }
}

TEST(ScaleRowByGcd, Table) {
  struct Case {
    const char *what;
    std::vector<double> val;
    const char *types;
    double rhs;
    int scaled;
    std::vector<double> outval;
    double outrhs;
  };
  const std::vector<Case> cases = {
      {"gcd 2, rhs rounded down", {4, 6}, "II", 7, 1, {2, 3}, 3},
      {"gcd 3 with negative entry", {3, -9, 6}, "IBI", 10, 1, {1, -3, 2}, 3},
      {"fractional gcd 0.5", {0.5, 1.5}, "II", 2.2, 1, {1, 3}, 4},
      {"gcd 1 leaves the row", {2, 3}, "II", 7, 0, {2, 3}, 7},
      {"continuous column leaves the row", {4, 6}, "IC", 7, 0, {4, 6}, 7},
      {"gcd 200 is too large", {200, 400}, "II", 500, 0, {200, 400}, 500},
      {"one entry leaves the row", {4}, "I", 7, 0, {4}, 7},
      {"rhs just below an integer multiple", {2, 4}, "II", 6 - 1e-5, 1, {1, 2}, 3},
  };
  char types[8];
  for (const Case &c : cases) {
    int n = static_cast<int>(c.val.size());
    std::vector<int32_t> ind(n);
    for (int k = 0; k < n; k++) {
      ind[k] = k;
      types[k] = c.types[k];
    }
    std::vector<double> val = c.val;
    double rhs = c.rhs;
    int scaled = -1;
    scalerowbygcd(n, ind.data(), val.data(), &rhs, types, &scaled);
    EXPECT_EQ(scaled, c.scaled) << c.what;
    EXPECT_NEAR(rhs, c.outrhs, 1e-12) << c.what;
    for (int k = 0; k < n; k++) EXPECT_NEAR(val[k], c.outval[k], 1e-12) << c.what;
  }
}

// Rows over binaries and small integers with reduced costs c and budget B:
// every integer point that meets the row and whose reduced-cost distance
// from the preferred bounds is within B still meets the strengthened row.
TEST(StrengthenByCutoff, KeepsEveryPointWithinTheBudget) {
  TVKenv *env = nullptr;
  ASSERT_EQ(TVKemptyenv(&env), 0);
  ASSERT_EQ(TVKstartenv(env), 0);
  Env *e = reinterpret_cast<Env *>(env);
  tvktest::GenRand r(42);
  int changes = 0;
  for (int trial = 0; trial < 400; trial++) {
    int n = r.in(2, 5);
    std::vector<double> lb(n, 0.0), ub(n, 1.0), c(n);
    std::string types(n, 'B');
    for (int j = 0; j < n; j++) {
      if (r.in(0, 3) == 0) {
        types[j] = 'I';
        ub[j] = r.in(2, 3);
      }
      c[j] = r.in(0, 2) == 0 ? 0.0 : r.in(-8, 8) * 0.5;
    }
    std::vector<int32_t> ind(n);
    std::vector<double> val(n);
    double maxact = 0;
    for (int j = 0; j < n; j++) {
      ind[j] = j;
      val[j] = r.in(1, 9) * (r.in(0, 3) == 0 ? -1 : 1);
      maxact += val[j] > 0 ? val[j] * ub[j] : val[j] * lb[j];
    }
    double rhs = maxact - r.in(1, 8);
    double B = r.in(0, 12) * 0.5;
    std::vector<int32_t> ind2 = ind;
    std::vector<double> val2 = val;
    double rhs2 = rhs, work = 0;
    int n2 = n, changed = 0;
    ASSERT_EQ(strengthenbycutoff(e, &n2, ind2.data(), val2.data(), &rhs2, lb.data(), ub.data(), types.c_str(), B,
                                 c.data(), &changed, &work),
              0);
    changes += changed;
    ind2.resize(n2);
    val2.resize(n2);
    eachpoint(lb, ub, [&](const std::vector<double> &x) {
      if (dot(ind, val, x) > rhs + 1e-9) return;
      double cost = 0;
      for (int j = 0; j < n; j++) cost += c[j] > 0 ? c[j] * (x[j] - lb[j]) : -c[j] * (ub[j] - x[j]);
      if (cost > B + 1e-9) return;
      EXPECT_LE(dot(ind2, val2, x), rhs2 + 1e-6) << "trial " << trial;
    });
  }
  // The table must exercise the strengthening, not only leave rows alone.
  EXPECT_GT(changes, 20);
  TVKfreeenv(env);
}
