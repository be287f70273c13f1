// The general-constraint add calls as a host reaches them: every kind, the
// refusals with their codes and texts, and what a refusal leaves queued.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "torvek_c.h"

namespace {

// Sends general-constraint add calls to a six-variable model and checks the return code, the
// model's error text and the log lines. The fixture builds a new environment and model for each
// test and passes itself to the log callback, which gathers messages that the tests then search.
// No test updates or optimizes the model, so what is checked is what the add calls report at once.
const double INF = std::numeric_limits<double>::infinity();

struct HostModel : ::testing::Test {
  TVKenv *env = nullptr;
  TVKmodel *model = nullptr;
  std::vector<std::string> lines;

  // Static because a C callback has no object; the fixture arrives through data, as handed over in
  // SetUp. The text is copied into a string, so lines does not depend on the caller's buffer after
  // the return.
  static int capture(char *msg, void *data) {
    static_cast<HostModel *>(data)->lines.emplace_back(msg);
    return 0;
  }
  void SetUp() override {
    ASSERT_EQ(TVKemptyenv(&env), 0);
    ASSERT_EQ(TVKsetintparam(env, "LogToConsole", 0), 0);
    ASSERT_EQ(TVKstartenv(env), 0);
    // Six variables make 0 to 5 the valid indices; the refusal table uses 6 as the first one
    // outside.
    ASSERT_EQ(TVKnewmodel(env, &model, "gc", 6, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(TVKsetlogcallbackfunc(model, capture, this), 0);
    // Drops whatever was logged so far, so that a test finds only lines from its own calls.
    lines.clear();
  }
  void TearDown() override {
    // The model goes first, since it was created from the environment.
    TVKfreemodel(model);
    TVKfreeenv(env);
  }
  std::string msg() const { return TVKgetmerrormsg(model); }
  // Compares whole messages, so the expected text must include the closing newline.
  bool logged(const std::string &text) const {
    for (const auto &l : lines)
      if (l == text) return true;
    return false;
  }
};

TEST_F(HostModel, EveryKindIsAccepted) {
  const int v12[] = {1, 2}, ind[] = {0, 1};
  // px holds 1 twice, with py 1 and 2, which is a jump at x = 1: equal neighbours still count as
  // sorted. poly runs from the highest power down, so it is 3x^2 + 1.
  const double val[] = {1, -1}, px[] = {0, 1, 1, 2}, py[] = {0, 1, 2, 2}, poly[] = {3, 0, 1};
  // x0 = x1 * sin(x2) + 2
  const int op[] = {TVK_OPCODE_PLUS, TVK_OPCODE_MULTIPLY, TVK_OPCODE_VARIABLE, TVK_OPCODE_SIN, TVK_OPCODE_VARIABLE,
                    TVK_OPCODE_CONSTANT};
  // Read by node type: a variable index, a constant's value, or 0 for an operator. The 2 at node 4
  // means x2, the 2 at node 5 is the number added.
  const double data[] = {0, 0, 1, 0, 2, 2};
  // The root has parent -1. SIN (node 3) hangs under MULTIPLY (node 1) and has x2 (node 4) as its
  // child; the constant (node 5) hangs under the root.
  const int parent[] = {-1, 0, 1, 1, 3, 0};
  // Wrapping the calls in lambdas puts different signatures in one table and delays them until the
  // loop, which can then name the failing entry.
  const std::vector<std::function<int()>> calls = {
      [&] { return TVKaddgenconstrMax(model, "max", 0, 2, v12, 1.5); },
      [&] { return TVKaddgenconstrMin(model, "min", 0, 2, v12, -INF); },
      [&] { return TVKaddgenconstrAbs(model, "abs", 0, 1); },
      [&] { return TVKaddgenconstrAnd(model, "and", 3, 2, v12); },
      [&] { return TVKaddgenconstrOr(model, "or", 3, 2, v12); },
      [&] { return TVKaddgenconstrNorm(model, "norm", 0, 2, v12, INF); },
      [&] { return TVKaddgenconstrNL(model, "nl", 0, 6, op, data, parent); },
      [&] { return TVKaddgenconstrIndicator(model, "ind", 5, 0, 2, ind, val, 'L', 4); },
      [&] { return TVKaddgenconstrPWL(model, "pwl", 0, 1, 4, px, py); },
      [&] { return TVKaddgenconstrPoly(model, "poly", 0, 1, 3, poly, "FuncPieces=-1 FuncPieceError=0.01"); },
      [&] { return TVKaddgenconstrExp(model, "exp", 0, 1, nullptr); },
      [&] { return TVKaddgenconstrExpA(model, "expa", 0, 1, 3, ""); },
      [&] { return TVKaddgenconstrLog(model, "log", 0, 1, "FuncNonlinear=1"); },
      [&] { return TVKaddgenconstrLogA(model, "loga", 0, 1, 10, nullptr); },
      [&] { return TVKaddgenconstrPow(model, "pow", 0, 1, 0.5, nullptr); },
      [&] { return TVKaddgenconstrSin(model, "sin", 0, 1, nullptr); },
      [&] { return TVKaddgenconstrCos(model, "cos", 0, 1, nullptr); },
      [&] { return TVKaddgenconstrTan(model, nullptr, 0, 1, nullptr); },
      [&] { return TVKaddgenconstrLogistic(model, nullptr, 0, 1, "funcpieces=3"); },
  };
  for (size_t k = 0; k < calls.size(); k++) {
    EXPECT_EQ(calls[k](), 0) << "call " << k << ": " << msg();
    EXPECT_EQ(msg(), "");
  }
}

TEST_F(HostModel, RefusalsWithTheirTexts) {
  // Index 3 is repeated with a 5 between, so comparing neighbours alone would not find the
  // duplicate.
  const int dup[] = {3, 5, 3}, v[] = {1, 2};
  const double val[] = {1, 2, 3}, unsorted[] = {0, 2, 1}, y[] = {0, 1, 2};
  const int op[] = {TVK_OPCODE_PLUS, TVK_OPCODE_VARIABLE, TVK_OPCODE_VARIABLE};
  const double data[] = {0, 0, 1};
  // Node 2 names itself as parent. The index lies inside the array and is still refused; in the
  // accepted tree above, each parent comes before its child.
  const int badparent[] = {-1, 0, 2};
  // One character over the limit of 255.
  std::string longname(256, 'g');
  struct Case {
    std::function<int()> call;
    int code;
    const char *message;
  } cases[] = {
      {[&] { return TVKaddgenconstrIndicator(model, nullptr, 0, 1, 3, dup, val, '<', 1); }, TVK_ERROR_DUPLICATES,
       "Problem adding general constraint"},
      {[&] { return TVKaddgenconstrIndicator(model, nullptr, 0, 2, 2, v, val, '<', 1); },
       TVK_ERROR_VALUE_OUT_OF_RANGE, "Problem adding general constraint"},
      {[&] { return TVKaddgenconstrIndicator(model, nullptr, 0, 1, 2, v, val, '!', 1); }, TVK_ERROR_INVALID_ARGUMENT,
       "Invalid constraint sense: '!'"},
      {[&] { return TVKaddgenconstrPWL(model, nullptr, 0, 1, 3, unsorted, y); }, TVK_ERROR_INVALID_ARGUMENT,
       "x values for PWL constraint aren't sorted"},
      {[&] { return TVKaddgenconstrNL(model, nullptr, 0, 3, op, data, badparent); }, TVK_ERROR_INDEX_OUT_OF_RANGE,
       "invalid parent index in general constraint NL (node 2)"},
      {[&] { return TVKaddgenconstrNorm(model, nullptr, 0, 2, v, 3); }, TVK_ERROR_VALUE_OUT_OF_RANGE,
       "Only 0, 1, 2, and INF norms supported"},
      {[&] { return TVKaddgenconstrExp(model, nullptr, 0, 1, "FUNCPIECES=2.5"); }, TVK_ERROR_INVALID_ARGUMENT,
       "invalid options 'FUNCPIECES=2.5' for function constraint"},
      {[&] { return TVKaddgenconstrLogA(model, nullptr, 0, 1, -1, nullptr); }, TVK_ERROR_INVALID_ARGUMENT,
       "non-positive base for log function not supported"},
      {[&] { return TVKaddgenconstrPoly(model, nullptr, 0, 1, 0, nullptr, nullptr); }, TVK_ERROR_INVALID_ARGUMENT,
       "empty polynomial function"},
      {[&] { return TVKaddgenconstrAbs(model, longname.c_str(), 0, 1); }, TVK_ERROR_INVALID_ARGUMENT,
       "Name too long (maximum name length is 255 characters)"},
      {[&] { return TVKaddgenconstrAbs(model, nullptr, 0, 6); }, TVK_ERROR_INDEX_OUT_OF_RANGE,
       "Problem adding general constraint"},
  };
  // The rows share one model, so each refusal must replace the text left by the row before it.
  for (const Case &c : cases) {
    EXPECT_EQ(c.call(), c.code) << c.message;
    EXPECT_EQ(msg(), c.message);
  }
  // The table has already made this same call, so the log is emptied to prove that the line comes
  // from the call below.
  lines.clear();
  EXPECT_EQ(TVKaddgenconstrPWL(model, nullptr, 0, 1, 3, unsorted, y), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_TRUE(logged("Error: x values for PWL constraint aren't sorted\n"));
}

TEST_F(HostModel, PolynomialWarningsGoToTheLog) {
  // Highest power first: 0x^3 + 1e-14x^2 + 2x + 3. The leading 0 brings the first warning; as
  // 1e-14 is below 1e-13 too, only 2x + 3 counts, which brings the second. The call still returns
  // 0.
  const double c[] = {0, 1e-14, 2, 3};
  ASSERT_EQ(TVKaddgenconstrPoly(model, nullptr, 0, 1, 4, c, nullptr), 0);
  EXPECT_TRUE(logged("Warning: zero or small (< 1e-13) coefficient for the highest term of polynomial function.\n"));
  EXPECT_TRUE(logged("Warning: no quadratic or higher terms for polynomial function.\n"));
  // Too large a value is lowered with a warning, not refused, unlike the fractional 2.5 in the
  // refusal table.
  EXPECT_EQ(TVKaddgenconstrExp(model, nullptr, 0, 1, "FuncPieces=30000000"), 0);
  EXPECT_TRUE(logged("Warning: FuncPieces too large, set to 20000000\n"));
}

// The missing model is reported ahead of other faults: norm 7 and the options "junk" are bad as
// well, yet the code is the one for a null argument.
TEST_F(HostModel, MissingModel) {
  const int v[] = {1};
  EXPECT_EQ(TVKaddgenconstrMax(nullptr, nullptr, 0, 1, v, 0), TVK_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(TVKaddgenconstrNorm(nullptr, nullptr, 0, 1, v, 7), TVK_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(TVKaddgenconstrSin(nullptr, nullptr, 0, 1, "junk"), TVK_ERROR_NULL_ARGUMENT);
}

}  // namespace
