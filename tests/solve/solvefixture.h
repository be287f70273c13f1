// A started environment with one model whose log is captured, for the
// tests of the solve dispatch through its internal header.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "env/env.h"
#include "model/model.h"
#include "model/pdata.h"
#include "torvek_c.h"

struct SolveFixture : ::testing::Test {
  TVKenv *henv = nullptr;
  TVKmodel *h = nullptr;
  tvk::Model *model = nullptr;
  std::vector<std::string> lines;

  static int capture(char *msg, void *data) {
    static_cast<SolveFixture *>(data)->lines.emplace_back(msg);
    return 0;
  }
  void SetUp() override {
    ASSERT_EQ(TVKemptyenv(&henv), 0);
    ASSERT_EQ(TVKsetintparam(henv, "LogToConsole", 0), 0);
    ASSERT_EQ(TVKstartenv(henv), 0);
  }
  void TearDown() override {
    TVKfreemodel(h);
    TVKfreeenv(henv);
  }
  tvk::Env *env() const { return model->env; }
  // n columns with objective 1, 0 <= x <= 10, vtype 'C' or as given, and
  // one row over the first `width` columns (sum x <= 1) when width > 0.
  void make(int n, int width = 0, const char *vtypes = nullptr) {
    TVKfreemodel(h);
    std::vector<double> obj(static_cast<size_t>(n), 1.0), ub(static_cast<size_t>(n), 10.0);
    ASSERT_EQ(TVKnewmodel(henv, &h, "m", n, obj.data(), nullptr, ub.data(), const_cast<char *>(vtypes), nullptr), 0);
    if (width > 0) {
      std::vector<int> ind(static_cast<size_t>(width));
      std::vector<double> val(static_cast<size_t>(width), 1.0);
      for (int j = 0; j < width; j++) ind[static_cast<size_t>(j)] = j;
      ASSERT_EQ(TVKaddconstr(h, width, ind.data(), val.data(), '<', 1.0, nullptr), 0);
    }
    ASSERT_EQ(TVKupdatemodel(h), 0);
    ASSERT_EQ(TVKsetlogcallbackfunc(h, capture, this), 0);
    model = reinterpret_cast<tvk::Model *>(h);
  }
  int logged(const std::string &line) const {
    int k = 0;
    for (const auto &l : lines) k += l == line;
    return k;
  }
};
