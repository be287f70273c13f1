// Expressions as infix text: parentheses only where a subexpression needs
// them, constants and names, line breaks between pieces under a prefix.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../quietenv.h"
#include "nonlinear/nlexpr.h"
#include "runtime/malloc.h"

namespace {

using namespace tvk;
using ExprPrint = tvktest::QuietInternalEnv;

// One expression tree in three parallel arrays plus the text expected for it. Node i has opcode
// op[i], parent index parent[i] (-1 at the root) and data[i], which is the column of a variable or
// the value of a constant. In the first case nodes 2 and 3, x0 and the sine, hang under the
// product, node 4 is the x1 inside the sine, and node 5 is the constant 2 under the root.
struct Case {
  std::vector<int32_t> op;
  std::vector<int32_t> parent;
  std::vector<double> data;
  const char *prefix;
  int width;
  std::string text;
};

constexpr int V = OP_VARIABLE, C = OP_CONSTANT;

TEST_F(ExprPrint, TextOfExpressions) {
  // A prefix of 255 characters is expected to be dropped entirely, yet a positive width still
  // breaks lines: the last case puts x0, the plus sign and x1 on three lines with nothing in
  // front.
  const std::string longprefix(255, 'p');
  const Case cases[] = {
      // A product inside a sum stands bare; every other operator below the
      // root is enclosed.
      {{OP_PLUS, OP_MULTIPLY, V, OP_SIN, V, C}, {-1, 0, 1, 1, 3, 0}, {0, 0, 0, 0, 1, 2}, "", -1, "x0 * sin(x1) + 2"},
      {{OP_PLUS, OP_DIVIDE, V, V, OP_MINUS, V, V}, {-1, 0, 1, 1, 0, 4, 4}, {0, 0, 0, 1, 0, 2, 3}, "", -1,
       "(x0 / x1) + (x2 - x3)"},
      {{OP_MULTIPLY, OP_MULTIPLY, V, V, V}, {-1, 0, 1, 1, 0}, {0, 0, 0, 1, 2}, "", -1, "(x0 * x1) * x2"},
      {{OP_MINUS, OP_MULTIPLY, V, V, V}, {-1, 0, 1, 1, 0}, {0, 0, 0, 1, 2}, "", -1, "(x0 * x1) - x2"},
      {{OP_POW, OP_PLUS, V, V, C}, {-1, 0, 1, 1, 0}, {0, 0, 0, 1, 2}, "", -1, "(x0 + x1) ^ 2"},
      {{OP_UMINUS, OP_MINUS, V, V}, {-1, 0, 1, 1}, {0, 0, 0, 1}, "", -1, "-(x0 - x1)"},
      {{OP_SIGNPOW, V, C}, {-1, 0, 0}, {0, 0, 1.5}, "", -1, "signpow(x0,1.5)"},
      {{OP_PLUS, V}, {-1, 0}, {0, 0}, "", -1, "+(x0)"},
      {{OP_PLUS}, {-1}, {0}, "", -1, "+()"},
      {{OP_MULTIPLY, V}, {-1, 0}, {0, 3}, "", -1, "*(x3)"},
      {{C}, {-1}, {0.1}, "", -1, "0.1"},
      {{C}, {-1}, {1e-20}, "", -1, "1e-20"},
      // The root stays bare; under a function one pair of parentheses.
      {{OP_MINUS, V, V}, {-1, 0, 0}, {0, 0, 1}, "", -1, "x0 - x1"},
      {{OP_SIN, OP_MINUS, V, V}, {-1, 0, 1, 1}, {0, 0, 0, 1}, "", -1, "sin(x0 - x1)"},
      {{OP_SIN, OP_COS, V}, {-1, 0, 1}, {0, 0, 0}, "", -1, "sin(cos(x0))"},
      {{OP_UMINUS, C}, {-1, 0}, {0, 3}, "", -1, "-(3)"},
      {{OP_DIVIDE, OP_EXP, V, OP_LOG10, V}, {-1, 0, 1, 0, 3}, {0, 0, 2, 0, 4}, "", -1, "exp(x2) / log10(x4)"},
      // Inner operators keep their own parentheses.
      {{OP_MULTIPLY, OP_PLUS, V, V, OP_MINUS, V, C}, {-1, 0, 1, 1, 0, 4, 4}, {0, 0, 0, 1, 0, 2, 1}, "", -1,
       "(x0 + x1) * (x2 - 1)"},
      {{C}, {-1}, {2e9}, "", -1, "2000000000"},
      {{C}, {-1}, {-2e9}, "", -1, "-2000000000"},
      {{C}, {-1}, {1999999999}, "", -1, "1999999999"},
      {{C}, {-1}, {HUGE_VAL}, "", -1, "inf"},
      {{C}, {-1}, {-HUGE_VAL}, "", -1, "-inf"},
      {{C}, {-1}, {std::nan("")}, "", -1, "nan"},
      {{V}, {-1}, {7}, "", -1, "x7"},
      // Line breaks only between pieces, the prefix on every line.
      {{OP_PLUS, V, V, V, V}, {-1, 0, 0, 0, 0}, {0, 0, 1, 2, 3}, "  ", 10, "  x0 + x1\n   + x2 + \n  x3"},
      {{OP_PLUS, V, V}, {-1, 0, 0}, {0, 0, 1}, "# ", -1, "# x0 + x1"},
      {{OP_PLUS, V, V}, {-1, 0, 0}, {0, 0, 1}, longprefix.c_str(), -1, "x0 + x1"},
      {{OP_PLUS, V, V}, {-1, 0, 0}, {0, 0, 1}, longprefix.c_str(), 4, "x0\n + \nx1"},
  };
  for (const Case &c : cases) {
    // Starts null so that a call returning 0 without delivering a string is caught before the
    // string is compared.
    char *text = nullptr;
    ASSERT_EQ(exprtostring(env, nullptr, c.prefix, c.width, static_cast<int>(c.op.size()), c.op.data(), c.data.data(),
                           c.parent.data(), &text),
              0)
        << c.text;
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text), c.text);
    // The string belongs to the caller and is released through the environment that was passed in.
    envfree(env, text);
  }
}

TEST_F(ExprPrint, ModelNamesAndEnvironmentOfTheModel) {
  TVKmodel *m = nullptr;
  const char *names[] = {"alpha", "beta"};
  ASSERT_EQ(TVKnewmodel(h, &m, "m", 2, nullptr, nullptr, nullptr, nullptr, const_cast<char **>(names)), 0);
  ASSERT_EQ(TVKupdatemodel(m), 0);
  const int32_t op[] = {OP_SQRT, OP_PLUS, V, V};
  const int32_t parent[] = {-1, 0, 1, 1};
  // The first variable node refers to column 1 and the second to column 0, so "beta + alpha" shows
  // that names are looked up by column and not by order of appearance.
  const double data[] = {0, 0, 1, 0};
  char *text = nullptr;
  // With a null environment the model is the only source of one, which is what this call
  // exercises.
  ASSERT_EQ(exprtostring(nullptr, reinterpret_cast<Model *>(m), "", -1, 4, op, data, parent, &text), 0);
  EXPECT_STREQ(text, "sqrt(beta + alpha)");
  envfree(env, text);
  TVKfreemodel(m);
}

TEST_F(ExprPrint, BadInputLeavesTextUnset) {
  struct Bad {
    std::vector<int32_t> op, parent;
    std::vector<double> data;
  } cases[] = {
      {{OP_PLUS, 25}, {-1, 0}, {0, 0}},          // unknown opcode
      {{OP_PLUS, -1}, {-1, 0}, {0, 0}},          // negative opcode
      {{OP_SIN}, {-1}, {0}},                     // function without argument
      {{OP_PLUS, V, V}, {-1, 2, 0}, {0, 0, 1}},  // parent after its child
  };
  // The checks in this loop are non-fatal, so one opcode or tree that is wrongly accepted does not
  // hide the results of the others. Nothing is freed, because a refused call is expected to hand
  // out no string.
  for (const Bad &b : cases) {
    char *text = nullptr;
    EXPECT_EQ(exprtostring(env, nullptr, "", -1, static_cast<int>(b.op.size()), b.op.data(), b.data.data(),
                           b.parent.data(), &text),
              TVK_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(text, nullptr);
  }
}

}  // namespace
