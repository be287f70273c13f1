// Expression arrays: the opcode table, validation, evaluation, the
// nonlinear-term count and the domain checks.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "env/env.h"
#include "nonlinear/nlexpr.h"
#include "torvek_c.h"

namespace {

using namespace tvk;

// An expression written node by node: (opcode, data, parent).
struct Expr {
  // Three parallel arrays with one entry per node. A node is known by its index, so parent holds
  // the index of another entry, or -1 for the root.
  std::vector<int32_t> op;
  std::vector<double> data;
  std::vector<int32_t> parent;
  // The opcode is a plain int, so a test can also write codes that the table has no name for, such
  // as the 25 in ChildCountsAndPreOrder. Nothing is checked here; malformed trees are built on
  // purpose.
  Expr(std::initializer_list<std::tuple<int, double, int>> nodes) {
    for (auto [o, d, p] : nodes) {
      op.push_back(o);
      data.push_back(d);
      parent.push_back(p);
    }
  }
  int n() const { return static_cast<int>(op.size()); }
};

// Evaluates with caller scratch, checking that the child counters come
// back zeroed.
double eval(const Expr &e, const std::vector<double> &x, std::vector<double> *nodevalues = nullptr) {
  // Both scratch arrays need one entry per node. The counters go in as zeros because evalexprnodes
  // expects them that way and hands them back that way, while evalnlexprbuf clears them itself.
  std::vector<double> stack(e.n());
  std::vector<int32_t> counts(e.n(), 0);
  // No test expects this start value, so a call that leaves v unwritten fails its comparison.
  double v = -12345;
  if (nodevalues) nodevalues->assign(e.n(), 0.0);
  evalexprnodes(e.n(), e.op.data(), e.data.data(), e.parent.data(), x.data(), &v, stack.data(), counts.data(),
                nodevalues ? nodevalues->data() : nullptr, nullptr);
  // EXPECT and not ASSERT: the fatal form returns without a value and would not compile in a
  // function that returns double.
  for (int32_t c : counts) EXPECT_EQ(c, 0);
  return v;
}

TEST(Opcodes, TableNamesAndArgumentRanges) {
  EXPECT_EQ(numopcodes(), 20);
  EXPECT_STREQ(opcodename(0), "CONSTANT");
  EXPECT_STREQ(opcodename(2), "PLUS");
  EXPECT_STREQ(opcodename(19), "SIGNPOW");
  // Names end at code 19, so 20 and -1 are the first codes outside either end. applyopcode still
  // computes codes 20 to 22, as OperatorValuesAndClamps shows.
  EXPECT_EQ(opcodename(20), nullptr);
  EXPECT_EQ(opcodename(-1), nullptr);
  EXPECT_EQ(opcodefromname("PLUS"), 2);
  EXPECT_EQ(opcodefromname("plus"), -1);
  EXPECT_EQ(opcodefromname("LOG10"), 16);
  // LOG1 is a prefix of LOG10 and an extension of LOG, so the lookup has to compare whole names.
  EXPECT_EQ(opcodefromname("LOG1"), -1);
  EXPECT_EQ(opcodefromname(nullptr), -1);
  // The round trip also proves that the names differ: two codes with one name would both map to
  // the same index, and one of them would fail.
  for (int i = 0; i < 20; i++) EXPECT_EQ(opcodefromname(opcodename(i)), i);
  // A sum may have no children at all, which matches the value 0 that an empty PLUS gets in
  // ExampleAndArgumentOrder.
  EXPECT_EQ(opcodelookup[OP_PLUS].minargs, 0);
  EXPECT_EQ(opcodelookup[OP_PLUS].maxargs, 2000000000);
  EXPECT_EQ(opcodelookup[OP_MINUS].minargs, 2);
  EXPECT_EQ(opcodelookup[OP_MINUS].maxargs, 2);
  EXPECT_EQ(opcodelookup[OP_SQRT].maxargs, 1);
  EXPECT_STREQ(opcodelookup[OP_POW].print, " ^ ");
  EXPECT_STREQ(opcodelookup[OP_SQUARE].print, "sqr");
}

TEST(ExprEval, ExampleAndArgumentOrder) {
  // x0 * sin(x1) + 2
  Expr e{{OP_PLUS, 0, -1}, {OP_MULTIPLY, 0, 0}, {OP_VARIABLE, 0, 1}, {OP_SIN, 0, 1}, {OP_VARIABLE, 1, 3},
         {OP_CONSTANT, 2, 0}};
  std::vector<double> nodes;
  // With x0 = 3 and x1 = pi/2 the sine is 1, the product 3 and the sum 5. The node values are
  // indexed like the expression, so entry 1 is the product and entry 3 the sine.
  EXPECT_DOUBLE_EQ(eval(e, {3, M_PI / 2}, &nodes), 5.0);
  EXPECT_DOUBLE_EQ(nodes[1], 3.0);
  EXPECT_DOUBLE_EQ(nodes[3], 1.0);
  // Children in argument order: x0 - x1, x0 / x1, x0 ^ x1, with a
  // variable index held as a fractional double.
  const std::vector<std::pair<int, double>> ordered = {{OP_MINUS, 2.0}, {OP_DIVIDE, 5.0 / 3}, {OP_POW, 125.0}};
  // These operators are not symmetric: with x = (5, 3) swapped arguments would give -2, 0.6 and
  // 243 instead of 2, 5/3 and 125.
  for (auto [op, expected] : ordered) {
    // The index 0.9 must be cut to column 0. Rounding it would read x1 and turn the difference
    // into 3 - 3 = 0.
    Expr b{{op, 0, -1}, {OP_VARIABLE, 0.9, 0}, {OP_VARIABLE, 1, 0}};
    EXPECT_DOUBLE_EQ(eval(b, {5, 3}), expected) << op;
  }
  // A node without children gives the neutral element of its operation, 0 for a sum and 1 for a
  // product; a product of one child is that child.
  Expr empty_plus{{OP_PLUS, 0, -1}};
  Expr empty_times{{OP_MULTIPLY, 0, -1}};
  Expr single{{OP_MULTIPLY, 0, -1}, {OP_CONSTANT, 7, 0}};
  EXPECT_EQ(eval(empty_plus, {}), 0.0);
  EXPECT_EQ(eval(empty_times, {}), 1.0);
  EXPECT_EQ(eval(single, {}), 7.0);
}

TEST(ExprEval, OperatorValuesAndClamps) {
  struct Case {
    int code;
    std::vector<double> args;
    double expected;
  };
  // The table mixes plain values with the limits. Tiny negative arguments of the square root and
  // the power count as 0, the exponential stops growing at argument 100, log(0) is -1e100, and the
  // logistic is exactly 1 or 0 at 31 and -31. A variable gives 0 because applyopcode receives no
  // column values.
  const Case cases[] = {
      {OP_PLUS, {1, 2, 3}, 6},          {OP_MULTIPLY, {2, 3, 4}, 24},  {OP_UMINUS, {4}, -4},
      {OP_SQUARE, {-3}, 9},             {OP_SQRT, {-1e-14}, 0},        {OP_SQRT, {16}, 4},
      {OP_POW, {-1e-14, 0.5}, 0},       {OP_POW, {-2, 3}, -8},         {OP_EXP, {1000}, std::exp(100.0)},
      {OP_LOG, {0}, -1e100},            {OP_LOG2, {8}, 3},             {OP_LOG10, {1000}, 3},
      {OP_LOGISTIC, {31}, 1},           {OP_LOGISTIC, {-31}, 0},       {OP_TANH, {0}, 0},
      {OP_SIGNPOW, {-2, 2}, -4},        {OP_COS, {0}, 1},              {OP_TAN, {0}, 0},
      {20, {2, 5}, 32},                 {21, {3, 2}, 9},               {22, {3, 2}, 0},
      {OP_VARIABLE, {3}, 0},            {OP_DIVIDE, {1, 4}, 0.25},
  };
  for (const Case &c : cases) {
    // The arguments are copied since applyopcode takes a writable array and may store a clamped
    // value in it, while the cases are const.
    std::vector<double> args = c.args;
    EXPECT_DOUBLE_EQ(applyopcode(c.code, static_cast<int>(args.size()), args.data()), c.expected) << c.code;
  }
  std::vector<double> arg = {-1e-14};
  applyopcode(OP_SQRT, 1, arg.data());
  EXPECT_EQ(arg[0], 0.0);  // the clamp is written back
  // A negative base with a fractional exponent is NaN, not the real cube root -2; only a tiny
  // negative base is clamped.
  std::vector<double> negbase = {-8, 1.0 / 3};
  EXPECT_TRUE(std::isnan(applyopcode(OP_POW, 2, negbase.data())));
  std::vector<double> neglog = {-1};
  EXPECT_TRUE(std::isnan(applyopcode(OP_LOG, 1, neglog.data())));
}

TEST(ExprEval, NaNNodesAndUndefinedColumns) {
  // The argument -1e-12 is already too negative for the clamp that turns -1e-14 into 0, so the
  // root is NaN.
  Expr root{{OP_SQRT, 0, -1}, {OP_CONSTANT, -1e-12, 0}};
  std::vector<double> nodes;
  EXPECT_TRUE(std::isnan(eval(root, {}, &nodes)));
  // The two outputs differ for a NaN: the returned value is NaN itself, while the node array
  // records NL_UNDEFINED.
  EXPECT_EQ(nodes[0], NL_UNDEFINED);
  EXPECT_EQ(nodes[1], -1e-12);
  // A column without a value anywhere in the expression: the whole value is
  // undefined and the counters are zero again (checked by eval).
  Expr e{{OP_PLUS, 0, -1}, {OP_VARIABLE, 0, 0}, {OP_MULTIPLY, 0, 0}, {OP_VARIABLE, 1, 2}, {OP_CONSTANT, 2, 2}};
  EXPECT_EQ(eval(e, {1, NL_UNDEFINED}), NL_UNDEFINED);
  // Here the missing column is the first variable, and in the call above it sits inside the
  // product, so both a shallow and a nested position are covered.
  EXPECT_EQ(eval(e, {NL_UNDEFINED, 1}), NL_UNDEFINED);
  // With both columns defined the same expression gives 1 + 4 * 2 = 9.
  EXPECT_DOUBLE_EQ(eval(e, {1, 4}), 9.0);
}

TEST(ExprEval, AllocatingAndBufferForms) {
  Expr e{{OP_MINUS, 0, -1}, {OP_VARIABLE, 1, 0}, {OP_EXP, 0, 0}, {OP_VARIABLE, 0, 2}};
  const double x[] = {0, 10};
  double v = 0;
  // No environment is needed for this call. The expression is x1 - exp(x0), so x = (0, 10) gives
  // 10 - 1 = 9 in both forms.
  ASSERT_EQ(evalnlexpr(nullptr, e.n(), e.op.data(), e.data.data(), e.parent.data(), x, &v, nullptr), 0);
  EXPECT_DOUBLE_EQ(v, 9.0);
  std::vector<double> stack(4);
  std::vector<int32_t> dirty(4, 7);  // the buffer form zeroes the counters first
  evalnlexprbuf(e.n(), e.op.data(), e.data.data(), e.parent.data(), x, &v, stack.data(), dirty.data());
  EXPECT_DOUBLE_EQ(v, 9.0);
  for (int32_t c : dirty) EXPECT_EQ(c, 0);
  std::vector<int32_t> counts(4, 0);
  // Starting at 1 and not 0 shows that the call adds to the work counter and does not overwrite
  // it; the four nodes cost 6.2 each.
  double work = 1.0;
  evalexprnodes(e.n(), e.op.data(), e.data.data(), e.parent.data(), x, &v, stack.data(), counts.data(), nullptr,
                &work);
  EXPECT_DOUBLE_EQ(work, 1.0 + 4 * 6.2);
}

TEST(ExprValidate, ChildCountsAndPreOrder) {
  // A valid array is in pre-order: a node's whole subtree comes before its next sibling, so the
  // SIN at index 3 is followed at once by its argument at index 4.
  Expr good{{OP_PLUS, 0, -1}, {OP_MULTIPLY, 0, 0}, {OP_VARIABLE, 0, 1}, {OP_SIN, 0, 1}, {OP_VARIABLE, 1, 3},
            {OP_CONSTANT, 2, 0}};
  EXPECT_EQ(validateexpr(nullptr, good.n(), good.op.data(), good.parent.data()), 0);
  // The SIN's argument follows its sibling instead of the SIN.
  Expr sibling{{OP_MINUS, 0, -1}, {OP_SIN, 0, 0}, {OP_VARIABLE, 0, 0}, {OP_VARIABLE, 1, 1}};
  // The child counts fit (two for MINUS, one for SIN) and both parents precede their children, so
  // the refusal rests on the order alone.
  EXPECT_EQ(validateexpr(nullptr, sibling.n(), sibling.op.data(), sibling.parent.data()), TVK_ERROR_INVALID_ARGUMENT);
  // MINUS takes exactly two arguments, so a third child is refused, although a PLUS or MULTIPLY
  // could hold it.
  Expr three{{OP_MINUS, 0, -1}, {OP_CONSTANT, 1, 0}, {OP_CONSTANT, 2, 0}, {OP_CONSTANT, 3, 0}};
  EXPECT_EQ(validateexpr(nullptr, three.n(), three.op.data(), three.parent.data()), TVK_ERROR_INVALID_ARGUMENT);
  // Having too few children is refused as well: SIN needs its argument, unlike a PLUS, which may
  // be empty.
  Expr bare_sin{{OP_SIN, 0, -1}};
  EXPECT_EQ(validateexpr(nullptr, bare_sin.n(), bare_sin.op.data(), bare_sin.parent.data()),
            TVK_ERROR_INVALID_ARGUMENT);
  // A constant is a leaf and cannot be anybody's parent.
  Expr leaf_with_child{{OP_CONSTANT, 1, -1}, {OP_CONSTANT, 2, 0}};
  EXPECT_EQ(validateexpr(nullptr, leaf_with_child.n(), leaf_with_child.op.data(), leaf_with_child.parent.data()),
            TVK_ERROR_INVALID_ARGUMENT);
  Expr badcode{{OP_UMINUS, 0, -1}, {25, 0, 0}};
  EXPECT_EQ(validateexpr(nullptr, badcode.n(), badcode.op.data(), badcode.parent.data()), TVK_ERROR_INVALID_ARGUMENT);
  // Node 1 names itself as its parent. A parent index has to be smaller than the index of the
  // node.
  Expr forward{{OP_UMINUS, 0, -1}, {OP_CONSTANT, 1, 1}};
  EXPECT_EQ(validateexpr(nullptr, forward.n(), forward.op.data(), forward.parent.data()), TVK_ERROR_INVALID_ARGUMENT);
  // Length 0 passes, and the arrays may then be null. Building an expression object is stricter
  // and refuses empty input.
  EXPECT_EQ(validateexpr(nullptr, 0, nullptr, nullptr), 0);
}

TEST(ExprValidate, SignpowExponentMustBeAConstantOfAtLeastOne) {
  TVKenv *h = nullptr;
  // An environment that was not started is enough here, since the test only needs a place for the
  // error message.
  ASSERT_EQ(TVKemptyenv(&h), 0);
  Env *env = reinterpret_cast<Env *>(h);
  auto check = [&](int exponentop, double value) {
    // The SIGNPOW sits below a PLUS, so the check must look at inner nodes too. The exponent is
    // its second child, node 3.
    Expr e{{OP_PLUS, 0, -1}, {OP_SIGNPOW, 0, 0}, {OP_VARIABLE, 0, 1}, {exponentop, value, 1}};
    return checksignpowexpr(env, e.n(), e.op.data(), e.data.data(), e.parent.data());
  };
  EXPECT_EQ(check(OP_CONSTANT, 2), 0);
  EXPECT_EQ(check(OP_CONSTANT, 1), 0);
  // A NaN is not less than 1, and the check lets it through.
  EXPECT_EQ(check(OP_CONSTANT, std::nan("")), 0);
  EXPECT_EQ(check(OP_CONSTANT, 0.5), TVK_ERROR_NOT_SUPPORTED);
  EXPECT_STREQ(TVKgeterrormsg(h), "In a nonlinear expression SIGNPOW exponent should be a constant >= 1");
  // The data value 1 would be a valid exponent, but the opcode decides: a variable is refused
  // whatever its data holds.
  EXPECT_EQ(check(OP_VARIABLE, 1), TVK_ERROR_NOT_SUPPORTED);
  TVKfreeenv(h);
}

// A product counts one less than the number of its variable factors, and constants do not count.
// So x0 * x1 * 3 gives 1, and exp(x0) + x1 * x2 * x3 gives 1 + 2 = 3. Sums add nothing of their
// own.
TEST(ExprTerms, CountsNonlinearTerms) {
  auto count = [](const Expr &e) {
    int64_t c = -1;
    // The data array is not passed, so the count depends on opcodes and structure alone, never on
    // the value of a constant.
    EXPECT_EQ(countnlterms(nullptr, e.n(), e.op.data(), e.parent.data(), &c), 0);
    return c;
  };
  // x0 * x1 * 3
  EXPECT_EQ(count({{OP_MULTIPLY, 0, -1}, {OP_VARIABLE, 0, 0}, {OP_VARIABLE, 1, 0}, {OP_CONSTANT, 3, 0}}), 1);
  // x0 / x1
  EXPECT_EQ(count({{OP_DIVIDE, 0, -1}, {OP_VARIABLE, 0, 0}, {OP_VARIABLE, 1, 0}}), 1);
  // sin(2) + x0
  EXPECT_EQ(count({{OP_PLUS, 0, -1}, {OP_SIN, 0, 0}, {OP_CONSTANT, 2, 1}, {OP_VARIABLE, 0, 0}}), 0);
  // exp(x0) + x1 * x2 * x3
  EXPECT_EQ(count({{OP_PLUS, 0, -1}, {OP_EXP, 0, 0}, {OP_VARIABLE, 0, 1}, {OP_MULTIPLY, 0, 0}, {OP_VARIABLE, 1, 3},
                   {OP_VARIABLE, 2, 3}, {OP_VARIABLE, 3, 3}}),
            3);
  // sqrt(sin(2)): the SIN over a constant is flagged, so the SQRT counts.
  EXPECT_EQ(count({{OP_SQRT, 0, -1}, {OP_SIN, 0, 0}, {OP_CONSTANT, 2, 1}}), 1);
  // The start value 5 shows that an empty expression sets the count to 0 and does not leave it
  // alone.
  int64_t c = 5;
  EXPECT_EQ(countnlterms(nullptr, 0, nullptr, nullptr, &c), 0);
  EXPECT_EQ(c, 0);
}

// A started environment whose log lines are captured.
struct DomainLog : ::testing::Test {
  // The handle owns the environment and is what gets freed; env is the same object under its
  // internal type and must not be used after that.
  TVKenv *h = nullptr;
  Env *env = nullptr;
  std::string text;
  // Static, because the callback is called through a plain function pointer; the fixture comes
  // back through the data argument. Messages are appended, so a test that checks text in stages
  // clears it in between.
  static int capture(char *msg, void *data) {
    static_cast<DomainLog *>(data)->text += msg;
    return 0;
  }
  // The order matters: console output is switched off before the start, and the callback is set
  // after it, so no line logged during the start ends up in text.
  void SetUp() override {
    ASSERT_EQ(TVKemptyenv(&h), 0);
    ASSERT_EQ(TVKsetintparam(h, "LogToConsole", 0), 0);
    ASSERT_EQ(TVKstartenv(h), 0);
    env = reinterpret_cast<Env *>(h);
    env->logcb = capture;
    env->logcbdata = this;
  }
  void TearDown() override { TVKfreeenv(h); }
};

// The first division only reports the zero bounds and sets the zero flag. The second finds the
// flag set and raises the lower bound to 1e-10, with its own warning.
TEST_F(DomainLog, DivisorWithZeroBoundsWarnsOnceThenMoves) {
  // 1 / x0 + 2 / x0 with x0 in [0, 0]
  Expr e{{OP_PLUS, 0, -1}, {OP_DIVIDE, 0, 0}, {OP_CONSTANT, 1, 1}, {OP_VARIABLE, 0, 1},
         {OP_DIVIDE, 0, 0},  {OP_CONSTANT, 2, 4}, {OP_VARIABLE, 0, 4}};
  double lb[] = {0}, ub[] = {0};
  const char vtype[] = {'C'};
  // The caller keeps these flags. Each remembers that a kind of warning was given, so they must
  // start at 0 and be passed on unchanged.
  int32_t loglow = 0, powlow = 0, powhigh = 0, divlow = 0, divhigh = 0, zero = 0;
  // Filled with 9 to show that the sweep sets up its state array itself.
  std::vector<int32_t> state(e.n(), 9);
  double work = 0;
  checkexprdomains(env, e.op.data(), e.data.data(), e.parent.data(), e.n(), lb, ub, vtype, 2.0, &loglow, &powlow,
                   &powhigh, &divlow, &divhigh, &zero, state.data(), &work);
  EXPECT_EQ(text,
            "Warning: Division by zero.\n"
            "Warning: 0 <= x < 1e-10 in domain of division.\n"
            "         Setting lower bound to 1e-10.\n");
  EXPECT_EQ(lb[0], 1e-10);
  EXPECT_EQ(ub[0], 0.0);
  EXPECT_EQ(zero, 1);
  EXPECT_EQ(divlow, 1);
  // Seven nodes with the factor 2 passed above: 7 for the 0.5 term and 56 for the 4 term, 63 in
  // all.
  EXPECT_DOUBLE_EQ(work, 0.5 * 7 * 2 + 4 * 7 * 2);
}

TEST_F(DomainLog, DivisorsBelowZeroAndIntegerColumns) {
  // x1 / x0 + x0 / x1 + 1 / x2: only the divisors move.
  Expr e{{OP_PLUS, 0, -1},   {OP_DIVIDE, 0, 0},   {OP_VARIABLE, 1, 1}, {OP_VARIABLE, 0, 1}, {OP_DIVIDE, 0, 0},
         {OP_VARIABLE, 0, 4}, {OP_VARIABLE, 1, 4}, {OP_DIVIDE, 0, 0},   {OP_CONSTANT, 1, 7}, {OP_VARIABLE, 2, 7}};
  double lb[] = {-5, -2, -3}, ub[] = {-1e-12, 4, 0};
  const char vtype[] = {'C', 'C', 'I'};
  // The flags in argument order: loglow, powlow, powhigh, divlow, divhigh and zero.
  int32_t f[6] = {0, 0, 0, 0, 0, 0};
  std::vector<int32_t> state(e.n());
  checkexprdomains(env, e.op.data(), e.data.data(), e.parent.data(), e.n(), lb, ub, vtype, 1.0, &f[0], &f[1], &f[2],
                   &f[3], &f[4], &f[5], state.data(), nullptr);
  EXPECT_EQ(ub[0], -1e-10);  // continuous divisor just below zero
  EXPECT_EQ(lb[1], -2);      // a divisor range across zero stays
  EXPECT_EQ(ub[1], 4);
  // The bounds [-3, 0] become [-3, -1], because the nearest integer below zero is -1 and a step of
  // 1e-10 would mean nothing here.
  EXPECT_EQ(ub[2], -1);      // integer divisor
  EXPECT_EQ(text,
            "Warning: -1e10 < x <= 0 in domain of division.\n"
            "         Setting upper bound to -1e-10.\n");
}

TEST_F(DomainLog, LogDomain) {
  double lb[] = {0, -4, -3}, ub[] = {10, 5, -1};
  const char vtype[] = {'C', 'I', 'C'};
  // The calls below share both flags, so their order decides which of them print.
  int32_t loglow = 0, zero = 0;
  checklogdomain(env, lb, ub, vtype, &loglow, &zero, 0);
  checklogdomain(env, lb, ub, vtype, &loglow, &zero, 1);
  EXPECT_EQ(lb[0], 1e-10);
  // For an integer column the smallest argument allowed is 1, not 1e-10.
  EXPECT_EQ(lb[1], 1.0);
  EXPECT_EQ(text,
            "Warning: x < 1e-10 in domain of log(x).\n"
            "         Setting lower bound to 1e-10.\n");
  text.clear();
  checklogdomain(env, lb, ub, vtype, &loglow, &zero, 2);  // upper bound below zero
  EXPECT_EQ(text, "Warning: log of zero.\n");
  EXPECT_EQ(lb[2], -3);
  checklogdomain(env, lb, ub, vtype, &loglow, &zero, 2);  // warned already: the bound moves
  EXPECT_EQ(lb[2], 1e-10);
  EXPECT_EQ(text, "Warning: log of zero.\n");
}

TEST_F(DomainLog, PowDomain) {
  double lb[] = {-3, -3, -1, 0, -2, 0, -2}, ub[] = {5, -1, 1, 0, 0, 3, 0};
  const char vtype[] = {'C', 'C', 'C', 'C', 'C', 'C', 'I'};
  int32_t powlow = 0, powhigh = 0, zero = 0;
  // The flags are captured by reference and carry over from one call to the next, so these checks
  // cannot be reordered freely.
  auto pw = [&](int j, double a) { checkpowdomain(env, lb, ub, vtype, &powlow, &powhigh, &zero, j, a); };
  pw(0, 0.5);
  EXPECT_EQ(lb[0], 0.0);
  // Column 1 is negative throughout, [-3, -1], and its lower bound still goes to 0. The fractional
  // warning appears once for the two columns.
  pw(1, 1.5);
  EXPECT_EQ(lb[1], 0.0);
  EXPECT_EQ(text, "Warning: pow(x,a) with fractional a and negative argument.\n");
  text.clear();
  pw(2, 2);  // integral non-negative exponent: nothing
  pw(2, -1);  // range across zero: nothing
  EXPECT_EQ(lb[2], -1);
  EXPECT_EQ(ub[2], 1);
  zero = 0;  // the fractional warning above used the shared flag
  pw(3, -1);
  EXPECT_EQ(text, "Warning: Division by zero.\n");
  // As with a division, bounds of [0, 0] are only reported the first time and do not move.
  EXPECT_EQ(lb[3], 0.0);
  text.clear();
  pw(4, -1);
  EXPECT_EQ(ub[4], -1e-10);
  pw(5, -2);
  EXPECT_EQ(lb[5], 1e-10);
  pw(6, -3);
  EXPECT_EQ(ub[6], -1.0);  // integer column, warned already
  // Columns 4 and 5 both print because the upper and the lower side have separate flags. Column 6
  // needs the upper side again and stays silent.
  EXPECT_EQ(text,
            "Warning: -1e-10 < x <= 0 in domain of pow(x,a) with a=-1.000.\n"
            "         Setting upper bound to -1e-10.\n"
            "Warning: 0 <= x < 1e-10 in domain of pow(x,a) with a=-2.000.\n"
            "         Setting lower bound to 1e-10.\n");
}

TEST_F(DomainLog, ExpressionSweepReachesOnlyDirectArguments) {
  // pow(x0, -2) + sqrt(x1) + log(x2) + log(x3 + 1) + pow(2, x4)
  Expr e{{OP_PLUS, 0, -1},    {OP_POW, 0, 0},      {OP_VARIABLE, 0, 1}, {OP_CONSTANT, -2, 1}, {OP_SQRT, 0, 0},
         {OP_VARIABLE, 1, 4}, {OP_LOG, 0, 0},      {OP_VARIABLE, 2, 6}, {OP_LOG10, 0, 0},     {OP_PLUS, 0, 8},
         {OP_VARIABLE, 3, 9}, {OP_CONSTANT, 1, 9}, {OP_POW, 0, 0},      {OP_CONSTANT, 2, 12}, {OP_VARIABLE, 4, 12}};
  ASSERT_EQ(validateexpr(nullptr, e.n(), e.op.data(), e.parent.data()), 0);
  double lb[] = {0, -1, 0, -0.5, -7}, ub[] = {4, 4, 4, 4, 7};
  int32_t f[6] = {0, 0, 0, 0, 0, 0};
  std::vector<int32_t> state(e.n());
  // A null type array is accepted, and the columns are then treated as continuous: x0 and x2 get
  // the bound 1e-10 and not 1.
  checkexprdomains(env, e.op.data(), e.data.data(), e.parent.data(), e.n(), lb, ub, nullptr, 1.0, &f[0], &f[1], &f[2],
                   &f[3], &f[4], &f[5], state.data(), nullptr);
  EXPECT_EQ(lb[0], 1e-10);
  EXPECT_EQ(lb[1], 0.0);
  EXPECT_EQ(lb[2], 1e-10);
  // The argument of this logarithm is the sum x3 + 1, not a bare column, so the bound of x3 stays.
  EXPECT_EQ(lb[3], -0.5);
  // A column in the exponent is not restricted; only the base of a power is.
  EXPECT_EQ(lb[4], -7);
}

}  // namespace
