/*
 * Exercises a disjoint-set structure over the integers 0 to n-1 and compares its groups with
 * expected ones. Merges link roots in a parent array, where 0 marks a root and any other entry is
 * the parent plus one, and an optional list records which elements were touched. Tests create the
 * structure, merge pairs, and then read single roots or the full component listing, which the
 * fixture turns into sets. The touched array also sizes the listing buffers, so it has to be
 * filled or resized before components are requested.
 */
#include "runtime/unionfind.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "counting_env.h"
#include "torvek_c.h"

namespace {

using Groups = std::set<std::set<int>>;

class UnionFindTest : public CountingEnv {
 protected:
  // touched gets n entries even when no list is handed over, because comps takes its array sizes
  // from it.
  void make(int n, bool withlist) {
    touched.assign(static_cast<size_t>(n), -1);
    ASSERT_EQ(tvk::unionfindnew(env, &uf, n, nullptr, withlist ? touched.data() : nullptr), 0);
  }
  std::vector<int> touchedlist() const {
    return std::vector<int>(touched.begin(), touched.begin() + tvk::unionfindcount(uf));
  }
  // Runs the component listing and returns the groups in listed order.
  std::vector<std::set<int>> comps(int all, double *work = nullptr) {
    // n single elements need n + 1 boundaries, hence the extra slot. Group k occupies
    // member[begin[k]] up to, but not including, member[begin[k + 1]].
    std::vector<int> begin(touched.size() + 1, -7), member(touched.size(), -7);
    int ncomp = -1;
    tvk::unionfindcomps(uf, all, &ncomp, begin.data(), member.data(), work);
    begins.assign(begin.begin(), begin.begin() + ncomp + 1);
    std::vector<std::set<int>> out;
    for (int k = 0; k < ncomp; k++) out.emplace_back(member.begin() + begin[k], member.begin() + begin[k + 1]);
    return out;
  }
  // Some tests have already freed uf themselves, so this can be a second call on the same pointer
  // and must still end with null.
  void TearDown() override {
    tvk::unionfindfree(env, &uf);
    EXPECT_EQ(uf, nullptr);
    CountingEnv::TearDown();
  }
  std::vector<int> touched;
  std::vector<int> begins;
  tvk::UnionFind *uf = nullptr;
};

// Merging a with b puts the root of b under the root of a. After (1,2) the root is 1; (3,2) then
// hangs 1 under 3. Element 2 takes part twice but is listed once.
TEST_F(UnionFindTest, SecondMergePutsFirstRootUnderNewRoot) {
  make(5, true);
  tvk::unionfindmerge(uf, 1, 2);
  tvk::unionfindmerge(uf, 3, 2);
  EXPECT_EQ(touchedlist(), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(tvk::unionfindroot(uf, 2), 3);
  EXPECT_EQ(tvk::unionfindroot(uf, 1), 3);
  EXPECT_EQ(tvk::unionfindroot(uf, 3), 3);
  EXPECT_EQ(tvk::unionfindroot(uf, 0), 0);
  tvk::unionfindmerge(uf, 2, 1);  // already joined: nothing is touched
  EXPECT_EQ(tvk::unionfindcount(uf), 3);
}

TEST_F(UnionFindTest, AllComponentsInAscendingRootOrder) {
  make(5, true);
  tvk::unionfindmerge(uf, 0, 3);
  double work = 1;
  auto groups = comps(1, &work);
  EXPECT_EQ(groups, (std::vector<std::set<int>>{{0, 3}, {1}, {2}, {4}}));
  EXPECT_EQ(begins, (std::vector<int>{0, 2, 3, 4, 5}));
  // The charge is added to the caller's total: 1 from before, plus 4 units for each of the 5
  // elements.
  EXPECT_EQ(work, 1 + 4 * 5);
  EXPECT_EQ(tvk::unionfindcount(uf), 5);  // the list now names every element
}

// Elements 0, 1, 3, 4 and 6 took part in no merge and must not appear. The groups come out by
// root, 5 before 8.
TEST_F(UnionFindTest, TouchedComponentsOnly) {
  make(10, true);
  tvk::unionfindmerge(uf, 2, 7);
  tvk::unionfindmerge(uf, 5, 7);  // root 2 goes under 5
  tvk::unionfindmerge(uf, 8, 9);
  double work = 0;
  auto groups = comps(0, &work);
  EXPECT_EQ(groups, (std::vector<std::set<int>>{{2, 5, 7}, {8, 9}}));
  EXPECT_EQ(begins, (std::vector<int>{0, 3, 5}));
  EXPECT_EQ(work, 4 * 5);
  std::vector<int> list = touchedlist();
  // Sorted so that the check does not depend on the order of the list.
  std::sort(list.begin(), list.end());
  EXPECT_EQ(list, (std::vector<int>{2, 5, 7, 8, 9}));
}

// Five elements were touched, at 2 units each, and element 3 was not. The loop still covers all
// six to show that each is its own root again.
TEST_F(UnionFindTest, ResetRestoresSingletonsAndChargesTouched) {
  make(6, true);
  tvk::unionfindmerge(uf, 0, 1);
  tvk::unionfindmerge(uf, 4, 1);
  tvk::unionfindmerge(uf, 5, 2);
  ASSERT_EQ(tvk::unionfindcount(uf), 5);
  double work = 0;
  tvk::unionfindreset(uf, &work);
  EXPECT_EQ(work, 10);
  EXPECT_EQ(tvk::unionfindcount(uf), 0);
  for (int x = 0; x < 6; x++) {
    EXPECT_EQ(uf->parent[x], 0);
    EXPECT_EQ(tvk::unionfindroot(uf, x), x);
  }
  EXPECT_TRUE(comps(0).empty());
}

TEST_F(UnionFindTest, WithoutListRootsStayUnmarked) {
  int parent[4] = {0, 0, 0, 0};
  ASSERT_EQ(tvk::unionfindnew(env, &uf, 4, parent, nullptr), 0);
  touched.resize(4);  // sizes the component arrays only
  tvk::unionfindmerge(uf, 3, 1);
  EXPECT_EQ(parent[3], 0);
  // The entry holds the parent plus one, so 4 means parent 3.
  EXPECT_EQ(parent[1], 4);
  EXPECT_EQ(tvk::unionfindroot(uf, 1), 3);
  EXPECT_EQ(tvk::unionfindcount(uf), 0);
  EXPECT_TRUE(comps(0).empty());
  // Ordered by root, not by smallest member: {1, 3} has root 3 and therefore follows {2}.
  EXPECT_EQ(comps(1), (std::vector<std::set<int>>{{0}, {2}, {1, 3}}));
  EXPECT_EQ(begins, (std::vector<int>{0, 1, 2, 4}));
  double work = 0;
  tvk::unionfindreset(uf, &work);  // nothing recorded: every entry is cleared
  // 2 units for each of the 4 entries.
  EXPECT_EQ(work, 8);
  EXPECT_EQ(tvk::unionfindroot(uf, 1), 1);
  tvk::unionfindfree(env, &uf);  // the borrowed array stays with its owner
  EXPECT_EQ(parent[1], 0);
}

// Random merges against a plain relabelling of the same pairs.
TEST_F(UnionFindTest, MatchesRelabellingOnRandomMerges) {
  const int n = 300;
  make(n, true);
  // The fixed seed makes the same merges come up in each run.
  std::mt19937 rng(12345);
  std::vector<int> label(n);
  // The structure is reused across rounds, so a reset that missed an entry would spoil the next
  // comparison.
  for (int round = 0; round < 3; round++) {
    for (int x = 0; x < n; x++) label[x] = x;
    for (int k = 0; k < 120; k++) {
      int a = static_cast<int>(rng() % n), b = static_cast<int>(rng() % n);
      tvk::unionfindmerge(uf, a, b);
      // Both labels are copied first, because the loop overwrites label[b] itself.
      int from = label[b], to = label[a];
      for (int &l : label)
        if (l == from) l = to;
    }
    for (int x = 0; x < n; x++)
      for (int y = x + 1; y < n; y += 7)
        ASSERT_EQ(tvk::unionfindroot(uf, x) == tvk::unionfindroot(uf, y), label[x] == label[y]);
    std::vector<std::set<int>> groups = comps(1);
    Groups expected;
    for (int x = 0; x < n; x++) {
      std::set<int> g;
      for (int y = 0; y < n; y++)
        if (label[y] == label[x]) g.insert(y);
      expected.insert(g);
    }
    // Compared as a set of sets, which ignores order; the rising order of the roots is checked
    // separately below.
    EXPECT_EQ(Groups(groups.begin(), groups.end()), expected);
    for (size_t k = 1; k < groups.size(); k++)
      EXPECT_LT(tvk::unionfindroot(uf, *groups[k - 1].begin()), tvk::unionfindroot(uf, *groups[k].begin()));
    tvk::unionfindreset(uf, nullptr);
    for (int x = 0; x < n; x++) ASSERT_EQ(uf->parent[x], 0);
  }
}

TEST_F(UnionFindTest, FailedCreationLeavesNothing) {
  for (int64_t budget : {0, 4096}) {  // the record, then the parent array fails
    allowonly(budget);
    // A non-null junk pointer shows that the failing call itself stores null.
    uf = reinterpret_cast<tvk::UnionFind *>(this);
    EXPECT_EQ(tvk::unionfindnew(env, &uf, 100000, nullptr, nullptr), TVK_ERROR_OUT_OF_MEMORY);
    EXPECT_EQ(uf, nullptr);
    allowallocations();
    EXPECT_EQ(booked(), 0);
  }
  // Zero elements are allowed and need no parent array.
  ASSERT_EQ(tvk::unionfindnew(env, &uf, 0, nullptr, nullptr), 0);
  EXPECT_EQ(uf->parent, nullptr);
}

}  // namespace
