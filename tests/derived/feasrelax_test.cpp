// The feasibility relaxation: artificials, their names and order, the rows
// that measure violations, the penalty objectives of the three types, the
// refusals, and a model put back when a later step fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "../io/samemodel.h"
#include "derivedfixture.h"
#include "failingalloc.h"

namespace {

using Pairs = std::vector<std::pair<int, double>>;

std::string joined(const std::vector<std::string> &v) {
  std::string s;
  for (const auto &l : v) s += l + "\n";
  return s;
}

//   min x + 2y + 5 (maximise when sense -1)
//   c: x + y = 4;  le: x - y <= 1;  ge: y >= 2
//   x in [2, 10] named x, y in [0, 3] named y
void buildsmall(TVKenv *env, TVKmodel **out, int sense = 1) {
  const int vbeg[] = {0, 2}, vlen[] = {2, 3}, vind[] = {0, 1, 0, 1, 2};
  const double vval[] = {1, 1, 1, -1, 1}, obj[] = {1, 2}, rhs[] = {4, 1, 2}, lb[] = {2, 0}, ub[] = {10, 3};
  const char *vn[] = {"x", "y"}, *cn[] = {"c", "le", "ge"};
  ASSERT_EQ(TVKloadmodel(env, out, "fr", 2, 3, sense, 5, obj, "=<>", rhs, vbeg, vlen, vind, vval, lb, ub, nullptr,
                         const_cast<char **>(vn), const_cast<char **>(cn)),
            0);
}

struct FeasRelax : DerivedTest {
  TVKmodel *small(int sense = 1) {
    TVKmodel *m = nullptr;
    buildsmall(env, &m, sense);
    return watch(keep(m));
  }
  static std::vector<std::string> names(TVKmodel *m, const char *attr, int from, int to) {
    std::vector<std::string> v;
    for (int i = from; i < to; i++) v.push_back(strelem(m, attr, i));
    return v;
  }
};

TEST_F(FeasRelax, WithoutPenaltiesOnlyTheObjectiveGoes) {
  TVKmodel *m = small(-1);
  double feasobj = 7;
  ASSERT_EQ(TVKfeasrelax(m, 0, 0, nullptr, nullptr, nullptr, &feasobj), 0) << TVKgetmerrormsg(m);
  EXPECT_EQ(feasobj, 0);
  EXPECT_EQ(intattr(m, "NumVars"), 2);
  EXPECT_EQ(intattr(m, "NumConstrs"), 3);
  EXPECT_EQ(intattr(m, "ModelSense"), 1);
  EXPECT_EQ(dblattr(m, "ObjCon"), 0);
  EXPECT_EQ(dbls(m, "Obj", 2), (std::vector<double>{0, 0}));
  EXPECT_EQ(dbls(m, "LB", 2), (std::vector<double>{2, 0}));
}

TEST_F(FeasRelax, ArtificialsComeInOrderWithTheirRows) {
  TVKmodel *m = small();
  const double lbpen[] = {1, 1e15}, ubpen[] = {2, -2}, rhspen[] = {3, 5, 4};
  ASSERT_EQ(TVKfeasrelax(m, 0, 0, lbpen, ubpen, rhspen, nullptr), 0) << TVKgetmerrormsg(m);
  // x: lower and upper; y: upper only (its lower penalty is 1e15); c both
  // ways; le downwards; ge upwards.
  ASSERT_EQ(intattr(m, "NumVars"), 2 + 7);
  EXPECT_EQ(names(m, "VarName", 2, 9),
            (std::vector<std::string>{"ArtL_x", "ArtU_x", "ArtU_y", "ArtP_c", "ArtN_c", "ArtN_le", "ArtP_ge"}));
  EXPECT_EQ(dbls(m, "Obj", 9), (std::vector<double>{0, 0, 1, 2, 0, 3, 3, 5, 4}));
  EXPECT_EQ(dbls(m, "LB", 9), (std::vector<double>{-1e100, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(dbls(m, "UB", 9), (std::vector<double>(9, 1e100)));
  ASSERT_EQ(intattr(m, "NumConstrs"), 3 + 3);
  EXPECT_EQ(names(m, "ConstrName", 3, 6), (std::vector<std::string>{"CArtL_x", "CArtU_x", "CArtU_y"}));
  EXPECT_EQ(chars(m, "Sense", 6), "=<>><<");
  EXPECT_EQ(dbls(m, "RHS", 6), (std::vector<double>{4, 1, 2, 2, 10, 3}));
  EXPECT_EQ(row(m, 3), (Pairs{{0, 1}, {2, 1}}));
  EXPECT_EQ(row(m, 4), (Pairs{{0, 1}, {3, -1}}));
  EXPECT_EQ(row(m, 5), (Pairs{{1, 1}, {4, -1}}));
  // The rows' own artificials: +1 upwards, -1 downwards.
  EXPECT_EQ(row(m, 0), (Pairs{{0, 1}, {1, 1}, {5, 1}, {6, -1}}));
  EXPECT_EQ(row(m, 1), (Pairs{{0, 1}, {1, -1}, {7, -1}}));
  EXPECT_EQ(row(m, 2), (Pairs{{1, 1}, {8, 1}}));
  EXPECT_EQ(intattr(m, "ModelSense"), 1);
}

TEST_F(FeasRelax, ArtificialValuesAccountForEveryViolation) {
  // x = 1 breaks x >= 2 by 1; y = 4 breaks y <= 3 by 1; then c (x + y = 4)
  // holds with x = 1, y = 4 only after +1 downwards: 5 - 1 = 4; le holds
  // (-3 <= 1); ge holds.
  TVKmodel *m = small();
  const double lbpen[] = {1, 1}, ubpen[] = {2, 2}, rhspen[] = {3, 3, 3};
  ASSERT_EQ(TVKfeasrelax(m, 0, 0, lbpen, ubpen, rhspen, nullptr), 0);
  // Columns: x, y, ArtL_x, ArtU_x, ArtL_y, ArtU_y, ArtP_c, ArtN_c, ArtN_le, ArtP_ge.
  ASSERT_EQ(intattr(m, "NumVars"), 10);
  std::vector<double> point{1, 4, 1, 0, 0, 1, 0, 1, 0, 0};
  EXPECT_EQ(feasiblevalue(m, point), 1 * 1 + 2 * 1 + 3 * 1);
  // Type 1 squares the violations.
  TVKmodel *q = small();
  const double two[] = {2, 2}, rows2[] = {2, 2, 2};
  ASSERT_EQ(TVKfeasrelax(q, 1, 0, two, two, rows2, nullptr), 0) << TVKgetmerrormsg(q);
  std::vector<double> big{1, 4, 1, 0, 0, 1, 0, 1, 0, 0};
  EXPECT_EQ(dbls(q, "Obj", 10), (std::vector<double>(10, 0.0)));
  EXPECT_EQ(intattr(q, "NumQNZs"), 8);
  big[2] = 3;  // a larger artificial than needed costs its square
  EXPECT_EQ(feasiblevalue(q, big), 2 * 9 + 2 * 1 + 2 * 1);
}

TEST_F(FeasRelax, CountingViolationsAddsBinariesAndBigMRows) {
  TVKmodel *m = small();
  ASSERT_EQ(TVKsetdblparam(TVKgetenv(m), "FeasRelaxBigM", 1e6), 0);
  const double lbpen[] = {1, 1e30};
  const double rhspen[] = {1e15, 4, 1e15};
  ASSERT_EQ(TVKfeasrelax(m, 2, 0, lbpen, nullptr, rhspen, nullptr), 0) << TVKgetmerrormsg(m);
  // Artificials ArtL_x, ArtN_le, then their binaries.
  ASSERT_EQ(intattr(m, "NumVars"), 6);
  EXPECT_EQ(names(m, "VarName", 2, 6), (std::vector<std::string>{"ArtL_x", "ArtN_le", "ArtLB_x", "ArtNB_le"}));
  EXPECT_EQ(chars(m, "VType", 6), "CCCCBB");
  EXPECT_EQ(dbls(m, "Obj", 6), (std::vector<double>{0, 0, 0, 0, 1, 4}));
  ASSERT_EQ(intattr(m, "NumConstrs"), 6);
  EXPECT_EQ(names(m, "ConstrName", 3, 6), (std::vector<std::string>{"CArtL_x", "CArtLB_x", "CArtNB_le"}));
  EXPECT_EQ(row(m, 4), (Pairs{{2, 1}, {4, -1e6}}));
  EXPECT_EQ(row(m, 5), (Pairs{{3, 1}, {5, -1e6}}));
  EXPECT_EQ(chars(m, "Sense", 6), "=<>><<");
  EXPECT_EQ(dbls(m, "RHS", 6), (std::vector<double>{4, 1, 2, 2, 0, 0}));
}

TEST_F(FeasRelax, LongNamesGiveWayToIndices) {
  std::string longname(250, 'v'), edge(247, 'e');
  const char *vn[] = {longname.c_str(), edge.c_str()};
  const double lb[] = {1, 1};
  TVKmodel *m = newmodel("n", 2, nullptr, lb, nullptr, nullptr, vn);
  const double pen[] = {1, 1};
  ASSERT_EQ(TVKfeasrelax(m, 2, 0, pen, nullptr, nullptr, nullptr), 0) << TVKgetmerrormsg(m);
  EXPECT_EQ(names(m, "VarName", 2, 6),
            (std::vector<std::string>{"ArtL_C0", "ArtL_" + edge, "ArtLB_C0", "ArtLB_" + edge}));
  EXPECT_EQ(names(m, "ConstrName", 0, 4),
            (std::vector<std::string>{"CArtL_C0", "CArtLB_C0", "CArtL_" + edge, "CArtLB_" + edge}));
}

TEST_F(FeasRelax, RefusalsLeaveTheModelAsItWas) {
  TVKmodel *m = small(), *twin = small();
  EXPECT_EQ(TVKfeasrelax(m, 3, 0, nullptr, nullptr, nullptr, nullptr), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(TVKfeasrelax(m, -1, 0, nullptr, nullptr, nullptr, nullptr), TVK_ERROR_INVALID_ARGUMENT);
  // A semi-continuous variable with a positive lower bound.
  const double lb[] = {3}, ub[] = {8};
  TVKmodel *s = newmodel("s", 1, nullptr, lb, ub, "S");
  const double pen[] = {1};
  double feasobj = 0;
  EXPECT_EQ(TVKfeasrelax(s, 0, 0, pen, nullptr, nullptr, &feasobj), TVK_ERROR_NOT_SUPPORTED);
  EXPECT_EQ(feasobj, -1);
  EXPECT_STREQ(TVKgetmerrormsg(s), "Relaxing lower bound of a semi variable for feasRelax");
  EXPECT_EQ(logged("Relaxing positive lower bound of a semi variable for feasRelax isn't supported\n"), 1);
  EXPECT_EQ(intattr(s, "NumVars"), 1);
  const double nlb[] = {-8}, nub[] = {-3};
  TVKmodel *t = newmodel("t", 1, nullptr, nlb, nub, "N");
  EXPECT_EQ(TVKfeasrelax(t, 0, 0, nullptr, pen, nullptr, nullptr), TVK_ERROR_NOT_SUPPORTED);
  EXPECT_STREQ(TVKgetmerrormsg(t), "Relaxing upper bound of a semi variable for feasRelax");
  // Relaxing the upper bound of a semi variable above 0 is fine.
  EXPECT_EQ(TVKfeasrelax(s, 0, 0, nullptr, pen, nullptr, nullptr), 0);
  EXPECT_EQ(joined(tvktest::modeldifferences(m, twin, true)), "");
}

TEST_F(FeasRelax, PendingChangesAreAppliedFirst) {
  TVKmodel *m = small();
  ASSERT_EQ(TVKsetdblattrelement(m, "UB", 1, 1), 0);
  const double ubpen[] = {1e30, 1};
  ASSERT_EQ(TVKfeasrelax(m, 0, 0, nullptr, ubpen, nullptr, nullptr), 0);
  EXPECT_EQ(logged("Warning: model has pending changes.\n"), 1);
  EXPECT_EQ(logged("Performing update to include changes in feasrelax model.\n"), 1);
  EXPECT_EQ(dbls(m, "RHS", 4)[3], 1);
}

TEST_F(FeasRelax, MultipleObjectivesGoWithMinrelaxZeroOnly) {
  TVKmodel *m = small(), *twin = small();
  const int ind[] = {0, 1};
  const double c1[] = {1, -1};
  for (TVKmodel *x : {m, twin}) {
    ASSERT_EQ(TVKsetobjectiven(x, 1, 0, "o1", 2, ind, c1, 1, 0, 0, 0), 0);
    ASSERT_EQ(TVKupdatemodel(x), 0);
  }
  const double pen[] = {1, 1};
  EXPECT_EQ(TVKfeasrelax(m, 0, 1, pen, nullptr, nullptr, nullptr), TVK_ERROR_NOT_SUPPORTED);
  EXPECT_STREQ(TVKgetmerrormsg(m), "Multi-objective problem and minrelax != 0");
  EXPECT_EQ(logged("Feasibility relaxation with minrelax != 0 is not supported for multi-objective\n"), 1);
  EXPECT_EQ(joined(tvktest::modeldifferences(m, twin, true)), "");
  ASSERT_EQ(TVKfeasrelax(m, 0, 0, pen, nullptr, nullptr, nullptr), 0) << TVKgetmerrormsg(m);
  EXPECT_EQ(P(m)->numobj, 0);
  EXPECT_EQ(intattr(m, "IsMultiObj"), 0);
  EXPECT_EQ(dbls(m, "Obj", 4), (std::vector<double>{0, 0, 1, 1}));
}

TEST_F(FeasRelax, PhaseOneThatIsNotOptimalPutsTheWholeModelBack) {
  // With ge: y >= 5 and y <= 3, and neither ge nor the upper bound of y
  // relaxable, the penalty model is built and phase I is infeasible: the
  // model, with its quadratic and piecewise-linear objective and its
  // attributes, reads back exactly as before.
  TVKmodel *m = small(-1), *twin = small(-1);
  const double x[] = {2, 5, 10}, y[] = {0, 3, 4};
  const int qr[] = {0}, qc[] = {1};
  const double qv[] = {1};
  for (TVKmodel *h : {m, twin}) {
    ASSERT_EQ(TVKsetpwlobj(h, 0, 3, x, y), 0);
    ASSERT_EQ(TVKaddqpterms(h, 1, qr, qc, qv), 0);
    ASSERT_EQ(TVKsetintattrelement(h, "Partition", 1, 3), 0);
    ASSERT_EQ(TVKsetdblattrelement(h, "RHS", 2, 5), 0);
    ASSERT_EQ(TVKupdatemodel(h), 0);
  }
  const double pen[] = {1, 1}, ubpen[] = {1, 1e30}, rows[] = {1, 1, 1e30};
  double feasobj = 0;
  int rc = TVKfeasrelax(m, 0, 1, pen, ubpen, rows, &feasobj);
  EXPECT_NE(rc, 0);
  EXPECT_STREQ(TVKgetmerrormsg(m), "Phase I of the feasibility relaxation ended with status 3, not optimal");
  EXPECT_EQ(feasobj, -1);
  EXPECT_EQ(logged("Solve phase I feasrelax model to determine minimal relaxation\n"), 1);
  EXPECT_EQ(joined(tvktest::modeldifferences(m, twin, true)), "");
  EXPECT_EQ(strattr(m, "ModelName"), "fr");
  // The model still works as before.
  ASSERT_EQ(TVKsetdblattrelement(m, "RHS", 0, 6), 0);
  ASSERT_EQ(TVKupdatemodel(m), 0) << TVKgetmerrormsg(m);
  ASSERT_EQ(TVKfeasrelax(m, 0, 0, pen, nullptr, nullptr, nullptr), 0) << TVKgetmerrormsg(m);
  EXPECT_EQ(intattr(m, "NumVars"), 4);
}

// ---- Relaxations solved -------------------------------------------------

//   min x + 2y + z + 10
//   c1: x + y >= 5;  c2: x <= 2;  c3: y + z <= 5
//   x in [0, 3], y in [0, 1], z in [4, 6]
// Infeasible: x + y <= 3 by c2 and the bound of y. Relaxable are c1
// (upwards, 2 a unit), c2 (downwards, 1), c3 (downwards, 2), the upper
// bound of y (1.5) and the lower bound of z (0.5). With y = 1 + t, every
// t in [0, 1] gives the least penalty 3: x = 3 (c2 broken by 1), c1 broken
// by 1 - t, y above its bound by t, z = 4 - t below its bound by t.
void buildinfeasible(TVKenv *env, TVKmodel **out) {
  const int vbeg[] = {0, 2, 4}, vlen[] = {2, 2, 1}, vind[] = {0, 1, 0, 2, 2};
  const double vval[] = {1, 1, 1, 1, 1}, obj[] = {1, 2, 1}, rhs[] = {5, 2, 5}, lb[] = {0, 0, 4}, ub[] = {3, 1, 6};
  const char *vn[] = {"x", "y", "z"}, *cn[] = {"c1", "c2", "c3"};
  ASSERT_EQ(TVKloadmodel(env, out, "inf", 3, 3, 1, 10, obj, "><<", rhs, vbeg, vlen, vind, vval, lb, ub, nullptr,
                         const_cast<char **>(vn), const_cast<char **>(cn)),
            0);
}

const double INF_LBPEN[] = {1e30, 1e30, 0.5}, INF_UBPEN[] = {1e30, 1.5, 1e30}, INF_RHSPEN[] = {2, 1, 2};

struct FeasRelaxSolved : FeasRelax {
  TVKmodel *infeasible() {
    TVKmodel *m = nullptr;
    buildinfeasible(env, &m);
    return watch(keep(m));
  }
  static int optimize(TVKmodel *m) {
    int rc = TVKoptimize(m);
    EXPECT_EQ(rc, 0) << TVKgetmerrormsg(m);
    return rc ? -1 : intattr(m, "Status");
  }
  // Every artificial of the relaxed model r (built from the three-row model
  // above with its penalties) equals the violation, in the original model's
  // data, of the bound or row it measures at the solution's x, y and z.
  static void accountsforviolations(TVKmodel *r, const std::vector<double> &X) {
    // Columns 3..7: ArtU_y, ArtL_z, ArtP_c1, ArtN_c2, ArtN_c3.
    ASSERT_EQ(X.size(), 8u);
    const double lb[] = {0, 0, 4}, ub[] = {3, 1, 6}, rhs[] = {5, 2, 5};
    double x = X[0], y = X[1], z = X[2];
    EXPECT_GE(x, lb[0] - 1e-9);
    EXPECT_LE(x, ub[0] + 1e-9);
    EXPECT_NEAR(X[3], std::max(0.0, y - ub[1]), 1e-9);
    EXPECT_NEAR(X[4], std::max(0.0, lb[2] - z), 1e-9);
    EXPECT_NEAR(X[5], std::max(0.0, rhs[0] - (x + y)), 1e-9);
    EXPECT_NEAR(X[6], std::max(0.0, x - rhs[1]), 1e-9);
    EXPECT_NEAR(X[7], std::max(0.0, (y + z) - rhs[2]), 1e-9);
    EXPECT_EQ(names(r, "VarName", 3, 8),
              (std::vector<std::string>{"ArtU_y", "ArtL_z", "ArtP_c1", "ArtN_c2", "ArtN_c3"}));
  }
};

TEST_F(FeasRelaxSolved, TheInfeasibleModelIsInfeasible) {
  TVKmodel *m = infeasible();
  EXPECT_EQ(optimize(m), 3);
}

TEST_F(FeasRelaxSolved, TheRelaxedModelSolvesToTheLeastPenalty) {
  TVKmodel *m = infeasible();
  double feasobj = 7;
  ASSERT_EQ(TVKfeasrelax(m, 0, 0, INF_LBPEN, INF_UBPEN, INF_RHSPEN, &feasobj), 0) << TVKgetmerrormsg(m);
  EXPECT_EQ(feasobj, 0);
  ASSERT_EQ(intattr(m, "NumVars"), 8);
  EXPECT_EQ(dbls(m, "Obj", 8), (std::vector<double>{0, 0, 0, 1.5, 0.5, 2, 1, 2}));
  ASSERT_EQ(optimize(m), 2);
  EXPECT_NEAR(dblattr(m, "ObjVal"), 3, 1e-9);
  std::vector<double> X;
  ASSERT_TRUE(values(m, &X));
  EXPECT_NEAR(X[0], 3, 1e-9);
  EXPECT_NEAR(X[1] + X[2], 5, 1e-9);  // z = 4 - t with y = 1 + t
  EXPECT_NEAR(X[6], 1, 1e-9);          // c2 broken by 1
  EXPECT_NEAR(X[7], 0, 1e-9);          // c3 holds
  accountsforviolations(m, X);
  // The penalty of the solution, summed from the violations in the
  // original model's data, is the optimum.
  double penalty = 1.5 * std::max(0.0, X[1] - 1) + 0.5 * std::max(0.0, 4 - X[2]) +
                   2 * std::max(0.0, 5 - X[0] - X[1]) + 1 * std::max(0.0, X[0] - 2);
  EXPECT_NEAR(penalty, 3, 1e-9);
}

TEST_F(FeasRelaxSolved, MinrelaxOptimisesTheObjectiveAmongTheLeastRelaxations) {
  TVKmodel *m = infeasible();
  double feasobj = 0;
  ASSERT_EQ(TVKfeasrelax(m, 0, 1, INF_LBPEN, INF_UBPEN, INF_RHSPEN, &feasobj), 0) << TVKgetmerrormsg(m);
  EXPECT_EQ(logged("Solve phase I feasrelax model to determine minimal relaxation\n"), 1);
  EXPECT_NEAR(feasobj, 3, 1e-9);
  // The model's own objective is back; the artificials cost nothing and
  // the row "feasobj" holds the penalty at its least value.
  EXPECT_EQ(intattr(m, "ModelSense"), 1);
  EXPECT_EQ(dblattr(m, "ObjCon"), 10);
  ASSERT_EQ(intattr(m, "NumVars"), 8);
  EXPECT_EQ(dbls(m, "Obj", 8), (std::vector<double>{1, 2, 1, 0, 0, 0, 0, 0}));
  int rows = intattr(m, "NumConstrs");
  ASSERT_EQ(rows, 3 + 2 + 1);
  EXPECT_EQ(strelem(m, "ConstrName", rows - 1), "feasobj");
  EXPECT_EQ(row(m, rows - 1), (Pairs{{3, 1.5}, {4, 0.5}, {5, 2}, {6, 1}, {7, 2}}));
  EXPECT_EQ(chars(m, "Sense", rows)[rows - 1], '<');
  EXPECT_NEAR(dbls(m, "RHS", rows)[rows - 1], 3, 1e-9);
  // Among the least relaxations x + 2y + z + 10 = 19 + t is least at t = 0:
  // y = 1, z = 4, c1 broken by 1.
  ASSERT_EQ(optimize(m), 2);
  EXPECT_NEAR(dblattr(m, "ObjVal"), 19, 1e-8);
  std::vector<double> X;
  ASSERT_TRUE(values(m, &X));
  EXPECT_NEAR(X[0], 3, 1e-8);
  EXPECT_NEAR(X[1], 1, 1e-8);
  EXPECT_NEAR(X[2], 4, 1e-8);
  EXPECT_NEAR(X[5], 1, 1e-8);
  accountsforviolations(m, X);
  // The same call on the maximisation of the same objective: among the
  // least relaxations 19 + t is largest at t = 1.
  TVKmodel *mx = infeasible();
  ASSERT_EQ(TVKsetintattr(mx, "ModelSense", -1), 0);
  ASSERT_EQ(TVKupdatemodel(mx), 0);
  ASSERT_EQ(TVKfeasrelax(mx, 0, 1, INF_LBPEN, INF_UBPEN, INF_RHSPEN, &feasobj), 0) << TVKgetmerrormsg(mx);
  EXPECT_NEAR(feasobj, 3, 1e-9);
  EXPECT_EQ(intattr(mx, "ModelSense"), -1);
  ASSERT_EQ(optimize(mx), 2);
  EXPECT_NEAR(dblattr(mx, "ObjVal"), 20, 1e-8);
  ASSERT_TRUE(values(mx, &X));
  EXPECT_NEAR(X[1], 2, 1e-8);
  EXPECT_NEAR(X[2], 3, 1e-8);
  accountsforviolations(mx, X);
}

// ---- Running out of memory ------------------------------------------------

using namespace failingalloc;

TEST(FeasRelaxOutOfMemory, AFailedRelaxationPutsTheModelBack) {
  TVKenv *env = nullptr;
  ASSERT_EQ(newenv(&env), 0);
  TVKmodel *twin = nullptr, *done = nullptr;
  buildsmall(env, &twin);
  buildsmall(env, &done);
  const double pen[] = {1, 1}, rows[] = {2, 2, 2};
  ASSERT_EQ(TVKfeasrelax(done, 2, 0, pen, pen, rows, nullptr), 0);
  int failures = 0;
  for (long n = 0;; n++) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    TVKmodel *m = nullptr;
    buildsmall(env, &m);
    ASSERT_NE(m, nullptr);
    countdown = n;
    int rc = TVKfeasrelax(m, 2, 0, pen, pen, rows, nullptr);
    bool reached = disarm();
    if (rc == 0) {
      EXPECT_EQ(joined(tvktest::modeldifferences(m, done, true)), "");
    } else {
      failures++;
      EXPECT_EQ(rc, TVK_ERROR_OUT_OF_MEMORY);
      EXPECT_EQ(joined(tvktest::modeldifferences(m, twin, true)), "");
    }
    TVKfreemodel(m);
    if (!reached || ::testing::Test::HasFailure()) break;
  }
  EXPECT_GT(failures, 30);
  TVKfreemodel(twin);
  TVKfreemodel(done);
  TVKfreeenv(env);
}

}  // namespace
