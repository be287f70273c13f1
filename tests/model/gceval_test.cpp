// Violations of general constraints at given points, the largest violation
// over a model, and the ranges of NORM resultants over variable bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "../runtime/failalloc.h"
#include "gcfixture.h"
#include "model/gceval.h"
#include "nonlinear/nlexpr.h"

namespace {

using namespace tvk;

// Compares constraint violations at fixed points with hand-worked values, first one constraint at
// a time and then as the maximum over a model, and finally checks the value ranges of weighted
// norms over variable boxes. In the table-driven test all entries go into one model, so entry i of
// the table is also constraint record i. Records can be read only once update() has run, so the
// fixture tests add constraints, update, and then evaluate. The PwlViolation and GcNormRange tests
// need no model and pass plain arrays of points or bounds.
struct GcEval : GcModel {
  double violation(int i, const std::vector<double> &x) {
    double v = -1;
    // The start value of -1 cannot be a violation, so a call that succeeds without writing its
    // output still fails the comparison in the caller. EXPECT is used because ASSERT cannot stand
    // in a function that returns a value.
    EXPECT_EQ(genconstrviolation(model()->env, rec(i), x.data(), pd()->lb, pd()->ub, &v), 0);
    return v;
  }
};

struct ViolationCase {
  const char *what;
  std::function<int(TVKmodel *)> add;
  std::vector<double> x;  // x0 .. x5
  double expected;
};

// Operand lists by column index: x1 and x2, or x1 to x3. The repeated 1 in PX makes the
// piecewise-linear function jump from 1 to 3 at x = 1, which the "jump" cases rely on.
const int V12[] = {1, 2}, V123[] = {1, 2, 3};
const double PX[] = {0, 1, 1, 2}, PY[] = {0, 1, 3, 4};

// The constant 3 competes as one more operand: at x0 = 2.5, x1 = 1, x2 = 2 the maximum is 3, which
// gives the violation 0.5.
int addmax(TVKmodel *m) { return TVKaddgenconstrMax(m, nullptr, 0, 2, V12, 3); }
int addmin(TVKmodel *m) { return TVKaddgenconstrMin(m, nullptr, 0, 2, V12, 3); }
int addand(TVKmodel *m) { return TVKaddgenconstrAnd(m, nullptr, 0, 2, V12); }
int addor(TVKmodel *m) { return TVKaddgenconstrOr(m, nullptr, 0, 2, V12); }
int addnorm(TVKmodel *m, double which) { return TVKaddgenconstrNorm(m, nullptr, 0, 3, V123, which); }
// x4 = binval implies x1 + 2 x2 sense 4.
int addind(TVKmodel *m, int binval, char sense) {
  const double val[] = {1, 2};
  return TVKaddgenconstrIndicator(m, nullptr, 4, binval, 2, V12, val, sense, 4);
}
// x0 = x1 x2 + 1.
int addnlproduct(TVKmodel *m) {
  // The tree is flattened with parents before children: PLUS is the root (-1), MULTIPLY and the
  // constant hang from node 0, and both variables hang from node 1. The data entry is a column
  // index for a variable and the value itself for the constant.
  const int op[] = {OP_PLUS, OP_MULTIPLY, OP_VARIABLE, OP_VARIABLE, OP_CONSTANT}, parent[] = {-1, 0, 1, 1, 0};
  const double data[] = {0, 0, 1, 2, 1};
  return TVKaddgenconstrNL(m, nullptr, 0, 5, op, data, parent);
}
// x0 = x1 / x2.
int addnlratio(TVKmodel *m) {
  // The order of the children decides the quotient: x1 comes first and is the numerator. With all
  // columns at 0 the ratio is 0/0 and has no value, which must be reported as 1e100.
  const int op[] = {OP_DIVIDE, OP_VARIABLE, OP_VARIABLE}, parent[] = {-1, 0, 0};
  const double data[] = {0, 1, 2};
  return TVKaddgenconstrNL(m, nullptr, 0, 3, op, data, parent);
}
// x2 = the PWL function of x1 through (0,0), (1,1), (1,3), (2,4).
int addpwl(TVKmodel *m) { return TVKaddgenconstrPWL(m, nullptr, 1, 2, 4, PX, PY); }

// Must stay above CASES, which reads it: objects of one source file that need run-time
// initialisation are initialised in the order of their definitions.
const double E = std::exp(1.0);

// Every value is worked out by hand from the relation of the kind.
const ViolationCase CASES[] = {
    {"max below the constant", addmax, {2.5, 1, 2}, 0.5},
    {"max at an operand", addmax, {4, 5, 2}, 1},
    {"min at an operand", addmin, {2.5, 1, 2}, 1.5},
    {"min at the constant", addmin, {2, 4, 5}, 1},
    {"abs", [](TVKmodel *m) { return TVKaddgenconstrAbs(m, nullptr, 0, 1); }, {1.5, -2}, 0.5},
    {"and of fractions", addand, {1, 0.7, 0.9}, 0.3},
    {"and capped at 1", addand, {0.5, 1.5, 2}, 0.5},
    {"or of fractions", addor, {1, 0.2, 0.4}, 0.6},
    {"or floored at 0", addor, {0.1, -0.5, -0.2}, 0.1},
    {"norm 0 counts 1e-6 as zero", [](TVKmodel *m) { return addnorm(m, 0); }, {1, 1e-6, -3, 0.5}, 1},
    {"norm 1", [](TVKmodel *m) { return addnorm(m, 1); }, {1, 1e-6, -3, 0.5}, 2.500001},
    {"norm 2", [](TVKmodel *m) { return addnorm(m, 2); }, {6, 3, 4, 0}, 1},
    {"norm inf", [](TVKmodel *m) { return addnorm(m, 1e100); }, {6, 3, -4, 0}, 2},
    {"indicator off at 0.4", [](TVKmodel *m) { return addind(m, 1, '<'); }, {0, 10, 10, 0, 0.4}, 0},
    {"indicator on at 0.6, '<' violated", [](TVKmodel *m) { return addind(m, 1, '<'); }, {0, 2, 2, 0, 0.6}, 2},
    {"indicator on, '<' slack", [](TVKmodel *m) { return addind(m, 1, '<'); }, {0, 1, 1, 0, 1}, 0},
    {"indicator binval 0 on at 0.4", [](TVKmodel *m) { return addind(m, 0, '>'); }, {0, 1, 1, 0, 0.4}, 1},
    {"indicator binval 0 off at 0.6", [](TVKmodel *m) { return addind(m, 0, '>'); }, {0, 1, 1, 0, 0.6}, 0},
    {"indicator '='", [](TVKmodel *m) { return addind(m, 1, '='); }, {0, 3, 1, 0, 1}, 1},
    {"nl expression", addnlproduct, {5, 2, 3}, 2},
    {"nl without a value", addnlratio, {0, 0, 0}, 1e100},
    {"pwl low end of the jump", addpwl, {0, 1, 1}, 0},
    {"pwl high end of the jump", addpwl, {0, 1, 3}, 0},
    {"pwl inside the jump", addpwl, {0, 1, 2}, 1},
    {"pwl on a piece", addpwl, {0, 0.5, 0}, 0.5},
    {"pwl after the last point", addpwl, {0, 3, 5}, 0},
    {"pwl before the first point", addpwl, {0, -1, 0}, 1},
    {"pow, horizontal gap", [](TVKmodel *m) { return TVKaddgenconstrPow(m, nullptr, 1, 0, 2, nullptr); }, {4, 3}, 1},
    {"exp, horizontal gap", [](TVKmodel *m) { return TVKaddgenconstrExp(m, nullptr, 1, 0, nullptr); }, {2, 0},
     std::log(2.0)},
    // Piece options shape the approximation, not the measure.
    {"exp with piece options",
     [](TVKmodel *m) {
       return TVKaddgenconstrExp(m, nullptr, 1, 0, "FuncPieces=-1 FuncPieceError=0.5 FuncNonlinear=1");
     },
     {2, 0}, std::log(2.0)},
    {"log, vertical gap", [](TVKmodel *m) { return TVKaddgenconstrLog(m, nullptr, 1, 0, nullptr); }, {0, E}, 1},
    {"poly, distance to the line y = 2x",
     [](TVKmodel *m) {
       // Coefficients run from the highest power down, so this is 2x + 0. At x = 0, y = 1 the
       // vertical gap is 1 and the horizontal one 0.5, but the expected value is the shorter
       // perpendicular distance 1/sqrt(5), about 0.447.
       const double p[] = {2, 0};
       return TVKaddgenconstrPoly(m, nullptr, 1, 0, 2, p, nullptr);
     },
     {1, 0}, 1 / std::sqrt(5.0)},
    {"sin satisfied", [](TVKmodel *m) { return TVKaddgenconstrSin(m, nullptr, 1, 0, nullptr); }, {0.5, std::asin(0.5)},
     0},
};

TEST_F(GcEval, EveryKindAtHandMadePoints) {
  // The points in CASES stay within [-10, 10], so no distance to a variable bound is added to the
  // expected values.
  make(6, std::vector<double>(6, -10), std::vector<double>(6, 10));
  for (const ViolationCase &c : CASES) ASSERT_EQ(c.add(hm), 0) << c.what;
  update();
  // The loop below pairs record i with CASES[i], so the counts must agree before it starts.
  ASSERT_EQ(numgen(), static_cast<int>(std::size(CASES)));
  for (int i = 0; i < numgen(); i++) {
    std::vector<double> x = CASES[i].x;
    // Cases list only the leading columns they use; the rest are filled with 0 because the
    // evaluation gets a pointer to six values.
    x.resize(6, 0.0);
    EXPECT_NEAR(violation(i, x), CASES[i].expected, 1e-9) << CASES[i].what;
  }
}

TEST_F(GcEval, NormOfAnotherKindIsZero) {
  make(4);
  ASSERT_EQ(addnorm(hm, 2), 0);
  update();
  // The kind is overwritten in the stored record after the update. A 2-norm would give |1.5 -
  // sqrt(3)|, about 0.23, so the expected 1.5 shows that the operands are ignored.
  rec(0)->which = 3;  // no norm of that kind exists: the resultant should be 0
  EXPECT_EQ(violation(0, {1.5, 1, 1, 1}), 1.5);
}

TEST_F(GcEval, PwlArgumentIsClampedToItsBounds) {
  // Upper bound 5 of x1: the last piece continues; upper bound 2: the
  // distance to the bound counts on top. The bounds are the problem data's.
  make(3, {-10, -10, -10}, {10, 5, 10});
  ASSERT_EQ(addpwl(hm), 0);
  update();
  EXPECT_EQ(violation(0, {0, 3, 5}), 0);
  // The helper passes the bound arrays of the problem data on each call, so this takes effect
  // without another update. x1 = 3 is now clamped to 2, where the function is 4: y = 4 leaves only
  // the distance 1 to the bound, and y = 5 adds a gap of 1.
  pd()->ub[1] = 2;
  EXPECT_EQ(violation(0, {0, 3, 4}), 1);
  EXPECT_EQ(violation(0, {0, 3, 5}), 2);
  pd()->lb[1] = 0.5;
  // x = 0 lies 0.5 below the bound; at 0.5 the function is 0.5.
  EXPECT_EQ(violation(0, {0, 0, 0.5}), 0.5);
  // An argument that is not a number does not pass as satisfied.
  EXPECT_EQ(violation(0, {0, NAN, 0.5}), 1e100);
}

TEST(PwlViolation, JumpsAtTheEndsAndInside) {
  struct Case {
    const char *what;
    std::vector<double> x, y;
    double u, yv, expected;
  };
  // Close enough to x = 1 for both ends of the jump to be accepted: y = 3 gives 0, while y = 1 is
  // still measured against the piece and gives 1e-7. A piece only 5e-7 wide is treated as a jump
  // too, so y = 2 lies 1 from the nearer end instead of 0.2 from the interpolated 1.8.
  const double tiny = 1e-7;
  const Case cases[] = {
      {"first piece a jump, left of it", {0, 0, 1}, {0, 2, 3}, -1, 1.5, 0.5},
      {"last piece a jump, right of it", {0, 1, 1}, {0, 1, 3}, 2, 2.5, 0.5},
      {"just left of a jump takes its far end", {0, 1, 1, 2}, {0, 1, 3, 4}, 1 - tiny, 3, 0},
      {"just left of a jump, near end", {0, 1, 1, 2}, {0, 1, 3, 4}, 1 - tiny, 1, tiny},
      {"three points at one x, first", {0, 1, 1, 1, 2}, {0, 1, 2, 3, 4}, 1, 1, 0},
      {"three points at one x, middle", {0, 1, 1, 1, 2}, {0, 1, 2, 3, 4}, 1, 2, 0},
      {"three points at one x, between", {0, 1, 1, 1, 2}, {0, 1, 2, 3, 4}, 1, 1.25, 0.25},
      {"inside a narrow piece", {0, 1, 1 + 5e-7, 2}, {0, 1, 3, 4}, 1 + 2e-7, 2, 1},
      {"inside a narrow piece at an end", {0, 1, 1 + 5e-7, 2}, {0, 1, 3, 4}, 1 + 2e-7, 3, 0},
      {"a single point", {2}, {7}, 5, 4, 3},
  };
  for (const Case &c : cases) {
    int t = static_cast<int>(c.x.size());
    EXPECT_NEAR(pwlviolation(t, c.x.data(), c.y.data(), c.u, c.yv, -10, 10), c.expected, 1e-12) << c.what;
  }
}

TEST_F(GcEval, LargestViolationKeepsTheEarliestIndex) {
  make(3, std::vector<double>(3, -10), std::vector<double>(3, 10));
  ASSERT_EQ(TVKaddgenconstrAbs(hm, nullptr, 0, 1), 0);  // |x0 - |x1||
  ASSERT_EQ(addmax(hm), 0);                              // |x0 - max(x1, x2, 3)|
  ASSERT_EQ(addor(hm), 0);                               // |x0 - max(0, x1, x2)|
  update();
  struct Case {
    std::vector<double> x;
    double largest;
    int at;
  };
  const Case cases[] = {
      {{3, 3, 0}, 0, -1},   // 0, 0, 0: nothing violated
      {{3, 1, 3}, 2, 0},    // 2, 0, 0
      {{1, -1, 0}, 2, 1},   // 0, 2, 1
      {{3, -3, -1}, 3, 2},  // 0, 0, 3
      {{1, 3, 0}, 2, 0},    // 2, 2, 2: the first of a tie
      {{3, 3, 5}, 2, 1},    // 0, 2, 2
  };
  for (const Case &c : cases) {
    double v = -1;
    // Neither -1 nor a valid index, so an index that is left unwritten is noticed. The tie case
    // with violations 2, 2, 2 expects 0, so a later equal violation must not replace an earlier
    // one.
    int at = 7;
    ASSERT_EQ(maxgenconstrviolation(model(), c.x.data(), &v, &at), 0);
    EXPECT_EQ(v, c.largest) << c.x[0] << " " << c.x[1] << " " << c.x[2];
    EXPECT_EQ(at, c.at) << c.x[0] << " " << c.x[1] << " " << c.x[2];
  }
  double v = -1;
  ASSERT_EQ(maxgenconstrviolation(model(), cases[3].x.data(), &v, nullptr), 0);  // the index is optional
  EXPECT_EQ(v, 3);
}

TEST_F(GcEval, PwlUsesTheProblemDataBounds) {
  make(3, {-10, -10, -10}, {10, 2, 10});
  ASSERT_EQ(addpwl(hm), 0);
  update();
  const double x[] = {0, 3, 4};
  double v = -1;
  int at = -2;
  ASSERT_EQ(maxgenconstrviolation(model(), x, &v, &at), 0);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(at, 0);
}

TEST_F(GcEval, ExpressionEvaluationFailureIsReturned) {
  make(3);
  ASSERT_EQ(addnlproduct(hm), 0);
  update();
  tvktest::FailEnv failing;
  int live = failing.alloc.live;
  // With no allocations remaining, evaluating the expression has to fail. The live count taken
  // before must be unchanged afterwards, so the error path may not leak.
  failing.alloc.remaining = 0;
  const double x[] = {5, 2, 3};
  double v = -1;
  EXPECT_EQ(genconstrviolation(failing.env, rec(0), x, pd()->lb, pd()->ub, &v), TVK_ERROR_OUT_OF_MEMORY);
  EXPECT_EQ(failing.alloc.live, live);
}

// Norm ranges.

TEST(GcNormRange, WeightedRangesOverBoxes) {
  // Columns: [-2, 1], [1, 3], [-4, -2], [0, 0], [-1e30, 1e30].
  const double lb[] = {-2, 1, -4, 0, -1e30}, ub[] = {1, 3, -2, 0, 1e30};
  const int all[] = {0, 1, 2, 3};
  const double w[] = {1, 2, 0.5, 3};
  double lo = -7, hi = -7;
  const int first[] = {0};
  gcnorm1range(lb, ub, 1, first, w, &lo, &hi);
  // [-2, 1] contains 0, so the smallest absolute value is 0 and the largest is 2.
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 2);
  // m = 0, 1, 2, 0 and M = 2, 3, 4, 0.
  gcnorm1range(lb, ub, 4, all, w, &lo, &hi);
  EXPECT_EQ(lo, 0 + 2 * 1 + 0.5 * 2);
  EXPECT_EQ(hi, 2 + 2 * 3 + 0.5 * 4);
  gcnorm2range(lb, ub, 4, all, w, &lo, &hi);
  // Weights multiply the squares and are not squared themselves: sqrt(2*1 + 0.5*4) = 2 below and
  // sqrt(4 + 18 + 8) = sqrt(30) above.
  EXPECT_DOUBLE_EQ(lo, std::sqrt(2 * 1 + 0.5 * 4));
  EXPECT_DOUBLE_EQ(hi, std::sqrt(4 + 2 * 9 + 0.5 * 16));
  gcnorminfrange(lb, ub, 4, all, &lo, &hi);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 4);
  // No weights: all 1.
  gcnorm1range(lb, ub, 4, all, nullptr, &lo, &hi);
  EXPECT_EQ(lo, 3);
  EXPECT_EQ(hi, 9);
}

TEST(GcNormRange, UnboundedAndEmpty) {
  const double lb[] = {-1e30, 1}, ub[] = {1e30, 2};
  const int both[] = {0, 1};
  double lo = -7, hi = -7;
  gcnorm2range(lb, ub, 2, both, nullptr, &lo, &hi);
  // The free column adds 0 to the lower end and [1, 2] adds 1. The upper end has to come back as
  // the infinity value 1e30, not as something larger.
  EXPECT_EQ(lo, 1);
  EXPECT_EQ(hi, 1e30);
  gcnorm1range(lb, ub, 2, both, nullptr, &lo, &hi);
  EXPECT_EQ(lo, 1);
  EXPECT_EQ(hi, 1e30);
  gcnorminfrange(lb, ub, 2, both, &lo, &hi);
  EXPECT_EQ(hi, 1e30);
  // An empty norm, including one with a negative count, has the range [0, 0]. Resetting both
  // outputs to -7 proves that they are written.
  for (int n : {0, -1}) {
    lo = hi = -7;
    gcnorm1range(lb, ub, n, both, nullptr, &lo, &hi);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 0);
    lo = hi = -7;
    gcnorm0range(nullptr, lb, ub, n, both, nullptr, &lo, &hi);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 0);
  }
}

TEST(GcNormRange, ZeroNormUsesTheIntegralityTolerance) {
  tvk::Env *env = nullptr;
  ASSERT_EQ(tvk::envrecordnew(&env, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  env->IntFeasTol = 0.1;
  // Surely nonzero: [0.2, 1], [-1, -0.2]; may be nonzero: [-1, 0], [0, 0.2];
  // zero within the tolerance: [-0.05, 0.05].
  const double lb[] = {0.2, -1, -1, 0, -0.05}, ub[] = {1, -0.2, 0, 0.2, 0.05};
  const int all[] = {0, 1, 2, 3, 4};
  // Powers of two make the sum name the columns: 3 = 1 + 2 are the surely nonzero ones, 15 adds 4
  // and 8 for those that may be nonzero, and 31 also includes the last column.
  const double w[] = {1, 2, 4, 8, 16};
  double lo = -7, hi = -7;
  gcnorm0range(env, lb, ub, 5, all, w, &lo, &hi);
  EXPECT_EQ(lo, 3);
  EXPECT_EQ(hi, 15);
  // With the default tolerance of 1e-5 the last column may be nonzero too.
  gcnorm0range(nullptr, lb, ub, 5, all, w, &lo, &hi);
  EXPECT_EQ(lo, 3);
  EXPECT_EQ(hi, 31);
  tvk::envrecordfree(&env);
}

}  // namespace
