// The global bound set: its initial bounds, cutoff-dependent bounds and
// reduced-cost records applied as the cutoff moves, global bound changes,
// and the maintenance of implications.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "../mip/mipfixture.h"
#include "env/env.h"
#include "mipsets/mipsets.h"
#include "node/domain.h"
#include "node/node.h"

using namespace tvk;

struct BoundSetTest : MipTest {
  MipWork *w = nullptr;
  const DomainStore *g = nullptr;
  // x0 binary, x1 integer in [0, 10], x2 continuous in [0, 10];
  // x0 + x1 + x2 <= 30, x1 - x2 = 0.
  void build(int noimplied = 0) {
    w = record(load(2, 3, {1, 1, 1, 0, 1, -1}, "<=", {30, 0}, {}, {0, 0, 0}, {1, 10, 10}, "BIC"));
    ASSERT_NE(w, nullptr);
    E(w)->TORV_PAR_NOIMPLIED = noimplied;
    ASSERT_EQ(newboundset(w, nullptr), 0);
    g = w->bounds->global;
  }
};

TEST_F(BoundSetTest, StartsFromTheModelBoundsWithEqualityRowsFixed) {
  build();
  // The slack 30 - (x0 + x1 + x2) of the first row lies in [30 - 21, 30].
  EXPECT_NEAR(g->lb[3], 9.0, 1e-12);
  EXPECT_NEAR(g->ub[3], 30.0, 1e-12);
  EXPECT_EQ(g->lb[4], 0.0);
  EXPECT_EQ(g->ub[4], 0.0);
  EXPECT_EQ(w->bounds->impllimit, 20 * 5 + 100000);
  DomainView v{};
  ASSERT_EQ(viewdomain(E(w), w->bounds, &v), 0);
  EXPECT_EQ(v.ub[1], 10.0);
  EXPECT_EQ(getglobalub(w)[2], 10.0);
}

TEST_F(BoundSetTest, NoImpliedParameterGivesAZeroLimit) {
  build(1);
  EXPECT_EQ(w->bounds->impllimit, 0);
  EXPECT_EQ(implbdsfull(w), 1);
  ASSERT_EQ(addimplbd(w, 0, 1, 2, '<', 3.0), 0);
  EXPECT_EQ(w->bounds->implcount, 0);
}

TEST_F(BoundSetTest, CutoffDependentBoundsApplyOnceTheCutoffFallsBelowTheirThreshold) {
  build();
  int counter = 0;
  ASSERT_EQ(setcutoffbd(w, 1, '<', &counter, 10.0, 2.5), 0);  // fractional: ignored
  EXPECT_EQ(w->bounds->cbthreshold[1], -1e100);
  ASSERT_EQ(setcutoffbd(w, 1, '<', &counter, 10.0, 4.0), 0);
  ASSERT_EQ(setcutoffbd(w, 1, '<', &counter, 10.0, 2.0), 0);  // equal threshold: kept first
  EXPECT_EQ(counter, 1);
  EXPECT_EQ(w->bounds->cbvalue[1], 4.0);
  ASSERT_EQ(setcutoffbd(w, 0, '>', nullptr, 8.0, 1.0), 0);
  EXPECT_EQ(getbranchcutoffbd(w->bounds, 0, '<', 0.0), 8.0);
  EXPECT_EQ(getbranchcutoffbd(w->bounds, 0, '>', 0.0), -1e100);

  ASSERT_EQ(applycutoffbdsat(w, 1e100, nullptr), 0);
  EXPECT_EQ(g->ub[1], 10.0);
  ASSERT_EQ(applycutoffbdsat(w, 9.0, nullptr), 0);
  EXPECT_EQ(g->ub[1], 4.0);
  EXPECT_NEAR(g->ub[2], 4.0, 1e-12);  // propagated through x1 - x2 = 0
  EXPECT_EQ(g->lb[0], 0.0);
  ASSERT_EQ(applycutoffbdsat(w, 7.5, nullptr), 0);
  EXPECT_EQ(g->lb[0], 1.0);
}

TEST_F(BoundSetTest, ReducedCostRecordsBoundColumnsByTheCutoffGap) {
  build();
  int counter = 0;
  ASSERT_EQ(setrcbdinfo(w, 1, '<', &counter, 0.0, 5.0, 2.0), 0);
  ASSERT_EQ(setrcbdinfo(w, 1, '<', &counter, 0.0, 4.0, 2.0), 0);  // weaker: refused
  EXPECT_EQ(counter, 1);
  EXPECT_EQ(w->bounds->rclpobj[1], 5.0);
  ASSERT_EQ(applycutoffbdsat(w, 100.0, nullptr), 0);
  EXPECT_EQ(g->ub[1], 10.0);
  // (9 - 5) / 2 allows x1 to rise by 2 from its reference 0.
  ASSERT_EQ(applycutoffbdsat(w, 9.0, nullptr), 0);
  EXPECT_EQ(g->ub[1], 2.0);
}

TEST_F(BoundSetTest, GlobalChangesSmallerThanTheToleranceAreNotPushed) {
  build();
  ASSERT_EQ(addglobalbdchg(w, 2, '<', nullptr, 10.0 - 1e-6), 0);
  EXPECT_EQ(g->ub[2], 10.0);
  ASSERT_EQ(addglobalbdchgprop(w, 2, '<', nullptr, 6.0), 0);
  EXPECT_EQ(g->ub[2], 6.0);
  EXPECT_NEAR(g->ub[1], 6.0, 1e-9);
}

TEST_F(BoundSetTest, ImplicationsAreRefusedCleanedAndUsedForFixings) {
  build();
  BoundSet *b = w->bounds;
  ASSERT_EQ(addimplbd(w, 0, 1, 2, '<', 1e8 + 1), 0);
  EXPECT_EQ(b->implcount, 0);
  ASSERT_EQ(addimplbd(w, 0, 1, 2, '<', 1e8), 0);
  EXPECT_EQ(b->implcount, 1);
  ASSERT_EQ(addimplbd(w, 0, 1, 2, '<', 5.0), 0);
  ASSERT_EQ(addimplbd(w, 0, 1, 2, '<', 3.0), 0);
  ASSERT_EQ(addimplbd(w, 0, 0, 2, '>', 0.0), 0);  // at the global bound
  ASSERT_EQ(addimplbd(w, 0, 0, 1, '>', 2.0), 0);
  EXPECT_EQ(implbdsclean(w), 0);
  ASSERT_EQ(cleanimplbds(w), 0);
  EXPECT_EQ(implbdsclean(w), 1);
  // Left: x0 = 1 implies x2 <= 3; x0 = 0 implies x1 >= 2.
  ASSERT_EQ(b->implcount, 2);
  int ones = 0;
  for (int t = b->h1[0]; t >= 0; t = b->impls[t].nextbin) {
    EXPECT_EQ(b->impls[t].bound, 3.0);
    ones++;
  }
  EXPECT_EQ(ones, 1);
  EXPECT_EQ(b->impls[b->hgt[1]].bound, 2.0);  // the '>' list of x1
  // x2 >= 4 contradicts x0 = 1 => x2 <= 3, so x0 is fixed to 0.
  ASSERT_EQ(addglobalbdchgprop(w, 2, '>', nullptr, 4.0), 0);
  EXPECT_EQ(g->ub[0], 0.0);
  EXPECT_EQ(g->lb[1], 4.0);
  ASSERT_EQ(purgefixedimplications(w, 1), 0);
  EXPECT_EQ(b->implcount, 0);
}

// Purging the implications of fixed columns: x0, x1, x2 binary, x3, x4 in
// [0, 10], then x1 fixed at 1 and x4 at 0. With the flag set every entry on
// x1 or x4 goes, with it clear only those on both; what is left must sit
// exactly once on the value list of its binary and once on the sense list
// of its implied column, and on no other list.
TEST_F(BoundSetTest, PurgingFixedColumnsKeepsTheListsConsistent) {
  struct Entry {
    int bin, value, col;
    char sense;
    double bound;
  };
  const std::vector<Entry> entries = {
      {0, 1, 3, '<', 5}, {0, 0, 4, '<', 0}, {1, 1, 3, '<', 4}, {1, 0, 4, '<', 6},
      {2, 1, 3, '>', 1}, {2, 0, 3, '<', 7}, {0, 1, 2, '<', 0}, {2, 0, 1, '>', 1},
  };
  auto fixedpos = [](int p) { return p == 1 || p == 4; };
  for (int flag : {1, 0}) {
    SCOPED_TRACE(flag);
    w = record(load(1, 5, {1, 1, 1, 1, 1}, "<", {30}, {}, {0, 0, 0, 0, 0}, {1, 1, 1, 10, 10}, "BBBCC"));
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(newboundset(w, nullptr), 0);
    BoundSet *b = w->bounds;
    for (const Entry &e : entries) ASSERT_EQ(addimplbd(w, e.bin, e.value, e.col, e.sense, e.bound), 0);
    ASSERT_EQ(b->implcount, static_cast<int>(entries.size()));
    ASSERT_EQ(addglobalbdchg(w, 1, '>', nullptr, 1.0), 0);
    ASSERT_EQ(addglobalbdchg(w, 4, '<', nullptr, 0.0), 0);
    ASSERT_EQ(flushglobalbdchgs(w, nullptr), 0);
    // The propagation through the implications fixes nothing more.
    for (int j = 0; j < 5; j++) ASSERT_EQ(getgloballb(w)[j] == getglobalub(w)[j], fixedpos(j)) << j;
    ASSERT_EQ(purgefixedimplications(w, flag), 0);

    std::vector<int> expected;  // indices into entries, in insertion order
    for (size_t k = 0; k < entries.size(); k++) {
      bool fb = fixedpos(entries[k].bin), fc = fixedpos(entries[k].col);
      if (!(flag ? fb || fc : fb && fc)) expected.push_back(static_cast<int>(k));
    }
    ASSERT_EQ(b->implcount, static_cast<int>(expected.size()));
    for (int t = 0; t < b->implcount; t++) {
      const Implication &im = b->impls[t];
      const Entry &e = entries[expected[t]];
      EXPECT_EQ(im.bin, e.bin);
      EXPECT_EQ(im.value, e.value);
      EXPECT_EQ(im.col, e.col);
      EXPECT_EQ(im.sense, e.sense);
      EXPECT_EQ(im.bound, e.bound);
    }
    // Every list of every position, walked: each entry on the lists its
    // own binary, value, column and sense name, once each, in ascending
    // order.
    std::vector<int> onbin(b->implcount, 0), oncol(b->implcount, 0);
    for (int p = 0; p < b->n + b->m; p++) {
      const int32_t heads[4] = {b->h0[p], b->h1[p], b->hgt[p], b->hlt[p]};
      for (int h = 0; h < 4; h++) {
        int last = -1;
        for (int t = heads[h]; t >= 0; t = h < 2 ? b->impls[t].nextbin : b->impls[t].nextcol) {
          ASSERT_LT(t, b->implcount);
          EXPECT_GT(t, last);
          last = t;
          const Implication &im = b->impls[t];
          if (h < 2) {
            EXPECT_EQ(im.bin, p);
            EXPECT_EQ(im.value, h);
            onbin[t]++;
          } else {
            EXPECT_EQ(im.col, p);
            EXPECT_EQ(im.sense, h == 2 ? '>' : '<');
            oncol[t]++;
          }
        }
      }
    }
    for (int t = 0; t < b->implcount; t++) {
      EXPECT_EQ(onbin[t], 1) << "entry " << t;
      EXPECT_EQ(oncol[t], 1) << "entry " << t;
    }
  }
}

TEST_F(BoundSetTest, FixingByContradictionUsesTheGlobalBounds) {
  build();
  // x0 = 0 => x2 <= 3 arrives after x2 >= 5 became global.
  ASSERT_EQ(addglobalbdchgprop(w, 2, '>', nullptr, 5.0), 0);
  ASSERT_EQ(addimplbd(w, 0, 0, 2, '<', 3.0), 0);
  EXPECT_EQ(g->lb[0], 0.0);
  ASSERT_EQ(fixbyimplbds(w, nullptr), 0);
  EXPECT_EQ(g->lb[0], 1.0);
}

TEST_F(BoundSetTest, ObjectiveBoundsOfBinariesBecomeValidBelowTheirThresholds) {
  // min x0 + 2 x1 + 3 x2 - x3 over binaries with the clique {x1, x2}.
  w = record(load(1, 4, {1, 1, 1, 1}, "<", {4}, {1, 2, 3, -1}, {0, 0, 0, 0}, {1, 1, 1, 1}, "BBBB"));
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(newboundset(w, nullptr), 0);
  ASSERT_EQ(newcliquetable(&w->cliques, w, 1, 1000), 0);
  int32_t c[2] = {1, 2};
  ASSERT_EQ(addclique(E(w), w->cliques, w, 2, c, 0), 0);
  g = w->bounds->global;
  ASSERT_EQ(initcutoffbds(w, nullptr), 0);
  const BoundSet *b = w->bounds;
  // The least objective is -1; fixing x0 to 1 costs 1 more, x3 to 0 too.
  EXPECT_EQ(b->cbthreshold[0], 0.0);
  EXPECT_EQ(b->cbsense[0], '<');
  EXPECT_EQ(b->cbthreshold[1], 1.0);
  EXPECT_EQ(b->cbthreshold[2], 2.0);
  EXPECT_EQ(b->cbthreshold[3], 0.0);
  EXPECT_EQ(b->cbsense[3], '>');
  EXPECT_EQ(b->cbvalue[3], 1.0);
  ASSERT_EQ(applycutoffbdsat(w, 1.5, nullptr), 0);
  EXPECT_EQ(g->ub[2], 0.0);
  EXPECT_EQ(g->ub[1], 1.0);
  ASSERT_EQ(applycutoffbdsat(w, -0.5, nullptr), 0);
  EXPECT_EQ(g->ub[0], 0.0);
  EXPECT_EQ(g->ub[1], 0.0);
  EXPECT_EQ(g->lb[3], 1.0);
}

TEST_F(BoundSetTest, ImplicationsOnABinaryDoNotCountAsItsOwnConsequences) {
  // min x + y0 with y0, z0 binary, x in [0, 10]; x + 5 z0 >= 5, y0 <= z0;
  // z0 = 0 implies x >= 5 and y0 <= 0.
  w = record(load(2, 3, {0, 5, 1, 1, -1, 0}, "><", {5, 0}, {1, 0, 1}, {0, 0, 0}, {1, 1, 10}, "BBC"));
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(newboundset(w, nullptr), 0);
  ASSERT_EQ(addimplbd(w, 1, 0, 2, '>', 5.0), 0);
  ASSERT_EQ(addimplbd(w, 1, 0, 0, '<', 0.0), 0);
  g = w->bounds->global;
  ASSERT_EQ(initcutoffbds(w, nullptr), 0);
  const BoundSet *b = w->bounds;
  // The least objective is 0 (z0 = 1); y0 = 1 costs 1, z0 = 0 costs 5.
  EXPECT_EQ(b->cbthreshold[0], 1.0);
  EXPECT_EQ(b->cbsense[0], '<');
  EXPECT_EQ(b->cbthreshold[1], 5.0);
  EXPECT_EQ(b->cbsense[1], '>');
  // y0 = z0 = 1, x = 0 (objective 1) stays below the cutoff 3.
  ASSERT_EQ(applycutoffbdsat(w, 3.0, nullptr), 0);
  EXPECT_EQ(g->ub[0], 1.0);
  EXPECT_EQ(g->lb[1], 1.0);
}

TEST_F(BoundSetTest, TheReducedCostRowBoundsTheObjectiveAndFollowsChanges) {
  w = record(load(2, 3, {1, 1, 1, 0, 1, -1}, "<=", {30, 0}, {1, 1, 1}, {0, 0, 0}, {1, 10, 10}, "BIC"));
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(newboundset(w, nullptr), 0);
  g = w->bounds->global;
  EXPECT_EQ(domainobjbound(g), 0.0);
  EXPECT_NEAR(domainobjmax(g), 21.0, 1e-12);
  EXPECT_GE(domainobjmax(g), 21.0);
  // The record's reduced-cost row 3 + 2 x0 + x1 + 0.5 s1, saved while the
  // relaxation list had not changed (stamp 0, no cut pool yet).
  static const double rc[5] = {2, 1, 0, 0, 0.5};
  w->rcvalues = envalloc<double>(E(w), 5);
  std::copy(rc, rc + 5, w->rcvalues);
  w->rcobj = 3.0;
  w->rcstamp = 0;
  ASSERT_EQ(domainsync(w, nullptr), 0);
  EXPECT_EQ(g->rcconst, 3.0);
  EXPECT_NEAR(domainobjbound(g), 3.0, 1e-12);
  EXPECT_LE(domainobjbound(g), 3.0);
  ASSERT_EQ(addglobalbdchgprop(w, 1, '>', nullptr, 2.0), 0);
  EXPECT_NEAR(g->lb[2], 2.0, 1e-12);
  EXPECT_NEAR(domainobjbound(g), 5.0, 1e-12);
  // Once the relaxation list changes, the row belongs to rows the
  // relaxation no longer has: the store drops it at its next sync and
  // takes it again only when the record's stamp follows the list.
  ASSERT_EQ(newcutpool(w, &w->cutpool), 0);
  ASSERT_EQ(buildcutlistcols(w, &w->cutpool->relaxlist), 0);
  ASSERT_EQ(domainsync(w, nullptr), 0);
  EXPECT_EQ(g->rcconst, -1e100);
  EXPECT_NEAR(domainobjbound(g), 4.0, 1e-12);
  w->rcstamp = w->cutpool->relaxlist.changes;
  ASSERT_EQ(domainsync(w, nullptr), 0);
  EXPECT_NEAR(domainobjbound(g), 5.0, 1e-12);
  // A record without a row (objective -1e100) leaves only the objective.
  w->rcobj = -1e100;
  ASSERT_EQ(domainsync(w, nullptr), 0);
  EXPECT_NEAR(domainobjbound(g), 4.0, 1e-12);
}

TEST_F(BoundSetTest, StoresFromTheGlobalBoundsTakeItsActivities) {
  build();
  ASSERT_EQ(addglobalbdchgprop(w, 2, '<', nullptr, 6.0), 0);
  DomainStore *d = createdomainglobal(E(w), w, 1, 2, 0, 0, 0, 1e100, nullptr);
  ASSERT_NE(d, nullptr);
  for (int e = 0; e < 5; e++) {
    EXPECT_EQ(d->lb[e], g->lb[e]);
    EXPECT_EQ(d->ub[e], g->ub[e]);
  }
  for (int k = 0; k < 2; k++) {
    EXPECT_EQ(d->minact[k], g->minact[k]);
    EXPECT_EQ(d->maxact[k], g->maxact[k]);
  }
  EXPECT_EQ(domainchgboundprop(d, 0, '>', nullptr, 1.0), 0);
  EXPECT_EQ(g->lb[0], 0.0);  // the global domain stays as it was
  freedomainstore(E(w), &d);
  EXPECT_EQ(d, nullptr);
}

TEST_F(BoundSetTest, TightestImpliedBoundsAtAPointAndTheirLinearForm) {
  build();
  ASSERT_EQ(addimplbd(w, 0, 1, 2, '<', 4.0), 0);  // entry 0: x0 = 1 => x2 <= 4
  ASSERT_EQ(addimplbd(w, 0, 0, 2, '<', 6.0), 0);  // entry 1: x0 = 0 => x2 <= 6
  ASSERT_EQ(addimplbd(w, 0, 0, 1, '>', 3.0), 0);  // entry 2: x0 = 0 => x1 >= 3
  std::vector<int32_t> lo(5), hi(5);
  // At x0 = 0.75: entry 0 gives 0.25*10 + 0.75*4 = 5.5, entry 1 gives
  // 0.25*6 + 0.75*10 = 9; entry 2 gives 0.25*3 + 0.75*0 = 0.75.
  double x[5] = {0.75, 0, 0, 0, 0};
  ASSERT_EQ(findbestimplbds(w, x, lo.data(), hi.data(), 0), 0);
  EXPECT_EQ(hi[2], 0);
  EXPECT_EQ(lo[1], 2);
  EXPECT_EQ(hi[1], -1);
  EXPECT_EQ(lo[2], -1);
  x[0] = 0.0;
  ASSERT_EQ(findbestimplbds(w, x, lo.data(), hi.data(), 0), 0);
  EXPECT_EQ(hi[2], 1);
  int bin;
  double slope, intercept;
  getvbdfromimpl(w, 0, &bin, &slope, &intercept);  // x2 <= 10 - 6 x0
  EXPECT_EQ(bin, 0);
  EXPECT_EQ(slope, -6.0);
  EXPECT_EQ(intercept, 10.0);
  getvbdfromimpl(w, 1, &bin, &slope, &intercept);  // x2 <= 6 + 4 x0
  EXPECT_EQ(slope, 4.0);
  EXPECT_EQ(intercept, 6.0);
  getvbdfromimpl(w, -1, &bin, &slope, &intercept);
  EXPECT_EQ(bin, -1);
}

TEST_F(BoundSetTest, BinariesThatForceAColumnToItsBoundLiftTheRowMinimum) {
  // x0 binary, x1 integer in [0, 10], x2 continuous in [0, 10], x3 binary.
  w = record(load(1, 4, {1, 1, 1, 1}, "<", {30}, {}, {0, 0, 0, 0}, {1, 10, 10, 1}, "BICB"));
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(newboundset(w, nullptr), 0);
  ASSERT_EQ(addimplbd(w, 0, 0, 2, '<', 0.0), 0);  // x0 = 0 => x2 <= 0 (its lower bound)
  ASSERT_EQ(addimplbd(w, 3, 1, 2, '<', 0.0), 0);  // x3 = 1 => x2 <= 0
  ASSERT_EQ(addimplbd(w, 3, 0, 2, '<', 5.0), 0);  // not a forcer
  std::vector<int32_t> list(4);
  int count = 0;
  findboundforcers(w, list.data(), 2, 0, 4, &count);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(list[0], 1);  // newest first
  EXPECT_EQ(list[1], 0);
  findboundforcers(w, list.data(), 2, 0, 3, &count);
  EXPECT_EQ(count, 1);
  // Row 2 x0 - 3 x3 + x1: with x2 above 0, x0 = 1 and x3 = 0.
  std::vector<double> lb = {0, 0, 0, 0}, ub = {1, 10, 10, 1};
  int32_t cols[3] = {0, 3, 1};
  double vals[3] = {2, -3, 1};
  double mn = 0, work = 0;
  int fixed = 0;
  std::vector<int32_t> scratch(4);
  implminactivity(w, lb.data(), ub.data(), 3, cols, vals, scratch.data(), 2, 0, 4, &mn, &fixed, &work);
  EXPECT_EQ(mn, 2.0);
  EXPECT_EQ(fixed, 2);
  EXPECT_EQ(lb[0], 0.0);
  EXPECT_EQ(ub[3], 1.0);
  EXPECT_GT(work, 0.0);
  lb[3] = 1;  // x3 = 1 locally: it cannot be fixed the other way
  implminactivity(w, lb.data(), ub.data(), 3, cols, vals, scratch.data(), 2, 0, 4, &mn, &fixed, nullptr);
  EXPECT_EQ(mn, 1e100);
  EXPECT_EQ(fixed, -1);
  EXPECT_EQ(lb[0], 0.0);
}

TEST_F(BoundSetTest, ACleanedListWithinTheColumnCountOfItsLimitCloses) {
  build();
  BoundSet *b = w->bounds;
  b->impllimit = 6;
  ASSERT_EQ(addimplbd(w, 0, 1, 2, '<', 4.0), 0);
  ASSERT_EQ(addimplbd(w, 0, 0, 2, '<', 6.0), 0);
  ASSERT_EQ(cleanimplbds(w), 0);
  EXPECT_EQ(b->implflags & 2, 0);  // 2 entries, below 6 - 3
  ASSERT_EQ(addimplbd(w, 0, 0, 1, '>', 3.0), 0);
  ASSERT_EQ(cleanimplbds(w), 0);
  EXPECT_EQ(b->implflags & 2, 2);
  EXPECT_EQ(implbdsfull(w), 1);
  ASSERT_EQ(addimplbd(w, 0, 1, 1, '<', 5.0), 0);
  EXPECT_EQ(b->implcount, 3);
}

// The objective as a row against the cutoff, for both senses (the record
// holds a maximised objective negated): columns that
// would move the objective past the cutoff from its best value lose that
// part of their domain; integer columns round inward.
TEST_F(BoundSetTest, TheObjectiveCutoffBoundsColumnsThatWouldPassIt) {
  struct Case {
    int sense;
    std::vector<double> obj;
    double cutoff;  // minimisation form
    double lb1, ub1, ub2;
  };
  // min x0 + 3 x1 + 2 x2 below 13: x1 <= 4 (floor 13/3), x2 <= 6.5.
  // max 3 x1 + x2 above 14 (cutoff -14, best -40): x1 >= ceil(10 - 26/3) = 2,
  // x2 >= 10 - 26 < 0 (kept).
  for (const Case &c : {Case{1, {1, 3, 2}, 13.0, 0.0, 4.0, 6.5}, Case{-1, {0, 3, 1}, -14.0, 2.0, 10.0, 10.0}}) {
    SCOPED_TRACE(c.sense);
    TVKmodel *h = load(1, 3, {1, 1, 1}, "<", {30}, c.obj, {0, 0, 0}, {1, 10, 10}, "BIC");
    ASSERT_EQ(TVKsetintattr(h, "ModelSense", c.sense), 0);
    ASSERT_EQ(TVKupdatemodel(h), 0);
    w = record(h);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->model->pdata->modelsense, c.sense);
    ASSERT_EQ(newboundset(w, nullptr), 0);
    g = w->bounds->global;
    ASSERT_NE(g->obj, nullptr);
    ASSERT_EQ(newsolpool(w), 0);
    ASSERT_EQ(setpoolcutoff(mipenv(w), w->top->solpool, c.cutoff), 0);
    EXPECT_EQ(domaincutoffprop(w->bounds->global, nullptr), 0);
    EXPECT_EQ(g->lb[1], c.lb1);
    EXPECT_EQ(g->ub[1], c.ub1);
    EXPECT_NEAR(g->ub[2], c.ub2, 1e-5);
    EXPECT_EQ(g->ub[0], 1.0);
    EXPECT_EQ(isdomaininfeas(g), 0);
  }
}

// On/off pairs from implications "binary literal forces a column to 0" and
// from SOS constraints of type 1 over binaries and other columns: literal
// codes b (binary at 0) and b + n (binary at 1), back links -2 - j and
// -2 - j - n, and with a point the literal of smallest weight.
TEST_F(BoundSetTest, OnOffPairsComeFromZeroForcingImplicationsAndSosOfTypeOne) {
  // x0, x3 binary; x1 integer, x2 continuous; x4 continuous in an SOS1 with
  // the binary x3.
  TVKmodel *h = load(1, 5, {1, 1, 1, 1, 1}, "<", {30}, {}, {0, 0, 0, 0, 0}, {1, 10, 10, 1, 5}, "BICBC");
  const int types[] = {1}, beg[] = {0}, ind[] = {3, 4};
  const double wts[] = {1, 2};
  ASSERT_EQ(TVKaddsos(h, 1, 2, types, beg, ind, wts), 0);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  w = record(h);
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(newboundset(w, nullptr), 0);
  const int n = 5;
  ASSERT_EQ(addimplbd(w, 0, 0, 2, '<', 0.0), 0);  // x0 = 0 forces x2 off
  ASSERT_EQ(addimplbd(w, 3, 1, 2, '<', 0.0), 0);  // x3 = 1 forces x2 off
  ASSERT_EQ(addimplbd(w, 0, 1, 1, '<', 4.0), 0);  // a bound above 0: no pair
  std::vector<int32_t> pairing(n), back(n);
  std::vector<double> weights(n);
  int count = -1;
  ASSERT_EQ(findonoffbins(w, nullptr, pairing.data(), nullptr, back.data(), &count), 0);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(pairing[1], -1);
  EXPECT_EQ(pairing[2], 0);      // the first literal wins without a point
  EXPECT_EQ(pairing[4], 3 + n);  // x3 = 1 forces its SOS partner off
  EXPECT_EQ(back[0], -2 - 2);
  EXPECT_EQ(back[3], -2 - 2 - n);
  // At a point where x0 is 0.9 and x3 0.6 the literal x3 = 1 weighs 0.4,
  // less than the 0.9 of x0 = 0.
  const double x[] = {0.9, 2, 1, 0.6, 3};
  ASSERT_EQ(findonoffbins(w, x, pairing.data(), weights.data(), back.data(), &count), 0);
  EXPECT_EQ(pairing[2], 3 + n);
  EXPECT_NEAR(weights[2], 0.4, 1e-12);
  // x3's back link prefers the column of the larger point value: x4 at 3.
  EXPECT_EQ(back[3], -2 - 4 - n);
}

TEST_F(BoundSetTest, OnOffPairsNeedBinaryAndOtherColumns) {
  w = record(load(1, 2, {1, 1}, "<", {1}, {}, {0, 0}, {1, 1}, "BB"));
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(newboundset(w, nullptr), 0);
  ASSERT_EQ(addimplbd(w, 0, 1, 1, '<', 0.0), 0);
  std::vector<int32_t> pairing(2), back(2);
  int count = -1;
  ASSERT_EQ(findonoffbins(w, nullptr, pairing.data(), nullptr, back.data(), &count), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(pairing[1], -1);
}

// Fixed-charge pairs: x0 - 5 y2 <= 0 pairs x0 with the costly binary y2;
// x1 - 4 y3 <= 0 does not (y3 costs nothing); x4 + x5 - 3 y6 <= 0 has three
// entries.
TEST_F(BoundSetTest, FixedChargePairsComeFromTwoEntryRowsOfCostlyBinaries) {
  TVKmodel *h = load(3, 7,
                     {1, 0, -5, 0, 0, 0, 0,  //
                      0, 1, 0, -4, 0, 0, 0,  //
                      0, 0, 0, 0, 1, 1, -3},
                     "<<<", {0, 0, 0}, {0, 0, 2, 0, 0, 0, 1}, {0, 0, 0, 0, 0, 0, 0}, {5, 4, 1, 1, 3, 3, 1},
                     "CCBBCCB");
  w = record(h);
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(newboundset(w, nullptr), 0);
  std::vector<int32_t> pairs(7, 99);
  ASSERT_EQ(findfixedcharges(w, pairs.data(), nullptr), 0);
  EXPECT_EQ(pairs, (std::vector<int32_t>{2, -1, -1, -1, -1, -1, -1}));
}

// Zero-forcing binaries: x2 = 0 forces x0 to 0 from above (x0 >= 0 already);
// x3 = 0 forces x1 to 0 only from above while x1 may be negative, so x1
// needs the '>' entry as well.
TEST_F(BoundSetTest, ZeroForcingBinariesPairColumnsTheyForceToZero) {
  TVKmodel *h = load(1, 4, {1, 1, 1, 1}, "<", {10}, {}, {0, -2, 0, 0}, {5, 5, 1, 1}, "CCBB");
  w = record(h);
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(newboundset(w, nullptr), 0);
  ASSERT_EQ(addimplbd(w, 2, 0, 0, '<', 0.0), 0);
  ASSERT_EQ(addimplbd(w, 3, 0, 1, '<', 0.0), 0);
  std::vector<int32_t> pairs(4, -1);
  ASSERT_EQ(findoffbins(w, pairs.data(), 4), 0);
  EXPECT_EQ(pairs[0], 2);
  EXPECT_EQ(pairs[1], -1);
  ASSERT_EQ(addimplbd(w, 3, 0, 1, '>', 0.0), 0);
  std::fill(pairs.begin(), pairs.end(), -1);
  ASSERT_EQ(findoffbins(w, pairs.data(), 4), 0);
  EXPECT_EQ(pairs[1], 3);
  // The variable upper bounds of the same entries, last match winning.
  std::vector<int32_t> vub(4, -1);
  ASSERT_EQ(addimplbd(w, 3, 0, 0, '<', 0.0), 0);
  markvubbins(w, vub.data(), 4);
  EXPECT_EQ(vub[0], 3);
  EXPECT_EQ(vub[1], -1);  // lower bound -2: no VUB from zero
  // At a point, x0 takes the forcing binary of smaller value: the first
  // found (x2 at 0.5) is replaced by x3 at 0.2, not by one within 1e-6.
  struct Case {
    double x2, x3;
    int want;
  } cases[] = {{0.5, 0.2, 3}, {0.2, 0.5, 2}, {0.5, 0.5 - 1e-7, 2}};
  for (const Case &k : cases) {
    std::vector<double> x = {0, 0, k.x2, k.x3, 0};
    std::fill(vub.begin(), vub.end(), -1);
    int count = -1;
    findvubbins(w, x.data(), vub.data(), 4, &count);
    EXPECT_EQ(vub[0], k.want) << k.x2 << " " << k.x3;
    EXPECT_EQ(vub[1], -1);
    EXPECT_EQ(count, 1);
  }
  // A column limit below the column leaves it unpaired.
  std::vector<double> x = {0, 0, 0.5, 0.2, 0};
  std::fill(vub.begin(), vub.end(), -1);
  int count = -1;
  findvubbins(w, x.data(), vub.data(), 0, &count);
  EXPECT_EQ(vub[0], -1);
  EXPECT_EQ(count, 0);
}

// The statistics line counts the unfixed columns whose cutoff-dependent
// bound waits above the root bound by 0.1 %, 1 % and 10 %.
TEST_F(BoundSetTest, LurkingBoundGapsAreCountedAgainstTheRootBound) {
  build();
  NodeHandle *root = nullptr;
  ASSERT_EQ(createnode(nullptr, w, &root), 0);
  w->root = root;
  root->data->lpobj = 10.0;  // levels 10.010001, 10.100001, 11.00001
  capture(w);
  logbdgaps(w);
  EXPECT_EQ(log, "");
  ASSERT_EQ(setcutoffbd(w, 0, '>', nullptr, 10.02, 1.0), 0);
  ASSERT_EQ(setcutoffbd(w, 1, '<', nullptr, 12.0, 4.0), 0);
  ASSERT_EQ(setcutoffbd(w, 3, '<', nullptr, 50.0, 4.0), 0);  // a row slack: not counted
  logbdgaps(w);
  EXPECT_EQ(log, "Lurking bound gaps: 2 0.1%, 1 1%, 1 10% (of 3 unfixed ints)\n");
  // Fixing x1 fixes x2 through x1 - x2 = 0: only x0 is left.
  log.clear();
  ASSERT_EQ(addglobalbdchgprop(w, 1, '<', nullptr, 0.0), 0);
  ASSERT_EQ(g->ub[2], 0.0);
  logbdgaps(w);
  EXPECT_EQ(log, "Lurking bound gaps: 1 0.1%, 0 1%, 0 10% (of 1 unfixed ints)\n");
}

// Dropping a row: its slack loses its cutoff-dependent bound and every
// implication on the slack is neutralised (gone at the next cleaning);
// the entries of other positions stay.
TEST_F(BoundSetTest, DroppingARowNeutralisesTheImplicationsOnItsSlack) {
  build();
  BoundSet *b = w->bounds;
  // The slack of row 0 lies in [9, 30] (position 3).
  ASSERT_EQ(addimplbd(w, 0, 1, 3, '<', 20.0), 0);
  ASSERT_EQ(addimplbd(w, 0, 0, 3, '>', 12.0), 0);
  ASSERT_EQ(addimplbd(w, 0, 1, 2, '<', 4.0), 0);
  ASSERT_EQ(b->implcount, 3);
  ASSERT_EQ(setcutoffbd(w, 3, '<', nullptr, 10.0, 20.0), 0);
  WorkCounter counter{};
  workcounterinit(&counter, 0);
  ASSERT_EQ(droprowimplbds(w, 0, &counter), 0);
  EXPECT_EQ(b->cbthreshold[3], -1e100);
  EXPECT_EQ(counter.work, 10.0);
  for (int t = 0; t < b->implcount; t++) {
    const Implication &im = b->impls[t];
    if (im.col != 3) continue;
    EXPECT_EQ(im.bound, im.sense == '<' ? 1e100 : -1e100);
  }
  ASSERT_EQ(cleanimplbds(w), 0);
  ASSERT_EQ(b->implcount, 1);
  EXPECT_EQ(b->impls[0].col, 2);
  EXPECT_EQ(b->impls[0].bound, 4.0);
}
