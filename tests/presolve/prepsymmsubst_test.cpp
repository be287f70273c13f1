// Merging of symmetric columns at a restart: folding the pairs of a
// row-separable involution keeps the optimum, an item that cannot fold every
// pair leaves the model (bounds included) untouched, and the generators of
// continuous columns join their pairs into sets substituted by one column.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "integerpoints.h"
#include "presolve/prepsymmsubst.h"
#include "symmetry/symmrec.h"

using namespace tvk;
using tvktest::Dense;

namespace {

using Pairs = std::vector<std::pair<int, int>>;

struct SymmSubst : tvktest::IntegerPoints {
  SymmetryRec *rec = nullptr;
  void TearDown() override {
    if (rec) freesymmetry(wenv(), &rec);
    IntegerPoints::TearDown();
  }
  // A record of the given generators (kind, pairs) over n columns.
  void record(int n, const std::vector<std::pair<int, Pairs>> &gens) {
    int64_t entries = 0;
    for (auto &g : gens) entries += 2 * static_cast<int64_t>(g.second.size());
    rec = newsymmetryrec(wenv(), static_cast<int>(gens.size()), 0, 0, entries, 0, n);
    ASSERT_NE(rec, nullptr);
    int64_t e = 0;
    for (size_t g = 0; g < gens.size(); g++) {
      rec->kinds[g] = gens[g].first;
      rec->genbeg[g] = static_cast<int32_t>(e);
      for (auto [a, b] : gens[g].second) rec->entries[e++] = a, rec->entries[e++] = b;
    }
    rec->genbeg[gens.size()] = static_cast<int32_t>(e);
    rec->nentries = e;
  }
  int run(int *count) { return prepsymmsubstrec(pm, wenv(), rec, 1, count); }
};

// Two copies of one block of general integers, each with its own rows: the
// fold keeps the copies' common optimum.
TEST_F(SymmSubst, FoldingIdenticalBlocksKeepsTheOptimum) {
  Dense d;
  d.n = 6;
  // block A on columns 0..2, block B the same on 3..5
  d.a = {3, 2, 2, 0, 0, 0,  //
         1, 1, 0, 0, 0, 0,  //
         0, 0, 0, 3, 2, 2,  //
         0, 0, 0, 1, 1, 0};
  d.sense = "<<<<";
  d.rhs = {7, 2, 7, 2};
  d.lb.assign(6, 0);
  d.ub.assign(6, 3);
  d.obj = {-4, -3, -2, -4, -3, -2};
  double best = tvktest::bruteoptimum(d);
  ASSERT_NE(make(d), nullptr);
  record(6, {{SYMM_SEPARABLE, {{0, 3}, {1, 4}, {2, 5}}}});
  int count = -1;
  ASSERT_EQ(run(&count), 0);
  EXPECT_EQ(count, 0);  // folds are not counted
  for (int j = 3; j < 6; j++) EXPECT_EQ(pm->colcnt[j], -3) << j;
  EXPECT_TRUE(live(0) && live(1));
  EXPECT_FALSE(live(2) || live(3));
  EXPECT_EQ(pm->obj[0], -8);
  EXPECT_EQ(pm->obj[3], 0);
  EXPECT_DOUBLE_EQ(reducedoptimum(d), best);
}

// An item whose pairs cannot all be folded changes nothing: the bounds of
// pairs that overlapped before the failing one are not narrowed, so two
// unmerged columns do not restrict each other.
TEST_F(SymmSubst, AbandonedItemLeavesBoundsAndRows) {
  struct Case {
    Pairs pairs;
    const char *what;
  };
  // Columns 0, 1 in [0, 2] and [1, 3]; 2 in [0, 1]; 3 in [2, 3].
  std::vector<Case> cases = {
      {{{0, 1}, {2, 3}}, "disjoint pair last"},
      {{{2, 3}, {0, 1}}, "disjoint pair first"},
      {{{0, 1}, {1, 2}}, "second column taken twice"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Dense d;
    d.n = 4;
    d.a = {1, 0, 1, 0,  //
           0, 1, 0, 1};
    d.sense = "<<";
    d.rhs = {3, 5};
    d.lb = {0, 1, 0, 2};
    d.ub = {2, 3, 1, 3};
    d.obj = {-1, -1, -1, -1};
    ASSERT_NE(make(d), nullptr);
    record(4, {{SYMM_SEPARABLE, c.pairs}});
    int count = -1;
    ASSERT_EQ(run(&count), 0);
    for (int j = 0; j < 4; j++) {
      EXPECT_GE(pm->colcnt[j], 0) << j;
      EXPECT_EQ(pm->lb[j], d.lb[j]) << j;
      EXPECT_EQ(pm->ub[j], d.ub[j]) << j;
    }
    EXPECT_TRUE(live(0) && live(1));
    EXPECT_EQ(pm->nrowsdel, 0);
    freesymmetry(wenv(), &rec);
  }
}

// Continuous generators (a, b) and (b, c) put a, b, c into one set: two of
// them are replaced by the root, which carries the bounds of all three.
TEST_F(SymmSubst, ContinuousPairsJoinIntoOneSet) {
  Dense d;
  d.n = 4;
  d.a = {1, 1, 1, 1};
  d.sense = "<";
  d.rhs = {10};
  d.lb = {0, 1, 0.5, 0};
  d.ub = {4, 5, 3, 9};
  d.obj = {-1, -1, -1, -1};
  d.vtype = "CCCC";
  ASSERT_NE(make(d), nullptr);
  record(4, {{SYMM_CONTOTHER, {{0, 1}}}, {SYMM_CONTOTHER, {{1, 2}}}});
  int count = -1;
  ASSERT_EQ(run(&count), 0);
  EXPECT_EQ(count, 2);
  int kept = -1, gone = 0;
  for (int j = 0; j < 3; j++) {
    if (pm->colcnt[j] == -3) gone++;
    else kept = j;
  }
  EXPECT_EQ(gone, 2);
  ASSERT_GE(kept, 0);
  EXPECT_EQ(pm->lb[kept], 1);
  EXPECT_EQ(pm->ub[kept], 3);
  EXPECT_GE(pm->colcnt[3], 0);
  // sum x <= 10 with x_a = x_b = x_c in [1, 3], x_3 in [0, 9]: 3 x + x_3 <= 10.
  const PresolveNz *z = pm->rowhead[0];
  double onkept = 0;
  for (; z; z = z->nextinrow)
    if (z->col == kept) onkept = z->value;
  EXPECT_EQ(onkept, 3);
}

// A continuous generator that moves a column a general constraint uses is
// left alone.
TEST_F(SymmSubst, GeneralConstraintColumnBlocksJoin) {
  Dense d;
  d.n = 2;
  d.a = {1, 1};
  d.sense = "<";
  d.rhs = {10};
  d.lb = {0, 0};
  d.ub = {4, 4};
  d.obj = {-1, -1};
  d.vtype = "CC";
  ASSERT_NE(make(d), nullptr);
  pm->ngenconstrs = 1;
  pm->colflags[0] |= PCF_GENCON;
  record(2, {{SYMM_CONTOTHER, {{0, 1}}}});
  int count = -1;
  ASSERT_EQ(run(&count), 0);
  pm->ngenconstrs = 0;
  EXPECT_EQ(count, 0);
  EXPECT_EQ(rec->kinds[0], 0);
  EXPECT_GE(pm->colcnt[0], 0);
  EXPECT_GE(pm->colcnt[1], 0);
}

// An SOS with a member folded away is dropped; one over the kept columns
// stays.
TEST_F(SymmSubst, FoldedSosMemberDropsItsSet) {
  Dense d;
  d.n = 4;
  d.a = {1, 1, 0, 0,  //
         0, 0, 1, 1};
  d.sense = "<<";
  d.rhs = {1, 1};
  d.lb.assign(4, 0);
  d.ub.assign(4, 1);
  d.obj = {-1, -2, -1, -2};
  h = loaddense(d);
  int types[] = {1, 1}, beg[] = {0, 2}, ind[] = {0, 1, 1, 3};
  double w[] = {1, 2, 1, 2};
  ASSERT_EQ(TVKaddsos(h, 2, 4, types, beg, ind, w), 0);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  pm = build(h, 1, &counter);
  ASSERT_NE(pm, nullptr);
  ASSERT_EQ(pm->nsos, 2);
  prepcomputeactivity(pm, wenv(), 0, nullptr);
  record(4, {{SYMM_SEPARABLE, {{0, 2}, {1, 3}}}});
  int count = -1;
  ASSERT_EQ(run(&count), 0);
  EXPECT_EQ(pm->colcnt[3], -3);
  EXPECT_EQ(pm->sostype[0], 1);
  EXPECT_EQ(pm->sostype[1], 0);
  EXPECT_EQ(pm->colflags[1] & PCF_SOS1, PCF_SOS1);
  EXPECT_EQ(pm->colflags[3] & PCF_SOS1, 0);
}

}  // namespace
