// Column values completed from expressions and quadratic equations.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../quietenv.h"
#include "model/model.h"
#include "nonlinear/nlexpr.h"
#include "nonlinear/nlconstrrec.h"
#include "nonlinear/nlexprobj.h"
#include "nonlinear/nlmodel.h"

namespace {

using namespace tvk;

constexpr double U = NL_UNDEFINED;

struct Completion : tvktest::QuietInternalEnv {
  TVKmodel *m = nullptr;
  void make(int n) {
    ASSERT_EQ(TVKnewmodel(h, &m, "m", n, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  }
  Model *model() { return reinterpret_cast<Model *>(m); }
  // An expression record resvar = f, queued for the next update.
  void addexpr(int resvar, int n, const int *op, const double *data, const int *parent) {
    NlConstrArgs args;
    args.n = n;
    args.opcode = op;
    args.data = data;
    args.parent = parent;
    ASSERT_EQ(queuenewnlconstr(model(), nullptr, NLTYPE_EXPR, '=', resvar, -1, args), 0);
  }
  void TearDown() override {
    TVKfreemodel(m);
    tvktest::QuietInternalEnv::TearDown();
  }
};

TEST_F(Completion, ResultantsFollowTheirExpressionsInListOrder) {
  make(4);
  // x1 = x0 + 1, then x2 = 2 * x1 reads the value just written, x3 = sin(x2).
  const int op1[] = {OP_PLUS, OP_VARIABLE, OP_CONSTANT};
  const int par1[] = {-1, 0, 0};
  const double d1[] = {0, 0, 1};
  const int op2[] = {OP_MULTIPLY, OP_CONSTANT, OP_VARIABLE};
  const double d2[] = {0, 2, 1};
  const int op3[] = {OP_SIN, OP_VARIABLE};
  const int par3[] = {-1, 0};
  const double d3[] = {0, 2};
  addexpr(1, 3, op1, d1, par1);
  addexpr(2, 3, op2, d2, par1);
  addexpr(3, 2, op3, d3, par3);
  ASSERT_EQ(TVKupdatemodel(m), 0);
  struct Case {
    double x0, x1, x2, x3;
  } cases[] = {
      {3, 4, 8, std::sin(8.0)},   // stale values are overwritten
      {-1, 0, 0, 0},
      {U, U, U, U},               // an undefined argument gives undefined resultants
  };
  for (const Case &c : cases) {
    std::vector<double> x = {c.x0, 99, 99, 99};
    ASSERT_EQ(completenlresvars(model(), x.data()), 0);
    EXPECT_EQ(x[0], c.x0);
    EXPECT_DOUBLE_EQ(x[1], c.x1);
    EXPECT_DOUBLE_EQ(x[2], c.x2);
    EXPECT_DOUBLE_EQ(x[3], c.x3);
  }
}

TEST_F(Completion, QuadraticEquationsDefineTheirLinearColumn) {
  make(4);
  // x0 + 2 x1 x2 = 5; 2 x3 + x1^2 = 6; two rows that define nothing: an
  // inequality and an equation with two linear entries.
  const int l0[] = {0}, q0r[] = {1}, q0c[] = {2};
  const double l0v[] = {1}, q0v[] = {2};
  const int l1[] = {3}, q1r[] = {1}, q1c[] = {1};
  const double l1v[] = {2}, q1v[] = {1};
  const int l2[] = {0, 3};
  const double l2v[] = {1, 1};
  ASSERT_EQ(TVKaddqconstr(m, 1, l0, l0v, 1, q0r, q0c, q0v, '=', 5, "q0"), 0);
  ASSERT_EQ(TVKaddqconstr(m, 1, l1, l1v, 1, q1r, q1c, q1v, '=', 6, "q1"), 0);
  ASSERT_EQ(TVKaddqconstr(m, 1, l0, l0v, 1, q0r, q0c, q0v, '<', 7, "q2"), 0);
  ASSERT_EQ(TVKaddqconstr(m, 2, l2, l2v, 1, q0r, q0c, q0v, '=', 9, "q3"), 0);
  ASSERT_EQ(TVKupdatemodel(m), 0);
  struct Case {
    std::vector<double> in, out;
  } cases[] = {
      {{U, 1, 2, U}, {1, 1, 2, 2.5}},
      {{U, 1, U, U}, {U, 1, U, 2.5}},   // x2 unknown: x0 stays undefined
      {{4, 3, 2, 7}, {4, 3, 2, 7}},     // defined entries are kept
      {{U, U, U, U}, {U, U, U, U}},
  };
  for (const Case &c : cases) {
    std::vector<double> x = c.in;
    ASSERT_EQ(completeauxvalues(env, nullptr, model(), x.data(), nullptr), 0);
    for (size_t j = 0; j < x.size(); ++j) EXPECT_DOUBLE_EQ(x[j], c.out[j]) << j;
  }
}

TEST_F(Completion, OperatorNodesFillTheirMappedColumns) {
  make(5);
  // x2 = x0 * sin(x1); the operator nodes carry the positions 0 and 1,
  // which the map sends to columns 3 and 4.
  const int op[] = {OP_MULTIPLY, OP_VARIABLE, OP_SIN, OP_VARIABLE};
  const int par[] = {-1, 0, 0, 2};
  const double d[] = {0, 0, 1, 1};
  addexpr(2, 4, op, d, par);
  ASSERT_EQ(TVKupdatemodel(m), 0);
  const int32_t map[] = {3, 4};
  const int32_t partial[] = {-1, 4};
  const double s = std::sin(0.5);
  struct Case {
    const int32_t *map;
    std::vector<double> in, out;
  } cases[] = {
      {map, {2, 0.5, 0, U, U}, {2, 0.5, 0, 2 * s, s}},
      {map, {2, 0.5, 0, U, 7}, {2, 0.5, 0, 2 * s, 7}},  // a defined entry stays
      {partial, {2, 0.5, 0, U, U}, {2, 0.5, 0, U, s}},  // position without a column
      {map, {U, 0.5, 0, U, U}, {U, 0.5, 0, U, U}},      // undefined value: nothing set
  };
  for (const Case &c : cases) {
    std::vector<double> x = c.in;
    ASSERT_EQ(completeauxvalues(env, model(), nullptr, x.data(), c.map), 0);
    for (size_t j = 0; j < x.size(); ++j) EXPECT_DOUBLE_EQ(x[j], c.out[j]) << j;
  }
}

}  // namespace
