/*
 * Checks a set of sparse rows in which positions without an entry read as a shared default. One
 * row at a time can be expanded into a dense vector that is lent out and edited in place. The
 * tests store rows through setrow, edit them through the pointer from open and compare what row
 * reads back, all on the fixture's one set. Edits to a row opened for change reach its sparse form
 * when the set flushes them: on reading, hashing or scattering that row, or on opening another.
 * The counting environment supplies the byte totals and the allocation failures.
 */
#include "runtime/arrayset.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "counting_env.h"
#include "torvek_c.h"

namespace {

using Entries = std::vector<std::pair<int, double>>;
constexpr double DEF = 1.5;

// Ten positions, four rows, default 1.5.
class ArraySetTest : public CountingEnv {
 protected:
  void SetUp() override {
    CountingEnv::SetUp();
    ASSERT_EQ(tvk::arraysetnew(env, &set, 10, 4, DEF), 0);
  }
  // The byte total must be back at zero here, so a test that makes a second set has to free it
  // itself.
  void TearDown() override {
    tvk::arraysetfree(env, &set);
    EXPECT_EQ(set, nullptr);
    EXPECT_EQ(booked(), 0);
    CountingEnv::TearDown();
  }
  // Splits the pairs into the two parallel arrays the call takes, in the order given, so the
  // sorting is left to the set. Both vectors die on return; later reads succeed because the set
  // holds copies.
  int setrow(int row, const Entries &e) {
    std::vector<int> ind;
    std::vector<double> val;
    for (auto &[i, v] : e) {
      ind.push_back(i);
      val.push_back(v);
    }
    return tvk::arraysetsetrow(env, set, row, static_cast<int>(e.size()), ind.data(), val.data());
  }
  Entries row(int r) {
    // With -1 a failed call that leaves the count alone runs neither the loop nor the null checks
    // below, which belong to a row that is truly empty.
    int count = -1;
    int *ind = nullptr;
    double *val = nullptr;
    EXPECT_EQ(tvk::arraysetgetrow(env, set, r, &count, &ind, &val), 0);
    Entries out;
    for (int k = 0; k < count; k++) out.emplace_back(ind[k], val[k]);
    if (count == 0) {
      EXPECT_EQ(ind, nullptr);
      EXPECT_EQ(val, nullptr);
    }
    return out;
  }
  double *open(int r, int forchange) {
    double *d = nullptr;
    EXPECT_EQ(tvk::arraysetopenrow(env, set, r, forchange, &d), 0);
    return d;
  }
  // The call takes the start value and leaves the result in the same variable, so hashes can be
  // chained.
  uint64_t hash(int r, uint64_t start = 0) {
    EXPECT_EQ(tvk::arraysethashrow(env, set, r, &start), 0);
    return start;
  }
  tvk::ArraySet *set = nullptr;
};

TEST_F(ArraySetTest, SetRowSortsCopiesAndCountZeroEmpties) {
  ASSERT_EQ(setrow(1, {{7, 2.0}, {0, -1.0}, {3, 4.0}}), 0);
  EXPECT_EQ(row(1), (Entries{{0, -1.0}, {3, 4.0}, {7, 2.0}}));
  EXPECT_TRUE(row(0).empty());
  ASSERT_EQ(setrow(1, {}), 0);
  EXPECT_TRUE(row(1).empty());
  EXPECT_EQ(tvk::arraysetdefault(set), DEF);
}

TEST_F(ArraySetTest, SetRowRefusesPositionsOutsideTheLength) {
  ASSERT_EQ(setrow(1, {{2, 1.0}}), 0);
  // Position 3 is valid and 10 is one past the last, so the whole call is refused and the old row
  // survives, as the read below shows.
  EXPECT_EQ(setrow(1, {{3, 1.0}, {10, 2.0}}), TVK_ERROR_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(setrow(1, {{-1, 2.0}}), TVK_ERROR_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(setrow(4, {{1, 2.0}}), TVK_ERROR_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(row(1), (Entries{{2, 1.0}}));
  double *d = nullptr;
  EXPECT_EQ(tvk::arraysetopenrow(env, set, -1, 0, &d), TVK_ERROR_INDEX_OUT_OF_RANGE);
}

TEST_F(ArraySetTest, OpenExpandsWithDefaultAndLends) {
  ASSERT_EQ(setrow(2, {{1, 5.0}, {4, 6.0}}), 0);
  double *d = open(2, 0);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(set->lent, 1);
  for (int i = 0; i < 10; i++) EXPECT_EQ(d[i], i == 1 ? 5.0 : i == 4 ? 6.0 : DEF) << i;
  // Points into the lent vector but not at its start, which is what the close compares.
  double *other = set->dense + 1;
  tvk::arraysetcloserow(set, &other);  // not the lent vector: ignored
  EXPECT_EQ(set->lent, 1);
  tvk::arraysetcloserow(set, &d);
  EXPECT_EQ(d, nullptr);
  EXPECT_EQ(set->lent, 0);
}

TEST_F(ArraySetTest, ChangesOfARowOpenedForChangeAreStoredBack) {
  ASSERT_EQ(setrow(2, {{1, 5.0}, {4, 6.0}}), 0);
  double *d = open(2, 1);
  d[4] = DEF;  // back to the default: the entry goes
  // Zero is an ordinary value here because the default is 1.5, so it becomes an entry.
  d[9] = 0.0;
  // Opening another row takes over the dense vector, which forces the changes to row 2 into its
  // sparse form first.
  open(3, 0);
  EXPECT_EQ(row(2), (Entries{{1, 5.0}, {9, 0.0}}));
  EXPECT_TRUE(row(3).empty());
}

TEST_F(ArraySetTest, ChangesOfARowOpenedForReadingAreLost) {
  ASSERT_EQ(setrow(2, {{1, 5.0}}), 0);
  double *d = open(2, 0);
  d[1] = 8.0;
  d[2] = 9.0;
  EXPECT_EQ(row(2), (Entries{{1, 5.0}}));  // reading does not store back
  open(3, 1);
  EXPECT_EQ(row(2), (Entries{{1, 5.0}}));
  d = open(2, 0);
  EXPECT_EQ(d[1], 5.0);
  EXPECT_EQ(d[2], DEF);
}

TEST_F(ArraySetTest, ReadingTheExpandedRowFlushesAndKeepsItDirty) {
  double *d = open(0, 1);
  d[3] = 2.0;
  EXPECT_EQ(row(0), (Entries{{3, 2.0}}));
  d[5] = 3.0;  // still lent and still for change
  EXPECT_EQ(row(0), (Entries{{3, 2.0}, {5, 3.0}}));
  open(0, 0);  // reopening for reading keeps the row dirty
  d[5] = DEF;
  EXPECT_EQ(row(0), (Entries{{3, 2.0}}));
}

TEST_F(ArraySetTest, SettingTheExpandedRowEndsItsExpansion) {
  double *d = open(1, 1);
  d[0] = 4.0;
  // Storing a row replaces it whole, so the pending d[0] = 4.0 is dropped and not merged.
  ASSERT_EQ(setrow(1, {{6, 7.0}}), 0);
  EXPECT_EQ(set->expanded, -1);
  open(2, 0);  // the stale dense vector is not stored back
  EXPECT_EQ(row(1), (Entries{{6, 7.0}}));
  d = open(1, 0);
  EXPECT_EQ(d[0], DEF);
  EXPECT_EQ(d[6], 7.0);
}

TEST_F(ArraySetTest, ScatterAndFill) {
  ASSERT_EQ(setrow(0, {{2, 4.0}, {8, 5.0}}), 0);
  // The filler -3 differs from the default and from the stored values, which shows that scatter
  // writes at the entries and leaves the rest alone.
  std::vector<double> out(10, -3.0);
  ASSERT_EQ(tvk::arraysetscatter(env, set, 0, out.data()), 0);
  EXPECT_EQ(out, (std::vector<double>{-3, -3, 4, -3, -3, -3, -3, -3, 5, -3}));
  // The range is half open: 1 to 4 fills positions 1, 2 and 3, over the scattered 4 at position 2.
  tvk::arraysetfill(set, 0, out.data(), 1, 4);
  EXPECT_EQ(out, (std::vector<double>{-3, DEF, DEF, DEF, -3, -3, -3, -3, 5, -3}));
  double *d = open(1, 1);  // an expanded, changed row is flushed first
  d[7] = 6.0;
  ASSERT_EQ(tvk::arraysetscatter(env, set, 1, out.data()), 0);
  EXPECT_EQ(out[7], 6.0);
}

TEST_F(ArraySetTest, ShrinkingDropsTrailingPositionsOfEveryRow) {
  ASSERT_EQ(setrow(0, {{1, 2.0}, {5, 3.0}, {9, 4.0}}), 0);
  ASSERT_EQ(setrow(1, {{6, 2.0}, {7, 3.0}}), 0);
  ASSERT_EQ(setrow(2, {{0, 1.0}, {4, 2.0}}), 0);
  // Length 5 keeps positions 0 to 4, so row 0 loses 5 and 9, row 1 loses both entries and row 2
  // keeps its entry at 4.
  ASSERT_EQ(tvk::arraysetresize(env, set, 5), 0);
  EXPECT_EQ(set->n, 5);
  EXPECT_EQ(row(0), (Entries{{1, 2.0}}));
  EXPECT_TRUE(row(1).empty());
  EXPECT_EQ(row(2), (Entries{{0, 1.0}, {4, 2.0}}));
  EXPECT_EQ(setrow(0, {{5, 1.0}}), TVK_ERROR_INDEX_OUT_OF_RANGE);
  ASSERT_EQ(tvk::arraysetresize(env, set, 0), 0);
  EXPECT_EQ(set->dense, nullptr);
  EXPECT_TRUE(row(2).empty());
}

TEST_F(ArraySetTest, GrowingFillsNewPositionsOfTheExpandedRow) {
  ASSERT_EQ(tvk::arraysetresize(env, set, 5), 0);
  ASSERT_EQ(setrow(3, {{4, 9.0}}), 0);
  double *d = open(3, 1);
  // This change is still pending when the resize comes and has to survive it.
  d[0] = 2.0;
  ASSERT_EQ(tvk::arraysetresize(env, set, 8), 0);
  // Fetched again because growing may move the dense vector.
  d = open(3, 1);
  EXPECT_EQ(d[0], 2.0);
  EXPECT_EQ(d[4], 9.0);
  for (int i = 5; i < 8; i++) EXPECT_EQ(d[i], DEF);
  d[7] = 1.0;
  EXPECT_EQ(row(3), (Entries{{0, 2.0}, {4, 9.0}, {7, 1.0}}));
}

TEST_F(ArraySetTest, ResizingRowsForgetsARemovedExpandedRow) {
  ASSERT_EQ(setrow(1, {{1, 1.0}}), 0);
  double *d = open(3, 1);
  d[2] = 5.0;
  // Two rows leave rows 0 and 1; the expanded row 3 goes together with its pending change.
  ASSERT_EQ(tvk::arraysetresizerows(env, set, 2), 0);
  EXPECT_EQ(set->expanded, -1);
  ASSERT_EQ(tvk::arraysetresizerows(env, set, 6), 0);
  EXPECT_EQ(set->nrows, 6);
  EXPECT_EQ(row(1), (Entries{{1, 1.0}}));
  for (int r : {2, 3, 4, 5}) EXPECT_TRUE(row(r).empty()) << r;
  open(0, 0);  // nothing of the removed row comes back
  EXPECT_TRUE(row(3).empty());
  ASSERT_EQ(tvk::arraysetresizerows(env, set, 0), 0);
  EXPECT_EQ(set->rowcount, nullptr);
}

TEST_F(ArraySetTest, RowHash) {
  // From 0, zeros at 1 and 2: b = 1, h = 31; b = 31 * 31 + 2 = 963, h = 963 * 31.
  ASSERT_EQ(setrow(0, {{1, 0.0}, {2, 0.0}}), 0);
  EXPECT_EQ(hash(0), 29853u);
  // One entry at 0: the index terms stay 0 and the scaled value's bits are added.
  ASSERT_EQ(setrow(1, {{0, 1.0}}), 0);
  double scaled = 1.9554777523817772;
  uint64_t bits;
  std::memcpy(&bits, &scaled, sizeof bits);
  EXPECT_EQ(hash(1), bits);
  // From 2^60 a zero at 0: b = 31 * 2^60 = 15 * 2^60 (wrapped), b >> 52 = 3840,
  // h = 465 * 2^60 + 3840 = 2^60 + 3840 (wrapped).
  ASSERT_EQ(setrow(1, {{0, 0.0}}), 0);
  EXPECT_EQ(hash(1, uint64_t{1} << 60), (uint64_t{1} << 60) + 3840);
  ASSERT_EQ(setrow(2, {{3, 2.5}, {7, -1.0}}), 0);
  ASSERT_EQ(setrow(3, {{7, -1.0}, {3, 2.5}}), 0);
  // Equal although the entries were given in opposite order, since rows are stored sorted.
  EXPECT_EQ(hash(2, 99), hash(3, 99));
  ASSERT_EQ(setrow(3, {{3, 2.5}, {7, -2.0}}), 0);
  EXPECT_NE(hash(2, 99), hash(3, 99));
  double *d = open(3, 1);  // the hash sees the dense changes
  d[7] = -1.0;
  EXPECT_EQ(hash(2, 99), hash(3, 99));
}

TEST_F(ArraySetTest, EmptyLengthLendsNoVector) {
  tvk::ArraySet *empty = nullptr;
  ASSERT_EQ(tvk::arraysetnew(env, &empty, 0, 2, 0.0), 0);
  // Starts as some non-null pointer, so a null afterwards proves that the call wrote it.
  double *d = reinterpret_cast<double *>(this);
  ASSERT_EQ(tvk::arraysetopenrow(env, empty, 1, 1, &d), 0);
  EXPECT_EQ(d, nullptr);
  int count = -1;
  ASSERT_EQ(tvk::arraysetgetrow(env, empty, 1, &count, nullptr, nullptr), 0);
  EXPECT_EQ(count, 0);
  tvk::arraysetfree(env, &empty);
}

TEST_F(ArraySetTest, FailedFlushKeepsTheExpandedRow) {
  ASSERT_EQ(setrow(2, {{1, 5.0}}), 0);
  double *d = open(2, 1);
  d[3] = 7.0;
  // Row 2 now has a second entry waiting to be stored, and each call below that must flush it
  // fails and leaves the set as it was.
  refuseallocations();
  double *other = nullptr;
  EXPECT_EQ(tvk::arraysetopenrow(env, set, 3, 0, &other), TVK_ERROR_OUT_OF_MEMORY);
  EXPECT_EQ(set->expanded, 2);
  EXPECT_EQ(setrow(1, {{0, 1.0}}), TVK_ERROR_OUT_OF_MEMORY);
  EXPECT_TRUE(row(1).empty());
  uint64_t h = 0;
  EXPECT_EQ(tvk::arraysethashrow(env, set, 2, &h), TVK_ERROR_OUT_OF_MEMORY);
  EXPECT_EQ(tvk::arraysetresize(env, set, 20), TVK_ERROR_OUT_OF_MEMORY);
  EXPECT_EQ(set->n, 10);
  EXPECT_EQ(tvk::arraysetresizerows(env, set, 9), TVK_ERROR_OUT_OF_MEMORY);
  EXPECT_EQ(set->nrows, 4);
  allowallocations();
  // The change made before the failures is still there and is stored by this read.
  EXPECT_EQ(row(2), (Entries{{1, 5.0}, {3, 7.0}}));
}

TEST_F(ArraySetTest, FailedCreationLeavesNothing) {
  const int64_t held = booked();
  int failures = 0;
  tvk::ArraySet *made = nullptr;
  // Each round allows 64 bytes more, so the failure moves to later allocations. Every failed round
  // must leave a null pointer and the byte total it started with.
  for (int64_t budget = 0; !made; budget += 64) {
    allowonly(budget);
    int err = tvk::arraysetnew(env, &made, 100, 50, 0.0);
    allowallocations();
    if (err == 0) break;
    failures++;
    ASSERT_EQ(err, TVK_ERROR_OUT_OF_MEMORY);
    ASSERT_EQ(made, nullptr);
    ASSERT_EQ(booked(), held) << "budget " << budget;
  }
  EXPECT_GT(failures, 5);
  tvk::arraysetfree(env, &made);
}

}  // namespace
