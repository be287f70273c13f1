// The dispatchers of the double and binary128 instances and the basis
// helpers of the simplex loops: factor readers without a factor, the
// stand-in seam, the accuracy reaction, the entering column and the basis
// product in both precisions, and the simplex limits.
#include <gtest/gtest.h>

#include <vector>

#include "lpfixture.h"
#include "env/limits.h"
#include "factor/factor.h"
#include "lp/basishelp.h"
#include "lp/lpres.h"
#include "lp/sopt.h"
#include "runtime/vtime.h"

using namespace tvk;

namespace {

// x0 in rows 0 and 2 (values 2 and -1), x1 in row 1 (value 4).
LpData three() {
  LpData d;
  d.row('<', 1);
  d.row('<', 1);
  d.row('<', 1);
  d.col(1, 0, 1, {{0, 2}, {2, -1}});
  d.col(1, 0, 1, {{1, 4}});
  return d;
}

struct Dispatch : LpFixture {
  void SetUp() override {
    LpFixture::SetUp();
    load(three());
    env()->ScaleFlag = 0;
    ASSERT_EQ(setuplpwork(model, 1, nullptr), 0);
  }
};

int calls = 0;
int countingloop(Model *, WorkCounter *) {
  calls++;
  return 0;
}

}  // namespace

TEST_F(Dispatch, FactorReadersWithoutFactor) {
  EXPECT_EQ(getbasishead(lp()), nullptr);
  EXPECT_EQ(getfactorupdates(lp()), -1);
  EXPECT_EQ(getfactorstate(lp()), 0);
  EXPECT_EQ(getfactorfresh(lp()), -1);
  EXPECT_EQ(getbasishead(static_cast<const LpWork *>(nullptr)), nullptr);
  EXPECT_EQ(getfactorupdates(nullptr), -1);
  EXPECT_EQ(refactorquit(lp()), 0);
  EXPECT_EQ(refactorquit(nullptr), 0);
  env()->TORV_PAR_REFACTORQUIT = 1;
  EXPECT_EQ(refactorquit(lp()), 0);
  lp()->runiters = 1;
  EXPECT_EQ(refactorquit(lp()), 1);
  setslackstart(lp(), 1);
}

TEST_F(Dispatch, KappaNeedsAFactoredBasis) {
  double k = -1;
  WorkCounter wc{};
  EXPECT_EQ(computekappa(model, &k, &wc), TVK_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_EQ(computekappa(nullptr, &k, &wc), TVK_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_EQ(k, -1);
  hooks.computekappa = [](Model *, double *out, WorkCounter *) {
    *out = 7;
    return 0;
  };
  EXPECT_EQ(computekappa(model, &k, &wc), 0);
  EXPECT_EQ(k, 7);
  // A record whose status a column's bounds decided has no basis to measure.
  lp()->badindex = 0;
  EXPECT_EQ(computekappa(model, &k, &wc), TVK_ERROR_DATA_NOT_AVAILABLE);
}

TEST_F(Dispatch, LoopsReachTheirInstanceInEitherPrecision) {
  // Without stand-ins the instances not built yet report that they are
  // missing; the primal and the piecewise-linear simplex (whose rounds are
  // primal runs) without a factor have no basis to work on.
  EXPECT_EQ(runprimalsimplex(model, nullptr), TVK_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_EQ(runpwlsimplex(model, nullptr), TVK_ERROR_DATA_NOT_AVAILABLE);
  // The QP simplex works only on the record of a quadratic model's
  // optimality system.
  EXPECT_EQ(runqpsimplex(model, nullptr), TVK_ERROR_DATA_NOT_AVAILABLE);
  hooks.dualsimplex = countingloop;
  hooks.primalsimplex = countingloop;
  calls = 0;
  for (int precision : {0, 1}) {
    lp()->precision = precision;
    EXPECT_EQ(rundualsimplex(model, nullptr), 0);
    EXPECT_EQ(runprimalsimplex(model, nullptr), 0);
    // Sifting starts with the dual loop of its instance; a loop that does
    // not hand over leaves sifting off for the rest of the run.
    lp()->sifting = 1;
    EXPECT_EQ(runsifting(model, nullptr), 0);
    EXPECT_EQ(lp()->sifting, 0);
  }
  lp()->precision = 0;
  EXPECT_EQ(calls, 6);
}

TEST_F(Dispatch, AccuracyReactionSetsTheUpdateLimit) {
  struct Case {
    double error;
    int limit;
  } cases[] = {{2e-7, 10}, {5e-9, 50}, {2e-6, 5}, {2e-8, 20}, {0, 50}};
  for (const Case &c : cases) {
    int limit = 50;
    ftranaccuracyreaction(lp(), c.error, &limit);
    EXPECT_EQ(limit, c.limit) << c.error;
  }
  EXPECT_EQ(lp()->refactorreason, 0);
}

TEST_F(Dispatch, InaccurateFactorTightensMarkowitzOrEndsTheRun) {
  int limit = 50;
  ASSERT_EQ(lp()->markowitztol, 0.0078125);
  ftranaccuracyreaction(lp(), 1e-3, &limit);
  EXPECT_EQ(lp()->refactorreason, 6);
  EXPECT_EQ(lp()->accuracyrefactors, 1);
  EXPECT_EQ(lp()->markowitztol, 0.5);
  EXPECT_EQ(lp()->status, 1);
  // Only right after a factorisation (update count 0) is nothing left to
  // tighten; a factor is needed to see that.
  lp()->endfac = 0;
  lp()->refactorreason = 0;
  // Without a factor the update count reads -1, so the run goes on.
  ftranaccuracyreaction(lp(), 1e-3, &limit);
  EXPECT_EQ(lp()->refactorreason, 6);
  EXPECT_EQ(lp()->accuracyrefactors, 2);
}

TEST_F(Dispatch, AccuracyTestOfANonbasicVariableChangesNothing) {
  for (int k = 0; k < 5; k++) lp()->vstat[k] = k < 2 ? -1 : k - 2;
  int limit = 0;
  checkftranaccuracy<double>(lp(), 0, &limit, nullptr);
  EXPECT_EQ(limit, 50);
  limit = 0;
  checkftranaccuracy<quad>(lp(), -1, &limit, nullptr);
  EXPECT_EQ(limit, 50);
  EXPECT_EQ(lp()->refactorreason, 0);
}

TEST_F(Dispatch, EnteringColumnIsGatheredWithItsSign) {
  // The slack basis, factorised for real: B^-1 a is a itself, found by row
  // through the basis head.
  ASSERT_EQ(setuplufactor<double>(lp()), 0);
  for (int j = 0; j < 2; j++) lp()->vstat[j] = -1;
  for (int i = 0; i < 3; i++) lp()->vstat[2 + i] = i;
  for (int i = 0; i < 3; i++) lp()->lufactor->basishead[i] = 2 + i;
  lp()->refactorreason = 1;
  ASSERT_EQ(updatebasis<double>(lp(), nullptr), 0);
  auto byrow = [&]() {
    std::vector<double> d(3, 0.0);
    const SparseVec *v = lp()->dv.pivotcol;
    const int32_t *head = getbasishead(lp());
    if (v->count < 0) {
      for (int p = 0; p < 3; p++) d[head[p] - 2] = v->val[p];
    } else {
      for (int k = 0; k < v->count; k++) d[head[v->ind[k]] - 2] = v->val[v->ind[k]];
    }
    return d;
  };
  lp()->entercol = 0;
  lp()->enterdown = 0;
  EXPECT_EQ(ftranentercol<double>(lp(), 1, nullptr), 0);
  EXPECT_EQ(lp()->enterdown, 1);
  EXPECT_EQ(byrow(), (std::vector<double>{-2.0, 0.0, 1.0}));
  lp()->entercol = 3;  // the slack of row 1
  EXPECT_EQ(ftranentercol<double>(lp(), 0, nullptr), 0);
  EXPECT_EQ(lp()->enterdown, 0);
  EXPECT_EQ(byrow(), (std::vector<double>{0.0, 1.0, 0.0}));
  ftranentercol<double>(lp(), -1, nullptr);
  EXPECT_EQ(lp()->enterdown, 0);
}

TEST_F(Dispatch, BasisProductInBothPrecisions) {
  // Position 0 holds x0, position 1 the slack of row 1, position 2 x1.
  int32_t st[] = {0, 2, -1, 1, -1};
  for (int k = 0; k < 5; k++) lp()->vstat[k] = st[k];
  double v[] = {1, 2, 3}, out[] = {10, 10, 10};
  basismatvec<double>(lp(), v, out);
  EXPECT_EQ(out[0], 12);
  EXPECT_EQ(out[1], 10 + 2 + 12);
  EXPECT_EQ(out[2], 9);
  quad vq[] = {1, 2, 3}, oq[] = {0, 0, 0};
  basismatvec<quad>(lp(), vq, oq);
  EXPECT_EQ(oq[1], 14);
  EXPECT_EQ(oq[2], -1);
}

TEST_F(Dispatch, IterationAndSoftLimits) {
  WorkCounter wc{};
  workcounterinit(&wc, 1);
  lp()->iterlimit = 0;
  EXPECT_EQ(checksimplexlimits(lp(), nullptr), STATUS_ITERATION_LIMIT);
  lp()->iterlimit = 10;
  lp()->itercount = 4;
  lp()->runiters = 5;
  EXPECT_EQ(checksimplexlimits(lp(), &wc), 0);
  lp()->runiters = 6;
  EXPECT_EQ(checksimplexlimits(lp(), &wc), STATUS_ITERATION_LIMIT);
  lp()->iterlimit = 1e100;
  // The soft limits wait for five iterations.
  env()->TORV_PAR_TIMESOFTLIMIT = 0;
  lp()->itercount = 0;
  lp()->runiters = 4;
  EXPECT_EQ(checksimplexlimits(lp(), &wc), 0);
  lp()->runiters = 5;
  EXPECT_EQ(checksimplexlimits(lp(), &wc), STATUS_TIME_LIMIT);
  EXPECT_EQ(checksimplexlimits(lp(), nullptr), 0);
  env()->TORV_PAR_TIMESOFTLIMIT = 1e100;
  env()->TORV_PAR_VTIMESOFTLIMIT = 100;
  wc.work = 99;
  EXPECT_EQ(checksimplexlimits(lp(), &wc), 0);
  wc.work = 100;
  EXPECT_EQ(checksimplexlimits(lp(), &wc), STATUS_TIME_LIMIT);
  env()->TORV_PAR_SOFTLIMITMINITER = 50;
  EXPECT_EQ(checksimplexlimits(lp(), &wc), 0);
}
