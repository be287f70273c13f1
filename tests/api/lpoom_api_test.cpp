// An LP optimisation through presolve that runs out of memory at any
// allocation: the call fails with 10001 or succeeds, and the next
// optimisation of the same model, with memory again, finds the optimum;
// freeing the model returns every block.
#include <gtest/gtest.h>

#include <cmath>

#include "../derived/failingalloc.h"
#include "torvek_c.h"

namespace {

// min -3 x1 - 2 x2 - 4 x3 + x4 + x5 with x5 fixed at 2 and r3 a singleton
// row: presolve keeps the 3 x 3 core, whose optimum x1 = x3 = 8/3, x2 = 0
// (duals 5/3, 2/3, 0 prove it) gives -56/3; with x4 = 1 and x5 = 2 the
// objective is -47/3.
int build(TVKenv *env, TVKmodel **m) {
  double obj[] = {-3, -2, -4, 1, 1}, lb[] = {0, 0, 0, 0, 2}, ub[] = {1e100, 1e100, 1e100, 1e100, 2};
  int rc = TVKnewmodel(env, m, "core", 5, obj, lb, ub, nullptr, nullptr);
  int i0[] = {0, 1, 2, 4}, i1[] = {0, 1, 2}, i3[] = {3};
  double v0[] = {1, 1, 2, 1}, v1[] = {2, 1, 1}, v2[] = {1, 3, 1}, v3[] = {1};
  if (!rc) rc = TVKaddconstr(*m, 4, i0, v0, '<', 10, "r0");
  if (!rc) rc = TVKaddconstr(*m, 3, i1, v1, '<', 8, "r1");
  if (!rc) rc = TVKaddconstr(*m, 3, i1, v2, '<', 9, "r2");
  if (!rc) rc = TVKaddconstr(*m, 1, i3, v3, '>', 1, "r3");
  if (!rc) rc = TVKupdatemodel(*m);
  return rc;
}

TEST(LpOutOfMemory, AFailedPresolvedSolveLeavesTheModelSolvableAgain) {
  using namespace failingalloc;
  TVKenv *env = nullptr;
  ASSERT_EQ(newenv(&env), 0);
  ASSERT_EQ(TVKsetintparam(env, "Threads", 1), 0);
  int failures = 0;
  bool done = false;
  for (long k = 0; !done && k < 100000; k++) {
    SCOPED_TRACE(k);
    long before = live.load();
    TVKmodel *m = nullptr;
    ASSERT_EQ(build(env, &m), 0);
    countdown = k;
    int rc = TVKoptimize(m);
    done = !disarm();
    if (rc) {
      ASSERT_EQ(rc, 10001);
      failures++;
      rc = TVKoptimize(m);
      ASSERT_EQ(rc, 0);
    }
    int status = 0;
    double z = 0;
    ASSERT_EQ(TVKgetintattr(m, "Status", &status), 0);
    ASSERT_EQ(status, 2);
    ASSERT_EQ(TVKgetdblattr(m, "ObjVal", &z), 0);
    EXPECT_NEAR(z, -47.0 / 3.0, 1e-9);
    double x[5];
    ASSERT_EQ(TVKgetdblattrarray(m, "X", 0, 5, x), 0);
    EXPECT_NEAR(x[0], 8.0 / 3.0, 1e-9);
    EXPECT_NEAR(x[1], 0.0, 1e-9);
    EXPECT_NEAR(x[2], 8.0 / 3.0, 1e-9);
    TVKfreemodel(m);
    EXPECT_EQ(live.load(), before);
  }
  EXPECT_TRUE(done);
  EXPECT_GT(failures, 0);
  TVKfreeenv(env);
}

}  // namespace
