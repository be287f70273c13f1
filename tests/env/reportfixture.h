// A model built through the public calls whose log lines are captured
// through the log callback, for the statistics and quality reports.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "env/env.h"
#include "model/model.h"
#include "model/pdata.h"
#include "torvek_c.h"

struct ReportModel : ::testing::Test {
  TVKenv *henv = nullptr;
  TVKmodel *hm = nullptr;
  std::string text;

  static int capture(char *msg, void *data) {
    static_cast<ReportModel *>(data)->text += msg;
    return 0;
  }
  void SetUp() override {
    ASSERT_EQ(TVKemptyenv(&henv), 0);
    ASSERT_EQ(TVKsetintparam(henv, "OutputFlag", 0), 0);
    ASSERT_EQ(TVKstartenv(henv), 0);
  }
  void TearDown() override {
    TVKfreemodel(hm);
    TVKfreeenv(henv);
  }
  // n variables (empty arrays: the defaults of TVKnewmodel); the model's own
  // environment logs to the callback only.
  void make(int n, std::vector<double> obj = {}, std::vector<double> lb = {}, std::vector<double> ub = {},
            std::string vtype = "") {
    ASSERT_EQ(TVKnewmodel(henv, &hm, "report", n, obj.empty() ? nullptr : obj.data(),
                          lb.empty() ? nullptr : lb.data(), ub.empty() ? nullptr : ub.data(),
                          vtype.empty() ? nullptr : vtype.data(), nullptr),
              0);
    TVKenv *me = TVKgetenv(hm);
    ASSERT_EQ(TVKsetintparam(me, "LogToConsole", 0), 0);
    ASSERT_EQ(TVKsetlogcallbackfunc(hm, capture, this), 0);
    ASSERT_EQ(TVKsetintparam(me, "OutputFlag", 1), 0);
    text.clear();
  }
  void update() { ASSERT_EQ(TVKupdatemodel(hm), 0); }
  // Parameter changes of the model's environment; their echo is not kept.
  void setint(const char *name, int v) {
    std::string keep = text;
    ASSERT_EQ(TVKsetintparam(TVKgetenv(hm), name, v), 0);
    text = keep;
  }
  void setdbl(const char *name, double v) {
    std::string keep = text;
    ASSERT_EQ(TVKsetdblparam(TVKgetenv(hm), name, v), 0);
    text = keep;
  }
  tvk::Model *model() const { return reinterpret_cast<tvk::Model *>(hm); }
  tvk::ProblemData *pd() const { return model()->pdata; }
  // The captured text since the last call.
  std::string take() {
    std::string t = text;
    text.clear();
    return t;
  }
};
