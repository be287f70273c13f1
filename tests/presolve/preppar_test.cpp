// The parallel rows and columns engine on hand-made working models: what
// forms a class (equal patterns and normalised keys are not enough), how a
// large class is swept, the range split's classes of two, and the range
// count it leaves for the presolved model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "env/env.h"
#include "presolve/prepmodel.h"
#include "presolve/prepred.h"
#include "presolve/prepstruct.h"
#include "reduceone.h"

namespace {

using tvktest::HandLp;

struct PrepPar : tvktest::OneReduction {
  tvk::PresolveModel *pm = nullptr;
  tvk::Env *e = nullptr;
  void build(const HandLp &lp) {
    if (pm) tvk::freepresolvemodel(e, &pm);
    TVKmodel *m = load(lp);
    ASSERT_EQ(TVKupdatemodel(m), 0);
    e = tvktest::internal(m)->env;
    ASSERT_EQ(tvk::buildpresolvemodel(tvktest::internal(m), nullptr, 0, &counter, &pm), 0);
    tvk::prepcomputeactivityarr(pm, e, 0, nullptr);
  }
  void TearDown() override {
    if (pm) tvk::freepresolvemodel(e, &pm);
    OneReduction::TearDown();
  }
  int livecount() const {
    int k = 0;
    for (int r = 0; r < pm->nrows; r++) k += pm->rowcnt[r] >= 0;
    return k;
  }
};

// Rows over two columns in [0, 3]; each row as (a0, a1, sense, side).
struct Row {
  double a0, a1;
  char sense;
  double side;
};

HandLp rowsover(const std::vector<Row> &rows) {
  HandLp lp;
  lp.m = static_cast<int>(rows.size());
  lp.n = 2;
  for (const Row &r : rows) {
    lp.a.push_back(r.a0);
    lp.a.push_back(r.a1);
    lp.sense.push_back(r.sense);
    lp.rhs.push_back(r.side);
  }
  lp.lb = {0, 0};
  lp.ub = {3, 3};
  lp.obj = {1, 1};
  return lp;
}

TEST_F(PrepPar, EqualPatternsAndKeysThatAreNotParallelStaySeparate) {
  // x - y and x + y share the pattern and the normalised key (1.5); read as
  // parallel, x + y <= 5 would make x - y <= 1 look redundant.
  build(rowsover({{1, -1, '<', 1}, {1, 1, '<', 5}}));
  ASSERT_EQ(tvk::prepparallel(pm, e, nullptr, 0, 0, 0), 0);
  EXPECT_EQ(pm->nrowsdel, 0);
  // And x - y <= 1 beside -x - y <= -5 is no contradiction.
  build(rowsover({{1, -1, '<', 1}, {-1, -1, '<', -5}}));
  EXPECT_EQ(tvk::prepparallel(pm, e, nullptr, 0, 0, 0), 0);
  EXPECT_EQ(pm->nrowsdel, 0);
}

TEST_F(PrepPar, ALargeClassKeepsOnlyItsTightestRow) {
  // Seven multiples of x + 2y <= s: the tightest per unit of x + 2y is 3.
  std::vector<Row> rows;
  double f[] = {1, 2, 0.5, 3, 1.5, 4, 0.25};
  double side[] = {5, 4, 6, 3, 7, 8, 5.5};  // per unit of x + 2y
  for (int k = 0; k < 7; k++) rows.push_back({f[k], 2 * f[k], '<', f[k] * side[k]});
  build(rowsover(rows));
  ASSERT_EQ(tvk::prepparallel(pm, e, nullptr, 0, 0, 0), 0);
  EXPECT_EQ(pm->nrowsdel, 6);
  EXPECT_EQ(livecount(), 1);
  EXPECT_GE(pm->rowcnt[3], 0);
}

TEST_F(PrepPar, ParallelPairsAmongHundredsOfRowsAreAllFound) {
  // 150 kinds of row c x_u + x_v <= s, each written twice, the copies 150
  // rows apart and with different sides; the pairs meet only when the
  // sorts by pattern and by normalised key bring them together. With one
  // pattern for all (u = 0, v = 1) a single run of 300 rows is sorted by
  // its keys; with patterns from ten columns the runs are short and the
  // pattern sort does the work.
  for (bool onepattern : {true, false}) {
    const int kinds = 150, n = 20;
    HandLp lp;
    lp.m = 2 * kinds;
    lp.n = n;
    lp.a.assign(static_cast<size_t>(lp.m) * n, 0.0);
    for (int k = 0; k < lp.m; k++) {
      int t = k % kinds;
      int u = onepattern ? 0 : t % 10, v = onepattern ? 1 : 10 + t % 7;
      lp.a[static_cast<size_t>(k) * n + u] = 2.0 + t / 150.0;
      lp.a[static_cast<size_t>(k) * n + v] = 1.0;
      lp.sense.push_back('<');
      lp.rhs.push_back(10.0 + k / 10.0);
    }
    lp.lb.assign(n, 0.0);
    lp.ub.assign(n, 100.0);
    lp.obj.assign(n, 1.0);
    build(lp);
    ASSERT_EQ(tvk::prepparallel(pm, e, nullptr, 0, 0, 0), 0);
    EXPECT_EQ(pm->nrowsdel, kinds) << onepattern;
    // Of each pair the row with the smaller side, the first, stays.
    for (int k = 0; k < lp.m; k++) EXPECT_EQ(pm->rowcnt[k] >= 0, k < kinds) << onepattern << " row " << k;
  }
}

TEST_F(PrepPar, AnEquationInALargeClassIsTheRowThatStays) {
  // Seven multiples of x + 2y, one of them the equation x + 2y = 3 and the
  // others inequalities it satisfies, in both directions.
  std::vector<Row> rows = {{1, 2, '<', 3},       {2, 4, '>', 4}, {-0.5, -1, '<', -0.5}, {3, 6, '<', 18},
                           {-1.5, -3, '=', -4.5}, {4, 8, '<', 32}, {0.25, 0.5, '>', 0.125}};
  build(rowsover(rows));
  ASSERT_EQ(tvk::prepparallel(pm, e, nullptr, 0, 0, 0), 0);
  EXPECT_EQ(pm->nrowsdel, 6);
  EXPECT_GE(pm->rowcnt[4], 0);
  EXPECT_EQ(pm->sense[4], '=');
}

// More items of one pattern than a byte counts: the engine must still see
// them as a class and not as items alone. Rows: 257 copies of x + y with
// sides from 5.98 down to 0.86 (x and y in [0, 3], so that none is
// redundant on its own), of which the tightest stays. Columns: 257 equal
// columns with equal costs, which become one; the implied-bound stamps
// the merges keep leave the model's zero array as they found it.
TEST_F(PrepPar, ClassesOfHundredsAreFoundWhole) {
  constexpr int N = 257;
  std::vector<Row> rows;
  for (int i = 0; i < N; i++) rows.push_back({1, 1, '<', 6.0 - 0.02 * (i + 1)});
  build(rowsover(rows));
  ASSERT_EQ(tvk::prepparallel(pm, e, nullptr, 0, 0, 0), 0);
  EXPECT_EQ(livecount(), 1);
  EXPECT_GE(pm->rowcnt[N - 1], 0);
  HandLp lp;
  lp.m = 2;
  lp.n = N;
  for (int i = 0; i < 2; i++)
    for (int j = 0; j < N; j++) lp.a.push_back(i == 0 ? 1 : 2);
  lp.sense = "<>";
  lp.rhs = {1000, -1000};
  lp.lb.assign(N, 0.0);
  lp.ub.assign(N, 1.0);
  lp.obj.assign(N, 1.0);
  build(lp);
  ASSERT_EQ(tvk::prepparallel(pm, e, nullptr, 1, 0, 0), 0);
  EXPECT_EQ(pm->ncolsdel, N - 1);
  int kept = -1;
  for (int j = 0; j < N; j++)
    if (pm->colcnt[j] >= 0) kept = j;
  ASSERT_GE(kept, 0);
  EXPECT_EQ(pm->ub[kept], N);
  for (int j = 0; j <= N; j++) ASSERT_EQ(pm->zero8[j], 0) << j;
}

TEST_F(PrepPar, TheRangeSplitTakesClassesOfTwoOnly) {
  // Three multiples of x + y: the split leaves them alone.
  build(rowsover({{1, 1, '<', 5}, {-1, -1, '<', -3}, {2, 2, '<', 11}}));
  ASSERT_EQ(tvk::prepparallel(pm, e, nullptr, 2, 0, 0), 0);
  EXPECT_EQ(pm->nsplit, 0);
  EXPECT_EQ(pm->nrowsdel, 0);
}

TEST_F(PrepPar, TheRowModeCountsTheRangesThatTheSplitThenMakes) {
  // Two genuine ranges, 1 <= x + y <= 5 and 1 <= x - 2y <= 2.
  build(rowsover({{1, 1, '<', 5}, {-1, -1, '<', -1}, {1, -2, '<', 2}, {-2, 4, '<', -2}}));
  ASSERT_EQ(tvk::prepparallel(pm, e, nullptr, 0, 0, 0), 0);
  EXPECT_EQ(pm->nrowsdel, 0);
  EXPECT_EQ(pm->nsplit, 2);
  // A second row pass keeps the larger count.
  ASSERT_EQ(tvk::prepparallel(pm, e, nullptr, 0, 0, 0), 0);
  EXPECT_EQ(pm->nsplit, 2);
  ASSERT_EQ(tvk::prepparallel(pm, e, nullptr, 2, 0, 0), 0);
  ASSERT_EQ(pm->nsplit, 2);
  EXPECT_EQ(pm->nrowsdel, 2);
  for (int t = 0; t < 2; t++) {
    int r = pm->splitrow[t];
    EXPECT_EQ(pm->sense[r], '=');
    // The lower side in the kept row's own scale.
    double low = r == 0 ? 1 : r == 1 ? -5 : r == 2 ? 1 : -4;
    EXPECT_DOUBLE_EQ(pm->splitlow[t], low) << r;
  }
}

TEST_F(PrepPar, ThreeEqualColumnsWithEqualCostsBecomeOne) {
  HandLp lp;
  lp.m = 2;
  lp.n = 4;
  lp.a = {1, 1, 1, 1, 2, 2, 2, -1};
  lp.sense = "<>";
  lp.rhs = {10, -10};
  lp.lb = {0, -1, 0, 0};
  lp.ub = {1, 2, 4, 5};
  lp.obj = {1, 1, 1, 0};
  build(lp);
  ASSERT_EQ(tvk::prepparallel(pm, e, nullptr, 1, 0, 0), 0);
  EXPECT_EQ(pm->ncolsdel, 2);
  int kept = -1;
  for (int j = 0; j < 3; j++)
    if (pm->colcnt[j] >= 0) kept = j;
  ASSERT_GE(kept, 0);
  EXPECT_EQ(pm->lb[kept], -1.0);
  EXPECT_EQ(pm->ub[kept], 7.0);
}

TEST_F(PrepPar, ParallelRowsWhoseEntriesComeInAnotherOrderAreStillFound) {
  // The pattern hash sums 1/(k+1) in storage order, so a parallel copy of
  // a row stored in reverse can hash a few units in the last place away:
  // find an index set whose two sums lie in different 2e-13 bins, which
  // the engine must still bring together beside rows of other patterns.
  const int n = 40, len = 8;
  std::vector<int> pick;
  uint64_t seed = 12345;
  auto next = [&] {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<int>((seed >> 33) % n);
  };
  for (int trial = 0; trial < 200000 && pick.empty(); trial++) {
    std::vector<bool> in(n, false);
    std::vector<int> set;
    while (static_cast<int>(set.size()) < len) {
      int k = next();
      if (!in[k]) in[k] = true, set.push_back(k);
    }
    std::sort(set.begin(), set.end());
    double up = 0, down = 0;
    for (int t = 0; t < len; t++) up += 1.0 / (set[t] + 1.0);
    for (int t = len - 1; t >= 0; t--) down += 1.0 / (set[t] + 1.0);
    if (std::floor(up / 2e-13) != std::floor(down / 2e-13)) pick = set;
  }
  ASSERT_FALSE(pick.empty());
  HandLp lp;
  lp.n = n;
  lp.m = 2 + n - 1;
  lp.a.assign(static_cast<size_t>(lp.m) * n, 0.0);
  for (int t = 0; t < len; t++) {
    lp.a[pick[t]] = 1.0 + t / 8.0;          // row 0: <= 5
    lp.a[n + pick[t]] = 2.0 * (1.0 + t / 8.0);  // row 1: its double, <= 20, implied
  }
  lp.rhs = {5, 20};
  lp.sense = "<<";
  for (int k = 0; k + 1 < n; k++) {  // rows of other patterns: x_k + x_k+1 <= 4
    lp.a[static_cast<size_t>(2 + k) * n + k] = 1.0;
    lp.a[static_cast<size_t>(2 + k) * n + k + 1] = 1.0;
    lp.rhs.push_back(4);
    lp.sense.push_back('<');
  }
  lp.lb.assign(n, 0.0);
  lp.ub.assign(n, 3.0);
  lp.obj.assign(n, 1.0);
  build(lp);
  // Row 1 in reverse storage order.
  int64_t b = pm->rowbeg[1], e1 = b + pm->rowlen[1] - 1;
  ASSERT_EQ(pm->rowlen[1], len);
  for (int64_t p = b, q = e1; p < q; p++, q--) {
    std::swap(pm->rowind[p], pm->rowind[q]);
    std::swap(pm->rowval[p], pm->rowval[q]);
  }
  ASSERT_EQ(tvk::prepparallel(pm, e, nullptr, 0, 0, 0), 0);
  EXPECT_EQ(pm->nrowsdel, 1);
  EXPECT_LT(pm->rowcnt[1], 0);
  EXPECT_GE(pm->rowcnt[0], 0);
}

// Reverses the storage order of row r's entries (as a copy written in
// another order would list them).
void reverserow(tvk::PresolveModel *pm, int r) {
  for (int64_t p = pm->rowbeg[r], q = p + pm->rowlen[r] - 1; p < q; p++, q--) {
    std::swap(pm->rowind[p], pm->rowind[q]);
    std::swap(pm->rowval[p], pm->rowval[q]);
  }
}

void reversecolumn(tvk::PresolveModel *pm, int j) {
  for (int64_t p = pm->colbeg[j], q = p + pm->collen[j] - 1; p < q; p++, q--) {
    std::swap(pm->colind[p], pm->colind[q]);
    std::swap(pm->colval[p], pm->colval[q]);
  }
}

TEST_F(PrepPar, RowsAreParallelWhateverOrderTheirEntriesAreStoredIn) {
  // Row 0 is (1, 2, 3, 4) <= 10, row 1 the given row <= 40: when they are
  // parallel the looser row 1 goes. The comparison walks two rows stored
  // in the same order side by side and scatters them otherwise; both must
  // see the same rows as parallel, skip the entries of a column that is
  // gone, and treat scales above 1000 alike.
  struct Case {
    const char *what;
    std::vector<double> row0, row1;
    bool reversed;   // row 1 stored in reverse order
    bool deadlast;   // column 3 fixed at 0 and gone before the call
    bool parallel;
  };
  const std::vector<double> base = {1, 2, 3, 4};
  const Case cases[] = {
      {"double", base, {2, 4, 6, 8}, false, false, true},
      {"double, reversed", base, {2, 4, 6, 8}, true, false, true},
      {"last differs", base, {2, 4, 6, 8.5}, false, false, false},
      {"last differs, reversed", base, {2, 4, 6, 8.5}, true, false, false},
      {"first differs", base, {2.5, 4, 6, 8}, false, false, false},
      {"first differs, reversed", base, {2.5, 4, 6, 8}, true, false, false},
      {"within tolerance", base, {2, 4, 6, 8 + 1e-12}, false, false, true},
      {"differs in a gone column", base, {2, 4, 6, 9}, false, true, true},
      {"differs in a gone column, reversed", base, {2, 4, 6, 9}, true, true, true},
      {"large scales", {1000, 2000, 3000, 4000}, {3000, 6000, 9000, 12000}, false, false, true},
      {"large scales, reversed", {1000, 2000, 3000, 4000}, {3000, 6000, 9000, 12000}, true, false, true},
      {"large scales, last differs", {1000, 2000, 3000, 4000}, {3000, 6000, 9000, 12001}, false, false, false},
  };
  for (const Case &c : cases) {
    HandLp lp;
    lp.m = 2;
    lp.n = 4;
    lp.a = c.row0;
    lp.a.insert(lp.a.end(), c.row1.begin(), c.row1.end());
    lp.sense = "<<";
    double unit = c.row0[0];
    lp.rhs = {10 * unit, 40 * unit};
    lp.lb.assign(4, 0.0);
    lp.ub.assign(4, 10.0);
    lp.obj.assign(4, -1.0);
    build(lp);
    if (c.deadlast) {
      ASSERT_EQ(tvk::prepfixcolarr(e, pm, 3, 1, 0.0, 1e30), 0) << c.what;
    }
    if (c.reversed) reverserow(pm, 1);
    ASSERT_EQ(tvk::prepparallel(pm, e, nullptr, 0, 0, 0), 0) << c.what;
    EXPECT_EQ(pm->nrowsdel, c.parallel ? 1 : 0) << c.what;
    EXPECT_GE(pm->rowcnt[0], 0) << c.what;
  }
}

TEST_F(PrepPar, ColumnsAreParallelWhateverOrderTheirEntriesAreStoredIn) {
  // Columns (1, 2, 3) and (2, 4, c) with costs 1 and 2 and equal bounds:
  // parallel, and merged, when c is 6 or when row 2 is gone.
  struct Case {
    double c;
    bool reversed, deadrow, parallel;
  };
  const Case cases[] = {
      {6, false, false, true}, {6, true, false, true},  {7, false, false, false},
      {7, true, false, false}, {7, false, true, true},  {7, true, true, true},
  };
  for (const Case &c : cases) {
    HandLp lp;
    lp.m = 3;
    lp.n = 2;
    lp.a = {1, 2, 2, 4, 3, c.c};
    lp.sense = "<<<";
    lp.rhs = {10, 20, 30};
    lp.lb = {0, 0};
    lp.ub = {1, 1};
    lp.obj = {1, 2};
    build(lp);
    if (c.deadrow) tvk::prepremoverowarr(pm, 2);
    if (c.reversed) reversecolumn(pm, 1);
    ASSERT_EQ(tvk::prepparallel(pm, e, nullptr, 1, 0, 0), 0) << c.c << c.reversed << c.deadrow;
    EXPECT_EQ(pm->ncolsdel, c.parallel ? 1 : 0) << c.c << c.reversed << c.deadrow;
  }
}

TEST_F(PrepPar, ClassesFormAlikeWhenStorageOrdersAreMixed) {
  // Two kinds of row over columns 0 to 2 that share the pattern and the
  // normalised key 1.0833... (0.5 + 0.5/2 + 1/3 against 0.3 + 0.9/2 +
  // 1/3) yet are not parallel, five multiples of each, interleaved, some
  // stored in reverse: the sort of the sub-run mixes comparisons of rows
  // stored alike, of one kind and of both, with comparisons of rows stored
  // differently, and the two must order the kinds alike for each kind to
  // come together. Of each kind the row with the smallest side per unit,
  // the first, stays.
  const double kinds[2][3] = {{0.5, 0.5, 1}, {0.3, 0.9, 1}};
  const double mult[5] = {1, 2, 0.5, 3, 1.5};
  const char *orders[] = {"nnnnnnnnnn", "nrnrnrnrnr", "nnrrnnrrnn", "rrrrrnnnnn", "nrrnrnnrrn", "rnnnnnnnnr"};
  for (const char *order : orders) {
    HandLp lp;
    lp.m = 10;
    lp.n = 3;
    for (int r = 0; r < 10; r++) {
      int kind = r % 2;
      double f = mult[r / 2];
      for (int k = 0; k < 3; k++) lp.a.push_back(f * kinds[kind][k]);
      lp.sense.push_back('<');
      lp.rhs.push_back(f * (4 + r / 2));
    }
    lp.lb.assign(3, 0.0);
    lp.ub.assign(3, 10.0);
    lp.obj.assign(3, -1.0);
    build(lp);
    for (int r = 0; r < 10; r++)
      if (order[r] == 'r') reverserow(pm, r);
    ASSERT_EQ(tvk::prepparallel(pm, e, nullptr, 0, 0, 0), 0) << order;
    EXPECT_EQ(pm->nrowsdel, 8) << order;
    EXPECT_GE(pm->rowcnt[0], 0) << order;
    EXPECT_GE(pm->rowcnt[1], 0) << order;
  }
}


TEST_F(PrepPar, PatternsWhoseHashesNearlyAgreeDoNotHideParallelPairs) {
  // 64 groups of four rows over columns a..a+4: X = x_(a+1) + 2 x_(a+3),
  // Y = x_a + 3 x_(a+4), then 2X and 3Y. The pattern of Y hashes to a value
  // a relative 1e-4 above that of X, so the sort of the 256 hashes must
  // order them by their full value and not only by their leading digits:
  // left in the order X, Y, 2X, 3Y, X would stand alone before Y and its
  // pair would never meet.
  const int groups = 64, first = 200;
  HandLp lp;
  lp.m = 4 * groups;
  lp.n = first + groups + 5;
  lp.a.assign(static_cast<size_t>(lp.m) * lp.n, 0.0);
  auto put = [&](int row, int col, double v) { lp.a[static_cast<size_t>(row) * lp.n + col] = v; };
  for (int g = 0; g < groups; g++) {
    int a = first + g, r = 4 * g;
    put(r, a + 1, 1), put(r, a + 3, 2);
    put(r + 1, a, 1), put(r + 1, a + 4, 3);
    put(r + 2, a + 1, 2), put(r + 2, a + 3, 4);
    put(r + 3, a, 3), put(r + 3, a + 4, 9);
    for (double side : {10.0, 10.0, 30.0, 60.0}) {
      lp.sense.push_back('<');
      lp.rhs.push_back(side);
    }
  }
  lp.lb.assign(lp.n, 0.0);
  lp.ub.assign(lp.n, 10.0);
  lp.obj.assign(lp.n, 1.0);
  build(lp);
  ASSERT_EQ(tvk::prepparallel(pm, e, nullptr, 0, 0, 0), 0);
  EXPECT_EQ(pm->nrowsdel, 2 * groups);
  // X (10 per unit) is tighter than 2X (15), Y (10) than 3Y (20).
  for (int k = 0; k < lp.m; k++) EXPECT_EQ(pm->rowcnt[k] >= 0, k % 4 < 2) << "row " << k;
}

}  // namespace
