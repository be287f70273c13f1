// Checks on host values, variable types, names and sense letters.
#include "model/inputcheck.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "env/env.h"
#include "model/model.h"
#include "torvek_c.h"

using namespace tvk;

namespace {

const double INF = std::numeric_limits<double>::infinity();
const double NaN = std::numeric_limits<double>::quiet_NaN();

// Every test gets a fresh environment record and a model with just its tag and environment filled
// in; the other fields keep their value-initialised state.
class InputCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(envrecordnew(&env, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    model.tag = MODEL_TAG;
    model.env = env;
  }
  void TearDown() override { envrecordfree(&env); }
  std::string msg() const { return env->message; }
  // The numeric checks keep a text that is already there, so tests empty the buffer before they
  // expect a new one.
  void clear() { env->message[0] = '\0'; }
  Env *env = nullptr;
  Model model{};
};

TEST_F(InputCheck, SingleValues) {
  // The largest finite doubles of either sign must pass: the limit is finiteness, not size.
  EXPECT_EQ(checkfinitevalue(env, DBL_MAX), 0);
  EXPECT_EQ(checkfinitevalue(env, -DBL_MAX), 0);
  for (double x : {INF, -INF, NaN}) {
    clear();
    EXPECT_EQ(checkfinitevalue(env, x), TVK_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(msg(), "Double value is Nan or Inf.");
  }
  clear();
  EXPECT_EQ(checkdblvalue(env, INF), 0);
  EXPECT_EQ(checkdblvalue(env, NaN), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(msg(), "Double value is Nan.");
  // With a null environment there is nowhere to put a text, so the return code alone reports the
  // NaN.
  EXPECT_EQ(checkfinitevalue(nullptr, NaN), TVK_ERROR_INVALID_ARGUMENT);
}

TEST_F(InputCheck, ArraysNameTheFirstOffendingElement) {
  const double withinf[] = {1, 2, INF, 4};
  // The same array gives index 1 where infinities are refused and index 3 where just NaN is; the
  // second NaN at 4 shows that the scan reports the first hit.
  const double withnan[] = {0, -INF, 3, NaN, NaN};
  EXPECT_EQ(checkdblarray(env, 4, withinf), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(msg(), "Element 2 of a double array is Nan or Inf.");
  clear();
  EXPECT_EQ(checknanarray(env, 4, withinf), 0);
  EXPECT_EQ(msg(), "");
  EXPECT_EQ(checknanarray(env, 5, withnan), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(msg(), "Element 3 of a double array is Nan.");
  clear();
  EXPECT_EQ(checkdblarraylong(env, 5, withnan), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(msg(), "Element 1 of a double array is Nan or Inf.");
  clear();
  EXPECT_EQ(checknanarraylong(env, 5, withnan), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(msg(), "Element 3 of a double array is Nan.");
  clear();
  EXPECT_EQ(checkdblarray(env, 2, withinf), 0);  // only the first count elements
  // The one value read is 3, with -INF before it and NaN after it, so a read one place off on
  // either side would fail.
  EXPECT_EQ(checkdblarraylong(env, 1, withnan + 2), 0);
  // A null array passes even with a count of 10: it stands for an argument that was not given.
  for (auto check : {checkdblarray, checknanarray}) EXPECT_EQ(check(env, 10, nullptr), 0);
  for (auto check : {checkdblarraylong, checknanarraylong}) EXPECT_EQ(check(env, 10, nullptr), 0);
  EXPECT_EQ(msg(), "");
}

TEST_F(InputCheck, NumericMessagesKeepAnEarlierOrHeldText) {
  const double bad[] = {NaN};
  std::strcpy(env->message, "earlier");
  EXPECT_EQ(checkdblarray(env, 1, bad), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(msg(), "earlier");
  clear();
  // A nonzero msglock holds the text back, but the error code is still returned.
  env->msglock = 1;
  EXPECT_EQ(checkdblvalue(env, NaN), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(msg(), "");
  env->msglock = 0;
  char *buffer = env->message;
  env->message = nullptr;  // detached buffer
  EXPECT_EQ(checkfinitevalue(env, INF), TVK_ERROR_INVALID_ARGUMENT);
  // The buffer goes back before TearDown so that the record is freed in the state it was created
  // in.
  env->message = buffer;
}

TEST_F(InputCheck, VariableTypes) {
  EXPECT_EQ(checkvtypes(&model, 10, "CBISNcbisn"), 0);
  EXPECT_EQ(checkvtypes(&model, 5, nullptr), 0);
  std::strcpy(env->message, "earlier");
  EXPECT_EQ(checkvtypes(&model, 4, "CBXY"), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(msg(), "Invalid variable type 'X'");  // replaces the earlier text
  // The count of 2 ends the scan before the 'X' at index 2.
  EXPECT_EQ(checkvtypes(&model, 2, "CBXY"), 0);
}

TEST_F(InputCheck, NameLength) {
  std::string name(255, 'a');
  EXPECT_EQ(checknamelength(&model, name.c_str()), 0);
  EXPECT_EQ(checknamelength(&model, nullptr), 0);
  name += 'a';
  EXPECT_EQ(checknamelength(&model, name.c_str()), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(msg(), "Name too long (maximum name length is 255 characters)");
}

TEST_F(InputCheck, SenseLetters) {
  const char *in = "<>=LlGgEe";
  // Lines up with the input by position: 'L' at index 3, for example, must be rewritten in place
  // to '<'.
  const char *out = "<>=<<>>==";
  for (int i = 0; in[i]; i++) {
    char s = in[i];
    EXPECT_EQ(normalizesense(&model, &s), 0) << in[i];
    EXPECT_EQ(s, out[i]) << in[i];
  }
  for (char bad : {'!', 'x', 'N', ' '}) {
    char s = bad;
    EXPECT_EQ(normalizesense(&model, &s), TVK_ERROR_INVALID_ARGUMENT);
    // A refused letter stays unchanged. The text is replaced on each pass without a clear, unlike
    // that of the numeric checks.
    EXPECT_EQ(s, bad);
    EXPECT_EQ(msg(), std::string("Invalid constraint sense: '") + bad + "'");
  }
}

}  // namespace
