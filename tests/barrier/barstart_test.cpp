// The starting point of the interior-point method on small LPs: the scaling
// diagonal, the slacks and duals around the least-norm and least-squares
// solves (done here densely), the shifts and the residual relations of the
// shifted point, each formed here from the model data.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "bardirfixture.h"
#include "barrier/barwork.h"

using namespace tvk;

namespace {

struct Start : bartest::StepEnv {
  // Newton solve with the start's diagonal (not the iterate's).
  void startsolve(const double *rx, const double *ry, double *dx, double *dy) {
    const int N = n + m + m;
    std::vector<double> A(N * N, 0.0), b(N, 0.0);
    for (int k = 0; k < n + m; k++) {
      if (k >= n && lp.sense[k - n] == '=') {
        A[k * N + k] = 1;
        continue;
      }
      A[k * N + k] = -w->diag[k];
      for (int i = 0; i < m; i++) A[k * N + n + m + i] = ap(i, k);
      b[k] = rx[k];
    }
    for (int i = 0; i < m; i++) {
      for (int k = 0; k < n + m; k++) A[(n + m + i) * N + k] = ap(i, k);
      b[n + m + i] = ry[i];
    }
    std::vector<double> s = bartest::densesolve(A, b);
    for (int k = 0; k < n + m; k++) dx[k] = s[k];
    for (int i = 0; i < m; i++) dy[i] = s[n + m + i];
  }
  double primalres(int i) {
    double s = lp.rhs[i];
    for (int k = 0; k < n + m; k++) s -= ap(i, k) * w->x[k];
    return s;
  }
  double dualres(int k) {
    double s = k < n ? lp.obj[k] : 0;
    for (int i = 0; i < m; i++) s -= ap(i, k) * w->y[i];
    return s - w->z[k] + (upper(k) ? w->v[k] : 0);
  }
  void datamaxima() {
    w->bmax = w->cmax = 0;
    for (double b : lp.rhs) w->bmax = std::max(w->bmax, std::fabs(b));
    for (double c : lp.obj) w->cmax = std::max(w->cmax, std::fabs(c));
  }
};

TEST_F(Start, DiagonalFollowsTheBoundKinds) {
  setupiterate();
  w->boundtype[0] = 0;  // x0 taken as free here
  startdiagonal(w);
  const double diag[] = {1e6, 2, 1, 1, 0, 1}, inv[] = {1e-6, 0.5, 1, 1, 0, 1};
  for (int k = 0; k < n + m; k++) {
    EXPECT_EQ(w->diag[k], diag[k]) << k;
    EXPECT_EQ(w->diaginv[k], inv[k]) << k;
  }
}

TEST_F(Start, PointAroundTheSolvesKeepsItsResidualRelationsAndIsInterior) {
  setupiterate();
  datamaxima();
  startdiagonal(w);
  // Least-norm primal point: column right-hand side -u at the upper bounds.
  std::vector<double> rx(n + m, 0.0), dy(m);
  for (int j = 0; j < n; j++)
    if (upper(j)) rx[j] = -w->ub[j];
  startsolve(rx.data(), lp.rhs.data(), w->x, dy.data());
  startslacks(w);
  for (int i = 0; i < m; i++) EXPECT_NEAR(primalres(i), 0, 1e-12);
  for (int j = 0; j < n; j++)
    if (upper(j)) {
      EXPECT_NEAR(w->x[j] + w->w[j], w->ub[j], 1e-12);
    }
  // The dual point from the costs alone is dual feasible on every bounded
  // column with y = 0.
  simpledualstart(w);
  for (int j = 0; j < n; j++) EXPECT_NEAR(dualres(j), 0, 1e-15) << j;
  for (int i = 0; i < m; i++) EXPECT_EQ(w->y[i], 0);
  double P, D;
  startshifts(M(), w, &P, &D);
  // The least-squares dual point: weighted residual of the costs.
  std::vector<double> c(n + m, 0.0), zero(m, 0.0);
  for (int j = 0; j < n; j++) c[j] = lp.obj[j];
  startsolve(c.data(), zero.data(), w->colres, w->y);
  leastsquaresdual(w);
  for (int k = 0; k < n + m; k++)
    if (k < n || lp.sense[k - n] != '=') {
      EXPECT_NEAR(dualres(k), 0, 1e-12) << k;
    }
  double P2, D2;
  startshifts(M(), w, &P2, &D2);
  EXPECT_GE(P2, 0.1);
  EXPECT_GE(D2, 0.1);

  // The shift moves every pair by P (primal) and D (dual): the residuals of
  // the shifted point are those multiples of the bounded entries.
  const std::vector<double> x0(w->x, w->x + n + m), z0(w->z, w->z + n + m);
  shiftstart(M(), w, P2, D2);
  for (int i = 0; i < m; i++) {
    double rowsum = 0;
    for (int k = 0; k < n + m; k++)
      if (lower(k)) rowsum += ap(i, k);
    EXPECT_NEAR(primalres(i), -P2 * rowsum, 1e-12) << i;
  }
  for (int j = 0; j < n; j++) {
    if (upper(j)) {
      EXPECT_NEAR(w->ub[j] - w->x[j] - w->w[j], -(lower(j) ? 2 : 1) * P2, 1e-12) << j;
    }
    EXPECT_NEAR(dualres(j), (upper(j) ? D2 : 0) - (lower(j) ? D2 : 0), 1e-12) << j;
  }
  for (int k = 0; k < n + m; k++)
    if (lower(k)) {
      EXPECT_GT(w->x[k], 0) << k;
      EXPECT_GT(w->z[k], 0) << k;
    } else if (k < n) {
      EXPECT_EQ(w->x[k], x0[k]);
    }
  for (int j = 0; j < n; j++)
    if (upper(j)) {
      EXPECT_GT(w->w[j], 0);
      EXPECT_GT(w->v[j], 0);
    }
  EXPECT_EQ(w->startscaleused, std::min(P2, D2));
  double x2 = 0;
  for (int k = 0; k < n + m; k++) x2 += w->x[k] * w->x[k];
  EXPECT_NEAR(w->xnorm2, x2, 1e-12);
}

// min 3 x  s.t.  x = 2, x >= 0: every value of the start by hand.
TEST_F(Start, HandSolvedOneColumnStart) {
  bartest::Lp one;
  one.n = 1;
  one.obj = {3};
  one.lb = {0};
  one.ub = {1e100};
  one.rows = {{{0, 1}}};
  one.sense = {'='};
  one.rhs = {2};
  load(one);
  makework();
  n = 1;
  m = 1;
  w->boundtype[0] = 1;
  w->boundtype[1] = 0;
  w->lb[0] = 0;
  w->ub[0] = 1e30;
  w->ubfirst = w->ublast = 0;
  datamaxima();
  startdiagonal(w);
  w->x[0] = 2;  // the only point on the row
  w->x[1] = 0;
  startslacks(w);
  simpledualstart(w);
  EXPECT_EQ(w->z[0], 3);
  double P, D;
  startshifts(M(), w, &P, &D);
  // Pair (2, 3): delta 1e-4 each; P = 0.5 S/B + 1e-4 = 1.00015 raised to
  // sqrt(1.0001 P bmax); D likewise with cmax.
  EXPECT_NEAR(P, std::sqrt(1.0001 * 1.00015 * 2), 1e-12);
  EXPECT_NEAR(D, std::sqrt(1.0001 * 1.50015 * 3), 1e-12);
  // Least squares: y = 3, z = 0; the dual shift falls to the floor 0.1.
  w->y[0] = 3;
  w->colres[0] = w->colres[1] = 0;
  leastsquaresdual(w);
  double P2, D2;
  startshifts(M(), w, &P2, &D2);
  EXPECT_NEAR(P2, P, 1e-12);  // the same pair (2, 3 -> 0) on the primal side
  EXPECT_EQ(D2, 0.1);
  shiftstart(M(), w, P2, D2);
  EXPECT_NEAR(w->x[0], 2 + P2, 1e-15);
  EXPECT_NEAR(w->z[0], 0.1, 1e-15);
  EXPECT_EQ(w->y[0], 3);
}

TEST_F(Start, NoBoundedEntriesGiveTheDefaultShift) {
  setupiterate();
  datamaxima();
  for (int k = 0; k < n + m; k++) w->boundtype[k] = 0;
  double P, D;
  startshifts(M(), w, &P, &D);
  // 100 from the empty sums; sqrt(1.0001 * 100 * bmax) is smaller.
  EXPECT_EQ(P, 100);
  EXPECT_EQ(D, 100);
  w->startscale = 250;
  startshifts(M(), w, &P, &D);
  EXPECT_EQ(P, 250);
  EXPECT_EQ(D, 250);
}

TEST(StartCone, PushIntoConeReachesTheShiftOrKeepsAnInteriorPoint) {
  struct Case {
    std::vector<double> in;
    double shift;
    double head;
  };
  const Case cases[] = {
      {{1, 3, 4}, 2, std::sqrt(29.0)},                // outside: det becomes shift^2
      {{10, 3, 4}, 2, 10},                            // inside by more than the shift
      {{5, 3, 4}, 0, 5 * 1.0000000000001},            // on the boundary
      {{-3, 4}, 1, std::sqrt(17.0)},                  // below the cone
      {{2e10, 1}, 1, 1e10},                           // clamped first
  };
  for (const Case &c : cases) {
    std::vector<double> v = c.in;
    pushintocone(static_cast<int>(v.size()), v.data(), c.shift);
    EXPECT_DOUBLE_EQ(v[0], c.head);
    double tail = 0;
    for (size_t i = 1; i < v.size(); i++) {
      EXPECT_EQ(v[i], c.in[i]);
      tail += v[i] * v[i];
    }
    EXPECT_GT(v[0] * v[0] - tail, 0);
  }
}

TEST_F(Start, HomogeneousStartSetsKappaFromTheGap) {
  setupiterate();
  w->mu = 0.5;
  w->iter = 5;
  w->pres = 1;
  w->minpres = 0.5;
  double gap = 0;
  for (int j = 0; j < n; j++) gap += lp.obj[j] * w->x[j];
  for (int i = 0; i < m; i++) gap -= lp.rhs[i] * w->y[i];
  for (int j = 0; j < n; j++)
    if (upper(j)) gap += w->v[j] * w->ub[j];
  const int64_t nu = w->nu;
  ASSERT_EQ(homogeneousstart(M(), w, nullptr), 0);
  EXPECT_NEAR(w->kappa, std::sqrt(0.5 * std::max(gap, 1.0)), 1e-12);
  EXPECT_EQ(w->tau, 1);
  EXPECT_EQ(w->nu, nu + 1);
  EXPECT_NE(w->taucolx, nullptr);
  EXPECT_NE(w->taucoly, nullptr);
}

TEST_F(Start, HomogeneousStartWaitsWhileTheRunImproves) {
  setupiterate();
  w->mu = 20;
  w->iter = 1;
  w->pres = w->minpres = 1;
  w->dres = w->mindres = 1;
  w->complval = w->mincompl = 1;
  ASSERT_EQ(homogeneousstart(M(), w, nullptr), 0);
  EXPECT_EQ(w->kappa, 0);
  EXPECT_EQ(w->taucolx, nullptr);
}

}  // namespace

namespace {

TEST_F(Start, ReachedLimitEndsTheStartWithTheModelStatus) {
  setupiterate();
  w->kappa = 0.4;
  w->tau = 0.7;
  w->iterativemode = 1;  // no factorisation before the limit check
  ASSERT_EQ(TVKsetdblparam(E(), "WorkLimit", 0), 0);
  const std::vector<double> x(w->x, w->x + n + m);
  WorkCounter c{};
  c.work = 1;
  EXPECT_EQ(barrierstart(M(), w, nullptr, &c), 0);
  EXPECT_EQ(M()->status, 16);
  EXPECT_EQ(w->tau, 1);
  EXPECT_EQ(w->kappa, 0);
  EXPECT_EQ(w->diag[1], 2);  // the start's diagonal is in place
  for (int k = 0; k < n + m; k++) EXPECT_EQ(w->x[k], x[k]);
}

}  // namespace
