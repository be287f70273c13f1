// The pieces of the dual simplex on working records of small models: cost
// shifts and the Harris sweep, the pivot ladder, the steepest-edge update,
// row scores, the refactorisation check, the end tests, reduced-cost
// fixing, the cost scale and perturbation, the pricing-rule switch, the
// free-column start and the end handling.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <vector>

#include "dualfixture.h"
#include "lp/lpwork.h"
#include "simplex/dualwork.h"

using namespace tvktest;
using namespace tvk;

namespace {

// A started record with shorthands for its reduced costs and pricing.
struct Record : DualRecord {
  double *dj() { return lp->dv.dj; }
  tvk::DualPricingT<double> *pricing() { return lp->dualpricing; }
};

// Three boxed columns and two rows.
Lp small() {
  Lp d;
  d.row('<', 4);
  d.row('>', 1);
  d.col(1, 0, 1, {{0, 1}, {1, 1}});
  d.col(2, 0, 100, {{0, 2}, {1, 1}});
  d.col(1, 0, 1e100, {{0, 1}});
  return d;
}

}  // namespace

TEST_F(Record, CostShiftsFollowTheirSizeRules) {
  start(small());
  double tol = lp->opttol;
  struct Case {
    int col;
    int status;
    double d;
    int level;     // shift level after, from 0
    bool shifted;  // result of shiftcost
  } cases[] = {
      {0, -1, -1e-14, 0, false},      // within 1e-13: set to zero, no shift
      {0, -1, -0.01 * tol, 1, true},  // range 1: small shift
      {1, -1, -0.01 * tol, 2, true},  // range 100: large shift
      {2, -1, 0.5, 0, false},         // dual feasible
      {2, -2, -0.0001 * tol, 2, true},  // at an infinite bound: at least 2
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.col);
    lp->shiftlevel = 0;
    lp->vstat[c.col] = c.status;
    pricing()->shift[c.col] = 0;
    dj()[c.col] = c.d;
    EXPECT_EQ(shiftcost<double>(lp, c.col) == 1, c.shifted);
    EXPECT_EQ(lp->shiftlevel, c.level);
    EXPECT_GE(dj()[c.col], 0.0);
    if (c.shifted) {
      // The shift moves the cost by the change of the reduced cost: up to
      // twice the infeasibility for a small shift, 1.61 times for a large one.
      double moved = dj()[c.col] - c.d;
      EXPECT_GE(moved, -c.d);
      EXPECT_LE(moved, (c.level == 1 || -c.d < 5e-4 * tol ? 2.0 : 1.61) * -c.d + 1e-18);
      EXPECT_DOUBLE_EQ(std::fabs(pricing()->shift[c.col]), moved);
    }
  }
}

TEST_F(Record, HarrisSweepRetainsWithinTheBound) {
  start(small());
  tvk::SparseVec *row = lp->dv.pivotrow;
  // Entries: three candidates with alpha < 0 and reduced costs 0, 1e-7, 1.
  row->count = 3;
  const int cols[] = {0, 1, 2};
  const double alpha[] = {-1, -0.5, -2};
  const double d[] = {0, 1e-7, 1};
  for (int t = 0; t < 3; t++) {
    row->ind[t] = cols[t];
    row->val[t] = alpha[t];
    lp->vstat[cols[t]] = -1;
    dj()[cols[t]] = d[t];
  }
  int32_t entries[] = {0, 1, 2}, kept[3];
  double maxratio = -1e100, bound = -1e100, small = -1e100;
  int k = harrispass<double>(lp, 3, entries, kept, &maxratio, &bound, &small, &work, 1e-9);
  // The first two lie within opttol of the breakpoint at 0; the third's
  // ratio -0.5 is beyond the Harris bound.
  ASSERT_EQ(k, 2);
  EXPECT_EQ(kept[0], 0);
  EXPECT_EQ(kept[1], 1);
  EXPECT_NEAR(bound, -lp->opttol, 1e-12);
  EXPECT_EQ(small, -1e100);
}

TEST_F(Record, PivotLadderTightensThenRejects) {
  start(small());
  lp->leaverow = 0;
  lp->entercol = 0;
  lp->vstat[0] = -1;
  lp->maxval = -1.0;
  lp->colpivot = 1.0;  // the column disagrees in sign
  ASSERT_EQ(lp->markowitztol, 0.0078125);
  EXPECT_EQ(pivotladder<double>(lp, 0), 0);
  EXPECT_EQ(lp->markowitztol, 0.5);
  EXPECT_EQ(lp->refactorreason, 6);
  EXPECT_EQ(lp->entercol, -1);
  // At 0.5 without a recovery the 0.9 step is skipped: the row is rejected.
  lp->refactorreason = 0;
  lp->entercol = 0;
  lp->leaverow = 0;
  pricing()->fullmode = 1;
  EXPECT_EQ(pivotladder<double>(lp, 0), 0);
  EXPECT_EQ(lp->markowitztol, 0.5);
  EXPECT_EQ(lp->nrejected, 1);
  EXPECT_EQ(lp->rowstate[0], tvk::DRS_REJECTED);
  EXPECT_EQ(lp->leaverow, -1);
  // Agreeing pivots pass untouched.
  lp->entercol = 0;
  lp->leaverow = 1;
  lp->maxval = -2.0;
  lp->colpivot = -2.0;
  EXPECT_EQ(pivotladder<double>(lp, 0), 0);
  EXPECT_EQ(lp->entercol, 0);
}

TEST_F(Record, SteepestEdgeUpdate) {
  start(small());
  double w[2] = {3, 5};
  std::vector<int> ci = {0, 1}, ti = {0, 1};
  std::vector<double> cv = {2, 0.5}, tv = {0.2, 0.3};
  tvk::SparseVec col{2, ci.data(), cv.data()}, tau{2, ti.data(), tv.data()};
  // A zero norm leaves the others alone.
  updatedseweights<double>(lp, 0, &col, &tau, w, &work, 2.0, 0.0);
  EXPECT_EQ(w[0], 1e-8);
  EXPECT_EQ(w[1], 5);
  // beta = 4, alpha_r = 2: w_r = 1, w_1 = 4 f^2 - 2 f tau + 5 with f = 0.25.
  w[0] = 3;
  updatedseweights<double>(lp, 0, &col, &tau, w, &work, 2.0, 4.0);
  EXPECT_DOUBLE_EQ(w[0], 1.0);
  EXPECT_DOUBLE_EQ(w[1], 4 * 0.0625 - 2 * 0.25 * 0.3 + 5);
}

TEST_F(Record, RowScoresWeighTypesAndCuts) {
  start(small());
  tvk::LuFactor *f = lp->lufactor;
  int n = lp->n;
  // Both rows' slacks basic and infeasible by the same amount.
  for (int i = 0; i < 2; i++) {
    f->basishead[i] = n + i;
    lp->vstat[n + i] = i;
    lp->dv.xbasic[i] = -1;
    pricing()->weight[i] = 1;
  }
  pricing()->scoremode = 0;
  bool inf;
  double plain = dualrowscore<double>(lp, 0, &inf);
  EXPECT_TRUE(inf);
  EXPECT_DOUBLE_EQ(plain, 1.0);
  lp->firstcutrow = 1;
  EXPECT_DOUBLE_EQ(dualrowscore<double>(lp, 1, &inf), 0.9375);
  lp->firstcutrow = 2000000000;
  // An integer structural outranks a continuous one by 1.5.
  std::vector<char> types = {'I', 'C', 'C'};
  lp->vtype = types.data();
  f->basishead[1] = 0;
  lp->dv.xbasic[1] = -1;
  EXPECT_DOUBLE_EQ(dualrowscore<double>(lp, 1, &inf), 1.5);
  lp->vtype = nullptr;
  // Below an infinite lower bound nothing is infeasible while guarded.
  double keep = lp->lb[0];
  lp->lb[0] = -1e30;
  lp->dv.xbasic[1] = -1e25;
  lp->guardinf = 1;
  dualrowscore<double>(lp, 1, &inf);
  EXPECT_FALSE(inf);
  lp->guardinf = 0;
  lp->lb[0] = keep;
}

TEST_F(Record, RefactorisationCheck) {
  start(small());
  struct Case {
    int updates, limit;
    int64_t u, l;
    int m;
    int64_t spikes, etas;
    int minupd;
    double factorwork, since;
    int reason;
  } cases[] = {
      {50, 50, 10, 10, 5, 0, 0, 100, 0, 0, 2},             // at the limit
      {3, 50, 1000, 1000, 100, 10, 10, 5, 0, 0, 0},          // below both: nothing
      {9, 50, 1000, 1000, 100, 10, 10, 5, 0, 1e12, 0},       // tenth update, no factor work yet
      {9, 50, 1000, 1000, 100, 10, 10, 5, 10, 1e12, 10},     // tenth update, much work since
      {6, 50, 200, 200, 100, 100000, 100000, 5, 0, 0, 10},   // updates cost more than a factor
  };
  for (const Case &c : cases) {
    lp->refactorreason = 0;
    lp->factorwork = c.factorwork;
    lp->factorworkmark = 0;
    work.work = c.since;
    checkrefactor(c.updates, c.limit, c.u, c.l, c.m, c.spikes, c.etas, c.minupd, lp, &work);
    EXPECT_EQ(lp->refactorreason, c.reason) << c.updates << " " << c.since;
  }
}

TEST_F(Record, OptimalityTestConfirmsFirst) {
  start(small());
  tvk::LuFactor *f = lp->lufactor;
  lp->status = 1;
  lp->ndualinf = 0;
  lp->shiftlevel = 0;
  f->updatecount = 3;
  lp->refactorreason = 0;
  dualcheckoptimal<double>(lp, &work);
  EXPECT_EQ(lp->refactorreason, 4);
  EXPECT_EQ(lp->status, 1);
  f->updatecount = 0;
  lp->refactorreason = 0;
  dualcheckoptimal<double>(lp, &work);
  EXPECT_EQ(lp->status, 2);
  // With artificial bounds: a column at an infinite upper bound that still
  // wants to grow shows the LP dual infeasible; whether it is unbounded or
  // infeasible is left to the loop's phase with zero costs, also when
  // raising that column alone shows no ray (here none: by its true cost,
  // raising it does not lower the objective).
  lp->status = 1;
  lp->ndualinf = 1;
  lp->vstat[2] = -2;
  dj()[2] = 2 * lp->opttol;
  dualcheckoptimal<double>(lp, &work);
  EXPECT_EQ(lp->status, tvk::LPS_DUALINFEASIBLE);
  EXPECT_EQ(lp->entercol, -1);
  lp->status = 1;
  dj()[2] = 0.5 * lp->opttol;
  dualcheckoptimal<double>(lp, &work);
  EXPECT_EQ(lp->status, 1);
  EXPECT_EQ(lp->vstat[2], -1);
  EXPECT_EQ(lp->restartflag, 1);
  EXPECT_EQ(lp->ndualinf, 0);
}

TEST_F(Record, CutoffNeedsToBeExceeded) {
  start(small());
  lp->status = 1;
  lp->cutoff = 10;
  lp->objvalid = 1;
  lp->shiftlevel = 0;
  lp->lufactor->updatecount = 0;
  checkdualcutoff(lp, 10);
  EXPECT_EQ(lp->status, 1);
  checkdualcutoff(lp, 10.000001);
  EXPECT_EQ(lp->status, 6);
  EXPECT_EQ(lp->objbound, 10.000001);
}

TEST_F(Record, ReducedCostFixing) {
  start(small());
  std::vector<char> types = {'I', 'C', 'I'};
  std::vector<double> rlb(3, 0.0), rub(3, 0.0);
  lp->vtype = types.data();
  lp->rcfixlb = rlb.data();
  lp->rcfixub = rub.data();
  lp->rcfixmode = -2;
  lp->rcfixcutoff = 4;
  lp->dualobj = 0;
  for (int j = 0; j < 3; j++) {
    lp->vstat[j] = -1;
    dj()[j] = 5;
  }
  fillnonbasicmat(lp->nbrows, lp, 1, nullptr);
  rcfixcolumns<double>(lp, -1, nullptr, &work);
  EXPECT_EQ(lp->vstat[0], -4);  // integer: fixed at its lower bound
  EXPECT_EQ(lp->ub[0], lp->lb[0]);
  EXPECT_EQ(lp->vstat[1], -1);  // continuous: never fixed
  EXPECT_EQ(lp->rcfixcount, 2);
  EXPECT_EQ(lp->rcfixmode, 2);
  EXPECT_NEAR(rlb[1], 0.0, 0);
  lp->vtype = nullptr;
  lp->rcfixlb = lp->rcfixub = nullptr;
  lp->rcfixmode = 0;
}

TEST(DualCostScale, OnlyFarBelowTheTolerance) {
  // The costs are scaled by 128 when the largest dual infeasibility lies
  // more than 128 times below the optimality tolerance, else not at all.
  double tol = 1e-6;
  struct Case {
    double q, scale;
  } cases[] = {{0, 128},       {tol / 200, 128}, {tol / 128, 1}, {tol / 100, 1}, {tol / 64, 1},
               {tol / 3, 1},   {tol / 2, 1},     {0.9 * tol, 1}, {tol, 1},       {100 * tol, 1}};
  for (const Case &c : cases) EXPECT_EQ(tvk::perturbcostscale(c.q, tol), c.scale) << c.q;
}

TEST_F(Record, CostScaleIsUndone) {
  start(small());
  std::vector<double> obj(lp->obj, lp->obj + lp->n);
  double d0 = dj()[0], os = lp->objscale;
  lp->costscale = 4;
  for (int j = 0; j < lp->n; j++) lp->obj[j] *= 4;
  dj()[0] *= 4;
  lp->objscale *= 4;
  undocostscale<double>(lp);
  EXPECT_EQ(lp->costscale, 1);
  EXPECT_EQ(lp->objscale, os);
  EXPECT_EQ(dj()[0], d0);
  for (int j = 0; j < lp->n; j++) EXPECT_EQ(lp->obj[j], obj[j]);
}

TEST_F(Record, PerturbationSizesAndRepeatability) {
  Lp d = small();
  start(d);
  auto perturbonce = [&]() {
    lp->shiftlevel = 0;
    for (int j = 0; j < lp->n + lp->m; j++) pricing()->shift[j] = 0;
    lp->perturbation = 2e-4;
    lp->perturbiter = static_cast<int>(lp->itercount + lp->runiters);
    lp->restartflag = 0;
    updatereducedcosts<double>(lp, &work);
    return std::vector<double>(pricing()->shift, pricing()->shift + lp->n + lp->m);
  };
  std::vector<double> a = perturbonce();
  EXPECT_EQ(lp->shiftlevel, 3);
  EXPECT_EQ(lp->perturbiter, -1);
  for (int j = 0; j < lp->n + lp->m; j++) {
    int st = lp->vstat[j];
    if (st != -1 && st != -2) continue;
    double r = std::fabs(a[j]);
    if (j >= lp->n) {
      // A slack of an ordinary row: log2(2) = 1.
      EXPECT_GE(r, 4e-7);
      EXPECT_LE(r, 1e-4);
    } else {
      double q = std::log2(lp->collen[j] + 1.0);
      EXPECT_GE(r, 2e-4 / 500 * q * 0.999);
      EXPECT_LE(r, 250 * 2e-4 / 500 * q * 1.001);
    }
  }
  // The same iteration and seed give the same perturbation.
  std::vector<double> b = perturbonce();
  EXPECT_EQ(a, b);
  // Whatever the model's random stream went through in between.
  uint64_t before = model->randstate;
  model->randstate = 12345;
  EXPECT_EQ(perturbonce(), a);
  EXPECT_EQ(model->randstate, 12345u);
  model->randstate = before;
  // Another seed, or another iteration, gives another one.
  int seed = model->env->Seed;
  model->env->Seed = seed + 1;
  EXPECT_NE(perturbonce(), a);
  model->env->Seed = seed;
  EXPECT_EQ(perturbonce(), a);
  lp->runiters += 1;
  EXPECT_NE(perturbonce(), a);
}

TEST_F(Record, PricingRuleSwitches) {
  start(small());
  int m = lp->m;
  // Devex leaves for steepest edge after 3m pivots.
  lp->pricemode = 2;
  lp->pricing = -1;
  lp->runiters = 3 * m + 1;
  EXPECT_TRUE(dualruleswitch<double>(lp, &work));
  EXPECT_EQ(lp->pricemode, 3);
  EXPECT_EQ(lp->pricing, -2);
  // Exact steepest edge turns to unit initial norms after m + 1000 pivots.
  lp->pricemode = 1;
  lp->runiters = m + 1001;
  EXPECT_FALSE(dualruleswitch<double>(lp, &work));
  EXPECT_EQ(lp->pricemode, 3);
  for (int i = 0; i < m; i++) EXPECT_EQ(pricing()->weight[i], 1.0);
}

TEST_F(DualTest, PricingRuleFrozenByParameters) {
  std::string path = shareddata() + "/netlib/80bau3b.mps.gz";
  if (shareddata().empty()) GTEST_SKIP();
  struct Case {
    const char *param;
    int value;
    int rule;
  } cases[] = {{nullptr, 0, 3}, {"SimplexPricing", 1, 1}, {"TORV_PAR_EXACTNORM", 1, 1}};
  for (const Case &c : cases) {
    tvk::Model *model = read(path);
    model->env->OutputFlag = 0;
    if (c.param) {
      ASSERT_EQ(TVKsetintparam(TVKgetenv(reinterpret_cast<TVKmodel *>(model)), c.param, c.value), 0);
    }
    Solution s = solvedual(model);
    EXPECT_EQ(s.status, 2);
    EXPECT_EQ(model->lpwork->pricemode, c.rule) << (c.param ? c.param : "automatic");
    TVKfreemodel(reinterpret_cast<TVKmodel *>(model));
  }
}

TEST_F(DualTest, DevexAskedForIsKeptBeyondThreeMPivots) {
  // grow22 takes the dual more than 3m pivots: devex set by SimplexPricing
  // is never left for steepest edge.
  std::string path = shareddata() + "/netlib/grow22.mps.gz";
  if (shareddata().empty()) GTEST_SKIP();
  tvk::Model *model = read(path);
  model->env->OutputFlag = 0;
  ASSERT_EQ(TVKsetintparam(TVKgetenv(reinterpret_cast<TVKmodel *>(model)), "SimplexPricing", 2), 0);
  Solution s = solvedual(model);
  EXPECT_EQ(s.status, 2);
  const tvk::LpWork *lp = model->lpwork;
  ASSERT_GT(lp->runiters, 3.0 * lp->m);
  EXPECT_EQ(lp->pricemode, 2);
  EXPECT_EQ(lp->pricing, 2);
  TVKfreemodel(reinterpret_cast<TVKmodel *>(model));
}

TEST_F(Record, FreeColumnStartGivesBackGuardedLowerBounds) {
  // A free column and an inequality row with a right-hand side of 1e20
  // whose slack must stay basic through the free-column pivots.
  Lp d;
  d.row('<', 1e20);
  d.row('<', 4);
  d.col(0, -1e100, 1e100, {{0, 1}, {1, 1}});
  d.col(1, 0, 1e100, {{1, 1}});
  model = load(d);
  model->env->ScaleFlag = 0;
  tvk::workcounterinit(&work, 0);
  ASSERT_EQ(tvk::setuplpwork(model, 1, nullptr), 0);
  lp = model->lpwork;
  int n = lp->n;
  lp->lb[n] = -5;  // a lower bound the start must give back
  ASSERT_EQ(tvk::dualstart<double>(model, nullptr, &work), 0);
  EXPECT_GE(lp->vstat[n], 0);
  EXPECT_EQ(lp->lb[n], -5);
  EXPECT_GE(lp->vstat[0], 0);  // the free column entered
  EXPECT_EQ(lp->nfreenonbasic, 0);
}

TEST_F(Record, ShiftOfASlackAtAnArtificialBoundSurvivesRecomputation) {
  // The free column enters at row 1 (its larger entry), so y = (0, 1/2)
  // and the slack of row 1 has d = -1/2 at its lower bound: the first
  // reduced costs hold it at its artificial (infinite) upper bound, where
  // its stored reduced cost is -(shift - y_1).
  Lp d;
  d.row('<', 4);
  d.row('<', 4);
  d.col(1, -1e100, 1e100, {{0, 1}, {1, 2}});
  d.col(1, 0, 1e100, {{1, 1}});
  start(d);
  int k = lp->n + 1;
  ASSERT_GE(lp->vstat[0], 0);
  ASSERT_EQ(lp->vstat[k], -2);
  ASSERT_EQ(lp->ndualinf, 1);
  ASSERT_DOUBLE_EQ(dj()[k], 0.5);
  lp->perturbation = 0;  // no perturbation decision in the way
  // A shift that leaves it dual feasible, and one that it has to grow.
  struct Case {
    double shift, d;
  } cases[] = {{0.25, 0.25}, {0.75, 0.0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.shift);
    pricing()->shift[k] = c.shift;
    dj()[k] = 0.5 - c.shift;
    lp->shiftlevel = 2;
    // Recomputed on the fresh factor with the shifts kept, again and again.
    for (int round = 0; round < 3; round++) {
      lp->restartflag = 0;
      lp->refactorreason = 0;
      updatereducedcosts<double>(lp, &work);
      ASSERT_EQ(lp->vstat[k], -2);
      EXPECT_NEAR(dj()[k], c.d, 1e-12);
      EXPECT_NEAR(pricing()->shift[k], 0.5 - c.d, 1e-12);
      EXPECT_EQ(lp->ndualinf, 1);
    }
  }
}

TEST_F(Record, NonbasicAtAnInfiniteBoundHandsOver) {
  start(small());
  // An optimum found with a column held at its infinite upper bound.
  lp->status = 2;
  lp->vstat[2] = -2;
  int before = lp->primdualswitch;
  EXPECT_EQ(dualendrun<double>(lp, 0, 0), 0);
  EXPECT_EQ(lp->status, tvk::LPS_SWITCH);
  EXPECT_EQ(lp->primdualswitch, before + 1);
  EXPECT_EQ(lp->vstat[2], -1);
}

TEST_F(Record, LogLineShowsThePushInfeasibility) {
  start(small());
  lp->lastlogtime = -1;
  lp->lastlogiter = -1;
  lp->iterflips = 7;
  lp->runiters = 5;
  lp->primalinf = 0;
  lp->pushcount = 2;
  lp->dualobj = 1.5;
  lines.clear();
  duallogline<double>(lp, &work);
  lp->pushcount = 0;
  EXPECT_EQ(lp->logmark, 7);
  ASSERT_FALSE(lines.empty());
  std::string all = log();
  EXPECT_NE(all.find("Iteration    Objective       Primal Inf.    Dual Inf.      Time"), std::string::npos);
  char want[64];
  std::snprintf(want, sizeof want, "%13.6e", 3 * lp->feastol);
  EXPECT_NE(all.find(want), std::string::npos) << all;
}

TEST(DualPivotRow, TinySumsListAColumnOnce) {
  // Three rows hit column 0 with products far below the 1e-200 marker's
  // precision: the column is listed once, and then dropped as zero.
  TVKenv *h = nullptr;
  ASSERT_EQ(TVKemptyenv(&h), 0);
  ASSERT_EQ(TVKstartenv(h), 0);
  Lp d;
  for (int i = 0; i < 3; i++) d.row('<', 1);
  d.col(1, 0, 1, {{0, 1}, {1, 1}, {2, 1}});
  d.col(1, 0, 1, {{0, 1}});
  tvk::Model *model = loadlp(reinterpret_cast<tvk::Env *>(h), d, 1);
  ASSERT_NE(model, nullptr);
  model->env->ScaleFlag = 0;
  ASSERT_EQ(tvk::setuplpwork(model, 1, nullptr), 0);
  tvk::LpWork *lp = model->lpwork;
  ASSERT_EQ(tvk::newnonbasicmat(lp, &lp->nbrows), 0);
  for (int j = 0; j < lp->n; j++) lp->vstat[j] = -1;
  tvk::fillnonbasicmat(lp->nbrows, lp, 1, nullptr);
  // The list of touched columns (whose length the work counts) is the same
  // whether the products are tiny or not.
  auto form = [&](std::vector<double> rv, int *nstruct) {
    std::vector<int> ri = {0, 1, 2};
    tvk::SparseVec rho{3, ri.data(), rv.data()};
    tvk::WorkCounter w{};
    tvk::formpivotrowbyrow(lp->nbrows, lp, 0, 3.0, 0, &rho, lp->dv.pivotrow, nstruct, 0.0, &w);
    return w.work;
  };
  int ntiny = 0, nplain = 0;
  double tiny = form({1e-230, -1e-230, 1e-230}, &ntiny);
  std::set<int> seen;
  for (int t = 0; t < ntiny; t++) EXPECT_TRUE(seen.insert(lp->dv.pivotrow->ind[t]).second);
  double plain = form({1, 2, 3}, &nplain);
  EXPECT_EQ(nplain, 2);
  EXPECT_EQ(tiny, plain);
  for (int j = 0; j < lp->n; j++) EXPECT_EQ(lp->dv.tinyfill[j], 1e-200);
  TVKfreemodel(reinterpret_cast<TVKmodel *>(model));
  TVKfreeenv(h);
}

// The dense vector packed in place against the definition: the entries
// above the tolerance in magnitude (at it exactly not, a NaN never, an
// infinity always), in order and bit for bit, and the sum of the kept
// rows' lengths, or 0 without lengths. Lengths for several numbers of
// entries (some end in the scalar tail), over every pattern of kept
// entries in a block of four; quad the same.
template <class T> void checkpackdense() {
  const double inf = std::numeric_limits<double>::infinity();
  const double tol = 1e-9;
  const double pool[] = {0, 1e-9, -1e-9, 2e-9, -3, std::nan(""), inf, -inf, 1e-300, 0.5};
  for (int m : {0, 1, 3, 4, 5, 8, 13, 64, 67}) {
    for (bool withlen : {false, true}) {
      std::vector<double> dense(m);
      std::vector<int32_t> len(m);
      for (int i = 0; i < m; i++) {
        // Blocks of four take the patterns 0 .. 15 in turn, the kept ones
        // from the pool's kept values, the others from its dropped ones.
        bool kept = ((i / 4 % 16) >> (i % 4)) & 1;
        int k = (i * 7) % 5;
        dense[i] = kept ? pool[3 + k] : pool[(i * 5) % 3];
        if (i % 9 == 8) dense[i] = pool[8];  // 1e-300: dropped
        if (i % 11 == 5) dense[i] = pool[9];
        len[i] = 1000 * i + 7;
      }
      std::vector<int32_t> ind(m + 4, -1);
      std::vector<T> val(m + 4);
      for (int i = 0; i < m; i++) val[i] = static_cast<T>(dense[i]);
      tvk::SparseVecT<T> v{-1, ind.data(), val.data()};
      int64_t got = tvk::packdense<T>(&v, m, static_cast<T>(tol), withlen ? len.data() : nullptr);
      int c = 0;
      int64_t want = 0;
      for (int i = 0; i < m; i++) {
        if (!(std::fabs(dense[i]) > tol)) continue;
        ASSERT_LT(c, v.count) << m << " " << i;
        EXPECT_EQ(ind[c], i) << m;
        T w = static_cast<T>(dense[i]);
        EXPECT_EQ(std::memcmp(&val[c], &w, sizeof w), 0) << m << " " << i;
        want += len[i];
        c++;
      }
      EXPECT_EQ(v.count, c) << m;
      EXPECT_EQ(got, withlen ? want : 0) << m;
    }
  }
}

TEST(DualPivotRow, DenseRowsPackedInPlace) {
  checkpackdense<double>();
  checkpackdense<tvk::quad>();
}

// A first breakpoint that stops the passing on its own still gives way to
// a larger pivot within its Harris bound: x0's ratio 1 comes first, but
// its pivot is 1e-3, and x1's ratio 1 + 1e-7 lies within opttol / 1e-3 of
// it with a pivot of 1. Taking the first breakpoint alone would pivot on
// the small entry.
TEST_F(Record, FirstBreakpointGivesWayToALargerPivotWithinItsHarrisBound) {
  Lp d;
  d.row('>', 1);
  d.col(1e-3, 0, 1e100, {{0, 1e-3}});
  d.col(1 + 1e-7, 0, 1e100, {{0, 1}});
  // No crash: the slack basis starts, with the row violated.
  ASSERT_EQ(TVKsetintparam(henv, "TORV_PAR_SIMPLEXCRASH", 0), 0);
  start(d);
  int rejected = lp->nrejected;
  ASSERT_EQ(tvk::dualratiotest<double>(lp, &rejected, &work), 0);
  EXPECT_EQ(lp->leaverow, 0);
  EXPECT_EQ(lp->entercol, 1);
  EXPECT_NEAR(std::fabs(lp->maxval), 1.0, 1e-12);
}

// Pivot-row entries within 1e-10 of zero are set to 0 by the ratio test and
// never enter, on either side of zero and at the bound itself, for a row
// left at either bound (entries oriented either way); a larger small entry
// keeps its value, and x1 enters.
TEST_F(Record, NearZeroPivotRowEntriesBecomeZero) {
  struct Case {
    double a0;
    bool zeroed;
    char sense;  // the row is violated below ('>' 1) or above ('<' -1)
  };
  std::vector<Case> cases;
  for (char sense : {'>', '<'})
    for (double a0 : {5e-11, -5e-11, 1e-10, -1e-10, 3e-10, -3e-10})
      cases.push_back({a0, std::fabs(a0) <= 1e-10, sense});
  for (Case c : cases) {
    Lp d;
    double sg = c.sense == '>' ? 1 : -1;
    d.row(c.sense, sg);
    d.col(0, 0, 1e100, {{0, c.a0}});
    d.col(1, 0, 1e100, {{0, sg}});
    ASSERT_EQ(TVKsetintparam(henv, "TORV_PAR_SIMPLEXCRASH", 0), 0);
    start(d);
    int rejected = lp->nrejected;
    ASSERT_EQ(tvk::dualratiotest<double>(lp, &rejected, &work), 0);
    EXPECT_EQ(lp->leaverow, 0) << c.sense << c.a0;
    EXPECT_EQ(lp->entercol, 1) << c.sense << c.a0;
    const tvk::SparseVec *row = lp->dv.pivotrow;
    int found = 0;
    for (int t = 0; t < row->count; t++) {
      if (row->ind[t] != 0) continue;
      found++;
      if (c.zeroed) EXPECT_EQ(row->val[t], 0.0) << c.sense << c.a0;
      else EXPECT_EQ(std::fabs(row->val[t]), std::fabs(c.a0)) << c.sense << c.a0;
    }
    EXPECT_EQ(found, 1) << c.sense << c.a0;
    TVKfreemodel(reinterpret_cast<TVKmodel *>(model));
    model = nullptr;
  }
}

// The same on a long row, whose structural part the ratio test lists four
// entries at a time: one block of four per pattern of listed entries
// (near-zero or on the entering side) among the others, then a tail of
// three. The near-zero entries have reduced cost 0, so any one left
// unzeroed would enter at ratio 0; the entries on the entering side keep
// their values and have ratios from 2 up, but for the one column of ratio
// 1, which enters; those on the other side keep theirs too.
TEST_F(Record, NearZeroEntriesOfALongRowBecomeZeroInEveryPattern) {
  const double tiny[] = {5e-11, -5e-11, 1e-10, -1e-10};
  for (char sense : {'>', '<'}) {
    double sg = sense == '>' ? 1 : -1;
    Lp d;
    d.row(sense, sg);
    std::vector<double> coef;
    for (int pattern = 0; pattern < 16; pattern++)
      for (int k = 0; k < 4; k++) {
        int j = static_cast<int>(coef.size());
        bool listed = (pattern >> k) & 1;
        // Listed: near-zero in every other block, on the entering side else.
        coef.push_back(!listed ? -sg * (1 + j % 5) : (pattern + k) % 2 ? tiny[j % 4] : sg * (1 + j % 3));
      }
    for (double c : {sg * 2.0, 1e-10, -sg * 3.0}) coef.push_back(c);
    int entering = 29;
    ASSERT_GT(coef[entering] * sg, 1e-10);
    for (int j = 0; j < static_cast<int>(coef.size()); j++) {
      bool near = std::fabs(coef[j]) <= 1e-10;
      double cost = near ? 0 : j == entering ? std::fabs(coef[j]) : (2 + j % 7) * std::fabs(coef[j]);
      d.col(cost, 0, 1e100, {{0, coef[j]}});
    }
    ASSERT_EQ(TVKsetintparam(henv, "TORV_PAR_SIMPLEXCRASH", 0), 0);
    start(d);
    int rejected = lp->nrejected;
    ASSERT_EQ(tvk::dualratiotest<double>(lp, &rejected, &work), 0);
    EXPECT_EQ(lp->leaverow, 0) << sense;
    EXPECT_EQ(lp->entercol, entering) << sense;
    EXPECT_NEAR(std::fabs(lp->maxval), std::fabs(coef[entering]), 1e-12) << sense;
    const tvk::SparseVec *row = lp->dv.pivotrow;
    std::vector<int> found(coef.size(), 0);
    for (int t = 0; t < row->count; t++) {
      int j = row->ind[t];
      if (j >= static_cast<int>(coef.size())) continue;
      found[j]++;
      if (std::fabs(coef[j]) <= 1e-10) EXPECT_EQ(row->val[t], 0.0) << sense << " " << j;
      else EXPECT_EQ(std::fabs(row->val[t]), std::fabs(coef[j])) << sense << " " << j;
    }
    for (int j = 0; j < static_cast<int>(coef.size()); j++) EXPECT_EQ(found[j], 1) << j;
    TVKfreemodel(reinterpret_cast<TVKmodel *>(model));
    model = nullptr;
  }
}

// A free nonbasic structural column (reduced cost 0) in the leaving row is
// a breakpoint at ratio 0 that cannot be passed, so it enters ahead of a
// bounded column with a positive reduced cost. The free column is made
// free by hand after the start, which would otherwise pivot it into the
// basis; the row is violated below or above, with the bounded column on
// either side of the free one in the pivot row's structural part.
TEST_F(Record, FreeNonbasicStructuralEntersAheadOfABoundedColumn) {
  struct Case {
    char sense;    // '>' 1 or '<' -1: violated by the slack basis
    double afree;  // the free column's coefficient
    int freecol;   // its index; the bounded column takes the other
  };
  const Case cases[] = {{'>', 1, 0}, {'>', 1, 1}, {'<', -1, 0}, {'<', -1, 1}};
  for (Case c : cases) {
    Lp d;
    double sg = c.sense == '>' ? 1 : -1;
    d.row(c.sense, sg);
    int other = 1 - c.freecol;
    for (int j = 0; j < 2; j++) {
      if (j == c.freecol) d.col(0, 0, 1e100, {{0, c.afree}});
      else d.col(2, 0, 1e100, {{0, sg}});
    }
    ASSERT_EQ(TVKsetintparam(henv, "TORV_PAR_SIMPLEXCRASH", 0), 0);
    start(d);
    ASSERT_LT(lp->vstat[c.freecol], 0);
    ASSERT_EQ(dj()[c.freecol], 0.0);
    lp->lb[c.freecol] = -lp->infbound;
    lp->ub[c.freecol] = lp->infbound;
    lp->vstat[c.freecol] = -3;
    lp->nfreenonbasic = 1;
    int rejected = lp->nrejected;
    ASSERT_EQ(tvk::dualratiotest<double>(lp, &rejected, &work), 0);
    EXPECT_EQ(lp->leaverow, 0) << c.sense << c.freecol;
    EXPECT_EQ(lp->entercol, c.freecol) << c.sense << c.freecol << " (not " << other << ")";
    EXPECT_EQ(lp->status, 1) << c.sense << c.freecol;
    TVKfreemodel(reinterpret_cast<TVKmodel *>(model));
    model = nullptr;
  }
}

// The breakpoint order against the plain heap of all breakpoints, which
// pops the same sequence whenever no ratio or slope is NaN (the order is
// then total) and is the order itself when one is. Ratios and slopes come
// from few values, so ties go down to the index. The floor sends none, some
// or all breakpoints to wait; every breakpoint is popped, and the count
// left follows each pop.
TEST(DualBreakOrder, PopsTheHeapSequenceWhateverWaits) {
  struct Case {
    int nb;
    double floor;  // in units of the ratio values 0 .. 9
    bool nan;      // a NaN ratio among them
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {{10, 5, false},   {100, 5, false},  {1024, -inf, false}, {1024, 5, false},
                        {3000, 8, false}, {3000, 9, false}, {3000, inf, false},  {3000, 5, true}};
  for (Case c : cases) {
    std::vector<double> ratio(c.nb), slope(c.nb);
    uint64_t x = 12345;
    for (int k = 0; k < c.nb; k++) {
      x = x * 6364136223846793005ULL + 1442695040888963407ULL;
      ratio[k] = static_cast<double>((x >> 33) % 10);
      slope[k] = static_cast<double>((x >> 45) % 3);
    }
    if (c.nan) ratio[c.nb / 2] = std::nan("");
    tvk::BreakOrder<double> q;
    q.ratio = ratio.data();
    q.slope = slope.data();
    std::vector<int32_t> slots(c.nb), heap(c.nb);
    q.slots = slots.data();
    q.build(c.nb, c.floor);
    for (int k = 0; k < c.nb; k++) heap[k] = k;
    auto less = [&q](int a, int b) { return q.before(b, a); };
    std::make_heap(heap.begin(), heap.end(), less);
    std::vector<int> got, want;
    while (q.left() > 0) {
      got.push_back(q.pop());
      std::pop_heap(heap.begin(), heap.end() - want.size(), less);
      want.push_back(heap[c.nb - 1 - want.size()]);
      ASSERT_EQ(q.left(), c.nb - static_cast<int>(got.size())) << c.nb << " " << c.floor;
    }
    ASSERT_EQ(got.size(), static_cast<size_t>(c.nb)) << c.nb << " " << c.floor;
    EXPECT_EQ(got, want) << c.nb << " " << c.floor << (c.nan ? " with a NaN" : "");
    if (c.nan) continue;
    for (int t = 1; t < c.nb; t++) ASSERT_TRUE(q.before(got[t - 1], got[t])) << c.nb << " " << c.floor << " at " << t;
  }
}

// The step along the entering column against the plain loop over the rows
// other than the pivot's, bit for bit: counts odd and even, the pivot's row
// first, inside, last or absent, weights clamped at the floor and a NaN
// entry, with and without the weight update. The pivot's row keeps its
// value and weight.
TEST(DualStepEntering, MatchesTheLoopOverTheOtherRows) {
  struct Case {
    int cnt;
    int skippos;  // position of the pivot's row in the column, -1 absent
    bool weights;
    bool nan;
  };
  const Case cases[] = {{0, -1, true, false}, {1, 0, true, false},  {2, 1, true, false},  {3, 0, true, false},
                        {5, 2, true, false},  {6, 5, true, false},  {7, -1, true, false}, {8, 3, false, false},
                        {9, 8, false, false}, {11, 4, true, true},  {12, 0, false, true}};
  const int m = 40;
  for (Case c : cases) {
    SCOPED_TRACE(c.cnt);
    uint64_t s = 777 + c.cnt;
    auto next = [&s] {
      s = s * 6364136223846793005ULL + 1442695040888963407ULL;
      return static_cast<double>((s >> 11) & 0xfffff) / 0x100000 - 0.5;
    };
    std::vector<int32_t> rows(m);
    for (int i = 0; i < m; i++) rows[i] = i;
    for (int i = m - 1; i > 0; i--) std::swap(rows[i], rows[static_cast<int>((next() + 0.5) * (i + 1))]);
    std::vector<int32_t> ind(rows.begin(), rows.begin() + c.cnt);
    const int skip = c.skippos >= 0 ? ind[c.skippos] : rows[m - 1];
    const double t = 1.75, beta = 2.5, ar = -0.625, lo = 1e-8;
    std::vector<double> val(c.cnt), tau(c.cnt), x(m), w(m);
    for (int k = 0; k < c.cnt; k++) {
      val[k] = 3 * next();
      double fr = val[k] / ar;
      // Every third one takes 100 off its weight: the floor holds.
      tau[k] = k % 3 == 1 ? (beta * fr * fr + 100) / (2 * fr) : next();
    }
    for (int i = 0; i < m; i++) {
      x[i] = 10 * next();
      w[i] = 1 + next();
    }
    if (c.nan) val[c.cnt / 2] = std::nan("");
    std::vector<double> xw = x, ww = w;
    for (int k = 0; k < c.cnt; k++) {
      int i = ind[k];
      if (i == skip) continue;
      if (c.weights) {
        double fr = val[k] / ar;
        double u = beta * fr * fr - 2 * fr * tau[k] + ww[i];
        ww[i] = u < lo ? lo : u;
      }
      xw[i] -= t * val[k];
    }
    stepentering<double>(x.data(), c.weights ? w.data() : nullptr, ind.data(), val.data(), tau.data(), c.cnt, t,
                         beta, ar, lo, skip);
    EXPECT_EQ(0, std::memcmp(x.data(), xw.data(), m * sizeof(double)));
    EXPECT_EQ(0, std::memcmp(w.data(), ww.data(), m * sizeof(double)));
    int clamped = 0;
    for (int k = 0; k < c.cnt; k++) clamped += ww[ind[k]] == lo && ind[k] != skip;
    if (c.weights && c.cnt >= 3 && c.skippos != 1) {
      EXPECT_GT(clamped, 0) << "no weight at the floor";
    }
  }
}
