// The row-wise nonbasic matrix: compact +-1 rows, pivot rows formed row by
// row against the column-wise product, column insertion and removal, and
// the sign convention.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>

#include "lpfixture.h"

using namespace tvk;
using namespace tvktest;

namespace {

struct RowMatrix : FactorLp {
  std::vector<int64_t> rb;
  std::vector<int32_t> rl, rc;
  std::vector<double> rv, tiny, zero;
  // The row-wise copy of the record's matrix.
  void rowwise() {
    int m = lp.m;
    rb.assign(m + 1, 0);
    rl.assign(m, 0);
    for (size_t e = 0; e < rowind.size() && lp.nnz; e++) rl[rowind[e]]++;
    for (int i = 0; i < m; i++) rb[i + 1] = rb[i] + rl[i];
    rc.assign(rb[m] + 1, 0);
    rv.assign(rb[m] + 1, 0);
    std::vector<int64_t> fill(rb.begin(), rb.end() - 1);
    for (int j = 0; j < lp.n; j++)
      for (int64_t e = colbeg[j]; e < colbeg[j] + collen[j]; e++) {
        rc[fill[rowind[e]]] = j;
        rv[fill[rowind[e]]++] = val[e];
      }
    lp.rowbeg = rb.data();
    lp.rowlen = rl.data();
    lp.rowcol = rc.data();
    lp.rowval = rv.data();
    tiny.assign(lp.n + lp.m, 1e-200);
    lp.dv.tinyfill = tiny.data();
    zero.assign(lp.n + lp.m, 0.0);
    lp.dv.zerofill = zero.data();
  }
  // Stored value of a_ij as the matrix should hold it.
  double expected(int i, int j) const {
    for (int64_t e = colbeg[j]; e < colbeg[j] + collen[j]; e++)
      if (rowind[e] == i) return (vstat[j] == -2 ? lp.nbrows->sign : 1.0) * val[e];
    return 0;
  }
  // Pivot rows of rho in both forms and both signs against the column-wise
  // product: each kept column once, in column order in the dense form.
  void checkpivotrows(SparseVec &rho) {
    NonbasicRowMatrix *a = lp.nbrows;
    int n = lp.n;
    std::vector<int32_t> oi(n + lp.m + 1);
    std::vector<double> ov(n + lp.m + 1);
    SparseVec out{0, oi.data(), ov.data()};
    for (int dense = 0; dense < 2; dense++) {
      for (int negate = 0; negate < 2; negate++) {
        int ns = -1;
        double est = static_cast<double>(countnonbasicmatnz(a, rho.count, rho.ind));
        formpivotrowbyrow(a, &lp, dense, est, negate, &rho, &out, &ns, 1e-12, nullptr);
        // The work arrays of the record are handed back as they came.
        EXPECT_EQ(std::count(zero.begin(), zero.end(), 0.0), static_cast<long>(zero.size()));
        EXPECT_EQ(std::count(tiny.begin(), tiny.end(), 1e-200), static_cast<long>(tiny.size()));
        std::map<int, double> got;
        for (int t = 0; t < out.count; t++) got[out.ind[t]] = out.val[t];
        double sg = negate ? -1 : 1;
        int kept = 0;
        for (int j = 0; j < n; j++) {
          bool st = vstat[j] >= -3;
          double want = 0;
          for (int t = 0; t < rho.count && st; t++) want += rho.val[t] * expected(rho.ind[t], j);
          if (!st || std::fabs(want) <= 1e-12) {
            EXPECT_EQ(got.count(j), 0u) << j;
            continue;
          }
          kept++;
          EXPECT_NEAR(got[j], sg * want, 1e-12) << j;
        }
        EXPECT_EQ(ns, kept);
        for (int t = 1; t < ns && dense; t++) EXPECT_LT(out.ind[t - 1], out.ind[t]);
        if (!dense) {
          // Sparse form: the kept columns in the order of their first touch,
          // rows in the order of rho and each row's slots in stored order.
          std::vector<int> order;
          std::vector<char> seen(n, 0);
          for (int t = 0; t < rho.count; t++)
            for (int u = 0; u < getnonbasicmatrowlen(a, rho.ind[t]); u++) {
              int col;
              nonbasicmatentry(a, rho.ind[t], u, &col);
              if (!seen[col] && got.count(col)) order.push_back(col);
              seen[col] = 1;
            }
          ASSERT_EQ(static_cast<int>(order.size()), ns);
          for (int t = 0; t < ns; t++) EXPECT_EQ(out.ind[t], order[t]) << t;
        }
        for (int t = 0; t < rho.count; t++) EXPECT_EQ(got[n + rho.ind[t]], sg * rho.val[t]);
        EXPECT_EQ(out.count, ns + rho.count);
      }
    }
  }
  // Every stored row against the statuses and values.
  void checkcontent() {
    NonbasicRowMatrix *a = lp.nbrows;
    for (int i = 0; i < lp.m; i++) {
      std::map<int, double> got;
      for (int t = 0; t < a->rowcount[i]; t++) {
        int col;
        double v = nonbasicmatentry(a, i, t, &col);
        got[col] = v;
      }
      for (int j = 0; j < lp.n; j++) {
        bool want = (vstat[j] == -1 || vstat[j] == -2 || vstat[j] == -3) && expected(i, j) != 0;
        ASSERT_EQ(got.count(j) == 1, want) << i << " " << j;
        if (want) {
          EXPECT_EQ(got[j], expected(i, j));
        }
      }
      if (a->oddcount) {
        for (int t = 0; t < a->oddcount[i]; t++) {
          EXPECT_NE(a->slotval[a->rowbeg[i] + t], 0.0);
        }
        for (int t = a->oddcount[i]; t < a->rowcount[i]; t++) {
          EXPECT_EQ(a->slotval[a->rowbeg[i] + t], 0.0);
        }
      }
    }
  }
};

TEST_F(RowMatrix, MostlyUnitRowsAreCompact) {
  int m = 200, n = 200;
  std::vector<Column> cols(n);
  for (int i = 0; i < 25; i++)
    for (int j = 0; j < n; j++) {
      cols[j].rows.push_back(i);
      cols[j].vals.push_back((j + i) % 20 == 0 ? 2.5 : ((i * j) % 3 ? 1.0 : -1.0));
    }
  setmatrix(m, cols);
  rowwise();
  ASSERT_EQ(newnonbasicmat(&lp, &lp.nbrows), 0);
  NonbasicRowMatrix *a = lp.nbrows;
  ASSERT_NE(a->rowmag, nullptr);
  EXPECT_EQ(a->rowmag[0], 1.0);
  EXPECT_EQ(a->rowmag[30], 0.0);
  for (int j = 0; j < n; j++) vstat[j] = j % 2 ? -1 : -2;
  fillnonbasicmat(a, &lp, 1, nullptr);
  EXPECT_EQ(a->oddcount[0], 10);
  checkcontent();
  // Removing odd entries (the 2.5 of column 0 in row 0) keeps odd entries first.
  delnonbasicmatcol(a, &lp, 0);
  vstat[0] = 0;
  EXPECT_EQ(a->oddcount[0], 9);
  checkcontent();
  vstat[0] = -1;
  EXPECT_EQ(addnonbasicmatcol(a, &lp, 0, 1.0), 1.0);
  checkcontent();
  // The convention switched twice gives back every stored value.
  std::vector<double> before;
  for (int t = 0; t < a->rowcount[3]; t++) {
    int col;
    before.push_back(nonbasicmatentry(a, 3, t, &col));
  }
  setnonbasicmatsign(a, &lp, 0);
  checkcontent();
  setnonbasicmatsign(a, &lp, 1);
  for (int t = 0; t < a->rowcount[3]; t++) {
    int col;
    EXPECT_EQ(nonbasicmatentry(a, 3, t, &col), before[t]);
  }
  // Pivot rows over compact rows: odd entries first, columns at upper bound
  // stored negated.
  std::vector<int32_t> ri(m);
  std::vector<double> rvv(m);
  SparseVec rho{0, ri.data(), rvv.data()};
  for (int i : {0, 3, 7, 20}) rho.ind[rho.count] = i, rho.val[rho.count++] = 0.5 + i;
  checkpivotrows(rho);
}

TEST_F(RowMatrix, PivotRowRowWiseEqualsTheColumnWiseProduct) {
  int m = 40, n = 70;
  setmatrix(m, randomcolumns(m, n, 0.1, 9));
  rowwise();
  std::mt19937 rng(5);
  for (int j = 0; j < n; j++) vstat[j] = -1 - static_cast<int>(rng() % 5);  // -1 .. -5
  for (int i = 0; i < m; i++) vstat[n + i] = (i % 3) ? i : -2;
  ASSERT_EQ(newnonbasicmat(&lp, &lp.nbrows), 0);
  NonbasicRowMatrix *a = lp.nbrows;
  fillnonbasicmat(a, &lp, 1, nullptr);
  checkcontent();
  std::vector<int32_t> ri(m), oi(n + m + 1);
  std::vector<double> rvv(m), ov(n + m + 1);
  SparseVec rho{0, ri.data(), rvv.data()}, out{0, oi.data(), ov.data()};
  // Rows of rho: every third row, and two rows, whose product leaves runs
  // of empty columns (whole groups of four among them) between kept ones.
  const std::vector<std::vector<int>> rhorows = {{}, {6, 7}};
  for (const std::vector<int> &rows : rhorows) {
    rho.count = 0;
    if (rows.empty())
      for (int i = 0; i < m; i += 3) rho.ind[rho.count] = i, rho.val[rho.count++] = std::cos(i + 0.5);
    for (int i : rows) rho.ind[rho.count] = i, rho.val[rho.count++] = std::cos(i + 0.5);
    checkpivotrows(rho);
  }
  // A single unit entry keeps every entry of its row.
  rho.count = 1, rho.ind[0] = 4, rho.val[0] = 1;
  int ns = -1;
  formpivotrowbyrow(a, &lp, 0, 0.0, 0, &rho, &out, &ns, 1e6, nullptr);
  EXPECT_EQ(ns, getnonbasicmatrowlen(a, 4));
}

// The dense form's gather, column by column against the sum in the order
// of rho, bit for bit: row 0 holds the values of the table, row 1 adds
// its own (inf against -inf gives a NaN), and the kept ones are those
// above the tolerance, NaN never, at 1e-12 exactly not. Every position
// of a block of four is kept alone, with others, or not at all, for
// several numbers of columns (some end in the scalar tail), with the sign
// of the row either way.
TEST_F(RowMatrix, DenseGatherKeepsExactlyTheColumnsAboveTheTolerance) {
  const double inf = std::numeric_limits<double>::infinity();
  const double tol = 1e-12;
  // Row 0's value and row 1's (0: no entry) per column, four a line: a
  // block of four each, then the scalar tail.
  const std::vector<std::pair<double, double>> table = {
      {1e-12, 0}, {-1e-12, 0}, {1.5e-12, 0}, {-3, 0},       // 2, 3 kept: the tolerance itself is not
      {inf, -inf}, {0.25, -0.25}, {-inf, 0}, {1e-300, 0},  // 2 alone: NaN, zero, infinity, tiny
      {7, 0.5}, {0, 0}, {0, 0}, {0, 0},                    // 0 alone
      {0, 0}, {-1, 0}, {0, 0}, {0, 0},                     // 1 alone
      {0, 0}, {0, 0}, {0, 0}, {0, -2},                     // 3 alone
      {0, 0}, {0, 0}, {0, 0}, {0, 0},                      // none, untouched
      {1e-12, 1e-12}, {-5e-13, -6e-13}, {4, 0}, {0, 1e-13},  // 0, 1, 2 kept
      {0, 3}, {9, 0}, {0, 0}};
  for (int n : {1, 4, 7, 8, 11, 24, 28, 30, static_cast<int>(table.size())}) {
    std::vector<Column> cols(n);
    for (int j = 0; j < n; j++) {
      auto [x0, x1] = table[j];
      if (x0 != 0) cols[j].rows.push_back(0), cols[j].vals.push_back(x0);
      if (x1 != 0) cols[j].rows.push_back(1), cols[j].vals.push_back(x1);
    }
    setmatrix(2, cols);
    rowwise();
    ASSERT_EQ(newnonbasicmat(&lp, &lp.nbrows), 0);
    fillnonbasicmat(lp.nbrows, &lp, 1, nullptr);
    for (int negate = 0; negate < 2; negate++) {
      int32_t ri[2] = {0, 1};
      double rv[2] = {1, 1};
      SparseVec rho{2, ri, rv};
      std::vector<int32_t> oi(n + 3);
      std::vector<double> ov(n + 3);
      SparseVec out{0, oi.data(), ov.data()};
      int ns = -1;
      formpivotrowbyrow(lp.nbrows, &lp, 1, 2.0 * n, negate, &rho, &out, &ns, tol, nullptr);
      double sg = negate ? -1 : 1;
      int c = 0;
      for (int j = 0; j < n; j++) {
        double v = 0;
        v += rv[0] * table[j].first;
        v += rv[1] * table[j].second;
        if (!(std::fabs(v) > tol)) continue;
        ASSERT_LT(c, ns) << n << " " << j;
        EXPECT_EQ(out.ind[c], j) << n;
        double want = sg * v;
        EXPECT_EQ(std::memcmp(&out.val[c], &want, sizeof want), 0) << n << " " << j << " " << out.val[c];
        c++;
      }
      EXPECT_EQ(ns, c) << n;
      EXPECT_EQ(std::count(zero.begin(), zero.end(), 0.0), static_cast<long>(zero.size())) << n;
      for (double z : zero) EXPECT_FALSE(std::signbit(z)) << n;
    }
    freenonbasicmat(model->env, &lp.nbrows);
  }
}

// The dense gather over every pattern of kept columns in a block of four,
// the blocks in three orders (so that a wrong count or place of one
// pattern shifts what follows it), with a scalar tail of three: row 0
// gives each column a value of its own, and row 1 cancels it exactly in
// the columns a pattern leaves out. The kept columns come out in column
// order with their sums bit for bit, and nothing else.
TEST_F(RowMatrix, DenseGatherPlacesEveryPatternOfABlock) {
  std::vector<int> ascending(16), descending(16), mixed(16);
  for (int b = 0; b < 16; b++) ascending[b] = b, descending[b] = 15 - b, mixed[b] = (b * 7 + 3) % 16;
  for (const std::vector<int> &order : {ascending, descending, mixed}) {
    int n = 4 * 16 + 3;
    std::vector<Column> cols(n);
    std::vector<double> want(n, 0.0);
    for (int j = 0; j < n; j++) {
      bool kept = j >= 64 ? j != 65 : ((order[j / 4] >> (j % 4)) & 1) != 0;
      double x = (j % 3 ? 1 : -1) * (0.75 + j / 8.0);
      cols[j].rows.push_back(0), cols[j].vals.push_back(x);
      if (!kept) cols[j].rows.push_back(1), cols[j].vals.push_back(-x);
      want[j] = kept ? x : 0.0;
    }
    setmatrix(2, cols);
    rowwise();
    ASSERT_EQ(newnonbasicmat(&lp, &lp.nbrows), 0);
    fillnonbasicmat(lp.nbrows, &lp, 1, nullptr);
    for (int negate = 0; negate < 2; negate++) {
      int32_t ri[2] = {0, 1};
      double rv[2] = {1, 1};
      SparseVec rho{2, ri, rv};
      std::vector<int32_t> oi(n + 3, -1);
      std::vector<double> ov(n + 3);
      SparseVec out{0, oi.data(), ov.data()};
      int ns = -1;
      formpivotrowbyrow(lp.nbrows, &lp, 1, 2.0 * n, negate, &rho, &out, &ns, 1e-12, nullptr);
      std::vector<int> keptcols;
      for (int j = 0; j < n; j++)
        if (want[j] != 0) keptcols.push_back(j);
      ASSERT_EQ(ns, static_cast<int>(keptcols.size())) << negate;
      for (int t = 0; t < ns; t++) {
        int j = keptcols[t];
        ASSERT_EQ(out.ind[t], j) << t;
        double v = (negate ? -1 : 1) * want[j];
        EXPECT_EQ(std::memcmp(&out.val[t], &v, sizeof v), 0) << j << " " << out.val[t];
      }
      EXPECT_EQ(out.count, ns + 2);
      EXPECT_EQ(out.ind[ns], n);
      EXPECT_EQ(out.ind[ns + 1], n + 1);
      EXPECT_EQ(std::count(zero.begin(), zero.end(), 0.0), static_cast<long>(zero.size()));
    }
    freenonbasicmat(model->env, &lp.nbrows);
  }
}

}  // namespace

// The reduced costs less the row product, bit for bit against the entry by
// entry loop over the stored rows in order: plain and compact rows (odd
// entries of one or several counts, the upper-bound sign either way), row
// duals at, below and above the tolerance and of either sign.
TEST_F(RowMatrix, SubtractedRowProductMatchesTheEntryLoop) {
  int m = 60, n = 200;
  std::vector<Column> cols(n);
  std::mt19937 rng(11);
  for (int j = 0; j < n; j++) {
    // Rows 0 .. 24 mostly +-1 (compact), the others sparse with their own values.
    for (int i = 0; i < 25; i++) {
      cols[j].rows.push_back(i);
      cols[j].vals.push_back((j + 3 * i) % 17 == 0 ? 0.75 + i : ((i * j) % 3 ? 1.0 : -1.0));
    }
    for (int i = 25; i < m; i++)
      if (rng() % 5 == 0) {
        cols[j].rows.push_back(i);
        cols[j].vals.push_back(std::cos(i * 7.0 + j));
      }
  }
  setmatrix(m, cols);
  rowwise();
  ASSERT_EQ(newnonbasicmat(&lp, &lp.nbrows), 0);
  NonbasicRowMatrix *a = lp.nbrows;
  ASSERT_NE(a->rowmag, nullptr);
  for (int j = 0; j < n; j++) vstat[j] = -1 - static_cast<int>(rng() % 5);
  for (int i = 0; i < m; i++) vstat[n + i] = i;
  const double tol = 1e-9;
  for (int sign = 1; sign >= 0; sign--) {
    fillnonbasicmat(a, &lp, 1, nullptr);
    setnonbasicmatsign(a, &lp, sign);
    ASSERT_GT(a->rowmag[0], 0.0);
    std::vector<double> y(m), d(n + m);
    for (int i = 0; i < m; i++) y[i] = i % 7 == 3 ? (i % 2 ? tol : -0.5 * tol) : std::sin(1.0 + i) * (i % 2 ? 3 : -2);
    for (int j = 0; j < n + m; j++) d[j] = std::cos(0.3 * j);
    std::vector<double> want = d;
    for (int i = 0; i < m; i++) {
      if (!(std::fabs(y[i]) > tol)) continue;
      want[n + i] -= y[i];
      for (int t = 0; t < a->rowcount[i]; t++) {
        int col;
        double v = nonbasicmatentry(a, i, t, &col);
        want[col] -= y[i] * v;
      }
    }
    subtractrowproduct<double>(a, d.data(), y.data(), tol);
    for (int j = 0; j < n + m; j++) ASSERT_EQ(std::memcmp(&d[j], &want[j], sizeof(double)), 0) << sign << " " << j;
  }
}
