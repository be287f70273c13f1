// A started environment and a model built through the public calls, for
// tests that read the general constraints the update applied.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "model/genconstr.h"
#include "model/model.h"
#include "model/pdata.h"
#include "torvek_c.h"

struct GcModel : ::testing::Test {
  TVKenv *henv = nullptr;
  TVKmodel *hm = nullptr;

  void SetUp() override {
    ASSERT_EQ(TVKemptyenv(&henv), 0);
    ASSERT_EQ(TVKsetintparam(henv, "OutputFlag", 0), 0);
    ASSERT_EQ(TVKstartenv(henv), 0);
  }
  void TearDown() override {
    TVKfreemodel(hm);
    TVKfreeenv(henv);
  }
  // n continuous variables with the given bounds (empty: [0, 1e30) each).
  void make(int n, std::vector<double> lb = {}, std::vector<double> ub = {}) {
    ASSERT_EQ(TVKnewmodel(henv, &hm, "gc", n, nullptr, lb.empty() ? nullptr : lb.data(),
                          ub.empty() ? nullptr : ub.data(), nullptr, nullptr),
              0);
  }
  void update() { ASSERT_EQ(TVKupdatemodel(hm), 0); }
  tvk::Model *model() const { return reinterpret_cast<tvk::Model *>(hm); }
  tvk::ProblemData *pd() const { return model()->pdata; }
  tvk::GenConstr *rec(int i) const { return pd()->genconstrs[i]; }
  int numgen() const { return pd()->numgenconstrs; }
};
