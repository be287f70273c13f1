// The presolve clique table: queue, merge, clean, size limit and the
// out-of-memory paths, on a small stand-in for the working model that
// holds only what the table reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "../runtime/failalloc.h"
#include "env/env.h"
#include "presolve/prepcliqs.h"
#include "presolve/prepmodel.h"
#include "runtime/numeric.h"

namespace {

using tvk::PresolveCliqueTable;

int col(int lit) { return lit >= 0 ? lit : ~lit; }
int listof(int lit) { return lit >= 0 ? 2 * lit : 2 * ~lit + 1; }

struct Cliq : ::testing::Test {
  tvktest::FailEnv fe;
  tvk::Env *env = fe.env;
  tvk::PresolveModel pm{};
  std::vector<int32_t> cnt;
  PresolveCliqueTable *t = nullptr;
  double work = 0;

  void SetUp() override {
    resize(6);
    pm.workscale = 1.0;
    ASSERT_EQ(tvk::createprepcliquetable(env, &t), 0);
  }
  void TearDown() override {
    fe.alloc.remaining = -1;
    tvk::freeprepcliquetable(env, &t);
    EXPECT_EQ(t, nullptr);
  }
  void resize(int n) {
    cnt.resize(static_cast<size_t>(n), 2);
    pm.ncols = n;
    pm.colcnt = cnt.data();
  }
  void remove(int j) {
    cnt[static_cast<size_t>(j)] = -1;
    pm.ncolsdel++;
  }
  int add(int a, int b) { return tvk::prepcliqueaddpair(env, &pm, t, a, b, 0, nullptr, &work); }
  int64_t merge(int full = 0) {
    int64_t c = -1;
    EXPECT_EQ(tvk::prepcliquemerge(env, &pm, t, full, &c, &work), 0);
    return c;
  }
  // The list of literal lit, sorted.
  std::vector<int> list(int lit) const {
    if (!t->litstart || col(lit) >= t->ncolsbuilt) return {};
    int L = listof(lit);
    std::vector<int> v(t->litadj + t->litstart[L], t->litadj + t->litstart[L + 1]);
    std::sort(v.begin(), v.end());
    return v;
  }
  // The edges as a reader sees them (entries of removed columns skipped),
  // after checking that every list is free of repeats and every entry
  // stands in both lists.
  std::set<std::pair<int, int>> edges() const {
    std::set<std::pair<int, int>> e;
    for (int j = 0; j < t->ncolsbuilt; j++)
      for (int lit : {j, ~j}) {
        std::vector<int> v = list(lit);
        EXPECT_EQ(std::adjacent_find(v.begin(), v.end()), v.end()) << "repeat in list of " << lit;
        for (int o : v) {
          // Lists the last merges did not clean may still name removed
          // columns; between live columns every edge stands twice.
          if (cnt[static_cast<size_t>(j)] < 0 || cnt[static_cast<size_t>(col(o))] < 0) continue;
          std::vector<int> back = list(o);
          EXPECT_TRUE(std::binary_search(back.begin(), back.end(), lit)) << lit << " -- " << o;
          e.insert({std::min(lit, o), std::max(lit, o)});
        }
      }
    return e;
  }
};

TEST_F(Cliq, MergeCasesLeaveTheListsAReaderExpects) {
  // Two equal pairs give one entry per list and a count of 2.
  ASSERT_EQ(add(0, ~2), 0);
  ASSERT_EQ(add(~2, 0), 0);
  EXPECT_EQ(t->pendfirst[1], ~2);  // the smaller code first
  EXPECT_EQ(t->npending, 2);
  EXPECT_EQ(merge(), 2);
  EXPECT_EQ(t->npending, 0);
  EXPECT_EQ(list(0), std::vector<int>{~2});
  EXPECT_EQ(list(~2), std::vector<int>{0});
  EXPECT_EQ(t->litstart[2 * 6], 2);
  // Nothing queued, nothing marked, nothing removed: no change, count 0.
  std::vector<int64_t> starts(t->litstart, t->litstart + 13);
  EXPECT_EQ(merge(), 0);
  EXPECT_EQ(std::vector<int64_t>(t->litstart, t->litstart + 13), starts);
  // A pair of a column removed before the merge is dropped uncounted.
  ASSERT_EQ(add(1, 4), 0);
  ASSERT_EQ(add(3, 5), 0);
  remove(4);
  EXPECT_EQ(merge(), 2);
  EXPECT_EQ(edges(), (std::set<std::pair<int, int>>{{~2, 0}, {3, 5}}));
  EXPECT_TRUE(list(1).empty());
  // A marked column loses its lists and leaves every other list, with no
  // pair queued.
  ASSERT_EQ(add(~5, 1), 0);
  ASSERT_EQ(merge(), 2);
  ASSERT_EQ(tvk::prepcliquemarkcol(env, &pm, t, 5), 0);
  EXPECT_EQ(t->marklen, 6);
  EXPECT_EQ(merge(), 0);
  EXPECT_EQ(t->marklen, 0);
  EXPECT_EQ(t->colmark, nullptr);
  EXPECT_TRUE(list(5).empty());
  EXPECT_TRUE(list(~5).empty());
  EXPECT_TRUE(list(3).empty());
  EXPECT_TRUE(list(1).empty());
  EXPECT_EQ(edges(), (std::set<std::pair<int, int>>{{~2, 0}}));
  // Columns added after the build get empty lists and can take pairs.
  resize(8);
  ASSERT_EQ(add(7, ~6), 0);
  EXPECT_EQ(merge(), 2);
  EXPECT_EQ(t->ncolsbuilt, 8);
  EXPECT_EQ(edges(), (std::set<std::pair<int, int>>{{~2, 0}, {~6, 7}}));
  // When every entry goes the lists are freed; the next merge starts over.
  ASSERT_EQ(tvk::prepcliquemarkcol(env, &pm, t, 0), 0);
  ASSERT_EQ(tvk::prepcliquemarkcol(env, &pm, t, 6), 0);
  EXPECT_EQ(merge(), 0);
  EXPECT_EQ(t->litstart, nullptr);
  EXPECT_EQ(t->litadj, nullptr);
  EXPECT_EQ(t->ncolsbuilt, 0);
  EXPECT_EQ(t->stamp, pm.ncolsdel);
  ASSERT_EQ(add(~1, ~3), 0);
  EXPECT_EQ(merge(), 2);
  EXPECT_EQ(edges(), (std::set<std::pair<int, int>>{{~3, ~1}}));
  EXPECT_GT(work, 0);
}

TEST_F(Cliq, FullCleanDropsEntriesOfColumnsRemovedBelowTheMergedOnes) {
  ASSERT_EQ(add(0, 1), 0);
  ASSERT_EQ(add(0, ~5), 0);
  ASSERT_EQ(merge(), 4);
  remove(1);
  // Without the full clean, only lists from the lowest merged column up
  // are cleaned: column 0's entry of the removed column 1 stays.
  ASSERT_EQ(add(3, 4), 0);
  ASSERT_EQ(merge(), 2);
  EXPECT_EQ(list(0), (std::vector<int>{~5, 1}));
  EXPECT_NE(t->stamp, pm.ncolsdel);
  EXPECT_EQ(merge(1), 0);
  EXPECT_EQ(list(0), std::vector<int>{~5});
  EXPECT_EQ(t->stamp, pm.ncolsdel);
}

// Queue, mark, remove and merge at random against a set of edges kept by
// hand: after every merge the lists hold exactly the edges of live,
// unmarked columns.
TEST_F(Cliq, RandomSequencesMatchAPlainEdgeSet) {
  tvk::RandState rs{12345};
  for (int round = 0; round < 40; round++) {
    TearDown();
    cnt.assign(12, 2);
    resize(12);
    pm.ncolsdel = 0;
    ASSERT_EQ(tvk::createprepcliquetable(env, &t), 0);
    std::set<std::pair<int, int>> want, queued;
    std::set<int> marked;
    for (int step = 0; step < 60; step++) {
      int what = tvk::randint(&rs) % 10, n = pm.ncols;
      if (what < 6) {
        int a = tvk::randint(&rs) % n, b = tvk::randint(&rs) % n;
        if (a == b) continue;
        if (tvk::randint(&rs) % 2) a = ~a;
        if (tvk::randint(&rs) % 2) b = ~b;
        ASSERT_EQ(add(a, b), 0);
        queued.insert({std::min(a, b), std::max(a, b)});
      } else if (what == 6) {
        int j = tvk::randint(&rs) % n;
        ASSERT_EQ(tvk::prepcliquemarkcol(env, &pm, t, j), 0);
        marked.insert(j);
      } else if (what == 7 && n < 20) {
        resize(n + 1);
      } else if (what == 8) {
        int j = tvk::randint(&rs) % n;
        if (cnt[static_cast<size_t>(j)] >= 0) remove(j);
      } else {
        merge(tvk::randint(&rs) % 2);
        auto dead = [&](int lit) { return cnt[static_cast<size_t>(col(lit))] < 0 || marked.count(col(lit)); };
        for (auto e : queued)
          if (!dead(e.first) && !dead(e.second)) want.insert(e);
        std::set<std::pair<int, int>> live;
        for (auto e : want)
          if (!dead(e.first) && !dead(e.second)) live.insert(e);
        want = live;
        queued.clear();
        marked.clear();
        ASSERT_EQ(edges(), want) << "round " << round << " step " << step;
      }
    }
  }
}

struct Limit {
  int precliques, presolve;
  int64_t limit;
};

TEST_F(Cliq, SizeLimitRefusesPairsPastItUnlessForced) {
  // S = 1000: 600 nonzeros, 100 live columns, 100 live rows and SOS.
  pm.nnz = 600;
  resize(150);
  pm.ncolsdel = 50;
  pm.nrows = 90;
  pm.nrowsdel = 10;
  pm.nsos = 20;
  for (Limit c : {Limit{1, -1, 1100000}, Limit{2, -1, 10500000}, Limit{0, 2, 10500000}, Limit{0, 1, 1100000}}) {
    env->TORV_PAR_PRECLIQUE = c.precliques;
    env->Presolve = c.presolve;
    // Three pairs merged count as six stored entries.
    ASSERT_EQ(add(0, 1), 0);
    ASSERT_EQ(add(0, 2), 0);
    ASSERT_EQ(add(1, 2), 0);
    ASSERT_EQ(merge(), 6);
    ASSERT_EQ(t->litstart[2 * t->ncolsbuilt], 6);
    // The queue counts without its arrays being read.
    t->npending = c.limit - 6;
    EXPECT_EQ(tvk::prepcliquefull(env, &pm, t), 0) << c.limit;
    t->npending = c.limit - 5;
    EXPECT_EQ(tvk::prepcliquefull(env, &pm, t), 1) << c.limit;
    int refused = 0;
    int64_t before = t->npending;
    ASSERT_EQ(tvk::prepcliqueaddpair(env, &pm, t, 3, 4, 0, &refused, nullptr), 0);
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(t->npending, before);
    t->npending = 0;
    ASSERT_EQ(tvk::prepcliqueaddpair(env, &pm, t, 3, 4, 1, &refused, nullptr), 0);
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(t->npending, 1);
    // Clear the table for the next limit.
    for (int j = 0; j < 5; j++) ASSERT_EQ(tvk::prepcliquemarkcol(env, &pm, t, j), 0);
    merge();
    ASSERT_EQ(t->litstart, nullptr);
  }
}

TEST_F(Cliq, QueueGrowsFrom128To256AtThe129thPair) {
  for (int k = 0; k < 128; k++) ASSERT_EQ(add(k % 6, ~((k + 1) % 6)), 0);
  EXPECT_EQ(t->pendingcap, 128);
  ASSERT_EQ(add(0, 1), 0);
  EXPECT_EQ(t->pendingcap, 256);
  EXPECT_EQ(t->npending, 129);
  EXPECT_EQ(t->pendfirst[128], 0);
  EXPECT_EQ(t->pendsecond[128], 1);
}

// Every allocation the table makes refused in turn: the call reports
// 10001, and once memory is back the same operations give the table they
// give without failure.
TEST_F(Cliq, EachRefusedAllocationLeavesTheTableUsable) {
  auto script = [&](bool retry) -> std::set<std::pair<int, int>> {
    auto again = [&](auto op) {
      int rc = op();
      if (rc == 0) return;
      EXPECT_EQ(rc, 10001);
      if (!retry) return;
      int left = fe.alloc.remaining;
      fe.alloc.remaining = -1;
      EXPECT_EQ(op(), 0);
      fe.alloc.remaining = left;
    };
    for (int k = 0; k < 130; k++) again([&] { return add(k % 5, ~((k + 2) % 6)); });
    again([&] { return tvk::prepcliquemerge(env, &pm, t, 0, nullptr, nullptr); });
    resize(9);
    again([&] { return add(8, 2); });
    again([&] { return tvk::prepcliquemarkcol(env, &pm, t, 1); });
    again([&] { return tvk::prepcliquemerge(env, &pm, t, 0, nullptr, nullptr); });
    fe.alloc.remaining = -1;
    EXPECT_EQ(tvk::prepcliquemerge(env, &pm, t, 1, nullptr, nullptr), 0);
    return edges();
  };
  std::set<std::pair<int, int>> want = script(false);
  ASSERT_FALSE(want.empty());
  for (int budget = 0; budget < 40; budget++) {
    tvk::freeprepcliquetable(env, &t);
    int base = fe.alloc.live;
    cnt.resize(6);
    resize(6);
    ASSERT_EQ(tvk::createprepcliquetable(env, &t), 0);
    fe.alloc.remaining = budget;
    EXPECT_EQ(script(true), want) << "budget " << budget;
    tvk::freeprepcliquetable(env, &t);
    EXPECT_EQ(fe.alloc.live, base) << "budget " << budget;
    ASSERT_EQ(tvk::createprepcliquetable(env, &t), 0);
  }
  fe.alloc.remaining = 0;
  PresolveCliqueTable *none = reinterpret_cast<PresolveCliqueTable *>(1);
  EXPECT_EQ(tvk::createprepcliquetable(env, &none), 10001);
  EXPECT_EQ(none, nullptr);
  fe.alloc.remaining = -1;
}

}  // namespace
