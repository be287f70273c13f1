// The constraint set: after every flush the committed rows are the rows
// added, minus those deleted, in order, and the column index equals a fresh
// transpose of them; free slots are borrowed from neighbours and the index
// is rebuilt only when a neighbourhood cannot serve a column.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "mipsets/consset.h"
#include "torvek_c.h"

namespace {

// One expected row. ind and val run in parallel, and rhs, code and tag are compared with what the
// set hands back after a flush.
struct Row {
  std::vector<int32_t> ind;
  std::vector<double> val;
  double rhs;
  int code;
  int tag;
};

struct ConsSetTest : ::testing::Test {
  TVKenv *henv = nullptr;
  tvk::ConsSet *set = nullptr;
  std::vector<Row> rows;  // what the set must hold after the next flush
  int n = 0, coefs = 1, tags = 1;

  void SetUp() override {
    ASSERT_EQ(TVKemptyenv(&henv), 0);
    ASSERT_EQ(TVKsetintparam(henv, "OutputFlag", 0), 0);
    ASSERT_EQ(TVKstartenv(henv), 0);
  }
  // The set goes before the environment, because freeconsset still needs the environment that
  // TVKfreeenv destroys.
  void TearDown() override {
    tvk::freeconsset(E(), &set);
    EXPECT_EQ(set, nullptr);
    TVKfreeenv(henv);
  }
  tvk::Env *E() { return reinterpret_cast<tvk::Env *>(henv); }
  // Overwrites set without freeing it, so a test that calls this again must first call freeconsset
  // and clear rows.
  void make(int columns, int withcoefs, int withtags) {
    n = columns, coefs = withcoefs, tags = withtags;
    ASSERT_EQ(tvk::newconsset(E(), &set, n, coefs, tags), 0);
  }
  // Buffers the row in the set only. The caller pushes it onto rows itself, after any del for the
  // same flush, because del rebuilds rows from the old numbering.
  void add(const Row &r, double *work = nullptr) {
    ASSERT_EQ(tvk::addconssetrow(E(), set, static_cast<int>(r.ind.size()), r.ind.data(), r.val.data(), r.code,
                                 r.tag, r.rhs, work),
              0);
  }
  // Deletes rows (old numbering) from the expectation and lists them.
  void del(std::vector<int> which) {
    // A flag per old row makes a repeated index harmless: {1, 1} drops row 1 once. Since rows
    // shrinks here while the set keeps its old numbering until the flush, del may be called only
    // once per flush.
    std::vector<char> gone(rows.size(), 0);
    for (int k : which) {
      ASSERT_EQ(tvk::delconssetrow(E(), set, k), 0);
      gone[static_cast<size_t>(k)] = 1;
    }
    std::vector<Row> kept;
    for (size_t k = 0; k < rows.size(); k++)
      if (!gone[k]) kept.push_back(rows[k]);
    rows = kept;
  }
  void flush(double *work = nullptr) {
    ASSERT_EQ(tvk::flushconsset(E(), set, work), 0);
    EXPECT_EQ(tvk::isconssetflushed(set), 1);
  }
  // Column j owns the slots from beg[j] up to beg[j + 1], of which the first len[j] are in use;
  // the rest is free.
  int64_t freeslots(int j) {
    const int64_t *beg = nullptr;
    const int32_t *len = nullptr;
    tvk::getconssetcols(set, &beg, &len, nullptr, nullptr);
    return beg[j + 1] - beg[j] - len[j];
  }
  // End of the last column's region, that is the used and free slots of the whole index together.
  // It changes when the index is rebuilt at another size, but not when slots merely move between
  // columns.
  int64_t extent() {
    const int64_t *beg = nullptr;
    tvk::getconssetcols(set, &beg, nullptr, nullptr, nullptr);
    return beg[n];
  }

  // The committed rows against the expectation, and the column index
  // against a transpose of the expectation.
  void expectsettled() {
    ASSERT_EQ(tvk::getconssetnrows(set), static_cast<int>(rows.size()));
    // Filled while the rows are walked in ascending order, so each expected column lists its
    // entries by ascending row index. The set must keep that order too, not just the same entries.
    std::vector<std::vector<std::pair<int, double>>> cols(static_cast<size_t>(n));
    int64_t total = 0;
    const int64_t *rbeg = nullptr;
    const int32_t *tagarr = nullptr;
    tvk::getconssetrows(set, nullptr, &rbeg, nullptr, nullptr, nullptr, &tagarr);
    EXPECT_EQ(rbeg[0], 0);
    EXPECT_EQ(tagarr == nullptr, tags == 0);
    for (int k = 0; k < static_cast<int>(rows.size()); k++) {
      const Row &w = rows[static_cast<size_t>(k)];
      double rhs = 0;
      // Start values that no expected row has, so an output the getter failed to write shows up.
      // The tag starts at -2 because -1 is the proper answer for a set without tags.
      int len = -1, code = -2, tag = -2;
      const int32_t *ind = nullptr;
      const double *val = nullptr;
      ASSERT_EQ(tvk::getconssetrow(set, k, &rhs, &len, &ind, &val, &code, &tag), 0);
      EXPECT_EQ(rhs, w.rhs) << "row " << k;
      EXPECT_EQ(code, w.code) << "row " << k;
      EXPECT_EQ(tag, tags ? w.tag : -1) << "row " << k;
      ASSERT_EQ(len, static_cast<int>(w.ind.size())) << "row " << k;
      // Row starts must follow each other without gaps, unlike column starts, which leave room for
      // free slots.
      EXPECT_EQ(rbeg[k + 1] - rbeg[k], len);
      for (int t = 0; t < len; t++) {
        EXPECT_EQ(ind[t], w.ind[static_cast<size_t>(t)]);
        EXPECT_EQ(val[t], w.val[static_cast<size_t>(t)]);
        cols[static_cast<size_t>(ind[t])].push_back({k, val[t]});
      }
      total += len;
    }
    EXPECT_EQ(tvk::getconssetnnz(set), total);
    const int64_t *beg = nullptr;
    const int32_t *lens = nullptr;
    tvk::getconssetcols(set, &beg, &lens, nullptr, nullptr);
    for (int j = 0; j < n; j++) {
      ASSERT_LE(beg[j] + lens[j], beg[j + 1]) << "column " << j << " runs into the next";
      int count = -1;
      const int32_t *r = nullptr;
      const double *v = nullptr;
      ASSERT_EQ(tvk::getconssetcol(set, j, &count, &r, &v), 0);
      const auto &want = cols[static_cast<size_t>(j)];
      ASSERT_EQ(count, static_cast<int>(want.size())) << "column " << j;
      // Without coefficients the value pointer must be null, which is why the loop below reads v
      // only when coefs is set.
      EXPECT_EQ(v == nullptr, coefs == 0);
      for (int t = 0; t < count; t++) {
        EXPECT_EQ(r[t], want[static_cast<size_t>(t)].first) << "column " << j;
        if (coefs) {
          EXPECT_EQ(v[t], want[static_cast<size_t>(t)].second) << "column " << j;
        }
      }
    }
  }
};

// Builds a row whose values depend on position and rhs: row({0, 2, 5}, 4) gets 2, 3, 4 and row({2,
// 3}, 1) gets 1.25, 2.25. Rows with different rhs thus differ at every position, which exposes
// entries taken from the wrong row. Quarters of small integers are exact in a double, so the
// checks can use plain equality.
Row row(std::vector<int32_t> ind, double rhs, int code = 0, int tag = 0) {
  Row r{ind, {}, rhs, code, tag};
  for (size_t t = 0; t < ind.size(); t++) r.val.push_back(1.0 + static_cast<double>(t) + 0.25 * rhs);
  return r;
}

TEST_F(ConsSetTest, NewSetHasTwoFreeSlotsPerColumnAndAnEmptyFlushDoesNothing) {
  make(5, 1, 1);
  for (int j = 0; j < 5; j++) EXPECT_EQ(freeslots(j), 2) << j;
  double work = 0.0;
  flush(&work);
  EXPECT_EQ(work, 0.0);
  expectsettled();
  EXPECT_EQ(tvk::getconssetnrows(nullptr), 0);
  EXPECT_EQ(tvk::getconssetnnz(nullptr), 0);
  // Starts nonzero to show that a failed lookup resets the length to 0.
  int len = 7;
  EXPECT_EQ(tvk::getconssetrow(set, 0, nullptr, &len, nullptr, nullptr, nullptr, nullptr),
            TVK_ERROR_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(len, 0);
  EXPECT_EQ(tvk::delconssetrow(E(), set, 0), TVK_ERROR_INDEX_OUT_OF_RANGE);
  // Column 0 is valid and 5 is one past the last of five columns. The whole row must be refused
  // with nothing buffered, so the set still counts as flushed afterwards.
  int32_t bad[] = {0, 5};
  double v[] = {1, 1};
  EXPECT_EQ(tvk::addconssetrow(E(), set, 2, bad, v, 0, 0, 1.0, nullptr), TVK_ERROR_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(tvk::isconssetflushed(set), 1);
}

// Scripted changes, each followed by a flush: a list of deletions (old
// numbering) and of rows added before the same flush.
struct Step {
  std::vector<int> del;
  std::vector<Row> add;
};
struct Script {
  const char *name;
  int ncols, withcoefs, withtags;
  std::vector<Step> steps;
};

TEST_F(ConsSetTest, ScriptedChangesSettleAsExpected) {
  const std::vector<Script> scripts = {
      {"add, then delete the middle row",
       6, 1, 1,
       {{{}, {row({0, 2, 5}, 4, 1, 7), row({2, 3}, 1, 2, 8), row({5, 0, 1}, 2, 3, 9)}}, {{1}, {}}}},
      {"the same row listed twice goes once",
       4, 1, 1,
       {{{}, {row({0, 1}, 1), row({1, 2}, 2), row({2, 3}, 3)}}, {{1, 1}, {}}}},
      {"an empty row takes an index and no column entry",
       3, 0, 1,
       {{{}, {row({0}, 1), row({}, 2, 5, 6), row({0, 2}, 3)}}, {{0}, {row({}, 4)}}}},
      {"a deletion refers to the old numbering, the added row comes after the kept ones",
       5, 1, 0,
       {{{}, {row({0, 4}, 1), row({1}, 2), row({2, 3}, 3)}}, {{0, 2}, {row({4, 3, 0}, 9, 4, 4)}}}},
      {"deleting every row, then adding again",
       4, 0, 0,
       {{{}, {row({0, 1, 2, 3}, 1), row({3}, 2)}}, {{1, 0}, {}}, {{}, {row({2, 1}, 5)}}}},
      {"a set without columns keeps rows without entries",
       0, 1, 1,
       {{{}, {row({}, 1), row({}, 2)}}, {{0}, {row({}, 3)}}}},
  };
  for (const Script &sc : scripts) {
    SCOPED_TRACE(sc.name);
    // On the first pass set is still null, which freeconsset has to accept.
    tvk::freeconsset(E(), &set);
    rows.clear();
    make(sc.ncols, sc.withcoefs, sc.withtags);
    // In the script with deletions {0, 2}, the old row 1 becomes row 0 and the added row becomes
    // row 1. That set has no tags, so the added row's tag 4 must read back as -1.
    for (const Step &st : sc.steps) {
      del(st.del);
      for (const Row &r : st.add) {
        add(r);
        rows.push_back(r);
      }
      // A deletion alone or an addition alone is enough to make the set unflushed.
      EXPECT_EQ(tvk::isconssetflushed(set), st.del.empty() && st.add.empty() ? 1 : 0);
      flush();
      expectsettled();
    }
  }
}

TEST_F(ConsSetTest, DeletingEveryRowKeepsTheFreeSlots) {
  make(4, 1, 1);
  for (int k = 0; k < 3; k++) {
    Row r = row({0, 1, 2, 3}, k);
    add(r);
    rows.push_back(r);
  }
  flush();
  // Read after the flush rather than assumed: three full rows need 12 entries, more than the 8
  // slots a new set of four columns has, so the index has already grown.
  int64_t before = extent();
  del({0, 1, 2});
  flush();
  expectsettled();
  EXPECT_EQ(extent(), before);
  int64_t free = 0;
  for (int j = 0; j < 4; j++) free += freeslots(j);
  // With every column empty, the free slots must add up to the whole extent; none may be lost to
  // the deletions.
  EXPECT_EQ(free, before);
}

TEST_F(ConsSetTest, AColumnBorrowsFromItsNeighboursOrTheIndexIsRebuilt) {
  // 20 columns: an index region of 40 slots. Column 10 and its neighbours
  // 8 .. 12 hold 10 free slots: 9 new entries fit by local moves (the
  // region keeps its extent), 11 force a rebuild (2 free slots everywhere,
  // extent nnz + 40).
  for (int need : {9, 10, 11}) {
    SCOPED_TRACE(need);
    tvk::freeconsset(E(), &set);
    rows.clear();
    make(20, 1, 0);
    // All rows hit column 10 and are buffered before a single flush, so the column asks for all
    // its slots at once.
    for (int k = 0; k < need; k++) {
      Row r = row({10}, k, k);
      add(r);
      rows.push_back(r);
    }
    flush();
    expectsettled();
    if (need <= 10) {
      EXPECT_EQ(extent(), 40);
      // Columns 7 and 13 lie just outside the neighbourhood and must be as untouched as the far
      // ones.
      for (int j : {0, 5, 7, 13, 14, 19}) EXPECT_EQ(freeslots(j), 2) << j;
      int64_t free = 0;
      for (int j = 8; j <= 12; j++) free += freeslots(j);
      // Five columns with two slots each give 10, so 9 entries leave one free slot and 10 leave
      // none.
      EXPECT_EQ(free, 10 - need);
    } else {
      // For 11 entries the extent is 11 + 40 = 51, and column 10 alone spans 13 slots.
      EXPECT_EQ(extent(), need + 40);
      for (int j = 0; j < 20; j++) EXPECT_EQ(freeslots(j), 2) << j;
    }
  }
}

TEST_F(ConsSetTest, AnAllocationFailureReportsOutOfMemoryAndLosesNothingBuffered) {
  make(8, 1, 1);
  Row first = row({0, 3, 7}, 1, 2, 3);
  add(first);
  rows.push_back(first);
  flush();
  // Set only after the first flush, so that a committed row exists which the failures below must
  // not disturb.
  ASSERT_EQ(TVKsetdblparam(henv, "MemLimit", 1e-9), 0);
  // A non-null marker that is only compared, never dereferenced or freed. It shows that a failed
  // creation does not write to the caller's pointer.
  tvk::ConsSet *other = reinterpret_cast<tvk::ConsSet *>(&rows);
  EXPECT_EQ(tvk::newconsset(E(), &other, 8, 1, 1), TVK_ERROR_OUT_OF_MEMORY);
  EXPECT_EQ(other, reinterpret_cast<tvk::ConsSet *>(&rows));  // left untouched
  Row big = row({1, 2, 4, 5, 6}, 2);
  EXPECT_EQ(tvk::addconssetrow(E(), set, 5, big.ind.data(), big.val.data(), 0, 0, 2.0, nullptr),
            TVK_ERROR_OUT_OF_MEMORY);
  EXPECT_EQ(tvk::isconssetflushed(set), 1);
  // With the limit lifted, the same row must go in normally, which shows that the failed attempt
  // left no partial state behind.
  ASSERT_EQ(TVKsetdblparam(henv, "MemLimit", 1e100), 0);
  add(big);
  rows.push_back(big);
  flush();
  expectsettled();
}

TEST_F(ConsSetTest, ColumnIndexEqualsATransposeAfterEveryRandomFlush) {
  for (int variant = 0; variant < 4; variant++) {
    SCOPED_TRACE(variant);
    tvk::freeconsset(E(), &set);
    rows.clear();
    // Variants 0 and 1 use 12 columns without tags, 2 and 3 use 90 with tags; the odd ones store
    // coefficients.
    int cols = variant < 2 ? 12 : 90;
    make(cols, variant % 2, variant / 2);
    // Fixed seeds and plain remainders instead of library distributions make each sequence of
    // changes repeatable.
    std::mt19937 rng(1234u + static_cast<unsigned>(variant));
    double lastwork = 0.0;
    for (int round = 0; round < 150; round++) {
      int nrows = static_cast<int>(rows.size());
      std::vector<int> gone;
      // With 9 rows this draws 0 to 4 deletions, possibly with repeats. The guard matters for an
      // empty set, where a draw of 1 would lead to a remainder by zero below.
      int dels = nrows > 0 ? static_cast<int>(rng() % static_cast<unsigned>(nrows / 3 + 2)) : 0;
      for (int d = 0; d < dels; d++) gone.push_back(static_cast<int>(rng() % static_cast<unsigned>(nrows)));
      // Rounds 36, 73, 110 and 147 empty the set completely, and rows added in the same round
      // start again from index 0.
      if (round % 37 == 36) {
        gone.clear();
        for (int k = 0; k < nrows; k++) gone.push_back(k);
      }
      del(gone);
      int adds = static_cast<int>(rng() % 9);
      for (int a = 0; a < adds; a++) {
        // Rows crowd a few columns now and then, so that columns borrow
        // from neighbours and the index is sometimes rebuilt.
        int len = static_cast<int>(rng() % 7);
        int centre = static_cast<int>(rng() % static_cast<unsigned>(cols));
        std::vector<int32_t> ind;
        std::vector<char> used(static_cast<size_t>(cols), 0);
        for (int t = 0; t < len; t++) {
          // Half the draws fall on the centre or the two columns after it, wrapping at the end:
          // with 12 columns, centre 11 gives 11, 0 or 1. Repeats are skipped, so a row names a
          // column at most once and may end up shorter than len.
          int j = rng() % 2 ? (centre + static_cast<int>(rng() % 3)) % cols : static_cast<int>(rng() % cols);
          if (used[static_cast<size_t>(j)]) continue;
          used[static_cast<size_t>(j)] = 1;
          ind.push_back(j);
        }
        Row r = row(ind, static_cast<double>(rng() % 100), static_cast<int>(rng() % 5), static_cast<int>(rng() % 50));
        add(r);
        rows.push_back(r);
      }
      double work = 0.0;
      flush(&work);
      // Even adding a single row without entries must count as work.
      if (!gone.empty() || adds > 0) {
        EXPECT_GT(work, 0.0);
      }
      lastwork += work;
      expectsettled();
      // A failed ASSERT inside a helper only leaves that helper, so the test has to stop here
      // itself or later rounds would repeat the failure.
      if (HasFatalFailure()) return;
    }
    EXPECT_GT(lastwork, 0.0);
  }
}

}  // namespace
