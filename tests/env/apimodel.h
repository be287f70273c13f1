// A started environment with a model made by the public calls, for tests
// that need the problem data exactly as the model update leaves it.
#pragma once

#include <gtest/gtest.h>

#include "model/model.h"
#include "torvek_c.h"

struct ApiModel {
  TVKenv *env = nullptr;
  TVKmodel *handle = nullptr;

  // numvars continuous variables in [0, infinity).
  explicit ApiModel(int numvars) {
    EXPECT_EQ(TVKemptyenv(&env), 0);
    EXPECT_EQ(TVKsetintparam(env, "OutputFlag", 0), 0);
    EXPECT_EQ(TVKstartenv(env), 0);
    EXPECT_EQ(TVKnewmodel(env, &handle, "api", numvars, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  }
  ~ApiModel() {
    TVKfreemodel(handle);
    TVKfreeenv(env);
  }
  ApiModel(const ApiModel &) = delete;
  ApiModel &operator=(const ApiModel &) = delete;

  tvk::Model *model() const { return reinterpret_cast<tvk::Model *>(handle); }
};
