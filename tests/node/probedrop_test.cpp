// The search with dynamic rows (rows left out at dive starts, by the
// bounds and by the objective gap) and bound shaving at nodes keeps the
// optima of the MIP test table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "../mip/mipgen.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

using namespace tvk;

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
      // The relaxation's sub-MIP cuts close this root's gap with four
      // threads; the search that the rows are tested in needs it open.
      ASSERT_EQ(TVKsetintparam(e, "TORV_PAR_RELSUBMIPCUTS", 0), 0);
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
