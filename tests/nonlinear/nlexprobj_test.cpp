// Expression objects: refused empty input, independent copies, evaluation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "../quietenv.h"
#include "nonlinear/nlexpr.h"
#include "nonlinear/nlexprobj.h"
#include "nonlinear/nlrecord.h"

namespace {

using namespace tvk;
using ExprObject = tvktest::QuietInternalEnv;

TEST_F(ExprObject, EmptyInputIsRefusedWithItsMessage) {
  const int32_t op[] = {OP_CONSTANT};
  const int32_t parent[] = {-1};
  const double data[] = {3};
  // Each case breaks one thing only: a count of 0, a negative count, or one of the three arrays
  // being null.
  struct Case {
    int n;
    const int32_t *op;
    const double *data;
    const int32_t *parent;
  } cases[] = {{0, op, data, parent}, {-2, op, data, parent}, {1, nullptr, data, parent},
               {1, op, nullptr, parent}, {1, op, data, nullptr}};
  for (const Case &c : cases) {
    NlExpr *e = nullptr;
    EXPECT_EQ(createnlexpr(env, &e, c.n, c.op, c.data, c.parent), TVK_ERROR_INVALID_ARGUMENT);
    // A refused call leaves no object behind, so there is nothing to free.
    EXPECT_EQ(e, nullptr);
    EXPECT_NE(std::strstr(TVKgeterrormsg(h), "empty nonlinear function"), nullptr);
  }
}

TEST_F(ExprObject, CopiesAreIndependentAndEvaluate) {
  // sin(x0) * (x1 + 2)
  const int32_t op[] = {OP_MULTIPLY, OP_SIN, OP_VARIABLE, OP_PLUS, OP_VARIABLE, OP_CONSTANT};
  const int32_t parent[] = {-1, 0, 1, 0, 3, 3};
  const double data[] = {0, 0, 0, 0, 1, 2};
  NlExpr *e = nullptr, *copy = nullptr;
  ASSERT_EQ(createnlexpr(env, &e, 6, op, data, parent), 0);
  ASSERT_EQ(copynlexpr(env, &copy, e), 0);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy->opcode, e->opcode);
  // The original goes first, so that a copy still sharing its arrays would read freed memory
  // below.
  freenlexpr(env, e);
  const double x[] = {0.5, 3};
  double v = 0;
  ASSERT_EQ(evalnlexprat(env, copy, x, &v), 0);
  // x = (0.5, 3) gives sin(0.5) * (3 + 2).
  EXPECT_NEAR(v, std::sin(0.5) * 5, 1e-14);
  int n = 0, *o = nullptr, *p = nullptr;
  double *d = nullptr;
  EXPECT_EQ(getexprarrays(copy, &n, &o, &d, &p), 0);
  EXPECT_EQ(n, 6);
  EXPECT_EQ(o, copy->opcode);  // the object's own arrays, not copies
  EXPECT_EQ(d[5], 2);
  // Each output is optional, and a null pointer skips it.
  EXPECT_EQ(getexprarrays(copy, nullptr, nullptr, nullptr, nullptr), 0);
  freenlexpr(env, copy);
  freenlexpr(env, nullptr);
  // A non-null start value that is never dereferenced: it shows that copying a null expression
  // writes null to the output and still returns 0.
  NlExpr *none = reinterpret_cast<NlExpr *>(1);
  EXPECT_EQ(copynlexpr(env, &none, nullptr), 0);
  EXPECT_EQ(none, nullptr);
}

TEST_F(ExprObject, AnUndefinedColumnGivesAnUndefinedValue) {
  const int32_t op[] = {OP_PLUS, OP_VARIABLE, OP_CONSTANT};
  const int32_t parent[] = {-1, 0, 0};
  const double data[] = {0, 0, 1};
  NlExpr *e = nullptr;
  ASSERT_EQ(createnlexpr(env, &e, 3, op, data, parent), 0);
  const double x[] = {NL_UNDEFINED};
  double v = 0;
  // A missing column value is not an error. The call returns 0 and the value itself carries the
  // mark, so callers have to test it.
  ASSERT_EQ(evalnlexprat(env, e, x, &v), 0);
  EXPECT_GE(v, NL_UNDEFINED);
  freenlexpr(env, e);
}

}  // namespace
