// Services of the LP working record: starts, saved bases, restarts after
// numerical trouble, objective rescaling and the unscaled check.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "lpfixture.h"
#include "lp/lpservices.h"
#include "lp/scale.h"
#include "lp/solrec.h"

using namespace tvk;

namespace {

// Rows: r0 x0 + x1 <= 4, r1 x1 + x2 <= 6, r2 (no entries) <= 1, r3 = 2 with x0.
// x2 has no entries in r0; x3 has no entries at all and cost 0.
LpData model4() {
  LpData d;
  d.row('<', 4);
  d.row('<', 6);
  d.row('<', 1);
  d.row('=', 2);
  d.col(1, 0, 10, {{0, 1}, {3, 1}});
  d.col(1, 0, 10, {{0, 1}, {1, 1}});
  d.col(1, 0, 10, {{1, 1}});
  d.col(0, 0, 10);
  return d;
}

struct Services : LpFixture {
  void SetUp() override {
    LpFixture::SetUp();
    load(model4());
    env()->ScaleFlag = 0;
    ASSERT_EQ(setuplpwork(model, 1, nullptr), 0);
  }
  void slackbasis() {
    for (int j = 0; j < lp()->n; j++) lp()->vstat[j] = -1;
    for (int i = 0; i < lp()->m; i++) lp()->vstat[lp()->n + i] = i;
  }
};

}  // namespace

TEST_F(Services, InstallStartClassifiesNonbasicValues) {
  const int cstat[] = {-1, -3, -1, -1}, rstat[] = {0, 1, -3, -1};
  double x[] = {0, 4.5, 10, 7}, slack[] = {0, 0, 0.5, 0};
  ASSERT_EQ(installstart(lp(), cstat, rstat, x, slack), 0);
  EXPECT_EQ(lp()->vstat[0], -1);
  EXPECT_EQ(lp()->vstat[1], -3);  // strictly inside, with entries
  EXPECT_EQ(lp()->vstat[2], -2);  // at its upper bound
  EXPECT_EQ(lp()->vstat[3], -1);  // inside, no entries and no cost: kept
  EXPECT_EQ(lp()->vstat[4], 0);
  EXPECT_EQ(lp()->vstat[6], -3);  // slack strictly above 0
  EXPECT_EQ(lp()->vstat[7], -4);  // the equality's slack is fixed
  ASSERT_EQ(lp()->nsuper, 2);
  EXPECT_EQ(lp()->superidx[0], 1);
  EXPECT_EQ(lp()->superval[0], 4.5);
  EXPECT_EQ(lp()->superidx[1], 6);
  EXPECT_EQ(lp()->superval[1], 0.5);
  for (int k = 0; k < 8; k++) EXPECT_EQ(lp()->superlist[k], 0) << k;
}

TEST_F(Services, TinySuperbasicValueIsNotListed) {
  pd()->lb[1] = -10;
  const int cstat[] = {-1, -3, -1, -1}, rstat[] = {0, 1, 2, 3};
  double x[] = {0, 1e-14, 0, 0};
  ASSERT_EQ(installstart(lp(), cstat, rstat, x, nullptr), 0);
  EXPECT_EQ(lp()->vstat[1], -3);
  EXPECT_EQ(lp()->nsuper, 0);
  // A column with a cost above the tolerance becomes superbasic too.
  pd()->obj[3] = 1;
  x[3] = 5;
  const int all[] = {-1, -1, -1, -2};
  ASSERT_EQ(installstart(lp(), all, rstat, x, nullptr), 0);
  EXPECT_EQ(lp()->vstat[3], -3);
  EXPECT_EQ(lp()->nsuper, 1);
  // Without both status arrays nothing changes.
  lp()->vstat[0] = 7;
  ASSERT_EQ(installstart(lp(), nullptr, rstat, x, nullptr), 0);
  EXPECT_EQ(lp()->vstat[0], 7);
}

TEST_F(Services, FlippedColumnAtUpperIsInstalledAtLower) {
  LpData d = model4();
  d.lb[2] = -1e30;
  d.ub[2] = 5;
  load(d);
  ASSERT_EQ(setuplpwork(model, 1, nullptr), 0);
  ASSERT_EQ(pd()->colflipped, 1);
  const int cstat[] = {-1, -1, -2, -1}, rstat[] = {0, 1, 2, 3};
  // The user's value 5 is -5 in the data, the flipped lower bound.
  double x[] = {0, 0, 5, 0};
  ASSERT_EQ(installstart(lp(), cstat, rstat, x, nullptr), 0);
  EXPECT_EQ(lp()->vstat[2], -1);
  // The value is tested negated: -3 (user 3) lies inside [-5, inf).
  const int again[] = {-1, -1, -3, -1};
  double inside[] = {0, 0, 3, 0};
  ASSERT_EQ(installstart(lp(), again, rstat, inside, nullptr), 0);
  EXPECT_EQ(lp()->vstat[2], -3);
  ASSERT_EQ(lp()->nsuper, 1);
  EXPECT_EQ(lp()->superval[0], -3 / (lp()->colscale ? lp()->colscale[2] : 1.0));
  EXPECT_EQ(inside[2], 3);
}

TEST_F(Services, SaveBasisNeverLowersTheRank) {
  slackbasis();
  lp()->primalinf = 0;
  savebasisstatus(lp(), 0);
  EXPECT_EQ(lp()->savedrank, 2);
  EXPECT_EQ(lp()->savedby, 0);
  EXPECT_EQ(lp()->savedvstat[4], 0);
  // An infeasible basis does not replace a feasible one.
  lp()->vstat[4] = -1;
  lp()->dualinf = 3;
  savebasisstatus(lp(), 1);
  EXPECT_EQ(lp()->savedrank, 2);
  EXPECT_EQ(lp()->savedvstat[4], 0);
  // A feasible one does.
  lp()->dualinf = 0;
  savebasisstatus(lp(), 1);
  EXPECT_EQ(lp()->savedby, 1);
  EXPECT_EQ(lp()->savedvstat[4], -1);
  // Nothing is saved after much trouble, with fixes or superbasics pending.
  lp()->vstat[5] = -1;
  for (int blocker = 0; blocker < 3; blocker++) {
    lp()->troublecount = blocker == 0 ? 5 : 0;
    lp()->ntmpfix = blocker == 1 ? 1 : 0;
    lp()->ndualsuper = blocker == 2 ? 1 : 0;
    savebasisstatus(lp(), 1);
    EXPECT_EQ(lp()->savedvstat[5], 1) << blocker;
  }
}

TEST_F(Services, RestartBeforeAnyIterationWithRequiredWarmBasis) {
  lp()->warmbasis = 1;
  lp()->exactnorm = 1;
  lp()->status = LPS_RECOVER;
  int method = 1;
  EXPECT_EQ(restartrun(lp(), &method), 100001);
  EXPECT_EQ(lp()->exactnorm, 0);
  EXPECT_EQ(lp()->status, LPS_RECOVER);
  EXPECT_EQ(method, 1);
}

TEST_F(Services, RestartRestoresAFeasibleSavedBasis) {
  slackbasis();
  std::memcpy(lp()->savedvstat, lp()->vstat, sizeof(int32_t) * 8);
  lp()->savedrank = 2;
  lp()->savedby = 0;
  lp()->vstat[0] = 3;
  lp()->vstat[7] = -1;
  lp()->runiters = 12;
  lp()->itercount = 5;
  lp()->status = LPS_RECOVER;
  lp()->numtrouble = 4;
  int method = 1;
  ASSERT_EQ(restartrun(lp(), &method), 0);
  EXPECT_EQ(lp()->vstat[0], -1);
  EXPECT_EQ(lp()->vstat[7], 3);
  EXPECT_EQ(lp()->recheck, 1);
  EXPECT_EQ(method, 0);
  EXPECT_EQ(lp()->itercount, 17);
  EXPECT_EQ(lp()->runiters, 0);
  EXPECT_EQ(lp()->status, 1);
  EXPECT_EQ(lp()->numtrouble, 0);
  // With automatic Quad the record also moves to binary128.
  EXPECT_EQ(lp()->precision, 1);
}

TEST_F(Services, RestartFromTheInstalledStartChangesSimplex) {
  lp()->savedrank = 3;
  lp()->savedby = 0;
  lp()->runiters = 2;
  int method = 0;
  ASSERT_EQ(restartrun(lp(), &method), 0);
  EXPECT_EQ(method, 1);
  EXPECT_EQ(lp()->savedrank, 0);
  EXPECT_EQ(lp()->precision, 0);
}

TEST_F(Services, RestartEscalatesToQuad) {
  lp()->runiters = 2;
  env()->Quad = -1;
  int method = 1;
  ASSERT_EQ(restartrun(lp(), &method), 0);
  EXPECT_EQ(lp()->precision, 1);
  EXPECT_EQ(count("Warning: switch to quad precision\n"), 1);
  EXPECT_EQ(method, 1);
  // With Quad 0 the record stays in double.
  load(model4());
  ASSERT_EQ(setuplpwork(model, 1, nullptr), 0);
  lp()->runiters = 2;
  env()->Quad = 0;
  ASSERT_EQ(restartrun(lp(), &method), 0);
  EXPECT_EQ(lp()->precision, 0);
}

TEST_F(Services, ThirdTroubleRestartsWithTheParameterTolerances) {
  lp()->runiters = 3;
  lp()->troublecount = 3;
  lp()->feastol = 1e-9;
  lp()->opttol = 1e-9;
  lp()->perturbation = 0.5;
  lp()->savedrank = 2;
  lp()->savedby = 1;
  env()->Quad = 0;
  int method = 0;
  ASSERT_EQ(restartrun(lp(), &method), 0);
  EXPECT_EQ(lp()->feastol, env()->FeasibilityTol);
  EXPECT_EQ(lp()->opttol, env()->OptimalityTol);
  EXPECT_EQ(lp()->perturbation, env()->PerturbValue);
  EXPECT_EQ(lp()->recheck, 0);
  EXPECT_EQ(method, 1);
}

TEST_F(Services, RescaleBigBringsTheLargestBasicCostBelow1e7) {
  load(model4());
  ASSERT_EQ(setuplpwork(model, 1, nullptr), 0);
  ASSERT_NE(lp()->colscale, nullptr);
  for (int k = 0; k < 8; k++) lp()->vstat[k] = k < 4 ? -1 : k - 4;
  lp()->vstat[1] = 0;
  lp()->obj[1] = 3e8;
  lp()->obj[2] = 5e8;  // nonbasic: not measured, but rescaled
  double s = lp()->objscale;
  ASSERT_EQ(rescalebig(lp()), 1);
  EXPECT_EQ(lp()->obj[1], 9.375e6);
  EXPECT_EQ(lp()->obj[2], 5e8 / 32);
  EXPECT_EQ(lp()->objscale, s / 32);
  EXPECT_EQ(pd()->objscale, s / 32);
  lp()->obj[1] = 1e8;
  EXPECT_EQ(rescalebig(lp()), 0);
  EXPECT_EQ(lp()->obj[1], 1e8);
}

namespace {

// A scaled optimal record whose quality measures the test sets by hand.
struct Unscaled : LpFixture {
  void SetUp() override {
    LpFixture::SetUp();
    load(model4());
    ASSERT_EQ(setuplpwork(model, 1, nullptr), 0);
    ASSERT_NE(lp()->colscale, nullptr);
    for (int k = 0; k < 8; k++) lp()->vstat[k] = k < 4 ? -1 : k - 4;
    env()->TORV_PAR_UNSCALEDVIO = -1;
    SolQuality *q = model->solquality;
    q->level = 2;
    q->boundvio = q->constrvio = q->dualvio = 0;
    q->constrresidual = q->dualresidual = 0;
  }
  SolQuality *q() { return model->solquality; }
};

}  // namespace

TEST_F(Unscaled, ViolationsAtTheToleranceBoundaries) {
  int method = -1, resolve = -1;
  q()->constrvio = env()->FeasibilityTol;
  ASSERT_EQ(checkunscaled(model, &method, &resolve), 0);
  EXPECT_EQ(resolve, 0);
  EXPECT_NE(lp()->colscale, nullptr);
  q()->dualvio = env()->OptimalityTol;
  ASSERT_EQ(checkunscaled(model, &method, &resolve), 0);
  EXPECT_EQ(resolve, 1);
  EXPECT_EQ(method, 0);
  EXPECT_EQ(lp()->colscale, nullptr);
  EXPECT_EQ(pd()->colscale, nullptr);
}

TEST_F(Unscaled, LargeResidualsOrModeZeroSkipTheCheck) {
  int method = -1, resolve = -1;
  q()->boundvio = 1;
  q()->constrresidual = 1;
  ASSERT_EQ(checkunscaled(model, &method, &resolve), 0);
  EXPECT_EQ(resolve, 0);
  q()->constrresidual = 0;
  env()->TORV_PAR_UNSCALEDVIO = 0;
  ASSERT_EQ(checkunscaled(model, &method, &resolve), 0);
  EXPECT_EQ(resolve, 0);
  env()->TORV_PAR_UNSCALEDVIO = -2;
  ASSERT_EQ(checkunscaled(model, &method, &resolve), 0);
  EXPECT_EQ(resolve, 0);
  env()->TORV_PAR_UNSCALEDVIO = 1;
  q()->constrresidual = 1;
  ASSERT_EQ(checkunscaled(model, &method, &resolve), 0);
  EXPECT_EQ(resolve, 1);
  EXPECT_EQ(method, 1);
}

TEST_F(Unscaled, MeasuresTheRecordCannotGiveLeaveTheBasisUnchecked) {
  // Stale measures that would ask for a re-solve, and a record without
  // primal values to compute new ones from.
  q()->level = 0;
  q()->boundvio = 1;
  int method = -1, resolve = -1;
  EXPECT_EQ(checkunscaled(model, &method, &resolve), 0);
  EXPECT_EQ(resolve, 0);
  EXPECT_NE(lp()->colscale, nullptr);
}

TEST_F(Unscaled, AComputationThatFailsPartWayIsJudgedOnWhatItMeasured) {
  // x0 basic at 12, above its bound of 10, while the duals of a bilinear
  // constraint cannot be measured: the primal measures stand, the dual ones
  // are not computed, and the error is passed on after the decision. The
  // stale dual measure left from before is not what decides.
  ProblemData *p = pd();
  auto ints = [&](std::initializer_list<int32_t> v) {
    int32_t *a = envalloc<int32_t>(env(), v.size());
    std::copy(v.begin(), v.end(), a);
    return a;
  };
  p->numbilinear = 1;
  p->bilinbeg = ints({0, 0});
  p->bilinvar1 = ints({0});
  p->bilinvar2 = ints({1});
  p->bilincoef = envalloc<double>(env(), 1);
  p->bilincoef[0] = 0;
  p->bilinrhs = envalloc<double>(env(), 1);
  p->bilinrhs[0] = 1;
  p->bilinsense = envalloc<char>(env(), 1);
  p->bilinsense[0] = '<';
  env()->TORV_PAR_UNSCALEDVIO = 1;
  lp()->flags |= LPW_PRIMAL | LPW_DUAL;
  lp()->vstat[0] = 0;
  lp()->vstat[4] = -1;
  lp()->dv.xbasic[0] = 12 / lp()->colscale[0];
  q()->level = 0;
  q()->dualvio = 0;
  int method = -1, resolve = -1;
  EXPECT_EQ(checkunscaled(model, &method, &resolve), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_GE(q()->boundvio, 2 - 1e-9);
  EXPECT_EQ(q()->dualvio, -1);
  EXPECT_EQ(resolve, 1);
  EXPECT_EQ(method, 1);
  EXPECT_EQ(lp()->colscale, nullptr);
}

TEST_F(Unscaled, ResolveLimitAndRescaleRestoreTheScaledRecord) {
  LpData d;
  for (int i = 0; i < 300; i++) d.row('<', 1 + i);
  for (int j = 0; j < 900; j++) d.col(1 + j % 7, 0, 5, {{j % 300, 0.5 + j % 13}});
  load(d);
  ASSERT_EQ(setuplpwork(model, 1, nullptr), 0);
  ASSERT_NE(lp()->colscale, nullptr);
  for (int k = 0; k < 1200; k++) lp()->vstat[k] = k < 900 ? -1 : k - 900;
  lp()->vstat[5] = -2;
  env()->TORV_PAR_UNSCALEDVIO = -1;
  q()->level = 2;
  q()->boundvio = 1;
  q()->constrvio = q()->dualvio = q()->constrresidual = q()->dualresidual = 0;
  lp()->runiters = 1000;
  DataImage scaled = DataImage::of(pd());
  std::vector<double> rowcopy(lp()->rowval, lp()->rowval + lp()->nnz);
  int method = -1, resolve = -1;
  ASSERT_EQ(checkunscaled(model, &method, &resolve), 0);
  ASSERT_EQ(resolve, 1);
  EXPECT_EQ(method, 1);
  EXPECT_EQ(lp()->itercount, 1000);
  EXPECT_EQ(lp()->iterlimit, 1200);
  EXPECT_EQ(lp()->troublecount, 5);
  EXPECT_EQ(lp()->recheck, 1);
  EXPECT_EQ(lp()->savedvstat[5], -2);
  EXPECT_EQ(lp()->objscale, 1.0);
  // The row-wise copy is unscaled with the data.
  EXPECT_EQ(lp()->rowval[0], 0.5);
  // The re-solve did not end optimal: scale again from the saved basis.
  lp()->vstat[5] = -1;
  ASSERT_EQ(rescalelpwork(model), 0);
  EXPECT_TRUE(DataImage::of(pd()) == scaled);
  EXPECT_EQ(std::memcmp(rowcopy.data(), lp()->rowval, rowcopy.size() * sizeof(double)), 0);
  EXPECT_EQ(lp()->colscale, pd()->colscale);
  EXPECT_EQ(lp()->vstat[5], -2);
  EXPECT_EQ(lp()->iterlimit, env()->IterationLimit);
  EXPECT_EQ(lp()->recheck, 0);
  EXPECT_EQ(lp()->troublecount, 5);
}
