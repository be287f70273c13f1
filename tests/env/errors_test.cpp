// The error record: fixed texts, recording, the lock and the readers.
#include <gtest/gtest.h>

#include <string>

#include "env/env.h"
#include "env/errors.h"
#include "model/model.h"
#include "torvek_c.h"

using namespace tvk;

namespace {

// The record is made directly, with null for the host functions, and is not started. The model is
// a plain member that borrows env and owns nothing, so only env is freed.
struct ErrorRecord : ::testing::Test {
  Env *env = nullptr;
  Model model{};
  void SetUp() override {
    ASSERT_EQ(envrecordnew(&env, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    model.tag = MODEL_TAG;
    model.env = env;
  }
  void TearDown() override { envrecordfree(&env); }
  std::string msg() const { return env->message; }
};

// Most codes from 10001 to 10031 have a text of their own. 10009, 10010 and 10015 do not, and like
// 42 they fall back to "Error number" with the code.
TEST_F(ErrorRecord, EveryCodeHasItsText) {
  const struct {
    int code;
    const char *text;
  } cases[] = {
      {10001, "Out of memory"},
      {10002, "NULL argument for required parameter"},
      {10003, "Invalid argument value for required parameter"},
      {10004, "Unknown attribute"},
      {10005, "Requested data not available"},
      {10006, "Index is out of range"},
      {10007, "Unknown parameter requested"},
      {10008, "Tried to set parameter to value outside its valid range"},
      {10009, "Error number 10009"},
      {10010, "Error number 10010"},
      {10011, "Problem with callback"},
      {10012, "Unable to read file"},
      {10013, "Unable to write file"},
      {10014, "Numerical error encountered"},
      {10015, "Error number 10015"},
      {10016, "Not available for MIP models"},
      {10017, "Attempted to access a model while optimization is in progress"},
      {10018, "Duplicates present and not allowed"},
      {10019, "Trouble reading or writing a MIP node file"},
      {10020, "Q matrix is not positive semi-definite (PSD). Set NonConvex parameter to -1 or 2 to solve model."},
      {10021, "Quadratic equality constraints are non-convex. Set NonConvex parameter to -1 or 2 to solve model."},
      {10022, "Network error"},
      {10023, "Job rejected by compute server"},
      {10024, "Unsupported operation"},
      {10025, "Coefficient or LU matrix has more than two billion nonzeros"},
      {10026, "Invalid piecewise-linear objective"},
      {10027, "Invalid change to UpdateMode parameter"},
      {10028, "Cloud error"},
      {10029, "Model modification error"},
      {10030, "Client-server application error"},
      {10031, "Unable to tune models of different type"},
      {42, "Error number 42"},
  };
  for (const auto &c : cases) {
    // Code 0 empties the buffer. Without it the text of the previous case would stay, because
    // seterrortext does not replace a message that is already there, except for out of memory.
    seterrortext(env, 0);
    seterrortext(env, c.code);
    EXPECT_EQ(msg(), c.text) << c.code;
  }
}

TEST_F(ErrorRecord, SpecificMessageSurvivesTheExitText) {
  seterror(env, 10003, 0, "Unknown parameter: %s", "Foo");
  seterrortext(env, 10003);
  EXPECT_EQ(msg(), "Unknown parameter: Foo");
  EXPECT_EQ(env->errorcode, 10003);
  seterrortext(env, 10001);  // out of memory always wins
  EXPECT_EQ(msg(), "Out of memory");
  seterrortext(env, 0);  // success empties the text but keeps the code
  EXPECT_EQ(msg(), "");
  EXPECT_EQ(env->errorcode, 10003);
}

// The third argument says whether an existing text may be replaced. With 0 the second call changes
// the code to 10003 but keeps "first"; with 1 the third call replaces both. A call with code 0
// changes neither, even with the flag at 1.
TEST_F(ErrorRecord, OverwriteFlagAndCodeZero) {
  seterror(env, 10006, 0, "first");
  seterror(env, 10003, 0, "second");
  EXPECT_EQ(msg(), "first");
  EXPECT_EQ(env->errorcode, 10003);
  seterror(env, 10005, 1, "third %d", 3);
  EXPECT_EQ(msg(), "third 3");
  seterror(env, 0, 1, "ignored");
  EXPECT_EQ(msg(), "third 3");
  EXPECT_EQ(env->errorcode, 10005);
}

// Of 600 characters the first 511 are kept and 89 dropped, which leaves the last of 512 bytes for
// the terminator.
TEST_F(ErrorRecord, LongMessagesAreCutAt511Characters) {
  std::string longtext(600, 'x');
  seterror(env, 10003, 1, "%s", longtext.c_str());
  EXPECT_EQ(msg(), longtext.substr(0, 511));
}

// The lock is taken through the model but guards the text in its environment. While it holds,
// seterror still updates the code but not a text already there, and clearerror changes neither. An
// empty buffer can still be filled, and out of memory still replaces the text.
TEST_F(ErrorRecord, LockKeepsTheMessage) {
  seterror(env, 10005, 1, "kept");
  lockerrormsg(&model);
  seterror(env, 10006, 1, "replaced?");
  EXPECT_EQ(msg(), "kept");
  clearerror(env);
  EXPECT_EQ(msg(), "kept");
  EXPECT_EQ(env->errorcode, 10006);
  seterrortext(env, 0);  // the exit text ignores the lock
  EXPECT_EQ(msg(), "");
  seterror(env, 10006, 1, "fills an empty buffer");
  EXPECT_EQ(msg(), "fills an empty buffer");
  seterrortext(env, 10001);
  EXPECT_EQ(msg(), "Out of memory");
  unlockerrormsg(&model);
  // The same call that did nothing under the lock now clears both text and code.
  clearerror(env);
  EXPECT_EQ(msg(), "");
  EXPECT_EQ(env->errorcode, 0);
}

TEST_F(ErrorRecord, DetachedBufferRecordsCodesOnly) {
  // The buffer is put back at the end because TearDown frees the record, and the buffer could not
  // be reached without this pointer.
  char *saved = env->message;
  env->message = nullptr;
  seterror(env, 10004, 1, "no text");
  seterrortext(env, 10004);
  EXPECT_EQ(env->errorcode, 10004);
  // A valid environment without a buffer gives a null pointer here, whereas a bad handle gives an
  // empty string.
  EXPECT_EQ(TVKgeterrormsg(reinterpret_cast<TVKenv *>(env)), nullptr);
  env->message = saved;
}

TEST_F(ErrorRecord, ReadersOfBadHandlesGiveEmptyText) {
  EXPECT_STREQ(TVKgeterrormsg(nullptr), "");
  // Four ints give the reader real memory in which to look for a tag, and their values do not
  // match one.
  int notanenv[4] = {1, 2, 3, 4};
  EXPECT_STREQ(TVKgeterrormsg(reinterpret_cast<TVKenv *>(notanenv)), "");
  EXPECT_STREQ(TVKgetmerrormsg(nullptr), "");
  // A live environment passed as a model is told apart by its tag, so the wrong kind of handle
  // also reads as empty text.
  EXPECT_STREQ(TVKgetmerrormsg(reinterpret_cast<TVKmodel *>(env)), "");
  seterror(env, 10006, 1, "model error");
  EXPECT_STREQ(TVKgetmerrormsg(reinterpret_cast<TVKmodel *>(&model)), "model error");
  setmodelerrortext(&model, 0);  // a successful call empties it
  EXPECT_STREQ(TVKgetmerrormsg(reinterpret_cast<TVKmodel *>(&model)), "");
}

// An unstarted environment is an error and keeps the old message, while a successful check empties
// it. A running optimization blocks the call unless the model is inside a callback, so setting
// incallback turns the error back into 0 although optimizing is still 1.
TEST_F(ErrorRecord, CheckModelClearsOnlyAValidStartedModel) {
  TVKmodel *h = reinterpret_cast<TVKmodel *>(&model);
  seterror(env, 10005, 1, "old");
  EXPECT_EQ(TVKcheckmodel(h), TVK_ERROR_ENV_NOT_STARTED);
  EXPECT_EQ(msg(), "old");
  env->state = ENV_STARTED;
  EXPECT_EQ(TVKcheckmodel(h), 0);
  EXPECT_EQ(msg(), "");
  model.optimizing = 1;
  EXPECT_EQ(TVKcheckmodel(h), TVK_ERROR_OPTIMIZATION_IN_PROGRESS);
  model.incallback = 1;
  EXPECT_EQ(TVKcheckmodel(h), 0);
  EXPECT_EQ(TVKcheckmodel(nullptr), TVK_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(TVKcheckmodel(reinterpret_cast<TVKmodel *>(env)), TVK_ERROR_INVALID_ARGUMENT);
}

// The code is both recorded and returned, so a caller can pass the result straight on. The text
// joins the fixed wording for that code with the name given.
TEST_F(ErrorRecord, UnbuiltRecordsUnsupportedOperation) {
  EXPECT_EQ(unbuilt(env, "remote solving"), TVK_ERROR_NOT_SUPPORTED);
  EXPECT_EQ(env->errorcode, TVK_ERROR_NOT_SUPPORTED);
  EXPECT_EQ(msg(), "Unsupported operation: remote solving");
}

}  // namespace
