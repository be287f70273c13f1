// Bounds set through the LB and UB attributes reach the model at the update.
#include <gtest/gtest.h>

#include "torvek_c.h"

namespace {

// Each test gets a fresh model of four columns bounded to [0, 10], writes bounds through the
// attribute setters and reads them back with read(). Setters only queue their values, so both
// tests call TVKupdatemodel before checking the result.
struct Bounds : ::testing::Test {
  TVKenv *env = nullptr;
  TVKmodel *model = nullptr;
  void SetUp() override {
    ASSERT_EQ(TVKemptyenv(&env), 0);
    ASSERT_EQ(TVKsetintparam(env, "OutputFlag", 0), 0);
    ASSERT_EQ(TVKstartenv(env), 0);
    double lb[4] = {0, 0, 0, 0}, ub[4] = {10, 10, 10, 10};
    ASSERT_EQ(TVKnewmodel(env, &model, "b", 4, nullptr, lb, ub, nullptr, nullptr), 0);
  }
  void TearDown() override {
    TVKfreemodel(model);
    TVKfreeenv(env);
  }
  void read(const char *attr, double *out) { ASSERT_EQ(TVKgetdblattrarray(model, attr, 0, 4, out), 0); }
};

TEST_F(Bounds, ElementRangeAndListFormsQueueUntilTheUpdate) {
  ASSERT_EQ(TVKsetdblattrelement(model, "LB", 2, -3.5), 0);
  double ub[2] = {7, 1e21};
  ASSERT_EQ(TVKsetdblattrarray(model, "UB", 0, 2, ub), 0);
  // Indices and values pair by position and need no sorting: column 3 gets 1 and column 1 gets
  // -1e22.
  int list[2] = {3, 1};
  double lbs[2] = {1, -1e22};
  ASSERT_EQ(TVKsetdblattrlist(model, "LB", 2, list, lbs), 0);
  double got[4];
  read("LB", got);
  EXPECT_EQ(got[2], 0.0);  // not applied before the update
  ASSERT_EQ(TVKupdatemodel(model), 0);
  read("LB", got);
  EXPECT_EQ(got[0], 0.0);
  EXPECT_EQ(got[1], -1e100);  // beyond 1e20: infinite
  EXPECT_EQ(got[2], -3.5);
  EXPECT_EQ(got[3], 1.0);
  read("UB", got);
  EXPECT_EQ(got[0], 7.0);
  EXPECT_EQ(got[1], 1e100);
  EXPECT_EQ(got[2], 10.0);
}

TEST_F(Bounds, BadIndexAndNaNAreRefused) {
  // Columns run from 0 to 3, so 4 is the first index out of range.
  EXPECT_EQ(TVKsetdblattrelement(model, "UB", 4, 1.0), TVK_ERROR_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(TVKsetdblattrelement(model, "LB", 0, __builtin_nan("")), TVK_ERROR_INVALID_ARGUMENT);
  // A refused setter queues nothing, so this update leaves column 0 at 0.
  ASSERT_EQ(TVKupdatemodel(model), 0);
  double got[4];
  read("LB", got);
  EXPECT_EQ(got[0], 0.0);
}

}  // namespace
