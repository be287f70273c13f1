// Bound inference of the compressed LP presolve: alone on random LPs with
// free and half-free columns against their solve without presolve, and by
// hand on the bounds it installs, the rows it removes and its verdicts.
#include <gtest/gtest.h>

#include "dualredfixture.h"
#include "presolve/prepstubs.h"

namespace {

using namespace dualred;
using tvk::PresolveModel;

struct BoundInf : Fixture {};

// Some columns of a box LP lose one or both bounds; the rows around the
// point x0 keep the LP feasible, and the LPs that become unbounded are
// passed over.
DenseLp loosened(std::mt19937 &g) {
  std::vector<double> x0;
  DenseLp lp = boxlp(g, 6, 5, &x0);
  std::uniform_int_distribution<int> pick(0, 9);
  for (int j = 0; j < lp.n; j++) {
    int k = pick(g);
    if (k < 3) lp.lb[j] = -INF;
    if (k >= 2 && k < 5) lp.ub[j] = INF;
  }
  return lp;
}

TEST_F(BoundInf, InstalledBoundsAndRemovedRowsKeepTheOptimumOnRandomLps) {
  for (int method : {-1, 2}) {
    SCOPED_TRACE(testing::Message() << "Method " << method);
    int tried = 0, installed = 0;
    Reduce bounds = [&](PresolveModel *pm, tvk::Env *e) {
      int kept = e->Method, t0 = pm->nbndtight;
      e->Method = method;
      int rc = tvk::prepboundsarr(pm, e);
      e->Method = kept;
      installed += pm->nbndtight - t0;
      for (int i = 0; i < pm->nrows; i++) EXPECT_EQ(pm->marks[i], 0) << "the row marks stay zero";
      return rc;
    };
    std::mt19937 g(23);
    for (int k = 0; k < 80; k++) {
      DenseLp lp = loosened(g);
      SCOPED_TRACE(testing::Message() << "instance " << k << "\n" << lp.text());
      tried += check(lp, false, bounds);
      if (HasFailure()) return;
    }
    EXPECT_GT(tried, 30);
    EXPECT_GT(installed, 30) << "too few bounds inferred to tell";
    tvktest::LpShape shape;
    shape.pnoupper = 0.4;
    shape.pnolower = 0.2;
    tvktest::Reduced r = tvktest::randomlps(*this, shape, 250, 29, bounds);
    EXPECT_GT(r.instances, 80);
    EXPECT_GT(r.reduced, 5);
  }
}

// x free in x + y <= 4 with y in [0, 1]: the row gives x <= 4. With Method 2
// the free column takes it with a margin of 0.001 (4 + 1); otherwise a free
// column is left free.
TEST_F(BoundInf, AFreeColumnGetsItsImpliedBoundOnlyWhenNoBasisIsNeeded) {
  for (int method : {2, 1}) {
    SCOPED_TRACE(method);
    TVKmodel *h = load(1, 2, {1, 1}, "<", {4}, {-1, 1}, {-INF, 0}, {INF, 1});
    E(h)->Method = method;
    PresolveModel *pm = working(h, false);
    // The LP build takes its double scratch per reduction: held here, the
    // inference's working bounds stay readable after the call.
    tvk::PrepDscratchHold hold(E(h), pm);
    ASSERT_EQ(hold.rc, 0);
    ASSERT_EQ(tvk::prepboundsarr(pm, E(h)), 0);
    EXPECT_EQ(pm->lb[0], -INF);
    if (method == 2) {
      EXPECT_DOUBLE_EQ(pm->ub[0], 4.005);
      EXPECT_DOUBLE_EQ(pm->maxrel[0], 4.005 + 1 - 4) << "the activities follow the installed bound";
      EXPECT_EQ(pm->maxinf[0], 0);
    } else {
      EXPECT_EQ(pm->ub[0], INF);
    }
    EXPECT_GT(pm->nbndtight, 0);
    EXPECT_DOUBLE_EQ(pm->dscratch0[0], 4.0) << "the implied upper bound stays in the scratch array";
  }
}

// Method 1 and little aggregation: bounded columns get their implied bounds
// with the margin, a free one stays free.
TEST_F(BoundInf, ABoundedColumnIsTightenedWithAMargin) {
  // x free and z in [0, 100] in x + y <= 4 and z + y <= 5, y in [0, 1].
  TVKmodel *h = load(2, 3, {1, 1, 0, 0, 1, 1}, "<<", {4, 5}, {-1, 1, -1}, {-INF, 0, 0}, {INF, 1, 100});
  E(h)->Method = 1;
  PresolveModel *pm = working(h, false);
  ASSERT_EQ(tvk::prepboundsarr(pm, E(h)), 0);
  EXPECT_EQ(pm->ub[0], INF);
  EXPECT_DOUBLE_EQ(pm->ub[2], 5.006);
  EXPECT_EQ(pm->lb[2], 0.0);
  // The rows stay, their activities over the installed bounds (x still
  // free, z up to 5.006), not over the implied ones (x <= 4, z <= 5).
  ASSERT_GE(pm->rowcnt[0], 0);
  ASSERT_GE(pm->rowcnt[1], 0);
  EXPECT_EQ(pm->maxinf[0], 1);
  EXPECT_EQ(pm->mininf[0], 1);
  EXPECT_DOUBLE_EQ(pm->maxrel[0], 1 - 4.0);
  EXPECT_DOUBLE_EQ(pm->minrel[0], -4.0);
  EXPECT_EQ(pm->maxinf[1], 0);
  EXPECT_EQ(pm->mininf[1], 0);
  EXPECT_DOUBLE_EQ(pm->maxrel[1], 5.006 + 1 - 5);
  EXPECT_DOUBLE_EQ(pm->minrel[1], -5.0);
}

// A column of a quadratic constraint never takes a bound as a free column.
TEST_F(BoundInf, AColumnOfAQuadraticConstraintStaysFree) {
  for (int32_t flag : {tvk::PCF_QCQUAD, tvk::PCF_QCLIN}) {
    TVKmodel *h = load(1, 2, {1, 1}, "<", {4}, {-1, 1}, {-INF, 0}, {INF, 1});
    E(h)->Method = 2;
    PresolveModel *pm = working(h, false);
    pm->colflags[0] = flag;
    ASSERT_EQ(tvk::prepboundsarr(pm, E(h)), 0);
    EXPECT_EQ(pm->ub[0], INF);
    EXPECT_EQ(pm->lb[0], -INF);
  }
}

// 2x + y <= 1 with x >= 0 and y >= 3 cannot hold: 3 with the row stored.
TEST_F(BoundInf, ARowItsBoundsCannotMeetIsInfeasible) {
  TVKmodel *h = load(2, 3, {2, 1, 0, 0, 1, 1}, "<<", {1, 10}, {1, 1, 1}, {0, 3, -INF}, {INF, INF, INF});
  PresolveModel *pm = working(h, false);
  EXPECT_EQ(tvk::prepboundsarr(pm, E(h)), 3);
  EXPECT_EQ(pm->verdict[0], 0);
}

// x (lb 0, no upper bound) in x + y <= 2 and x - y <= 5, y in [0, 1]: the
// first row gives x <= 2, under which the second cannot bind, although its
// maximum over the model's bounds is infinite: it goes. The bound counts
// twice: once as the infinite bound the own propagation made finite, once
// as the tightening the propagation over the remaining row finds again.
TEST_F(BoundInf, ARowSlackUnderTheImpliedBoundsGoes) {
  DenseLp lp = dense(2, 2, {1, 1, 1, -1}, "<<", {2, 5}, {-1, -1}, {0, 0}, {INF, 1});
  TVKmodel *h = tvktest::loadlp(env, lp);
  owned.push_back(h);
  PresolveModel *pm = working(h, false);
  ASSERT_EQ(pm->maxinf[1], 1);
  ASSERT_EQ(tvk::prepboundsarr(pm, E(h)), 0);
  EXPECT_EQ(pm->rowcnt[1], -2);
  EXPECT_EQ(pm->rowcnt[0], 2);
  EXPECT_EQ(pm->nrowsdel, 1);
  EXPECT_EQ(pm->nbndtight, 2);
  EXPECT_TRUE(check(lp, false, tvk::prepboundsarr));
}

// A column fixed out of the model, or a row removed from it, leaves stale
// entries behind in the lists of the other side, whose stored lengths stay
// as they were: the inference must come out as on the model without them.
// r0: x0 + x1 + x2 <= 4, r1: x1 - x2 + x3 <= 6, r2: x0 + x3 <= 8, with
// x1 in [0, 1] and the others without an upper bound: r0 alone would give
// x0 a finite bound, had x0 still been in it.
TEST_F(BoundInf, StaleEntriesOfRemovedColumnsAndRowsTakeNoPart) {
  const std::vector<double> a = {1, 1, 1, 0, 0, 1, -1, 1, 1, 0, 0, 1};
  const std::vector<double> obj = {-1, -1, -1, -1}, lb = {0, 0, 0, 0}, ub = {INF, 1, INF, INF};
  for (bool fixcol : {true, false}) {
    SCOPED_TRACE(fixcol ? "x0 fixed at 0" : "r2 removed");
    TVKmodel *h = load(3, 4, a, "<<<", {4, 6, 8}, obj, lb, ub);
    PresolveModel *pm = working(h, false);
    // The model without x0 (keep the columns 1..3) or without r2 (the
    // first two rows), and the map of its rows and columns into h's.
    std::vector<int> rows = {0, 1, 2}, cols = {0, 1, 2, 3};
    if (fixcol) {
      ASSERT_EQ(tvk::prepfixcolarr(E(h), pm, 0, 1, 0.0, INF), 0);
      ASSERT_LT(pm->rowcnt[0], pm->rowlen[0]);
      cols = {1, 2, 3};
    } else {
      tvk::prepremoverowarr(pm, 2);
      ASSERT_LT(pm->colcnt[0], pm->collen[0]);
      rows = {0, 1};
    }
    std::vector<double> ra, rlb, rub, robj;
    for (int i : rows)
      for (int j : cols) ra.push_back(a[i * 4 + j]);
    for (int j : cols) {
      rlb.push_back(lb[j]);
      rub.push_back(ub[j]);
      robj.push_back(obj[j]);
    }
    std::vector<double> rhs = {4, 6, 8};
    rhs.resize(rows.size());
    const char *sense = rows.size() == 3 ? "<<<" : "<<";
    TVKmodel *g = load(static_cast<int>(rows.size()), static_cast<int>(cols.size()), ra, sense, rhs, robj, rlb, rub);
    PresolveModel *qm = working(g, false);
    ASSERT_EQ(tvk::prepboundsarr(pm, E(h)), tvk::prepboundsarr(qm, E(g)));
    EXPECT_EQ(pm->nbndtight, qm->nbndtight);
    EXPECT_EQ(pm->nrowsdel, qm->nrowsdel);
    for (size_t k = 0; k < cols.size(); k++) {
      EXPECT_EQ(pm->lb[cols[k]], qm->lb[k]) << k;
      EXPECT_EQ(pm->ub[cols[k]], qm->ub[k]) << k;
    }
    for (size_t k = 0; k < rows.size(); k++) {
      int r = rows[k];
      ASSERT_EQ(pm->rowcnt[r] >= 0, qm->rowcnt[k] >= 0) << k;
      if (qm->rowcnt[k] < 0) continue;
      EXPECT_EQ(pm->maxinf[r], qm->maxinf[k]) << k;
      EXPECT_EQ(pm->mininf[r], qm->mininf[k]) << k;
      EXPECT_DOUBLE_EQ(pm->maxrel[r], qm->maxrel[k]) << k;
      EXPECT_DOUBLE_EQ(pm->minrel[r], qm->minrel[k]) << k;
    }
  }
}

// Nothing to infer: every column bounded, no row redundant, no bound the
// rows tighten; the model is left exactly as it was.
TEST_F(BoundInf, NoChangeLeavesTheModelAlone) {
  TVKmodel *h = load(2, 2, {1, 1, 1, -1}, "<<", {2, 1.5}, {-1, -1}, {0, 0}, {2, 1});
  PresolveModel *pm = working(h, false);
  std::vector<double> lb(pm->lb, pm->lb + 2), ub(pm->ub, pm->ub + 2), maxrel(pm->maxrel, pm->maxrel + 2);
  ASSERT_EQ(tvk::prepboundsarr(pm, E(h)), 0);
  EXPECT_EQ(std::vector<double>(pm->lb, pm->lb + 2), lb);
  EXPECT_EQ(std::vector<double>(pm->ub, pm->ub + 2), ub);
  EXPECT_EQ(std::vector<double>(pm->maxrel, pm->maxrel + 2), maxrel);
  EXPECT_EQ(pm->nbndtight, 0);
  EXPECT_EQ(pm->nrowsdel, 0);
}

}  // namespace
