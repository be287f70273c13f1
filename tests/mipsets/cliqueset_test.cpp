// The clique table: cliques found in set-packing and knapsack-like rows,
// stored once, queried by literal, and the substitutions that two-literal
// cliques reveal.
#include <gtest/gtest.h>

#include <vector>

#include "../mip/mipfixture.h"
#include "env/miprows.h"
#include "mipsets/mipsets.h"

using namespace tvk;

struct CliqueTest : MipTest {
  MipWork *w = nullptr;
  CliqueTable *t = nullptr;
  void TearDown() override { MipTest::TearDown(); }
  // Ten binaries and the rows below; the record owns the table.
  void build() {
    const int n = 10;
    std::vector<double> a(5 * n, 0.0);
    auto set = [&](int i, int j, double v) { a[static_cast<size_t>(i) * n + j] = v; };
    set(0, 0, 1), set(0, 1, 1), set(0, 2, 1);                  // x0 + x1 + x2 <= 1
    set(1, 0, 1), set(1, 3, -1);                               // x0 <= x3
    set(2, 4, 3), set(2, 5, 2), set(2, 6, 2), set(2, 7, 1);    // 3x4 + 2x5 + 2x6 + x7 <= 4
    set(3, 5, 1), set(3, 6, 1);                                // x5 + x6 <= 1.5
    set(4, 0, 1), set(4, 1, 1), set(4, 9, 1);                  // x0 + x1 + x9 <= 2
    w = record(load(5, n, a, "<<<<<", {1, 0, 4, 1.5, 2}, {}, std::vector<double>(n, 0), std::vector<double>(n, 1),
                    "BBBBBBBBBB"));
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(newboundset(w, nullptr), 0);
    ASSERT_EQ(newcliquetable(&w->cliques, w, 5, 1000), 0);
    t = w->cliques;
  }
};

TEST_F(CliqueTest, ExtractsTheCliquesOfSetPackingAndKnapsackRows) {
  build();
  ASSERT_EQ(extractcliques(t, w, nullptr), 0);
  // {x0, x1, x2}, {x0, not x3}, {x4, x5}, {x4, x6}, {x5, x6}.
  EXPECT_EQ(t->count, 5);
  EXPECT_GE(incommonclique(t, 0, 1, nullptr), 0);
  EXPECT_GE(incommonclique(t, 1, 2, nullptr), 0);
  EXPECT_GE(incommonclique(t, 0, ~3, nullptr), 0);
  EXPECT_EQ(incommonclique(t, 0, 3, nullptr), -1);
  EXPECT_GE(incommonclique(t, 4, 5, nullptr), 0);
  EXPECT_GE(incommonclique(t, 4, 6, nullptr), 0);
  EXPECT_GE(incommonclique(t, 5, 6, nullptr), 0);
  EXPECT_EQ(incommonclique(t, 5, 7, nullptr), -1);
  EXPECT_EQ(incommonclique(t, 4, 7, nullptr), -1);
  EXPECT_EQ(incommonclique(t, 8, 0, nullptr), -1);  // x8 lies in no clique
  EXPECT_EQ(incommonclique(t, 9, 0, nullptr), -1);  // x0 + x1 + x9 <= 2 packs nothing
  int pos, neg;
  getcliquecounts(t, 0, &pos, &neg);
  EXPECT_EQ(pos, 2);
  EXPECT_EQ(neg, 0);
  getcliquecounts(t, 3, &pos, &neg);
  EXPECT_EQ(pos, 0);
  EXPECT_EQ(neg, 1);
}

TEST_F(CliqueTest, StoresEachCliqueOnceWhateverTheLiteralOrder) {
  build();
  int32_t c1[3] = {2, ~5, 7}, c2[3] = {7, 2, ~5}, c3[2] = {2, 7}, c4[1] = {3};
  ASSERT_EQ(addclique(E(w), t, w, 3, c1, 0), 0);
  ASSERT_EQ(addclique(E(w), t, w, 3, c2, 0), 0);
  EXPECT_EQ(t->count, 1);
  EXPECT_EQ(t->entries, 3);
  ASSERT_EQ(addclique(E(w), t, w, 2, c3, 0), 0);
  ASSERT_EQ(addclique(E(w), t, w, 1, c4, 0), 0);
  EXPECT_EQ(t->count, 2);
  // Literals of a clique are kept ascending, complements first.
  EXPECT_EQ(t->lits[t->start[0]], ~5);
  // The newest clique heads the literal's list.
  EXPECT_EQ(incommonclique(t, 2, 7, nullptr), 1);
  EXPECT_EQ(incommonclique(t, ~5, 7, nullptr), 0);
}

TEST_F(CliqueTest, TwoLiteralCliquesWhoseComplementsShareACliqueRevealSubstitutions) {
  build();
  struct Case {
    int32_t have[2];  // clique already stored
    int32_t x, y;     // new two-literal clique
    int found, column, other;
    double scale, offset;
  } cases[] = {
      {{~0, ~1}, 0, 1, 1, 0, 1, -1, 1},   // x0 + x1 = 1
      {{~2, 3}, 2, ~3, 1, 2, 3, 1, 0},    // x2 = x3
      {{4, ~5}, ~4, 5, 1, 4, 5, 1, 0},    // x4 = x5
      {{6, 7}, ~6, ~7, 1, 6, 7, -1, 1},   // x6 = 1 - x7
      {{~8, ~9}, 8, ~9, 0, 0, 0, 0, 0},   // complements ~8 and 9 share nothing
  };
  for (const Case &c : cases) {
    ASSERT_EQ(addclique(E(w), t, w, 2, c.have, 0), 0);
    int col = -1, other = -1;
    double scale = 0, offset = 0;
    EXPECT_EQ(findcliquesubst(t, c.x, c.y, &col, &scale, &other, &offset), c.found);
    if (!c.found) continue;
    EXPECT_EQ(col, c.column);
    EXPECT_EQ(other, c.other);
    EXPECT_EQ(scale, c.scale);
    EXPECT_EQ(offset, c.offset);
  }
  // The marks are left clear.
  for (int k = 0; k < t->cap; k++) ASSERT_EQ(t->marks[k], 0);
}

TEST_F(CliqueTest, RowRangeNeedsConflictingNeighbours) {
  const char types[4] = {'C', 'B', 'B', 'B'};
  double lb[4] = {0, 0, 0, 0}, ub[4] = {1, 1, 1, 1};
  int32_t cols[4] = {0, 1, 2, 3};
  double vals[4] = {1, 2, 1.5, 1};
  int f, e, x;
  // 2 + 1.5 falls short of the slack 4 + 1e-4: no clique.
  rowcliquerange(types, lb, ub, 4, cols, vals, 3, &f, 4.0, 1.0, &e, &x, nullptr);
  EXPECT_LE(e - f, 1);
  // With rhs 3 the first two binaries conflict and the last does not.
  rowcliquerange(types, lb, ub, 4, cols, vals, 3, &f, 3.0, 1.0, &e, &x, nullptr);
  EXPECT_EQ(f, 1);
  EXPECT_EQ(e, 3);
  EXPECT_EQ(x, 3);
}

TEST_F(CliqueTest, EntryLimitFollowsTheCliqueCutLevel) {
  build();
  EXPECT_EQ(t->limit, 1000);
  EXPECT_EQ(cliquetablefull(t), 0);
  CliqueTable *big = nullptr;
  w->levels[LVL_CLIQUE] = 2;
  ASSERT_EQ(newcliquetable(&big, w, 5, 5000000), 0);
  EXPECT_EQ(big->limit, 2000000000);
  freecliquetable(E(w), &big);
  EXPECT_EQ(big, nullptr);
}

TEST_F(CliqueTest, MarksAndNeighboursFollowTheLiteralsCliques) {
  build();
  int32_t c1[3] = {0, 1, ~2}, c2[2] = {~0, 3}, c3[2] = {4, 5};
  ASSERT_EQ(addclique(E(w), t, w, 3, c1, 0), 0);
  ASSERT_EQ(addclique(E(w), t, w, 2, c2, 0), 0);
  ASSERT_EQ(addclique(E(w), t, w, 2, c3, 0), 0);
  std::vector<int32_t> marks(static_cast<size_t>(t->cap) + 1, 0);
  double work = 0;
  markvarcliques(t, 0, 7, 1, 1, marks.data(), &work);
  EXPECT_EQ(marks[0], 7);
  EXPECT_EQ(marks[1], -7);
  EXPECT_EQ(marks[2], 0);
  EXPECT_EQ(work, 6.0);
  int pol, side;
  EXPECT_EQ(findmarkedclique(t, marks.data(), 1, 1, 1, &pol, &side, nullptr), 1);
  EXPECT_EQ(pol, 0);
  EXPECT_EQ(side, 0);
  EXPECT_EQ(findmarkedclique(t, marks.data(), 3, 1, 1, &pol, &side, nullptr), 1);
  EXPECT_EQ(pol, 1);
  EXPECT_EQ(side, 0);
  EXPECT_EQ(findmarkedclique(t, marks.data(), 4, 1, 1, &pol, &side, nullptr), 0);
  EXPECT_EQ(pol, -1);
  EXPECT_EQ(side, -1);
  std::vector<int32_t> colmarks(10, 0), list(10, -1);
  int count = 0;
  collectcliquenbrs(t, 0, 1, 1, &count, list.data(), colmarks.data(), nullptr);
  ASSERT_EQ(count, 3);
  EXPECT_EQ(colmarks[1], 1);
  EXPECT_EQ(colmarks[2], 2);
  EXPECT_EQ(colmarks[3], 3);
  EXPECT_EQ(colmarks[4], 0);
}
