// A started environment with its attribute-name map and a bare model on it:
// a zeroed record with its tag, constants, environment and empty problem
// data, as the model layer will make it.
#pragma once

#include <gtest/gtest.h>

#include "env/attributes.h"
#include "env/env.h"
#include "lp/solrec.h"
#include "model/model.h"
#include "model/pdata.h"

struct AttrModel : ::testing::Test {
  tvk::Env *env = nullptr;
  tvk::Model model{};

  void SetUp() override {
    ASSERT_EQ(tvk::envrecordnew(&env, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    env->state = tvk::ENV_STARTED;
    ASSERT_EQ(tvk::buildattrnamemap(env), 0);
    model.tag = tvk::MODEL_TAG;
    model.env = env;
    model.objsentinel = 1e100;
    ASSERT_EQ(tvk::newproblemdata(env, &model.pdata), 0);
  }
  void TearDown() override {
    tvk::freesolquality(&model);
    tvk::freeinteriorsol(&model);
    tvk::freemipresult(&model);
    tvk::freeattrindex(&model);
    tvk::freeproblemdata(env, &model.pdata);
    tvk::envrecordfree(&env);
  }
  TVKmodel *handle() { return reinterpret_cast<TVKmodel *>(&model); }
  tvk::AttrEntry *entry(const char *name) { return tvk::attrentry(&model, tvk::findattr(&model, name)); }
};
