// Single bound changes, row handlers, consequences and the trail of the
// domain store on hand-made rows.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../mip/mipfixture.h"
#include "mipsets/mipsets.h"
#include "node/domain.h"
#include "runtime/idxstack.h"

using namespace tvk;

// Each test loads a small model, builds a DomainStore on it and checks hand-computed bounds,
// activities, counters and return codes after single bound changes. model() must run before
// store(), which reads w for the row senses and the default bounds. A bound change returns 0 when
// it is accepted or ignored and 1 when it meets a contradiction, and domainundo takes back what
// the trail holds. TearDown frees the stores while w is still there to reach the environment.
struct DomainEdge : MipTest {
  MipWork *w = nullptr;
  std::vector<DomainStore *> stores;
  void TearDown() override {
    for (DomainStore *d : stores) freedomainstore(E(w), &d);
    MipTest::TearDown();
  }
  void model(int m, int n, std::vector<double> a, const char *sense, std::vector<double> rhs, std::vector<double> lb,
             std::vector<double> ub, const char *vtype, std::vector<double> obj = {}) {
    w = record(load(m, n, a, sense, rhs, obj, lb, ub, vtype));
  }
  // The arrays given to createdomain hold the columns first and then one entry per row: [0, 0] for
  // an equality, [0, 1e30] for an inequality. An empty lb or ub falls back to the model's own
  // bounds.
  DomainStore *store(int dive, int mode, std::vector<double> lb = {}, std::vector<double> ub = {}) {
    const ProblemData *pd = w->model->pdata;
    if (lb.empty()) lb.assign(pd->lb, pd->lb + pd->numvars);
    if (ub.empty()) ub.assign(pd->ub, pd->ub + pd->numvars);
    for (int i = 0; i < pd->numconstrs; i++) {
      lb.push_back(0);
      ub.push_back(w->rowsense[i] == '=' ? 0 : 1e30);
    }
    DomainStore *d = createdomain(E(w), w, w->model, lb.data(), ub.data(), dive, mode, 0, 1e100, 0, 0, nullptr);
    EXPECT_NE(d, nullptr);
    stores.push_back(d);
    return d;
  }
};

TEST_F(DomainEdge, RaisingALowerBoundRoundsNearIntegersFixesNearTheUpperBoundAndRefusesCrossing) {
  model(1, 2, {1, 1}, "<", {100}, {0, 0}, {5, 5}, "CC");
  DomainStore *d = store(1, 2);
  // 2.00000000005 lies 5e-11 from an integer and is stored as exactly 2, while 2.5 below is kept,
  // the column being continuous.
  EXPECT_EQ(domainchgbound(d, 0, '>', nullptr, 2.00000000005), 0);
  EXPECT_EQ(d->lb[0], 2.0);
  EXPECT_EQ(domainchgbound(d, 0, '>', nullptr, 2.5), 0);
  EXPECT_EQ(d->lb[0], 2.5);
  // A huge value is ignored: the call reports success and the bound stays at 2.5, although 3e10 is
  // far above the upper bound 5.
  EXPECT_EQ(domainchgbound(d, 0, '>', nullptr, 3e10), 0);
  EXPECT_EQ(d->lb[0], 2.5);
  int fixed = d->nfixed;
  // Passing the upper bound by only 5e-7 counts as meeting it, so the column is fixed at exactly 5
  // and nfixed grows by one.
  EXPECT_EQ(domainchgbound(d, 0, '>', nullptr, 5.0000005), 0);
  EXPECT_EQ(d->lb[0], 5.0);
  EXPECT_EQ(d->ub[0], 5.0);
  EXPECT_EQ(d->nfixed, fixed + 1);
  // An excess of 1e-5 is a real crossing: the bound is not written, but the store becomes
  // infeasible until the undo clears that too.
  EXPECT_EQ(domainchgbound(d, 1, '>', nullptr, 5.00001), 1);
  EXPECT_EQ(d->lb[1], 0.0);
  EXPECT_TRUE(isdomaininfeas(d));
  domainundo(d, nullptr);
  EXPECT_FALSE(isdomaininfeas(d));
  EXPECT_EQ(d->lb[0], 0.0);
  EXPECT_EQ(d->ub[0], 5.0);
  EXPECT_EQ(d->nfixed, fixed);
}

TEST_F(DomainEdge, ActivitiesOfARowFollowABoundChangeAndQueueItsSide) {
  model(1, 2, {2, 3}, "<", {4}, {0, 0}, {10, 10}, "CC");
  DomainStore *d = store(1, 0);
  // Held values are rounded outward by a unit in the last place.
  EXPECT_NEAR(d->minact[0], -4.0, 1e-12);
  EXPECT_LE(d->minact[0], -4.0);
  // Activities include the right-hand side: the minimum is 0 + 0 - 4 and the maximum 20 + 30 - 4 =
  // 46. maxrange is the largest coefficient times width, 3 * 10.
  EXPECT_NEAR(d->maxact[0], 46.0, 1e-12);
  EXPECT_GE(d->maxact[0], 46.0);
  EXPECT_EQ(d->maxrange[0], 30.0);
  EXPECT_EQ(domainchgbound(d, 0, '>', nullptr, 1.0), 0);
  EXPECT_NEAR(d->minact[0], -2.0, 1e-12);
  EXPECT_LE(d->minact[0], -2.0);
  EXPECT_TRUE(stackcontains(d->queue, 0));
  // Propagating the queued side bounds both columns by the row.
  EXPECT_EQ(domainpropagate(d, nullptr), 0);
  // With x0 >= 1 the row gives x0 <= 4 / 2 and x1 <= (4 - 2 * 1) / 3.
  EXPECT_NEAR(d->ub[0], 2.0, 1e-9);
  EXPECT_NEAR(d->ub[1], 2.0 / 3.0, 1e-9);
}

TEST_F(DomainEdge, OneInfiniteContributionBoundsItsColumn) {
  model(1, 2, {2, 1}, "<", {10}, {-1e30, 1}, {100, 5}, "CC");
  DomainStore *d = store(0, 2);
  EXPECT_FALSE(d->infeasible);
  // Only x0 contributes an infinity, so the rest of the row still bounds it: (10 - 1) / 2 = 4.5.
  // The count in mininf stays 1 because the lower bound is still infinite.
  EXPECT_NEAR(d->ub[0], 4.5, 1e-9);
  EXPECT_EQ(d->lb[0], -1e30);
  // A finite lower bound lowers the row's infinity count.
  EXPECT_EQ(d->mininf[0], 1);
  EXPECT_EQ(domainchgbound(d, 0, '>', nullptr, -3.0), 0);
  EXPECT_EQ(d->mininf[0], 0);
  EXPECT_NEAR(d->minact[0], -6 + 1 - 10, 1e-9);
}

TEST_F(DomainEdge, BinaryRunFixesAgainstTheCoefficientMovesTheWatchAndUndoResetsIt) {
  model(1, 2, {1, 1}, "<", {1}, {0, 0}, {1, 1}, "BB");
  DomainStore *d = store(1, 2);
  EXPECT_EQ(domainchgboundprop(d, 0, '>', nullptr, 1.0), 0);
  EXPECT_EQ(d->ub[1], 0.0);
  // The watch starts at 0 and ends at 2, past both binaries of the row.
  EXPECT_EQ(d->watchmin[0], 2);
  EXPECT_GT(d->nchglb + d->nchgub, 0);
  domainundo(d, nullptr);
  EXPECT_EQ(d->watchmin[0], 0);
  EXPECT_EQ(d->ub[1], 1.0);
  EXPECT_EQ(d->nchglb + d->nchgub, 0);
  // A store that is not a dive store commits after every propagation.
  DomainStore *c = store(0, 2);
  EXPECT_EQ(domainchgboundprop(c, 1, '>', nullptr, 1.0), 0);
  EXPECT_EQ(c->ub[0], 0.0);
  // After the commit the trail is empty and the saved bounds already hold the new value.
  EXPECT_EQ(c->nchglb + c->nchgub, 0);
  EXPECT_EQ(c->savedub[0], 0.0);
}

TEST_F(DomainEdge, ASpentBudgetStopsTheRunBeforeItsFirstPop) {
  model(1, 2, {1, 1}, "<", {1}, {0, 0}, {1, 1}, "BB");
  DomainStore *d = store(1, 2);
  setdomainbudget(d, -1.0);
  domainchgboundprop(d, 0, '>', nullptr, 1.0);
  EXPECT_TRUE(isdomainstopped(d));
  // The row would fix column 1 at 0, but it was never propagated. The stop flag stays set until it
  // is cleared explicitly.
  EXPECT_EQ(d->ub[1], 1.0);
  cleardomainstop(d);
  EXPECT_FALSE(isdomainstopped(d));
}

TEST_F(DomainEdge, CrossedBoundsMakeTheStoreInfeasibleAndRefuseChanges) {
  model(1, 2, {1, 1}, "<", {10}, {0, 0}, {5, 5}, "CC");
  // Column 0 starts with lower bound 1 above upper bound 0.5, so the store is infeasible from
  // creation and even a harmless change to column 1 is refused.
  DomainStore *d = store(1, 0, {1, 0}, {0.5, 5});
  EXPECT_TRUE(isdomaininfeas(d));
  EXPECT_EQ(domainchgbound(d, 1, '<', nullptr, 2.0), 1);
  EXPECT_EQ(d->ub[1], 5.0);
}

TEST_F(DomainEdge, CliqueConsequencesFixTheOtherLiterals) {
  model(1, 3, {1, 1, 1}, "<", {3}, {0, 0, 0}, {1, 1, 1}, "BBB");
  ASSERT_EQ(newcliquetable(&w->cliques, w, 4, 1000), 0);
  // A plain index stands for the column at 1 and its complement for the column at 0, so at most
  // one of x0 = 1, x1 = 1, x2 = 0 may hold.
  int32_t lits[3] = {0, 1, ~2};
  ASSERT_EQ(addclique(E(w), w->cliques, w, 3, lits, 0), 0);
  DomainStore *d = store(1, 0);
  // A literal that becomes false says nothing about the others; only a true one fixes them.
  EXPECT_EQ(domainchgbound(d, 0, '<', nullptr, 0.0), 0);
  EXPECT_EQ(d->ub[1], 1.0);
  EXPECT_EQ(d->lb[2], 0.0);
  domainundo(d, nullptr);
  EXPECT_EQ(domainchgbound(d, 0, '>', nullptr, 1.0), 0);
  EXPECT_EQ(d->ub[1], 0.0);
  EXPECT_EQ(d->lb[2], 1.0);
  // x2 = 1 now contradicts the clique.
  domainundo(d, nullptr);
  // This already forces x0 to 0 through the clique, so raising x0 to 1 next must fail.
  EXPECT_EQ(domainchgbound(d, 1, '>', nullptr, 1.0), 0);
  EXPECT_EQ(domainchgbound(d, 0, '>', nullptr, 1.0), 1);
}

TEST_F(DomainEdge, ImplicationConsequencesRunBothWays) {
  model(1, 2, {1, 1}, "<", {100}, {0, 0}, {1, 10}, "BC");
  ASSERT_EQ(newboundset(w, nullptr), 0);
  // x0 = 1 implies x1 <= 2. Read backwards, x1 >= 3 rules out x0 = 1 and fixes x0 at 0.
  ASSERT_EQ(addimplbd(w, 0, 1, 1, '<', 2.0), 0);
  DomainStore *d = store(1, 0);
  EXPECT_EQ(domainchgbound(d, 0, '>', nullptr, 1.0), 0);
  EXPECT_EQ(d->ub[1], 2.0);
  domainundo(d, nullptr);
  EXPECT_EQ(d->ub[1], 10.0);
  EXPECT_EQ(domainchgbound(d, 1, '>', nullptr, 3.0), 0);
  EXPECT_EQ(d->ub[0], 0.0);
}

// y0, y1, z0 binary, x continuous; 2 y0 + 3 y1 <= 4 and z0 = 0 -> y0 <= 0.
// y0 = 1 leaves y0 = 1, y1 = 0, z0 = 1 feasible: the implication bounds
// y0, it is not a consequence of y0 = 1.
TEST_F(DomainEdge, AnImplicationOnABinaryIsNoConsequenceOfThatBinary) {
  model(1, 4, {2, 3, 0, 0}, "<", {4}, {0, 0, 0, 0}, {1, 1, 1, 10}, "BBBC");
  ASSERT_EQ(newboundset(w, nullptr), 0);
  ASSERT_EQ(addimplbd(w, 2, 0, 0, '<', 0.0), 0);
  DomainStore *d = store(1, 2);
  EXPECT_EQ(domainchgboundprop(d, 0, '>', nullptr, 1.0), 0);
  EXPECT_FALSE(isdomaininfeas(d));
  EXPECT_EQ(d->lb[0], 1.0);
  // This comes from the row alone, since 2 + 3 > 4.
  EXPECT_EQ(d->ub[1], 0.0);
  EXPECT_EQ(d->ub[2], 1.0);
  domainundo(d, nullptr);
  // The implication itself still acts: z0 = 0 gives y0 = 0.
  EXPECT_EQ(domainchgboundprop(d, 2, '<', nullptr, 0.0), 0);
  EXPECT_FALSE(isdomaininfeas(d));
  EXPECT_EQ(d->ub[0], 0.0);
  EXPECT_EQ(d->ub[1], 1.0);
}

TEST_F(DomainEdge, CopyTakesTheSourceStateWithAnEmptyTrail) {
  model(1, 2, {1, 1}, "<", {1}, {0, 0}, {1, 1}, "BB");
  DomainStore *a = store(1, 2), *b = store(1, 2);
  domainchgboundprop(a, 0, '>', nullptr, 1.0);
  domaincopy(b, a, nullptr);
  EXPECT_EQ(b->lb[0], 1.0);
  EXPECT_EQ(b->ub[1], 0.0);
  EXPECT_EQ(b->minact[0], a->minact[0]);
  EXPECT_EQ(b->nchglb + b->nchgub, 0);
  // The copied bounds are the baseline of b, so there is nothing to take back.
  domainundo(b, nullptr);
  EXPECT_EQ(b->lb[0], 1.0);
}

TEST_F(DomainEdge, LeastObjectiveOverABox) {
  model(1, 2, {1, 1}, "<", {10}, {0, 0}, {5, 5}, "CC", {2, -1});
  Model *mo = w->model;
  double lb[2] = {2, 1}, ub[2] = {5, 4};
  // Objective 2x - y takes x at its lower bound 2 and y at its upper bound 4.
  EXPECT_EQ(minobjoverbox(mo, lb, ub, nullptr, 1.0), 4 - 4);
  // A column of type S may also be 0, so x contributes min(0, 4) = 0; below, a lower bound of -1
  // gives -2, which is less than 0 and wins.
  EXPECT_EQ(minobjoverbox(mo, lb, ub, "SC", 1.0), 0 - 4);
  double lb2[2] = {-1, 1};
  EXPECT_EQ(minobjoverbox(mo, lb2, ub, "SC", 1.0), -2 - 4);
  // The factor -1 turns the objective into -2x + y, so x goes to 5 and y to 1.
  EXPECT_EQ(minobjoverbox(mo, lb, ub, nullptr, -1.0), -10 + 1);
  double ub3[2] = {5, 1e30};
  EXPECT_EQ(minobjoverbox(mo, lb, ub3, nullptr, 1.0), -1e100);
}
