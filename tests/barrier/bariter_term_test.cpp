// The stop test on hand-made iterate histories, the histories themselves,
// the best iterate and the work projection.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "barrier/barfactor.h"
#include "bariterfixture.h"
#include "env/env.h"
#include "runtime/vtime.h"

using namespace tvk;

namespace {

bartest::Lp small() {
  bartest::Lp lp;
  lp.n = 3;
  lp.obj = {1, 2, -1};
  lp.lb = {0, 0, 0};
  lp.ub = {4, 1e100, 1e100};
  lp.rows = {{{0, 1}, {1, 1}, {2, 1}}, {{0, 1}, {2, -1}}};
  lp.sense = {'<', '='};
  lp.rhs = {3, 1};
  return lp;
}

struct Term : bartest::IterEnv {
  void SetUp() override {
    IterEnv::SetUp();
    load(small());
    makework();
  }
  // Iteration k whose measures are far from converged and whose history
  // is flat: no rule fires.
  void plain(int k) {
    w->iter = k;
    for (int i = 0; i <= k; i++) {
      w->histpres[i] = w->histdres[i] = 1;
      w->histcompl[i] = w->histmu[i] = 1;
    }
    w->pobj = 10;
    w->dobj = 5;
    w->pobjraw = 10;
    w->dobjraw = 5;
    w->pres = w->presraw = w->dres = w->dresraw = 1;
    w->pinf = w->dinf = 1;
    w->ubresraw = w->coneresraw = 0;
    w->complval = w->mu = 1;
    w->tau = 1;
    w->kappa = 0;
    w->xnorm2 = w->ynorm2 = w->znorm2 = 1;
    w->bestiter = w->bestiter2 = k;
    w->lastgoodstep = k;
  }
  // A converged iterate: equal objectives, feasible, small complementarity.
  void converged(int k) {
    plain(k);
    w->dobj = w->dobjraw = 10;
    w->pres = w->presraw = w->dres = w->dresraw = 0;
    w->pinf = w->dinf = 0;
    w->complval = w->mu = 1e-12;
    w->histcompl[k] = w->histmu[k] = 1e-12;
    w->histcompl[k - 1] = w->histmu[k - 1] = 1.5e-12;
  }
  int test() { return barriertermination(M(), w, nullptr); }
};

TEST_F(Term, FlatFarIterateContinues) {
  plain(5);
  EXPECT_EQ(test(), 1);
}

TEST_F(Term, DecidedModelKeepsItsStatus) {
  converged(5);
  M()->status = 9;
  EXPECT_EQ(test(), 9);
  M()->status = 1;
}

TEST_F(Term, OptimalWithinTolerances) {
  converged(5);
  EXPECT_EQ(test(), 2);
  // A relative gap above the tolerance is not optimal yet.
  // (mu is kept large enough that the looser gap test of a small scaled
  // complementarity does not apply.)
  w->dobj = 10 - 1e-6 * 11;
  w->complval = w->mu = 1e-6;
  w->histcompl[5] = 1e-6;
  w->histcompl[4] = 1.5e-6;
  EXPECT_EQ(test(), 1);
  // With mu small the gap only has to be below 0.1.
  w->complval = w->mu = 1e-9;
  w->histcompl[5] = 1e-9;
  w->histcompl[4] = 1.5e-9;
  EXPECT_EQ(test(), 2);
  // Primal infeasibility beyond both tolerances: not optimal.
  converged(5);
  w->pres = 2 * w->ptolabs;
  w->pinf = 2 * w->ptolrel;
  EXPECT_NE(test(), 2);
  // A tiny complementarity with feasibility is enough.
  converged(5);
  w->dobj = 0;
  w->complval = 1e-17;
  EXPECT_EQ(test(), 2);
}

// The last iterate of a small QP with a large objective constant whose
// objective the model scales by 1/512: the gap in the user's units is
// nu x compl x 512 = 1.7e-5 while compl in the scaled units is already
// below the tolerance, and complementarity still falls sevenfold per
// iteration. Such a point is not yet converged; the same figures measured
// in the user's units (scale 1), or a complementarity that stalls, are.
TEST_F(Term, FastFallingComplementarityCountsInTheUsersObjectiveUnits) {
  struct Case {
    double objscale, previous;  // previous complementarity / current
    int status;
  } cases[] = {{1.0 / 512, 7.0, 1}, {1.0, 7.0, 2}, {1.0 / 512, 1.5, 2}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.objscale);
    SCOPED_TRACE(c.previous);
    plain(13);
    w->objscale = c.objscale;
    w->pobj = 7.93e-6;
    w->dobj = -9.09e-6;
    w->pobjraw = -28.248;
    w->dobjraw = w->pobjraw - w->nu * 6.69e-9;
    w->pres = w->presraw = 2.3e-13;
    w->dres = w->dresraw = 1.2e-10;
    w->pinf = w->dinf = 1.2e-10;
    w->complval = w->mu = 6.69e-9;
    w->histcompl[13] = w->histmu[13] = 6.69e-9;
    w->histcompl[12] = w->histmu[12] = c.previous * 6.69e-9;
    ASSERT_LT(w->nu * w->mu / (1 + std::fabs(w->pobjraw)), w->tol);
    EXPECT_EQ(test(), c.status);
  }
}

TEST_F(Term, InfeasibilityCertificates) {
  // A ray makes the model unbounded only once an iterate was primal
  // feasible; without one (and without row multipliers that prove the rows
  // inconsistent: y is 0 here) the model is infeasible or unbounded.
  struct Case {
    double pobjraw, dobjraw;
    int feasibleseen, status;
  } cases[] = {{0, 1, 0, 3},  {-2, 1, 1, 5}, {-2, 1, 0, 4},
               {-0.5, 1, 0, 3}, {-1, 0, 1, 5}, {-1, 0, 0, 4}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.pobjraw);
    SCOPED_TRACE(c.feasibleseen);
    plain(5);
    w->feasibleseen = c.feasibleseen;
    w->tau = 1e-10;
    w->kappa = 1;
    w->mu = w->complval = 1e-9;
    w->histcompl[5] = w->histcompl[4] = 1e-9;
    w->presraw = w->dresraw = 0;
    w->pobjraw = c.pobjraw;
    w->dobjraw = c.dobjraw;
    EXPECT_EQ(test(), c.status);
  }
  // A primal ray: tiny primal infeasibility relative to ||x||, objective
  // going to minus infinity.
  plain(5);
  w->feasibleseen = 1;
  w->tau = 1e-10;
  w->xnorm2 = 1e12;
  w->pinf = 1e-3;
  w->pobjraw = -20;
  EXPECT_EQ(test(), 5);
  w->feasibleseen = 0;
  EXPECT_EQ(test(), 4);
  w->pobjraw = -5;  // not below -1000 tol ||x|| = -10
  EXPECT_EQ(test(), 1);
  // A dual ray with kappa far above tau.
  plain(5);
  w->tau = 1e-10;
  w->kappa = 1;
  w->ynorm2 = 1e12;
  w->dinf = 1e-3;
  w->dobjraw = 20;
  EXPECT_EQ(test(), 3);
  // Not while tau is still large.
  w->tau = 1;
  EXPECT_EQ(test(), 1);
}

TEST_F(Term, DivergenceAndNumericalTrouble) {
  plain(6);
  w->mu = 1e21;
  w->histmu[5] = 1e21;
  EXPECT_EQ(test(), 13);
  w->histmu[5] = 2e21;  // still falling by more than 1%
  EXPECT_NE(test(), 13);
  plain(3);
  w->complval = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(test(), 13);
  plain(3);
  w->ynorm2 = 1e101;
  EXPECT_EQ(test(), 13);
}

TEST_F(Term, CutoffOnTheBestBound) {
  plain(3);
  w->cutoff = 4;
  w->bestbound = 4.5;
  EXPECT_EQ(test(), 6);
}

TEST_F(Term, IterationAndWorkLimits) {
  ASSERT_EQ(TVKsetintparam(E(), "BarIterLimit", 20), 0);
  plain(20);
  EXPECT_EQ(test(), 7);
  plain(19);
  EXPECT_EQ(test(), 1);
  ASSERT_EQ(TVKsetdblparam(E(), "TORV_PAR_VTIMELIMIT", 1000), 0);
  w->projwork = 2000;
  EXPECT_EQ(test(), 11);
  WorkCounter c{};
  c.work = 5000;
  EXPECT_EQ(barriertermination(M(), w, &c), 9);
}

TEST_F(Term, StallRules) {
  // No progress for long after the best iterate of both kinds.
  plain(60);
  w->bestiter = 40;
  w->bestiter2 = 55;
  EXPECT_EQ(test(), 13);
  // The raw-measure best is old as well and no restart came after it: go on.
  w->bestiter2 = 40;
  EXPECT_EQ(test(), 1);
  // Twenty iterations without a good step.
  plain(30);
  w->lastgoodstep = 10;
  EXPECT_EQ(test(), 13);
  // ... unless the residuals and mu still fall.
  w->histpres[29] = 2;
  w->histcompl[29] = 2;
  EXPECT_EQ(test(), 1);
  // mu still falls by 10% over ten iterations.
  plain(30);
  w->lastgoodstep = 10;
  w->histmu[20] = 2;
  EXPECT_EQ(test(), 1);
  // Two zero steps in a row.
  plain(5);
  w->stepprod1 = w->stepprod2 = 0;
  EXPECT_EQ(test(), 13);
  w->restartiter = 4;
  EXPECT_EQ(test(), 1);
  // Far past the last restart and the best iterate (the histories grow
  // as the iterations are recorded).
  for (int k = 0; k <= 250; k++) {
    w->iter = k;
    ASSERT_EQ(recorditeration(M()->env, w, 1), 0);
  }
  plain(250);
  w->bestiter = 10;
  EXPECT_EQ(test(), 13);
}

TEST_F(Term, UserIterationLimitSkipsStallRules) {
  ASSERT_EQ(TVKsetintparam(E(), "BarIterLimit", 500), 0);
  ASSERT_EQ(TVKsetintparam(E(), "TORV_PAR_BARMAXITERMODE", 0), 0);
  plain(60);
  w->bestiter = 40;
  w->bestiter2 = 55;
  EXPECT_EQ(test(), 1);
  plain(5);
  w->stepprod1 = w->stepprod2 = 0;
  EXPECT_EQ(test(), 1);
  // Convergence and divergence still end the run.
  converged(5);
  EXPECT_EQ(test(), 2);
  plain(3);
  w->complval = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(test(), 13);
}

// Fills the current iterate with values scaled by s and records it.
struct Best : Term {
  void iterate(int k, double res, double compl_, double s) {
    w->iter = k;
    w->pres = w->presraw = w->dres = w->dresraw = res;
    w->complval = w->mu = compl_;
    w->pobj = 1 + k;
    w->dobj = 1 - k;
    for (int j = 0; j < 5; j++) {
      w->x[j] = s * (j + 1);
      w->z[j] = s * (j + 2);
    }
    for (int i = 0; i < 2; i++) w->y[i] = -s * (i + 1);
    for (int j = 0; j < 3; j++) w->v[j] = s * 0.5;
    w->xnorm2 = w->znorm2 = 0;
  }
};

TEST_F(Best, FirstIterateIsSavedDividedByTauWithLowerBoundsBack) {
  w->lb[1] = 2;  // a shifted column: the saved value is back in model terms
  w->tau = 2;
  iterate(0, 1, 1, 1);
  ASSERT_EQ(recorditeration(M()->env, w, 0), 0);
  EXPECT_EQ(w->bestiter, 0);
  EXPECT_EQ(w->bestiter2, 0);
  for (int j = 0; j < 3; j++) EXPECT_DOUBLE_EQ(w->bestx[j], (j + 1) / 2.0 + w->lb[j]);
  for (int i = 0; i < 2; i++) EXPECT_DOUBLE_EQ(w->bestx[3 + i], (4 + i) / 2.0);
  for (int k = 0; k < 5; k++) EXPECT_DOUBLE_EQ(w->bestz[k], (k + 2) / 2.0);
  for (int i = 0; i < 2; i++) EXPECT_DOUBLE_EQ(w->besty[i], -(i + 1) / 2.0);
  EXPECT_DOUBLE_EQ(w->bestv[0], 0.25);
  EXPECT_EQ(w->histpobj[0], 1);
  EXPECT_EQ(w->histcompl[0], 1);
}

TEST_F(Best, BetterIterateReplacesWorseDoesNotForcedDoes) {
  iterate(0, 1e-2, 1e-2, 1);
  ASSERT_EQ(recorditeration(M()->env, w, 0), 0);
  iterate(1, 1e-4, 1e-4, 2);  // better in both measures
  ASSERT_EQ(recorditeration(M()->env, w, 0), 0);
  EXPECT_EQ(w->bestiter, 1);
  EXPECT_DOUBLE_EQ(w->bestz[0], 4);
  iterate(2, 1e-1, 1e-1, 3);  // worse
  ASSERT_EQ(recorditeration(M()->env, w, 0), 0);
  EXPECT_EQ(w->bestiter, 1);
  EXPECT_EQ(w->bestiter2, 1);
  EXPECT_DOUBLE_EQ(w->bestz[0], 4);
  EXPECT_EQ(w->minpres, 1e-4);
  EXPECT_EQ(w->minmu, 1e-4);
  EXPECT_EQ(w->histpres[2], 1e-1);
  iterate(3, 1e-1, 1e-1, 5);  // worse, but forced
  ASSERT_EQ(recorditeration(M()->env, w, 1), 0);
  EXPECT_EQ(w->bestiter, 3);
  EXPECT_DOUBLE_EQ(w->bestz[0], 10);
}

// A slightly larger residual is accepted for a much smaller
// complementarity, as long as the residual stays near the smallest seen.
TEST_F(Best, TradesResidualForComplementarity) {
  const double sb = 1 + w->bnorm, sc = 1 + w->cnorm;
  (void)sc;
  iterate(0, 1e-3 * sb, 1e-6, 1);
  w->dres = w->dresraw = 0;
  ASSERT_EQ(recorditeration(M()->env, w, 0), 0);
  const double nu = static_cast<double>(w->nu);
  // max(l, e) = 2e-3 > max(g, f) = 1e-3, but l < 10 o and e < 0.1 f.
  w->iter = 1;
  w->histpres[1] = 2e-3 * sb;
  w->histdres[1] = 0;
  w->histcompl[1] = 1e-8;
  EXPECT_GT(nu * 1e-6, 0);
  EXPECT_EQ(isbetteriterate(w, 0), 1);
  EXPECT_DOUBLE_EQ(relresidualof(w, 1, 0), 2e-3);
  EXPECT_DOUBLE_EQ(relresidualof(w, -1, 0), 1e-3);
  // Complementarity only halved: not enough.
  w->histcompl[1] = 5e-7;
  EXPECT_EQ(isbetteriterate(w, 0), 0);
  // A residual far above the smallest: 100 times smaller complementarity
  // still does it up to 100 o, not beyond.
  w->histcompl[1] = 5e-9;
  w->histpres[1] = 50e-3 * sb;
  EXPECT_EQ(isbetteriterate(w, 0), 1);
  w->histpres[1] = 200e-3 * sb;
  EXPECT_EQ(isbetteriterate(w, 0), 0);
}

TEST_F(Best, HistoriesGrowByHundred) {
  for (int k = 0; k < 230; k++) {
    iterate(k, 1.0 / (k + 1), 1.0 / (k + 1), 1);
    ASSERT_EQ(recorditeration(M()->env, w, 0), 0);
  }
  EXPECT_EQ(w->histcap, 300);
  for (int k : {0, 99, 100, 199, 229}) EXPECT_DOUBLE_EQ(w->histpres[k], 1.0 / (k + 1));
  EXPECT_EQ(w->bestiter, 229);
}

TEST_F(Term, WorkProjection) {
  BarrierFactor f{};
  f.partime = 1000;
  f.solveops = 200;
  w->matvecwork = 50;
  WorkCounter c{};
  c.work = 10;
  // Before the first iteration: one factorisation ahead.
  w->iter = -1;
  w->projwork = 0;
  w->crossoverplanned = 0;
  w->complval = 1;
  projectbarrierwork(M(), w, &f, &c);
  EXPECT_DOUBLE_EQ(w->projwork, 10 + 0.75 * 1000);
  // With crossover planned, complementarity falling tenfold per iteration
  // from 1e-2 toward 1000 tol = 1e-5 leaves three iterations: min(5, 3).
  w->crossoverplanned = 1;
  w->iter = 4;
  w->histcompl[3] = 1e-1;
  w->complval = 1e-2;
  w->projwork = 0;
  projectbarrierwork(M(), w, &f, &c);
  const double per = 0.75 * (1000 + 200 + 2 * 50);
  const double left = std::floor((std::log(1e-5) - std::log(1e-2)) / std::log(0.1));
  EXPECT_DOUBLE_EQ(w->projwork, 10 + std::min(5.0, left) * per);
  // Rising complementarity: the full look-ahead of five iterations.
  w->histcompl[3] = 1e-3;
  w->projwork = 0;
  projectbarrierwork(M(), w, &f, &c);
  EXPECT_DOUBLE_EQ(w->projwork, 10 + 5 * per);
  // The projection never falls.
  w->complval = 1e-30;
  projectbarrierwork(M(), w, &f, &c);
  EXPECT_DOUBLE_EQ(w->projwork, 10 + 5 * per);
}

}  // namespace
