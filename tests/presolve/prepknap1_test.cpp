// The exact solve of a working model left with one row of integer columns:
// small rows against brute-force enumeration, the two-variable Diophantine
// solve, the limits that leave a row alone, and generated knapsacks of 50
// to 200 columns against optima found by an independent solver.
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "env/env.h"
#include "prepfixture.h"
#include "presolve/euclid.h"
#include "presolve/prepknap1.h"
#include "presolve/prepstruct.h"

using namespace tvk;

namespace {

struct KnapTest : PrepTest {
  // Model columns' costs and the row, read before the solve changes them.
  struct Before {
    std::vector<double> obj, lb, ub, a;
    double rhs = 0;
    char sense = '<';
  };
  static Before snapshot(const PresolveModel *pm, int r) {
    Before b;
    b.obj.assign(pm->obj, pm->obj + pm->ncols);
    b.lb.assign(pm->lb, pm->lb + pm->ncols);
    b.ub.assign(pm->ub, pm->ub + pm->ncols);
    b.a.assign(pm->ncols, 0.0);
    for (auto [j, v] : rowof(pm, r)) b.a[j] = v;
    b.rhs = pm->rhs[r];
    b.sense = pm->sense[r];
    return b;
  }
  static bool allfixed(const PresolveModel *pm) {
    for (int j = 0; j < pm->ncols; j++)
      if (pm->lb[j] != pm->ub[j]) return false;
    return true;
  }
  static bool unchanged(const PresolveModel *pm, const Before &b) {
    for (int j = 0; j < pm->ncols; j++)
      if (pm->lb[j] != b.lb[j] || pm->ub[j] != b.ub[j] || pm->colcnt[j] < 0) return false;
    return true;
  }
  // The cost and the row activity of the fixed point.
  static std::pair<double, double> evaluate(const PresolveModel *pm, const Before &b) {
    double cost = 0, act = 0;
    for (int j = 0; j < pm->ncols; j++) {
      cost += b.obj[j] * pm->lb[j];
      act += b.a[j] * pm->lb[j];
    }
    return {cost, act};
  }
  // The best cost over every integer point of the box that meets the row
  // (1e100 when none does).
  static double bruteforce(const Before &b) {
    int n = static_cast<int>(b.obj.size());
    std::vector<double> x(b.lb);
    double best = 1e100;
    for (;;) {
      double act = 0, cost = 0;
      for (int j = 0; j < n; j++) {
        act += b.a[j] * x[j];
        cost += b.obj[j] * x[j];
      }
      bool ok = b.sense == '=' ? std::fabs(act - b.rhs) < 1e-9 : act <= b.rhs + 1e-9;
      if (ok) best = std::min(best, cost);
      int j = 0;
      while (j < n && x[j] >= b.ub[j]) x[j] = b.lb[j], j++;
      if (j == n) return best;
      x[j] += 1;
    }
  }
};

struct SmallRow {
  const char *name;
  std::vector<double> a;
  char sense;
  double rhs;
  std::vector<double> obj, lb, ub;
  int rc;         // expected result
  bool solved;    // every column fixed at an optimum
  std::vector<double> x;  // the point, when it is unique
};

TEST_F(KnapTest, SmallRowsMatchEnumeration) {
  const SmallRow cases[] = {
      {"binary knapsack fills capacity 9", {3, 5, 4}, '<', 10, {-4, -6, -5}, {0, 0, 0}, {1, 1, 1}, 0, true, {0, 1, 1}},
      {"bounded counts keep the smaller count on ties", {2, 3, 4}, '<', 11, {-3, -4, -6}, {0, 0, 0}, {3, 3, 2}, 0,
       true, {}},
      {"negative coefficient counts down from its upper bound", {4, 5, -3}, '<', 2, {-3, -4, 1}, {0, 0, 0}, {3, 3, 4},
       0, true, {}},
      {"positive lower bounds shift the capacity", {2, 3, 1, 4}, '<', 14, {-2, -5, -1, -6}, {1, 0, 1, 0},
       {3, 2, 2, 2}, 0, true, {}},
      {"equality row must fill its capacity", {3, 5, 7, 2}, '=', 17, {1, 2, 1, 3}, {0, 0, 0, 0}, {2, 2, 2, 2}, 0, true,
       {}},
      {"three columns: first x0 that admits a pair", {7, 3, 5}, '=', 40, {1, 0, 0}, {0, 0, 0}, {5, 20, 20}, 0, true,
       {0, 0, 8}},
      {"three columns: x0 range too wide, the table decides", {7, 3, 5}, '=', 40, {1, 0, 0}, {0, 0, 0}, {10, 20, 20},
       0, true, {}},
      {"three columns: costed column swaps into first place", {3, 7, 5}, '=', 41, {0, 2, 0}, {0, 0, 0}, {20, 5, 20},
       0, true, {}},
      {"2x1 + 2x2 = 3 has no integer point", {2, 2}, '=', 3, {1, 1}, {0, 0}, {5, 5}, 3, false, {}},
      {"fractional coefficient leaves the row alone", {3, 2.5, 4}, '<', 10, {-1, -1, -1}, {0, 0, 0}, {1, 1, 1}, 0,
       false, {}},
      {"capacity below the largest weight leaves the row alone", {3, 12}, '<', 10, {-1, -1}, {0, 0}, {1, 1}, 0, false,
       {}},
  };
  for (const SmallRow &c : cases) {
    SCOPED_TRACE(c.name);
    int n = static_cast<int>(c.a.size());
    std::string vt(n, 'I');
    char sense[2] = {c.sense, 0};
    TVKmodel *h = load(1, n, c.a, sense, {c.rhs}, c.obj, c.lb, c.ub, vt.c_str());
    PresolveModel *pm = linkedwork(h, 1);
    ASSERT_NE(pm, nullptr);
    Before b = snapshot(pm, 0);
    int rc = prepknapsack(E(h), pm, 5e8, 5e9);
    EXPECT_EQ(rc, c.rc);
    if (rc == 3) {
      EXPECT_EQ(pm->verdict[0], 0);
    }
    if (!c.solved) {
      EXPECT_TRUE(unchanged(pm, b));
      continue;
    }
    ASSERT_TRUE(allfixed(pm));
    auto [cost, act] = evaluate(pm, b);
    EXPECT_TRUE(c.sense == '=' ? std::fabs(act - c.rhs) < 1e-9 : act <= c.rhs + 1e-9) << act;
    EXPECT_NEAR(cost, bruteforce(b), 1e-9);
    for (int j = 0; j < static_cast<int>(c.x.size()); j++) EXPECT_EQ(pm->lb[j], c.x[j]) << j;
  }
}

TEST_F(KnapTest, MoreThanOneLiveRowChangesNothing) {
  TVKmodel *h = load(2, 3, {3, 5, 4, 1, 1, 1}, "<<", {10, 2}, {-4, -6, -5}, {0, 0, 0}, {1, 1, 1}, "III");
  PresolveModel *pm = linkedwork(h, 1);
  ASSERT_NE(pm, nullptr);
  Before b = snapshot(pm, 0);
  EXPECT_EQ(prepknapsack(E(h), pm, 5e8, 5e9), 0);
  EXPECT_TRUE(unchanged(pm, b));
}

TEST_F(KnapTest, PairSolve) {
  struct Case {
    double c1, c2, ly, lz, uy, uz, w;
    int rc;
    double y, z;
  } cases[] = {
      {3, 5, 0, 0, 20, 20, 40, 1, 0, 8},    // y0 = 0, z0 = 2, B = 2, sigma = 0
      {3, 5, 1, 0, 20, 20, 40, 1, 5, 5},    // y = 0 is out of bounds: sigma = 1
      {3, 5, 0, 0, 20, 20, 1, -1, 0, 0},    // 3y + 5z = 1 needs a negative entry
      {3, 5, 0, 0, 2, 2, 40, -1, 0, 0},     // the box is too small
      {4, 9, 0, 0, 100, 100, 35, 1, 2, 3},  // 8 + 27
      {2, 4, 0, 0, 10, 10, 3, 0, 0, 0},     // no integral solution at all
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.w);
    int W = extgcd(static_cast<int>(c.c1), static_cast<int>(c.c2));
    int X = extgcd(static_cast<int>(c.c2), static_cast<int>(c.c1));
    double out[2] = {-7, -7};
    int rc = knappairsolve(W, X, out, c.c1, c.c2, c.ly, c.lz, c.uy, c.uz, c.w, 1e-6);
    EXPECT_EQ(rc, c.rc);
    if (rc != 1) continue;
    EXPECT_EQ(out[0], c.y);
    EXPECT_EQ(out[1], c.z);
    EXPECT_EQ(c.c1 * out[0] + c.c2 * out[1], c.w);
  }
}

// Counts up to 100 take four bytes per decision: a table limit that the
// entry count meets but the bytes do not leaves the row alone.
TEST_F(KnapTest, TableLimitCountsBytes) {
  TVKmodel *h = load(1, 4, {7, 9, 11, 13}, "<", {1000}, {-7, -10, -12, -14}, {}, {100, 100, 100, 100}, "IIII");
  for (double limit : {8000.0, 20000.0}) {
    SCOPED_TRACE(limit);
    PresolveModel *pm = linkedwork(h, 1);
    ASSERT_NE(pm, nullptr);
    Before b = snapshot(pm, 0);
    EXPECT_EQ(prepknapsack(E(h), pm, limit, 5e9), 0);
    if (limit < 4 * 4 * 1001) {
      EXPECT_TRUE(unchanged(pm, b));
      continue;
    }
    ASSERT_TRUE(allfixed(pm));
    auto [cost, act] = evaluate(pm, b);
    EXPECT_LE(act, 1000);
    EXPECT_EQ(cost, -1108);  // the optimum an independent solver finds
  }
}

// Without memory for its table the solve is skipped: nothing changes and
// the presolve goes on.
TEST_F(KnapTest, NoMemoryForTheTableSkipsTheSolve) {
  int n = 120;
  std::vector<double> a(n), obj(n), ub(n, 1);
  for (int j = 0; j < n; j++) a[j] = 30 + (j * 37) % 50, obj[j] = -a[j] - (j % 5);
  TVKmodel *h = load(1, n, a, "<", {3000}, obj, {}, ub, std::string(n, 'B').c_str());
  PresolveModel *pm = linkedwork(h, 1);
  ASSERT_NE(pm, nullptr);
  Before b = snapshot(pm, 0);
  Env *e = E(h);
  double saved = e->MemLimit;
  int64_t used = e->master->memused.load();
  e->MemLimit = (static_cast<double>(used) + 65536) / 1e9;
  int rc = prepknapsack(e, pm, 5e8, 5e9);
  e->MemLimit = saved;
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(e->master->memused.load(), used);
  EXPECT_TRUE(unchanged(pm, b));
  EXPECT_EQ(pm->verdict[0], -1);
}

std::map<std::string, std::string> optima() {
  std::map<std::string, std::string> m;
  std::ifstream f(std::string(TVK_TEST_DATA) + "/knapmarket/optima.tsv");
  std::string name, value;
  while (f >> name >> value) m[name] = value;
  return m;
}

TEST_F(KnapTest, GeneratedKnapsacksReachTheirOptima) {
  auto opt = optima();
  int seen = 0;
  for (auto &[name, value] : opt) {
    if (name.rfind("knap", 0) != 0) continue;
    SCOPED_TRACE(name);
    seen++;
    TVKmodel *h = nullptr;
    ASSERT_EQ(TVKreadmodel(env, (std::string(TVK_TEST_DATA) + "/knapmarket/" + name + ".mps").c_str(), &h), 0);
    owned.push_back(h);
    PresolveModel *pm = linkedwork(h, 1);
    ASSERT_NE(pm, nullptr);
    ASSERT_GE(pm->ncols, 50);
    Before b = snapshot(pm, 0);
    ASSERT_EQ(prepknapsack(E(h), pm, 5e8, std::min(E(h)->TORV_PAR_VTIMELIMIT, 5e9)), 0);
    ASSERT_TRUE(allfixed(pm));
    auto [cost, act] = evaluate(pm, b);
    EXPECT_TRUE(b.sense == '=' ? std::fabs(act - b.rhs) < 1e-9 : act <= b.rhs + 1e-9) << act;
    EXPECT_NEAR(cost, std::stod(value), 1e-6);
  }
  EXPECT_EQ(seen, 20);
}

}  // namespace
