// The NL barrier's judgement of an iterate: its measures against values
// worked out by hand on a small barrier problem, the count of entries that
// break the invariants of the iterate vectors, and the stop test with its
// order of checks, iteration limits, convergence rules and failure
// statuses.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "env/env.h"
#include "env/limits.h"
#include "model/model.h"
#include "nonlinear/nlbardata.h"
#include "nonlinear/nlbarterm.h"
#include "torvek_c.h"

namespace {

using namespace tvk;

constexpr double INF = 1e30;

NlBarLayout makelayout(int64_t n, int64_t m) {
  NlBarLayout l{};
  l.x = 0, l.s = n, l.p = n + m, l.q = n + 2 * m, l.primallen = n + 3 * m;
  l.y = 0, l.zl = m, l.zu = m + n, l.duallen = 2 * n + m;
  l.rx = 0, l.rc = n, l.rs = n + m, l.rzl = n + 2 * m, l.rzu = 2 * n + 2 * m, l.rp = 3 * n + 2 * m;
  l.rq = 3 * n + 3 * m, l.residuallen = 3 * n + 4 * m;
  return l;
}

NlBarState freshstate() {
  NlBarState st{};
  st.rho = 1000;
  st.mu = 0.1;
  st.prevpinf = 1e100;
  st.stepmin = st.stepmax = -1;
  for (double &h : st.pinfhistory) h = 1e100;
  st.acceptiter = 2000000000;
  return st;
}

// Four variables: x0 in [0, inf) (one-sided), x1 in [0, 4] and x2 in [-1, 1]
// (boxed), x3 free; three rows: row 0 an equality c0 = 1, rows 1 and 2 the
// inequalities c1 <= 2 and c2 <= 3. The iterates below are consistent:
// every residual is formed from the vectors as the barrier forms it, so
// the complementarity products are the true products s y, (x - l) zL,
// (u - x) zU, (rho - y) p and (rho + y) q.
struct Iterate {
  std::vector<double> primal, dual, residual, cx;
};

struct NlBarTermProblem : ::testing::Test {
  std::vector<double> lb{0, 0, -1, -INF}, ub{INF, 4, 1, INF}, rhs{1, 2, 3};
  NlpData data{};
  NlBarLayout lay = makelayout(4, 3);
  double mu = 0.1, rho = 10;

  void SetUp() override {
    data.nvars = 4, data.numonesided = 1, data.numboxed = 2, data.numfree = 1, data.numlower = 3;
    data.nrows = 3, data.numeq = 1, data.numineq = 2, data.numcompl = 1 + 2 * 2 + 2;
    data.lb = lb.data(), data.ub = ub.data(), data.rhs = rhs.data();
    data.objscale = 1, data.sense = 1;
  }

  // x = (1, 2, 0.5, -3), s = (0, 0.5, 2), y = (-4, 2, 1), zL = (0.5, 1, 2),
  // zU on the boxed variables (3, 1), c(x) = (1.2, 1, 3.5); in restoration
  // mode also p = (0.2, 0.1, 0.8), q0 = 0.4.
  Iterate iterate(int mode) const {
    Iterate it;
    it.primal = {1, 2, 0.5, -3, 0, 0.5, 2, 0, 0, 0, 0, 0, 0};
    it.dual = {-4, 2, 1, 0.5, 1, 2, 0, 0, 3, 1, 0};
    it.cx = {1.2, 1, 3.5};
    it.residual.assign(static_cast<size_t>(lay.residuallen), 0.0);
    double *r = it.residual.data();
    double rx[] = {0.1, -0.3, 0.2, 0};
    for (int j = 0; j < 4; j++) r[lay.rx + j] = rx[j];
    double rc[] = {1 - 1.2 - 0, 2 - 1 - 0.5, 3 - 3.5 - 2};  // b - c - s
    if (mode == NLBAR_RESTORATION) {
      double p[] = {0.2, 0.1, 0.8};
      for (int i = 0; i < 3; i++) it.primal[lay.p + i] = p[i], rc[i] += p[i];
      it.primal[lay.q] = 0.4, rc[0] -= 0.4;
      for (int i = 0; i < 3; i++) r[lay.rp + i] = mu - (rho - it.dual[i]) * p[i];
      r[lay.rq] = mu - (rho + it.dual[0]) * 0.4;
    }
    for (int i = 0; i < 3; i++) r[lay.rc + i] = rc[i];
    r[lay.rs + 1] = mu - 0.5 * 2, r[lay.rs + 2] = mu - 2 * 1;
    r[lay.rzl + 0] = mu - (1 - 0) * 0.5, r[lay.rzl + 1] = mu - (2 - 0) * 1, r[lay.rzl + 2] = mu - (0.5 + 1) * 2;
    r[lay.rzu + 1] = mu - (4 - 2) * 3, r[lay.rzu + 2] = mu - (1 - 0.5) * 1;
    return it;
  }

  NlBarState measure(int mode, const Iterate &it, WorkCounter *work = nullptr) const {
    NlBarState st = freshstate();
    st.mode = mode, st.mu = mu, st.rho = rho;
    nlbarmeasures(&data, &lay, it.primal.data(), it.dual.data(), it.residual.data(), it.cx.data(), &st, work);
    return st;
  }

  int64_t count(int mode, const Iterate &it) const {
    return nlbarcountinvalid(&data, &lay, mode, it.primal.data(), it.dual.data(), it.residual.data(), nullptr, rho);
  }
};

TEST_F(NlBarTermProblem, MeasuresInNormalMode) {
  NlBarState st = measure(NLBAR_NORMAL, iterate(NLBAR_NORMAL));
  EXPECT_DOUBLE_EQ(st.pinfinf, 2.5);
  EXPECT_DOUBLE_EQ(st.dinfinf, 0.3);
  EXPECT_DOUBLE_EQ(st.xnorm, std::sqrt(1 + 4 + 0.25 + 9));
  EXPECT_EQ(st.elasticnorm, 0);
  EXPECT_DOUBLE_EQ(st.ynorm, std::sqrt(16 + 4 + 1.0));
  EXPECT_DOUBLE_EQ(st.znorm, std::sqrt(0.25 + 1 + 4 + 9 + 1));
  // Largest |r| over r_s (0.9, 1.9), r_zL (0.4, 1.9, 2.9), r_zU (5.9, 0.4).
  EXPECT_DOUBLE_EQ(st.complresidual, 5.9);
  // Row 0: |1.2 - 1|; row 1 below its right-hand side; row 2: 3.5 - 3.
  EXPECT_DOUBLE_EQ(st.violation, 0.5);
  EXPECT_DOUBLE_EQ(st.primalinf, 2.5);
  // Products s y (1, 2), (x - l) zL (0.5, 2, 3), (u - x) zU (6, 0.5).
  EXPECT_DOUBLE_EQ(st.complmax, 6);
  EXPECT_DOUBLE_EQ(st.complavg, 15.0 / 7);
}

TEST_F(NlBarTermProblem, MeasuresInRestorationMode) {
  NlBarState st = measure(NLBAR_RESTORATION, iterate(NLBAR_RESTORATION));
  // r_c = b - c - s + p - q = (-0.8, 0.6, -1.7).
  EXPECT_DOUBLE_EQ(st.pinfinf, 1.7);
  EXPECT_DOUBLE_EQ(st.elasticnorm, std::sqrt(0.04 + 0.01 + 0.64 + 0.16));
  // The elastic residual r_p2 = 0.1 - 9 * 0.8 is now the largest.
  EXPECT_DOUBLE_EQ(st.complresidual, 7.1);
  // The rows without their elastic variables: s + c - b = (0.2, -0.5, 2.5).
  EXPECT_DOUBLE_EQ(st.primalinf, 2.5);
  EXPECT_DOUBLE_EQ(st.violation, 0.5);
  // Besides the seven products of normal mode: (rho - y) p = (2.8, 0.8, 7.2)
  // and (rho + y0) q0 = 2.4, over 7 + 3 rows + 1 equality row.
  EXPECT_DOUBLE_EQ(st.complmax, 7.2);
  EXPECT_NEAR(st.complavg, (15 + 2.8 + 0.8 + 7.2 + 2.4) / 11, 1e-14);
}

TEST_F(NlBarTermProblem, ViolationIsUnscaledAndNeverNegative) {
  struct Case {
    std::vector<double> cx;
    bool scaled;
    double want;
  } cases[] = {
      {{1.2, 1, 3.5}, false, 0.5},
      {{0.3, 1, 2}, false, 0.7},      // an equality row below its right-hand side counts
      {{1, 1.5, 2.9}, false, 0},      // every inequality slack: 0, not negative
      {{1.2, 1, 3.5}, true, 5},       // row 2 scaled by 0.1: 0.5 / 0.1
      {{1.2, 2.4, 3}, true, 0.8},     // row 1 scaled by 0.5: 0.4 / 0.5
  };
  std::vector<double> scale{1, 0.5, 0.1};
  for (const Case &c : cases) {
    Iterate it = iterate(NLBAR_NORMAL);
    it.cx = c.cx;
    data.rowscale = c.scaled ? scale.data() : nullptr;
    EXPECT_NEAR(measure(NLBAR_NORMAL, it).violation, c.want, 1e-14) << c.cx[0] << " " << c.cx[1] << " " << c.cx[2];
  }
}

TEST_F(NlBarTermProblem, HistoryDropsItsOldestValue) {
  NlBarState st = freshstate();
  for (int k = 0; k < NLBAR_PINFHISTORY; k++) st.pinfhistory[k] = k;
  Iterate it = iterate(NLBAR_NORMAL);
  nlbarmeasures(&data, &lay, it.primal.data(), it.dual.data(), it.residual.data(), it.cx.data(), &st, nullptr);
  for (int k = 0; k + 1 < NLBAR_PINFHISTORY; k++) EXPECT_EQ(st.pinfhistory[k], k + 1);
  EXPECT_DOUBLE_EQ(st.pinfhistory[NLBAR_PINFHISTORY - 1], 2.5);
}

TEST_F(NlBarTermProblem, WorkChargesFollowTheScans) {
  WorkCounter wc{};
  Iterate it = iterate(NLBAR_NORMAL);
  measure(NLBAR_NORMAL, it, &wc);
  // Norms 7 per row and 8 per variable, 2 per row for the violation, 1 per
  // product.
  EXPECT_DOUBLE_EQ(wc.work, 7 * 3 + 8 * 4 + 2 * 3 + 7);
  wc.work = 0;
  nlbarcountinvalid(&data, &lay, NLBAR_NORMAL, it.primal.data(), it.dual.data(), it.residual.data(), &wc, rho);
  // One per entry scanned and 3 per variable for the bound test.
  EXPECT_DOUBLE_EQ(wc.work, 13 + 11 + 24 + 3 * 4);
}

// Only equality rows and free variables: there is no complementarity pair
// in normal mode, and the average keeps its previous value.
TEST(NlBarTermMeasures, AverageWithoutPairsStaysUnchanged) {
  std::vector<double> lb{-INF, -INF}, ub{INF, INF}, rhs{2};
  NlpData d{};
  d.nvars = 2, d.numfree = 2, d.nrows = 1, d.numeq = 1, d.numcompl = 0;
  d.lb = lb.data(), d.ub = ub.data(), d.rhs = rhs.data();
  NlBarLayout lay = makelayout(2, 1);
  std::vector<double> primal{3, -1, 0, 0, 0}, dual{5, 0, 0, 0, 0}, res(static_cast<size_t>(lay.residuallen), 0.0);
  std::vector<double> cx{2.5};
  res[lay.rc] = -0.5;
  for (double previous : {0.0, 0.7}) {
    NlBarState st = freshstate();
    st.complavg = previous;
    nlbarmeasures(&d, &lay, primal.data(), dual.data(), res.data(), cx.data(), &st, nullptr);
    EXPECT_EQ(st.complavg, previous);
    EXPECT_EQ(st.complmax, 0);
    EXPECT_DOUBLE_EQ(st.violation, 0.5);
    EXPECT_DOUBLE_EQ(st.primalinf, 0.5);
    EXPECT_EQ(nlbarcountinvalid(&d, &lay, NLBAR_NORMAL, primal.data(), dual.data(), res.data(), nullptr, 1000), 0);
  }
}

TEST_F(NlBarTermProblem, ConsistentIteratesAreValid) {
  EXPECT_EQ(count(NLBAR_NORMAL, iterate(NLBAR_NORMAL)), 0);
  EXPECT_EQ(count(NLBAR_RESTORATION, iterate(NLBAR_RESTORATION)), 0);
  // Outside restoration mode the elastic entries must be zero.
  EXPECT_EQ(count(NLBAR_NORMAL, iterate(NLBAR_RESTORATION)), 3 + 1 + 3 + 1);
  // In restoration mode every row needs a positive p, the equality row a q.
  EXPECT_EQ(count(NLBAR_RESTORATION, iterate(NLBAR_NORMAL)), 3 + 1);
}

enum Vec { PRIMAL, DUAL, RESIDUAL };

TEST_F(NlBarTermProblem, CountsEveryEntryThatBreaksAnInvariant) {
  struct Case {
    const char *what;
    int mode;
    Vec vec;
    int64_t at;  // entry of the vector
    double value;
    int64_t want;
  } cases[] = {
      {"x0 at its lower bound", NLBAR_NORMAL, PRIMAL, 0, 0, 1},
      {"x1 at its upper bound", NLBAR_NORMAL, PRIMAL, 1, 4, 1},
      {"x2 beyond its upper bound and infinite, counted once", NLBAR_NORMAL, PRIMAL, 2, HUGE_VAL, 1},
      {"free x3 NaN", NLBAR_NORMAL, PRIMAL, 3, NAN, 1},
      {"free x3 far out", NLBAR_NORMAL, PRIMAL, 3, -1e20, 0},
      {"slack of the equality row", NLBAR_NORMAL, PRIMAL, lay.s + 0, 0.1, 1},
      {"inequality slack reaches 0", NLBAR_NORMAL, PRIMAL, lay.s + 1, 0, 1},
      {"p in normal mode", NLBAR_NORMAL, PRIMAL, lay.p + 1, 0.1, 1},
      {"q in normal mode", NLBAR_NORMAL, PRIMAL, lay.q + 2, 0.1, 1},
      {"p reaches 0 in restoration mode", NLBAR_RESTORATION, PRIMAL, lay.p + 2, 0, 1},
      {"q of the equality row reaches 0", NLBAR_RESTORATION, PRIMAL, lay.q + 0, 0, 1},
      {"q on an inequality row", NLBAR_RESTORATION, PRIMAL, lay.q + 1, 0.1, 1},
      {"inequality multiplier reaches 0", NLBAR_NORMAL, DUAL, lay.y + 1, 0, 1},
      {"equality multiplier of any sign", NLBAR_NORMAL, DUAL, lay.y + 0, -50, 0},
      {"inequality multiplier infinite", NLBAR_NORMAL, DUAL, lay.y + 2, HUGE_VAL, 1},
      {"multiplier at rho in normal mode", NLBAR_NORMAL, DUAL, lay.y + 1, 10, 0},
      {"inequality multiplier reaches rho", NLBAR_RESTORATION, DUAL, lay.y + 1, 10, 1},
      {"equality multiplier reaches rho", NLBAR_RESTORATION, DUAL, lay.y + 0, 10, 1},
      {"equality multiplier reaches -rho", NLBAR_RESTORATION, DUAL, lay.y + 0, -10, 1},
      {"equality multiplier just above -rho", NLBAR_RESTORATION, DUAL, lay.y + 0, -9.99, 0},
      {"zL reaches 0", NLBAR_NORMAL, DUAL, lay.zl + 0, 0, 1},
      {"zL of the free variable", NLBAR_NORMAL, DUAL, lay.zl + 3, 0.1, 1},
      {"zU of the one-sided variable", NLBAR_NORMAL, DUAL, lay.zu + 0, 0.1, 1},
      {"zU of a boxed variable negative", NLBAR_NORMAL, DUAL, lay.zu + 2, -1, 1},
      {"zU of the free variable", NLBAR_NORMAL, DUAL, lay.zu + 3, 0.1, 1},
      {"r_x NaN", NLBAR_NORMAL, RESIDUAL, lay.rx + 2, NAN, 1},
      {"r_c infinite", NLBAR_NORMAL, RESIDUAL, lay.rc + 0, -HUGE_VAL, 1},
      {"r_s of the equality row", NLBAR_NORMAL, RESIDUAL, lay.rs + 0, 0.1, 1},
      {"r_zL of the free variable", NLBAR_NORMAL, RESIDUAL, lay.rzl + 3, 0.1, 1},
      {"r_zU of the one-sided variable", NLBAR_NORMAL, RESIDUAL, lay.rzu + 0, 0.1, 1},
      {"r_p in normal mode", NLBAR_NORMAL, RESIDUAL, lay.rp + 0, 0.1, 1},
      {"r_q of the equality row in normal mode", NLBAR_NORMAL, RESIDUAL, lay.rq + 0, 0.1, 1},
      {"r_q on an inequality row, counted once", NLBAR_NORMAL, RESIDUAL, lay.rq + 1, 0.1, 1},
      {"r_q on an inequality row in restoration", NLBAR_RESTORATION, RESIDUAL, lay.rq + 2, 0.1, 1},
      {"r_p in restoration mode", NLBAR_RESTORATION, RESIDUAL, lay.rp + 1, 0.1, 0},
  };
  for (const Case &c : cases) {
    Iterate it = iterate(c.mode);
    std::vector<double> *v[] = {&it.primal, &it.dual, &it.residual};
    (*v[c.vec])[static_cast<size_t>(c.at)] = c.value;
    EXPECT_EQ(count(c.mode, it), c.want) << c.what;
  }
}

TEST_F(NlBarTermProblem, CountsOnlyTheVectorsGiven) {
  Iterate it = iterate(NLBAR_NORMAL);
  it.primal[lay.s + 1] = -1;
  it.dual[lay.zl + 1] = NAN;
  it.residual[lay.rs + 0] = 1;
  const double *p = it.primal.data(), *d = it.dual.data(), *r = it.residual.data();
  EXPECT_EQ(nlbarcountinvalid(&data, &lay, NLBAR_NORMAL, p, d, r, nullptr, rho), 3);
  EXPECT_EQ(nlbarcountinvalid(&data, &lay, NLBAR_NORMAL, p, nullptr, nullptr, nullptr, rho), 1);
  EXPECT_EQ(nlbarcountinvalid(&data, &lay, NLBAR_NORMAL, nullptr, d, nullptr, nullptr, rho), 1);
  EXPECT_EQ(nlbarcountinvalid(&data, &lay, NLBAR_NORMAL, nullptr, nullptr, r, nullptr, rho), 1);
  EXPECT_EQ(nlbarcountinvalid(&data, &lay, NLBAR_NORMAL, nullptr, nullptr, nullptr, nullptr, rho), 0);
}

// The stop test on a model whose status word the barrier has set to 1.
struct NlBarTermStop : ::testing::Test {
  TVKenv *henv = nullptr;
  TVKmodel *m = nullptr;
  void SetUp() override {
    ASSERT_EQ(TVKemptyenv(&henv), 0);
    ASSERT_EQ(TVKsetintparam(henv, "OutputFlag", 0), 0);
    ASSERT_EQ(TVKstartenv(henv), 0);
    ASSERT_EQ(TVKnewmodel(henv, &m, "stop", 0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    model()->status = STATUS_LOADED;
  }
  void TearDown() override {
    TVKfreemodel(m);
    TVKfreeenv(henv);
  }
  Model *model() const { return reinterpret_cast<Model *>(m); }
  TVKenv *menv() const { return TVKgetenv(m); }
  // An iterate well away from convergence and from every limit.
  static NlBarState running() {
    NlBarState st = freshstate();
    st.iterations = 5;
    st.xnorm = st.ynorm = st.znorm = 10, st.elasticnorm = 0;
    st.complavg = st.complmax = 1e-3;
    st.pinfinf = st.dinfinf = st.primalinf = 1e-2;
    st.violation = 1e-2;
    st.prevpinf = 2e-2;
    return st;
  }
  // The tight convergence test holds.
  static NlBarState converged() {
    NlBarState st = running();
    st.pinfinf = st.dinfinf = 0.9e-8, st.complmax = 0.9e-8, st.complavg = 1e-9;
    st.violation = 1e-9;
    return st;
  }
  int stop(const NlBarState &st, double objective = 1.0, WorkCounter *wc = nullptr) {
    return nlbartermination(model(), &st, objective, wc);
  }
};

TEST_F(NlBarTermStop, GoesOnAwayFromEveryTest) { EXPECT_EQ(stop(running()), NLBAR_CONTINUE); }

TEST_F(NlBarTermStop, StatusWordComesFirst) {
  model()->status = STATUS_TIME_LIMIT;
  EXPECT_EQ(stop(converged(), NAN), STATUS_TIME_LIMIT);
}

TEST_F(NlBarTermStop, DivergenceAndNaNAreNumeric) {
  struct Case {
    const char *what;
    void (*set)(NlBarState &);
    double objective;
    int want;
  } cases[] = {
      {"NaN objective at a converged point", [](NlBarState &) {}, NAN, STATUS_NUMERIC},
      {"xnorm above 1e100", [](NlBarState &s) { s.xnorm = 1.1e100; }, 1, STATUS_NUMERIC},
      {"xnorm at 1e100", [](NlBarState &s) { s.xnorm = 1e100; }, 1, NLBAR_CONVERGED},
      {"elasticnorm above 1e100", [](NlBarState &s) { s.elasticnorm = 2e100; }, 1, STATUS_NUMERIC},
      {"ynorm above 1e100", [](NlBarState &s) { s.ynorm = HUGE_VAL; }, 1, STATUS_NUMERIC},
      {"znorm NaN", [](NlBarState &s) { s.znorm = NAN; }, 1, STATUS_NUMERIC},
      {"complmax above 1e100", [](NlBarState &s) { s.complmax = 2e100; }, 1, STATUS_NUMERIC},
      {"complavg NaN", [](NlBarState &s) { s.complavg = NAN; }, 1, STATUS_NUMERIC},
      {"diverging norm at the iteration limit", [](NlBarState &s) { s.xnorm = 2e100, s.iterations = 1000; }, 1,
       STATUS_NUMERIC},
  };
  for (const Case &c : cases) {
    NlBarState st = converged();
    c.set(st);
    EXPECT_EQ(stop(st, c.objective), c.want) << c.what;
  }
}

TEST_F(NlBarTermStop, IterationLimit) {
  NlBarState st = running();
  st.iterations = 999;
  EXPECT_EQ(stop(st), NLBAR_CONTINUE);
  st.iterations = 1000;  // the default limit
  EXPECT_EQ(stop(st), STATUS_ITERATION_LIMIT);
  // The limit is tested before convergence.
  NlBarState done = converged();
  done.iterations = 1000;
  EXPECT_EQ(stop(done), STATUS_ITERATION_LIMIT);
  ASSERT_EQ(TVKsetintparam(menv(), "NLBarIterLimit", 0), 0);
  done.iterations = 0;
  EXPECT_EQ(stop(done), STATUS_ITERATION_LIMIT);
}

// Iterations at which a run stops when its row infeasibility falls by the
// factor ratio per iteration, starting from 1 at iteration 0.
int sloppystop(Model *model, double ratio, int lastiteration) {
  NlBarState st = NlBarTermStop::running();
  st.pinfinf = 1;
  for (st.iterations = 1; st.iterations <= lastiteration; st.iterations++) {
    st.prevpinf = st.pinfinf;
    st.pinfinf *= ratio;
    int s = nlbartermination(model, &st, 1.0, nullptr);
    if (s != NLBAR_CONTINUE) return s == STATUS_ITERATION_LIMIT ? st.iterations : -s;
  }
  return 0;  // still running
}

TEST_F(NlBarTermStop, SloppyLimitNeverFiresByDefault) { EXPECT_EQ(sloppystop(model(), 1.0, 999), 0); }

TEST_F(NlBarTermStop, SloppyLimitNeedsEverFasterProgress) {
  ASSERT_EQ(TVKsetintparam(menv(), "TORV_PAR_NLBARSLOPPYLIMIT", 10), 0);
  // Falling by less than 20 % per iteration: stop at L.
  EXPECT_EQ(sloppystop(model(), 0.85, 100), 10);
  // By 40 %: past 1.05 L the run must halve its infeasibility.
  EXPECT_EQ(sloppystop(model(), 0.6, 100), 11);
  // By 95 % per iteration the run goes on.
  EXPECT_EQ(sloppystop(model(), 0.05, 100), 0);
  // Past 1.1 L it must fall by 90 %.
  ASSERT_EQ(TVKsetintparam(menv(), "TORV_PAR_NLBARSLOPPYLIMIT", 20), 0);
  EXPECT_EQ(sloppystop(model(), 0.4, 100), 22);
  EXPECT_EQ(sloppystop(model(), 0.7, 100), 21);
}

TEST_F(NlBarTermStop, LimitsOfTheEnvironment) {
  Env *env = model()->env;
  requestterminate(env);
  EXPECT_EQ(stop(converged()), STATUS_INTERRUPTED);
  resetterminate(env);
  EXPECT_EQ(stop(converged()), NLBAR_CONVERGED);
  ASSERT_EQ(TVKsetdblparam(menv(), "WorkLimit", 1e-6), 0);
  WorkCounter wc{};
  workcounterinit(&wc, 0);
  wc.work = 2e3;  // 2e-6 work units
  EXPECT_EQ(stop(converged(), 1.0, &wc), STATUS_WORK_LIMIT);
  wc.work = 5e2;
  EXPECT_EQ(stop(converged(), 1.0, &wc), NLBAR_CONVERGED);
}

TEST_F(NlBarTermStop, TightConvergence) {
  struct Case {
    const char *what;
    void (*set)(NlBarState &);
    int want;
  } cases[] = {
      {"all three below", [](NlBarState &) {}, NLBAR_CONVERGED},
      {"pinfinf above 0.01 NLBarPFeasTol", [](NlBarState &s) { s.pinfinf = 1.1e-8; }, NLBAR_CONTINUE},
      {"dinfinf above 0.01 NLBarDFeasTol", [](NlBarState &s) { s.dinfinf = 1.1e-8; }, NLBAR_CONTINUE},
      {"complmax at NLBarCFeasTol", [](NlBarState &s) { s.complmax = 1e-8; }, NLBAR_CONTINUE},
      {"violation does not matter in normal mode", [](NlBarState &s) { s.violation = 1; }, NLBAR_CONVERGED},
      {"restoration at a feasible point", [](NlBarState &s) { s.mode = NLBAR_RESTORATION, s.violation = 9e-7; },
       STATUS_SUBOPTIMAL},
      {"restoration at an infeasible point", [](NlBarState &s) { s.mode = NLBAR_RESTORATION, s.violation = 1e-6; },
       NLBAR_LOCALLYINFEASIBLE},
  };
  for (const Case &c : cases) {
    NlBarState st = converged();
    c.set(st);
    EXPECT_EQ(stop(st), c.want) << c.what;
  }
}

TEST_F(NlBarTermStop, TightConvergenceFollowsTheTolerances) {
  ASSERT_EQ(TVKsetdblparam(menv(), "NLBarPFeasTol", 1e-4), 0);
  ASSERT_EQ(TVKsetdblparam(menv(), "NLBarDFeasTol", 1e-4), 0);
  ASSERT_EQ(TVKsetdblparam(menv(), "NLBarCFeasTol", 1e-3), 0);
  NlBarState st = running();
  st.pinfinf = st.dinfinf = 0.9e-6, st.complmax = 0.9e-3;
  EXPECT_EQ(stop(st), NLBAR_CONVERGED);
  ASSERT_EQ(TVKsetdblparam(menv(), "FeasibilityTol", 1e-2), 0);
  st.mode = NLBAR_RESTORATION, st.violation = 9e-3;
  EXPECT_EQ(stop(st), STATUS_SUBOPTIMAL);
}

// The loose tolerances alone, held since acceptiter: convergence once more
// than three iterations have passed since the test first held.
TEST_F(NlBarTermStop, AcceptablePointHeldForFourIterations) {
  NlBarState st = running();
  st.pinfinf = st.dinfinf = 5e-7, st.complmax = 5e-9, st.violation = 5e-7;
  st.acceptiter = 7;
  int first = 0;
  for (st.iterations = 7; st.iterations <= 20 && !first; st.iterations++)
    if (stop(st) != NLBAR_CONTINUE) first = st.iterations;
  EXPECT_EQ(first, 11);
  st.iterations = 11;
  EXPECT_EQ(stop(st), NLBAR_CONVERGED);
  st.mode = NLBAR_RESTORATION;
  EXPECT_EQ(stop(st), STATUS_SUBOPTIMAL);
  st.violation = 2e-6;
  EXPECT_EQ(stop(st), NLBAR_LOCALLYINFEASIBLE);
}

TEST_F(NlBarTermStop, FourVanishingStepsAreNumeric) {
  NlBarState st = running();
  st.stepmin = 0, st.stepmax = 0.9e-30;
  EXPECT_EQ(stop(st), STATUS_NUMERIC);
  st.stepmax = 1e-30;
  EXPECT_EQ(stop(st), NLBAR_CONTINUE);
  st.stepmin = -1, st.stepmax = -1;  // fewer than four steps recorded
  EXPECT_EQ(stop(st), NLBAR_CONTINUE);
  // Convergence is tested first.
  NlBarState done = converged();
  done.stepmin = 0, done.stepmax = 0;
  EXPECT_EQ(stop(done), NLBAR_CONVERGED);
}

}  // namespace
