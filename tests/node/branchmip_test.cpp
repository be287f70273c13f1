/*
 * Solves a set of small generated MIPs through the public API and checks each answer against
 * enumeration. One started environment serves the whole run: it feeds the reference solve, and a
 * model is loaded from it for each setting, then configured, optimized, compared and freed. The
 * environment is freed last, after the models.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../mip/mipgen.h"
#include "torvek_c.h"

using namespace tvktest;

// The whole search through the API: every VarBranch and BranchDir value
// reaches the optimum that enumeration finds on a table of small MIPs.
TEST(BranchMip, EveryVarBranchAndBranchDirSolvesToTheEnumeratedOptimum) {
  TVKenv *env = nullptr;
  ASSERT_EQ(TVKemptyenv(&env), 0);
  ASSERT_EQ(TVKsetintparam(env, "OutputFlag", 0), 0);
  ASSERT_EQ(TVKstartenv(env), 0);
  std::vector<GenMip> set;
  for (uint64_t s = 1; s <= 2; s++) {
    set.push_back(genknapsack(10, 2, s));
    set.push_back(gensetcover(8, 12, false, s));
    set.push_back(gengeneral(5, 4, 3, s));
    set.push_back(genbinpacking(4, 3, s));
    set.push_back(genlotsizing(6, s));
    set.push_back(geninfeasible(6, s));
  }
  for (const GenMip &g : set) {
    Oracle want = bruteforce(env, g);
    ASSERT_NE(want.status, 0) << g.name;
    // Five VarBranch values times three BranchDir values give 15 solves per instance.
    for (int vb = -1; vb <= 3; vb++)
      for (int bd = -1; bd <= 1; bd++) {
        SCOPED_TRACE(g.name + " VarBranch " + std::to_string(vb) + " BranchDir " + std::to_string(bd));
        TVKmodel *m = loadgen(env, g);
        ASSERT_NE(m, nullptr);
        TVKenv *me = TVKgetenv(m);
        ASSERT_EQ(TVKsetintparam(me, "VarBranch", vb), 0);
        ASSERT_EQ(TVKsetintparam(me, "BranchDir", bd), 0);
        ASSERT_EQ(TVKsetintparam(me, "Threads", 1), 0);
        // With a zero gap the solve may not stop at a merely near-optimal solution, which the
        // comparison below would reject.
        ASSERT_EQ(TVKsetdblparam(me, "MIPGap", 0), 0);
        ASSERT_EQ(TVKoptimize(m), 0);
        int status = 0;
        ASSERT_EQ(TVKgetintattr(m, "Status", &status), 0);
        if (want.status == 3) {
          EXPECT_TRUE(status == 3 || status == 4) << status;
        } else {
          ASSERT_EQ(status, 2);
          double obj = 0;
          ASSERT_EQ(TVKgetdblattr(m, "ObjVal", &obj), 0);
          // The tolerance is relative above 1 and absolute below: 2.5e-4 for an optimum of 250,
          // 1e-6 for 0.2.
          EXPECT_NEAR(obj, want.obj, 1e-6 * std::max(1.0, std::fabs(want.obj)));
        }
        TVKfreemodel(m);
      }
  }
  TVKfreeenv(env);
}
