// A started environment with output off, for tests that build their own
// models in it.
#pragma once

#include <gtest/gtest.h>

#include "torvek_c.h"

namespace tvktest {

struct QuietEnv : ::testing::Test {
  TVKenv *env = nullptr;
  void SetUp() override {
    ASSERT_EQ(TVKemptyenv(&env), 0);
    ASSERT_EQ(TVKsetintparam(env, "OutputFlag", 0), 0);
    ASSERT_EQ(TVKstartenv(env), 0);
  }
  void TearDown() override { TVKfreeenv(env); }
};

}  // namespace tvktest
