// The search direction of the nonlinear barrier on a problem small enough
// to check by hand: three variables (one-sided, boxed, free) and two rows
// (an equality, an inequality). The residual is compared with hand-worked
// values, the direction with every block equation of the Newton system
// evaluated by dense loops, in normal and in restoration mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "../derived/failingalloc.h"
#include "barrier/numeric.h"
#include "env/env.h"
#include "env/limits.h"
#include "model/model.h"
#include "nonlinear/nlbardata.h"
#include "nonlinear/nlbardir.h"
#include "nonlinear/nlbarkkt.h"
#include "torvek_c.h"

namespace {

using namespace tvk;

constexpr int N = 3, M = 2;
constexpr double RHO = 1000.0;
const double NaN = std::numeric_limits<double>::quiet_NaN();

struct Trip {
  std::vector<int32_t> r, c;
  std::vector<double> v;
};

struct NlBarDirTest : ::testing::Test {
  TVKenv *henv = nullptr;
  TVKmodel *m = nullptr;
  NlBarKkt *kkt = nullptr;
  NlpData data{};
  NlpEvalWork ws{};
  NlBarState state{};
  NlBarLayout lay{};
  // Variable 0 has l = 1, variable 1 the box [0, 4], variable 2 is free.
  std::vector<double> lb{1, 0, -1e100}, ub{1e100, 4, 1e100}, b{1, 2};
  std::vector<double> grad{1, -2, 0.5}, cx{0.2, -0.1};
  // J = [1 0 2; -1 3 1]; H (lower triangle) = [2 .5 0; .5 3 .2; 0 .2 1].
  Trip jac{{0, 0, 1, 1, 1}, {0, 2, 0, 1, 2}, {1, 2, -1, 3, 1}};
  Trip hess{{0, 1, 1, 2, 2}, {0, 0, 1, 1, 2}, {2, 0.5, 3, 0.2, 1}};
  std::vector<double> proxweight{1, 0.25, 0.5}, proxgrad{0.5, -0.2, 0.1};
  std::vector<double> primal = std::vector<double>(N + 3 * M, 0.0);
  std::vector<double> dual = std::vector<double>(2 * N + M, 0.0);
  std::vector<double> res = std::vector<double>(3 * N + 4 * M, 0.0);
  std::vector<double> dprimal = std::vector<double>(N + 3 * M, NaN);
  std::vector<double> ddual = std::vector<double>(2 * N + M, NaN);
  std::vector<double> jty = std::vector<double>(N, 0.0);
  std::vector<std::vector<double>> scratch;
  NlBarDirWork dirwork{};

  void SetUp() override {
    ASSERT_EQ(failingalloc::newenv(&henv), 0);
    ASSERT_EQ(TVKnewmodel(henv, &m, "dir", 0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    model()->status = STATUS_LOADED;
    env()->TORV_PAR_BARKKT = 2;
    setdata();
    setlayout();
    setscratch();
    setiterate(NLBAR_NORMAL);
  }
  void TearDown() override {
    if (m) freenlbarkkt(env(), &kkt);
    TVKfreemodel(m);
    TVKfreeenv(henv);
  }
  Model *model() const { return reinterpret_cast<Model *>(m); }
  Env *env() const { return model()->env; }

  void setdata() {
    data.ncols = data.nvars = N;
    data.numonesided = data.numboxed = data.numfree = 1;
    data.numlower = 2;
    data.nrows = M;
    data.numeq = data.numineq = 1;
    data.lb = lb.data();
    data.ub = ub.data();
    data.rhs = b.data();
    ws.ncols = N;
    ws.nrows = M;
    ws.grad = grad.data();
    ws.rowvals = cx.data();
    ws.jaccount = 5;
    ws.jacrows = jac.r.data();
    ws.jaccols = jac.c.data();
    ws.jacvals = jac.v.data();
    ws.hesscount = 5;
    ws.hessrows = hess.r.data();
    ws.hesscols = hess.c.data();
    ws.hessvals = hess.v.data();
  }
  void setlayout() {
    lay.primallen = N + 3 * M;
    lay.duallen = 2 * N + M;
    lay.residuallen = 3 * N + 4 * M;
    lay.x = 0, lay.s = N, lay.p = N + M, lay.q = N + 2 * M;
    lay.y = 0, lay.zl = M, lay.zu = M + N;
    lay.rx = 0, lay.rc = N, lay.rs = N + M, lay.rzl = N + 2 * M, lay.rzu = 2 * N + 2 * M;
    lay.rp = 3 * N + 2 * M, lay.rq = 3 * N + 3 * M;
  }
  void setscratch() {
    int64_t lens[] = {N + M, N + M, lay.primallen, lay.duallen, lay.primallen, lay.duallen, lay.residuallen, N + M, N + M};
    for (int64_t len : lens) scratch.emplace_back(len, NaN);
    double **slots[] = {&dirwork.reducedrhs,  &dirwork.reducedsol, &dirwork.corrprimal,
                        &dirwork.corrdual,    &dirwork.savedprimal, &dirwork.saveddual,
                        &dirwork.refinerhs,   &dirwork.scratch1,   &dirwork.scratch2};
    for (int k = 0; k < 9; k++) *slots[k] = scratch[k].data();
  }
  // x = (1.5, 1, 0.5), s = (0, 0.7), y = (0.3, 0.8), zL = (0.4, 0.6, 0),
  // zU = (0, 0.9, 0); restoration mode adds p = (10, 5), q = (2, 0).
  void setiterate(int mode) {
    state = NlBarState{};
    state.mode = mode;
    state.rho = RHO;
    state.proxweight = proxweight.data();
    state.proxgrad = proxgrad.data();
    std::fill(primal.begin(), primal.end(), 0.0);
    primal[0] = 1.5, primal[1] = 1, primal[2] = 0.5, s()[1] = 0.7;
    y()[0] = 0.3, y()[1] = 0.8, zl()[0] = 0.4, zl()[1] = 0.6, zu()[1] = 0.9;
    if (mode == NLBAR_NORMAL) {
      state.mu = 0.1;
      state.damping = 1e-5;
    } else {
      state.mu = 1;
      state.zeta = 1;
      p()[0] = 10, p()[1] = 5, q()[0] = 2;
    }
    // J^T y by hand: (0.3 - 0.8, 3 * 0.8, 2 * 0.3 + 0.8).
    jty = {-0.5, 2.4, 1.4};
  }
  double *x() { return primal.data() + lay.x; }
  double *s() { return primal.data() + lay.s; }
  double *p() { return primal.data() + lay.p; }
  double *q() { return primal.data() + lay.q; }
  double *y() { return dual.data() + lay.y; }
  double *zl() { return dual.data() + lay.zl; }
  double *zu() { return dual.data() + lay.zu; }

  void residual() {
    nlbarresidual(&data, grad.data(), cx.data(), &lay, &state, jty.data(), primal.data(), dual.data(), res.data(),
                  nullptr);
  }
  // Assembles and factorises the KKT matrix at the iterate with the
  // Hessian as it is now.
  void factor() {
    freenlbarkkt(env(), &kkt);
    ASSERT_EQ(newnlbarkkt(model(), N, M, 2 * (5 + 5), &kkt), 0);
    nlbarkktassemble(kkt, 5, jac.r.data(), jac.c.data(), jac.v.data(), 5, hess.r.data(), hess.c.data(), state.zeta,
                     hess.v.data(), proxweight.data(), nullptr);
    ASSERT_EQ(kktsymbolic(kkt->factor, model(), N + M, kkt->begins, kkt->indices, kkt->diag, kkt->values, nullptr),
              0);
    int gaveup = -1;
    ASSERT_EQ(nlbarkktfactor(model(), &data, kkt, &lay, state.mode, 0, primal.data(), dual.data(), state.mu, RHO,
                             &gaveup, nullptr),
              0);
    ASSERT_EQ(gaveup, 0);
  }
  int direction(int *inaccurate) {
    return nlbardirection(model(), &data, &ws, &lay, &state, kkt, primal.data(), dual.data(), res.data(),
                          dprimal.data(), ddual.data(), inaccurate, &dirwork, nullptr);
  }

  // The left-hand sides of the Newton system at the direction, block by
  // block in residual order, from dense H and J.
  std::vector<double> newtonlhs(double dw, double dc) const {
    double h[N][N] = {}, j[M][N] = {};
    for (size_t k = 0; k < hess.v.size(); k++) {
      h[hess.r[k]][hess.c[k]] += hess.v[k];
      if (hess.r[k] != hess.c[k]) h[hess.c[k]][hess.r[k]] += hess.v[k];
    }
    for (size_t k = 0; k < jac.v.size(); k++) j[jac.r[k]][jac.c[k]] += jac.v[k];
    const double *dx = dprimal.data(), *ds = dx + N, *dp = ds + M, *dq = dp + M;
    const double *dy = ddual.data(), *dzl = dy + M, *dzu = dzl + N;
    const double *xv = primal.data(), *sv = xv + N, *pv = sv + M, *qv = pv + M;
    const double *yv = dual.data(), *zlv = yv + M, *zuv = zlv + N;
    bool rest = state.mode == NLBAR_RESTORATION;
    std::vector<double> lhs(3 * N + 4 * M, 0.0);
    for (int a = 0; a < N; a++) {
      double t = dw * dx[a] - dzl[a] + dzu[a] + (rest ? state.zeta * proxweight[a] * dx[a] : 0.0);
      for (int k = 0; k < N; k++) t += h[a][k] * dx[k];
      for (int i = 0; i < M; i++) t += j[i][a] * dy[i];
      lhs[a] = t;
    }
    for (int i = 0; i < M; i++) {
      double t = ds[i] - dp[i] + dq[i] - dc * dy[i];
      for (int k = 0; k < N; k++) t += j[i][k] * dx[k];
      lhs[N + i] = t;
    }
    lhs[N + M + 1] = yv[1] * ds[1] + sv[1] * dy[1];                     // r_s, inequality row
    for (int a = 0; a < 2; a++) lhs[N + 2 * M + a] = (xv[a] - lb[a]) * dzl[a] + zlv[a] * dx[a];  // r_zL
    lhs[2 * N + 2 * M + 1] = (ub[1] - xv[1]) * dzu[1] - zuv[1] * dx[1];  // r_zU, boxed
    if (rest) {
      for (int i = 0; i < M; i++) lhs[3 * N + 2 * M + i] = (RHO - yv[i]) * dp[i] - pv[i] * dy[i];
      lhs[3 * N + 3 * M] = (RHO + yv[0]) * dq[0] + qv[0] * dy[0];  // r_q, equality row
    }
    return lhs;
  }
  void expectsolves(double dw, double dc, double tol) const {
    std::vector<double> lhs = newtonlhs(dw, dc);
    for (size_t k = 0; k < res.size(); k++)
      EXPECT_NEAR(lhs[k], res[k], tol * (1 + std::fabs(res[k]))) << "residual entry " << k;
  }
  // Entries that no block equation covers in this mode are exactly 0.
  void expectunusedzero() const {
    const double *dx = dprimal.data(), *ds = dx + N, *dp = ds + M, *dq = dp + M;
    const double *dzl = ddual.data() + M, *dzu = dzl + N;
    EXPECT_EQ(ds[0], 0.0);
    EXPECT_EQ(dzl[2], 0.0);
    EXPECT_EQ(dzu[0], 0.0);
    EXPECT_EQ(dzu[2], 0.0);
    EXPECT_EQ(dq[1], 0.0);
    if (state.mode != NLBAR_NORMAL) return;
    for (int i = 0; i < M; i++) {
      EXPECT_EQ(dp[i], 0.0) << "row " << i;
      EXPECT_EQ(dq[i], 0.0) << "row " << i;
    }
  }
};

TEST_F(NlBarDirTest, ResidualMatchesHandValuesInBothModes) {
  struct Case {
    int mode;
    std::vector<double> want;  // r_x, r_c, r_s, r_zL, r_zU, r_p, r_q
  } cases[] = {
      {NLBAR_NORMAL, {-0.10001, -0.7, -1.9, 0.8, 1.4, 0, -0.46, -0.1, -0.5, 0, 0, -2.6, 0, 0, 0, 0, 0}},
      // The proximal gradient replaces the objective gradient, no damping.
      {NLBAR_RESTORATION, {0.4, -2.5, -1.5, 8.8, 6.4, 0, 0.44, 0.8, 0.4, 0, 0, -1.7, 0, -9996, -4995, -1999.6, 0}},
  };
  for (const Case &c : cases) {
    setiterate(c.mode);
    std::fill(res.begin(), res.end(), NaN);
    residual();
    for (size_t k = 0; k < res.size(); k++)
      EXPECT_NEAR(res[k], c.want[k], 1e-12) << "mode " << c.mode << " entry " << k;
  }
}

TEST_F(NlBarDirTest, DirectionSolvesEveryBlockEquation) {
  for (int mode : {NLBAR_NORMAL, NLBAR_RESTORATION}) {
    SCOPED_TRACE(mode);
    setiterate(mode);
    residual();
    factor();
    EXPECT_EQ(kkt->dw, 0.0);
    EXPECT_EQ(kkt->dc, 0.0);
    // With an exact factor one reduced solve already solves the system.
    ASSERT_EQ(nlbarreducedsolve(model(), &data, &lay, &state, kkt, primal.data(), dual.data(), res.data(),
                                dprimal.data(), ddual.data(), &dirwork, nullptr),
              0);
    expectsolves(0.0, 0.0, 1e-12);
    expectunusedzero();
    std::fill(dprimal.begin(), dprimal.end(), NaN);
    std::fill(ddual.begin(), ddual.end(), NaN);
    int inaccurate = -1;
    ASSERT_EQ(direction(&inaccurate), 0);
    EXPECT_EQ(inaccurate, 0);
    expectsolves(0.0, 0.0, 1e-12);
    expectunusedzero();
    EXPECT_LT(state.steplinres, 1e-12);
  }
}

TEST_F(NlBarDirTest, ZeroRightHandSideGivesZeroDirection) {
  for (int mode : {NLBAR_NORMAL, NLBAR_RESTORATION}) {
    setiterate(mode);
    factor();
    std::fill(res.begin(), res.end(), 0.0);
    state.steplinres = 7;
    int inaccurate = -1;
    ASSERT_EQ(direction(&inaccurate), 0);
    EXPECT_EQ(inaccurate, 0);
    EXPECT_EQ(state.steplinres, 0.0);
    for (double v : dprimal) EXPECT_EQ(v, 0.0) << "mode " << mode;
    for (double v : ddual) EXPECT_EQ(v, 0.0) << "mode " << mode;
  }
}

// A pair whose gap is at most 1.2 machine epsilons relative to its bound
// asks for no move, whatever mu and the multiplier; a gap just wider, or
// any positive gap to a bound of 0, gives mu - gap * multiplier.
TEST_F(NlBarDirTest, ComplementarityVanishesAtItsBound) {
  const double up4 = std::nextafter(4.0, 0.0) - 4.0;      // -(ulp below 4)
  const double ulprho = std::nextafter(RHO, 0.0) - RHO;   // -(ulp below rho)
  struct Case {
    const char *what;
    double x0, x1, y0, y1;
    bool zero[4];  // r_zL of x0 (l = 1), r_zU of x1 (u = 4), r_q of row 0, r_p of row 1
  } cases[] = {
      {"within", std::nextafter(1.0, 2.0), 4 + 2 * up4, -RHO + RHO * 0x1p-52, RHO - RHO * 0x1p-52,
       {true, true, true, true}},
      {"just outside", 1 + 0x1p-51, 4 + 3 * up4, -RHO - 3 * ulprho, RHO + 3 * ulprho, {false, false, false, false}},
  };
  for (const Case &c : cases) {
    setiterate(NLBAR_RESTORATION);
    state.mu = 5;
    x()[0] = c.x0, x()[1] = c.x1, y()[0] = c.y0, y()[1] = c.y1;
    zl()[0] = 1e3, zu()[1] = 1e3, q()[0] = 1e3, p()[1] = 1e3;
    residual();
    double got[4] = {res[lay.rzl], res[lay.rzu + 1], res[lay.rq], res[lay.rp + 1]};
    for (int k = 0; k < 4; k++) {
      if (c.zero[k])
        EXPECT_EQ(got[k], 0.0) << c.what << " entry " << k;
      else
        EXPECT_NEAR(got[k], 5.0, 1e-8) << c.what << " entry " << k;
    }
  }
  // x1 = 1e-300 above its lower bound 0 is not at the bound.
  setiterate(NLBAR_NORMAL);
  x()[1] = 1e-300;
  residual();
  EXPECT_EQ(res[lay.rzl + 1], 0.1);
}

// With dc > 0 the step solves the regularised rows; the plain row residual
// it leaves is dc dy, and steplinres is its 1-norm.
TEST_F(NlBarDirTest, SteplinresIsTheRowResidualLeftByDualRegularisation) {
  setiterate(NLBAR_NORMAL);
  state.mu = 1;
  residual();
  factor();
  int gaveup = -1;
  ASSERT_EQ(nlbarkktfactor(model(), &data, kkt, &lay, state.mode, 1, primal.data(), dual.data(), state.mu, RHO,
                           &gaveup, nullptr),
            0);
  ASSERT_EQ(kkt->dc, 1e-8);  // dcbase * mu^0.25
  int inaccurate = -1;
  ASSERT_EQ(direction(&inaccurate), 0);
  EXPECT_EQ(inaccurate, 0);
  expectsolves(kkt->dw, kkt->dc, 1e-12);

  std::vector<double> lhs = newtonlhs(kkt->dw, 0.0);
  double rowres = 0, dcdy = 0;
  for (int i = 0; i < M; i++) {
    rowres += std::fabs(res[lay.rc + i] - lhs[lay.rc + i]);
    dcdy += kkt->dc * std::fabs(ddual[lay.y + i]);
  }
  EXPECT_GT(dcdy, 1e-9);
  EXPECT_NEAR(state.steplinres, rowres, 1e-6 * rowres);
  EXPECT_NEAR(state.steplinres, dcdy, 1e-6 * dcdy);
}

// The evaluation's Hessian changed after the factorisation: refinement
// repairs a small change; against a Hessian fifty times larger the first
// correction makes the error grow and is taken back, leaving the plain
// solve, flagged inaccurate (the caller factorises again); a huge or
// undefined error makes the direction unusable outright.
TEST_F(NlBarDirTest, RefinementAgainstAStaleFactor) {
  enum Outcome { REPAIRED, FIRSTSOLVE, UNUSABLE };
  struct Case {
    double scale;
    Outcome outcome;
  } cases[] = {{1.01, REPAIRED}, {50, FIRSTSOLVE}, {1e120, UNUSABLE}, {NaN, UNUSABLE}};
  std::vector<double> h0 = hess.v;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.scale);
    hess.v = h0;
    ws.hessvals = hess.v.data();
    setiterate(NLBAR_NORMAL);
    residual();
    factor();
    for (double &v : hess.v) v *= c.scale;
    int inaccurate = -1;
    ASSERT_EQ(direction(&inaccurate), 0);
    EXPECT_EQ(inaccurate, c.outcome == REPAIRED ? 0 : 1);
    if (c.outcome == UNUSABLE) {
      EXPECT_EQ(state.steplinres, 1e100);
      continue;
    }
    std::vector<double> gotprimal = dprimal, gotdual = ddual;
    if (c.outcome == REPAIRED) expectsolves(0.0, 0.0, 1e-10);
    ASSERT_EQ(nlbarreducedsolve(model(), &data, &lay, &state, kkt, primal.data(), dual.data(), res.data(),
                                dprimal.data(), ddual.data(), &dirwork, nullptr),
              0);
    if (c.outcome == FIRSTSOLVE) {
      EXPECT_EQ(gotprimal, dprimal);
      EXPECT_EQ(gotdual, ddual);
      continue;
    }
    // One solve alone does not get there: the corrections did.
    std::vector<double> lhs = newtonlhs(0.0, 0.0);
    double worst = 0;
    for (size_t k = 0; k < res.size(); k++) worst = std::max(worst, std::fabs(lhs[k] - res[k]));
    EXPECT_GT(worst, 1e-6);
  }
}

TEST_F(NlBarDirTest, SolveErrorIsReturned) {
  setiterate(NLBAR_RESTORATION);
  residual();
  factor();
  bool reached = true;
  for (long k = 0; reached && k < 20; k++) {
    long live = failingalloc::live.load();
    failingalloc::countdown = k;
    int inaccurate = -1;
    int rc = direction(&inaccurate);
    reached = failingalloc::disarm();
    EXPECT_EQ(rc, reached ? 10001 : 0) << "allocation " << k;
    EXPECT_EQ(failingalloc::live.load(), live) << "allocation " << k;
  }
  EXPECT_FALSE(reached);
}

}  // namespace
