// The linearized model: auxiliary variables and rows of binary products,
// the scale and range of each group, squares and fixed factors, products
// kept quadratic, and the automatic choice of the mode.
#include <gtest/gtest.h>

#include <string>

#include "../io/samemodel.h"
#include "derived/derived.h"
#include "derivedfixture.h"
#include "runtime/vtime.h"

namespace {

std::string joined(const std::vector<std::string> &v) {
  std::string s;
  for (const auto &l : v) s += l + "\n";
  return s;
}

using Pairs = std::vector<std::pair<int, double>>;

struct Linearized : DerivedTest {
  // Variables with bounds and types, and quadratic objective terms (user
  // coefficients).
  TVKmodel *qmodel(std::vector<double> lb, std::vector<double> ub, const char *types, std::vector<int> qr,
                   std::vector<int> qc, std::vector<double> qv, int sense = 1) {
    TVKmodel *m = newmodel("lin", static_cast<int>(lb.size()), nullptr, lb.data(), ub.data(), types);
    EXPECT_EQ(TVKaddqpterms(m, static_cast<int>(qv.size()), qr.data(), qc.data(), qv.data()), 0);
    EXPECT_EQ(TVKsetintattr(m, "ModelSense", sense), 0);
    EXPECT_EQ(TVKupdatemodel(m), 0) << TVKgetmerrormsg(m);
    return m;
  }
  TVKmodel *linearized(TVKmodel *m) {
    TVKmodel *out = reinterpret_cast<TVKmodel *>(1);
    EXPECT_EQ(TVKlinearizemodel(m, &out), 0) << TVKgetmerrormsg(m);
    return keep(out);
  }
  TVKmodel *inmode(TVKmodel *m, int mode, int expect = 0, int *psd = nullptr, int *psdcount = nullptr) {
    tvk::Model *out = reinterpret_cast<tvk::Model *>(1);
    tvk::WorkCounter wc;
    tvk::workcounterinit(&wc, 0);
    EXPECT_EQ(tvk::linearizeqobj(M(m), &out, psd, psdcount, mode, &wc), expect) << TVKgetmerrormsg(m);
    return keep(reinterpret_cast<TVKmodel *>(out));
  }
  // Mode -1 on a form of binaries only: with binaries exempt the convexity
  // test accepts it, and p, the binaries whose diagonal the test had to
  // shift, decides: none linearized while p <= half of the n touched ones,
  // else the variable count that vars(p) gives (0: none).
  void automaticconvex(TVKmodel *m, int n, int (*vars)(int p, int n)) {
    int psd = -1, p = -1;
    TVKmodel *a = inmode(m, -1, 0, &psd, &p);
    EXPECT_EQ(psd, 1);
    ASSERT_GE(p, 0);
    ASSERT_LE(p, n);
    int want = 2 * p <= n ? 0 : vars(p, n);
    if (want == 0)
      EXPECT_EQ(a, nullptr) << p;
    else if (a)
      EXPECT_EQ(intattr(a, "NumVars"), want) << p;
    else
      ADD_FAILURE() << "no model for p = " << p;
  }
};

TEST_F(Linearized, ABinaryTimesABoundedVariable) {
  // min 3 x y, x binary, y in [0, 10]
  TVKmodel *m = qmodel({0, 0}, {1, 10}, "BC", {0}, {1}, {3});
  TVKmodel *l = linearized(m);
  ASSERT_NE(l, nullptr);
  EXPECT_STREQ(TVKgetmerrormsg(m), "");
  ASSERT_EQ(intattr(l, "NumVars"), 3);
  EXPECT_EQ(intattr(l, "NumQNZs"), 0);
  EXPECT_EQ(dbls(l, "Obj", 3), (std::vector<double>{0, 0, 3}));
  EXPECT_EQ(dbls(l, "LB", 3)[2], 0);
  EXPECT_EQ(dbls(l, "UB", 3)[2], 10);
  EXPECT_EQ(chars(l, "VType", 3), "BCC");
  ASSERT_EQ(intattr(l, "NumConstrs"), 1);
  EXPECT_EQ(row(l, 0), (Pairs{{0, 10}, {1, 1}, {2, -1}}));
  EXPECT_EQ(chars(l, "Sense", 1), "<");
  EXPECT_EQ(dbls(l, "RHS", 1)[0], 10);
  // At x = 1, y = 4 the product is 12: z = 4 costs 12.
  EXPECT_EQ(feasiblevalue(l, {1, 4, 4}), 12);
  EXPECT_FALSE(satisfies(l, {1, 4, 3}));
  EXPECT_EQ(feasiblevalue(l, {0, 4, 0}), 0);
  EXPECT_EQ(strattr(l, "ModelName"), "lin_copy");
}

TEST_F(Linearized, ANegativeCoefficientShiftsByTheLeastValue) {
  // min -2 x y, y in [1, 4]
  TVKmodel *m = qmodel({0, 1}, {1, 4}, "BC", {0}, {1}, {-2});
  TVKmodel *l = linearized(m);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(dbls(l, "Obj", 3), (std::vector<double>{-8, 0, 2}));
  EXPECT_EQ(dbls(l, "UB", 3)[2], 3);
  EXPECT_EQ(row(l, 0), (Pairs{{0, 3}, {1, -1}, {2, -1}}));
  EXPECT_EQ(dbls(l, "RHS", 1)[0], -1);
  // x = 1, y = 3: -6 = -8 + 2 z with z = 1.
  EXPECT_EQ(feasiblevalue(l, {1, 3, 1}), -6);
  EXPECT_EQ(feasiblevalue(l, {0, 3, 0}), 0);
}

TEST_F(Linearized, AMaximisationIsLinearizedInStoredForm) {
  // max 3 x y, y in [0, 10]: stored -3 x y.
  TVKmodel *m = qmodel({0, 0}, {1, 10}, "BC", {0}, {1}, {3}, -1);
  TVKmodel *l = linearized(m);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(intattr(l, "ModelSense"), -1);
  EXPECT_EQ(dbls(l, "Obj", 3), (std::vector<double>{30, 0, -3}));
  EXPECT_EQ(row(l, 0), (Pairs{{0, 10}, {1, -1}, {2, -1}}));
  EXPECT_EQ(dbls(l, "RHS", 1)[0], 0);
  // x = 1, y = 4: 3 x y = 12 = 30 - 3 z with z = 6.
  EXPECT_EQ(feasiblevalue(l, {1, 4, 6}), 12);
}

TEST_F(Linearized, TheBinaryInMoreProductsCarriesThem) {
  // x y + x w + 5 x^2, all binary: x has two products, y and w one each.
  TVKmodel *m = qmodel({0, 0, 0}, {1, 1, 1}, "BBB", {1, 0, 0}, {0, 2, 0}, {1, 1, 5});
  TVKmodel *l = linearized(m);
  ASSERT_NE(l, nullptr);
  ASSERT_EQ(intattr(l, "NumVars"), 5);
  EXPECT_EQ(intattr(l, "NumQNZs"), 0);
  // The square became 5 x; both rows hold x.
  EXPECT_EQ(dbls(l, "Obj", 5), (std::vector<double>{5, 0, 0, 1, 1}));
  ASSERT_EQ(intattr(l, "NumConstrs"), 2);
  EXPECT_EQ(row(l, 0), (Pairs{{0, 1}, {1, 1}, {3, -1}}));
  EXPECT_EQ(row(l, 1), (Pairs{{0, 1}, {2, 1}, {4, -1}}));
  EXPECT_EQ(dbls(l, "RHS", 2), (std::vector<double>{1, 1}));
}

TEST_F(Linearized, ProductsOfContinuousVariablesStayQuadratic) {
  // x y + 2 u v with x binary and u, v continuous.
  TVKmodel *m = qmodel({0, 0, 0, 0}, {1, 5, 2, 3}, "BCCC", {0, 2}, {1, 3}, {1, 2});
  TVKmodel *l = inmode(m, 1);
  ASSERT_NE(l, nullptr);
  int nq = 0, qr[2], qc[2];
  double qv[2];
  ASSERT_EQ(TVKgetq(l, &nq, qr, qc, qv), 0);
  ASSERT_EQ(nq, 1);
  EXPECT_EQ(qr[0] + qc[0], 5);
  EXPECT_EQ(qv[0], 2);
  EXPECT_EQ(intattr(l, "NumVars"), 5);
  // In automatic mode a continuous product leaves the model as it is.
  EXPECT_EQ(inmode(m, -1), nullptr);
}

TEST_F(Linearized, FixedFactorsFoldIntoTheObjective) {
  // x y + 3 x f + 2 f g with f fixed at 2, g fixed at 3.
  TVKmodel *m = qmodel({0, 0, 2, 3}, {1, 4, 2, 3}, "BCCC", {0, 0, 2}, {1, 2, 3}, {1, 3, 2});
  TVKmodel *l = linearized(m);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(dbls(l, "Obj", 5), (std::vector<double>{6, 0, 0, 0, 1}));
  EXPECT_EQ(dblattr(l, "ObjCon"), 12);
}

TEST_F(Linearized, CompactModeSharesOneAuxiliaryPerBinary) {
  // 2 x y1 + 4 x y2 + 6 x y3 with integer y in [0, 5].
  TVKmodel *m = qmodel({0, 0, 0, 0}, {1, 5, 5, 5}, "BIII", {0, 0, 0}, {1, 2, 3}, {2, 4, 6});
  TVKmodel *l = inmode(m, 2);
  ASSERT_NE(l, nullptr);
  ASSERT_EQ(intattr(l, "NumVars"), 5);
  EXPECT_EQ(chars(l, "VType", 5), "BIIII");
  EXPECT_EQ(dbls(l, "Obj", 5), (std::vector<double>{0, 0, 0, 0, 2}));
  EXPECT_EQ(dbls(l, "UB", 5)[4], 30);
  ASSERT_EQ(intattr(l, "NumConstrs"), 1);
  EXPECT_EQ(row(l, 0), (Pairs{{0, 30}, {1, 1}, {2, 2}, {3, 3}, {4, -1}}));
  EXPECT_EQ(dbls(l, "RHS", 1)[0], 30);
  // x = 1, y = (1, 2, 3): 2 + 8 + 18 = 28 = 2 z with z = 14.
  EXPECT_EQ(feasiblevalue(l, {1, 1, 2, 3, 14}), 28);
  // The strong mode has one per product.
  TVKmodel *s = inmode(m, 1);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(intattr(s, "NumVars"), 7);
}

TEST_F(Linearized, NothingToLinearizeGivesNoModel) {
  TVKmodel *nobin = qmodel({0, 0}, {1, 1}, "CC", {0}, {1}, {1});
  EXPECT_EQ(linearized(nobin), nullptr);
  TVKmodel *unbounded = qmodel({0, 0}, {1, 1e30}, "BC", {0}, {1}, {1});
  EXPECT_EQ(linearized(unbounded), nullptr);
  TVKmodel *square = qmodel({0}, {1}, "B", {0}, {0}, {5});
  EXPECT_EQ(linearized(square), nullptr);
  TVKmodel *lp = newmodel("lp", 2, nullptr, nullptr, nullptr, "BC");
  EXPECT_EQ(linearized(lp), nullptr);
  EXPECT_EQ(inmode(qmodel({0, 0}, {1, 4}, "BC", {0}, {1}, {1}), 0), nullptr);
}

// 10 hub binaries, each multiplied with each of 30 other binaries: many
// products on few linearization variables.
TEST_F(Linearized, TheAutomaticModeWeighsTheSizes) {
  std::vector<double> lb(40, 0), ub(40, 1);
  std::vector<int> qr, qc;
  std::vector<double> qv;
  for (int h = 0; h < 10; h++)
    for (int o = 10; o < 40; o++) qr.push_back(h), qc.push_back(o), qv.push_back(1);
  std::string types(40, 'B');
  TVKmodel *m = qmodel(lb, ub, types.c_str(), qr, qc, qv);
  // v = 949 > 5 w = 615 and a = 73 <= 0.8 w: one auxiliary per hub.
  TVKmodel *compact = inmode(m, -2);
  ASSERT_NE(compact, nullptr);
  EXPECT_EQ(intattr(compact, "NumVars"), 50);
  // Mode -1: a = 73 <= 0.8 w = 98.4 gives one auxiliary per hub once more
  // than half of the binaries needed a shift.
  automaticconvex(m, 40, [](int, int) { return 50; });
  // A small model stays in the strong mode: v <= 5 w.
  TVKmodel *small = qmodel({0, 0, 0}, {1, 1, 1}, "BBB", {0, 0}, {1, 2}, {1, 1});
  TVKmodel *strong = inmode(small, -2);
  ASSERT_NE(strong, nullptr);
  EXPECT_EQ(intattr(strong, "NumVars"), 5);
}

// ---- Linearized models solved ---------------------------------------------

// The linearized MIP solved over every assignment of its binaries (each an
// LP) against the optimum of the quadratic model over the same assignments,
// computed by hand.
TEST_F(Linearized, SolvedOverTheBinariesTheyKeepTheQuadraticOptimum) {
  struct Case {
    const char *what;
    std::vector<double> lb, ub;
    const char *types;
    std::vector<int> qr, qc;
    std::vector<double> qv, obj;
    int sense, mode;
    double optimum;
    std::vector<double> at;
  } cases[] = {
      // min -3xy + 2x + 0.5y, y in [0, 10]: x = 0 gives 0 at y = 0; x = 1
      // gives 2 - 2.5y, least at y = 10: -23.
      {"a negative product", {0, 0}, {1, 10}, "BC", {0}, {1}, {-3}, {2, 0.5}, 1, 1, -23, {1, 10}},
      // min 3xy - x - y, y in [0, 10]: x = 0: -10 at y = 10; x = 1: 2y - 1,
      // least -1 at y = 0. Best -10.
      {"a positive product", {0, 0}, {1, 10}, "BC", {0}, {1}, {3}, {-1, -1}, 1, 1, -10, {0, 10}},
      // max 3xy - 4x, y in [1, 4]: x = 1 gives 3y - 4, 8 at y = 4.
      {"a maximisation", {0, 1}, {1, 4}, "BC", {0}, {1}, {3}, {-4, 0}, -1, 1, 8, {1, 4}},
      // min -xy - xw + 5x^2 - 2w over binaries x, y and continuous w in
      // [0, 3]: x = 1, y = 1: -1 - w + 5 - 2w = 4 - 3w at w = 3: -5;
      // x = 0: -2w = -6 at w = 3. Best -6.
      {"a square and two products", {0, 0, 0}, {1, 1, 3}, "BBC", {0, 0, 0}, {1, 2, 0}, {-1, -1, 5}, {0, 0, -2}, 1,
       1, -6, {0, -1, 3}},
      // min x(2y1 - 3y2 + y3) - x with continuous y in [0, 2], grouped in
      // one auxiliary (mode 2): x = 1, y2 = 2 gives -6 - 1 = -7.
      {"one auxiliary for a group", {0, 0, 0, 0}, {1, 2, 2, 2}, "BCCC", {0, 0, 0}, {1, 2, 3}, {2, -3, 1},
       {-1, 0, 0, 0}, 1, 2, -7, {1, 0, 2, 0}},
      // The same group with integer factors and coefficients 2, 4, 6 (scale
      // 2), minimised against -3 y1 - 5 y2 - 7 y3 with y in [0, 5]: x = 0
      // gives -75; x = 1 gives y(2-3, 4-5, 6-7) = -y1 - y2 - y3 = -15.
      {"an integral group", {0, 0, 0, 0}, {1, 5, 5, 5}, "BIII", {0, 0, 0}, {1, 2, 3}, {2, 4, 6},
       {0, -3, -5, -7}, 1, 2, -75, {0, 5, 5, 5}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TVKmodel *m = qmodel(c.lb, c.ub, c.types, c.qr, c.qc, c.qv, c.sense);
    int n = static_cast<int>(c.lb.size());
    ASSERT_EQ(TVKsetdblattrarray(m, "Obj", 0, n, c.obj.data()), 0);
    ASSERT_EQ(TVKupdatemodel(m), 0);
    TVKmodel *l = inmode(m, c.mode);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(intattr(l, "NumQNZs"), 0);
    // Integer factors are relaxed for the solve; the optima of the cases
    // lie at integer points.
    std::string t = chars(l, "VType", intattr(l, "NumVars"));
    for (int j = 0; j < static_cast<int>(t.size()); j++)
      if (t[j] == 'I') {
        ASSERT_EQ(TVKsetcharattrelement(l, "VType", j, 'C'), 0);
      }
    ASSERT_EQ(TVKupdatemodel(l), 0);
    std::vector<double> X;
    EXPECT_NEAR(enumeratedoptimum(l, &X), c.optimum, 1e-9);
    ASSERT_FALSE(X.empty());
    for (size_t j = 0; j < c.at.size(); j++)
      if (c.at[j] >= 0) {
        EXPECT_NEAR(X[j], c.at[j], 1e-9) << "variable " << j;
      }
    // The solution read back in the source is worth the optimum there.
    X.resize(static_cast<size_t>(n));
    EXPECT_NEAR(feasiblevalue(m, X), c.optimum, 1e-9);
  }
}

TEST_F(Linearized, TheAuxiliaryMipThatCannotBeSolvedLeavesTheCountsToChoose) {
  // x y + x w + y w over binaries with a choice by the auxiliary MIP: the
  // sub-solve needs the MIP search, which this build lacks, so the counts
  // choose as without it and the call succeeds.
  TVKmodel *m = qmodel({0, 0, 0}, {1, 1, 1}, "BBB", {0, 0, 1}, {1, 2, 2}, {1, 1, 1});
  TVKmodel *plain = inmode(m, 1);
  ASSERT_NE(plain, nullptr);
  ASSERT_EQ(TVKsetintparam(TVKgetenv(m), "TORV_PAR_PREQLINEARSUBMIP", 1), 0);
  TVKmodel *sub = inmode(m, 1);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(joined(tvktest::modeldifferences(plain, sub, true)), "");
  EXPECT_EQ(intattr(sub, "NumVars"), 6);
}

// The automatic modes by their formulae. Without rows (N = m = 0):
// v = 3u/100 + n + 3u, w = u/100 + 3n, a = (u + 2U)/100 + n + 3U.
TEST_F(Linearized, TheAutomaticModesFollowTheirFormulae) {
  // Every pair of k binaries is a product: u = k(k-1)/2; the first k-1
  // variables become linearization variables, U = k - 1.
  auto complete = [&](int k) {
    std::vector<double> lb(k, 0), ub(k, 1);
    std::vector<int> qr, qc;
    std::vector<double> qv;
    for (int i = 0; i < k; i++)
      for (int j = i + 1; j < k; j++) qr.push_back(i), qc.push_back(j), qv.push_back(1);
    return qmodel(lb, ub, std::string(k, 'B').c_str(), qr, qc, qv);
  };
  struct Case {
    int k;
    int vars;  // variables of the model chosen by mode -2
    const char *why;
  } cases[] = {
      // u = 3: v = 12 <= 5 w = 45: one auxiliary per product.
      {3, 3 + 3, "v <= 5w"},
      // u = 300, U = 24: v = 934 > 5w = 390, a = 100 > 0.8w = 62.4, v <= 20w
      // = 1560: one per product.
      {25, 25 + 300, "a > 0.8w, v <= 20w"},
      // u = 1225, U = 49: v = 3761 > 20w = 3240 and a = 210 <= 10v: one per
      // linearization variable.
      {50, 50 + 49, "v > 20w, a <= 10v"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.why);
    TVKmodel *m = complete(c.k);
    TVKmodel *l = inmode(m, -2);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(intattr(l, "NumVars"), c.vars);
    // Mode -1 takes the same choice where v <= 5w; elsewhere it asks the
    // convexity test first. k = 25: a > 0.8w and v > 10w, so one per
    // product when p > 0.9n (v <= 20w), none otherwise; k = 50: v > 20w,
    // none.
    if (c.k == 3) {
      TVKmodel *a = inmode(m, -1);
      ASSERT_NE(a, nullptr);
      EXPECT_EQ(joined(tvktest::modeldifferences(a, l, true)), "");
    } else if (c.k == 25) {
      automaticconvex(m, 25, [](int p, int n) { return 10 * p > 9 * n ? n + n * (n - 1) / 2 : 0; });
    } else {
      automaticconvex(m, 50, [](int, int) { return 0; });
    }
  }
}

}  // namespace
