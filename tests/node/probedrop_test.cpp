// Rows that may leave a node's LP under the objective gap: a row is
// droppable only when every point within the gap (by the reduced costs)
// meets it, which the tests check by enumerating the integer points of the
// box; and the search with dynamic rows and bound shaving at nodes keeps
// the optima of the MIP test table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "../mip/mipgen.h"
#include "mip/rowdrop.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

using namespace tvk;

namespace {

// The largest activity of the row over the integer points x of the box
// whose objective rise sum rc_j (x_j - at_j) stays within gap, at_j the
// bound a column with rc_j of that sign sits at (-1e300: no such point).
double maxwithingap(const std::vector<double> &a, const std::vector<double> &lb, const std::vector<double> &ub,
                    const std::vector<double> &rc, double gap) {
  size_t n = a.size();
  std::vector<double> x(lb);
  double best = -1e300;
  for (;;) {
    double rise = 0, act = 0;
    for (size_t j = 0; j < n; j++) {
      rise += rc[j] > 0 ? rc[j] * (x[j] - lb[j]) : rc[j] < 0 ? rc[j] * (x[j] - ub[j]) : 0.0;
      act += a[j] * x[j];
    }
    if (rise <= gap + 1e-12) best = std::max(best, act);
    size_t j = 0;
    for (; j < n; j++) {
      if (x[j] < ub[j]) {
        x[j] += 1;
        break;
      }
      x[j] = lb[j];
    }
    if (j == n) break;
  }
  return best;
}

}  // namespace

// Hand-made rows over integer columns in [0, 4] unless stated.
TEST(RowDroppable, OnlyRowsNoImprovingPointViolates) {
  struct Case {
    const char *what;
    std::vector<double> a, lb, ub, rc;
    const char *types;
    double rhs, gap;
    int expect;
  };
  std::vector<Case> cases = {
      // x0 + x1 <= 3: rc 1 each and gap 1 keep x0, x1 <= 1 (sum 2).
      {"gap keeps both low", {1, 1}, {0, 0}, {4, 4}, {1, 1}, "II", 3, 1, 1},
      {"gap too wide", {1, 1}, {0, 0}, {4, 4}, {1, 1}, "II", 3, 2.5, 0},
      // Integer rounding: gap 1.9 with rc 1 still keeps x <= 1.
      {"rounded down for integers", {1, 1}, {0, 0}, {4, 4}, {1, 1}, "II", 2, 1.9, 1},
      {"not rounded for continuous", {1, 1}, {0, 0}, {4, 4}, {1, 1}, "CC", 2, 1.9, 0},
      // A column at its upper bound (rc < 0) cannot fall far: -x0 <= -3.
      {"column at its upper bound", {-1}, {0}, {4}, {-2}, "I", -3, 1, 1},
      // A basic column (rc 0) keeps its whole domain.
      {"basic column", {1, 1}, {0, 0}, {4, 4}, {0, 1}, "II", 3, 0.5, 0},
      // An infinite bound on the side the row needs: never droppable.
      {"infinite bound", {1, 1}, {0, 0}, {1e30, 4}, {0, 1}, "CI", 100, 0.5, 0},
      // No gap information (an infinite gap).
      {"no cutoff", {1}, {0}, {4}, {1}, "I", 3, 1e100, 0},
      // A semi-continuous column in [2, 4] may sit at 0: -x0 <= -2 is not
      // implied by its bounds.
      {"semi-continuous column", {-1}, {2}, {4}, {0}, "S", -2, 1, 0},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    std::vector<int32_t> cols;
    for (size_t j = 0; j < k.a.size(); j++) cols.push_back(static_cast<int32_t>(j));
    WorkCounter c{};
    EXPECT_EQ(rowdroppable(static_cast<int>(k.a.size()), cols.data(), k.a.data(), k.types, k.lb.data(), k.ub.data(),
                           k.rc.data(), &c, k.rhs, k.gap),
              k.expect);
  }
}

// Random rows over three integer columns: whenever a row is declared
// droppable, no integer point within the gap violates it; and the test
// drops rows that the bounds alone keep binding.
TEST(RowDroppable, DroppedRowsHoldAtEveryPointWithinTheGap) {
  tvktest::GenRand r(17);
  int dropped = 0, onlybygap = 0;
  for (int t = 0; t < 400; t++) {
    std::vector<double> a(3), lb(3), ub(3), rc(3);
    std::vector<int32_t> cols = {0, 1, 2};
    double boxmax = 0;
    for (int j = 0; j < 3; j++) {
      a[j] = r.in(-4, 4);
      lb[j] = r.in(-2, 1);
      ub[j] = lb[j] + r.in(0, 4);
      rc[j] = r.in(-3, 3) * 0.5;
      boxmax += a[j] > 0 ? a[j] * ub[j] : a[j] * lb[j];
    }
    double rhs = r.in(-6, 10), gap = r.in(0, 8) * 0.75;
    int drop = rowdroppable(3, cols.data(), a.data(), "III", lb.data(), ub.data(), rc.data(), nullptr, rhs, gap);
    if (!drop) continue;
    dropped++;
    onlybygap += boxmax > rhs;
    EXPECT_LE(maxwithingap(a, lb, ub, rc, gap), rhs + 1e-9) << "case " << t;
  }
  EXPECT_GT(onlybygap, 10);
  EXPECT_GT(dropped, onlybygap);
}

// The search on the MIP test table with dynamic rows (rows left out at
// dive starts, by the bounds and by the objective gap) and bound shaving
// after probing at nodes: the optimum of every model is found.
TEST(ProbeSolve, DynamicRowsAndShavingKeepTheOptima) {
  std::vector<tvktest::GenMip> models = {
      tvktest::genknapsack(12, 2, 3),    tvktest::genknapsack(14, 3, 7),   tvktest::gengeneral(4, 3, 3, 5),
      tvktest::gengeneral(5, 2, 2, 11),  tvktest::gensetcover(8, 12, false, 2), tvktest::gensetcover(8, 12, true, 4),
      tvktest::genfacility(3, 5, 9),     tvktest::genbinpacking(4, 3, 1),  tvktest::genlotsizing(5, 4),
      tvktest::geninfeasible(6, 2),      tvktest::genknapsack(20, 3, 9),
      tvktest::gensetcover(12, 18, false, 5),
  };
  TVKenv *env = nullptr;
  ASSERT_EQ(TVKemptyenv(&env), 0);
  ASSERT_EQ(TVKsetintparam(env, "OutputFlag", 0), 0);
  ASSERT_EQ(TVKstartenv(env), 0);
  for (const tvktest::GenMip &g : models) {
    SCOPED_TRACE(g.name);
    tvktest::Oracle best = tvktest::bruteforce(env, g);
    ASSERT_NE(best.status, 0);
    TVKmodel *m = tvktest::loadgen(env, g);
    ASSERT_NE(m, nullptr);
    TVKenv *e = TVKgetenv(m);
    ASSERT_EQ(TVKsetintparam(e, "OutputFlag", 0), 0);
    ASSERT_EQ(TVKsetintparam(e, "TORV_PAR_DYNAMICROWS", 1), 0);
    ASSERT_EQ(TVKsetintparam(e, "TORV_PAR_ROOTPROBE", 2), 0);
    ASSERT_EQ(TVKsetintparam(e, "Threads", 1), 0);
    // Without cuts and heuristics the search takes nodes (presolve stays
    // on: without it dual reductions, which the gap test needs, are off).
    ASSERT_EQ(TVKsetintparam(e, "Cuts", 0), 0);
    ASSERT_EQ(TVKsetdblparam(e, "Heuristics", 0), 0);
    ASSERT_EQ(TVKoptimize(m), 0);
    int status = 0;
    ASSERT_EQ(TVKgetintattr(m, "Status", &status), 0);
    EXPECT_EQ(status, best.status == 2 ? TVK_OPTIMAL : TVK_INFEASIBLE);
    if (best.status == 2 && status == TVK_OPTIMAL) {
      double obj = 0;
      ASSERT_EQ(TVKgetdblattr(m, "ObjVal", &obj), 0);
      EXPECT_NEAR(obj, best.obj, 1e-6 * (1 + std::fabs(best.obj)));
    }
    TVKfreemodel(m);
  }
  TVKfreeenv(env);
}

// Shaving and dynamic rows in the parallel search: the same thread count
// gives the same node count, iterations and work run after run.
TEST(ProbeSolve, ShavingAndDynamicRowsRepeatExactly) {
  tvktest::GenMip g = tvktest::gengeneral(15, 10, 10, 1);
  TVKenv *env = nullptr;
  ASSERT_EQ(TVKemptyenv(&env), 0);
  ASSERT_EQ(TVKsetintparam(env, "OutputFlag", 0), 0);
  ASSERT_EQ(TVKstartenv(env), 0);
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    double first[3] = {-1, -1, -1};
    for (int run = 0; run < 2; run++) {
      TVKmodel *m = tvktest::loadgen(env, g);
      ASSERT_NE(m, nullptr);
      TVKenv *e = TVKgetenv(m);
      ASSERT_EQ(TVKsetintparam(e, "OutputFlag", 0), 0);
      ASSERT_EQ(TVKsetintparam(e, "Threads", threads), 0);
      ASSERT_EQ(TVKsetintparam(e, "TORV_PAR_DYNAMICROWS", 1), 0);
      ASSERT_EQ(TVKsetintparam(e, "TORV_PAR_ROOTPROBE", 2), 0);
      ASSERT_EQ(TVKoptimize(m), 0);
      double got[3] = {0, 0, 0};
      ASSERT_EQ(TVKgetdblattr(m, "NodeCount", &got[0]), 0);
      ASSERT_EQ(TVKgetdblattr(m, "IterCount", &got[1]), 0);
      ASSERT_EQ(TVKgetdblattr(m, "Work", &got[2]), 0);
      if (run == 0) {
        std::copy(got, got + 3, first);
        EXPECT_GT(got[0], 1);  // a search, not a root solve
      } else {
        EXPECT_EQ(got[0], first[0]);
        EXPECT_EQ(got[1], first[1]);
        EXPECT_EQ(got[2], first[2]);
      }
      TVKfreemodel(m);
    }
  }
  TVKfreeenv(env);
}
