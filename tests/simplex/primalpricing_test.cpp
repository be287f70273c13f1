// Pricing, weights, small pivots, the stall test, the debug checks and
// the mends, on records of small models after (or before) a primal run.
#include <cmath>
#include <cstdio>
#include <type_traits>
#include <filesystem>

#include "primalfixture.h"
#include "factor/factor.h"
#include "lp/lpwork.h"
#include "lp/quaddbl.h"

using namespace tvktest;
using namespace tvk;

namespace {

// min -x0 - 2 x1 - 3 x2 - x3 s.t. three rows; optimum x = (4/3, 8/3, 7/3, 0),
// objective -41/3.
LpData knap() {
  LpData d;
  d.row('<', 4);
  d.row('<', 6);
  d.row('<', 5);
  d.col(-1, 0, 3, {{0, 1}, {1, 1}});
  d.col(-2, 0, 3, {{0, 1}, {2, 1}});
  d.col(-3, 0, 1e100, {{1, 2}, {2, 1}});
  d.col(-1, 0, 2, {{0, 1}, {1, 1}, {2, 1}});
  return d;
}

struct Pricing : PrimalLp {
  PrimalPricingT<double> *pp() { return lpprimalpricing<double>(lp()); }
  void solved(int pricing = -1, int quad = 0) {
    loaddata(knap());
    alone();
    env()->SimplexPricing = pricing;
    env()->Quad = quad;
    ASSERT_EQ(solve(), 0);
    ASSERT_EQ(status(), 2);
  }
};

TEST_F(Pricing, KnapsackUnderEveryRule) {
  for (int p : {-1, 0, 1, 2, 3}) {
    solved(p);
    PrimalSolution s = solution();
    EXPECT_NEAR(objective(s), -41.0 / 3, 1e-9) << p;
    checkoptimal(s);
    if (p >= 0) {
      EXPECT_EQ(lp()->pricemode, p);
    }
  }
}

TEST_F(Pricing, FullSweepAtTheOptimumFindsNothing) {
  solved(0);
  pp()->partialmode = 2;
  pp()->dualstate = 0;
  lp()->ninf = 0;
  computeprimalduals<double>(lp(), nullptr);
  primalfullprice<double>(lp(), nullptr);
  EXPECT_EQ(lp()->ndualinf, 0);
  double dq = 0;
  primalpartialprice<double>(lp(), &dq, nullptr);
  EXPECT_EQ(lp()->entercol, -1);
  EXPECT_EQ(dq, -lp()->opttol);
  // A model with fewer than 500 rows never divides by column lengths.
  EXPECT_EQ(pp()->normcols, 0);
}

TEST_F(Pricing, FreeAndAttractiveVariablesComeFirst) {
  solved(0);
  PrimalPricingT<double> *p = pp();
  p->partialmode = 2;
  p->dualstate = 0;
  lp()->ninf = 0;
  computeprimalduals<double>(lp(), nullptr);
  // A nonbasic variable made free is taken at once from bucket 100.
  int j = -1;
  for (int k = 0; k < lp()->n && j < 0; k++)
    if (lp()->vstat[k] < 0) j = k;
  ASSERT_GE(j, 0);
  lp()->vstat[j] = -3;
  primalfullprice<double>(lp(), nullptr);
  EXPECT_EQ(p->buckethead[100], j);
  double dq = 0;
  primalpartialprice<double>(lp(), &dq, nullptr);
  EXPECT_EQ(lp()->entercol, j);
  // A slack at its upper bound with -y_i above the tolerance is a dual
  // infeasibility in an attractive bucket.
  lp()->vstat[j] = -1;
  int i = -1;
  for (int r = 0; r < lp()->m && i < 0; r++)
    if (lp()->vstat[lp()->n + r] < 0 && p->duals[r] < -1e-3) i = r;
  ASSERT_GE(i, 0) << "a binding row";
  int s = lp()->n + i;
  lp()->vstat[s] = -2;
  primalfullprice<double>(lp(), nullptr);
  EXPECT_GE(lp()->ndualinf, 1);
  int b = 0;
  for (int k = 99; k >= 50 && !b; k--)
    for (int v = p->buckethead[k]; v >= 0; v = p->links[v])
      if (v == s) b = k;
  EXPECT_GE(b, 50);
}

TEST_F(Pricing, DevexDriftResetsTheWeights) {
  solved(2);
  PrimalPricingT<double> *p = pp();
  int nm = lp()->n + lp()->m;
  for (int j = 0; j < nm; j++) p->weights[j] = 7;
  lp()->devexratio = 10;
  lp()->devexcount = 2;
  SparseVec *row = lp()->dv.pivotrow;
  row->count = 0;
  updateprimaldj<double>(lp(), nullptr, 0.0);
  for (int j = 0; j < nm; j++) EXPECT_EQ(p->weights[j], lp()->vstat[j] < 0 ? 1.0 : 0.0) << j;
  EXPECT_EQ(lp()->devexcount, 1);
  EXPECT_EQ(lp()->devexratio, 0);
  EXPECT_EQ(p->candcount, 0);
}

TEST_F(Pricing, SelectionPrefersFreeVariablesAndTheFirstOfEqualScores) {
  solved(1);
  PrimalPricingT<double> *p = pp();
  double *dj = lp()->dv.dj;
  std::vector<int> nb;
  for (int j = 0; j < lp()->n + lp()->m; j++)
    if (lp()->vstat[j] == -1) nb.push_back(j);
  ASSERT_GE(nb.size(), 2u);
  lp()->ninf = 0;
  dj[nb[0]] = -1;
  dj[nb[1]] = -1;
  p->weights[nb[0]] = p->weights[nb[1]] = 1;
  p->links[0] = nb[1];
  p->links[1] = nb[0];
  p->candcount = 2;
  p->candstate = 1;
  primalseprice<double>(lp(), nullptr);
  EXPECT_EQ(p->chosen, nb[1]);
  lp()->vstat[nb[0]] = -3;
  dj[nb[0]] = 1e-12;
  primalseprice<double>(lp(), nullptr);
  EXPECT_EQ(p->chosen, nb[0]);
  EXPECT_EQ(lp()->enterdown, 1);
}

// The checks of one precision on the record of a primal solve in that
// precision: silent on the solved record, and a drifted kept value shows up
// with the recomputed and the kept value as plain decimals.
template <class T> void debugchecks(Pricing &t) {
  const int precision = std::is_same_v<T, quad> ? 1 : 0;
  for (int rule : {0, 1}) {
    SCOPED_TRACE(rule);
    t.solved(rule, precision);
    LpWork *w = t.lp();
    ASSERT_EQ(w->precision, precision);
    t.lines.clear();
    EXPECT_EQ(beqlu<T>(w), 0);
    dckrhs<T>(w);
    if (rule == 0) ckdualeud<T>(w);
    else ckrdcupd<T>(w);
    EXPECT_EQ(t.joined(), "");
    w->primalinf = 0;
    double obj = w->objval;
    w->dualobj = obj + 1;
    EXPECT_EQ(cksol<T>(w), 0);
    ASSERT_EQ(t.lines.size(), 1u) << t.joined();
    EXPECT_EQ(t.lines[0].compare(0, 4, "Obj="), 0);
    EXPECT_NEAR(w->dualobj, obj, 1e-9);
    // A basic value off by 0.5: the fresh solve shows the kept value.
    SimplexVecs<T> &v = lpvecs<T>(w);
    T kept = v.xbasic[0];
    v.xbasic[0] = kept + T(0.5);
    t.lines.clear();
    dckrhs<T>(w);
    ASSERT_EQ(t.lines.size(), 1u) << t.joined();
    double val = 0, bbar = 0;
    int pos = -1;
    ASSERT_EQ(std::sscanf(t.lines[0].c_str(), "Warning in dckrhs: i=%d, val=%lf, Bbar=%lf", &pos, &val, &bbar), 3)
        << t.lines[0];
    EXPECT_EQ(pos, 0);
    EXPECT_NEAR(bbar - val, 0.5, 1e-6);
    v.xbasic[0] = kept;
  }
}

TEST_F(Pricing, DebugChecksAgreeWithASolvedRecord) { debugchecks<double>(*this); }
TEST_F(Pricing, DebugChecksAgreeWithASolvedBinary128Record) { debugchecks<quad>(*this); }

TEST_F(Pricing, RefreshCountsNonbasicSlacksAwayFromZero) {
  // A nonbasic slack held at 0.5 (a ranged row's slack at its other
  // bound) enters the right-hand side of the recomputed basic values.
  solved(0);
  LpWork *w = lp();
  int s = -1;
  for (int i = 0; i < w->m && s < 0; i++)
    if (w->vstat[w->n + i] < 0) s = w->n + i;
  ASSERT_GE(s, 0);
  w->lb[s] = w->ub[s] = 0.5;
  w->vstat[s] = -4;
  w->status = 1;
  w->perturbvalue = 0;  // no perturbation of the refreshed values
  w->refactorreason = 1;
  ASSERT_EQ(primalbasischange<double>(w, nullptr), 0);
  ASSERT_EQ(updateprimalvalues<double>(w, nullptr), 0);
  std::vector<double> x(w->n + w->m, 0.0), r(w->m, 0.0);
  for (int j = 0; j < w->n + w->m; j++) {
    int st = w->vstat[j];
    x[j] = st >= 0 ? w->dv.xbasic[st] + w->lb[j] : (st == -2 || st == -5 ? w->ub[j] : w->lb[j]);
  }
  for (int i = 0; i < w->m; i++) r[i] = x[w->n + i] - w->rhs[i];
  for (int j = 0; j < w->n; j++)
    for (int64_t e = w->colbeg[j]; e < w->colbeg[j] + w->collen[j]; e++) r[w->rowind[e]] += w->val[e] * x[j];
  for (int i = 0; i < w->m; i++) EXPECT_NEAR(r[i], 0, 1e-12) << i;
  EXPECT_EQ(x[s], 0.5);
}

TEST_F(Pricing, FactorStoreMarkersSurviveTheRun) {
  solved(0);
  LuFactor *f = lp()->lufactor;
  int64_t used = f->storefree, end = f->storeend;
  ASSERT_EQ(solve(), 0);
  // The next run refactorised before any update: the markers describe
  // the factors in the store, not an empty store.
  EXPECT_EQ(status(), 2);
  EXPECT_GT(f->storefree + (f->storecap - 1 - f->storeend), 0);
  (void)used;
  (void)end;
}

TEST_F(Pricing, IntegralSolutionListIsCapped) {
  loaddata(knap());
  alone();
  ASSERT_EQ(solve(), 0);
  LpWork *w = lp();
  static char types[4] = {'I', 'I', 'I', 'I'};
  w->vtype = types;
  w->intbasis = 2;
  for (int k = 0; k < 3 * PRIMAL_MAXINTSOLS; k++) {
    w->fraccount = -1;
    ASSERT_EQ(countfracbasics<double>(w), 0);
  }
  int len = 0;
  for (IntSolNode *p = w->intsols; p; p = p->next) len++;
  EXPECT_EQ(len, w->fraccount == 0 ? PRIMAL_MAXINTSOLS : 0);
  w->vtype = nullptr;
}

TEST_F(Pricing, SmallPivotIsTakenOnlyWhenNothingElseRemains) {
  // x1 can only enter through a pivot of 1e-9 in row 0 (not above the
  // pivot tolerance): min -x with 1e-9 x <= 1 is bounded, x = 1e9. The
  // entry blocks the step, so the direction is no unbounded ray; the pivot
  // is rejected on a fresh factor with Markowitz 0.5, and the release
  // attempt takes it as the only one left.
  LpData d;
  d.row('<', 1);
  d.col(-1, 0, 1e100, {{0, 1e-9}});
  loaddata(d);
  alone();
  env()->ScaleFlag = 0;
  env()->MarkowitzTol = 0.5;
  ASSERT_EQ(solve(), 0);
  ASSERT_EQ(status(), 2);
  EXPECT_EQ(lp()->vstat[0], 0);
  EXPECT_NEAR(solution().x[0], 1e9, 1e-3);
  EXPECT_NEAR(lp()->objval, -1e9, 1e-3);
  EXPECT_EQ(lp()->nrejected, 0);
}

}  // namespace
