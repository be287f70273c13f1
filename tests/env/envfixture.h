// A started environment whose log lines are captured through the log callback.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "env/env.h"
#include "torvek_c.h"

struct LoggedEnv : ::testing::Test {
  TVKenv *h = nullptr;
  tvk::Env *env = nullptr;
  std::vector<std::string> lines;

  static int capture(char *msg, void *data) {
    static_cast<LoggedEnv *>(data)->lines.emplace_back(msg);
    return 0;
  }
  void SetUp() override {
    ASSERT_EQ(TVKemptyenv(&h), 0);
    env = reinterpret_cast<tvk::Env *>(h);
    env->state = tvk::ENV_STARTED;  // lines are logged only once started
    env->LogToConsole = 0;
    env->logcb = capture;
    env->logcbdata = this;
  }
  void TearDown() override { TVKfreeenv(h); }
  std::string msg() const { return TVKgeterrormsg(h); }
  std::string log() const {
    std::string all;
    for (const auto &l : lines) all += l;
    return all;
  }
};
