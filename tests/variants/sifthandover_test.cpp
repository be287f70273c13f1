// The entry of sifting: a dual simplex that ends without handing over
// leaves its own result, sifting off for the rest of the run and, only
// when Sifting asks for sifting outright, the warning.
#include <gtest/gtest.h>

#include <string>

#include "../lp/lpfixture.h"
#include "lp/lpwork.h"
#include "lp/quaddbl.h"

using namespace tvk;

namespace {

// min x0 + 2 x1 over two rows; its dual loop is replaced below.
struct Handover : LpFixture {
  void SetUp() override {
    LpFixture::SetUp();
    load(tiny());
    env()->ScaleFlag = 0;
    ASSERT_EQ(setuplpwork(model, 1, nullptr), 0);
  }
};

// A dual loop that finds the optimum before any hand-over.
int optimaldual(Model *model, WorkCounter *) {
  model->lpwork->status = 2;
  return 0;
}

TEST_F(Handover, DualThatFinishesLeavesItsResultAndWarnsOnlyWhenAsked) {
  hooks.dualsimplex = optimaldual;
  const std::string warning = "Warning: unable to find a good dual feasible start for sifting\n";
  struct Case {
    int param;
    int warnings;
  } cases[] = {{1, 1}, {2, 1}, {-1, 0}};
  for (auto &c : cases) {
    SCOPED_TRACE(c.param);
    lines.clear();
    env()->Sifting = c.param;
    for (int precision : {0, 1}) {
      lp()->precision = precision;
      lp()->sifting = 1;
      lp()->status = 1;
      EXPECT_EQ(runsifting(model, nullptr), 0);
      EXPECT_EQ(lp()->status, 2);
      EXPECT_EQ(lp()->sifting, 0);
      EXPECT_EQ(lp()->siftprimal, 0);
    }
    lp()->precision = 0;
    EXPECT_EQ(count(warning), 2 * c.warnings) << joined();
    EXPECT_EQ(joined().find("Sifting complete"), std::string::npos);
  }
}

// An error of the dual loop comes back unchanged, without a warning.
TEST_F(Handover, ErrorOfTheDualComesBack) {
  hooks.dualsimplex = [](Model *, WorkCounter *) { return 10001; };
  env()->Sifting = 1;
  lp()->sifting = 1;
  EXPECT_EQ(runsifting(model, nullptr), 10001);
  EXPECT_EQ(joined().find("Warning"), std::string::npos);
}

}  // namespace
