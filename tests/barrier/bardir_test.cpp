// Newton directions, steps to the boundary, corrector weights and the move
// of the iterate, checked against the linearised optimality conditions and
// ratio tests formed here from the model data and the iterate.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "bardirfixture.h"
#include "barrier/bariter.h"
#include "barrier/barwork.h"
#include "runtime/quad.h"

using namespace tvk;

namespace {

struct Directions : bartest::StepEnv {
  // The largest step in [0, 1.001] that keeps v + step * d >= 0 for all pairs.
  static double ratio(const std::vector<std::pair<double, double>> &pairs) {
    double s = 1.001;
    for (auto [v, d] : pairs)
      if (d < 0) s = std::min(s, -v / d);
    return std::max(s, 0.0);
  }
  // Primal and dual pairs (value, direction) along slot 0 + omega slot 1.
  std::vector<std::pair<double, double>> primalpairs(double omega) {
    std::vector<std::pair<double, double>> p;
    for (int k = 0; k < n + m; k++)
      if (lower(k)) p.push_back({w->x[k], w->dx[k] + omega * w->dxc[k]});
    for (int j = 0; j < n; j++)
      if (upper(j)) p.push_back({w->w[j], w->dw[j] + omega * w->dwc[j]});
    return p;
  }
  std::vector<std::pair<double, double>> dualpairs(double omega) {
    std::vector<std::pair<double, double>> p;
    for (int k = 0; k < n + m; k++)
      if (lower(k)) p.push_back({w->z[k], w->dz[k] + omega * w->dzc[k]});
    for (int j = 0; j < n; j++)
      if (upper(j)) p.push_back({w->v[j], w->dv[j] + omega * w->dvc[j]});
    return p;
  }
  // Fills slot 0 (or 1) with a hand-made direction.
  void setdir(int slot, std::vector<double> dx, std::vector<double> dz, std::vector<double> dw,
              std::vector<double> dv) {
    double *X = slot ? w->dxc : w->dx, *Z = slot ? w->dzc : w->dz;
    double *W = slot ? w->dwc : w->dw, *V = slot ? w->dvc : w->dv;
    for (int k = 0; k < n + m; k++) {
      X[k] = dx[k];
      Z[k] = dz[k];
    }
    for (int j = 0; j < n; j++) {
      W[j] = dw[j];
      V[j] = dv[j];
    }
  }
  // Checks the linearised conditions of a direction in slot s: primal rows
  // and upper-bound rows against (rb, ru), dual rows against rc, and the
  // complementarity rows against gx, gw.
  // A non-zero tau step adds -dtau * (b, u, c) to the three feasibility rows.
  void checksystem(int s, const std::vector<double> &rb, const std::vector<double> &ru,
                   const std::vector<double> &rc, const std::vector<double> &gx, const std::vector<double> &gw,
                   double dtau = 0) {
    const double *dx = s ? w->dxc : w->dx, *dy = s ? w->dyc : w->dy, *dz = s ? w->dzc : w->dz;
    const double *dw = s ? w->dwc : w->dw, *dv = s ? w->dvc : w->dv;
    for (int i = 0; i < m; i++) {
      double r = 0;
      for (int k = 0; k < n + m; k++) r += ap(i, k) * dx[k];
      EXPECT_NEAR(r - dtau * lp.rhs[i], rb[i], 1e-10) << "row " << i;
    }
    for (int j = 0; j < n; j++)
      if (upper(j)) {
        EXPECT_NEAR(dx[j] + dw[j] - dtau * w->ub[j], ru[j], 1e-10) << "upper bound " << j;
        EXPECT_NEAR(w->v[j] * dw[j] + w->w[j] * dv[j], gw[j], 1e-10) << "upper pair " << j;
      }
    for (int k = 0; k < n + m; k++) {
      if (k >= n && lp.sense[k - n] == '=') continue;
      double r = dz[k] - (upper(k) ? dv[k] : 0) - (k < n ? dtau * lp.obj[k] : 0);
      for (int i = 0; i < m; i++) r += ap(i, k) * dy[i];
      EXPECT_NEAR(r, rc[k], 1e-10) << "dual row " << k;
      if (lower(k))
        EXPECT_NEAR(w->z[k] * dx[k] + w->x[k] * dz[k], gx[k], 1e-10) << "lower pair " << k;
      else
        EXPECT_EQ(dz[k], 0) << k;
    }
  }
};

TEST_F(Directions, PredictorSolvesTheLinearisedSystemAndCorrectorOnlyChangesTheCentring) {
  setupiterate();
  residuals();
  std::vector<double> rb(w->rowres, w->rowres + m), rc(w->colres, w->colres + n + m),
      ru(w->ubresvec, w->ubresvec + n);
  correctorrhs(M(), w, 0, nullptr, 0);
  newtonsolve(w->colrhs, w->rowres, w->dx, w->dy);
  WorkCounter c{};
  completedirection(M(), w, 0, &c);
  EXPECT_GT(c.work, 0);
  std::vector<double> gx(n + m, 0), gw(n, 0);
  for (int k = 0; k < n + m; k++)
    if (lower(k)) gx[k] = -w->x[k] * w->z[k];
  for (int j = 0; j < n; j++)
    if (upper(j)) gw[j] = -w->w[j] * w->v[j];
  checksystem(0, rb, ru, rc, gx, gw);
  EXPECT_EQ(w->dtau, 0);
  EXPECT_EQ(w->dkappa, 0);

  // The corrector: no feasibility residuals, centring target t less the
  // second-order term of the predictor.
  const double t = 0.05;
  correctorrhs(M(), w, 1, nullptr, t);
  std::vector<double> zero(n + m, 0.0);
  newtonsolve(w->colrhs, zero.data(), w->dxc, w->dyc);
  completedirection(M(), w, 1, nullptr);
  std::vector<double> gx1(n + m, 0), gw1(n, 0);
  for (int k = 0; k < n + m; k++)
    if (lower(k)) gx1[k] = t - w->dx[k] * w->dz[k];
  for (int j = 0; j < n; j++)
    if (upper(j)) gw1[j] = t - w->dw[j] * w->dv[j];
  checksystem(1, std::vector<double>(m, 0), std::vector<double>(n, 0), zero, gx1, gw1);
}

TEST_F(Directions, HomogeneousDirectionAlsoSolvesTheTauAndKappaRows) {
  setupiterate();
  w->kappa = 0.3;
  w->taures = 0.2;
  residuals();
  std::vector<double> rb(w->rowres, w->rowres + m), rc(w->colres, w->colres + n + m),
      ru(w->ubresvec, w->ubresvec + n);
  correctorrhs(M(), w, 0, nullptr, 0);
  ASSERT_EQ(w->kapparhs, -w->tau * w->kappa);
  // The tau column: costs less v u / w at the upper bounds, and b.
  std::vector<double> rx(n + m, 0.0);
  for (int j = 0; j < n; j++) rx[j] = lp.obj[j] - (upper(j) ? w->v[j] * w->ub[j] / w->w[j] : 0);
  std::vector<double> x2(n + m), y2(n + m);
  newtonsolve(rx.data(), lp.rhs.data(), x2.data(), y2.data());
  w->taucolx = x2.data();
  w->taucoly = y2.data();
  w->taucolres1 = w->taucolres2 = 0;
  newtonsolve(w->colrhs, w->rowres, w->dx, w->dy);
  completedirection(M(), w, 0, nullptr);
  w->taucolx = w->taucoly = nullptr;
  const double dtau = w->dtau;
  EXPECT_NE(dtau, 0);
  EXPECT_EQ(w->dtaud, dtau);
  std::vector<double> gx(n + m, 0), gw(n, 0);
  for (int k = 0; k < n + m; k++)
    if (lower(k)) gx[k] = -w->x[k] * w->z[k];
  for (int j = 0; j < n; j++)
    if (upper(j)) gw[j] = -w->w[j] * w->v[j];
  checksystem(0, rb, ru, rc, gx, gw, dtau);
  // tau row: b'dy - c'dx - u'dv - dkappa = rho_tau; kappa row:
  // kappa dtau + tau dkappa = rho_kappa.
  double row = -w->dkappa;
  for (int i = 0; i < m; i++) row += lp.rhs[i] * w->dy[i];
  for (int j = 0; j < n; j++) row -= lp.obj[j] * w->dx[j] + (upper(j) ? w->ub[j] * w->dv[j] : 0);
  EXPECT_NEAR(row, 0.2, 1e-10);
  EXPECT_NEAR(w->kappa * dtau + w->tau * w->dkappa, -w->tau * w->kappa, 1e-12);
  EXPECT_EQ(w->dkappad, w->dkappa);
}

// The residual measures of a homogeneous direction bound the norms of the
// solve residuals of dx + dtau * x2: they grow by |dtau| times those of the
// tau column, whichever way tau moves.
TEST_F(Directions, HomogeneousResidualMeasuresStayNormBounds) {
  double signs[2] = {0, 0};
  for (int t = 0; t < 2; t++) {
    setupiterate();
    w->kappa = 0.3;
    w->taures = t == 0 ? 50 : -50;
    residuals();
    correctorrhs(M(), w, 0, nullptr, 0);
    std::vector<double> rx(n + m, 0.0);
    for (int j = 0; j < n; j++) rx[j] = lp.obj[j] - (upper(j) ? w->v[j] * w->ub[j] / w->w[j] : 0);
    std::vector<double> x2(n + m), y2(n + m);
    newtonsolve(rx.data(), lp.rhs.data(), x2.data(), y2.data());
    w->taucolx = x2.data();
    w->taucoly = y2.data();
    w->taucolres1 = 1e-3;
    w->taucolres2 = 2e-3;
    w->presstep = w->dresstep = 1e-4;
    newtonsolve(w->colrhs, w->rowres, w->dx, w->dy);
    completedirection(M(), w, 0, nullptr);
    w->taucolx = w->taucoly = nullptr;
    signs[t] = w->dtau;
    EXPECT_DOUBLE_EQ(w->presstep, 1e-4 + std::fabs(w->dtau) * 1e-3);
    EXPECT_DOUBLE_EQ(w->dresstep, 1e-4 + std::fabs(w->dtau) * 2e-3);
  }
  EXPECT_LT(signs[0] * signs[1], 0) << "both directions of tau are covered";
}

// A column at its upper bound: w of 1e-12 against a width u of 1e4. The tau
// column puts x2 there at u up to a rounding of the size of u, so the upper
// slack step dw = ru - (dx + dtau x2) + dtau u, and the tau row's term
// (u - x2) u v / w, keep no correct digit when formed from x2 itself. The
// direction is checked against the same quantities solved in binary128.
TEST_F(Directions, HomogeneousUpperSlackStepKeepsItsDigitsAtTheBound) {
  using Q = tvk::quad;
  setupiterate();
  // The column bounded only above becomes one bounded only below: the model
  // keeps such a column negated, while the record here holds it as given.
  lp.lb[2] = 0;
  lp.ub[2] = 1e100;
  w->lb[2] = 0;
  w->ub[2] = 1e30;
  w->boundtype[2] = 1;
  w->z[2] = 0.5;
  w->w[2] = w->v[2] = 0;
  w->ublast = 2;
  const int j = 1;
  w->ub[j] = 1e4;
  w->x[j] = 1e4;
  w->z[j] = 1e-3;
  w->w[j] = 1e-12;
  w->v[j] = 2;
  w->kappa = 0.3;
  w->taures = 0.2;
  residuals();
  correctorrhs(M(), w, 0, nullptr, 0);
  for (int k = 0; k < n + m; k++) {
    double d = (lower(k) ? w->z[k] / w->x[k] : 0) + (upper(k) ? w->v[k] / w->w[k] : 0);
    w->diag[k] = d;
    w->diaginv[k] = d > 0 ? 1 / d : 0;
  }
  // The tau column and the direction without it, in binary128.
  std::vector<Q> rx(n + m, Q(0)), rb(m), cr(n + m), rr(m);
  for (int k = 0; k < n; k++)
    rx[k] = Q(lp.obj[k]) - (upper(k) ? Q(w->v[k]) * Q(w->ub[k]) / Q(w->w[k]) : Q(0));
  for (int i = 0; i < m; i++) {
    rb[i] = lp.rhs[i];
    rr[i] = w->rowres[i];
  }
  for (int k = 0; k < n + m; k++) cr[k] = w->colrhs[k];
  std::vector<Q> x2(n + m), y2(m), dx(n + m), dy(m);
  newtonsolve<Q>(rx.data(), rb.data(), x2.data(), y2.data());
  newtonsolve<Q>(cr.data(), rr.data(), dx.data(), dy.data());
  // The tau step and the upper slack step from those, in binary128.
  const Q tau = w->tau, kap = w->kappa;
  Q num = Q(w->kapparhs) / tau + Q(w->taures), den = kap / tau;
  for (int i = 0; i < m; i++) {
    num -= dy[i] * Q(lp.rhs[i]);
    den += y2[i] * Q(lp.rhs[i]);
  }
  for (int k = 0; k < n; k++) {
    num += dx[k] * Q(lp.obj[k]);
    den -= x2[k] * Q(lp.obj[k]);
    if (!upper(k)) continue;
    const Q u = w->ub[k], v = w->v[k], ww = w->w[k];
    num += (Q(w->complrhsw[k]) - (Q(w->ubresvec[k]) - dx[k]) * v) * u / ww;
    den += (u - x2[k]) * u * v / ww;
  }
  const Q dtau = num / den;
  const Q dw = Q(w->ubresvec[j]) - dx[j] + dtau * (Q(w->ub[j]) - x2[j]);
  ASSERT_GT(std::fabs(static_cast<double>(dtau)), 0.1) << "the tau step is large against w / u";

  std::vector<double> x2d(n + m), y2d(n + m), slack(n + 1, 0.0);
  for (int k = 0; k < n + m; k++) {
    x2d[k] = static_cast<double>(x2[k]);
    w->dx[k] = static_cast<double>(dx[k]);
  }
  for (int i = 0; i < m; i++) {
    y2d[i] = static_cast<double>(y2[i]);
    w->dy[i] = static_cast<double>(dy[i]);
  }
  w->taucolx = x2d.data();
  w->taucoly = y2d.data();
  w->taucolw = slack.data();
  w->taucolres1 = w->taucolres2 = 0;
  taucolslack(M(), w, nullptr);
  completedirection(M(), w, 0, nullptr);
  w->taucolx = w->taucoly = w->taucolw = nullptr;
  EXPECT_NEAR(slack[j], static_cast<double>(Q(w->ub[j]) - x2[j]), 1e-9 * std::fabs(static_cast<double>(Q(w->ub[j]) - x2[j])));
  EXPECT_NEAR(w->dtau, static_cast<double>(dtau), 1e-9 * std::fabs(static_cast<double>(dtau)));
  EXPECT_NEAR(w->dw[j], static_cast<double>(dw), 1e-6 * std::fabs(static_cast<double>(dw)))
      << "w " << w->w[j];
}

// The Newton systems of a homogeneous iterate are linear in it, so the
// same point held with tau 1e-4 (every primal and dual quantity scaled by
// 1e-4) needs 1e-4 times the refinement target: the residual measures,
// divided by tau, do not see the scale.
TEST_F(Directions, RefinementTargetScalesWithTheHomogeneousIterate) {
  setupiterate();
  w->kappa = 0.3;
  barrierresidual(M(), w, 0, nullptr);
  const double t1 = refinementtarget(w);
  ASSERT_GT(t1, 1e-6);
  const double s = 1e-4;
  for (int k = 0; k < n + m; k++) {
    w->x[k] *= s;
    w->z[k] *= s;
  }
  for (int i = 0; i < m; i++) w->y[i] *= s;
  for (int j = 0; j < n; j++) {
    w->w[j] *= s;
    w->v[j] *= s;
  }
  w->tau *= s;
  w->kappa *= s;
  barrierresidual(M(), w, 0, nullptr);
  EXPECT_NEAR(refinementtarget(w), s * t1, 1e-9 * s * t1);
  w->careful = 1;
  EXPECT_EQ(refinementtarget(w), 0);
}

TEST_F(Directions, StepsAreTheLargestThatKeepSlacksAndDualsNonNegative) {
  setupiterate();
  struct Case {
    const char *name;
    std::vector<double> dx, dz, dw, dv;
    std::vector<double> dx1, dz1, dw1, dv1;
    double omega;
    int equal;
  };
  const std::vector<double> z6(6, 0.0), z3(3, 0.0);
  const std::vector<Case> cases = {
      {"blocked by w1 and v2", {-3, 0.1, 0, -0.4, 0, 0.3}, {0.5, -1.8, 0, -0.7, 0, 0}, {0, -7, 1}, {0, -0.1, -3},
       z6, z6, z3, z3, 0, 0},
      {"nothing decreases", {1, 1, 1, 1, 0, 1}, {1, 1, 0, 1, 0, 1}, {0, 1, 1}, {0, 1, 1}, z6, z6, z3, z3, 0, 0},
      {"weighted corrector", {-1, 0, 0, 0, 0, -0.2}, {0, -0.3, 0, 0, 0, -1}, {0, 0, -1}, {0, 0, 0},
       {-4, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 2}, {0, -10, 0}, {0, 0, -2}, 0.5, 0},
      {"equal steps", {-3, 0.1, 0, -0.4, 0, 0.3}, {0.5, -1.8, 0, -0.7, 0, 0}, {0, -7, 1}, {0, -0.1, -3}, z6, z6,
       z3, z3, 0, 1},
  };
  for (const Case &cs : cases) {
    SCOPED_TRACE(cs.name);
    setdir(0, cs.dx, cs.dz, cs.dw, cs.dv);
    setdir(1, cs.dx1, cs.dz1, cs.dw1, cs.dv1);
    w->equalsteps = cs.equal;
    double p = -1, d = -1;
    WorkCounter c{};
    steptoboundary(M(), w, &p, &d, &c, cs.omega);
    EXPECT_GT(c.work, 0);
    double ep = ratio(primalpairs(cs.omega)), ed = ratio(dualpairs(cs.omega));
    if (cs.equal) ep = ed = std::min(ep, ed);
    EXPECT_NEAR(p, ep, 1e-12);
    EXPECT_NEAR(d, ed, 1e-12);
    EXPECT_LE(p, ep);
    EXPECT_LE(d, ed);
    for (auto [v, dv] : primalpairs(cs.omega)) EXPECT_GE(v + p * dv, 0);
    for (auto [v, dv] : dualpairs(cs.omega)) EXPECT_GE(v + d * dv, 0);
  }
}

TEST_F(Directions, EntryAtItsFloorStopsTheStep) {
  setupiterate();
  setdir(0, {-1, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, -1}, {0, 0, 0}, {0, 0, 0});
  w->x[0] = 1e-30;
  w->z[5] = 1e-30;
  double p = -1, d = -1;
  steptoboundary(M(), w, &p, &d, nullptr, 0);
  EXPECT_EQ(p, 0);
  EXPECT_EQ(d, 0);
}

TEST_F(Directions, CorrectorWeightIsTheBestTrialAndIsAddedIntoTheDirection) {
  setupiterate();
  // The predictor is blocked by x0 and z5; the corrector frees x0 fully
  // and hurts z5, so the primal takes weight 1 and the dual the lowest.
  setdir(0, {-3, 0.1, 0, -0.1, 0, 0.3}, {0.5, 0.2, 0, 0.1, 0, -0.5}, {0, 0.1, 0.1}, {0, 0.1, 0.1});
  setdir(1, {3, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, -0.5}, {0, 0, 0}, {0, 0, 0});
  w->dy[0] = 1;
  w->dyc[0] = 2;
  double p0, d0;
  steptoboundary(M(), w, &p0, &d0, nullptr, 0);
  w->palpha = p0;
  w->dalpha = d0;
  const std::vector<double> dx0(w->dx, w->dx + n + m), dz0(w->dz, w->dz + n + m);
  const std::vector<double> dx1(w->dxc, w->dxc + n + m), dz1(w->dzc, w->dzc + n + m);
  const int T = 4;
  const double low = std::max(p0 * d0, 0.01);
  double bestp = -1e100, bestd = -1e100, wp = 0, wd = 0;
  for (int i = 0; i < T; i++) {
    const double om = (T - 1 - i) * (1 - low) / (T - 1) + low;
    const double p = ratio(primalpairs(om)), d = ratio(dualpairs(om));
    if (p > 1.0001 * bestp) bestp = p, wp = om;
    if (d > 1.0001 * bestd) bestd = d, wd = om;
  }
  ASSERT_EQ(wp, 1.0);
  ASSERT_EQ(wd, low);
  EXPECT_EQ(weightcorrector(M(), w, 1, T, nullptr), 0);
  EXPECT_NEAR(w->palphatrial, bestp, 1e-12);
  EXPECT_NEAR(w->dalphatrial, bestd, 1e-12);
  for (int k = 0; k < n + m; k++) {
    EXPECT_DOUBLE_EQ(w->dx[k], dx0[k] + wp * dx1[k]);
    EXPECT_DOUBLE_EQ(w->dz[k], dz0[k] + wd * dz1[k]);
  }
  EXPECT_DOUBLE_EQ(w->dy[0], 1 + 2 * wd);
}

TEST_F(Directions, LaterCorrectorThatOnlyHurtsIsRejected) {
  setupiterate();
  setdir(0, {-3, 0.1, 0, -0.1, 0, 0.3}, {0.5, 0.2, 0, 0.1, 0, -0.5}, {0, 0.1, 0.1}, {0, 0.1, 0.1});
  setdir(1, {-3, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, -0.5}, {0, 0, 0}, {0, 0, 0});
  double p0, d0;
  steptoboundary(M(), w, &p0, &d0, nullptr, 0);
  w->palpha = p0;
  w->dalpha = d0;
  const std::vector<double> dx0(w->dx, w->dx + n + m), dz0(w->dz, w->dz + n + m);
  EXPECT_EQ(weightcorrector(M(), w, 2, 5, nullptr), 1);
  EXPECT_EQ(w->palphatrial, p0);
  EXPECT_EQ(w->dalphatrial, d0);
  for (int k = 0; k < n + m; k++) {
    EXPECT_EQ(w->dx[k], dx0[k]);
    EXPECT_EQ(w->dz[k], dz0[k]);
  }
}

TEST_F(Directions, TrialMuIsTheAverageProductAfterTheSteps) {
  setupiterate();
  setdir(0, {-1, 0.2, 0, -0.4, 0, 0.3}, {0.5, -0.2, 0, -0.1, 0, 0.1}, {0, -0.2, 0.5}, {0, 0.1, -0.3});
  const double ap = 0.6, ad = 0.8;
  double sum = 0;
  for (int k = 0; k < n + m; k++)
    if (lower(k)) sum += (w->x[k] + ap * w->dx[k]) * (w->z[k] + ad * w->dz[k]);
  for (int j = 0; j < n; j++)
    if (upper(j)) sum += (w->w[j] + ap * w->dw[j]) * (w->v[j] + ad * w->dv[j]);
  const double mu = trialmu(w, w->dx, w->dz, w->dw, w->dv, w->dsc, w->dzcone, 0, 0, ap, ad, nullptr, nullptr);
  EXPECT_NEAR(mu, sum / 6, 1e-14);
  w->nu = 0;
  EXPECT_EQ(trialmu(w, w->dx, w->dz, w->dw, w->dv, w->dsc, w->dzcone, 0, 0, ap, ad, nullptr, nullptr), 0);
}

TEST_F(Directions, TakeStepMovesByTheDampedStepAndStaysInside) {
  setupiterate();
  setdir(0, {-0.3, 0.1, 0.2, -0.1, 0, 0.05}, {0.05, -0.1, 0, 0.02, 0, -0.02}, {0, -0.1, -0.2},
         {0, 0.03, -0.05});
  for (int i = 0; i < m; i++) w->dy[i] = 0.1 * (i + 1);
  const std::vector<double> x(w->x, w->x + n + m), z(w->z, w->z + n + m), y(w->y, w->y + m);
  const std::vector<double> ww(w->w, w->w + n), v(w->v, w->v + n), dx(w->dx, w->dx + n + m),
      dz(w->dz, w->dz + n + m), dw(w->dw, w->dw + n), dv(w->dv, w->dv + n);
  // The products stay well centred at these steps, so only the floor
  // 1e-6 backs them off.
  const double ap = 0.8, ad = 0.9;
  takestep(w, w->dx, w->dy, w->dz, w->dw, w->dv, w->dsc, w->dzcone, 0, 0, 0, ap, ad, nullptr, nullptr);
  const double P = ap * (1 - 1e-6), D = ad * (1 - 1e-6);
  double x2 = 0;
  for (int k = 0; k < n + m; k++) {
    EXPECT_NEAR(w->x[k], x[k] + P * dx[k], 1e-15) << k;
    EXPECT_NEAR(w->z[k], z[k] + D * dz[k], 1e-15) << k;
    x2 += w->x[k] * w->x[k];
  }
  for (int j = 0; j < n; j++)
    if (upper(j)) {
      EXPECT_NEAR(w->w[j], ww[j] + P * dw[j], 1e-15);
      EXPECT_NEAR(w->v[j], v[j] + D * dv[j], 1e-15);
    }
  for (int i = 0; i < m; i++) EXPECT_NEAR(w->y[i], y[i] + D * 0.1 * (i + 1), 1e-15);
  EXPECT_NEAR(w->xnorm2, x2, 1e-12);
  EXPECT_EQ(w->tau, 1);
}

TEST_F(Directions, DifferentDualTauRescalesTheDualQuantities) {
  setupiterate();
  const std::vector<double> z(w->z, w->z + n + m), y(w->y, w->y + m), v(w->v, w->v + n),
      x(w->x, w->x + n + m);
  // Only tau moves, up on the primal side and down on the dual side.
  takestep(w, w->dx, w->dy, w->dz, w->dw, w->dv, w->dsc, w->dzcone, 0.1, -0.1, 0, 0.5, 0.5, nullptr, nullptr);
  const double step = 0.5 * (1 - 1e-6);
  const double taup = 1 + 0.1 * step, taud = 1 - 0.1 * step, r = taup / taud;
  EXPECT_NEAR(w->tau, taup, 1e-15);
  for (int k = 0; k < n + m; k++) {
    EXPECT_EQ(w->x[k], x[k]);
    EXPECT_NEAR(w->z[k], z[k] * r, 1e-15) << k;
  }
  for (int i = 0; i < m; i++) EXPECT_NEAR(w->y[i], y[i] * r, 1e-15);
  for (int j = 0; j < n; j++)
    if (upper(j)) {
      EXPECT_NEAR(w->v[j], v[j] * r, 1e-15);
    }
}

TEST_F(Directions, FullStepToTheBoundaryIsBackedOffToTheInterior) {
  setupiterate();
  setdir(0, {-1.5, 0.1, 0, -0.1, 0, 0.3}, {0.5, 0.2, 0, -0.35, 0, 0.1}, {0, 0.1, 0.1}, {0, 0.1, 0.1});
  double p, d;
  steptoboundary(M(), w, &p, &d, nullptr, 0);
  ASSERT_LT(p, 1.0);  // x0 reaches 0
  ASSERT_LT(d, 1.0);  // z3 reaches 0
  takestep(w, w->dx, w->dy, w->dz, w->dw, w->dv, w->dsc, w->dzcone, 0, 0, 0, p, d, nullptr, nullptr);
  for (int k = 0; k < n + m; k++)
    if (lower(k)) {
      EXPECT_GT(w->x[k], 1e-8) << k;
      EXPECT_GT(w->z[k], 1e-8) << k;
    }
  for (int j = 0; j < n; j++)
    if (upper(j)) {
      EXPECT_GT(w->w[j], 0);
      EXPECT_GT(w->v[j], 0);
    }
}

}  // namespace
