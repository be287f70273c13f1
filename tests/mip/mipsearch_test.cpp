// What a MIP solve reports of the relaxation solves behind it: the
// iterations of each LP method, summed over the search, and the status of
// an infeasible SOS model whichever method solves the root.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "../quietenv.h"
#include "mipgen.h"
#include "torvek_c.h"

namespace {

using MipSearch = tvktest::QuietEnv;

// The root relaxation is solved by the method of Method, so the search's
// barrier and PDHG iteration counts follow it: zero for the dual simplex,
// positive for the barrier and for PDHG. The optimum is the same for all.
TEST_F(MipSearch, IterationCountsFollowTheRootMethod) {
  tvktest::GenMip g = tvktest::genknapsack(12, 2, 5);
  tvktest::Oracle want = tvktest::bruteforce(env, g);
  ASSERT_EQ(want.status, 2);
  struct Case {
    int method;
    bool barrier, pdhg;
  } cases[] = {{1, false, false}, {2, true, false}, {6, false, true}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.method);
    TVKmodel *h = tvktest::loadgen(env, g);
    ASSERT_NE(h, nullptr);
    TVKenv *e = TVKgetenv(h);
    ASSERT_EQ(TVKsetintparam(e, "Method", k.method), 0);
    ASSERT_EQ(TVKsetintparam(e, "Presolve", 0), 0);
    ASSERT_EQ(TVKsetintparam(e, "Threads", 1), 0);
    ASSERT_EQ(TVKsetdblparam(e, "MIPGap", 0), 0);
    ASSERT_EQ(TVKoptimize(h), 0);
    int st = 0, bar = -1;
    double pdhg = -1, z = 0;
    ASSERT_EQ(TVKgetintattr(h, "Status", &st), 0);
    EXPECT_EQ(st, TVK_OPTIMAL);
    ASSERT_EQ(TVKgetdblattr(h, "ObjVal", &z), 0);
    EXPECT_NEAR(z, want.obj, 1e-6 * (1 + std::abs(want.obj)));
    ASSERT_EQ(TVKgetintattr(h, "BarIterCount", &bar), 0);
    ASSERT_EQ(TVKgetdblattr(h, "PDHGIterCount", &pdhg), 0);
    if (k.barrier) {
      EXPECT_GT(bar, 0);
    } else {
      EXPECT_EQ(bar, 0);
    }
    if (k.pdhg) {
      EXPECT_GT(pdhg, 0);
    } else {
      EXPECT_EQ(pdhg, 0);
    }
    TVKfreemodel(h);
  }
}

}  // namespace

namespace {

// An SOS model whose relaxation is infeasible by a combination of rows
// that bound propagation does not see (x1 + x2, x2 + x3 and x1 + x3 each at
// least 1.2 force x1 + x2 + x3 >= 1.8 against the row <= 1.7) is infeasible
// whatever method solves the root.
TEST_F(MipSearch, InfeasibleSosModelByEveryRootMethod) {
  for (int method : {1, 2}) {
    for (int presolve : {0, 1}) {
      SCOPED_TRACE(std::to_string(method) + " presolve " + std::to_string(presolve));
      TVKmodel *h = nullptr;
      // columns x1, x2, x3, z; rows r0..r3
      const int beg[4] = {0, 3, 6, 9}, len[4] = {3, 3, 3, 0}, ind[9] = {0, 2, 3, 0, 1, 3, 1, 2, 3};
      const double val[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1}, obj[4] = {1, 1, 1, 1}, lb[4] = {0, 0, 0, 0},
                   ub[4] = {1, 1, 1, 1}, rhs[4] = {1.2, 1.2, 1.2, 1.7};
      ASSERT_EQ(TVKloadmodel(env, &h, "sos", 4, 4, 1, 0.0, obj, ">>><", rhs, beg, len, ind, val, lb, ub, "CCCI",
                             nullptr, nullptr),
                0);
      const int sbeg[1] = {0}, sind[2] = {0, 3}, stype[1] = {1};
      const double sw[2] = {1, 2};
      ASSERT_EQ(TVKaddsos(h, 1, 2, stype, sbeg, sind, sw), 0);
      TVKenv *e = TVKgetenv(h);
      ASSERT_EQ(TVKsetintparam(e, "Method", method), 0);
      ASSERT_EQ(TVKsetintparam(e, "Presolve", presolve), 0);
      ASSERT_EQ(TVKoptimize(h), 0);
      int st = 0;
      ASSERT_EQ(TVKgetintattr(h, "Status", &st), 0);
      EXPECT_EQ(st, TVK_INFEASIBLE);
      TVKfreemodel(h);
    }
  }
}

}  // namespace
