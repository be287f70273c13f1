// Questions nonlinear-constraint records answer: values and derivatives,
// residuals and violations with their domain limits, the largest violation
// of a model, bounds a record implies, the inverse step, and an
// enumeration check of "holds everywhere" and "can hold" against sampled
// points of random boxes.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "../quietenv.h"
#include "model/model.h"
#include "model/pdata.h"
#include "nonlinear/nlconstreval.h"
#include "nonlinear/nlconstrrec.h"
#include "nonlinear/nlexpr.h"
#include "nonlinear/nlfuncs.h"
#include "nonlinear/nlmodel.h"
#include "nonlinear/nlquery.h"
#include "torvek_c.h"

namespace {

using namespace tvk;
using tvktest::QuietInternalEnv;

// Serves as expected value, box bound and inverse target alike. In the "holds everywhere" table it
// is exactly the top of e^x on [0, 1], so a bound of E and the function value at x = 1 agree up to
// rounding.
const double E = std::exp(1.0);

// Builds records straight on the environment, without a model. Column 0 is the resultant and
// column 1 the argument, so point and box arrays in these tests are ordered {y, x}; swapping them
// would test a different statement. The fixture owns the records through recs.
struct NlConstrEval : QuietInternalEnv {
  std::vector<NlConstr *> recs;
  // A function record y = x[0] (sense) f(x[1]).
  NlConstr *func(int type, char sense, double a = 0, std::vector<double> coefs = {}) {
    // coefs is a by-value parameter, so args.coefs points at storage that ends with this call. An
    // empty list is passed as a null pointer with n = 0.
    NlConstrArgs args;
    args.a = a;
    args.n = static_cast<int32_t>(coefs.size());
    args.coefs = coefs.empty() ? nullptr : coefs.data();
    NlConstr *r = nullptr;
    int rc = createnlconstr(env, &r, nullptr, type, sense, 0, 1, args);
    // A "not supported" code is let through because the tests go on to query the record. The next
    // check still demands a non-null record under either code.
    EXPECT_TRUE(rc == 0 || rc == TVK_ERROR_NOT_SUPPORTED) << rc;
    EXPECT_NE(r, nullptr);
    recs.push_back(r);
    return r;
  }
  // An expression record x[0] (sense) x[1] + 1.
  NlConstr *plusone(char sense) {
    // Nodes are listed parent first: node 0 is the sum with parent -1, and nodes 1 and 2 name node
    // 0 as their parent. The data entry of the variable node is a column index (1) and that of the
    // constant node is its value (1), so at the point {3.5, 2} the expression is 2 + 1 = 3.
    static const int32_t op[] = {OP_PLUS, OP_VARIABLE, OP_CONSTANT};
    static const double data[] = {0, 1, 1};
    static const int32_t parent[] = {-1, 0, 0};
    NlConstrArgs args;
    args.n = 3;
    args.opcode = op;
    args.data = data;
    args.parent = parent;
    NlConstr *r = nullptr;
    // The argument column is -1 because an expression takes its columns from the tree instead of
    // from one fixed argument.
    EXPECT_EQ(createnlconstr(env, &r, nullptr, NLTYPE_EXPR, sense, 0, -1, args), 0);
    recs.push_back(r);
    return r;
  }
  void TearDown() override {
    // Records go before the base TearDown because freeing them still needs env. The loop variable
    // is a reference, so the call gets the address of the slot in recs and not of a copy.
    for (NlConstr *&r : recs) freenlconstr(env, &r);
    QuietInternalEnv::TearDown();
  }
};

// ---- Values, residuals and violations -----------------------------------------------

TEST_F(NlConstrEval, ValueAndDerivativesByMode) {
  // f0, f1 and f2 are the value, first and second derivative at x. Coefficients run from the
  // highest power down: {2, 3, 1} at x = 1 gives 2 + 3 + 1 = 6, then 4 + 3 = 7, then 4.
  struct Case {
    const char *what;
    int type;
    double a;
    std::vector<double> coefs;
    double x, f0, f1, f2;
  } cases[] = {
      {"cube", FT_POW, 3, {}, 2, 8, 12, 12},
      {"log base 10", FT_LOGA, 10, {}, 100, 2, 1 / (100 * std::log(10.0)), -1 / (1e4 * std::log(10.0))},
      {"2x^2 + 3x + 1", FT_POLY, 0, {2, 3, 1}, 1, 6, 7, 4},
      {"exp", FT_EXP, 0, {}, 1, E, E, E},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    NlConstr *r = func(k.type, '=', k.a, k.coefs);
    const double want[] = {k.f0, k.f1, k.f2};
    double point[] = {0, k.x};
    for (int mode = 0; mode < 3; mode++) {
      // The tolerance is absolute near zero and grows with the expected value: for 12 it is
      // 1.3e-11. The same value must come out whether x is passed alone or picked from a whole
      // point.
      EXPECT_NEAR(evalnlconstrfunc(r, mode, k.x), want[mode], 1e-12 * (1 + std::fabs(want[mode])));
      EXPECT_NEAR(evalnlconstrfuncat(r, mode, point), want[mode], 1e-12 * (1 + std::fabs(want[mode])));
    }
    // A mode beyond 2 is answered with the second derivative.
    EXPECT_NEAR(evalnlconstrfunc(r, 7, k.x), k.f2, 1e-12 * (1 + std::fabs(k.f2)));
  }
}

TEST_F(NlConstrEval, DomainLimitsOfResidualsAndViolations) {
  constexpr double NA = NL_UNDEFINED_RESIDUAL;  // residual expected undefined
  // The residual is measured vertically, while the violation may be the shorter sideways distance.
  // For exp at x = 0 with y = 3 the residual is 1 - 3 = -2, yet the violation is ln 3, about 1.1,
  // since moving x to ln 3 meets the curve sooner.
  struct Case {
    const char *what;
    int type;
    double a;
    double x, y;
    double residual;   // f(x) - y, or NA
    double violation;  // of y = f(x); negative: only "defined" is checked
  } cases[] = {
      {"log of a negative", FT_LOG, 0, -0.5, 0, NA, 0},
      {"log just below zero passes: read as 0", FT_LOG, 0, -1e-11, 0, -1e10, -1},
      {"log of e squared", FT_LOG, 0, E * E, 1, 1, 1},
      {"log base 2 of a negative", FT_LOGA, 2, -1, 0, NA, 0},
      {"square root just below zero passes: read as 0", FT_POW, 0.5, -1e-7, 0, 0, -1},
      {"inverse square root there fails", FT_POW, -0.5, -1e-7, 0, NA, 0},
      {"square root of 4", FT_POW, 0.5, 4, 1, 1, 1},
      {"square of a negative", FT_POW, 2, -3, 4, 5, -1},
      {"cube of a negative", FT_POW, 3, -2, -8, 0, 0},
      {"signed power below 1 at 4", FT_SIGNPOW, 0.9, 4, 3, NA, 0},
      {"signed power below 1 at 0", FT_SIGNPOW, 0.9, 0, 0, NA, 0},
      {"signed power below 1 at -2", FT_SIGNPOW, 0.9, -2, -1, NA, 0},
      {"exp three above at 0", FT_EXP, 0, 0, 3, -2, std::log(3.0)},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    NlConstr *r = func(k.type, '=', k.a);
    const double point[] = {k.y, k.x};
    const double res = nlconstrresidual(r, k.y, k.x);
    const double vio = nlconstrviolation(r, point);
    // An exact comparison works here because the table stores the sentinel itself. Outside the
    // domain the domain check, the residual and both forms of violation must agree, and the
    // numeric checks below do not apply.
    if (k.residual == NA) {
      EXPECT_EQ(nlconstrdomainok(r, k.x), 0);
      EXPECT_EQ(res, NL_UNDEFINED_RESIDUAL);
      EXPECT_EQ(vio, NL_UNDEFINED_VIOLATION);
      EXPECT_EQ(nlconstrviolationvert(r, point), NL_UNDEFINED_VIOLATION);
      continue;
    }
    EXPECT_EQ(nlconstrdomainok(r, k.x), 1);
    // A defined point has to stay strictly under the sentinel, otherwise callers could not tell a
    // large violation from an undefined one.
    EXPECT_LT(vio, NL_UNDEFINED_VIOLATION);
    // The log of 0 is below every number the residual may carry.
    if (k.residual == -1e10) {
      EXPECT_LE(res, -1e10);
    } else {
      EXPECT_NEAR(res, k.residual, 1e-12);
    }
    if (k.violation >= 0) {
      EXPECT_NEAR(vio, k.violation, 1e-12);
    }
  }
}

TEST_F(NlConstrEval, UnavailableValuesAndTheVerticalForm) {
  NlConstr *r = func(FT_EXP, '=');
  // Both arrays are {y, x}. A value of 1e101 counts as unavailable, and one such entry is enough
  // to make the violation undefined, whether it sits in the resultant or in the argument.
  const double noy[] = {1e101, 0}, nox[] = {1, 1e101};
  EXPECT_EQ(nlconstrviolation(r, noy), NL_UNDEFINED_VIOLATION);
  EXPECT_EQ(nlconstrviolation(r, nox), NL_UNDEFINED_VIOLATION);
  EXPECT_EQ(nlconstrviolationvert(r, nox), NL_UNDEFINED_VIOLATION);
  // y = 3 at x = 0: ln 3 away sideways, 2 away vertically.
  const double p[] = {3, 0};
  EXPECT_NEAR(nlconstrviolation(r, p), std::log(3.0), 1e-12);
  EXPECT_NEAR(nlconstrviolationvert(r, p), 2, 1e-12);
  // One-sided records: y <= e^x holds at (1, 0.5), y >= e^x does not.
  const double q[] = {0.5, 1};
  EXPECT_EQ(nlconstrviolation(func(FT_EXP, '<'), q), 0);
  // The point misses y >= e^x by about 2.22 vertically and 1.69 sideways (ln 0.5 is about -0.69),
  // so 0.1 is a loose floor that does not depend on which distance is reported.
  EXPECT_GT(nlconstrviolation(func(FT_EXP, '>'), q), 0.1);
}

TEST_F(NlConstrEval, ExpressionViolationBySense) {
  struct Case {
    char sense;
    double y, x, want;
  } cases[] = {
      {'=', 3.5, 2, 0.5}, {'=', 2.5, 2, 0.5}, {'<', 3.5, 2, 0.5}, {'<', 2.5, 2, 0},
      {'>', 2.5, 2, 0.5}, {'>', 3.5, 2, 0},
  };
  // With x = 2 the expression is 3 in each case. y = 3.5 therefore breaks '=' and '<' by 0.5 and
  // meets '>', while y = 2.5 breaks '=' and '>' by 0.5 and meets '<'.
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << k.sense << " y " << k.y);
    NlConstr *r = plusone(k.sense);
    const double point[] = {k.y, k.x};
    // Starts at a value no violation can have, so a call that leaves the output unwritten fails
    // the comparison.
    double v = -1;
    ASSERT_EQ(nlexprconstrviolation(env, r, point, &v), 0);
    EXPECT_EQ(v, k.want);
  }
}

// ---- Over a model ---------------------------------------------------------------------

struct NlConstrModel : QuietInternalEnv {
  TVKmodel *m = nullptr;
  Model *model = nullptr;
  void SetUp() override {
    // The base SetUp has to come first: TVKnewmodel needs the handle h.
    QuietInternalEnv::SetUp();
    ASSERT_EQ(TVKnewmodel(h, &m, "m", 4, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    // A second view of the same model for the internal calls. Ownership stays with m, which
    // TearDown frees before the environment goes away.
    model = reinterpret_cast<Model *>(m);
  }
  void TearDown() override {
    TVKfreemodel(m);
    QuietInternalEnv::TearDown();
  }
  // Only queues the record, so a test must call TVKupdatemodel before it evaluates anything. The
  // ASSERT inside leaves this helper but not the calling test, which then runs on with the failure
  // recorded.
  void addexpr(char sense, int res, std::vector<int32_t> op, std::vector<double> data, std::vector<int32_t> parent) {
    NlConstrArgs args;
    args.n = static_cast<int32_t>(op.size());
    args.opcode = op.data();
    args.data = data.data();
    args.parent = parent.data();
    ASSERT_EQ(queuenewnlconstr(model, nullptr, NLTYPE_EXPR, sense, res, -1, args), 0);
  }
};

TEST_F(NlConstrModel, LargestViolationAndItsFirstRecord) {
  NlConstrArgs none;
  // x3 = e^x0; x1 = x0 + 1; x2 >= x0 + 1.
  ASSERT_EQ(queuenewnlconstr(model, nullptr, FT_EXP, '=', 3, 0, none), 0);
  addexpr('=', 1, {OP_PLUS, OP_VARIABLE, OP_CONSTANT}, {0, 0, 1}, {-1, 0, 0});
  addexpr('>', 2, {OP_PLUS, OP_VARIABLE, OP_CONSTANT}, {0, 0, 1}, {-1, 0, 0});
  ASSERT_EQ(TVKupdatemodel(m), 0);
  // Records are numbered in the order they were queued: 0 is the exponential, 1 the equation, 2
  // the inequality. For {0, 1.5, 0.5, 1} they are off by 0, |1.5 - 1| = 0.5 and 1 - 0.5 = 0.5, and
  // the tie goes to the lower index 1. Lowering x2 to 0.25 raises the last to 0.75.
  struct Case {
    const char *what;
    std::vector<double> x;
    double v;
    int at;
  } cases[] = {
      {"all hold", {0, 1, 2, 1}, 0, -1},
      {"two equal violations: the first", {0, 1.5, 0.5, 1}, 0.5, 1},
      {"the last is largest", {0, 1.5, 0.25, 1}, 0.75, 2},
      {"an unavailable argument", {1e101, 1.5, 0.5, 1}, 1e101, 0},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    double v = -1;
    // -1 is a real answer, meaning that no record is violated, so the starting value has to be
    // something else.
    int at = -5;
    ASSERT_EQ(maxnlconstrviol(model, k.x.data(), &v, &at), 0);
    EXPECT_EQ(v, k.v);
    EXPECT_EQ(at, k.at);
    // Cross-checks the maximum against the query for single records: none may exceed it, and the
    // record named must reach it exactly. If at is -1, v is 0 and this loop bounds the three
    // records by it.
    for (int i = 0; i < 3; i++) {
      double vi = -1;
      ASSERT_EQ(nlconstrviolation(model, i, k.x.data(), &vi), 0);
      EXPECT_LE(vi, v);
      if (i == k.at) {
        EXPECT_EQ(vi, v);
      }
    }
  }
  double out = 0;
  // Three records exist, so index 3 is the first one past the end.
  EXPECT_EQ(nlconstrviolation(model, 3, cases[0].x.data(), &out), TVK_ERROR_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(evalnlconstrfunc(model, -1, 0, 0.0, &out), TVK_ERROR_INDEX_OUT_OF_RANGE);
  // Record 1 is an expression and has no function of a single argument to evaluate, which is
  // reported as a bad argument and not as a bad index.
  EXPECT_EQ(evalnlconstrfunc(model, 1, 0, 0.0, &out), TVK_ERROR_INVALID_ARGUMENT);
  // Record 0 in mode 1 at x = 1 asks for the first derivative of e^x, which is e again.
  ASSERT_EQ(evalnlconstrfunc(model, 0, 1, 1.0, &out), 0);
  EXPECT_NEAR(out, E, 1e-12);
}

TEST_F(NlConstrModel, ResidualsOfEveryRecord) {
  NlConstrArgs none;
  ASSERT_EQ(queuenewnlconstr(model, nullptr, FT_LOG, '=', 3, 0, none), 0);
  addexpr('=', 1, {OP_PLUS, OP_VARIABLE, OP_CONSTANT}, {0, 0, 1}, {-1, 0, 0});
  // x2 = sqrt(-1): no value.
  addexpr('=', 2, {OP_SQRT, OP_CONSTANT}, {0, -1}, {-1, 0});
  ASSERT_EQ(TVKupdatemodel(m), 0);
  // One slot per record, in record order.
  double res[3];
  double work = 0;
  const double at1[] = {1, 5, 0, 2};
  nlconstrresiduals(model, at1, res, &work);
  EXPECT_NEAR(res[0], -2, 1e-12);  // ln 1 - 2
  EXPECT_EQ(res[1], -3);           // 1 + 1 - 5
  EXPECT_EQ(res[2], NL_UNDEFINED_RESIDUAL);
  EXPECT_EQ(work, 12);
  const double atneg[] = {-1, 0, 0, 0};
  // The work counter is optional and may be null. The equation after the undefined logarithm must
  // still get its own residual, here -1 + 1 - 0 = 0.
  nlconstrresiduals(model, atneg, res, nullptr);
  EXPECT_EQ(res[0], NL_UNDEFINED_RESIDUAL);
  EXPECT_EQ(res[1], 0);
}

// ---- Bounds ---------------------------------------------------------------------------

TEST_F(NlConstrEval, PropagationBySenseAndColumnType) {
  const double r10 = std::sqrt(10.0);
  // Bounds go in as yl to xu and must come out as wyl to wxu; infeasible rows leave the w columns
  // unused. With integer y in [0.2, 10], y rounds to [1, 10]. For y = x^2 this caps x at plus or
  // minus sqrt 10, but y <= x^2 only rules out the middle, |x| < 1, which an interval cannot
  // express, so x keeps [-10, 10].
  struct Case {
    const char *what;
    int type;
    double a;
    char sense;
    const char *types;  // resultant, argument; null: none
    double yl, yu, xl, xu;
    int infeasible;
    double wyl, wyu, wxl, wxu;
  } cases[] = {
      {"x^2 with integer y", FT_POW, 2, '=', "IC", 0.2, 10, -10, 10, 0, 1, 10, -r10, r10},
      {"y <= x^2 with integer y", FT_POW, 2, '<', "IC", 0.2, 10, -10, 10, 0, 1, 10, -10, 10},
      {"y >= x^2 with integer y", FT_POW, 2, '>', "IC", 0.2, 10, -10, 10, 0, 1, 10, -r10, r10},
      {"y <= e^x keeps the lower y", FT_EXP, 0, '<', nullptr, -5, 1, 0, 1, 0, -5, 1, 0, 1},
      {"y >= e^x lifts y, caps x", FT_EXP, 0, '>', nullptr, -5, 2, 0, 1, 0, 1, 2, 0, std::log(2.0)},
      {"y <= e^x needs x >= ln 2", FT_EXP, 0, '<', nullptr, 2, 5, -10, 10, 0, 2, 5, std::log(2.0), 10},
      {"integer x rounded in", FT_EXP, 0, '=', "CI", 2, 10, -10, 10, 0, 2, 10, 1, 2},
      {"integer x with no integer in range", FT_EXP, 0, '=', "CB", 2, 2.5, -10, 10, 1, 0, 0, 0, 0},
      {"semi-continuous columns are not rounded", FT_EXP, 0, '=', "SS", 2, 10, -10, 10, 0, 2, 10,
       std::log(2.0), std::log(10.0)},
      {"y above the top of e^x", FT_EXP, 0, '=', nullptr, 5, 6, 0, 1, 1, 0, 0, 0, 0},
      {"y below e^x only fails y >= e^x", FT_EXP, 0, '>', nullptr, -6, -5, 0, 1, 1, 0, 0, 0, 0},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    NlConstr *r = func(k.type, k.sense, k.a);
    // The call tightens bounds in place, so it works on copies of the table row. For the integer x
    // case, [ln 2, ln 10] rounds inward to [1, 2], and y stays at [2, 10]: the rounded x is not
    // fed back into y in the same call.
    double yl = k.yl, yu = k.yu, xl = k.xl, xu = k.xu;
    int inf = 0;
    ASSERT_EQ(propagatenlconstr(env, r, k.types, &yl, &yu, &xl, &xu, &inf), 0);
    EXPECT_EQ(inf, k.infeasible);
    // After an infeasible verdict the bounds carry no expected meaning and are not compared.
    if (k.infeasible) continue;
    EXPECT_NEAR(yl, k.wyl, 1e-7);
    EXPECT_NEAR(yu, k.wyu, 1e-7);
    EXPECT_NEAR(xl, k.wxl, 1e-7);
    EXPECT_NEAR(xu, k.wxu, 1e-7);
  }
  // An expression record changes nothing and clears the flag.
  NlConstr *g = plusone('=');
  double yl = -1, yu = 1, xl = -2, xu = 2;
  int inf = 1;
  ASSERT_EQ(propagatenlconstr(env, g, nullptr, &yl, &yu, &xl, &xu, &inf), 0);
  EXPECT_EQ(inf, 0);
  EXPECT_EQ(yl, -1);
  EXPECT_EQ(yu, 1);
  EXPECT_EQ(xl, -2);
  EXPECT_EQ(xu, 2);
}

// The verdict is 1 only if every point of the box satisfies the record, so one bad corner settles
// it: y up to 1.5 fails y <= e^x at x = 0, where e^x is 1. Arguments outside the domain count as
// failures under each sense, which is why "y <= sqrt x" on [-1, 4] gives 0 and on [0, 4] gives 1.
TEST_F(NlConstrEval, HoldsEverywhereInABox) {
  struct Case {
    const char *what;
    int type;
    double a;
    char sense;
    double yl, yu, xl, xu;
    int holds;
  } cases[] = {
      {"y <= e^x, e^x at least 1", FT_EXP, 0, '<', -5, 1, 0, 1, 1},
      {"y <= e^x, y up to 1.5", FT_EXP, 0, '<', -5, 1.5, 0, 1, 0},
      {"y >= e^x, y from e", FT_EXP, 0, '>', E, 5, 0, 1, 1},
      {"y >= e^x, y from 2", FT_EXP, 0, '>', 2, 5, 0, 1, 0},
      {"y = e^x needs a fixed y on a wide x", FT_EXP, 0, '=', 1, E, 0, 1, 0},
      {"y <= ln x, x all negative", FT_LOG, 0, '<', -5, 5, -3, -2, 0},
      {"y >= ln x, x all negative", FT_LOG, 0, '>', -5, 5, -3, -2, 0},
      {"y = ln x, x all negative", FT_LOG, 0, '=', -5, 5, -3, -2, 0},
      {"y <= sqrt x, some x negative", FT_POW, 0.5, '<', -5, 0, -1, 4, 0},
      {"y <= sqrt x, x non-negative", FT_POW, 0.5, '<', -5, 0, 0, 4, 1},
      {"fixed x: y >= x^2 from 4", FT_POW, 2, '>', 4, 9, 2, 2, 1},
      {"fixed x: y >= x^2 from 3.9", FT_POW, 2, '>', 3.9, 9, 2, 2, 0},
      {"fixed x and y on the graph", FT_EXP, 0, '=', 1, 1, 0, 0, 1},
      {"fixed x outside the log's domain", FT_LOG, 0, '<', -5, -4, -2, -2, 0},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    NlConstr *r = func(k.type, k.sense, k.a);
    const double lb[] = {k.yl, k.xl}, ub[] = {k.yu, k.xu};
    double work = 0;
    EXPECT_EQ(nlconstrfeasible(env, r, lb, ub, &work), k.holds);
    // The work charged is 4 whichever verdict comes out, and the same holds for the expression
    // record below.
    EXPECT_EQ(work, 4);
  }
  // This box contains y = 1e30 with x = -1e30, which breaks y <= x + 1, so 0 is the correct
  // verdict.
  const double lb[] = {-1e30, -1e30}, ub[] = {1e30, 1e30};
  double work = 0;
  EXPECT_EQ(nlconstrfeasible(env, plusone('<'), lb, ub, &work), 0);
  EXPECT_EQ(work, 4);
}

TEST_F(NlConstrEval, CanHoldInABox) {
  // Here a single satisfying point is enough. On x in [0, 1] the function stays in [1, e], so y in
  // [5, 6] is impossible for '=' and '<' but fine for '>'. For ln x on [-3, 2] just the positive
  // part matters: x from 1/e to 1 gives y in [-1, 0]. The signed power below 1 can hold nowhere,
  // matching its undefined residuals above.
  struct Case {
    const char *what;
    int type;
    double a;
    char sense;
    double yl, yu, xl, xu;
    int can;
  } cases[] = {
      {"y = e^x, y above its top", FT_EXP, 0, '=', 5, 6, 0, 1, 0},
      {"y = e^x, y within its range", FT_EXP, 0, '=', 2, 3, 0, 1, 1},
      {"y <= e^x, y above its top", FT_EXP, 0, '<', 5, 6, 0, 1, 0},
      {"y <= e^x, y below its bottom", FT_EXP, 0, '<', -6, -5, 0, 1, 1},
      {"y >= e^x, y below its bottom", FT_EXP, 0, '>', -6, -5, 0, 1, 0},
      {"y >= e^x, y above its top", FT_EXP, 0, '>', 5, 6, 0, 1, 1},
      {"y <= ln x, x all negative", FT_LOG, 0, '<', -5, 5, -3, -2, 0},
      {"y = ln x, x partly positive", FT_LOG, 0, '=', -1, 0, -3, 2, 1},
      {"signed power below 1", FT_SIGNPOW, 0.9, '=', -10, 10, 1, 2, 0},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    NlConstr *r = func(k.type, k.sense, k.a);
    const double lb[] = {k.yl, k.xl}, ub[] = {k.yu, k.xu};
    double work = 0;
    EXPECT_EQ(nlconstrcanhold(env, r, lb, ub, &work), k.can);
    EXPECT_EQ(work, 4);
  }
}

// ---- Inverse step ---------------------------------------------------------------------

TEST_F(NlConstrEval, InverseStep) {
  // step is the offset with f(current + step) = target, searched upward for direction 1, downward
  // for -1 and both ways for 0. Reaching e^2 from 1 needs x = 2, a step of 1. Reaching e^1.5 needs
  // x = 1.5, which an integer column cannot take, so found is 0 and the step is 0 as well.
  struct Case {
    const char *what;
    int type;
    double a;
    int direction;
    char xtype;
    double target, current;
    int found;
    double step;
  } cases[] = {
      {"exp to e^2 up, integer", FT_EXP, 0, 1, 'I', E * E, 1, 1, 1},
      {"exp to e^2 down, integer", FT_EXP, 0, -1, 'I', E * E, 1, 0, 0},
      {"exp to e^2 either way", FT_EXP, 0, 0, 'I', E * E, 1, 1, 1},
      {"exp to e^1.5, integer", FT_EXP, 0, 0, 'I', std::exp(1.5), 1, 0, 0},
      {"exp to e^1.5, continuous", FT_EXP, 0, 1, 'C', std::exp(1.5), 1, 1, 0.5},
      {"exp to a negative value", FT_EXP, 0, 0, 'C', -1, 1, 0, 0},
      {"log to 2 from 1", FT_LOG, 0, 1, 'C', 2, 1, 1, E * E - 1},
      {"cube to -8 from 1, down", FT_POW, 3, -1, 'I', -8, 1, 1, -3},
      {"polynomial", FT_POLY, 0, 0, 'C', 1, 0, 0, 0},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    // The coefficients {1, 0} make the polynomial f(x) = x, for which a step of 1 would reach the
    // target. The expected "not found" shows that polynomials get no inverse step at all.
    NlConstr *r = k.type == FT_POLY ? func(k.type, '=', 0, {1, 0}) : func(k.type, '=', k.a);
    int found = -1;
    const double step = nlconstrinvstep(r, k.direction, &found, k.xtype, k.target, k.current);
    EXPECT_EQ(found, k.found);
    EXPECT_NEAR(step, k.step, 1e-9);
  }
  int found = -1;
  EXPECT_EQ(nlconstrinvstep(plusone('='), 0, &found, 'C', 1, 0), 0);
  EXPECT_EQ(found, 0);
}

// ---- Enumeration ----------------------------------------------------------------------

struct Fn {
  const char *what;
  int type;
  double a;
  std::vector<double> coefs;
  // Reference value computed from the standard math functions, independently of the record under
  // test. It must describe the same function as type, a and coefs in its row, or the sampling
  // reports false contradictions.
  double (*f)(double);
  double domain;  // smallest x in the domain (-inf none); strict for logs
  // Decides whether x = 0 itself is allowed: the logarithms exclude it, the square root includes
  // it.
  bool strict;
};

double sq(double x) { return x * x; }
double cube(double x) { return x * x * x; }
// These wrappers give the overloaded std functions one plain double-to-double signature for the
// table. The trailing underscore keeps the names apart from float functions of the C library such
// as sqrtf.
double sqrtf_(double x) { return std::sqrt(x); }
double exp2_(double x) { return std::exp2(x); }
double log10_(double x) { return std::log10(x); }
double logistic(double x) { return 1 / (1 + std::exp(-x)); }
// Keeps the sign of x: -2 gives -4, where sq gives 4.
double signsq(double x) { return x < 0 ? -x * x : x * x; }
double poly(double x) { return x * x * x - 2 * x; }
double sinf_(double x) { return std::sin(x); }
double cosf_(double x) { return std::cos(x); }
double expf_(double x) { return std::exp(x); }
double logf_(double x) { return std::log(x); }

TEST_F(NlConstrEval, BoxVerdictsAgreeWithSampledPoints) {
  // Minus infinity as the domain limit makes the test x >= domain true for all sampled x.
  const double ninf = -HUGE_VAL;
  const Fn fns[] = {
      {"exp", FT_EXP, 0, {}, expf_, ninf, false},
      {"2^x", FT_EXPA, 2, {}, exp2_, ninf, false},
      {"log", FT_LOG, 0, {}, logf_, 0, true},
      {"log10", FT_LOGA, 10, {}, log10_, 0, true},
      {"x^2", FT_POW, 2, {}, sq, ninf, false},
      {"x^3", FT_POW, 3, {}, cube, ninf, false},
      {"sqrt", FT_POW, 0.5, {}, sqrtf_, 0, false},
      {"sin", FT_SIN, 0, {}, sinf_, ninf, false},
      {"cos", FT_COS, 0, {}, cosf_, ninf, false},
      {"logistic", FT_LOGISTIC, 0, {}, logistic, ninf, false},
      {"signed square", FT_SIGNPOW, 2, {}, signsq, ninf, false},
      {"x^3 - 2x", FT_POLY, 0, {1, 0, -2, 0}, poly, ninf, false},
  };
  const double tol = 1e-6;  // FeasibilityTol by default
  // The fixed seed repeats the same boxes on a given standard library. The functions share one
  // stream, so adding a row or a draw changes the boxes that come after it.
  std::mt19937 rng(20261231);
  std::uniform_real_distribution<double> u(0, 1);
  int implied = 0, impossible = 0, boxes = 0;
  for (const Fn &fn : fns) {
    for (char sense : {'<', '>', '='}) {
      NlConstr *r = func(fn.type, sense, fn.a, fn.coefs);
      for (int t = 0; t < 150; t++) {
        // Every fifth box has a fixed x. The product of two uniform draws favours narrow boxes,
        // with widths below 3, where verdicts of 1 are more likely.
        double xl = -4 + 8 * u(rng), xu = xl + (t % 5 == 0 ? 0 : 3 * u(rng) * u(rng));
        const double xm = xl + (xu - xl) * u(rng);
        const bool defined = fn.strict ? xm > 0 : xm >= fn.domain;
        // Centres y within 1.5 of the function at a random x of the box, so that the curve passes
        // near the box and the verdicts vary. If that x is outside the domain, the centre is taken
        // around 0.
        const double centre = (defined ? fn.f(xm) : 0) + 3 * (u(rng) - 0.5);
        // Every seventh box has a fixed y, which '=' needs in order to hold everywhere. When t is
        // a multiple of 35, x and y are both fixed.
        const double w = t % 7 == 0 ? 0 : 2 * u(rng) * u(rng);
        const double yl = centre - w, yu = centre + w;
        const double lb[] = {yl, xl}, ub[] = {yu, xu};
        const int holds = nlconstrfeasible(env, r, lb, ub, nullptr);
        const int can = nlconstrcanhold(env, r, lb, ub, nullptr);
        boxes++;
        // The counters rely on the verdicts being exactly 0 or 1.
        implied += holds;
        impossible += !can;
        // A box has at least one point, so a record that holds everywhere in it can also hold.
        EXPECT_FALSE(holds && !can) << fn.what << ' ' << sense << " holds everywhere yet cannot hold";
        // The first sampled point that contradicts a verdict, if any.
        bool failseen = false, holdseen = false;
        double fx = 0, fy = 0, hx = 0, hy = 0;
        // A grid of 41 by 9 points that includes the ends of both ranges; in a fixed column the
        // same value simply repeats.
        for (int i = 0; i <= 40; i++) {
          const double x = xl + (xu - xl) * i / 40.0;
          const bool inside = fn.strict ? x > 0 : x >= fn.domain;
          const double f = inside ? fn.f(x) : NAN;
          for (int j = 0; j <= 8; j++) {
            const double y = yl + (yu - yl) * j / 8.0;
            // How far y is from meeting the record (NaN outside the domain).
            const double gap = sense == '<' ? y - f : (sense == '>' ? f - y : std::fabs(y - f));
            // The negated comparison is deliberate in effect: a NaN gap makes gap <= limit false,
            // so a point outside the domain counts as a failure. Written as gap > limit, it would
            // slip through.
            if (!failseen && !(gap <= tol + 1e-9 * (1 + std::fabs(f)))) {
              failseen = true;
              fx = x, fy = y;
            }
            // Stricter than the failure test: a point counts as holding only with no gap at all,
            // and NaN does not qualify. Points missing the record by less than the tolerance
            // contradict neither verdict.
            if (!holdseen && gap <= 0) {
              holdseen = true;
              hx = x, hy = y;
            }
          }
        }
        // Samples can refute a verdict but not prove one, so the checks run one way: a claim of
        // "holds everywhere" needs no failing sample, and "impossible" needs no satisfying one. A
        // cautious answer, 0 for holds or 1 for can, is not challenged here.
        EXPECT_FALSE(holds && failseen) << fn.what << ' ' << sense << " said to hold on x [" << xl << ", " << xu
                                        << "] y [" << yl << ", " << yu << "] but fails at (" << fx << ", " << fy
                                        << ")";
        EXPECT_FALSE(!can && holdseen) << fn.what << ' ' << sense << " said impossible on x [" << xl << ", " << xu
                                       << "] y [" << yl << ", " << yu << "] but holds at (" << hx << ", " << hy
                                       << ")";
      }
    }
  }
  // The boxes reach both verdicts often enough for the check to bite.
  EXPECT_GT(implied, boxes / 50);
  EXPECT_GT(impossible, boxes / 50);
}

}  // namespace
