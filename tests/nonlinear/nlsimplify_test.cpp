// Cleaning of expressions (trivial nodes, constant folding, flattening),
// the polynomial degree, and the linear and quadratic parts taken out of
// degree-1 and degree-2 expressions, checked by evaluating the expression
// and the extracted form at random points.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "../exprtree.h"
#include "../quietenv.h"
#include "nonlinear/nlexpr.h"
#include "nonlinear/nlexprobj.h"
#include "nonlinear/nlsimplify.h"

namespace {

using namespace tvk;
using Simplify = tvktest::QuietInternalEnv;

using namespace tvktest;  // expression trees

// The nodes as text, so that whole expressions compare at once.
std::string show(const NlExpr *e) {
  // Each node becomes "opcode/parent", with ":data" added for leaves. Data is printed with %g, six
  // significant digits, so constants that differ beyond that compare as equal.
  std::string s;
  for (int i = 0; i < e->nnodes; ++i) {
    s += std::to_string(e->opcode[i]) + "/" + std::to_string(e->parent[i]);
    // For opcodes above OP_VARIABLE the data entry is left out, so a difference in it does not
    // fail a comparison.
    if (e->opcode[i] <= OP_VARIABLE) {
      char b[32];
      snprintf(b, sizeof b, ":%g", e->data[i]);
      s += b;
    }
    s += " ";
  }
  return s;
}

// Owns one NlExpr built from a tree and frees it at the end of the scope; env is only borrowed and
// must outlive it. Use it as a local: a copy would hold the same pointer and free it again.
struct Expr {
  Env *env;
  NlExpr *e = nullptr;
  Expr(Env *en, const T &t) : env(en) {
    Arrays a;
    a.put(t, -1);
    // EXPECT rather than ASSERT, because gtest's fatal assertions cannot be used in a constructor.
    EXPECT_EQ(createnlexpr(env, &e, static_cast<int>(a.op.size()), a.op.data(), a.data.data(), a.parent.data()), 0);
  }
  ~Expr() { freenlexpr(env, e); }
};

// The tree is built but not simplified, so each out tree must already have the exact node order
// the passes leave, for example PLUS(x, y, 3) with the constant last.
std::string expected(Env *env, const T &t) {
  Expr x(env, t);
  return show(x.e);
}

// SIGNPOW(x, 3) may become POW since sign(x)|x|^3 equals x^3. With exponent 2 the two differ for
// negative x (at -2: -4 against 4), so that node has to stay.
TEST_F(Simplify, TrivialNodesAndConstantsGo) {
  // Equal bounds make column 2 a constant: y + z * 3 becomes y + 6, and EXP(z - 2) becomes EXP(0)
  // = 1.
  std::vector<double> lb = {-5, -5, 2}, ub = {5, 5, 2};  // column 2 is fixed at 2
  struct Case {
    const char *what;
    T in, out;
  } cases[] = {
      {"PLUS(x)", N(OP_PLUS, {V(0)}), V(0)},
      {"POW(x, 1)", N(OP_POW, {V(0), C(1)}), V(0)},
      {"SIGNPOW(x, 3)", N(OP_SIGNPOW, {V(0), C(3)}), N(OP_POW, {V(0), C(3)})},
      {"SIGNPOW(x, 2)", N(OP_SIGNPOW, {V(0), C(2)}), N(OP_SIGNPOW, {V(0), C(2)})},
      {"PLUS(x, 1, 2, -3)", N(OP_PLUS, {V(0), C(1), C(2), C(-3)}), V(0)},
      {"MULTIPLY(0.5, x, 2)", N(OP_MULTIPLY, {C(0.5), V(0), C(2)}), V(0)},
      {"MULTIPLY(PLUS(PLUS(x)), 3)", N(OP_MULTIPLY, {N(OP_PLUS, {N(OP_PLUS, {V(0)})}), C(3)}),
       N(OP_MULTIPLY, {V(0), C(3)})},
      {"fixed column", N(OP_PLUS, {V(1), N(OP_MULTIPLY, {V(2), C(3)})}), N(OP_PLUS, {V(1), C(6)})},
      {"EXP(MINUS(z, 2)) with z fixed at 2", N(OP_EXP, {N(OP_MINUS, {V(2), C(2)})}), C(1)},
      {"empty PLUS", N(OP_PLUS, {}), C(0)},
      {"empty MULTIPLY", N(OP_MULTIPLY, {}), C(1)},
      {"PLUS(x, PLUS(y, 1), 2)", N(OP_PLUS, {V(0), N(OP_PLUS, {V(1), C(1)}), C(2)}),
       N(OP_PLUS, {V(0), V(1), C(3)})},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Expr x(env, c.in);
    // -1 is neither answer, so the check after the first fold also proves that the call wrote inf.
    int inf = -1;
    // The order presolve uses: clean, fold, flatten, fold, clean.
    ASSERT_EQ(simplifynlexpr(env, x.e, nullptr, 1), 0);
    ASSERT_EQ(foldnlexpr(env, x.e, lb.data(), ub.data(), &inf, nullptr, 1), 0);
    ASSERT_EQ(inf, 0);
    // In PLUS(x, PLUS(y, 1), 2) the constants 1 and 2 sit under different nodes. Only once the
    // inner PLUS is merged into the outer one are they siblings, hence the second fold that makes
    // them 3.
    ASSERT_EQ(flattennlexpr(env, x.e, nullptr, 1), 0);
    ASSERT_EQ(foldnlexpr(env, x.e, lb.data(), ub.data(), &inf, nullptr, 1), 0);
    ASSERT_EQ(inf, 0);
    ASSERT_EQ(simplifynlexpr(env, x.e, nullptr, 1), 0);
    EXPECT_EQ(show(x.e), expected(env, c.out));
  }
}

// With x = 2 the infeasible cases reach sqrt(-1), log(0), log10(-2), y / 0 and (-1)^0.5. (-1)^3 =
// -1 and sqrt(0) = 0 are defined. LOG(y) proves nothing, because y is not fixed and its range
// includes positive values.
TEST_F(Simplify, FoldingProvesUndefinedConstants) {
  std::vector<double> lb = {2, -1}, ub = {2, 1};  // x fixed at 2, y free in [-1, 1]
  struct Case {
    const char *what;
    T in;
    int infeasible;
  } cases[] = {
      {"SQRT(x - 3)", N(OP_SQRT, {N(OP_MINUS, {V(0), C(3)})}), 1},
      {"LOG(x - 2)", N(OP_LOG, {N(OP_MINUS, {V(0), C(2)})}), 1},
      {"LOG10(-x)", N(OP_LOG10, {N(OP_UMINUS, {V(0)})}), 1},
      {"y / (x - 2)", N(OP_DIVIDE, {V(1), N(OP_MINUS, {V(0), C(2)})}), 1},
      {"(1 - x)^0.5 through POW", N(OP_POW, {N(OP_MINUS, {C(1), V(0)}), C(0.5)}), 1},
      {"(1 - x)^3", N(OP_POW, {N(OP_MINUS, {C(1), V(0)}), C(3)}), 0},
      {"SQRT(x - 2)", N(OP_SQRT, {N(OP_MINUS, {V(0), C(2)})}), 0},
      {"LOG(y)", N(OP_LOG, {V(1)}), 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Expr x(env, c.in);
    int inf = -1;
    // An undefined constant is no error of the call: the return code stays 0 and the finding comes
    // back through inf alone.
    ASSERT_EQ(foldnlexpr(env, x.e, lb.data(), ub.data(), &inf, nullptr, 1), 0);
    EXPECT_EQ(inf, c.infeasible);
  }
}

// A constant power multiplies the degree, so (x * y)^3 gives 2 * 3 = 6, and division by a constant
// keeps it. One child that is no polynomial, such as SIN(y) in a sum, makes the whole root
// NL_NOTPOLY.
TEST_F(Simplify, DegreeOfTheRoot) {
  struct Case {
    const char *what;
    T in;
    int32_t degree;
  } cases[] = {
      {"x * (y + 1)", N(OP_MULTIPLY, {V(0), N(OP_PLUS, {V(1), C(1)})}), 2},
      {"(x + y)^2", N(OP_POW, {N(OP_PLUS, {V(0), V(1)}), C(2)}), 2},
      {"(x * y)^3", N(OP_POW, {N(OP_MULTIPLY, {V(0), V(1)}), C(3)}), 6},
      {"x / 4 - y", N(OP_MINUS, {N(OP_DIVIDE, {V(0), C(4)}), V(1)}), 1},
      {"-3", N(OP_UMINUS, {C(3)}), 0},
      {"x / y", N(OP_DIVIDE, {V(0), V(1)}), NL_NOTPOLY},
      {"EXP(x)", N(OP_EXP, {V(0)}), NL_NOTPOLY},
      {"x^2.5", N(OP_POW, {V(0), C(2.5)}), NL_NOTPOLY},
      {"x^y", N(OP_POW, {V(0), V(1)}), NL_NOTPOLY},
      {"x + SIN(y)", N(OP_PLUS, {V(0), N(OP_SIN, {V(1)})}), NL_NOTPOLY},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Expr x(env, c.in);
    // Both arrays need one slot per node. Only the root's degree, the return value, is checked
    // here; the extraction tests below pass the filled arrays on.
    std::vector<int32_t> deg(x.e->nnodes), end(x.e->nnodes);
    EXPECT_EQ(nlexprdegree(x.e, deg.data(), end.data(), nullptr, 1), c.degree);
  }
}

// Reference value for the extracted forms. x must have an entry for each column the expression
// uses.
double value(Env *env, const NlExpr *e, const std::vector<double> &x) {
  double v = 0;
  EXPECT_EQ(evalnlexprat(env, e, x.data(), &v), 0);
  return v;
}

// Size of the dense work array and of the random points; column numbers and resvar in the cases
// must stay below it.
constexpr int NCOLS = 6;

// The row extracted is expression - x[resvar] = h + sum of coefs * x. For (x0 + 3) - 2 x1 less x5
// that is h = 3 with coefficients 1, -2 and -1: three entries. Coefficients that cancel leave no
// entry, so x2 + 1 less x2 gives count 0 and h = 1.
TEST_F(Simplify, LinearPartAgreesWithTheExpression) {
  struct Case {
    const char *what;
    T in;
    // Column subtracted from the expression, or -1 for none.
    int resvar;
    int entries;  // distinct columns with a nonzero coefficient
  } cases[] = {
      {"(x0 + 3) - 2 x1, less x5", N(OP_MINUS, {N(OP_PLUS, {V(0), C(3)}), N(OP_MULTIPLY, {C(2), V(1)})}), 5, 3},
      {"x0 - x0 cancels", N(OP_MINUS, {V(0), V(0)}), -1, 0},
      {"the constant 5 less x1", C(5), 1, 1},
      {"a lone column", V(4), -1, 1},
      {"x2 - x2 against the resultant", N(OP_PLUS, {V(2), C(1)}), 2, 0},
      {"-(x1 / 4) + 7 - (2 - x3)",
       N(OP_PLUS, {N(OP_UMINUS, {N(OP_DIVIDE, {V(1), C(4)})}), C(7), N(OP_UMINUS, {N(OP_MINUS, {C(2), V(3)})})}), 4,
       3},
      {"3 (x0 - 2 (x1 + x2)) / -2",
       N(OP_DIVIDE, {N(OP_MULTIPLY, {C(3), N(OP_MINUS, {V(0), N(OP_MULTIPLY, {N(OP_PLUS, {V(1), V(2)}), C(2)})})}),
                     C(-2)}),
       -1, 3},
  };
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-10, 10);
  // One work array serves all cases. Each entry is 1e-200 before a call and must be 1e-200 again
  // after it, or the leftovers of one case would reach the next.
  std::vector<double> dense(NCOLS, 1e-200);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Expr x(env, c.in);
    int n = x.e->nnodes;
    std::vector<int32_t> deg(n), end(n), cols(NCOLS + 1);
    std::vector<double> coefs(NCOLS + 1);
    // Has to run before linearizenlexpr, which reads the end array filled here. The bound is "at
    // most 1" because the lone constant 5 has degree 0.
    ASSERT_LE(nlexprdegree(x.e, deg.data(), end.data(), nullptr, 1), 1);
    int count = -1;
    double h = 0;
    ASSERT_EQ(linearizenlexpr(env, x.e, end.data(), 0, c.resvar, dense.data(), cols.data(), coefs.data(), &count, &h,
                              nullptr, 1),
              0);
    EXPECT_EQ(count, c.entries);
    for (double d : dense) EXPECT_EQ(d, 1e-200);
    for (int trial = 0; trial < 20; ++trial) {
      std::vector<double> pt(NCOLS);
      for (double &v : pt) v = u(rng);
      double lin = h;
      for (int t = 0; t < count; ++t) lin += coefs[t] * pt[cols[t]];
      double want = value(env, x.e, pt) - (c.resvar >= 0 ? pt[c.resvar] : 0.0);
      // The tolerance is absolute near 0 and relative for large values: at want = 200 it is about
      // 2e-7.
      EXPECT_NEAR(lin, want, 1e-9 * (1 + std::fabs(want)));
    }
  }
}

// Terms count after expansion and merging: (x0 + x1)^2 gives x0^2, 2 x0 x1 and x1^2, so 3. In x0
// x1 - x1 x0 + x2^2 the mixed pair cancels and must be dropped, which leaves 1.
TEST_F(Simplify, QuadraticPartAgreesWithTheExpression) {
  struct Case {
    const char *what;
    T in;
    int terms;  // distinct pairs after merging
  } cases[] = {
      {"(x0 + 1)(x1 + 2)", N(OP_MULTIPLY, {N(OP_PLUS, {V(0), C(1)}), N(OP_PLUS, {V(1), C(2)})}), 1},
      {"(x0 + x1)^2", N(OP_POW, {N(OP_PLUS, {V(0), V(1)}), C(2)}), 3},
      {"(2 x0 - x1 + 3)^2 + x2", N(OP_PLUS, {N(OP_POW, {N(OP_PLUS, {N(OP_MULTIPLY, {C(2), V(0)}), N(OP_UMINUS, {V(1)}), C(3)}), C(2)}), V(2)}), 3},
      {"-(0.5 x0 x1 + x3) * 4 + 1",
       N(OP_PLUS, {N(OP_MULTIPLY, {N(OP_UMINUS, {N(OP_PLUS, {N(OP_MULTIPLY, {C(0.5), V(0), V(1)}), V(3)})}), C(4)}),
                   C(1)}),
       1},
      {"x0 x1 - x1 x0 + x2^2 as a sum",
       N(OP_PLUS, {N(OP_MULTIPLY, {V(0), V(1)}), N(OP_MULTIPLY, {C(-1), V(1), V(0)}), N(OP_POW, {V(2), C(2)})}), 1},
      {"(x0 - 1)(3 - x0)", N(OP_MULTIPLY, {N(OP_MINUS, {V(0), C(1)}), N(OP_MINUS, {C(3), V(0)})}), 1},
  };
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> u(-5, 5);
  std::vector<double> dense(NCOLS, 1e-200);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Expr x(env, c.in);
    int n = x.e->nnodes;
    std::vector<int32_t> deg(n), end(n);
    ASSERT_EQ(nlexprdegree(x.e, deg.data(), end.data(), nullptr, 1), 2);
    NlQuad q(env);
    // Reads both deg and end, so the degree call above has to come first on the same unchanged
    // expression.
    ASSERT_EQ(nlexprtoquadfunc(env, x.e, deg.data(), end.data(), 0, dense.data(), NCOLS, &q, nullptr, 1), 0);
    EXPECT_EQ(q.qi.n, c.terms);
    for (int trial = 0; trial < 20; ++trial) {
      std::vector<double> pt(NCOLS);
      for (double &v : pt) v = u(rng);
      double f = q.constant;
      // Each unordered pair is stored once with its full coefficient and no factor 1/2. For (x0 +
      // x1)^2 at (1, 2) the sum is 1 + 2 * 2 + 4 = 9.
      for (int t = 0; t < q.qi.n; ++t) f += q.qv.p[t] * pt[q.qi.p[t]] * pt[q.qj.p[t]];
      for (int t = 0; t < q.lj.n; ++t) f += q.lv.p[t] * pt[q.lj.p[t]];
      double want = value(env, x.e, pt);
      EXPECT_NEAR(f, want, 1e-9 * (1 + std::fabs(want)));
    }
  }
}

// (x0 + 1)(x1 + 2) = x0 x1 + 2 x0 + x1 + 2, worked by hand.
TEST_F(Simplify, ProductOfTwoSumsByHand) {
  // The random-point test accepts the terms in any order. This one also pins the layout: the lower
  // column in qi, and the linear terms by ascending column.
  Expr x(env, N(OP_MULTIPLY, {N(OP_PLUS, {V(0), C(1)}), N(OP_PLUS, {V(1), C(2)})}));
  std::vector<int32_t> deg(x.e->nnodes), end(x.e->nnodes);
  std::vector<double> dense(NCOLS, 1e-200);
  ASSERT_EQ(nlexprdegree(x.e, deg.data(), end.data(), nullptr, 1), 2);
  NlQuad q(env);
  ASSERT_EQ(nlexprtoquadfunc(env, x.e, deg.data(), end.data(), 0, dense.data(), NCOLS, &q, nullptr, 1), 0);
  ASSERT_EQ(q.qi.n, 1);
  EXPECT_EQ(q.qi.p[0], 0);
  EXPECT_EQ(q.qj.p[0], 1);
  EXPECT_DOUBLE_EQ(q.qv.p[0], 1);
  ASSERT_EQ(q.lj.n, 2);
  EXPECT_EQ(q.lj.p[0], 0);
  EXPECT_DOUBLE_EQ(q.lv.p[0], 2);
  EXPECT_EQ(q.lj.p[1], 1);
  EXPECT_DOUBLE_EQ(q.lv.p[1], 1);
  EXPECT_DOUBLE_EQ(q.constant, 2);
}

// Degree 2 does not guarantee that the extraction succeeds: a MINUS or DIVIDE directly over a
// quadratic child returns 10024. Callers have to check the return code even after the degree test.
TEST_F(Simplify, ShapesWithoutAQuadraticFormAreRefused) {
  struct Case {
    const char *what;
    T in;
  } cases[] = {
      {"x0 x1 - x2", N(OP_MINUS, {N(OP_MULTIPLY, {V(0), V(1)}), V(2)})},
      {"(x0 x1) / 2", N(OP_DIVIDE, {N(OP_MULTIPLY, {V(0), V(1)}), C(2)})},
  };
  std::vector<double> dense(NCOLS, 1e-200);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Expr x(env, c.in);
    std::vector<int32_t> deg(x.e->nnodes), end(x.e->nnodes);
    ASSERT_EQ(nlexprdegree(x.e, deg.data(), end.data(), nullptr, 1), 2);
    NlQuad q(env);
    EXPECT_EQ(nlexprtoquadfunc(env, x.e, deg.data(), end.data(), 0, dense.data(), NCOLS, &q, nullptr, 1), 10024);
    // The work array must be restored on the error path too.
    for (double d : dense) EXPECT_EQ(d, 1e-200);
  }
}

}  // namespace
