// A fixed-charge network flow model solved end to end under the settings a
// user turns to: without dual reductions and without cuts the search once
// proved 650 optimal. At the root the flow on an arc sat at its capacity
// with the arc's opening variable basic at 1 and no reduced cost, so the
// flow could leave its capacity at no cost; the reduced-cost record of the
// flow priced that move at the dear slack of the capacity row instead, and
// the first incumbent's cutoff then raised the flow's lower bound past
// every optimal solution. The optimum 644 was confirmed by an independent
// solver.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "torvek_c.h"

namespace {

constexpr double OPTIMUM = 644;

struct Setting {
  const char *name;
  int value;
};

TEST(FixedChargeNetwork, EverySettingEndsAtTheOptimum) {
  const std::vector<std::vector<Setting>> runs = {
      {{"DualReductions", 0}, {"Cuts", 0}},
      {{"DualReductions", 0}, {"Cuts", 0}, {"Presolve", 0}},
      {{"Cuts", 0}},
      {},
  };
  std::string file = std::string(TVK_TEST_DATA) + "/fixedcharge_grid4.mps";
  for (const auto &run : runs) {
    std::string label;
    for (const Setting &s : run) label += std::string(s.name) + "=" + std::to_string(s.value) + " ";
    SCOPED_TRACE(label.empty() ? "defaults" : label);
    TVKenv *env = nullptr;
    ASSERT_EQ(TVKemptyenv(&env), 0);
    ASSERT_EQ(TVKsetintparam(env, "OutputFlag", 0), 0);
    ASSERT_EQ(TVKstartenv(env), 0);
    TVKmodel *model = nullptr;
    ASSERT_EQ(TVKreadmodel(env, file.c_str(), &model), 0);
    TVKenv *me = TVKgetenv(model);
    ASSERT_EQ(TVKsetintparam(me, "Threads", 1), 0);
    for (const Setting &s : run) ASSERT_EQ(TVKsetintparam(me, s.name, s.value), 0);
    ASSERT_EQ(TVKoptimize(model), 0) << TVKgetmerrormsg(model);
    int status = -1;
    double obj = 0, bound = 0;
    EXPECT_EQ(TVKgetintattr(model, "Status", &status), 0);
    EXPECT_EQ(status, TVK_OPTIMAL);
    EXPECT_EQ(TVKgetdblattr(model, "ObjVal", &obj), 0);
    EXPECT_EQ(TVKgetdblattr(model, "ObjBound", &bound), 0);
    EXPECT_NEAR(obj, OPTIMUM, 1e-6);
    EXPECT_LE(bound, OPTIMUM + 1e-6);
    TVKfreemodel(model);
    TVKfreeenv(env);
  }
}

}  // namespace
