// Residuals, objectives, complementarity and the scaling diagonal of
// hand-made iterates, checked against the same quantities formed here from
// the model's own data.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "bariterfixture.h"
#include "env/env.h"
#include "runtime/vtime.h"

using namespace tvk;

namespace {

// Columns: x0 lower bound only, x1 upper bound only (3), x2 both (width 4),
// x3 free, x4 fixed (width 0); rows: '<' 6, '=' 2, '<' 5.
bartest::Lp kinds() {
  bartest::Lp lp;
  lp.n = 5;
  lp.obj = {1, -2, 0.5, 3, -1};
  lp.lb = {0, -1e100, 0, -1e100, 0};
  lp.ub = {1e100, 1e100, 1e100, 1e100, 1e100};
  lp.rows = {{{0, 1}, {1, 2}, {2, 1}, {4, -1}}, {{1, 1}, {3, 1}, {4, 3}}, {{0, 2}, {2, 1}, {3, 1}}};
  lp.sense = {'<', '=', '<'};
  lp.rhs = {6, 2, 5};
  return lp;
}

struct Kernels : bartest::IterEnv {
  const unsigned char kind[5] = {1, 2, 3, 0, 3};
  const double ubw[5] = {1e30, 3, 4, 1e30, 0};
  // Installs the bound kinds above (as bound preparation leaves them:
  // lower bounds at 0, upper bounds as widths) and a hand-made iterate.
  void setup(double tau, double x3) {
    load(kinds());
    makework();
    for (int j = 0; j < 5; j++) {
      w->boundtype[j] = kind[j];
      w->lb[j] = (kind[j] & 1) ? 0 : -1e30;
      w->ub[j] = ubw[j];
    }
    w->ubfirst = 1;
    w->ublast = 5;
    w->nu = 3 + 3 + 2;  // lower pairs x0, x2, x4; upper pairs x1, x2, x4; two '<' rows
    const double x[] = {1.5, 0.7, 2.0, x3, 0.1, 0.8, 0, 0.6};
    const double y[] = {-0.3, 0.5, -0.2};
    const double z[] = {0.4, 0, 0.9, 0, 0.2, 0.35, 0, 0.25};
    const double ww[] = {0, 2.1, 1.7, 0, 0.5};
    const double v[] = {0, 0.3, 0.6, 0, 0.8};
    for (int k = 0; k < 8; k++) {
      w->x[k] = x[k];
      w->z[k] = z[k];
    }
    for (int i = 0; i < 3; i++) w->y[i] = y[i];
    for (int j = 0; j < 5; j++) {
      w->w[j] = ww[j];
      w->v[j] = v[j];
    }
    w->tau = tau;
    w->kappa = tau == 1 ? 0 : 0.05;
  }
  double ax(int i) {
    double s = 0;
    for (int j = 0; j < lp.n; j++) s += a(i, j) * w->x[j];
    return lp.sense[i] == '=' ? s : s + w->x[lp.n + i];
  }
  double aty(int j) {
    double s = 0;
    for (int i = 0; i < 3; i++) s += a(i, j) * w->y[i];
    return s;
  }
};

TEST_F(Kernels, ProductsAgreeWithTheRowsOfTheModel) {
  setup(1, -0.4);
  double out[8], ax2[3], aty2[8];
  WorkCounter c{};
  w->matvecwork = 100;
  rowproduct(M(), w, w->x, out, &c);
  for (int i = 0; i < 3; i++) EXPECT_DOUBLE_EQ(out[i], ax(i));
  colproduct(M(), w, w->y, out, &c);
  for (int j = 0; j < 5; j++) EXPECT_DOUBLE_EQ(out[j], aty(j));
  EXPECT_EQ(out[5], w->y[0]);
  EXPECT_EQ(out[6], 0);  // '=' row: no slack
  EXPECT_EQ(out[7], w->y[2]);
  bothproducts(M(), w, w->x, w->y, ax2, aty2, &c);
  for (int i = 0; i < 3; i++) EXPECT_DOUBLE_EQ(ax2[i], ax(i));
  for (int k = 0; k < 8; k++) EXPECT_DOUBLE_EQ(aty2[k], out[k]);
  EXPECT_DOUBLE_EQ(c.work, 0.75 * 100 + 0.75 * 100 + 1.5 * 100);
}

TEST_F(Kernels, SharedColumnValueGivesTheSameProducts) {
  // Every column's nonzeros are 2.0, long enough to keep the shared value.
  bartest::Lp lp2;
  lp2.n = 3;
  lp2.obj = {1, 1, 1};
  lp2.lb = {0, 0, 0};
  lp2.ub = {1e100, 1e100, 1e100};
  lp2.rows = {{{0, 2}, {1, 2}, {2, 2}}, {{0, 2}, {1, 2}}, {{0, 2}, {2, 2}}};
  lp2.sense = {'<', '=', '<'};
  lp2.rhs = {1, 1, 1};
  load(lp2);
  makework();
  ASSERT_NE(w->colcoef, nullptr);
  const double x[] = {0.3, -1.2, 2.5, 0.1, 0, 0.4}, y[] = {0.7, -0.1, 0.9};
  double ax2[3], aty2[6];
  bothproducts(M(), w, x, y, ax2, aty2, nullptr);
  for (int i = 0; i < 3; i++) {
    double s = lp2.sense[i] == '=' ? 0 : x[3 + i];
    for (auto [j, v] : lp2.rows[i]) s += v * x[j];
    EXPECT_DOUBLE_EQ(ax2[i], s);
  }
  for (int j = 0; j < 3; j++) {
    double s = 0;
    for (int i = 0; i < 3; i++) s += a(i, j) * y[i];
    EXPECT_DOUBLE_EQ(aty2[j], s);
  }
  double out[6];
  colproduct(M(), w, y, out, nullptr);
  for (int j = 0; j < 3; j++) EXPECT_DOUBLE_EQ(out[j], aty2[j]);
}

// Every measure of barrierresidual, formed again from the model's data,
// for tau = 1 and for a homogeneous iterate with tau = 1.5.
TEST_F(Kernels, ResidualsObjectivesAndComplementarity) {
  for (double tau : {1.0, 1.5}) {
    SCOPED_TRACE(tau);
    setup(tau, -0.4);
    barrierresidual(M(), w, 0, nullptr);
    const int n = 5;
    double p2 = 0, pmax = 0;
    for (int i = 0; i < 3; i++) {
      const double r = tau * lp.rhs[i] - ax(i);
      EXPECT_NEAR(w->rowres[i], r, 1e-14);
      p2 += r * r;
      pmax = std::max(pmax, std::fabs(r));
    }
    EXPECT_NEAR(w->presraw, std::sqrt(p2), 1e-13);
    EXPECT_NEAR(w->pres, std::sqrt(p2) / tau, 1e-13);
    EXPECT_NEAR(w->presall, std::sqrt(p2) / tau, 1e-13);
    double d2 = 0, dmax = 0, u2 = 0;
    for (int j = 0; j < n; j++) {
      const double r = tau * lp.obj[j] - aty(j) - w->z[j] + w->v[j];
      EXPECT_NEAR(w->colres[j], r, 1e-14) << j;
      d2 += r * r;
      // Lower-bounded columns are infeasible only for a negative reduced
      // cost r + z; the others for any nonzero r.
      dmax = std::max(dmax, (kind[j] & 1) ? (r < 0 ? std::max(0.0, -(r + w->z[j])) : r) : std::fabs(r));
      if (kind[j] & 2) {
        const double ur = tau * ubw[j] - w->x[j] - w->w[j];
        EXPECT_NEAR(w->ubresvec[j], ur, 1e-14);
        u2 += ur * ur;
        pmax = std::max(pmax, std::fabs(ur));
      }
    }
    for (int i = 0; i < 3; i++) {
      const double r = lp.sense[i] == '=' ? -w->z[n + i] : -(w->y[i] + w->z[n + i]);
      EXPECT_NEAR(w->colres[n + i], r, 1e-14);
      d2 += r * r;
      if (lp.sense[i] != '=' && w->y[i] > 0) dmax = std::max(dmax, w->y[i]);
    }
    EXPECT_NEAR(w->dresraw, std::sqrt(d2), 1e-13);
    EXPECT_NEAR(w->dres, std::sqrt(d2) / tau, 1e-13);
    EXPECT_NEAR(w->ubresraw, std::sqrt(u2), 1e-13);
    EXPECT_NEAR(w->ubres, std::sqrt(u2) / tau, 1e-13);
    EXPECT_NEAR(w->pinf, pmax / tau, 1e-14);
    EXPECT_NEAR(w->dinf, dmax / tau, 1e-14);

    // Complementarity over the bound pairs; the '=' row has none.
    double s = tau * w->kappa;
    for (int j = 0; j < n; j++) {
      if (kind[j] & 1) s += w->x[j] * w->z[j];
      if (kind[j] & 2) s += w->w[j] * w->v[j];
    }
    s += w->x[5] * w->z[5] + w->x[7] * w->z[7];
    EXPECT_NEAR(w->mu, s / 8, 1e-15);
    EXPECT_NEAR(w->complval, s / 8 / (tau * tau), 1e-15);

    double cx = 0, by = 0;
    for (int j = 0; j < n; j++) cx += lp.obj[j] * w->x[j];
    for (int i = 0; i < 3; i++) by += lp.rhs[i] * w->y[i];
    for (int j = 0; j < n; j++)
      if (kind[j] & 2) by -= w->v[j] * ubw[j];
    EXPECT_NEAR(w->pobjraw, cx, 1e-14);
    EXPECT_NEAR(w->pobj, cx / tau, 1e-14);
    EXPECT_NEAR(w->dobjraw, by, 1e-14);
    EXPECT_NEAR(w->dobj, by / tau, 1e-14);
    EXPECT_NEAR(w->taures, w->kappa - by + cx, 1e-14);
  }
}

TEST_F(Kernels, ScalingDiagonalPerBoundKind) {
  setup(1, -0.4);
  barrierresidual(M(), w, 0, nullptr);
  const double *x = w->x, *z = w->z, *ww = w->w, *v = w->v;
  const double d[] = {z[0] / x[0], v[1] / ww[1], z[2] / x[2] + v[2] / ww[2], 0, z[4] / x[4] + v[4] / ww[4]};
  for (int j : {0, 1, 2, 4}) {
    SCOPED_TRACE(j);
    EXPECT_NEAR(w->diag[j], d[j], 1e-14);
    EXPECT_NEAR(w->diaginv[j], 1 / d[j], 1e-14);
  }
  // The free column: perturbation 1e-8 (1 + |pobj|) / x^2, inverted.
  const double p = 1e-8 * (1 + std::fabs(w->pobj)) / (0.4 * 0.4);
  ASSERT_LT(p, 1e-6);
  EXPECT_EQ(w->diag[3], 0);
  EXPECT_NEAR(w->diaginv[3], 1 / p, 1e-6 / p);
  // Rows: z/x for the inequalities, nothing for the equation.
  EXPECT_NEAR(w->diag[5], z[5] / x[5], 1e-15);
  EXPECT_NEAR(w->diaginv[5], x[5] / z[5], 1e-14);
  EXPECT_EQ(w->diag[6], 0);
  EXPECT_EQ(w->diaginv[6], 0);
  EXPECT_NEAR(w->diaginv[7], x[7] / z[7], 1e-14);
  // A nearly zero dual slack caps the reciprocal.
  w->z[0] = 1e-20;
  barrierresidual(M(), w, 0, nullptr);
  EXPECT_EQ(w->diaginv[0], 1e12);
}

TEST_F(Kernels, FreeColumnAtZero) {
  setup(1, 0);
  w->iter = 3;
  w->freexnorm = 1e6;
  barrierresidual(M(), w, 0, nullptr);
  EXPECT_EQ(w->diaginv[3], 1e6);
  const double reg = w->mu / 20 / 1e6;
  ASSERT_GT(reg, 1e-12);
  ASSERT_LT(reg, 1e-6);
  EXPECT_DOUBLE_EQ(w->freereg, reg);
  ASSERT_EQ(TVKsetintparam(E(), "TORV_PAR_BARFREEPERT", 0), 0);
  barrierresidual(M(), w, 0, nullptr);
  EXPECT_DOUBLE_EQ(w->diaginv[3], 1 / reg);
  // Before the first step the regularisation is the fixed 1e-6 when the
  // free part of x is zero.
  w->freexnorm = 0;
  barrierresidual(M(), w, 0, nullptr);
  EXPECT_EQ(w->freereg, 1e-6);
}

TEST_F(Kernels, PredictorRightHandSide) {
  setup(1, -0.4);
  barrierresidual(M(), w, 0, nullptr);
  for (int k = 0; k < 8; k++) {
    SCOPED_TRACE(k);
    const bool lower = k < 5 ? (kind[k] & 1) : k != 6;
    const bool upper = k < 5 && (kind[k] & 2);
    EXPECT_NEAR(w->complrhs[k], lower ? -w->x[k] * w->z[k] : 0, 1e-15);
    // -xz/x = -z: the predictor asks for the dual slacks to vanish, and
    // (-wv - r v)/w for the upper pair.
    double e = w->colres[k];
    if (lower) e += w->z[k];
    if (upper) e -= w->v[k] + w->ubresvec[k] * w->v[k] / w->w[k];
    EXPECT_NEAR(w->colrhs[k], e, 1e-14);
  }
  EXPECT_EQ(w->kapparhs, 0);
}

TEST_F(Kernels, MehrotraCorrectorTargetsTheCentre) {
  setup(1, -0.4);
  barrierresidual(M(), w, 0, nullptr);
  for (int k = 0; k < 8; k++) {
    w->dx[k] = 0.1 * (k + 1);
    w->dz[k] = -0.05 * (k + 2);
  }
  for (int j = 0; j < 5; j++) {
    w->dw[j] = 0.2;
    w->dv[j] = -0.3;
  }
  const double t = 0.02;
  correctorrhs(M(), w, 1, nullptr, t);
  for (int k = 0; k < 8; k++) {
    const bool lower = k < 5 ? (kind[k] & 1) : k != 6;
    const bool upper = k < 5 && (kind[k] & 2);
    EXPECT_NEAR(w->complrhs[k], lower ? t - w->dx[k] * w->dz[k] : 0, 1e-15);
    if (k < 5) {
      EXPECT_NEAR(w->complrhsw[k], upper ? t + 0.06 : 0, 1e-15);
    }
    // Correctors carry no residual.
    double e = 0;
    if (lower) e -= w->complrhs[k] / w->x[k];
    if (upper) e += w->complrhsw[k] / w->w[k];
    EXPECT_NEAR(w->colrhs[k], e, 1e-14);
  }
}

// Balancing moves each dual slack toward mu/x without overshooting it, and
// the dual residual absorbs the move: r + z - v stays the same, and
// a residual never changes sign.
TEST_F(Kernels, BalancingStaysWithinTheDualResidual) {
  setup(1, -0.4);
  barrierresidual(M(), w, 0, nullptr);
  w->mu = 0.5;
  std::vector<double> r(w->colres, w->colres + 8), z(w->z, w->z + 8), v(w->v, w->v + 5);
  balancecompl(w);
  int moved = 0;
  for (int k = 0; k < 8; k++) {
    SCOPED_TRACE(k);
    const bool lower = k < 5 ? (kind[k] & 1) : w->boundtype[k] == 1;
    const bool upper = k < 5 && (kind[k] & 2);
    const double kept = r[k] + z[k] - (upper ? v[k] : 0);
    if (lower) {
      const double target = w->mu / w->x[k];
      EXPECT_LE(std::fabs(w->z[k] - target), std::fabs(z[k] - target) + 1e-15);
      moved += w->z[k] != z[k];
    } else {
      EXPECT_EQ(w->z[k], z[k]);
    }
    if (upper) {
      const double target = w->mu / w->w[k];
      EXPECT_LE(std::fabs(w->v[k] - target), std::fabs(v[k] - target) + 1e-15);
      moved += w->v[k] != v[k];
    }
    EXPECT_NEAR(w->colres[k] + w->z[k] - (upper ? w->v[k] : 0), kept, 1e-14);
    if (std::fabs(r[k]) > 1e-12) {
      EXPECT_GE(w->colres[k] * r[k], -1e-30);
    }
  }
  EXPECT_GT(moved, 0);
}

// A higher-order corrector pulls each trial product into [t/10, 10 t]
// (never by more than 10 t downward).
TEST_F(Kernels, HigherOrderCorrectorClampsTrialProducts) {
  setup(1, -0.4);
  barrierresidual(M(), w, 0, nullptr);
  w->palpha = 0.2;
  w->dalpha = 0.4;
  const double e = 1.5 * 0.2 + 0.3, f = 1.5 * 0.4 + 0.3;
  for (int k = 0; k < 8; k++) {
    w->dx[k] = 0.1 * (k + 1) - 0.4;
    w->dz[k] = -0.05 * (k + 2) + 0.2;
  }
  const double t = 0.05;
  correctorrhs(M(), w, 2, nullptr, t);
  int low = 0, high = 0;
  for (int k = 0; k < 8; k++) {
    const bool lower = k < 5 ? (kind[k] & 1) : k != 6;
    if (!lower) {
      EXPECT_EQ(w->complrhs[k], 0);
      continue;
    }
    const double p = (e * w->dx[k] + w->x[k]) * (f * w->dz[k] + w->z[k]);
    const double after = p + w->complrhs[k];
    if (p < t / 10) {
      EXPECT_NEAR(after, t / 10, 1e-15);
      low++;
    } else if (p > 10 * t) {
      EXPECT_NEAR(after, std::max(10 * t, p - 10 * t), 1e-15);
      high++;
    } else {
      EXPECT_EQ(w->complrhs[k], 0);
    }
  }
  EXPECT_GT(low + high, 0);
}

TEST_F(Kernels, NoBoundPairsGiveZeroComplementarity) {
  bartest::Lp lp2;
  lp2.n = 2;
  lp2.obj = {1, 2};
  lp2.lb = {-1e100, -1e100};
  lp2.ub = {1e100, 1e100};
  lp2.rows = {{{0, 1}, {1, 1}}};
  lp2.sense = {'='};
  lp2.rhs = {1};
  load(lp2);
  makework();
  ASSERT_EQ(w->nu, 0);
  w->x[0] = 0.5;
  w->x[1] = 0.25;
  w->y[0] = 1.5;
  w->z[0] = 0.3;  // not a pair: no complementarity
  barrierresidual(M(), w, 0, nullptr);
  EXPECT_EQ(w->mu, 0);
  EXPECT_EQ(w->complval, 0);
  EXPECT_EQ(w->diag[2], 0);
  EXPECT_NEAR(w->rowres[0], 1 - 0.75, 1e-15);
  EXPECT_NEAR(w->colres[0], 1 - 1.5 - 0.3, 1e-15);
  EXPECT_NEAR(w->dinf, std::fabs(1 - 1.5 - 0.3), 1e-15);
}

TEST_F(Kernels, BestBoundOnlyFromDualFeasibleIterates) {
  setup(1, -0.4);
  barrierresidual(M(), w, 0, nullptr);
  ASSERT_GE(w->dinf, 0.1 * M()->env->FeasibilityTol);
  EXPECT_EQ(w->bestbound, -1e100);
}

TEST_F(Kernels, QuadraticDiagonalEntersResidualObjectiveAndDiagonal) {
  bartest::Lp lp2 = kinds();
  lp2.q = {0, 0, 0, 4, 0};  // 2 x3^2
  load(lp2);
  makework();
  ASSERT_NE(w->qdiag, nullptr);
  ASSERT_EQ(w->qdiag[3], 4);
  for (int k = 0; k < 8; k++) w->x[k] = 0.5;
  for (int i = 0; i < 3; i++) w->y[i] = -0.1;
  w->x[3] = -0.4;
  barrierresidual(M(), w, 0, nullptr);
  EXPECT_NEAR(w->colres[3], lp2.obj[3] - aty(3) + 4 * -0.4, 1e-14);
  double cx = 0;
  for (int j = 0; j < 5; j++) cx += lp2.obj[j] * w->x[j];
  EXPECT_NEAR(w->pobj, cx + 0.5 * 4 * 0.16, 1e-14);
  EXPECT_EQ(w->diag[3], 4);
  EXPECT_EQ(w->diaginv[3], 0.25);
}

}  // namespace

namespace {

// A three-member cone (x0 >= ||(x1, x2)||) whose head has the lower bound
// 1, and an ordinary column x3 >= 0; one equation.
struct ConeKernels : bartest::BarEnv {
  TVKmodel *m = nullptr;
  BarrierWork *w = nullptr;
  void TearDown() override {
    if (m) freebarrierwork(reinterpret_cast<Model *>(m)->env, w);
    TVKfreemodel(m);
    BarEnv::TearDown();
  }
};

TEST_F(ConeKernels, ConeComplementarityResidualsAndDiagonal) {
  double obj[] = {1, 0.5, -0.5, 2};
  double lb[] = {1, -1e100, -1e100, 0};
  ASSERT_EQ(TVKnewmodel(h, &m, "k", 4, obj, lb, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(TVKsetintparam(TVKgetenv(m), "ScaleFlag", 0), 0);
  int ind[] = {0, 1, 2, 3}, members[] = {0, 1, 2};
  double val[] = {1, 1, 2, 1};
  ASSERT_EQ(TVKaddconstr(m, 4, ind, val, '=', 4, nullptr), 0);
  ASSERT_EQ(TVKaddcone(m, 3, members), 0);
  ASSERT_EQ(TVKupdatemodel(m), 0);
  Model *M = reinterpret_cast<Model *>(m);
  M->status = 1;
  ASSERT_EQ(newbarrierwork(M, &w), 0);
  ASSERT_EQ(w->nconecols, 3);
  ASSERT_EQ(prepbarbounds(M, w, nullptr), 0);
  EXPECT_EQ(w->conelbfirst, 0);
  EXPECT_EQ(w->conelblast, 1);
  EXPECT_EQ(w->nu, 3 + 1 + 1);
  shiftlowerbounds(M, w);
  EXPECT_EQ(w->rhs[0], 4);  // cone members keep their bounds
  const double x[] = {2.5, 0.6, -0.8, 0.5}, z[] = {0.3, 0.1, 0.2, 0.7};
  for (int j = 0; j < 4; j++) {
    w->x[j] = x[j];
    w->z[j] = z[j];
  }
  w->y[0] = 0.4;
  w->sc[0] = 1.2;
  w->zc[0] = 0.25;
  const double lam[] = {1.1, 0.3, -0.2}, s = 1.3;
  for (int j = 0; j < 3; j++) w->conelambda[j] = lam[j];
  w->conescal[0] = s;
  barrierresidual(M, w, 0, nullptr);
  const double cc = lam[0] * lam[0] + lam[1] * lam[1] + lam[2] * lam[2];
  EXPECT_NEAR(w->mu, (cc + 1.2 * 0.25 + x[3] * z[3]) / 5, 1e-15);
  EXPECT_NEAR(w->coneresvec[0], -1 + x[0] - 1.2, 1e-15);
  EXPECT_NEAR(w->coneresraw, std::fabs(-1 + x[0] - 1.2), 1e-15);
  double dinf = 0;
  for (int j = 0; j < 4; j++) {
    double r = obj[j] - val[j] * 0.4 - z[j];
    if (j == 0) r -= 0.25;
    EXPECT_NEAR(w->colres[j], r, 1e-15) << j;
    dinf = std::max(dinf, j == 0 || j == 3 ? (r < 0 ? std::max(0.0, -(r + (j ? z[j] : 0.25))) : r)
                                          : std::fabs(r));
  }
  EXPECT_NEAR(w->dinf, dinf, 1e-15);
  // Dual objective: the cone-bound term zc * l plus b y.
  EXPECT_NEAR(w->dobj, 0.25 * 1 + 4 * 0.4, 1e-15);
  // Cone block diagonal: -s^2 at the head (plus zc/sc for its bound pair),
  // s^2 at the other members.
  EXPECT_NEAR(w->diag[0], -s * s + 0.25 / 1.2, 1e-14);
  EXPECT_NEAR(w->diag[1], s * s, 1e-14);
  EXPECT_NEAR(w->diaginv[2], 1 / (s * s), 1e-14);
  EXPECT_NEAR(static_cast<double>(w->conediaginv[0]), 1 / (-s * s + 0.25 / 1.2), 1e-13);
  EXPECT_NEAR(w->diaginv[3], x[3] / z[3], 1e-14);
}

}  // namespace
