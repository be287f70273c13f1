/*
 * Checks the prime search, the sparse vector record and the four matrix transposition routines
 * against results worked out by hand or by brute force. The transposition tests mostly share one
 * small matrix, whose struct also holds the output arrays, so each routine gets a fresh instance
 * and cannot pass on an earlier routine's results. Outputs are prefilled with values that cannot
 * be right answers, which exposes slots left unwritten or written by mistake. The work counters
 * are compared exactly, so a change in how a routine charges its effort fails here even when the
 * matrix is right.
 */
#include "lp/lp.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "runtime/malloc.h"

namespace {

TEST(NextPrime, KnownValues) {
  // Beyond plain cases these pin the edges: 0 and 1 come back unchanged, 7 gives 11 because 7 = 6
  // + 1 is passed over, and negative inputs as well as those above 1999999973 give 2000000011, so
  // the result can be smaller than the input.
  const std::pair<int, int> cases[] = {
      {0, 0}, {1, 1}, {2, 3}, {3, 3}, {4, 5}, {5, 5}, {6, 7}, {7, 11}, {8, 11}, {12, 13},
      {13, 17}, {24, 29}, {25, 29}, {1000, 1009}, {1500, 1511}, {2266, 2267},
      {-5, 2000000011}, {-2147483647 - 1, 2000000011}, {1999999960, 1999999973},
      {1999999973, 1999999973}, {1999999974, 2000000011}, {2147483647, 2000000011},
  };
  for (auto [n, p] : cases) EXPECT_EQ(tvk::nextprime(n), p) << "n = " << n;
}

bool plainprime(int x) {
  if (x < 2) return false;
  // Trial division up to the square root; d * d cannot overflow for the values used here, which
  // stay at or below 200100.
  for (int d = 2; d * d <= x; d++)
    if (x % d == 0) return false;
  return true;
}

// The answer is the smallest prime at or above n, except that a prime
// n = 6k + 1 is passed over (the search starts at 6k + 5).
TEST(NextPrime, SmallestPrimeOfTheSearchedRange) {
  int next = 0;  // smallest prime >= x, walked down from the top
  // The table runs 100 past the largest n tested, so that a prime at or above 200000 (200003) is
  // met before any entry the test reads is filled.
  std::vector<int> smallest(200101);
  for (int x = 200100; x >= 4; x--) {
    if (plainprime(x)) next = x;
    smallest[x] = next;
  }
  for (int n = 4; n <= 200000; n++) {
    // For n = 7 the lookup starts at 8 and gives 11; n + 1 is even here, so only n itself is
    // skipped.
    int from = n % 6 == 1 ? n + 1 : n;
    ASSERT_EQ(tvk::nextprime(n), smallest[from]) << "n = " << n;
  }
}

TEST(SparseVecRecord, SwapExchangesArraysWithoutCopying) {
  // The arrays live on the stack and are compared by address, so a swap that copied elements would
  // fail; the count of -1 must move across unchanged too.
  int ia[2] = {1, 2}, ib[1] = {5};
  double va[2] = {1.0, 2.0}, vb[1] = {5.0};
  tvk::SparseVec a{2, ia, va}, b{-1, ib, vb};
  tvk::swapsparsevec(&a, &b);
  EXPECT_EQ(a.count, -1);
  EXPECT_EQ(a.ind, ib);
  EXPECT_EQ(a.val, vb);
  EXPECT_EQ(b.count, 2);
  EXPECT_EQ(b.ind, ia);
  EXPECT_EQ(b.val, va);
}

TEST(SparseVecRecord, FreeReleasesArraysAndClears) {
  auto *v = tvk::envzalloc<tvk::SparseVec>(nullptr, 1);
  ASSERT_NE(v, nullptr);
  v->ind = tvk::envalloc<int>(nullptr, 4);
  v->val = tvk::envalloc<double>(nullptr, 4);
  // The record is passed by address so that the caller's pointer can be cleared, which makes the
  // second call below a call on null.
  tvk::freesparsevec(nullptr, &v);
  EXPECT_EQ(v, nullptr);
  tvk::freesparsevec(nullptr, &v);  // null does nothing
}

// A 3 x 4 matrix, columns: {0: 1, 2: 2}, {1: 3}, {}, {0: 4, 1: 5, 2: 6}.
// Row-wise: row 0 = (c0 1, c3 4), row 1 = (c1 3, c3 5), row 2 = (c0 2, c3 6).
struct Sample {
  std::vector<int> rowind{0, 2, 1, 0, 1, 2};
  std::vector<double> val{1, 2, 3, 4, 5, 6};
  std::vector<int> colind = std::vector<int>(6, -1);
  std::vector<double> rowval = std::vector<double>(6, -1);
  std::vector<int> rowcount = std::vector<int>(3, -9);
  // The comparison depends on order: within each row the columns must ascend.
  void expectrows() const {
    EXPECT_EQ(colind, (std::vector<int>{0, 3, 1, 3, 0, 3}));
    EXPECT_EQ(rowval, (std::vector<double>{1, 4, 3, 5, 2, 6}));
  }
};

TEST(Transpose, AllFourMembersAgreeWithTheirWork) {
  Sample a;
  std::vector<int64_t> beg64{0, 2, 3, 3, 6}, rowbeg64(4, -1);
  double work = 0;
  tvk::transposematrix(3, 4, beg64.data(), nullptr, a.rowind.data(), a.val.data(), rowbeg64.data(),
                       a.rowcount.data(), a.colind.data(), a.rowval.data(), 0, &work);
  EXPECT_EQ(rowbeg64, (std::vector<int64_t>{0, 2, 4, 6}));
  a.expectrows();
  EXPECT_EQ(work, 72);  // 2*6 + 3*4, 2*3, 5*6 + 3*4

  Sample b;
  // The lengths equal the differences of the starts, so this call must agree with the one above
  // that passes no lengths.
  std::vector<int> beg32{0, 2, 3, 3, 6}, len32{2, 1, 0, 3}, rowbeg32(4, -1);
  work = 0;
  tvk::transposematrixint(3, 4, beg32.data(), len32.data(), b.rowind.data(), b.val.data(),
                          rowbeg32.data(), b.rowcount.data(), b.colind.data(), b.rowval.data(), &work);
  EXPECT_EQ(rowbeg32, (std::vector<int>{0, 2, 4, 6}));
  b.expectrows();
  EXPECT_EQ(work, 72);

  Sample c;
  rowbeg32.assign(4, -1);
  work = 0;
  tvk::transposematrixb32(3, 4, beg32.data(), c.rowind.data(), c.val.data(), rowbeg32.data(),
                          c.colind.data(), c.rowval.data(), &work);
  EXPECT_EQ(rowbeg32, (std::vector<int>{0, 2, 4, 6}));
  c.expectrows();
  // These two variants take neither lengths nor row counts, and their expected work has no term
  // for the rows: 16 + 42.
  EXPECT_EQ(work, 58);  // 2*6 + 1*4, 5*6 + 3*4

  Sample d;
  rowbeg64.assign(4, -1);
  work = 0;
  tvk::transposematrixb64(3, 4, beg64.data(), d.rowind.data(), d.val.data(), rowbeg64.data(),
                          d.colind.data(), d.rowval.data(), &work);
  EXPECT_EQ(rowbeg64, (std::vector<int64_t>{0, 2, 4, 6}));
  d.expectrows();
  EXPECT_EQ(work, 58);
}

TEST(Transpose, SpareSlotsFollowEveryRow) {
  std::vector<int64_t> colbeg{0, 1, 2}, rowbeg(3, -1);
  std::vector<int> rowind{0, 1}, rowcount(2), colind(6, -1);
  std::vector<double> val{7, 8}, rowval(6, -1);
  tvk::transposematrix(2, 2, colbeg.data(), nullptr, rowind.data(), val.data(), rowbeg.data(),
                       rowcount.data(), colind.data(), rowval.data(), 2, nullptr);
  // Each row takes its one entry plus two spare slots, the last row included, so the outputs need
  // 2 + 2 * 2 = 6 places.
  EXPECT_EQ(rowbeg, (std::vector<int64_t>{0, 3, 6}));
  EXPECT_EQ(colind, (std::vector<int>{0, -1, -1, 1, -1, -1}));
  EXPECT_EQ(rowval, (std::vector<double>{7, -1, -1, 8, -1, -1}));
}

// Columns with lengths shorter than their spacing (the gaps hold entries of
// row 0 that must not be read) and a row 2 that lies outside m = 2.
TEST(Transpose, LengthsGapsAndRowsOutsideAreLeftOut) {
  // Only four starts are given for four columns: with lengths present, column 3 ends at 7 + 3 and
  // no closing start exists to be read.
  std::vector<int64_t> colbeg{0, 4, 6, 7}, rowbeg(3, -1);
  std::vector<int> collen{2, 1, 0, 3};
  std::vector<int> rowind{0, 2, 0, 0, 1, 0, 0, 0, 1, 2};
  std::vector<double> val{1, 2, 99, 99, 3, 99, 99, 4, 5, 6};
  std::vector<int> rowcount(2), colind(6, -1);
  std::vector<double> rowval(6, -1);
  // Starting from 10 shows that work is added to the counter, not assigned.
  double work = 10;
  tvk::transposematrix(2, 4, colbeg.data(), collen.data(), rowind.data(), val.data(), rowbeg.data(),
                       rowcount.data(), colind.data(), rowval.data(), 1, &work);
  EXPECT_EQ(rowbeg, (std::vector<int64_t>{0, 3, 6}));  // two kept per row, one spare each
  EXPECT_EQ(colind, (std::vector<int>{0, 3, -1, 1, 3, -1}));
  EXPECT_EQ(rowval, (std::vector<double>{1, 4, -1, 3, 5, -1}));
  EXPECT_EQ(work, 10 + 24 + 4 + 42);  // every visited entry is charged
}

TEST(Transpose, PatternOnlyAndNoRows) {
  Sample a;
  std::vector<int64_t> colbeg{0, 2, 3, 3, 6}, rowbeg(4, -1);
  double work = 0;
  tvk::transposematrix(3, 4, colbeg.data(), nullptr, a.rowind.data(), nullptr, rowbeg.data(),
                       a.rowcount.data(), a.colind.data(), nullptr, 0, &work);
  EXPECT_EQ(rowbeg, (std::vector<int64_t>{0, 2, 4, 6}));
  EXPECT_EQ(a.colind, (std::vector<int>{0, 3, 1, 3, 0, 3}));
  // Without values an entry costs 3 instead of 5 in the last pass, hence 18 where the full
  // transpose has 30.
  EXPECT_EQ(work, 24 + 6 + 18 + 12);

  std::vector<int64_t> none{-1, -1};
  tvk::transposematrix(0, 4, colbeg.data(), nullptr, a.rowind.data(), a.val.data(), none.data(),
                       nullptr, a.colind.data(), a.rowval.data(), 3, nullptr);
  // With no rows only the first start is written, and the three spare slots per row add nothing.
  EXPECT_EQ(none, (std::vector<int64_t>{0, -1}));
  std::vector<int> none32{-1, -1};
  std::vector<int> beg32{0, 2, 3, 3, 6};
  tvk::transposematrixb32(0, 4, beg32.data(), a.rowind.data(), a.val.data(), none32.data(),
                          a.colind.data(), a.rowval.data(), nullptr);
  EXPECT_EQ(none32, (std::vector<int>{0, -1}));
  EXPECT_EQ(a.colind, (std::vector<int>{0, 3, 1, 3, 0, 3}));  // untouched
}

}  // namespace
