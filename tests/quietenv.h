// A started environment with output off, for tests that build their own
// models in it.
#pragma once

#include <gtest/gtest.h>

#include "torvek_c.h"

namespace tvk {
struct Env;
}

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

// The same for tests of internal routines: h the handle, env the
// environment behind it.
struct QuietInternalEnv : ::testing::Test {
  TVKenv *h = nullptr;
  tvk::Env *env = nullptr;
  void SetUp() override {
    ASSERT_EQ(TVKemptyenv(&h), 0);
    ASSERT_EQ(TVKsetintparam(h, "OutputFlag", 0), 0);
    ASSERT_EQ(TVKstartenv(h), 0);
    env = reinterpret_cast<tvk::Env *>(h);
  }
  void TearDown() override { TVKfreeenv(h); }
};

}  // namespace tvktest
