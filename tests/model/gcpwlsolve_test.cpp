// Whole solves of LP-format models with piecewise-linear general
// constraints under default parameters, each against an optimum worked out
// by hand over the pieces of the function.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "lptext.h"
#include "torvek_c.h"

namespace {

struct PwlSolve : ::testing::Test {
  TVKenv *env = nullptr;
  TVKmodel *m = nullptr;
  void SetUp() override {
    ASSERT_EQ(TVKemptyenv(&env), 0);
    ASSERT_EQ(TVKsetintparam(env, "OutputFlag", 0), 0);
    ASSERT_EQ(TVKstartenv(env), 0);
  }
  void TearDown() override {
    TVKfreemodel(m);
    TVKfreeenv(env);
  }
  void read(const std::string &text) {
    std::string path = writelptext(text);
    TVKfreemodel(m);
    m = nullptr;
    ASSERT_EQ(TVKreadmodel(env, path.c_str(), &m), 0) << TVKgeterrormsg(env);
    std::remove(path.c_str());
  }
  // Optimizes and checks the optimum and the value of each named variable.
  void expectoptimum(double obj, std::initializer_list<std::pair<const char *, double>> values) {
    ASSERT_EQ(TVKoptimize(m), 0) << TVKgetmerrormsg(m);
    int status = 0;
    ASSERT_EQ(TVKgetintattr(m, "Status", &status), 0);
    ASSERT_EQ(status, TVK_OPTIMAL);
    double got = 0;
    ASSERT_EQ(TVKgetdblattr(m, "ObjVal", &got), 0);
    EXPECT_NEAR(got, obj, 1e-6);
    for (auto [name, v] : values) {
      int j = -1;
      ASSERT_EQ(TVKgetvarbyname(m, name, &j), 0);
      ASSERT_GE(j, 0) << name;
      double x = 0;
      ASSERT_EQ(TVKgetdblattrelement(m, "X", j, &x), 0);
      EXPECT_NEAR(x, v, 1e-6) << name;
    }
  }
};

TEST_F(PwlSolve, ConcaveFunctionMaximised) {
  // y = f(x) through (0,0) (1,2) (3,3): max y - 0.6x is 0 at x = 0, 1.4 at
  // x = 1 and 1.2 at x = 3; the kink at x = 1 wins.
  read("Maximize\n obj: y - 0.6 x\nBounds\n x <= 3\nGeneral Constraints\n"
       " g: y = PWL ( x ) : (0, 0) (1, 2) (3, 3)\nEnd\n");
  expectoptimum(1.4, {{"x", 1}, {"y", 2}});
}

TEST_F(PwlSolve, ConvexFunctionMinimisedAgainstARow) {
  // y = f(x) through (-2,4) (0,0) (1,1) (3,5) on [-2, 3] with x >= 0.5: the
  // minimum of y sits on the segment y = x at x = 0.5.
  read("Minimize\n obj: y\nSubject To\n c: x >= 0.5\nBounds\n -2 <= x <= 3\nGeneral Constraints\n"
       " g: y = PWL ( x ) : (-2, 4) (0, 0) (1, 1) (3, 5)\nEnd\n");
  expectoptimum(0.5, {{"x", 0.5}, {"y", 0.5}});
}

TEST_F(PwlSolve, ConcaveFunctionMinimisedTakesAnEnd) {
  // min y on the hat (0,0) (1,1) (2,0) over x in [0.3, 2] with x + z = 1.8,
  // z >= 0: y = 2 - x on [1, 1.8] and y = x on [0.3, 1]: the minimum is
  // 0.2 at x = 1.8, not 0.3 at the left end.
  read("Minimize\n obj: y\nSubject To\n c: x + z = 1.8\nBounds\n 0.3 <= x <= 2\nGeneral Constraints\n"
       " g: y = PWL ( x ) : (0, 0) (1, 1) (2, 0)\nEnd\n");
  expectoptimum(0.2, {{"x", 1.8}, {"y", 0.2}, {"z", 0}});
}

TEST_F(PwlSolve, JumpIsNotBridged) {
  // A step cost: y = 0 on [0, 1), y = 5 + (x - 1) on (1, 3], both 0 and 5
  // at x = 1. min d - 0.1x with d >= |y - 2|: 2 - 0.1x on the lower piece,
  // at best 1.9 at x = 1; at least 3 - 0.3 on the upper one. A y strictly
  // inside the jump (2 at x = 1) would give -0.1.
  read("Minimize\n obj: d - 0.1 x\nSubject To\n a: d - y >= -2\n b: d + y >= 2\nBounds\n x <= 3\n"
       "General Constraints\n g: y = PWL ( x ) : (0, 0) (1, 0) (1, 5) (3, 7)\nEnd\n");
  expectoptimum(1.9, {{"x", 1}, {"y", 0}, {"d", 2}});
}

TEST_F(PwlSolve, ArgumentFixedOnAJumpTakesOneOfItsValues) {
  // x fixed at 1 on the same step: y is 0 or 5, the nearer to 3 is 5.
  read("Minimize\n obj: d\nSubject To\n a: d - y >= -3\n b: d + y >= 3\nBounds\n x = 1\n"
       "General Constraints\n g: y = PWL ( x ) : (0, 0) (1, 0) (1, 5) (3, 7)\nEnd\n");
  expectoptimum(2, {{"y", 5}, {"d", 2}});
}

TEST_F(PwlSolve, FreeArgumentFollowsTheRays) {
  // f through (-1,1) (0,0) (1,2) continues with slope -1 to the left and 2
  // to the right; with four points (2,3) the right slope is 1.
  struct Case {
    const char *what, *points, *row;
    double obj, x, y;
  } cases[] = {
      // min y - 0.5x with x <= -3: y = -x, objective -1.5x, best at x = -3.
      {"left ray, two-ray form", "(-1, 1) (0, 0) (1, 2)", "x <= -3", 4.5, -3, 3},
      // x >= 4: y = 2x, objective 1.5x, best at x = 4.
      {"right ray, two-ray form", "(-1, 1) (0, 0) (1, 2)", "x >= 4", 6, 4, 8},
      // x >= 4 on four points: y = 3 + (x - 2) = x + 1, objective 0.5x + 1.
      {"right ray, lambda form", "(-1, 1) (0, 0) (1, 2) (2, 3)", "x >= 4", 3, 4, 5},
      // x <= -3 on four points: y = -x, objective -1.5x.
      {"left ray, lambda form", "(-1, 1) (0, 0) (1, 2) (2, 3)", "x <= -3", 4.5, -3, 3},
      // Between the rays the minimum of y - 0.5x is at the kink x = 0.
      {"kink", "(-1, 1) (0, 0) (1, 2) (2, 3)", "x >= -10", 0, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    read(std::string("Minimize\n obj: y - 0.5 x\nSubject To\n c: ") + c.row +
         "\nBounds\n x free\n y free\nGeneral Constraints\n g: y = PWL ( x ) : " + c.points + "\nEnd\n");
    expectoptimum(c.obj, {{"x", c.x}, {"y", c.y}});
  }
}

TEST_F(PwlSolve, LocalOptimisationRefusesPwl) {
  read("Minimize\n obj: y\nSubject To\n c: x >= 0.5\nBounds\n x <= 2\nGeneral Constraints\n"
       " g: y = PWL ( x ) : (0, 0) (1, 1) (2, 0)\nEnd\n");
  ASSERT_EQ(TVKsetintparam(TVKgetenv(m), "OptimalityTarget", 1), 0);
  EXPECT_EQ(TVKoptimize(m), 10016);
  EXPECT_STREQ(TVKgetmerrormsg(m), "PWL functions cannot be handled in local optimization");
}

}  // namespace
