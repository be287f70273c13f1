// Result models by type word: copies side by side (their blocks, their
// optima on public instances, the models they refuse), the words that name
// other derived models, the words that name none, and the objective moved
// into a constraint.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "../io/samemodel.h"
#include "derived/derived.h"
#include "derivedfixture.h"
#include "failingalloc.h"
#include "env/env.h"
#include "lp/scale.h"

namespace {

// The log line ends in a newline and the error message read from the model does not, so the test
// of refused words writes out the two texts separately.
const char *const TYPE_LINE = "Error in TVKresultmodel: type isn't correct\n";

// A file of the shared data beside the source tree, or beside the folder
// of work trees the source tree stands in; "" when missing.
std::string shareddata(const std::string &rel) {
  // The first candidate that exists wins. Normalising works on the text alone: with the base
  // /a/b/c/d the second candidate becomes /a/shared/data/ followed by rel.
  for (const char *up : {"/", "/../../../shared/data/"}) {
    std::string f = std::filesystem::path(std::string(TVK_SHARED_DATA) + up + rel).lexically_normal().string();
    if (std::filesystem::exists(f)) return f;
  }
  return "";
}

//   maximise x0 + 2 x1 - x2 + 1.5
//   r0: x0 + x1 + x2 <= 4;  r1: 1000 x0 - 3 x2 >= -2
//   x0 in [0, 3], x1 in [0, 2], x2 in [0, 10]
// By hand: x2 = 0 (its cost is negative and it only loosens nothing),
// x1 = 2 at its bound, x0 = 4 - 2 = 2 by r0: value 2 + 4 + 1.5 = 7.5,
// the only optimum (x0 = 3 forces x1 <= 1, value 5 + 1.5).
const double LP_OBJ[] = {1, 2, -1}, LP_LB[] = {0, 0, 0}, LP_UB[] = {3, 2, 10}, LP_RHS[] = {4, -2};
// Written row by row for the expected values, while lp() passes the same matrix by columns. The
// zero for x1 in r1 is not passed there, which is why the source counts 5 nonzeros and not 6.
const double LP_A[2][3] = {{1, 1, 1}, {1000, 0, -3}};

// Builds the source models and runs TVKresultmodel on them through result(). userdata() is static
// because the out-of-memory test calls it without an object of this fixture.
struct ResultModel : DerivedTest {
  TVKmodel *lp() {
    // Column j owns the vlen[j] entries from vbeg[j] on. Column 0 takes entries 0 and 1 (1 in r0,
    // 1000 in r1), column 1 takes entry 2 (1 in r0), and column 2 takes entries 3 and 4 (1 in r0,
    // -3 in r1).
    const int vbeg[] = {0, 2, 3}, vlen[] = {2, 1, 2}, vind[] = {0, 1, 0, 0, 1};
    const double vval[] = {1, 1000, 1, 1, -3};
    TVKmodel *m = nullptr;
    EXPECT_EQ(TVKloadmodel(env, &m, "lp3", 3, 2, -1, 1.5, LP_OBJ, "<>", LP_RHS, vbeg, vlen, vind, vval, LP_LB,
                           LP_UB, nullptr, nullptr, nullptr),
              0);
    return watch(keep(m));
  }
  TVKmodel *read(const std::string &rel) {
    std::string file = shareddata(rel);
    // A missing file gives null without a failure, and the callers turn that into a skipped test.
    // A file that exists but cannot be read fails the expectation below.
    if (file.empty()) return nullptr;
    TVKmodel *m = nullptr;
    EXPECT_EQ(TVKreadmodel(env, file.c_str(), &m), 0) << TVKgeterrormsg(env);
    if (m) {
      EXPECT_EQ(TVKsetintparam(TVKgetenv(m), "OutputFlag", 0), 0);
    }
    return keep(m);
  }
  // TVKresultmodel with the out pointer preset to garbage, so that a call
  // that leaves no model must clear it.
  int result(TVKmodel *m, const char *type, TVKmodel **out) {
    *out = reinterpret_cast<TVKmodel *>(1);
    int rc = TVKresultmodel(m, type, out);
    // The preset address must not reach keep(), since no model stands behind it. If the call
    // leaves it in place, a caller's comparison with null fails. After a refused call keep() is
    // handed null.
    if (*out != reinterpret_cast<TVKmodel *>(1)) keep(*out);
    return rc;
  }
  // The user's view of a model's linear data, for before-and-after checks.
  static std::vector<double> userdata(TVKmodel *m) {
    // The values go into one flat list: costs, lower and upper bounds, right-hand sides, the
    // matrix row by row, the constant and the sense. For the LP above that makes 9 + 2 + 6 + 2 =
    // 19 numbers. Callers compare the lists with ==, so even a change in the last bit shows.
    int n = intattr(m, "NumVars"), rows = intattr(m, "NumConstrs");
    std::vector<double> v;
    for (const char *a : {"Obj", "LB", "UB"})
      for (double x : dbls(m, a, n)) v.push_back(x);
    for (double x : dbls(m, "RHS", rows)) v.push_back(x);
    for (int i = 0; i < rows; i++)
      for (int j = 0; j < n; j++) v.push_back(coeff(m, i, j));
    v.push_back(dblattr(m, "ObjCon"));
    v.push_back(intattr(m, "ModelSense"));
    return v;
  }
};

TEST_F(ResultModel, TwoCopiesOfAnLpAreItsBlocksSideBySide) {
  TVKmodel *m = lp();
  ASSERT_EQ(intattr(m, "NumNZs"), 5);
  TVKmodel *c = nullptr;
  ASSERT_EQ(result(m, "copy2", &c), 0) << TVKgetmerrormsg(m);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(intattr(c, "NumVars"), 6);
  EXPECT_EQ(intattr(c, "NumConstrs"), 4);
  EXPECT_EQ(intattr(c, "NumNZs"), 10);
  // The constant counts once per copy: 2 * 1.5 = 3.
  EXPECT_EQ(dblattr(c, "ObjCon"), 3.0);
  EXPECT_EQ(intattr(c, "ModelSense"), -1);
  EXPECT_EQ(strattr(c, "ModelName"), "lp3");
  // The copy has an environment of its own, so its output is switched off separately further down.
  EXPECT_NE(TVKgetenv(c), TVKgetenv(m));
  EXPECT_EQ(chars(c, "Sense", 4), "<><>");
  EXPECT_EQ(dbls(c, "RHS", 4), (std::vector<double>{4, -2, 4, -2}));
  EXPECT_EQ(dbls(c, "Obj", 6), (std::vector<double>{1, 2, -1, 1, 2, -1}));
  EXPECT_EQ(dbls(c, "LB", 6), (std::vector<double>{0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(dbls(c, "UB", 6), (std::vector<double>{3, 2, 10, 3, 2, 10}));
  // Every entry of the 4 x 6 matrix: the source's in the diagonal blocks,
  // zero across them.
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 6; j++)
      EXPECT_EQ(coeff(c, i, j), i / 2 == j / 3 ? LP_A[i % 2][j % 3] : 0.0) << "row " << i << " column " << j;
  // Each block reaches the hand-solved optimum on its own.
  EXPECT_EQ(TVKsetintparam(TVKgetenv(c), "OutputFlag", 0), 0);
  std::vector<double> x;
  // One block is worth 2 + 2 * 2 = 6 without its constant. Two blocks and the summed constant 3
  // give 15, twice the 7.5 worked out by hand.
  EXPECT_NEAR(lpoptimum(c, &x), 2 * 6.0 + 3.0, 1e-9);
  ASSERT_EQ(x.size(), 6u);
  for (int j = 0; j < 6; j++) EXPECT_NEAR(x[j], (std::vector<double>{2, 2, 0})[j % 3], 1e-9) << j;
}

TEST_F(ResultModel, ACopyOfAScaledSourceLeavesItScaledAndReadingAsBefore) {
  TVKmodel *m = lp(), *plain = lp();
  // Taken before the scaling, so the later comparison covers both steps: neither the scaling nor
  // the copying may show in what the user reads.
  std::vector<double> before = userdata(m);
  ASSERT_EQ(tvk::scalemodel(M(m), 1), 0);
  // Makes sure the source really carries scale factors. Without them the test would only compare
  // two copies of unscaled models.
  ASSERT_NE(P(m)->colscale, nullptr);
  TVKmodel *c = nullptr, *cplain = nullptr;
  // A space between the word and its number is accepted, so this asks for the same three copies as
  // "copy3" below.
  ASSERT_EQ(result(m, "copy 3", &c), 0) << TVKgetmerrormsg(m);
  ASSERT_EQ(result(plain, "copy3", &cplain), 0);
  EXPECT_NE(P(m)->colscale, nullptr);
  EXPECT_EQ(userdata(m), before);
  // The copies of the scaled and of the unscaled source are the same model.
  ASSERT_EQ(intattr(c, "NumVars"), 9);
  EXPECT_EQ(intattr(c, "NumConstrs"), 6);
  for (int i = 0; i < 6; i++)
    for (int j = 0; j < 9; j++) {
      // The tolerance is relative to the entry, so where the plain copy has a zero it is zero too,
      // and the scaled source's copy must hold an exact zero there.
      EXPECT_NEAR(coeff(c, i, j), coeff(cplain, i, j), 1e-12 * std::fabs(coeff(cplain, i, j)));
      // Row i and column j lie in the same copy when i / 2 == j / 3. Row 3 and column 5 are both
      // in copy 1 and hold LP_A[1][2] = -3; row 3 and column 2 are in copies 1 and 0, so the entry
      // is zero. The tolerance is sized for the largest entry, 1000.
      EXPECT_NEAR(coeff(c, i, j), i / 2 == j / 3 ? LP_A[i % 2][j % 3] : 0.0, 1e-12 * 1000);
    }
  for (const char *a : {"Obj", "LB", "UB"}) {
    // The bounds and costs are compared with the plain copy's and not with constants, within a
    // tolerance, as scaling and undoing it may round.
    std::vector<double> got = dbls(c, a, 9), want = dbls(cplain, a, 9);
    for (int j = 0; j < 9; j++) EXPECT_NEAR(got[j], want[j], 1e-12) << a << " " << j;
  }
  EXPECT_EQ(dblattr(c, "ObjCon"), 4.5);
}

TEST_F(ResultModel, TwoCopiesOfAfiroSolveToTwiceItsOptimum) {
  TVKmodel *m = read("netlib/afiro.mps.gz");
  if (!m) GTEST_SKIP() << "no Netlib data";
  int n = intattr(m, "NumVars"), rows = intattr(m, "NumConstrs"), nz = intattr(m, "NumNZs");
  TVKmodel *c = nullptr;
  ASSERT_EQ(result(m, "copy2", &c), 0) << TVKgetmerrormsg(m);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(intattr(c, "NumVars"), 2 * n);
  EXPECT_EQ(intattr(c, "NumConstrs"), 2 * rows);
  // Exactly twice the nonzeros means that no entry links one copy to the other, so each block can
  // reach its own optimum.
  EXPECT_EQ(intattr(c, "NumNZs"), 2 * nz);
  EXPECT_EQ(TVKsetintparam(TVKgetenv(c), "OutputFlag", 0), 0);
  // The published optimum of afiro is -464.753142857.
  EXPECT_NEAR(lpoptimum(c), 2 * -464.753142857, 1e-6);
  // The source still solves to its own optimum.
  EXPECT_NEAR(lpoptimum(m), -464.753142857, 1e-6);
}

TEST_F(ResultModel, ThreeCopiesOfP01SolveToThreeTimesItsOptimum) {
  TVKmodel *m = read("mip/p01.mps.gz");
  if (!m) GTEST_SKIP() << "no MIP data";
  int n = intattr(m, "NumVars");
  TVKmodel *c = nullptr;
  ASSERT_EQ(result(m, "copy3", &c), 0) << TVKgetmerrormsg(m);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(intattr(c, "NumVars"), 3 * n);
  EXPECT_EQ(intattr(c, "IsMIP"), 1);
  std::string types = chars(m, "VType", n);
  // Variable j of copy k sits at position k * n + j, so the type string is the source's repeated
  // three times.
  EXPECT_EQ(chars(c, "VType", 3 * n), types + types + types);
  EXPECT_EQ(TVKsetintparam(TVKgetenv(c), "OutputFlag", 0), 0);
  ASSERT_EQ(TVKoptimize(c), 0) << TVKgetmerrormsg(c);
  // The status is asserted first, since the objective value is compared with a proven optimum. The
  // blocks share no variable or row, so that optimum is three times the source's.
  ASSERT_EQ(intattr(c, "Status"), TVK_OPTIMAL);
  // The published optimum of p01 is 263.
  EXPECT_NEAR(dblattr(c, "ObjVal"), 3 * 263.0, 1e-6);
}

// Models that copies side by side cannot carry, each one change away from
// the LP above.
struct Refusal {
  // Serves as the trace label and also as the end of the expected error message, so its wording
  // must match the library's text exactly.
  const char *what;
  // A plain function pointer is enough because the lambdas capture nothing. Each one only queues
  // its change; the loop of the test does the update.
  void (*add)(TVKmodel *m);
};

TEST_F(ResultModel, CopiesOfModelsBeyondAnLpOrMipAreRefusedWith10024) {
  const Refusal cases[] = {
      {"SOS constraints",
       [](TVKmodel *m) {
         const int type[] = {1}, beg[] = {0}, ind[] = {0, 1};
         const double w[] = {1, 2};
         EXPECT_EQ(TVKaddsos(m, 1, 2, type, beg, ind, w), 0);
       }},
      {"a quadratic objective",
       [](TVKmodel *m) {
         const int r[] = {0};
         // Adds the term -x0^2, which keeps the maximisation concave.
         const double v[] = {-1};
         EXPECT_EQ(TVKaddqpterms(m, 1, r, r, v), 0);
       }},
      {"general constraints",
       [](TVKmodel *m) {
         const int ops[] = {0, 1};
         EXPECT_EQ(TVKaddgenconstrMax(m, "mx", 2, 2, ops, 0), 0);
       }},
      {"quadratic or nonlinear constraints",
       [](TVKmodel *m) {
         const int q[] = {0};
         // The constraint is x0^2 <= 4 without a linear part, hence the null index and value
         // lists.
         const double v[] = {1};
         EXPECT_EQ(TVKaddqconstr(m, 0, nullptr, nullptr, 1, q, q, v, '<', 4, "qc"), 0);
       }},
      {"a piecewise-linear objective",
       [](TVKmodel *m) {
         const double x[] = {0, 1, 2}, y[] = {0, 1, 3};
         EXPECT_EQ(TVKsetpwlobj(m, 2, 3, x, y), 0);
       }},
      {"multiple objectives",
       [](TVKmodel *m) {
         const int ind[] = {0};
         const double val[] = {1};
         EXPECT_EQ(TVKsetobjectiven(m, 1, 0, "second", 1, ind, val, 1, 0, 0, 0), 0);
       }},
      {"multiple scenarios", [](TVKmodel *m) { EXPECT_EQ(TVKsetintattr(m, "NumScenarios", 2), 0); }},
  };
  for (const Refusal &c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a fresh LP, so a refusal can only come from the one feature just
    // added.
    TVKmodel *m = lp();
    c.add(m);
    // Changes count only after an update. Without it the copy would be made from the plain LP,
    // with a warning, and nothing would be refused.
    ASSERT_EQ(TVKupdatemodel(m), 0) << TVKgetmerrormsg(m);
    TVKmodel *out = nullptr;
    EXPECT_EQ(result(m, "copy2", &out), TVK_ERROR_NOT_SUPPORTED);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(std::string(TVKgetmerrormsg(m)),
              std::string("Error: TVKresultmodel copy2 not supported for models with ") + c.what);
    // The plain copy takes every one of them.
    EXPECT_EQ(result(m, "copy", &out), 0) << TVKgetmerrormsg(m);
    EXPECT_NE(out, nullptr);
  }
  // Past 2e9 variables.
  TVKmodel *m = lp(), *out = nullptr;
  // Three variables times 700000000 copies are 2.1e9, past the limit, while the two rows give only
  // 1.4e9. The product still fits a 32-bit int, so it is the limit that has to refuse it and not
  // an overflow.
  EXPECT_EQ(result(m, "copy700000000", &out), TVK_ERROR_NOT_SUPPORTED);
  EXPECT_EQ(out, nullptr);
  EXPECT_STREQ(TVKgetmerrormsg(m), "Error: TVKresultmodel copy700000000 exceeds 2e9 variables or constraints");
}

TEST_F(ResultModel, WordsThatNameNoModelFailWith10003AndTheLogLine) {
  TVKmodel *m = lp();
  // Covers text after the word or number, counts of zero and below, a number too large for an int,
  // wrong case, near misses, the empty word and null. The count 99999999999 is refused as a bad
  // word, unlike 700000000 above, which is read and then found too large.
  const char *words[] = {"copyx", "copy3x", "copy0", "copy-2", "copy99999999999", "scenariox", "scenario1 x",
                         "foo", "", "Copy2", "relaxed", "presolved", "dual ", nullptr};
  for (const char *w : words) {
    SCOPED_TRACE(w ? w : "(null)");
    // Emptied for each word, so that the count of 1 below belongs to this call alone.
    lines.clear();
    TVKmodel *out = nullptr;
    EXPECT_EQ(result(m, w, &out), TVK_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(logged(TYPE_LINE), 1);
    EXPECT_STREQ(TVKgetmerrormsg(m), "Error in TVKresultmodel: type isn't correct");
  }
  // A null out pointer gives the same code as a bad word, though the word here is good. The null
  // model below has a code of its own.
  EXPECT_EQ(TVKresultmodel(m, "copy2", nullptr), TVK_ERROR_INVALID_ARGUMENT);
  // The out pointer is cleared before the model is checked.
  TVKmodel *out = reinterpret_cast<TVKmodel *>(1);
  EXPECT_EQ(TVKresultmodel(nullptr, "copy2", &out), TVK_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(out, nullptr);
}

// One difference per line, so no differences give the empty string, and a failed comparison prints
// the whole list.
std::string joined(const std::vector<std::string> &v) {
  std::string s;
  for (const auto &l : v) s += l + "\n";
  return s;
}

TEST_F(ResultModel, EachWordGivesTheModelOfItsEntry) {
  // minimise -x0 - x1 with x0 + 2 x1 <= 4, x0 integer in [0, 3], x1 in
  // [0, 5]; solved, for the fixed model.
  const int vbeg[] = {0, 1}, vlen[] = {1, 1}, vind[] = {0, 0};
  const double vval[] = {1, 2}, obj[] = {-1, -1}, rhs[] = {4}, ub[] = {3, 5};
  TVKmodel *mip = nullptr;
  ASSERT_EQ(TVKloadmodel(env, &mip, "mip", 2, 1, 1, 0, obj, "<", rhs, vbeg, vlen, vind, vval, nullptr, ub, "IC",
                         nullptr, nullptr),
            0);
  keep(mip);
  ASSERT_EQ(TVKsetintparam(TVKgetenv(mip), "OutputFlag", 0), 0);
  ASSERT_EQ(TVKoptimize(mip), 0);
  TVKmodel *lpm = lp();
  ASSERT_EQ(TVKsetintparam(TVKgetenv(lpm), "OutputFlag", 0), 0);
  using Entry = int (*)(TVKmodel *, TVKmodel **);
  // Pairs a type word with the direct call that should build the same model. The loop runs both on
  // the same source and compares their return codes, their models and the model names.
  struct Word {
    const char *word;
    TVKmodel *source;
    Entry entry;
  } words[] = {
      {"copy", mip, [](TVKmodel *m, TVKmodel **o) { return TVKcopymodeltoenv(m, nullptr, o); }},
      {"relax", mip, TVKrelaxmodel},
      {"fixed", mip, TVKfixmodel},
      {"feasibility", mip, TVKfeasibility},
      {"presolve", lpm, TVKpresolvemodel},
      {"transpresolve", lpm, TVKpresolvemodel},
      {"dual", lpm, TVKdualmodel},
      {"linearize", lpm, TVKlinearizemodel},
  };
  for (const Word &w : words) {
    SCOPED_TRACE(w.word);
    TVKmodel *got = nullptr, *want = nullptr;
    int rcgot = result(w.source, w.word, &got);
    int rcwant = w.entry(w.source, &want);
    keep(want);
    // The codes are compared with each other and not with 0: a word must fail just as its direct
    // call does. The next line asks the same of the result, so both give a model or both give
    // none.
    ASSERT_EQ(rcgot, rcwant) << TVKgetmerrormsg(w.source);
    ASSERT_EQ(got == nullptr, want == nullptr);
    if (got) {
      EXPECT_EQ(joined(tvktest::modeldifferences(got, want, false)), "");
      EXPECT_EQ(strattr(got, "ModelName"), strattr(want, "ModelName"));
    }
    // The locale mark is cleared on both environments.
    EXPECT_EQ(M(w.source)->env->busy, 0);
    if (got) {
      EXPECT_EQ(M(got)->env->busy, 0);
    }
  }
  // The relaxed and fixed models are what they say.
  TVKmodel *relaxed = nullptr, *fixed = nullptr;
  ASSERT_EQ(result(mip, "relax", &relaxed), 0);
  EXPECT_EQ(chars(relaxed, "VType", 2), "CC");
  ASSERT_EQ(result(mip, "fixed", &fixed), 0);
  std::vector<double> x;
  ASSERT_TRUE(values(mip, &x));
  // The optimum is x0 = 3, x1 = 0.5, as 3 + 2 * 0.5 uses up the row. The bounds are compared with
  // the solver's own value and not with 3, so they must repeat it to the last bit.
  EXPECT_EQ(dbls(fixed, "LB", 2)[0], x[0]);
  EXPECT_EQ(dbls(fixed, "UB", 2)[0], x[0]);
}

TEST_F(ResultModel, PendingChangesAreLeftOutWithOneWarningPair) {
  TVKmodel *m = lp();
  // No update follows, so the new variable stays pending through both calls below.
  ASSERT_EQ(TVKaddvar(m, 0, nullptr, nullptr, 1, 0, 1, 'C', "late"), 0);
  const std::string warn = "Warning: model has pending changes.\n";
  const std::string mine = "New model does not contain these changes.\n";
  const std::string derived = "Derived model does not contain these changes.\n";
  TVKmodel *c = nullptr;
  lines.clear();
  ASSERT_EQ(result(m, "copy2", &c), 0);
  // Two copies of the three variables that were there before; with the pending one included it
  // would be 8.
  EXPECT_EQ(intattr(c, "NumVars"), 6);
  EXPECT_EQ(logged(warn), 1);
  EXPECT_EQ(logged(mine), 1);
  // An entry that warns itself is not warned for twice.
  lines.clear();
  ASSERT_EQ(result(m, "relax", &c), 0);
  EXPECT_EQ(intattr(c, "NumVars"), 3);
  EXPECT_EQ(logged(warn), 1);
  EXPECT_EQ(logged(derived), 1);
  // The relaxation ends its warning with the "Derived model" line, so the general "New model" line
  // must not appear as well.
  EXPECT_EQ(logged(mine), 0);
}

TEST_F(ResultModel, ScenarioNIsThatScenarioAndScenarioNumberStaysAsItWas) {
  TVKmodel *m = lp();
  TVKenv *me = TVKgetenv(m);
  ASSERT_EQ(TVKsetintattr(m, "NumScenarios", 2), 0);
  // ScenarioNumber selects the scenario that the ScenN attributes write to, so it has to be set
  // before the two changes below.
  ASSERT_EQ(TVKsetintparam(me, "ScenarioNumber", 1), 0);
  ASSERT_EQ(TVKsetdblattrelement(m, "ScenNUB", 2, 5), 0);
  ASSERT_EQ(TVKsetdblattrelement(m, "ScenNRHS", 0, 7), 0);
  // Set back to 0 so that it differs from the scenario asked for next. Only then does the check
  // for 0 show that the call leaves the parameter as it found it.
  ASSERT_EQ(TVKsetintparam(me, "ScenarioNumber", 0), 0);
  ASSERT_EQ(TVKupdatemodel(m), 0) << TVKgetmerrormsg(m);
  TVKmodel *s = nullptr;
  ASSERT_EQ(result(m, "scenario1", &s), 0) << TVKgetmerrormsg(m);
  // Scenario 1 changes the bound of x2 from 10 to 5 and the right-hand side of r0 from 4 to 7.
  // Everything else comes from the base model.
  EXPECT_EQ(dbls(s, "UB", 3), (std::vector<double>{3, 2, 5}));
  EXPECT_EQ(dbls(s, "RHS", 2), (std::vector<double>{7, -2}));
  EXPECT_EQ(intattr(s, "NumScenarios"), 0);
  int number = -1;
  EXPECT_EQ(TVKgetintparam(me, "ScenarioNumber", &number), 0);
  EXPECT_EQ(number, 0);
  // No change was made to scenario 0, so it gives back the base bounds.
  ASSERT_EQ(result(m, "scenario 0", &s), 0);
  EXPECT_EQ(dbls(s, "UB", 3), (std::vector<double>{3, 2, 10}));
  // With two scenarios the valid numbers are 0 and 1. A well-formed word with a number past them
  // gets the range error, not the one for a bad word, and the parameter must survive this path
  // too.
  EXPECT_EQ(result(m, "scenario2", &s), TVK_ERROR_VALUE_OUT_OF_RANGE);
  EXPECT_EQ(s, nullptr);
  EXPECT_EQ(TVKgetintparam(me, "ScenarioNumber", &number), 0);
  EXPECT_EQ(number, 0);
}

TEST_F(ResultModel, ConvertpwExpandsAPiecewiseObjectiveAndLeavesOtherModelsAlone) {
  // minimise f(x) with f through (0, 0), (1, 1), (2, 3), x >= 1.5, x in
  // [0, 2]: f(1.5) = 1 + 0.5 * 2 = 2.
  const int vbeg[] = {0}, vlen[] = {1}, vind[] = {0};
  const double vval[] = {1}, rhs[] = {1.5}, ub[] = {2}, px[] = {0, 1, 2}, py[] = {0, 1, 3};
  TVKmodel *m = nullptr;
  ASSERT_EQ(TVKloadmodel(env, &m, "pw", 1, 1, 1, 0, nullptr, ">", rhs, vbeg, vlen, vind, vval, nullptr, ub, nullptr,
                         nullptr, nullptr),
            0);
  keep(m);
  ASSERT_EQ(TVKsetpwlobj(m, 0, 3, px, py), 0);
  ASSERT_EQ(TVKupdatemodel(m), 0);
  TVKmodel *e = nullptr;
  ASSERT_EQ(result(m, "convertpw", &e), 0) << TVKgetmerrormsg(m);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(intattr(e, "NumPWLObjVars"), 0);
  // The expansion has to add at least one column. How many is left open, and the optimum below
  // checks that the new form means the same.
  EXPECT_GT(intattr(e, "NumVars"), 1);
  EXPECT_EQ(TVKsetintparam(TVKgetenv(e), "OutputFlag", 0), 0);
  std::vector<double> x;
  EXPECT_NEAR(lpoptimum(e, &x), 2.0, 1e-9);
  // The original variable is still column 0 of the expanded model.
  EXPECT_NEAR(x[0], 1.5, 1e-9);
  TVKmodel *none = nullptr;
  // With nothing to convert the call succeeds and gives null, so a return code of 0 does not
  // promise a model for this word.
  EXPECT_EQ(result(lp(), "convertpw", &none), 0);
  EXPECT_EQ(none, nullptr);
}

// ---- Running out of memory ---------------------------------------------------

TEST(ResultModelOutOfMemory, CopiesLeaveNothingBehindAndTheSourceAsItWas) {
  using namespace failingalloc;
  TVKenv *env = nullptr;
  ASSERT_EQ(newenv(&env), 0);
  const int vbeg[] = {0, 2, 3}, vlen[] = {2, 1, 2}, vind[] = {0, 1, 0, 0, 1};
  const double vval[] = {1, 1000, 1, 1, -3};
  TVKmodel *src = nullptr;
  ASSERT_EQ(TVKloadmodel(env, &src, "lp3", 3, 2, -1, 1.5, LP_OBJ, "<>", LP_RHS, vbeg, vlen, vind, vval, LP_LB, LP_UB,
                         nullptr, nullptr, nullptr),
            0);
  // The source is scaled so that the failures also strike where the call scales it again after
  // copying.
  ASSERT_EQ(tvk::scalemodel(reinterpret_cast<tvk::Model *>(src), 1), 0);
  const std::vector<double> before = ResultModel::userdata(src);
  int failures = 0;
  // Round n lets allocation n fail. The loop ends with the first call that succeeds before its
  // countdown runs out, when every allocation has had its turn.
  for (long n = 0;; n++) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    long held = live.load();
    countdown = n;
    TVKmodel *out = reinterpret_cast<TVKmodel *>(1);
    int rc = TVKresultmodel(src, "copy2", &out);
    // Disarmed straight after the call, before the checks allocate anything themselves. The result
    // tells whether the planned failure was reached.
    bool reached = disarm();
    if (rc == 0) {
      ASSERT_NE(out, nullptr);
      EXPECT_EQ(ResultModel::intattr(out, "NumNZs"), 10);
      TVKfreemodel(out);
      EXPECT_EQ(live.load(), held);
      if (!reached) break;
      // The call succeeded although an allocation failed, so it can do without that block. Later
      // allocations still have to be tried.
      continue;
    }
    failures++;
    EXPECT_EQ(rc, TVK_ERROR_OUT_OF_MEMORY);
    EXPECT_EQ(out, nullptr);
    // A failure of the re-scaling leaves the source unscaled (and so holds
    // fewer blocks); scaled again, it holds what it held before.
    tvk::Model *sm = reinterpret_cast<tvk::Model *>(src);
    if (!sm->pdata->colscale) {
      ASSERT_EQ(tvk::scalemodel(sm, 1), 0);
    }
    EXPECT_EQ(live.load(), held);
    EXPECT_EQ(ResultModel::userdata(src), before);
    EXPECT_EQ(reinterpret_cast<tvk::Model *>(src)->env->busy, 0);
    // Stops at the first broken round; otherwise the same fault could be reported again for each
    // later allocation.
    if (::testing::Test::HasFailure()) break;
  }
  // Guards the test itself: if the countdown did not reach the library's allocations, the loop
  // would end at once and prove nothing.
  EXPECT_GT(failures, 10);
  TVKfreemodel(src);
  TVKfreeenv(env);
}

// ---- The objective as a constraint ----------------------------------------

struct ObjToConstr : DerivedTest {
  // minimise x + 2 y + 3 with x + y >= 1, x and y in [0, 5]: by hand 4 at
  // (1, 0), since x is the cheaper way to cover the row.
  TVKmodel *linear() {
    const int vbeg[] = {0, 1}, vlen[] = {1, 1}, vind[] = {0, 0};
    const double vval[] = {1, 1}, obj[] = {1, 2}, rhs[] = {1}, ub[] = {5, 5};
    TVKmodel *m = nullptr;
    EXPECT_EQ(TVKloadmodel(env, &m, "lin", 2, 1, 1, 3, obj, ">", rhs, vbeg, vlen, vind, vval, nullptr, ub, nullptr,
                           nullptr, nullptr),
              0);
    if (m) {
      EXPECT_EQ(TVKsetintparam(TVKgetenv(m), "OutputFlag", 0), 0);
    }
    return watch(keep(m));
  }
};

TEST_F(ObjToConstr, ALinearObjectiveBecomesARowOverTheEpigraphColumn) {
  TVKmodel *m = linear();
  // The bound 10 becomes the upper bound of the new column 2, called t here. The old objective
  // turns into row 1 and t is all that is left to minimise.
  ASSERT_EQ(tvk::objtoconstr(M(m), 10), 0);
  ASSERT_EQ(intattr(m, "NumVars"), 3);
  ASSERT_EQ(intattr(m, "NumConstrs"), 2);
  EXPECT_EQ(dbls(m, "Obj", 3), (std::vector<double>{0, 0, 1}));
  EXPECT_EQ(intattr(m, "ModelSense"), 1);
  EXPECT_EQ(dblattr(m, "ObjCon"), 0);
  EXPECT_LE(dbls(m, "LB", 3)[2], -1e30);  // infinite
  EXPECT_EQ(dbls(m, "UB", 3)[2], 10);
  EXPECT_EQ(chars(m, "VType", 3)[2], 'C');
  // The row reads x + 2 y - t <= -3, with the constant 3 moved to the right. At (1, 0) this is 1 -
  // t <= -3, so t >= 4, the old optimum.
  EXPECT_EQ(row(m, 1), (std::vector<std::pair<int, double>>{{0, 1}, {1, 2}, {2, -1}}));
  EXPECT_EQ(chars(m, "Sense", 2), "><");
  EXPECT_EQ(dbls(m, "RHS", 2)[1], -3);
  std::vector<double> x;
  EXPECT_NEAR(lpoptimum(m, &x), 4, 1e-9);
  EXPECT_NEAR(x[0], 1, 1e-9);
  EXPECT_NEAR(x[1], 0, 1e-9);
}

TEST_F(ObjToConstr, TheBoundCutsOffEveryPointAboveIt) {
  TVKmodel *m = linear();
  // The cheapest point costs 4, so the row asks for t >= 4 while the bound allows only 3.5, and no
  // point is left.
  ASSERT_EQ(tvk::objtoconstr(M(m), 3.5), 0);
  ASSERT_EQ(TVKoptimize(m), 0);
  int status = intattr(m, "Status");
  EXPECT_TRUE(status == TVK_INFEASIBLE || status == TVK_INF_OR_UNBD) << status;
}

TEST_F(ObjToConstr, AQuadraticMaximisationBecomesAQuadraticRowInMinimisationForm) {
  // maximise -x^2 + 4 x + 1 over [0, 5]: by hand 5 at x = 2, so the
  // minimisation form x^2 - 4 x - 1 bounds t from below by -5.
  const double obj[] = {4}, ub[] = {5};
  TVKmodel *m = newmodel("q", 1, obj, nullptr, ub);
  const int r[] = {0};
  const double v[] = {-1};
  ASSERT_EQ(TVKaddqpterms(m, 1, r, r, v), 0);
  ASSERT_EQ(TVKsetintattr(m, "ModelSense", -1), 0);
  ASSERT_EQ(TVKsetdblattr(m, "ObjCon", 1), 0);
  ASSERT_EQ(TVKupdatemodel(m), 0);
  ASSERT_EQ(TVKsetintparam(TVKgetenv(m), "OutputFlag", 0), 0);
  // The bound 100 is far above the optimum of -5, so it does not take part in the solution.
  ASSERT_EQ(tvk::objtoconstr(M(m), 100), 0) << TVKgetmerrormsg(m);
  EXPECT_EQ(intattr(m, "NumQNZs"), 0);
  EXPECT_EQ(intattr(m, "ModelSense"), 1);
  EXPECT_EQ(dbls(m, "Obj", 2), (std::vector<double>{0, 1}));
  ASSERT_EQ(intattr(m, "NumQConstrs"), 1);
  int nl = 0, nq = 0;
  int lind[4], qr[4], qc[4];
  double lval[4], qv[4];
  ASSERT_EQ(TVKgetqconstr(m, 0, &nl, lind, lval, &nq, qr, qc, qv), 0);
  std::vector<std::pair<int, double>> lin;
  for (int k = 0; k < nl; k++) lin.emplace_back(lind[k], lval[k]);
  // The order in which the terms come back is not part of the check, so they are sorted by column
  // first.
  std::sort(lin.begin(), lin.end());
  EXPECT_EQ(lin, (std::vector<std::pair<int, double>>{{0, -4}, {1, -1}}));
  ASSERT_EQ(nq, 1);
  EXPECT_EQ(qr[0], 0);
  EXPECT_EQ(qc[0], 0);
  EXPECT_EQ(qv[0], 1);
  char sense = 0;
  double qrhs = 0;
  EXPECT_EQ(TVKgetcharattrelement(m, "QCSense", 0, &sense), 0);
  EXPECT_EQ(TVKgetdblattrelement(m, "QCRHS", 0, &qrhs), 0);
  EXPECT_EQ(sense, '<');
  // The form x^2 - 4 x - 1 <= t keeps its terms on the left and moves the constant over, which
  // gives x^2 - 4 x - t <= 1. At x = 2 that is 4 - 8 - t <= 1, so t >= -5.
  EXPECT_EQ(qrhs, 1);
  ASSERT_EQ(TVKoptimize(m), 0) << TVKgetmerrormsg(m);
  ASSERT_EQ(intattr(m, "Status"), TVK_OPTIMAL);
  EXPECT_NEAR(dblattr(m, "ObjVal"), -5, 1e-5);
}

TEST_F(ObjToConstr, APiecewiseLinearObjectiveIsRefusedAndTheModelLeftAlone) {
  TVKmodel *m = linear();
  const double px[] = {0, 1}, py[] = {0, 2};
  ASSERT_EQ(TVKsetpwlobj(m, 1, 2, px, py), 0);
  ASSERT_EQ(TVKupdatemodel(m), 0);
  EXPECT_EQ(tvk::objtoconstr(M(m), 10), TVK_ERROR_NOT_SUPPORTED);
  // The refusal has to come before the first change: no column, no row, and the cost of x still in
  // the objective.
  EXPECT_EQ(intattr(m, "NumVars"), 2);
  EXPECT_EQ(intattr(m, "NumConstrs"), 1);
  EXPECT_EQ(dbls(m, "Obj", 2)[0], 1);
}

}  // namespace
