// The piecewise-linear objective expansion: the columns, rows and SOS sets
// of convex and non-convex functions, and the expansion evaluated at points
// of every piece, where it must give the function's value and no more.
#include <gtest/gtest.h>

#include <functional>

#include "derived/derived.h"
#include "derivedfixture.h"
#include "lp/pwapi.h"

namespace {

using Pairs = std::vector<std::pair<int, double>>;

struct Expand : DerivedTest {
  // One variable x in [lb, ub] with points, optionally maximised.
  TVKmodel *pwl(double lb, double ub, std::vector<double> x, std::vector<double> y, int sense = 1) {
    TVKmodel *m = newmodel("pw", 1, nullptr, &lb, &ub);
    EXPECT_EQ(TVKsetpwlobj(m, 0, static_cast<int>(x.size()), x.data(), y.data()), 0);
    EXPECT_EQ(TVKsetintattr(m, "ModelSense", sense), 0);
    EXPECT_EQ(TVKupdatemodel(m), 0) << TVKgetmerrormsg(m);
    return m;
  }
  TVKmodel *expand(TVKmodel *m) {
    tvk::Model *out = reinterpret_cast<tvk::Model *>(1);
    EXPECT_EQ(tvk::expandpwlobj(M(m), &out), 0) << TVKgetmerrormsg(m);
    return keep(reinterpret_cast<TVKmodel *>(out));
  }
};

TEST_F(Expand, AConvexFunctionFillsItsPiecesInOrder) {
  TVKmodel *m = pwl(0, 3, {0, 1, 3}, {0, 1, 5});
  TVKmodel *e = expand(m);
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(intattr(e, "NumVars"), 3);
  EXPECT_EQ(intattr(e, "NumPWLObjVars"), 0);
  EXPECT_EQ(chars(e, "VType", 3), "CCC");
  EXPECT_EQ(dbls(e, "Obj", 3), (std::vector<double>{0, 1, 2}));
  EXPECT_EQ(dbls(e, "LB", 3), (std::vector<double>{0, 0, 0}));
  EXPECT_EQ(dbls(e, "UB", 3), (std::vector<double>{3, 1, 2}));
  ASSERT_EQ(intattr(e, "NumConstrs"), 1);
  EXPECT_EQ(row(e, 0), (Pairs{{0, 1}, {1, -1}, {2, -1}}));
  EXPECT_EQ(chars(e, "Sense", 1), "=");
  EXPECT_EQ(dbls(e, "RHS", 1)[0], 0);
  // f(0) = 0, f(1) = 1, f(2) = 3, f(3) = 5.
  EXPECT_EQ(feasiblevalue(e, {0, 0, 0}), 0);
  EXPECT_EQ(feasiblevalue(e, {1, 1, 0}), 1);
  EXPECT_EQ(feasiblevalue(e, {2, 1, 1}), 3);
  EXPECT_EQ(feasiblevalue(e, {3, 1, 2}), 5);
  // The source keeps its objective.
  EXPECT_EQ(intattr(m, "NumPWLObjVars"), 1);
  EXPECT_EQ(strattr(e, "ModelName"), "pw_copy");
}

TEST_F(Expand, ANonConvexFunctionSwitchesPiecesOnWithBinaries) {
  TVKmodel *m = pwl(0, 3, {0, 1, 3}, {0, 2, 3});
  TVKmodel *e = expand(m);
  ASSERT_NE(e, nullptr);
  // x, y0, y1, z1.
  ASSERT_EQ(intattr(e, "NumVars"), 4);
  EXPECT_EQ(chars(e, "VType", 4), "CCCB");
  EXPECT_EQ(dbls(e, "Obj", 4), (std::vector<double>{0, 2, 0.5, 0}));
  EXPECT_EQ(dbls(e, "UB", 4), (std::vector<double>{3, 1, 2, 1}));
  ASSERT_EQ(intattr(e, "NumConstrs"), 3);
  EXPECT_EQ(row(e, 0), (Pairs{{1, -1}, {3, 1}}));
  EXPECT_EQ(row(e, 1), (Pairs{{2, 1}, {3, -2}}));
  EXPECT_EQ(row(e, 2), (Pairs{{0, 1}, {1, -1}, {2, -1}}));
  EXPECT_EQ(chars(e, "Sense", 3), "<<=");
  EXPECT_EQ(dbls(e, "RHS", 3), (std::vector<double>{0, 0, 0}));
  EXPECT_EQ(feasiblevalue(e, {1, 1, 0, 0}), 2);
  EXPECT_EQ(feasiblevalue(e, {2, 1, 1, 1}), 2.5);
  EXPECT_EQ(feasiblevalue(e, {3, 1, 2, 1}), 3);
  // The cheaper second piece cannot be used before the first is full.
  EXPECT_FALSE(satisfies(e, {2, 0, 2, 1}));
  EXPECT_FALSE(satisfies(e, {2, 0, 2, 0}));
}

TEST_F(Expand, AJumpOfAMaximisedFunctionCostsItsBinary) {
  // f = 1 on [0, 1], then from 3 up to 4 on [1, 2]; maximised.
  TVKmodel *m = pwl(0, 2, {0, 1, 1, 2}, {1, 1, 3, 4}, -1);
  const tvk::ProblemData *pd = P(m);
  ASSERT_EQ(pd->pwlwork[tvk::PWL_PIECECNT][0], 2);
  TVKmodel *e = expand(m);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(intattr(e, "ModelSense"), -1);
  ASSERT_EQ(intattr(e, "NumVars"), 4);
  EXPECT_EQ(dblattr(e, "ObjCon"), 1);
  EXPECT_EQ(dbls(e, "Obj", 4), (std::vector<double>{0, 0, 1, 2}));
  // On the first piece no more than 1 can be had; the jump needs z.
  EXPECT_EQ(feasiblevalue(e, {0.5, 0.5, 0, 0}), 1);
  EXPECT_EQ(feasiblevalue(e, {1, 1, 0, 0}), 1);
  EXPECT_EQ(feasiblevalue(e, {1, 1, 0, 1}), 3);
  EXPECT_EQ(feasiblevalue(e, {1.5, 1, 0.5, 1}), 3.5);
  EXPECT_EQ(feasiblevalue(e, {2, 1, 1, 1}), 4);
  EXPECT_FALSE(satisfies(e, {0.5, 0.5, 0, 1}));
  EXPECT_FALSE(satisfies(e, {1.5, 0.5, 1, 1}));
}

TEST_F(Expand, AFirstPieceWithoutLowerBoundCountsFromItsEnd) {
  TVKmodel *m = pwl(-1e30, 2, {0, 1, 2}, {0, 1, 3});
  TVKmodel *e = expand(m);
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(intattr(e, "NumVars"), 3);
  EXPECT_EQ(dbls(e, "Obj", 3), (std::vector<double>{0, -1, 2}));
  EXPECT_EQ(dbls(e, "UB", 3), (std::vector<double>{2, 1e100, 1}));
  EXPECT_EQ(dblattr(e, "ObjCon"), 1);
  EXPECT_EQ(row(e, 0), (Pairs{{0, 1}, {1, 1}, {2, -1}}));
  EXPECT_EQ(dbls(e, "RHS", 1)[0], 1);
  EXPECT_EQ(feasiblevalue(e, {-5, 6, 0}), -5);
  EXPECT_EQ(feasiblevalue(e, {1, 0, 0}), 1);
  EXPECT_EQ(feasiblevalue(e, {2, 0, 1}), 3);
}

TEST_F(Expand, WidePiecesUseSosSetsAndHugeOnesAreReported) {
  // Concave: slope 5, then 1 over 2e6.
  TVKmodel *m = pwl(0, 2e6 + 1, {0, 1, 2e6 + 1}, {0, 5, 6});
  TVKmodel *e = expand(m);
  ASSERT_NE(e, nullptr);
  // x, y0, y1, w1, z1.
  ASSERT_EQ(intattr(e, "NumVars"), 5);
  EXPECT_EQ(chars(e, "VType", 5), "CCCBB");
  ASSERT_EQ(intattr(e, "NumSOS"), 1);
  int nm = 0, type = 0, beg = 0, ind[2];
  double w[2];
  ASSERT_EQ(TVKgetsos(e, &nm, &type, &beg, ind, w, 0, 1), 0);
  EXPECT_EQ(type, 1);
  EXPECT_EQ(ind[0], 2);
  EXPECT_EQ(ind[1], 3);
  // Sequencing -y0 + z1 <= 0, then w1 + z1 = 1, then the link.
  ASSERT_EQ(intattr(e, "NumConstrs"), 3);
  EXPECT_EQ(row(e, 1), (Pairs{{3, 1}, {4, 1}}));
  EXPECT_EQ(chars(e, "Sense", 3), "<==");
  EXPECT_DOUBLE_EQ(feasiblevalue(e, {1e6 + 1, 1, 1e6, 0, 1}), 5.5);
  const std::string bad = "WARNING: bad pieces with large x points for PWL obj after presolve\n";
  EXPECT_EQ(logged(bad), 0);
  // A piece of 1e8 before another one.
  TVKmodel *big = pwl(0, 1e8 + 3, {0, 1, 1e8 + 2, 1e8 + 3}, {0, 5, 6, 5});
  TVKmodel *b = expand(big);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(logged(bad), 1);
  EXPECT_EQ(logged("\n"), 2);
}

TEST_F(Expand, KeepsTheRestOfTheModel) {
  // Two variables, a row, a linear cost on the second one and a one-piece
  // function on a third, whose intercept stays in the constant.
  const double lb[] = {0, 0, 0}, ub[] = {3, 5, 2}, obj[] = {0, 4, 0};
  TVKmodel *m = newmodel("k", 3, obj, lb, ub);
  const int ind[] = {0, 1};
  const double val[] = {1, 1};
  ASSERT_EQ(TVKaddconstr(m, 2, ind, val, '<', 4, "cap"), 0);
  const double x[] = {0, 1, 3}, y[] = {0, 1, 5}, x2[] = {0, 2}, y2[] = {7, 9};
  ASSERT_EQ(TVKsetpwlobj(m, 0, 3, x, y), 0);
  ASSERT_EQ(TVKsetpwlobj(m, 2, 2, x2, y2), 0);
  ASSERT_EQ(TVKupdatemodel(m), 0);
  TVKmodel *e = expand(m);
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(intattr(e, "NumVars"), 5);
  EXPECT_EQ(dbls(e, "Obj", 5), (std::vector<double>{0, 4, 1, 1, 2}));
  EXPECT_EQ(dblattr(e, "ObjCon"), 7);
  EXPECT_EQ(strelem(e, "ConstrName", 0), "cap");
  EXPECT_EQ(feasiblevalue(e, {2, 1, 2, 1, 1}), 3 + 4 + (7 + 2));
  // Without a piecewise-linear objective there is nothing to expand.
  TVKmodel *plain = newmodel("p", 1);
  tvk::Model *out = reinterpret_cast<tvk::Model *>(1);
  EXPECT_EQ(tvk::expandpwlobj(M(plain), &out), 0);
  EXPECT_EQ(out, nullptr);
}

// ---- Expansions solved ----------------------------------------------------

struct ExpandSolved : Expand {
  // x with points, and a second variable y in [0, ylimit] with cost ycost
  // on the row x + y <= cap (no row when cap is 0).
  TVKmodel *pair(double lb, double ub, std::vector<double> x, std::vector<double> y, int sense, double ycost,
                 double ylimit, double cap) {
    const double lbs[] = {lb, 0}, ubs[] = {ub, ylimit}, obj[] = {0, ycost};
    TVKmodel *m = newmodel("pw2", 2, obj, lbs, ubs);
    const int ind[] = {0, 1};
    const double one[] = {1, 1};
    if (cap != 0) {
      EXPECT_EQ(TVKaddconstr(m, 2, ind, one, '<', cap, "cap"), 0);
    }
    EXPECT_EQ(TVKsetpwlobj(m, 0, static_cast<int>(x.size()), x.data(), y.data()), 0);
    EXPECT_EQ(TVKsetintattr(m, "ModelSense", sense), 0);
    EXPECT_EQ(TVKupdatemodel(m), 0) << TVKgetmerrormsg(m);
    return m;
  }
  // One variable x with points and the row x >= least.
  TVKmodel *atleast(double lb, double ub, std::vector<double> x, std::vector<double> y, double least, int sense = 1) {
    TVKmodel *m = pwl(lb, ub, x, y, sense);
    const int ind[] = {0};
    const double one[] = {1};
    EXPECT_EQ(TVKaddconstr(m, 1, ind, one, '>', least, "least"), 0);
    EXPECT_EQ(TVKupdatemodel(m), 0);
    return m;
  }
};

TEST_F(ExpandSolved, ConvexExpansionsAreLpsWithTheFunctionsOptimum) {
  struct Case {
    const char *what;
    double lb, ub;
    std::vector<double> x, y;
    double least;   // the row x >= least
    double optimum, at;
  } cases[] = {
      {"increasing", 0, 3, {0, 1, 3}, {0, 1, 5}, 2, 3, 2},
      {"a valley", 0, 5, {0, 2, 5}, {4, 0, 3}, -1e30, 0, 2},
      {"a valley above a floor", 0, 5, {0, 2, 5}, {4, 0, 3}, 3, 1, 3},
      // No lower bound: the first piece is measured from its end.
      {"the first piece without a lower bound", -1e30, 2, {0, 1, 2}, {0, 1, 3}, -5, -5, -5},
      // Points beyond the bounds: the pieces are cut at them.
      {"points beyond the bounds", 1, 4, {0, 2, 6}, {6, 2, 4}, -1e30, 2, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TVKmodel *m = c.least > -1e30 ? atleast(c.lb, c.ub, c.x, c.y, c.least) : pwl(c.lb, c.ub, c.x, c.y);
    TVKmodel *e = expand(m);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(chars(e, "VType", intattr(e, "NumVars")).find('B'), std::string::npos);
    EXPECT_EQ(intattr(e, "IsMIP"), 0);
    std::vector<double> X;
    EXPECT_NEAR(lpoptimum(e, &X), c.optimum, 1e-9);
    ASSERT_FALSE(X.empty());
    EXPECT_NEAR(X[0], c.at, 1e-9);
  }
  // A concave function maximised, beside a linear variable: max g(x) + 2y
  // with slopes 3 then 1 and x + y <= 3 takes x to 1 and y to 2.
  TVKmodel *m = pair(0, 4, {0, 1, 4}, {0, 3, 6}, -1, 2, 10, 3);
  TVKmodel *e = expand(m);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(intattr(e, "IsMIP"), 0);
  EXPECT_EQ(intattr(e, "ModelSense"), -1);
  std::vector<double> X;
  EXPECT_NEAR(lpoptimum(e, &X), 7, 1e-9);
  ASSERT_FALSE(X.empty());
  EXPECT_NEAR(X[0], 1, 1e-9);
  EXPECT_NEAR(X[1], 2, 1e-9);
}

TEST_F(ExpandSolved, NonConvexExpansionsHaveTheFunctionsOptimum) {
  // The LP relaxations of these expansions are better than the functions
  // allow; the optimum over every assignment of the binaries is the
  // function's.
  struct Case {
    const char *what;
    std::function<TVKmodel *(ExpandSolved *)> make;
    double optimum, at;
  } cases[] = {
      // Concave, minimised over [1.5, 3]: the least end, f(1.5) = 2.25.
      {"concave minimised", [](ExpandSolved *t) { return t->atleast(0, 3, {0, 1, 3}, {0, 2, 3}, 1.5); }, 2.25, 1.5},
      // f = 1 on [0, 1], 3 at 1 rising to 4 at 2, maximised with 1.2 y and
      // x + y <= 2: the jump at x = 1 with y = 1 gives 4.2.
      {"a jump maximised",
       [](ExpandSolved *t) { return t->pair(0, 2, {0, 1, 1, 2}, {1, 1, 3, 4}, -1, 1.2, 2, 2); }, 4.2, 1},
      // Slope 5 then 1/2e6 over a wide piece: SOS sets; min over x >= 10.
      {"a wide concave piece",
       [](ExpandSolved *t) { return t->atleast(0, 2e6 + 1, {0, 1, 2e6 + 1}, {0, 5, 6}, 10); }, 5 + 9 / 2e6, 10},
      // Down, up, down again: minimised over [0, 6] the last end wins,
      // f(6) = -1 below the valley f(2) = 0.
      {"two valleys", [](ExpandSolved *t) { return t->pwl(0, 6, {0, 2, 4, 6}, {3, 0, 4, -1}); }, -1, 6},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TVKmodel *m = c.make(this);
    TVKmodel *e = expand(m);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(intattr(e, "IsMIP"), 1);
    std::vector<double> X;
    EXPECT_NEAR(enumeratedoptimum(e, &X), c.optimum, 1e-9);
    ASSERT_FALSE(X.empty());
    EXPECT_NEAR(X[0], c.at, 1e-7);
  }
}

}  // namespace
