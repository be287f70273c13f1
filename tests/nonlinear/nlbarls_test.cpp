// Step lengths of the nonlinear barrier: the merit function, the fraction
// to the boundary for both steps, the acceptance test with its two
// measures, the failed search and the watchdog, each against values worked
// out by hand on a two-variable model.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "env/limits.h"
#include "model/model.h"
#include "model/pdata.h"
#include "nonlinear/nlbarls.h"
#include "nonlinear/nlderiv.h"
#include "torvek_c.h"

namespace {

using namespace tvk;

constexpr double INF = 1e30;

NlBarLayout layoutof(int64_t n, int64_t m) {
  NlBarLayout l{};
  l.x = 0, l.s = n, l.p = n + m, l.q = n + 2 * m, l.primallen = n + 3 * m;
  l.y = 0, l.zl = m, l.zu = m + n, l.duallen = 2 * n + m;
  l.rx = 0, l.rc = n, l.rs = n + m, l.rzl = n + 2 * m, l.rzu = 2 * n + 2 * m, l.rp = 3 * n + 2 * m;
  l.rq = 3 * n + 3 * m, l.residuallen = 3 * n + 4 * m;
  return l;
}

// Minimise x0^2 + x1 over x0 >= 0, 0 <= x1 <= 2 subject to
//   r0  x0 - x1 = 0
//   r1  x0 + x1 <= 3
// Barrier variables x0 (lower-only), x1 (boxed); barrier rows r0, r1; no
// scaling at the points used (gradients below the threshold).
struct NlBarLs : ::testing::Test {
  TVKenv *henv = nullptr;
  TVKmodel *m = nullptr;
  NlpOutline *outline = nullptr;
  NlpData *data = nullptr;
  NlpEvalWork *ws = nullptr;
  NlBarLayout lay = layoutof(2, 2);
  NlBarState st{};
  std::vector<double> xref = {0, 0}, proxweight = {0, 0};
  // x = (1, 1), s = (0, 1): f = 2, rows (0, 2), theta = 0.
  std::vector<double> primal = {1, 1, 0, 1, 0, 0, 0, 0};
  // y = (0, 10), zL = (10, 10), zU = (0, 10).
  std::vector<double> dual = {0, 10, 10, 10, 0, 10};
  std::vector<double> dprimal = std::vector<double>(8, 0.0), ddual = std::vector<double>(6, 0.0);
  std::vector<double> trial = std::vector<double>(8, 0.0);
  double astep = -1, dstep = -1;

  Model *model() const { return reinterpret_cast<Model *>(m); }
  Env *env() const { return model()->env; }
  void SetUp() override {
    ASSERT_EQ(TVKemptyenv(&henv), 0);
    ASSERT_EQ(TVKsetintparam(henv, "OutputFlag", 0), 0);
    ASSERT_EQ(TVKstartenv(henv), 0);
    std::vector<double> lb = {0, 0}, ub = {INF, 2}, obj = {0, 1};
    ASSERT_EQ(TVKnewmodel(henv, &m, "ls", 2, obj.data(), lb.data(), ub.data(), nullptr, nullptr), 0);
    int r = 0, c = 0;
    double v = 1;
    ASSERT_EQ(TVKaddqpterms(m, 1, &r, &c, &v), 0);
    std::vector<int> ind = {0, 1};
    std::vector<double> eq = {1, -1}, le = {1, 1};
    ASSERT_EQ(TVKaddconstr(m, 2, ind.data(), eq.data(), '=', 0, nullptr), 0);
    ASSERT_EQ(TVKaddconstr(m, 2, ind.data(), le.data(), '<', 3, nullptr), 0);
    ASSERT_EQ(TVKupdatemodel(m), 0);
    ProblemData *pd = model()->pdata;
    ASSERT_EQ(newnlderivdata(env(), pd->numvars, pd->numnlconstrs, pd->nlconstrs, 1, &pd->nlderiv), 0);
    model()->status = STATUS_LOADED;
    ASSERT_EQ(newnlpoutline(model(), &outline), 0);
    outline->start[0] = outline->start[1] = 1;
    ASSERT_EQ(newnlpdata(env(), outline->ncols, outline->nrows, outline->jacnnz, outline->hessnnz, &data), 0);
    ASSERT_EQ(newnlpevalwork(env(), outline->ncols, outline->nrows, outline->jacnnz, outline->hessnnz, &ws), 0);
    ASSERT_EQ(buildnlpdata(model(), outline, data, ws), 0);
    ASSERT_EQ(data->nvars, 2);
    ASSERT_EQ(data->numonesided, 1);
    ASSERT_EQ(data->numboxed, 1);
    ASSERT_EQ(data->numeq, 1);
    ASSERT_EQ(data->objscale, 1.0);
    ASSERT_EQ(data->rowscale, nullptr);
    st.rho = 1000;
    st.mu = 0.1;
    st.iterations = 10;
    st.watchdog = NLBAR_NOT_RUNNING;
    st.xref = xref.data();
    st.proxweight = proxweight.data();
    evalcurrent();
  }
  void TearDown() override {
    if (m) {
      freenlpoutline(env(), &outline);
      freenlpdata(env(), &data);
      freenlpevalwork(env(), &ws);
    }
    TVKfreemodel(m);
    TVKfreeenv(henv);
  }
  // Objective and row values at the current x, as the barrier loop holds them.
  void evalcurrent() {
    nlpdataevaltrial(model(), data, primal.data(), ws, nullptr);
    nlpdataaccepttrial(data, ws);
  }
  void search(int setting) {
    ASSERT_EQ(nlbarlinesearch(model(), data, ws, &lay, &st, setting, primal.data(), dual.data(), dprimal.data(),
                              ddual.data(), trial.data(), &astep, &dstep, nullptr),
              0);
  }
};

TEST_F(NlBarLs, CurrentPointByHand) {
  EXPECT_DOUBLE_EQ(ws->objective, 2);
  EXPECT_DOUBLE_EQ(ws->rowvals[0], 0);
  EXPECT_DOUBLE_EQ(ws->rowvals[1], 2);
  EXPECT_DOUBLE_EQ(data->rhs[1], 3);
}

// Only the barrier terms the mode defines enter: the bounds of x, the
// inequality slack, and in restoration mode p on all rows and q on the
// equality rows. Entries outside those blocks (s0, q1) are ignored.
TEST_F(NlBarLs, MeritTermsByMode) {
  std::vector<double> x = {1, 0.5, 99, 1.5, 2, 3, 4, 99};
  double base = std::log(1.0) + std::log(0.5) + std::log(1.5) + std::log(1.5);
  EXPECT_NEAR(nlbarmerit(data, &lay, 0, x.data(), nullptr, 7, 5, 0.1), 7 - 0.1 * base, 1e-15);
  double elastic = std::log(2.0) + std::log(3.0) + std::log(4.0);
  EXPECT_NEAR(nlbarmerit(data, &lay, 1, x.data(), nullptr, 7, 5, 0.1), 5 - 0.1 * (base + elastic), 1e-15);
  WorkCounter wc{};
  nlbarmerit(data, &lay, 1, x.data(), &wc, 7, 5, 0.1);
  // 2 per bound term (3), 1 per row term (1 slack, 2 p, 1 q).
  EXPECT_DOUBLE_EQ(wc.work, 2 * 3 + 4);
}

// x moves to (0.5, 0.5), s1 to 2: no bound limits the step, theta stays 0
// and phi falls, so the full step is taken. The dual step is set by y1 alone:
// -0.99 * 10 / -20.
TEST_F(NlBarLs, FullStepFirstDualStepOnItsOwn) {
  dprimal = {-0.5, -0.5, 0, 1, 0, 0, 0, 0};
  ddual = {0, -20, 0, 0, 0, 0};
  search(-1);
  EXPECT_EQ(astep, 1.0);
  EXPECT_DOUBLE_EQ(dstep, 0.495);
  EXPECT_EQ(trial, (std::vector<double>{0.5, 0.5, 0, 2, 0, 0, 0, 0}));
  EXPECT_DOUBLE_EQ(ws->trialobjective, 0.75);
  EXPECT_EQ(st.switchrequest, 0);
  EXPECT_EQ(st.watchdog, NLBAR_NOT_RUNNING);
}

// dx0 = -2 from x0 = 1: the step is tau / 2 with tau = max(0.99, 1 - mu).
// Without the merit test the bounded step is taken as it is; the dual step
// stays 1.
TEST_F(NlBarLs, FractionToTheBoundary) {
  struct Case {
    double mu, tau;
  } cases[] = {{0.5, 0.99}, {0.01, 0.99}, {0.001, 0.999}, {1e-6, 1 - 1e-6}};
  for (const Case &c : cases) {
    st.mu = c.mu;
    dprimal = {-2, 0, 0, 0, 0, 0, 0, 0};
    search(0);
    EXPECT_DOUBLE_EQ(astep, c.tau / 2) << c.mu;
    EXPECT_NEAR(trial[0], 1 - c.tau, 1e-15) << c.mu;
    EXPECT_EQ(dstep, 1.0) << c.mu;
  }
}

// Upper bound of the boxed x1 (2 - 1) / 4, the inequality slack 1 / 5, and
// the multipliers zL0, zU1 and y1 each limiting in turn.
TEST_F(NlBarLs, EveryRatioOfBothSteps) {
  dprimal = {0, 4, 0, 0, 0, 0, 0, 0};
  ddual = {-1e6, 0, 0, 0, 0, -40};  // y0 of an equality row never limits
  search(0);
  EXPECT_DOUBLE_EQ(astep, 0.99 * 0.25);
  EXPECT_DOUBLE_EQ(dstep, 0.99 * 0.25);
  dprimal = {0, 0, -7, -5, 0, 0, 0, 0};  // s0 of the equality row never limits
  ddual = {0, 0, -50, 0, -1e6, 0};       // nor zU0 of the lower-only x0
  search(0);
  EXPECT_DOUBLE_EQ(astep, 0.99 * 0.2);
  EXPECT_DOUBLE_EQ(dstep, 0.99 * 0.2);
  ddual = {0, -100, 0, 0, 0, 0};
  search(0);
  EXPECT_DOUBLE_EQ(dstep, 0.99 * 0.1);
}

// ds1 = 200 lowers phi (log s1 grows) but makes theta = 200 > 100 max(1, 0);
// at half the step theta = 100 is allowed and phi is still lower. Scaled by
// 2^k the same direction needs k halvings: four leave the watchdog off,
// five start it.
TEST_F(NlBarLs, InfeasibilityCeilingRejectsALowerMerit) {
  struct Case {
    double ds;
    double alpha;
    int watchdog;
  } cases[] = {{200, 0.5, NLBAR_NOT_RUNNING}, {1600, 1.0 / 16, NLBAR_NOT_RUNNING}, {3200, 1.0 / 32, 10}};
  for (const Case &c : cases) {
    st.watchdog = NLBAR_NOT_RUNNING;
    dprimal = {0, 0, 0, c.ds, 0, 0, 0, 0};
    search(-1);
    EXPECT_EQ(astep, c.alpha) << c.ds;
    EXPECT_EQ(trial[3], 101) << c.ds;
    EXPECT_EQ(st.switchrequest, 0) << c.ds;
    EXPECT_EQ(st.watchdog, c.watchdog) << c.ds;
  }
}

// From s1 = 2 (theta0 = 1): x0 -> 1.5, s1 -> 0.5 gives theta 0.5 while phi
// rises from 2 - 0.1 log 2 to 3.25 - 0.1 (log 1.5 + log 0.5): accepted on
// the infeasibility alone.
TEST_F(NlBarLs, HigherMeritAcceptedWhenInfeasibilityFalls) {
  primal[3] = 2;
  dprimal = {0.5, 0, 0, -1.5, 0, 0, 0, 0};
  search(-1);
  EXPECT_EQ(astep, 1.0);
  EXPECT_DOUBLE_EQ(ws->trialobjective, 3.25);
}

// From s1 = 2 (theta0 = 1), dx0 = 20: theta = 1 + 40 alpha and phi rises by
// more than 38 alpha. The rise of theta is allowed when it stays within
// alpha steplinres.
TEST_F(NlBarLs, InfeasibilityRiseAllowedByTheLinearisedResidual) {
  primal[3] = 2;
  dprimal = {20, 0, 0, 0, 0, 0, 0, 0};
  st.steplinres = 50;
  search(-1);
  EXPECT_EQ(astep, 1.0);
  EXPECT_EQ(st.switchrequest, 0);
  EXPECT_EQ(st.watchdog, NLBAR_NOT_RUNNING);
}

// With steplinres 36 no step passes (theta rises by 4 alpha more than
// allowed, phi by 38 alpha): the search halves until alpha = 2^-34 < 1e-10
// is rejected, asks for restoration, and the 34 halvings start the
// watchdog. The trial holds the last attempt.
TEST_F(NlBarLs, FailedSearchRequestsASwitchAndStartsTheWatchdog) {
  primal[3] = 2;
  dprimal = {20, 0, 0, 0, 0, 0, 0, 0};
  st.steplinres = 36;
  search(-1);
  EXPECT_EQ(astep, std::ldexp(1.0, -34));
  EXPECT_EQ(st.switchrequest, 1);
  EXPECT_EQ(st.watchdog, 10);
  EXPECT_EQ(trial[0], 1 + 20 * std::ldexp(1.0, -34));
  // A running watchdog keeps its start.
  st.iterations = 12;
  st.switchrequest = 0;
  search(-1);
  EXPECT_EQ(st.watchdog, 10);
  // The same direction without the merit test takes the full step.
  st.switchrequest = 0;
  st.watchdog = NLBAR_NOT_RUNNING;
  search(0);
  EXPECT_EQ(astep, 1.0);
  EXPECT_EQ(st.switchrequest, 0);
  EXPECT_EQ(st.watchdog, NLBAR_NOT_RUNNING);
}

// After more than three iterations of the watchdog the next search skips
// the merit test once and stops the watchdog; at three it still applies.
TEST_F(NlBarLs, WatchdogLiftsTheMeritTestAfterThreeIterations) {
  primal[3] = 2;
  dprimal = {20, 0, 0, 0, 0, 0, 0, 0};
  st.steplinres = 36;
  st.watchdog = 7;
  search(-1);
  EXPECT_EQ(st.switchrequest, 1);
  EXPECT_EQ(st.watchdog, 7);
  st.switchrequest = 0;
  st.watchdog = 6;
  search(-1);
  EXPECT_EQ(astep, 1.0);
  EXPECT_EQ(st.switchrequest, 0);
  EXPECT_EQ(st.watchdog, NLBAR_NOT_RUNNING);
}

// x0 = 1 + alpha 2^530: f = x0^2 overflows at alpha = 2^-18 (x0^2 = 2^1024)
// and is finite at 2^-19 (2^1022). The infinite trial points are halved
// away also without the merit test, and the 19 halvings start the watchdog.
TEST_F(NlBarLs, InfiniteTrialPointsHalvedAwayWithoutMeritTest) {
  dprimal = {std::ldexp(1.0, 530), 0, 0, 0, 0, 0, 0, 0};
  search(0);
  EXPECT_EQ(astep, std::ldexp(1.0, -19));
  EXPECT_TRUE(std::isfinite(ws->trialobjective));
  EXPECT_EQ(st.switchrequest, 0);
  EXPECT_EQ(st.watchdog, 10);
}

// A NaN direction never gives a finite trial point: the search ends on the
// smallest step with a switch request.
TEST_F(NlBarLs, NaNDirectionEndsWithASwitchRequest) {
  dprimal = {0, 0, 0, std::nan(""), 0, 0, 0, 0};
  search(0);
  EXPECT_LT(astep, 1e-10);
  EXPECT_EQ(st.switchrequest, 1);
}

// A trial that lands on a bound of zero moves strictly inside, so that its
// barrier terms stay finite: x0 = 1 - 1 (step limited only because the
// boundary fraction rounds to 1 at mu below 2^-53) and x1 = 2 from above.
TEST_F(NlBarLs, TrialOnAZeroBoundMovesInside) {
  st.mu = 1e-17;  // tau = 1 - mu rounds to 1
  dprimal = {-1, 1, 0, 0, 0, 0, 0, 0};
  search(0);
  EXPECT_EQ(astep, 1.0);
  EXPECT_EQ(trial[0], std::ldexp(1.0, -52));
  EXPECT_EQ(trial[1], 2 - 2 * std::ldexp(1.0, -52));
  EXPECT_TRUE(std::isfinite(nlbarmerit(data, &lay, 0, trial.data(), nullptr, 0, 0, st.mu)));
}

// Restoration mode: the elastic blocks bound the primal step, the penalty
// rho bounds y on both sides, and the proximal term replaces the objective.
TEST_F(NlBarLs, RestorationRatiosAndProximalTerm) {
  st.mode = 1;
  st.rho = 20;
  st.zeta = 0.5;
  xref = {1, 1};
  proxweight = {1, 0.25};
  primal = {1, 1, 0, 1, 10, 10, 10, 0};
  dual = {5, 10, 10, 10, 0, 10};
  // p0 limits at 0.99 * 10 / 16; q0 would at 0.99 * 10 / 8 - the smaller wins.
  dprimal = {0.5, -0.5, 0, 0, -16, 0, -8, 0};
  // (rho - y1) / dy1 = 10 / 40 beats (rho + y0) / -dy0 = 25 / 30.
  ddual = {-30, 40, 0, 0, 0, 0};
  search(0);
  EXPECT_DOUBLE_EQ(astep, 0.99 * 10 / 16);
  EXPECT_DOUBLE_EQ(dstep, 0.99 * 0.25);
  double a = 0.99 * 10 / 16;
  EXPECT_DOUBLE_EQ(st.proxtrial, 0.25 * (0.25 * a * a + 0.25 * 0.25 * a * a));
  ddual = {-30, 0, 0, 0, 0, 0};
  search(0);
  EXPECT_DOUBLE_EQ(dstep, 0.99 * 25 / 30);
}

}  // namespace
