// Relaxed and fixed models: the relax rule, the choice of the variables to
// fix (SOS windows, semi-continuous ranges, quadratic terms, indicators),
// solutions from stored results and MIP starts, and TVKconverttofixed.
#include <gtest/gtest.h>

#include "derived/derived.h"
#include "derivedfixture.h"
#include "env/attributes.h"
#include "lp/solrec.h"
#include "runtime/malloc.h"

namespace {

// Builds small models, derives relaxed or fixed ones from them and compares bounds, types, rows
// and set counts with values worked out by hand. No test runs an optimizer: the point to fix at
// comes from storesolution or from a MIP start. Most tests go through the public calls, with
// derived() checking the return code and keeping the new model. The tests that only ask which
// variables are chosen call markfixvars through marks(), with no stored result at all.
// TVKconverttofixed differs in that it rewrites its argument, so those tests inspect the model
// itself.
struct Fixing : DerivedTest {
  // Stores x as the model's MIP solution, as a finished MIP search would.
  static void storesolution(TVKmodel *h, const std::vector<double> &x) {
    tvk::Model *m = M(h);
    // A failed ASSERT returns from this helper only, not from the test that called it. Callers
    // therefore check HasFatalFailure() before they use the model.
    ASSERT_EQ(tvk::newmipresult(m), 0);
    tvk::MipResult *r = m->mipresult;
    r->x = tvk::envalloc<double>(m->env, x.size());
    ASSERT_NE(r->x, nullptr);
    // Every value is copied without a look at the model's size, so x needs one entry per variable.
    std::copy(x.begin(), x.end(), r->x);
    r->status = 2;
    r->solcount = 1;
    tvk::bindmipresultattrs(m);
  }
  TVKmodel *derived(int (*call)(TVKmodel *, TVKmodel **), TVKmodel *m, int expect = 0) {
    // The output starts as a non-null dummy, so a call that returns without writing it cannot pass
    // for one that delivered nullptr. Tests expecting nullptr thus also prove that the call
    // cleared the pointer, even when it returned an error.
    TVKmodel *out = reinterpret_cast<TVKmodel *>(1);
    EXPECT_EQ(call(m, &out), expect) << TVKgetmerrormsg(m);
    return keep(out);
  }
  // The flags markfixvars sets at x.
  static std::vector<int> marks(TVKmodel *m, const std::vector<double> &x, int allrows = 0) {
    // One flag per variable, all clear at first, so that a set flag can only come from
    // markfixvars.
    std::vector<int32_t> fix(x.size(), 0);
    EXPECT_EQ(tvk::markfixvars(M(m)->env, M(m), x.data(), allrows, 0, nullptr, fix.data()), 0);
    std::vector<int> on;
    // Indices are gathered in ascending order, so the expected lists in the tests must be
    // ascending too.
    for (size_t j = 0; j < fix.size(); j++)
      if (fix[j]) on.push_back(static_cast<int>(j));
    return on;
  }
};

TEST_F(Fixing, TheRelaxationKeepsBoundsAndDropsIntegrality) {
  // A semi-continuous variable may also be 0, so its relaxed range has to be stretched to reach 0:
  // [2, 5] becomes [0, 5] and [-3, -1] becomes [-3, 0]. The integer and the binary variable keep
  // their bounds.
  const double lb[] = {0, 2, -3, 0}, ub[] = {10, 5, -1, 1};
  TVKmodel *m = newmodel("r", 4, nullptr, lb, ub, "ISSB");
  TVKmodel *r = derived(TVKrelaxmodel, m);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(chars(r, "VType", 4), "CCCC");
  EXPECT_EQ(dbls(r, "LB", 4), (std::vector<double>{0, 0, -3, 0}));
  EXPECT_EQ(dbls(r, "UB", 4), (std::vector<double>{10, 5, 0, 1}));
  EXPECT_EQ(intattr(r, "IsMIP"), 0);
  EXPECT_EQ(strattr(r, "ModelName"), "r_copy");
  EXPECT_EQ(logged("Warning: model attributes, such as non-convex PWL objective, cannot be relaxed\n"), 0);
  EXPECT_EQ(TVKrelaxmodel(m, nullptr), TVK_ERROR_INVALID_ARGUMENT);
}

TEST_F(Fixing, ANonConvexPiecewiseObjectiveStaysDiscreteWithAWarning) {
  const double ub[] = {2};
  TVKmodel *m = newmodel("p", 1, nullptr, nullptr, ub, "I");
  // The slopes are 2 and then 1, which is concave and so not convex under minimisation. The
  // variable itself turns continuous, yet the objective alone keeps IsMIP at 1.
  const double x[] = {0, 1, 2}, y[] = {0, 2, 3};
  ASSERT_EQ(TVKsetpwlobj(m, 0, 3, x, y), 0);
  ASSERT_EQ(TVKupdatemodel(m), 0);
  TVKmodel *r = derived(TVKrelaxmodel, m);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(intattr(r, "IsMIP"), 1);
  EXPECT_EQ(chars(r, "VType", 1), "C");
  EXPECT_EQ(logged("Warning: model attributes, such as non-convex PWL objective, cannot be relaxed\n"), 1);
}

TEST_F(Fixing, AnLPHasNoFixedModel) {
  TVKmodel *m = newmodel("lp", 2);
  // The call succeeds with code 0 and a null model; having nothing to fix is not treated as an
  // error.
  EXPECT_EQ(derived(TVKfixmodel, m), nullptr);
  EXPECT_EQ(TVKfixedmodel(m), nullptr);
}

TEST_F(Fixing, TheSolutionOrAMipStartGivesTheFixedValues) {
  const double ub[] = {10, 10};
  TVKmodel *m = newmodel("f", 2, nullptr, nullptr, ub, "IC");
  // No solution and no start.
  EXPECT_EQ(derived(TVKfixmodel, m, TVK_ERROR_DATA_NOT_AVAILABLE), nullptr);
  EXPECT_EQ(TVKfixedmodel(m), nullptr);
  ASSERT_EQ(TVKsetintattr(m, "NumStart", 1), 0);
  // Only the integer variable gets a start value. That is enough, because the continuous one is
  // not fixed and keeps [0, 10].
  ASSERT_EQ(TVKsetdblattrelement(m, "Start", 0, 4), 0);
  ASSERT_EQ(TVKupdatemodel(m), 0);
  TVKmodel *f = derived(TVKfixmodel, m);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(dbls(f, "LB", 2), (std::vector<double>{4, 0}));
  EXPECT_EQ(dbls(f, "UB", 2), (std::vector<double>{4, 10}));
  EXPECT_EQ(chars(f, "VType", 2), "CC");
  // A stored solution comes first.
  storesolution(m, {7, 2.5});
  ASSERT_FALSE(HasFatalFailure());
  // The start value 4 is still on the model, so bounds of 7 show that the stored solution takes
  // precedence.
  TVKmodel *g = keep(TVKfixedmodel(m));
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(dbls(g, "LB", 2), (std::vector<double>{7, 0}));
  EXPECT_EQ(dbls(g, "UB", 2), (std::vector<double>{7, 10}));
  // The source is untouched.
  EXPECT_EQ(chars(m, "VType", 2), "IC");
  EXPECT_EQ(dbls(m, "LB", 2), (std::vector<double>{0, 0}));
}

TEST_F(Fixing, SosWindowsStayFree) {
  TVKmodel *m = newmodel("s", 4);
  const int type[] = {2}, beg[] = {0}, ind[] = {0, 1, 2, 3};
  const double w[] = {1, 2, 3, 4};
  ASSERT_EQ(TVKaddsos(m, 1, 4, type, beg, ind, w), 0);
  ASSERT_EQ(TVKupdatemodel(m), 0);
  // In a type 2 set the member largest in magnitude stays free together with one adjacent member,
  // and the others are fixed even when nonzero. For {0, 0.2, 0.9, 0.5} the largest is member 2;
  // its right neighbour 0.5 beats 0.2, so 2 and 3 stay free and 0 and 1 are fixed.
  struct Case {
    std::vector<double> x;
    std::vector<int> fixed;
  } cases[] = {
      {{1, 0, 0.7, 0}, {2, 3}},      // the largest is first: the first two stay free
      {{0, 0.2, 0.9, 0.5}, {0, 1}},  // right neighbour beats the left one
      {{0, 0.6, 0.9, 0.5}, {0, 3}},  // left neighbour wins
      {{0, 0.5, 0.9, 0.5}, {0, 1}},  // a tie goes right
      {{0, 0, 0.1, 3}, {0, 1}},      // the largest is last: the last two stay free
  };
  for (const Case &c : cases) EXPECT_EQ(marks(m, c.x), c.fixed) << c.x[0] << c.x[1] << c.x[2] << c.x[3];
  TVKmodel *one = newmodel("s1", 3);
  const int type1[] = {1}, ind1[] = {0, 1, 2};
  ASSERT_EQ(TVKaddsos(one, 1, 3, type1, beg, ind1, w), 0);
  ASSERT_EQ(TVKupdatemodel(one), 0);
  // Magnitudes are compared, not signed values: -0.9 and 0.9 tie, and the earlier member stays
  // free. A type 1 set leaves just that one member free.
  EXPECT_EQ(marks(one, {0.2, -0.9, 0.9}), (std::vector<int>{0, 2}));
  // Two members without a value leave no decision.
  std::vector<int32_t> fix(3, 0);
  std::vector<double> x{1e101, 0, 1e101};
  // Called directly because marks() expects a return code of 0.
  EXPECT_EQ(tvk::markfixvars(M(one)->env, M(one), x.data(), 0, 0, nullptr, fix.data()), TVK_ERROR_DATA_NOT_AVAILABLE);
}

TEST_F(Fixing, SosFixingThroughTheFixedModel) {
  const double ub[] = {1, 1, 1, 1, 1};
  TVKmodel *m = newmodel("s", 5, nullptr, nullptr, ub, "CCCCI");
  const int type[] = {2}, beg[] = {0}, ind[] = {0, 1, 2, 3};
  const double w[] = {1, 2, 3, 4};
  ASSERT_EQ(TVKaddsos(m, 1, 4, type, beg, ind, w), 0);
  ASSERT_EQ(TVKupdatemodel(m), 0);
  // Members 0 and 1 form the free window and keep [0, 1]. Member 2 is fixed at 0.7 although the
  // point breaks the set, so stored values are used as they are. The integer variable is fixed at
  // 1 independently of the set.
  storesolution(m, {1, 0, 0.7, 0, 1});
  ASSERT_FALSE(HasFatalFailure());
  TVKmodel *f = derived(TVKfixmodel, m);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(dbls(f, "LB", 5), (std::vector<double>{0, 0, 0.7, 0, 1}));
  EXPECT_EQ(dbls(f, "UB", 5), (std::vector<double>{1, 1, 0.7, 0, 1}));
  EXPECT_EQ(intattr(f, "NumSOS"), 0);
}

TEST_F(Fixing, SemiContinuousVariablesKeepTheirOnRange) {
  const double lb[] = {2, 2}, ub[] = {5, 5};
  TVKmodel *m = newmodel("sc", 2, nullptr, lb, ub, "SS");
  // The first variable is on, so it gets its range [2, 5] rather than the value 3. The second is
  // off and is held at 0.
  storesolution(m, {3, 0});
  ASSERT_FALSE(HasFatalFailure());
  TVKmodel *f = derived(TVKfixmodel, m);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(dbls(f, "LB", 2), (std::vector<double>{2, 0}));
  EXPECT_EQ(dbls(f, "UB", 2), (std::vector<double>{5, 0}));
}

TEST_F(Fixing, QuadraticTermsFixTheFactorWithTheSmallerRange) {
  // In x0 * x1 the ranges are 1 and 10, so fixing x0 makes the term linear and leaves x1 free. The
  // sum of squares in "ball" is convex and needs no fixing, hence x2 and x3 are never marked.
  const double ub[] = {1, 10, 1, 1};
  TVKmodel *m = newmodel("q", 4, nullptr, nullptr, ub);
  const int r0[] = {0}, c0[] = {1}, sq[] = {2, 3};
  const double one[] = {1, 1};
  ASSERT_EQ(TVKaddqconstr(m, 0, nullptr, nullptr, 1, r0, c0, one, '<', 4, "xy"), 0);
  ASSERT_EQ(TVKaddqconstr(m, 0, nullptr, nullptr, 2, sq, sq, one, '<', 1, "ball"), 0);
  ASSERT_EQ(TVKupdatemodel(m), 0);
  std::vector<double> x{0.5, 3, 0.1, 0.2};
  EXPECT_EQ(marks(m, x), (std::vector<int>{0}));
  EXPECT_EQ(marks(m, x, 1), (std::vector<int>{0}));
  // A factor without a value hands the choice to the other one.
  EXPECT_EQ(marks(m, {1e101, 3, 0, 0}), (std::vector<int>{1}));
  // A non-convex square: -x^2 <= -1 with x unbounded below.
  const double lb[] = {-5};
  TVKmodel *sq1 = newmodel("sq", 1, nullptr, lb);
  const int z[] = {0};
  const double mone[] = {-1};
  ASSERT_EQ(TVKaddqconstr(sq1, 0, nullptr, nullptr, 1, z, z, mone, '<', -1, "neg"), 0);
  ASSERT_EQ(TVKupdatemodel(sq1), 0);
  // Both factors are the same variable, so there is no other one to choose and it is fixed itself.
  EXPECT_EQ(marks(sq1, {2}), (std::vector<int>{0}));
}

TEST_F(Fixing, SatisfiedIndicatorsBecomeRows) {
  const double ub[] = {1, 10, 10};
  TVKmodel *m = newmodel("ind", 3, nullptr, nullptr, ub, "BCC");
  const int ind[] = {1, 2};
  const double val[] = {1, 1};
  ASSERT_EQ(TVKaddgenconstrIndicator(m, "on", 0, 1, 2, ind, val, '<', 3), 0);
  ASSERT_EQ(TVKupdatemodel(m), 0);
  // With x0 = 1 the implied row x1 + x2 <= 3 applies, and the point meets it exactly with 2 + 1.
  // The row can then replace the indicator while x1 and x2 keep their full ranges.
  storesolution(m, {1, 2, 1});
  ASSERT_FALSE(HasFatalFailure());
  TVKmodel *f = derived(TVKfixmodel, m);
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(intattr(f, "NumConstrs"), 1);
  EXPECT_EQ(strelem(f, "ConstrName", 0), "on");
  EXPECT_EQ(row(f, 0), (std::vector<std::pair<int, double>>{{1, 1}, {2, 1}}));
  EXPECT_EQ(chars(f, "Sense", 1), "<");
  EXPECT_EQ(dbls(f, "RHS", 1)[0], 3);
  EXPECT_EQ(dbls(f, "LB", 3), (std::vector<double>{1, 0, 0}));
  EXPECT_EQ(dbls(f, "UB", 3), (std::vector<double>{1, 10, 10}));
  EXPECT_EQ(intattr(f, "NumGenConstrs"), 0);
  // Switched off: no row.
  storesolution(m, {0, 2, 1});
  TVKmodel *g = derived(TVKfixmodel, m);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(intattr(g, "NumConstrs"), 0);
  // With FixVarsInIndicators 1 the indicator's variables are fixed instead.
  ASSERT_EQ(TVKsetintparam(TVKgetenv(m), "FixVarsInIndicators", 1), 0);
  // The solution stored just before has x0 = 0, so the switched-on point must be stored again for
  // the parameter to matter.
  storesolution(m, {1, 2, 1});
  TVKmodel *h = derived(TVKfixmodel, m);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(intattr(h, "NumConstrs"), 0);
  EXPECT_EQ(dbls(h, "LB", 3), (std::vector<double>{1, 2, 1}));
}

TEST_F(Fixing, ConvertToFixedRefusesWhatItCannotConvert) {
  const double ub[] = {10, 10};
  TVKmodel *m = newmodel("c", 2, nullptr, nullptr, ub, "IC");
  // Left without an update on purpose, so that the bound change is still pending at the first
  // conversion. Each later step removes the previous obstacle before adding the next, so that
  // every message belongs to one cause.
  ASSERT_EQ(TVKsetdblattrelement(m, "UB", 1, 3), 0);
  EXPECT_EQ(TVKconverttofixed(m), TVK_ERROR_NOT_SUPPORTED);
  EXPECT_STREQ(TVKgetmerrormsg(m), "Error: model has pending changes, not supported for TVKconverttofixed()");
  ASSERT_EQ(TVKupdatemodel(m), 0);
  ASSERT_EQ(TVKsetintattr(m, "NumScenarios", 2), 0);
  ASSERT_EQ(TVKupdatemodel(m), 0);
  EXPECT_EQ(TVKconverttofixed(m), TVK_ERROR_NOT_SUPPORTED);
  EXPECT_STREQ(TVKgetmerrormsg(m), "Error: TVKconverttofixed not supported for models with multi-scenarios");
  // This reset takes effect together with the new objective at the update below, so the model
  // never holds both obstacles after an update.
  ASSERT_EQ(TVKsetintattr(m, "NumScenarios", 0), 0);
  const int all[] = {0, 1};
  const double c[] = {1, 1};
  ASSERT_EQ(TVKsetobjectiven(m, 1, 0, "o", 2, all, c, 1, 0, 0, 0), 0);
  ASSERT_EQ(TVKupdatemodel(m), 0);
  EXPECT_EQ(TVKconverttofixed(m), TVK_ERROR_NOT_SUPPORTED);
  EXPECT_STREQ(TVKgetmerrormsg(m), "Error: TVKconverttofixed not supported for models with multi-objectives");
  // The refusals left the model alone.
  EXPECT_EQ(chars(m, "VType", 2), "IC");
}

TEST_F(Fixing, ConvertToFixedRefusesModelsWithChildEnvironments) {
  // Each case creates one kind of child environment and discards it afterwards. The model is
  // shared by the cases, so a leftover environment could trigger the wrong message in the next
  // one. Tune environments hang off the model's environment, which is why those calls go through
  // TVKgetenv.
  struct Case {
    const char *text;
    void (*make)(TVKmodel *);
    void (*undo)(TVKmodel *);
  } cases[] = {
      {"multi-objective environments", [](TVKmodel *m) { ASSERT_NE(TVKgetmultiobjenv(m, 0), nullptr); },
       TVKdiscardmultiobjenvs},
      {"concurrent environments", [](TVKmodel *m) { ASSERT_NE(TVKgetconcurrentenv(m, 0), nullptr); },
       TVKdiscardconcurrentenvs},
      {"tune environments", [](TVKmodel *m) { ASSERT_NE(TVKgettuneenv(TVKgetenv(m), 0), nullptr); },
       [](TVKmodel *m) { TVKdiscardtuneenvs(TVKgetenv(m)); }},
  };
  const double ub[] = {10};
  TVKmodel *m = newmodel("c", 1, nullptr, nullptr, ub, "I");
  for (const Case &c : cases) {
    c.make(m);
    EXPECT_EQ(TVKconverttofixed(m), TVK_ERROR_NOT_SUPPORTED);
    std::string text = std::string("Error: TVKconverttofixed not supported for models with ") + c.text;
    EXPECT_EQ(TVKgetmerrormsg(m), text);
    c.undo(m);
  }
  EXPECT_EQ(chars(m, "VType", 1), "I");
}

TEST_F(Fixing, ConvertToFixedTurnsTheModelIntoItsFixedLP) {
  const double ub[] = {10, 10, 10};
  TVKmodel *m = newmodel("c", 3, nullptr, nullptr, ub, "ICC");
  const int type[] = {1}, beg[] = {0}, ind[] = {1, 2};
  const double w[] = {1, 2};
  ASSERT_EQ(TVKaddsos(m, 1, 2, type, beg, ind, w), 0);
  const int ops[] = {1};
  ASSERT_EQ(TVKaddgenconstrAbs(m, "abs", 2, ops[0]), 0);
  ASSERT_EQ(TVKupdatemodel(m), 0);
  // The point satisfies x2 = |x1| but has two nonzeros in the type 1 set. The set alone would
  // leave the first of the tied members, x1, free; its use in the absolute value is what gets it
  // fixed as well.
  storesolution(m, {3, 4, 4});
  ASSERT_FALSE(HasFatalFailure());
  // The conversion works in place and is visible without TVKupdatemodel, as the attributes are
  // read straight after it.
  ASSERT_EQ(TVKconverttofixed(m), 0) << TVKgetmerrormsg(m);
  EXPECT_EQ(chars(m, "VType", 3), "CCC");
  EXPECT_EQ(intattr(m, "NumSOS"), 0);
  EXPECT_EQ(intattr(m, "NumGenConstrs"), 0);
  EXPECT_EQ(intattr(m, "IsMIP"), 0);
  // x0 integer, x1 and x2 used by the absolute value: all fixed.
  EXPECT_EQ(dbls(m, "LB", 3), (std::vector<double>{3, 4, 4}));
  EXPECT_EQ(dbls(m, "UB", 3), (std::vector<double>{3, 4, 4}));
  // The solution information is gone.
  double x = 0;
  EXPECT_EQ(TVKgetdblattrelement(m, "X", 0, &x), TVK_ERROR_DATA_NOT_AVAILABLE);
  // Converting an LP changes nothing.
  EXPECT_EQ(TVKconverttofixed(m), 0);
}

}  // namespace
