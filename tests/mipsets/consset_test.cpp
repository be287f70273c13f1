// The store of extra rows: rows read back as given (at-most form), the
// column index always lists exactly the rows a column appears in, in row
// order, after additions, growth and deletions.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "../mip/mipfixture.h"
#include "mip/relaxext.h"

namespace {

struct Row {
  std::vector<int32_t> ind;
  std::vector<double> val;
  double rhs;
};

struct ConsSetTest : MipTest {
  tvk::MipWork *mip = nullptr;
  tvk::ConsSet *set = nullptr;
  int n = 6;

  void make(int columns, int coefs) {
    n = columns;
    std::vector<double> a(static_cast<size_t>(n), 1.0);
    mip = record(load(1, n, a, "<", {10.0}, {}, {}, {}, nullptr));
    ASSERT_NE(mip, nullptr);
    ASSERT_EQ(tvk::newconsset(mip, n, coefs, &set), 0);
  }
  void TearDown() override {
    if (mip) tvk::freeconsset(tvk::mipenv(mip), &set);
    MipTest::TearDown();
  }
  tvk::Env *E() { return tvk::mipenv(mip); }

  // Rows and column lists against the expected rows.
  void expectrows(const std::vector<Row> &want, bool coefs) {
    int rows = -1;
    int64_t nnz = -1, total = 0;
    ASSERT_EQ(tvk::conssetsize(E(), set, &rows, &nnz), 0);
    ASSERT_EQ(rows, static_cast<int>(want.size()));
    std::map<int, std::vector<std::pair<int, double>>> cols;
    for (int k = 0; k < rows; k++) {
      double rhs = 0;
      int len = -1, col = 0;
      const int32_t *ind = nullptr;
      const double *val = nullptr;
      ASSERT_EQ(tvk::getconssetrow(E(), set, k, &rhs, &len, &ind, &val, &col), 0);
      EXPECT_EQ(rhs, want[k].rhs) << "row " << k;
      EXPECT_EQ(col, -1);
      ASSERT_EQ(len, static_cast<int>(want[k].ind.size())) << "row " << k;
      for (int t = 0; t < len; t++) {
        EXPECT_EQ(ind[t], want[k].ind[t]);
        EXPECT_EQ(val[t], want[k].val[t]);
        cols[ind[t]].push_back({k, val[t]});
      }
      total += len;
    }
    EXPECT_EQ(nnz, total);
    for (int j = 0; j < n; j++) {
      int count = -1;
      const int32_t *r = nullptr;
      const double *v = nullptr;
      ASSERT_EQ(tvk::getconssetcol(E(), set, j, &count, &r, &v), 0);
      const auto &exp = cols[j];
      ASSERT_EQ(count, static_cast<int>(exp.size())) << "column " << j;
      if (!coefs) {
        EXPECT_EQ(v, nullptr);
      }
      for (int t = 0; t < count; t++) {
        EXPECT_EQ(r[t], exp[t].first) << "column " << j;
        if (coefs) {
          EXPECT_EQ(v[t], exp[t].second) << "column " << j;
        }
      }
    }
  }
  void add(const Row &r, char sense = '<') {
    ASSERT_EQ(tvk::addconssetrow(E(), set, static_cast<int>(r.ind.size()), r.ind.data(), r.val.data(), sense, r.rhs),
              0);
  }
};

TEST_F(ConsSetTest, RowsAndColumnListsFollowAdditionsAndDeletions) {
  make(6, 1);
  std::vector<Row> rows = {{{0, 2, 5}, {1, -2, 3}, 4}, {{2, 3}, {1, 1}, 1}, {{}, {}, 0}, {{5, 0, 1}, {7, 8, 9}, 2}};
  for (const Row &r : rows) add(r);
  expectrows(rows, true);
  // An at-least row is kept negated.
  add({{1, 4}, {2, -3}, 5}, '>');
  rows.push_back({{1, 4}, {-2, 3}, -5});
  expectrows(rows, true);
  // Dropping rows 0 and 2 renumbers the others in order.
  std::vector<char> drop = {1, 0, 1, 0, 0};
  ASSERT_EQ(tvk::conssetdrop(E(), set, drop.data()), 0);
  rows = {rows[1], rows[3], rows[4]};
  expectrows(rows, true);
  add({{3}, {4}, 6});
  rows.push_back({{3}, {4}, 6});
  expectrows(rows, true);
  // Dropping everything leaves an empty store that takes rows again.
  std::vector<char> all(rows.size(), 1);
  ASSERT_EQ(tvk::conssetdrop(E(), set, all.data()), 0);
  expectrows({}, true);
  add({{4, 5}, {1, 1}, 1});
  expectrows({{{4, 5}, {1, 1}, 1}}, true);
}

TEST_F(ConsSetTest, GrowsPastItsFirstCapacities) {
  // 300 rows of 7 entries pass both the row and the nonzero room of a new
  // store; the store without index coefficients lists rows only.
  make(40, 0);
  std::vector<Row> rows;
  for (int k = 0; k < 300; k++) {
    Row r{{}, {}, static_cast<double>(k)};
    for (int t = 0; t < 7; t++) {
      r.ind.push_back((k * 7 + t * 5) % 40);
      r.val.push_back(1.0 + t + 0.5 * k);
    }
    rows.push_back(r);
    add(r);
  }
  expectrows(rows, false);
  std::vector<char> drop(rows.size(), 0);
  std::vector<Row> kept;
  for (size_t k = 0; k < rows.size(); k++) {
    drop[k] = k % 3 == 1;
    if (!drop[k]) kept.push_back(rows[k]);
  }
  ASSERT_EQ(tvk::conssetdrop(E(), set, drop.data()), 0);
  expectrows(kept, false);
}

TEST_F(ConsSetTest, RefusesColumnsAndRowsOutsideTheStore) {
  make(3, 1);
  int32_t bad[] = {0, 3};
  double v[] = {1, 1};
  EXPECT_EQ(tvk::addconssetrow(E(), set, 2, bad, v, '<', 1.0), TVK_ERROR_INDEX_OUT_OF_RANGE);
  expectrows({}, true);
  int len = 7, count = 7;
  EXPECT_EQ(tvk::getconssetrow(E(), set, 0, nullptr, &len, nullptr, nullptr, nullptr), TVK_ERROR_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(len, 0);
  EXPECT_EQ(tvk::getconssetcol(E(), set, 3, &count, nullptr, nullptr), TVK_ERROR_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(count, 0);
  int rows = -1;
  int64_t nnz = -1;
  EXPECT_EQ(tvk::conssetsize(E(), nullptr, &rows, &nnz), 0);
  EXPECT_EQ(rows, 0);
  EXPECT_EQ(nnz, 0);
}

}  // namespace
