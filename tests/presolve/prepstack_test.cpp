// The work stacks of the presolve working model: creation, pushes and
// sweeps of the three lists, the pending parts, the dirty neighbourhoods
// and their fallback, growth, and the marked pushes with the compaction of
// the linked lists.
#include "prepfixture.h"
#include "runtime/malloc.h"

namespace {

using tvk::PresolveModel;
using tvk::PresolveStacks;

std::vector<int> listof(int count, const int32_t *list) { return std::vector<int>(list, list + count); }

struct PrepStack : PrepTest {
  // A chain of m rows over m + 1 columns: row i holds columns i and i + 1.
  PresolveModel *chain(int m, int mode = 1) {
    int n = m + 1;
    std::vector<double> a(static_cast<size_t>(m) * n, 0.0);
    for (int i = 0; i < m; i++) a[i * n + i] = a[i * n + i + 1] = 1;
    return build(load(m, n, a, std::string(m, '<').c_str(), std::vector<double>(m, 1.0)), mode);
  }
  // Starts list i twice, so that it is frozen and holds nothing.
  static void emptylist(PresolveStacks *s, PresolveModel *pm, int i) {
    tvk::prepsetstackmode(s, i);
    tvk::prepstartsweep(s, pm);
    tvk::prepstartsweep(s, pm);
  }
  static std::vector<int> rows(PresolveStacks *s, bool all = false) {
    int k;
    int32_t *l;
    if (all) tvk::prepgetrowstackall(s, &k, &l);
    else tvk::prepgetrowstack(s, &k, &l);
    return listof(k, l);
  }
  static std::vector<int> cols(PresolveStacks *s) {
    int k;
    int32_t *l;
    tvk::prepgetcolstack(s, &k, &l);
    return listof(k, l);
  }
};

TEST_F(PrepStack, CreationPutsEveryRowAndColumnOnEveryList) {
  PresolveModel *pm = chain(3);
  ASSERT_NE(pm, nullptr);
  tvk::WorkCounter c{};
  pm->workcounter = &c;
  PresolveStacks *s = nullptr;
  ASSERT_EQ(tvk::createpresolvestacks(M(owned[0])->env, pm, &s), 0);
  EXPECT_EQ(c.work, 9.0 * (3 + 4) + 48);
  for (int i = 0; i < 3; i++) {
    tvk::prepsetstackmode(s, i);
    EXPECT_EQ(rows(s), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(cols(s), (std::vector<int>{0, 1, 2, 3}));
  }
  for (int j = 0; j < 4; j++) EXPECT_EQ(s->colflags[j], 5);
  EXPECT_EQ(s->ndirtyrows[1], -1);
  tvk::freepresolvestacks(&s, M(owned[0])->env);
  EXPECT_EQ(s, nullptr);
}

TEST_F(PrepStack, ASideWithoutItemsIsEmptyAndTheOtherWorks) {
  TVKmodel *h = nullptr;
  const double lb[] = {0, 0, 0};
  ASSERT_EQ(TVKnewmodel(env, &h, "cols", 3, nullptr, lb, nullptr, nullptr, nullptr), 0);
  owned.push_back(h);
  PresolveModel *pm = build(h, 1);
  ASSERT_NE(pm, nullptr);
  PresolveStacks *s = pm->stacks;
  EXPECT_EQ(s->rowflags, nullptr);
  EXPECT_EQ(s->rowlist[1], nullptr);
  emptylist(s, pm, 1);
  tvk::preppushcol(s, 2);
  tvk::prepstartsweep(s, pm);
  EXPECT_EQ(cols(s), std::vector<int>{2});
  EXPECT_EQ(rows(s), std::vector<int>{});
  int k;
  int32_t *l;
  tvk::prepdirtyrows(s, pm, &k, &l);
  EXPECT_EQ(k, 0);
  tvk::prepdirtycols(s, pm, &k, &l);
  EXPECT_EQ(listof(k, l), (std::vector<int>{0, 1, 2}));  // 5r >= m: every live column
}

TEST_F(PrepStack, APushMarksTouchedOnceAListIsStartedAndTheRowSurvivesTheNextSweep) {
  PresolveModel *pm = chain(3);
  PresolveStacks *s = pm->stacks;
  tvk::prepsetstackmode(s, 1);
  tvk::preppushrow(s, 0);
  EXPECT_EQ(rows(s, true), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(s->rowflags[0], 5);
  tvk::prepstartsweep(s, pm);  // the first sweep covers what the list holds
  EXPECT_EQ(rows(s), (std::vector<int>{0, 1, 2}));
  tvk::preppushrow(s, 0);
  EXPECT_EQ(s->rowflags[0], tvk::PSF_ON1 | tvk::PSF_TOUCHED1 | tvk::PSF_ON2);
  EXPECT_EQ(rows(s, true), (std::vector<int>{0, 1, 2}));
  tvk::prepstartsweep(s, pm);
  EXPECT_EQ(rows(s), std::vector<int>{0});
  EXPECT_EQ(s->rowflags[0], tvk::PSF_ON1 | tvk::PSF_ON2);
  EXPECT_EQ(s->rowflags[1], tvk::PSF_ON2);
  EXPECT_EQ(cols(s), std::vector<int>{});
  // List 2, never started, is untouched by all of it.
  tvk::prepsetstackmode(s, 2);
  EXPECT_EQ(rows(s), (std::vector<int>{0, 1, 2}));
}

TEST_F(PrepStack, ARowPushedDuringASweepWaitsInThePendingPart) {
  PresolveModel *pm = chain(3);
  PresolveStacks *s = pm->stacks;
  emptylist(s, pm, 2);
  tvk::preppushrow(s, 1);
  tvk::preppushrow(s, 1);
  EXPECT_EQ(rows(s), std::vector<int>{});
  EXPECT_EQ(rows(s, true), std::vector<int>{1});
  // List 1 is not started: the same push went to its active part.
  tvk::prepsetstackmode(s, 1);
  EXPECT_EQ(rows(s), (std::vector<int>{0, 1, 2}));
  tvk::prepsetstackmode(s, 2);
  tvk::prepstartsweep(s, pm);
  EXPECT_EQ(rows(s), std::vector<int>{1});
}

TEST_F(PrepStack, ARemovedRowLeavesAtTheNextSweepWithItsFlagsAlone) {
  PresolveModel *pm = chain(3);
  PresolveStacks *s = pm->stacks;
  emptylist(s, pm, 1);
  tvk::preppushrow(s, 2);
  tvk::preppushrow(s, 1);
  tvk::prepstartsweep(s, pm);
  EXPECT_EQ(rows(s), (std::vector<int>{2, 1}));
  tvk::prepremoverow(pm, 2);
  tvk::preppushrow(s, 1);
  uint8_t before = s->rowflags[2];
  tvk::prepstartsweep(s, pm);
  EXPECT_EQ(rows(s), std::vector<int>{1});
  EXPECT_EQ(s->rowflags[2], before);
  // List 0 drops it at its next sweep too.
  tvk::prepsetstackmode(s, 0);
  tvk::prepstartsweep(s, pm);
  tvk::prepstartsweep(s, pm);
  EXPECT_EQ(rows(s), (std::vector<int>{0, 1}));
}

// Chain of 11 rows, 12 columns; only row 0 stacked: the neighbourhoods grow
// one step at a time.
TEST_F(PrepStack, DirtyListsGrowOneStepAtATime) {
  PresolveModel *pm = chain(11);
  PresolveStacks *s = pm->stacks;
  emptylist(s, pm, 1);
  tvk::preppushrow(s, 0);
  tvk::prepstartsweep(s, pm);
  int k;
  int32_t *l;
  tvk::prepdirtyrows(s, pm, &k, &l);
  EXPECT_EQ(listof(k, l), std::vector<int>{0});
  tvk::prepdirtycols(s, pm, &k, &l);
  EXPECT_EQ(listof(k, l), (std::vector<int>{0, 1}));
  tvk::prepdirtyrows2(s, pm, &k, &l);
  EXPECT_EQ(listof(k, l), (std::vector<int>{0, 1}));
  tvk::prepdirtycols2(s, pm, &k, &l);
  EXPECT_EQ(listof(k, l), (std::vector<int>{0, 1}));
  tvk::prepdirtyrows3(s, pm, &k, &l);
  EXPECT_EQ(listof(k, l), (std::vector<int>{0, 1}));
  tvk::prepdirtycols3(s, pm, &k, &l);
  EXPECT_EQ(listof(k, l), (std::vector<int>{0, 1, 2}));
  // In mode 0 every query is list 0 itself.
  tvk::prepsetstackmode(s, 0);
  tvk::prepdirtycols3(s, pm, &k, &l);
  EXPECT_EQ(k, 12);
}

TEST_F(PrepStack, DirtyRowsOfManyStackedColumnsAreEveryLiveRowAndStayCachedForTheSweep) {
  PresolveModel *pm = chain(9);  // 10 columns
  PresolveStacks *s = pm->stacks;
  emptylist(s, pm, 1);
  tvk::preppushcol(s, 5);
  tvk::prepstartsweep(s, pm);
  int k;
  int32_t *l;
  tvk::prepdirtyrows(s, pm, &k, &l);
  EXPECT_EQ(listof(k, l), (std::vector<int>{4, 5}));  // one column of ten: its rows
  tvk::preppushcol(s, 0);
  tvk::prepstartsweep(s, pm);  // nothing touched but column 0
  tvk::preppushcol(s, 7);
  tvk::preppushcol(s, 0);
  tvk::prepstartsweep(s, pm);
  EXPECT_EQ(cols(s), (std::vector<int>{0, 7}));
  tvk::prepremoverow(pm, 3);
  tvk::WorkCounter c{};
  pm->workcounter = &c;
  tvk::prepdirtyrows(s, pm, &k, &l);
  EXPECT_EQ(listof(k, l), (std::vector<int>{0, 1, 2, 4, 5, 6, 7, 8}));  // 5c >= n
  EXPECT_EQ(c.work, 2.0 * 9);
  tvk::preppushcol(s, 3);
  tvk::preppushrow(s, 1);
  int k2;
  int32_t *l2;
  tvk::prepdirtyrows(s, pm, &k2, &l2);
  EXPECT_EQ(k2, k);
  EXPECT_EQ(l2, l);
  EXPECT_EQ(c.work, 2.0 * 9);
}

TEST_F(PrepStack, GrowthAppendsNewItemsToListZeroAndPushesThem) {
  PresolveModel *pm = chain(2);
  PresolveStacks *s = pm->stacks;
  emptylist(s, pm, 2);
  ASSERT_EQ(tvk::prepgrowrowstacks(s, M(owned[0])->env, 3), 0);
  EXPECT_EQ(s->nrows, 5);
  EXPECT_EQ(s->rowcap, 5);
  EXPECT_EQ(rows(s, true), (std::vector<int>{2, 3, 4}));  // pending on the started list
  EXPECT_EQ(rows(s), std::vector<int>{});
  tvk::prepsetstackmode(s, 1);
  EXPECT_EQ(rows(s), (std::vector<int>{0, 1, 2, 3, 4}));
  tvk::prepsetstackmode(s, 0);
  EXPECT_EQ(rows(s), (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(s->rowflags[3], tvk::PSF_ON1 | tvk::PSF_TOUCHED2);
  ASSERT_EQ(tvk::prepgrowcolstacks(s, M(owned[0])->env, 1), 0);
  EXPECT_EQ(s->colcap, 6);  // twice three
  EXPECT_EQ(s->ncols, 4);
}

TEST_F(PrepStack, MarkedColumnsAreCollectedFromTheStackedColumnsAndRows) {
  PresolveModel *pm = chain(5);
  PresolveStacks *s = pm->stacks;
  emptylist(s, pm, 1);
  tvk::preppushcolmarked(s, 4);
  tvk::preppushrow(s, 1);
  tvk::preppushcol(s, 0);
  tvk::prepstartsweep(s, pm);
  tvk::prepmarkstacked(s, pm);  // marks row 1 and columns 4 and 0
  EXPECT_TRUE(tvk::preprowismarked(s, 1));
  EXPECT_TRUE(tvk::prepcolneedscompact(s, 4));
  EXPECT_FALSE(tvk::prepcolneedscompact(s, 0));
  int k;
  int32_t *l;
  tvk::prepcollectmarkedcols(s, pm, &k, &l);
  std::vector<int> got = listof(k, l);
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<int>{0, 1, 2, 4}));
  EXPECT_FALSE(tvk::preprowismarked(s, 1));
  EXPECT_FALSE(tvk::prepcolismarked(s, 4));
  for (int j = 0; j < pm->ncols; j++) EXPECT_EQ(pm->marks[j], 0);
}

TEST_F(PrepStack, CompactionUnlinksDeletedNodesAndReturnsThemToTheFreeList) {
  PresolveModel *pm = chain(3);
  PresolveStacks *s = pm->stacks;
  // Row 1 loses its entry in column 2; a reduction marks both for compaction.
  for (tvk::PresolveNz *z = pm->rowhead[1]; z; z = z->nextinrow)
    if (z->col == 2) z->col = -1;
  pm->rowcnt[1]--;
  pm->colcnt[2]--;
  tvk::prepsetstackmode(s, 1);
  tvk::preppushcolmarked(s, 2);
  tvk::preppushrowmarked(s, 1);
  // Two nodes waiting on the dead-node list.
  tvk::PresolveNz *a = tvk::preptakefreenode(pm), *b = tvk::preptakefreenode(pm);
  a->col = b->col = -1;
  a->nextincol = b;
  b->nextincol = nullptr;
  pm->deadlist = a;
  pm->deadcount = 2;
  int64_t nnz = pm->nnz, free = pm->freecount;
  tvk::WorkCounter c{};
  pm->workcounter = &c;
  tvk::prepcompactmarkedlists(s, pm);
  EXPECT_EQ(pm->nnz, nnz - 1);
  EXPECT_EQ(pm->freecount, free + 3);
  EXPECT_EQ(pm->deadlist, nullptr);
  EXPECT_EQ(pm->deadcount, 0);
  int64_t onfree = pm->freshend - pm->freshnext;
  for (tvk::PresolveNz *z = pm->freelist; z; z = z->nextincol) onfree++;
  EXPECT_EQ(onfree, pm->freecount);
  // Every node left in a list is live.
  for (int r = 0; r < 3; r++)
    for (tvk::PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) EXPECT_GE(z->col, 0) << r;
  for (tvk::PresolveNz *z = pm->colhead[2]; z; z = z->nextincol) EXPECT_GE(z->col, 0);
  EXPECT_EQ(linkedrow(pm, 1), (Line{{1, 1.0}}));
  EXPECT_EQ(linkedcol(pm, 2), (Line{{2, 1.0}}));
  EXPECT_FALSE(tvk::prepcolneedscompact(s, 2));
  EXPECT_FALSE(tvk::preprowneedscompact(s, 1));
  // 1 for the dead chain; 2 per node and 3 per list walked, for column 2
  // (two nodes) and row 1 (its one live node).
  EXPECT_EQ(c.work, 1 + (2 * 2 + 3) + (2 * 1 + 3));
}

}  // namespace

// Fallback lists of one list and side are every live column at the time of
// their query: a later one made while nothing died shares the first one's
// array (with the same work), one made after a column died leaves that
// column out, and each keeps what it had until the list's next sweep.
TEST_F(PrepStack, EqualFallbackListsShareTheirArrayAndStayAsTheyWere) {
  for (int mode : {0, 1}) {
    SCOPED_TRACE(mode);
    PresolveModel *pm = chain(5, mode);
    ASSERT_NE(pm, nullptr);
    tvk::WorkCounter c{};
    pm->workcounter = &c;
    PresolveStacks *s = pm->stacks;
    tvk::prepsetstackmode(s, 1);
    tvk::prepstartsweep(s, pm);  // every row and column stacked: the lists fall back
    int k;
    int32_t *first, *second, *third, *l;
    const std::vector<int> all{0, 1, 2, 3, 4, 5};
    tvk::prepdirtycols(s, pm, &k, &first);
    EXPECT_EQ(listof(k, first), all);
    double before = c.work;
    tvk::prepdirtycols2(s, pm, &k, &second);
    EXPECT_EQ(listof(k, second), all);
    EXPECT_EQ(second, first) << "nothing died: the same list, once";
    EXPECT_EQ(c.work - before, 2.0 * 6 * pm->workscale) << "charged as a list of its own";
    pm->colcnt[2] = -1;  // column 2 removed
    tvk::prepdirtycols3(s, pm, &k, &third);
    EXPECT_EQ(listof(k, third), (std::vector<int>{0, 1, 3, 4, 5}));
    EXPECT_NE(third, first);
    tvk::prepdirtycols(s, pm, &k, &l);
    EXPECT_EQ(listof(k, l), all) << "a cached list stays as it was";
    tvk::prepdirtycols2(s, pm, &k, &l);
    EXPECT_EQ(listof(k, l), all);
    // The next sweep starts afresh: nothing is shared across it.
    for (int j : {0, 1, 3, 4, 5}) tvk::preppushcol(s, j);
    tvk::prepstartsweep(s, pm);
    tvk::prepdirtycols(s, pm, &k, &l);
    EXPECT_EQ(listof(k, l), (std::vector<int>{0, 1, 3, 4, 5}));
    pm->colcnt[4] = -1;
    tvk::prepdirtycols2(s, pm, &k, &l);
    EXPECT_EQ(listof(k, l), (std::vector<int>{0, 1, 3, 5}));
    pm->workcounter = nullptr;
  }
}
