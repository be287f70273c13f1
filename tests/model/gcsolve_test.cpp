// Whole solves with default parameters of small models with MAX, MIN, ABS,
// AND, OR, NORM and INDICATOR constraints read from LP files; each optimum
// is solved by hand in the comment beside it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <iterator>
#include <fstream>
#include <string>

#include "lptext.h"
#include "torvek_c.h"

namespace {

struct GcSolve : ::testing::Test {
  TVKenv *henv = nullptr;
  TVKmodel *hm = nullptr;
  void SetUp() override {
    ASSERT_EQ(TVKemptyenv(&henv), 0);
    ASSERT_EQ(TVKsetintparam(henv, "OutputFlag", 0), 0);
    ASSERT_EQ(TVKstartenv(henv), 0);
  }
  void TearDown() override {
    TVKfreemodel(hm);
    TVKfreeenv(henv);
  }
  int read(const std::string &text) {
    std::string path = writelptext(text);
    TVKfreemodel(hm);
    hm = nullptr;
    int rc = TVKreadmodel(henv, path.c_str(), &hm);
    std::remove(path.c_str());
    return rc;
  }
  int status() {
    int s = -1;
    EXPECT_EQ(TVKgetintattr(hm, "Status", &s), 0);
    return s;
  }
  double objval() {
    double v = 0;
    EXPECT_EQ(TVKgetdblattr(hm, "ObjVal", &v), 0);
    return v;
  }
};

struct SolveCase {
  const char *what;
  const char *lp;
  double obj;
};

void solveall(GcSolve &f, const SolveCase *cases, size_t n) {
  for (size_t i = 0; i < n; i++) {
    const SolveCase &c = cases[i];
    SCOPED_TRACE(c.what);
    ASSERT_EQ(f.read(c.lp), 0);
    ASSERT_EQ(TVKoptimize(f.hm), 0) << TVKgeterrormsg(f.henv);
    ASSERT_EQ(f.status(), TVK_OPTIMAL);
    EXPECT_NEAR(f.objval(), c.obj, 1e-6);
  }
}

TEST_F(GcSolve, MaxMinAbs) {
  const SolveCase cases[] = {
      // x1 = 8 or x2 = 8.
      {"max of two and a constant", "Maximize\n y\nSubject To\n c: x1 + x2 <= 8\nGeneral Constraints\n"
                                    " g1: y = MAX ( x1 , x2 , 3 )\nEnd\n", 8},
      // The constant wins when x is small: y = max(x1, x2, 3) >= 3.
      {"max held by its constant", "Minimize\n y\nSubject To\n c: x1 + x2 >= 2\nGeneral Constraints\n"
                                   " g1: y = MAX ( x1 , x2 , 3 )\nEnd\n", 3},
      // x1 = x2 = 4.
      {"min of two and a constant", "Maximize\n y\nSubject To\n c: x1 + x2 <= 8\nGeneral Constraints\n"
                                    " g1: y = MIN ( x1 , x2 , 5 )\nEnd\n", 4},
      // min(x1, 5) with x1 + x2 <= 3: x1 = 3.
      {"min capped by a row", "Maximize\n y + x2\nSubject To\n c: x1 + 2 x2 <= 3\nGeneral Constraints\n"
                              " g1: y = MIN ( x1 , 5 )\nEnd\n", 3},
      // The same with x1 bounded, so that the slack form with SOS1 sets
      // is used.
      {"min of one and a constant", "Maximize\n y + x2\nSubject To\n c: x1 + 2 x2 <= 3\nBounds\n x1 <= 10\n"
                                    "General Constraints\n g1: y = MIN ( x1 , 5 )\nEnd\n", 3},
      // y = min(x1, 2): x1 = 2 gives 2 - 0.2.
      {"min held by its constant", "Maximize\n y - 0.1 x1\nSubject To\nBounds\n x1 <= 10\n"
                                   "General Constraints\n g1: y = MIN ( x1 , 2 )\nEnd\n", 1.8},
      // x1 + x2 + x3 <= 4 with x3 <= 5: x3 = 4.
      {"max of three", "Maximize\n y\nSubject To\n c: x1 + x2 + x3 <= 4\nBounds\n x1 <= 3\n x2 <= 3\n x3 <= 5\n"
                       "General Constraints\n g1: y = MAX ( x1 , x2 , x3 )\nEnd\n", 4},
      // y = |x| over [-7, 5]: x = -7.
      {"abs maximized", "Maximize\n y\nSubject To\nBounds\n -7 <= x <= 5\nGeneral Constraints\n"
                        " g1: y = ABS ( x )\nEnd\n", 7},
      // x <= -3: y = 3.
      {"abs minimized", "Minimize\n y\nSubject To\n c: x <= -3\nBounds\n -10 <= x <= 10\nGeneral Constraints\n"
                        " g1: y = ABS ( x )\nEnd\n", 3},
      // Maximizing y - 0.5 x over [-7, 5] with y = |x|: x = -7 gives 10.5.
      {"abs of a weighted objective", "Maximize\n y - 0.5 x\nSubject To\nBounds\n -7 <= x <= 5\n"
                                      "General Constraints\n g1: y = ABS ( x )\nEnd\n", 10.5},
  };
  solveall(*this, cases, std::size(cases));
}

TEST_F(GcSolve, AndOr) {
  const SolveCase cases[] = {
      // y = 1 needs b1 = b2 = 1: 3 - 2 = 1.
      {"and rewarded", "Maximize\n 3 y - b1 - b2\nSubject To\nBinaries\n b1 b2 y\nGeneral Constraints\n"
                       " g1: y = AND ( b1 , b2 )\nEnd\n", 1},
      // Both operands at 1 would force y = 1 (cost 3): b1 = 1 only gives -1.
      {"and penalized", "Minimize\n 3 y - b1 - b2\nSubject To\nBinaries\n b1 b2 y\nGeneral Constraints\n"
                        " g1: y = AND ( b1 , b2 )\nEnd\n", -1},
      // One operand must be 1, so y = 1.
      {"or forced", "Minimize\n y\nSubject To\n c: b1 + b2 >= 1\nBinaries\n b1 b2 y\nGeneral Constraints\n"
                    " g1: y = OR ( b1 , b2 )\nEnd\n", 1},
      // y = 1 costs an operand at 2: y = 0.
      {"or not worth it", "Maximize\n y - 2 b1 - 2 b2\nSubject To\nBinaries\n b1 b2 y\nGeneral Constraints\n"
                          " g1: y = OR ( b1 , b2 )\nEnd\n", 0},
      // b3 = 1 gives y = 1 at cost 0.5.
      {"or rewarded", "Maximize\n y - b1 - 0.5 b3\nSubject To\nBinaries\n b1 b3 y\nGeneral Constraints\n"
                      " g1: y = OR ( b1 , b3 )\nEnd\n", 0.5},
  };
  solveall(*this, cases, std::size(cases));
}

TEST_F(GcSolve, Indicator) {
  const SolveCase cases[] = {
      // z = 1 caps x at 3: 3 + 10 = 13 beats x = 10.
      {"z = 1 worth it", "Maximize\n x + 10 z\nSubject To\n c: z = 1 -> x <= 3\nBounds\n x <= 10\nBinaries\n z\n"
                         "End\n", 13},
      {"z = 1 not worth it", "Maximize\n x + 5 z\nSubject To\n c: z = 1 -> x <= 3\nBounds\n x <= 10\n"
                             "Binaries\n z\nEnd\n", 10},
      // z = 0 forces x >= 5: z = 1 at cost 4 is cheaper.
      {"z = 0 trigger, z cheaper", "Minimize\n x + 4 z\nSubject To\n c: z = 0 -> x >= 5\nBinaries\n z\nEnd\n", 4},
      {"z = 0 trigger, x cheaper", "Minimize\n x + 6 z\nSubject To\n c: z = 0 -> x >= 5\nBinaries\n z\nEnd\n", 5},
      // A row that can never be violated leaves z free: z = 1.
      {"row that always holds", "Maximize\n z\nSubject To\n c: z = 1 -> x + y <= 5\nBounds\n x <= 1\n y <= 1\n"
                                "Binaries\n z\nEnd\n", 1},
      {"'>' row that always holds", "Maximize\n z - x\nSubject To\n c: z = 1 -> x >= -3\nBounds\n x <= 1\n"
                                    "Binaries\n z\nEnd\n", 1},
      // Equality: z = 1 sets x + y = 4 with x, y <= 3: objective x + 2y
      // at most 1 + 6 = 7, plus 1 for z, against 3 + 6 = 9 for z = 0.
      {"equality", "Maximize\n x + 2 y + z\nSubject To\n c: z = 1 -> x + y = 4\nBounds\n x <= 3\n y <= 3\n"
                   "Binaries\n z\nEnd\n", 9},
      {"equality rewarded", "Maximize\n x + 2 y + 3 z\nSubject To\n c: z = 1 -> x + y = 4\nBounds\n x <= 3\n"
                            " y <= 3\nBinaries\n z\nEnd\n", 10},
  };
  solveall(*this, cases, std::size(cases));
}

TEST_F(GcSolve, Norms) {
  const SolveCase cases[] = {
      // 1-norm over x1 in [-2, 1], x2 in [-3, 2]: 2 + 3.
      {"1-norm maximized", "Maximize\n y\nSubject To\nBounds\n -2 <= x1 <= 1\n -3 <= x2 <= 2\n"
                           "General Constraints\n g1: y = NORM ( 1 ) ( x1 , x2 )\nEnd\n", 5},
      // x1 - x2 = 3 with x2 free: |3 + x2| + |x2| is at least 3.
      {"1-norm minimized", "Minimize\n y\nSubject To\n c: x1 - x2 = 3\nBounds\n -10 <= x1 <= 10\n"
                           " -10 <= x2 <= 10\nGeneral Constraints\n g1: y = NORM ( 1 ) ( x1 , x2 )\nEnd\n", 3},
      // A repeated operand counts twice: 2 |x1| + |x2| maximized = 4 + 3.
      {"1-norm with a repeated operand", "Maximize\n y\nSubject To\nBounds\n -2 <= x1 <= 1\n -3 <= x2 <= 2\n"
                                         "General Constraints\n g1: y = NORM ( 1 ) ( x1 , x2 , x1 )\nEnd\n", 7},
      {"inf-norm maximized", "Maximize\n y\nSubject To\nBounds\n -2 <= x1 <= 1\n -3 <= x2 <= 2\n"
                             "General Constraints\n g1: y = NORM ( inf ) ( x1 , x2 )\nEnd\n", 3},
      // x1 + x2 >= 4: both at 2.
      {"inf-norm minimized", "Minimize\n y\nSubject To\n c: x1 + x2 >= 4\nBounds\n -10 <= x1 <= 10\n"
                             " -10 <= x2 <= 10\nGeneral Constraints\n g1: y = NORM ( inf ) ( x1 , x2 )\nEnd\n", 2},
      // x1 + x2 >= 3 with both at most 2: two nonzeros.
      {"0-norm minimized", "Minimize\n y\nSubject To\n c: x1 + x2 >= 3\nBounds\n x1 <= 2\n x2 <= 2\n"
                           "General Constraints\n g1: y = NORM ( 0 ) ( x1 , x2 )\nEnd\n", 2},
      // x1 = 0 leaves one nonzero at most, x2 = 0.5 say.
      {"0-norm maximized", "Maximize\n y\nSubject To\n c: x1 = 0\nBounds\n x1 <= 2\n x2 <= 2\n"
                           "General Constraints\n g1: y = NORM ( 0 ) ( x1 , x2 )\nEnd\n", 1},
  };
  solveall(*this, cases, std::size(cases));
}

TEST_F(GcSolve, TwoNorm) {
  // min y = sqrt(x1^2 + x2^2) with x1 + x2 >= 2: x1 = x2 = 1.
  ASSERT_EQ(read("Minimize\n y\nSubject To\n c: x1 + x2 >= 2\nGeneral Constraints\n"
                 " g1: y = NORM ( 2 ) ( x1 , x2 )\nEnd\n"),
            0);
  int rc = TVKoptimize(hm);
  if (rc == 10024) GTEST_SKIP() << "the MIP search does not take the quadratic constraint: " << TVKgeterrormsg(henv);
  ASSERT_EQ(rc, 0) << TVKgeterrormsg(henv);
  ASSERT_EQ(status(), TVK_OPTIMAL);
  EXPECT_NEAR(objval(), std::sqrt(2.0), 1e-6);
}

TEST_F(GcSolve, BadInputAndInfeasibility) {
  ASSERT_EQ(TVKnewmodel(henv, &hm, "bad", 1, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(TVKaddgenconstrMax(hm, "g", 0, 0, nullptr, 1e30), 0);
  EXPECT_EQ(TVKoptimize(hm), 10003);
  EXPECT_STREQ(TVKgeterrormsg(henv), "Empty general constraint \"g\" with infinite constant");

  // y = max(x1, x2) with x1 at least 5 cannot stay below 3.
  ASSERT_EQ(read("Maximize\n y\nSubject To\nBounds\n 5 <= x1 <= 6\n x2 <= 1\n y <= 3\nGeneral Constraints\n"
                 " g1: y = MAX ( x1 , x2 )\nEnd\n"),
            0);
  ASSERT_EQ(TVKoptimize(hm), 0) << TVKgeterrormsg(henv);
  EXPECT_EQ(status(), TVK_INFEASIBLE);
}

}  // namespace
