// Callback registration, log callbacks and what-code information as a
// host sees them through the public header.
#include <gtest/gtest.h>

#include <string>

#include "torvek_c.h"

namespace {

// Registers host callbacks on an environment and queries them back, then checks how null handles,
// foreign callback data and what-codes are answered. The two host functions do nothing: the tests
// compare their addresses and never need them to run. The registration tests share a fixture that
// owns one environment, while the others pass null handles or plain memory and need none.
int hostcb(TVKmodel *, void *, int, void *) { return 0; }
int hostlog(char *, void *) { return 0; }

// The environment is created but never started; registration and queries already work in that
// state.
struct CallbackApi : ::testing::Test {
  TVKenv *env = nullptr;
  void SetUp() override { ASSERT_EQ(TVKemptyenv(&env), 0); }
  void TearDown() override { TVKfreeenv(env); }
  // Returning a std::string makes the comparisons look at the text rather than at pointers.
  std::string msg() const { return TVKgeterrormsg(env); }
};

TEST_F(CallbackApi, EnvironmentRegistrationAndQuery) {
  int data = 0;
  EXPECT_EQ(TVKsetcallbackfuncenvadv(env, hostcb, &data, 0x1000), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(msg(), "Invalid callback 'where' flags");
  // Starts as a non-null function, so reading back null proves both that the query wrote it and
  // that the refused call registered nothing.
  TVKcallback got = hostcb;
  ASSERT_EQ(TVKgetcallbackfuncenv(env, &got), 0);
  EXPECT_EQ(got, nullptr);

  // This mask contains the 0x1000 bit that was refused on its own; together with the bit of a real
  // where code it is accepted.
  EXPECT_EQ(TVKsetcallbackfuncenvadv(env, hostcb, &data, 0xfff000 | (1 << TVK_CB_MESSAGE)), 0);
  // A call that succeeds clears the message left by the earlier failure.
  EXPECT_EQ(msg(), "");
  ASSERT_EQ(TVKgetcallbackfuncenv(env, &got), 0);
  EXPECT_EQ(got, &hostcb);

  // A null function removes the callback, and here a mask of 0 is accepted.
  EXPECT_EQ(TVKsetcallbackfuncenvadv(env, nullptr, nullptr, 0), 0);
  ASSERT_EQ(TVKgetcallbackfuncenv(env, &got), 0);
  EXPECT_EQ(got, nullptr);

  ASSERT_EQ(TVKsetcallbackfuncenv(env, hostcb, nullptr), 0);
  // The output pointer is required here, unlike those of the log callback query, which may both be
  // null.
  EXPECT_EQ(TVKgetcallbackfuncenv(env, nullptr), TVK_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(msg(), "Unable to query callback function");
}

TEST_F(CallbackApi, LogCallbackWithOptionalOutputs) {
  int data = 0;
  ASSERT_EQ(TVKsetlogcallbackfuncenv(env, hostlog, &data), 0);
  TVKlogcallback got = nullptr;
  void *gotdata = nullptr;
  ASSERT_EQ(TVKgetlogcallbackfuncenv(env, &got, &gotdata), 0);
  EXPECT_EQ(got, &hostlog);
  EXPECT_EQ(gotdata, &data);
  // Reset so that the pointer left by the previous query cannot satisfy the next check.
  got = nullptr;
  ASSERT_EQ(TVKgetlogcallbackfuncenv(env, &got, nullptr), 0);
  EXPECT_EQ(got, &hostlog);
  ASSERT_EQ(TVKgetlogcallbackfuncenv(env, nullptr, nullptr), 0);
  ASSERT_EQ(TVKsetlogcallbackfuncenv(env, nullptr, nullptr), 0);
  ASSERT_EQ(TVKgetlogcallbackfuncenv(env, &got, &gotdata), 0);
  EXPECT_EQ(got, nullptr);
  EXPECT_EQ(gotdata, nullptr);
}

TEST(CallbackApiHandles, NullHandlesAreRefused) {
  // Neither variable is read; the calls only need an address to take, so that the null handle is
  // the sole reason for refusal.
  TVKcallback cb;
  TVKlogcallback lcb;
  EXPECT_EQ(TVKsetcallbackfunc(nullptr, hostcb, nullptr), TVK_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(TVKsetcallbackfuncadv(nullptr, hostcb, nullptr, 1), TVK_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(TVKgetcallbackfunc(nullptr, &cb), TVK_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(TVKsetcallbackfuncenv(nullptr, hostcb, nullptr), TVK_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(TVKsetcallbackfuncenvadv(nullptr, hostcb, nullptr, 1), TVK_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(TVKgetcallbackfuncenv(nullptr, &cb), TVK_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(TVKsetlogcallbackfunc(nullptr, hostlog, nullptr), TVK_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(TVKsetlogcallbackfuncenv(nullptr, hostlog, nullptr), TVK_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(TVKgetlogcallbackfuncenv(nullptr, &lcb, nullptr), TVK_ERROR_NULL_ARGUMENT);
}

TEST(CallbackApiHandles, CallbackDataIsChecked) {
  double v = 0;
  // A null record is reported as a callback error, not as a null argument.
  EXPECT_EQ(TVKcbget(nullptr, TVK_CB_POLLING, TVK_CB_RUNTIME, &v), TVK_ERROR_CALLBACK);
  EXPECT_EQ(TVKcbproceed(nullptr), TVK_ERROR_CALLBACK);
  // Memory that is not a callback record carries no kind tag.
  alignas(16) unsigned char foreign[1024] = {};
  EXPECT_EQ(TVKcbget(foreign, TVK_CB_POLLING, TVK_CB_RUNTIME, &v), TVK_ERROR_CALLBACK);
  EXPECT_EQ(TVKcbproceed(foreign), TVK_ERROR_CALLBACK);
}

TEST(CallbackApiWhatInfo, TypesAndSizes) {
  struct Case {
    // Size is 1 for the three solution vectors (MIPSOL_SOL, MIPNODE_REL, MULTIOBJ_SOL) and 0 for
    // the rest. The type does not follow from the name: the simplex iteration count has type 2,
    // the barrier one type 1.
    int what, type, size;
  };
  const Case cases[] = {
      {TVK_CB_PRE_COLDEL, 1, 0},       {TVK_CB_PRE_COECHG, 1, 0},     {TVK_CB_SPX_ITRCNT, 2, 0},
      {TVK_CB_SPX_ISPERT, 1, 0},       {TVK_CB_MIP_OBJBST, 2, 0},     {TVK_CB_MIP_SOLCNT, 1, 0},
      {TVK_CB_MIP_NODLFT, 2, 0},       {TVK_CB_MIP_THREAD, 1, 0},     {TVK_CB_MIP_WORK, 2, 0},
      {TVK_CB_MIP_OBJBNDC, 2, 0},      {TVK_CB_MIPSOL_SOL, 2, 1},     {TVK_CB_MIPSOL_OBJ, 2, 0},
      {TVK_CB_MIPSOL_SOLCNT, 1, 0},    {TVK_CB_MIPSOL_FLAG, 1, 0},    {TVK_CB_MIPSOL_OBJBNDC, 2, 0},
      {TVK_CB_MIPNODE_STATUS, 1, 0},   {TVK_CB_MIPNODE_REL, 2, 1},    {TVK_CB_MIPNODE_BRVAR, 1, 0},
      {TVK_CB_MIPNODE_OBJBNDC, 2, 0},  {TVK_CB_MSG_STRING, 3, 0},     {TVK_CB_RUNTIME, 2, 0},
      {TVK_CB_MAXMEMUSED, 2, 0},       {TVK_CB_BARRIER_ITRCNT, 1, 0}, {TVK_CB_BARRIER_COMPL, 2, 0},
      {TVK_CB_MULTIOBJ_SOLCNT, 1, 0},  {TVK_CB_MULTIOBJ_SOL, 2, 1},   {TVK_CB_MULTIOBJ_STATUS, 1, 0},
      {TVK_CB_MULTIOBJ_MIPGAP, 2, 0},  {TVK_CB_IIS_BOUNDGUESS, 1, 0}, {TVK_CB_PDHG_COMPL, 2, 0},
      {TVK_CB_NLBAR_ITRCNT, 1, 0},     {TVK_CB_NLBAR_COMPL, 2, 0},
  };
  for (const Case &c : cases) {
    int type = -1, size = -1;
    // The first argument may be null here, as the answer depends on the code alone. The streamed
    // code identifies the failing table entry.
    ASSERT_EQ(TVKgetcbwhatinfo(nullptr, c.what, &type, &size), 0) << c.what;
    EXPECT_EQ(type, c.type) << c.what;
    EXPECT_EQ(size, c.size) << c.what;
  }
}

TEST(CallbackApiWhatInfo, UnknownCodesLeaveTheOutputs) {
  for (int what : {0, 999, 1005, 2005, 3009, 3499, 3508, 4000, 4009, 4499, 4503, 5000, 5010, 5501, 6000, 6006, 7000,
                   7007, 8000, 8013, 9000, 9007, 10000, 10007, 11000, 11006, -1}) {
    // Two distinct start values that must survive the call, so a write to either output, or a
    // swap, would show.
    int type = 42, size = 43;
    EXPECT_EQ(TVKgetcbwhatinfo(nullptr, what, &type, &size), TVK_ERROR_CALLBACK) << what;
    EXPECT_EQ(type, 42);
    EXPECT_EQ(size, 43);
  }
  int type;
  // The code is valid, so the missing size pointer is what gets refused.
  EXPECT_EQ(TVKgetcbwhatinfo(nullptr, TVK_CB_MSG_STRING, &type, nullptr), TVK_ERROR_NULL_ARGUMENT);
}

}  // namespace
