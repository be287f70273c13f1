// The decision rules of PDHG on hand-set work records: restart reasons and
// stop tests.
#include <gtest/gtest.h>

#include "env/env.h"
#include "model/model.h"
#include "pdhg/pdhgwork.h"
#include "torvek_c.h"

namespace {

// The table also pins the order of the checks. A zero metric at 99 steps still gives 0, so the
// step minimum comes first. In the zero-metric row 0.0 lies under the decay bound 0.2 too, yet the
// code is 5, not 2.
TEST(PdhgRules, RestartReasonsInTheirOrder) {
  struct Case {
    long steps, sincerestart;
    // With restartmetric at 1.0 throughout, metric reads directly as the ratio to the last
    // restart.
    double metric, restartmetric, prevmetric;
    int code;
  } cases[] = {
      {99, 99, 0.0, 1.0, 1.0, 0},     // never before 100 steps
      {100, 100, 5.0, 1.0, 1.0, 1},   // exactly 100 steps, whatever the metric
      {150, 10, 0.0, 1.0, 1.0, 5},    // a zero metric
      {150, 10, 0.2, 1.0, 0.1, 2},    // sufficient decay (at the bound)
      {150, 10, 0.5, 1.0, 0.4, 3},    // necessary decay and no progress
      {150, 10, 0.5, 1.0, 0.6, 0},    // necessary decay while still improving
      {150, 54, 0.9, 1.0, 0.5, 4},    // long since the last restart: 54 >= 0.36 * 150
      {150, 53, 0.9, 1.0, 0.5, 0},
  };
  for (const Case &c : cases) {
    tvk::PdhgWork w{};
    w.steps = c.steps;
    w.sincerestart = c.sincerestart;
    w.metric = c.metric;
    w.restartmetric = c.restartmetric;
    w.prevmetric = c.prevmetric;
    EXPECT_EQ(tvk::pdhgrestartcode(&w), c.code) << c.steps << " " << c.sincerestart << " " << c.metric;
  }
}

struct StopRules : ::testing::Test {
  TVKenv *h = nullptr;
  tvk::Env *env = nullptr;
  tvk::Model *model = nullptr;
  void SetUp() override {
    // A failed ASSERT here skips the test body, but TearDown still runs.
    ASSERT_EQ(TVKemptyenv(&h), 0);
    ASSERT_EQ(TVKsetintparam(h, "OutputFlag", 0), 0);
    ASSERT_EQ(TVKstartenv(h), 0);
    // The C handle is the internal environment itself, so the test can write its fields directly.
    env = reinterpret_cast<tvk::Env *>(h);
    model = tvk::allocmodel(env, 0, 1);
    ASSERT_NE(model, nullptr);
  }
  void TearDown() override {
    // The model was allocated with this environment, so it goes first.
    tvk::freemodelinternal(&model);
    TVKfreeenv(h);
  }
};

TEST_F(StopRules, StrictTolerancesLimitsAndOverflow) {
  struct Case {
    const char *what;
    // Residuals of 1 switch off whichever of the absolute and relative tests a case is not about.
    double maxpres, maxdres, relpres, reldres, relgap, reltol, pobj;
    long iterations;
    // Reaching the limit is enough: 50 iterations against 50 give status 7.
    double iterlimit;
    int status;
  } cases[] = {
      {"absolute test", 1e-7, 1e-7, 1, 1, 1e-7, 1e-6, 1, 10, 1e100, 2},
      {"absolute bound is strict", 1e-6, 1e-7, 1, 1, 1e-7, 1e-6, 1, 10, 1e100, 1},
      {"relative test", 1, 1, 1e-7, 1e-7, 1e-7, 1e-6, 1, 10, 1e100, 2},
      {"relative test off", 1, 1, 1e-7, 1e-7, 1e-7, 0.0, 1, 10, 1e100, 1},
      {"gap needed", 1e-7, 1e-7, 1e-7, 1e-7, 1e-5, 1e-6, 1, 10, 1e100, 1},
      {"iteration limit", 1, 1, 1, 1, 1, 1e-6, 1, 50, 50, 7},
      {"overflow", 1, 1, 1, 1, 1, 1e-6, 2e100, 10, 1e100, 12},
  };
  for (const Case &c : cases) {
    tvk::PdhgWork w{};
    w.maxpres = c.maxpres;
    w.maxdres = c.maxdres;
    w.relpres = c.relpres;
    w.reldres = c.reldres;
    w.relgap = c.relgap;
    w.pobj = c.pobj;
    w.iterations = c.iterations;
    env->PDHGRelTol = c.reltol;
    env->PDHGIterLimit = c.iterlimit;
    // All cases share one model, so each starts again from 1, which is also the result expected
    // when nothing stops the run.
    model->status = 1;
    EXPECT_EQ(tvk::pdhgcheckstop(model, &w, nullptr), c.status) << c.what;
  }
}

}  // namespace
