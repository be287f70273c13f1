#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../mip/mipfixture.h"
#include "node/branch.h"

using namespace tvk;

// The state strong branching starts from, on the LP max 5x + 4y with
// 6x + 4y <= 24, x + 2y <= 6 (optimum -21 in min form at (3, 1.5)).
struct SbState : MipTest {
  TVKmodel *lp = nullptr;
  void SetUp() override {
    MipTest::SetUp();
    lp = load(2, 2, {6, 4, 1, 2}, "<<", {24, 6}, {-5, -4}, {0, 0}, {1e30, 1e30}, "CC");
    ASSERT_EQ(TVKsetintparam(TVKgetenv(lp), "OutputFlag", 0), 0);
    ASSERT_EQ(TVKoptimize(lp), 0);
  }
};

// A solved relaxation (the simplex refactorises at its end) is ready at
// once; after a bound change the re-solve makes iterations (status 1);
// after one that empties the LP the relaxation is infeasible (status -1).
// Settings changed for the re-solve are restored.
TEST_F(SbState, PreparesAFreshOptimalFactor) {
  struct Case {
    const char *what;
    int col;
    const char *attr;
    double value;
    int status;
    double obj;  // min form, when optimal
  } cases[] = {
      {"solved", -1, "", 0, 0, -21},
      {"y <= 1", 1, "UB", 1, 1, -20 - 2.0 / 3},
      {"x >= 5", 0, "LB", 5, -1, 0},
  };
  EXPECT_EQ(lpreadyforsb(M(lp)), 1);
  Env *e = M(lp)->env;
  e->Sifting = 2;
  e->TORV_PAR_RCFIX = 3;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    if (c.col >= 0) {
      ASSERT_EQ(TVKsetdblattrelement(lp, c.attr, c.col, c.value), 0);
    }
    int st = 99;
    ASSERT_EQ(preparesbrelax(nullptr, M(lp), &st, 1, nullptr), 0);
    EXPECT_EQ(st, c.status);
    EXPECT_EQ(e->Sifting, 2);
    EXPECT_EQ(e->TORV_PAR_RCFIX, 3);
    EXPECT_EQ(e->TORV_PAR_SIMPLEXENDFAC, 1);
    if (c.status >= 0) {
      EXPECT_EQ(lpreadyforsb(M(lp)), 1);
      double obj = 0;
      ASSERT_EQ(TVKgetdblattr(lp, "ObjVal", &obj), 0);
      EXPECT_NEAR(obj, c.obj, 1e-9);
    } else {
      EXPECT_EQ(lpreadyforsb(M(lp)), 0);
    }
  }
}
