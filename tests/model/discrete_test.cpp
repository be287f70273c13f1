// The discrete part of a point: every non-continuous column, and the SOS
// members the point holds at zero; a point that breaks an SOS has none.
#include <gtest/gtest.h>

#include <vector>

#include "env/env.h"
#include "model/discrete.h"
#include "model/model.h"
#include "torvek_c.h"

namespace {

// b binary, then four continuous columns in [0, 1]; an SOS1 on {c1, c2}
// and an SOS2 on {c3, c4, c5}, weights in member order.
struct Discrete : ::testing::Test {
  TVKenv *env = nullptr;
  TVKmodel *model = nullptr;
  void SetUp() override {
    ASSERT_EQ(TVKemptyenv(&env), 0);
    ASSERT_EQ(TVKsetintparam(env, "OutputFlag", 0), 0);
    ASSERT_EQ(TVKstartenv(env), 0);
    char vtype[] = "BCCCCC";
    ASSERT_EQ(TVKnewmodel(env, &model, "d", 6, nullptr, nullptr, nullptr, vtype, nullptr), 0);
    int types[] = {1, 2}, beg[] = {0, 2}, ind[] = {1, 2, 3, 4, 5};
    double wt[] = {1, 2, 1, 2, 3};
    ASSERT_EQ(TVKaddsos(model, 2, 5, types, beg, ind, wt), 0);
    ASSERT_EQ(TVKupdatemodel(model), 0);
  }
  void TearDown() override {
    TVKfreemodel(model);
    TVKfreeenv(env);
  }
  int mark(std::vector<double> x, std::vector<char> *marks) {
    marks->assign(6, 7);
    tvk::Model *m = reinterpret_cast<tvk::Model *>(model);
    return tvk::markdiscretecols(m->env, m, x.data(), marks->data());
  }
};

TEST_F(Discrete, MarksDiscreteColumnsAndSosMembersAtZero) {
  struct Case {
    std::vector<double> x;
    int rc;
    std::vector<char> marks;
  } cases[] = {
      {{0.5, 0, 0.3, 0, 0.2, 0.9}, 0, {1, 1, 0, 1, 0, 0}},          // SOS2 neighbours c4, c5
      {{1, 1e-6, 0, 0.4, 0, 0}, 0, {1, 1, 1, 0, 1, 1}},              // within IntFeasTol is zero
      {{0, 0.1, 0.2, 0, 0, 0}, TVK_ERROR_DATA_NOT_AVAILABLE, {}},    // two members of an SOS1
      {{0, 0, 0, 0.4, 0, 0.6}, TVK_ERROR_DATA_NOT_AVAILABLE, {}},    // SOS2 members not neighbours
      {{0, 0, 0, 0.2, 0.3, 0.5}, TVK_ERROR_DATA_NOT_AVAILABLE, {}},  // three members of an SOS2
  };
  for (const Case &c : cases) {
    std::vector<char> marks;
    EXPECT_EQ(mark(c.x, &marks), c.rc);
    if (c.rc == 0) {
      EXPECT_EQ(marks, c.marks);
    }
  }
}

}  // namespace
