// The simplex progress a callback reads: iterations, objective and the
// infeasibilities of the working record of the model being solved, and the
// perturbation state of its costs.
#include <gtest/gtest.h>

#include "lp/lpwork.h"
#include "lp/simplexcb.h"
#include "model/callback.h"
#include "model/model.h"
#include "torvek_c.h"

using namespace tvk;

namespace {

TEST(SimplexProgress, ReadFromTheRecordOfTheModelBeingSolved) {
  LpWork lp{};
  lp.itercount = 40;
  lp.runiters = 2;
  lp.objsense = -1;
  lp.objval = 3.5;
  lp.primalinf = 0.25;
  lp.dualinf = 0.125;
  Model model{};
  CallbackData cb{};
  double v = -1;
  // No model being solved, or one without a record.
  EXPECT_EQ(simplexcbget(&cb, 2000, &v), TVK_ERROR_CALLBACK);
  cb.curmodel = &model;
  EXPECT_EQ(simplexcbget(&cb, 2000, &v), TVK_ERROR_CALLBACK);
  model.lpwork = &lp;
  struct Case {
    int what;
    double value;
  } cases[] = {{2000, 42}, {2001, -3.5}, {2002, 0.25}, {2003, 0.125}};
  for (const Case &c : cases) {
    v = -1;
    EXPECT_EQ(simplexcbget(&cb, c.what, &v), 0) << c.what;
    EXPECT_EQ(v, c.value) << c.what;
  }
  EXPECT_EQ(simplexcbget(&cb, 2005, &v), TVK_ERROR_CALLBACK);
}

TEST(SimplexProgress, PerturbationStateOfTheCosts) {
  LpWork lp{};
  Model model{};
  model.lpwork = &lp;
  CallbackData cb{};
  cb.curmodel = &model;
  struct Case {
    int shiftlevel;
    double perturbvalue, perturbation;
    int state;
  } cases[] = {{0, 2e-4, 2e-4, 0}, {1, 2e-4, 2e-4, 1}, {2, 0, 0, 1},
               {2, 2e-4, 0, 2},    {2, 0, 1e-3, 2},    {3, 0, 0, 2}};
  for (const Case &c : cases) {
    lp.shiftlevel = c.shiftlevel;
    lp.perturbvalue = c.perturbvalue;
    lp.perturbation = c.perturbation;
    int state = -1;
    EXPECT_EQ(simplexcbget(&cb, 2004, &state), 0);
    EXPECT_EQ(state, c.state) << c.shiftlevel << " " << c.perturbvalue << " " << c.perturbation;
  }
}

}  // namespace
