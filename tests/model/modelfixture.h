// A started environment and a model on it with empty problem data whose
// counts a test sets, its attribute index built, and its log captured.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "env/attributes.h"
#include "env/env.h"
#include "model/model.h"
#include "model/pdata.h"
#include "torvek_c.h"

struct ModelFixture : ::testing::Test {
  TVKenv *henv = nullptr;
  tvk::Model *model = nullptr;
  tvk::ProblemData *pd = nullptr;
  std::string logged;

  static int capture(char *msg, void *data) {
    static_cast<ModelFixture *>(data)->logged += msg;
    return 0;
  }
  void SetUp() override {
    ASSERT_EQ(TVKemptyenv(&henv), 0);
    ASSERT_EQ(TVKsetintparam(henv, "OutputFlag", 0), 0);
    ASSERT_EQ(TVKstartenv(henv), 0);
    model = tvk::allocmodel(reinterpret_cast<tvk::Env *>(henv), 1, 1);
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(tvk::newproblemdata(model->env, &model->pdata), 0);
    pd = model->pdata;
    model->status = 1;
    ASSERT_EQ(tvk::buildattrindex(model), 0);
    // Warnings reach the captured log only; the environment stays quiet.
    model->env->OutputFlag = 1;
    model->env->LogToConsole = 0;
    model->env->logcb = capture;
    model->env->logcbdata = this;
  }
  // Tests that point problem-data arrays at their own storage take them
  // back before this runs.
  void TearDown() override {
    tvk::freemodelinternal(&model);
    TVKfreeenv(henv);
  }
  TVKmodel *h() { return reinterpret_cast<TVKmodel *>(model); }
  std::string msg() { return TVKgetmerrormsg(h()); }
  tvk::AttrEntry *entry(const char *name) { return tvk::attrentry(model, tvk::findattr(model, name)); }
};
