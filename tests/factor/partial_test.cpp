// The partial U stage of ftranpartial and ftrantwo on a basis with a small
// nucleus whose columns reach many dependent singletons (basic slacks of
// rows the nucleus columns touch): the listed values agree with a full
// FTRAN and cost a small part of its work; the size figure counts the
// listed and the nucleus positions.
#include <algorithm>
#include <cmath>

#include "lpfixture.h"

using namespace tvk;
using namespace tvktest;

namespace {

constexpr int M = 2000, NUC = 10;

struct Partial : FactorLp {
  std::vector<int32_t> i1, i2, i3, i4;
  std::vector<double> v1, v2, v3, v4;
  SparseVec a{0, nullptr, nullptr}, b{0, nullptr, nullptr}, c{0, nullptr, nullptr}, d{0, nullptr, nullptr};

  // Structurals 0 .. NUC-1 form a cyclic nucleus on rows 0 .. NUC-1 and
  // each has 100 more entries in rows from NUC on; the slacks of rows
  // NUC .. M-1 complete the basis. Structural NUC is a spare column.
  void SetUp() override {
    FactorLp::SetUp();
    std::vector<Column> cols(NUC + 1);
    for (int j = 0; j < NUC; j++) {
      cols[j].rows = {j, (j + 1) % NUC};
      cols[j].vals = {2.0, 1.0};
      for (int t = 0; t < 100; t++) {
        cols[j].rows.push_back(NUC + j * 100 + t);
        cols[j].vals.push_back(0.5 + 0.01 * t);
      }
      std::vector<std::pair<int, double>> e;
      for (size_t t = 0; t < cols[j].rows.size(); t++) e.emplace_back(cols[j].rows[t], cols[j].vals[t]);
      std::sort(e.begin(), e.end());
      for (size_t t = 0; t < e.size(); t++) cols[j].rows[t] = e[t].first, cols[j].vals[t] = e[t].second;
    }
    cols[NUC].rows = {3, 1500};
    cols[NUC].vals = {1.0, -2.0};
    setmatrix(M, cols);
    std::vector<int> head(M);
    for (int j = 0; j < NUC; j++) head[j] = j;
    for (int i = NUC; i < M; i++) head[i] = NUC + 1 + i;
    ASSERT_EQ(factor(head), 0);
    auto vec = [](std::vector<int32_t> &ix, std::vector<double> &vx, SparseVec &s) {
      ix.assign(M + 1, 0);
      vx.assign(M + 1, 0.0);
      s = {0, ix.data(), vx.data()};
    };
    vec(i1, v1, a), vec(i2, v2, b), vec(i3, v3, c), vec(i4, v4, d);
  }
  static void unit(SparseVec *s, int row) {
    s->count = 1;
    s->ind[0] = row;
    s->val[0] = 1;
  }
  // Full FTRAN of e_row, dense over positions, and its work.
  std::vector<double> full(int row, double *work) {
    WorkCounter w{};
    unit(&c, row);
    ftran(lp.lufactor, &c, &d, 0, &w);
    *work = w.work;
    std::vector<double> x(M, 0.0);
    if (d.count < 0) std::copy(d.val, d.val + M, x.begin());
    else
      for (int t = 0; t < d.count; t++) x[d.ind[t]] = d.val[t];
    return x;
  }
  int position(int var) const { return vstat[var]; }
};

TEST_F(Partial, ListedPositionsCostLessThanTheFullSolve) {
  LuFactor *f = lp.lufactor;
  ASSERT_EQ(f->dim - f->nucleusstart, NUC);
  ASSERT_GE(f->ndep, 900);
  double fullwork;
  auto want = full(0, &fullwork);
  int reached = 0;
  for (double x : want) reached += x != 0;
  ASSERT_GT(reached, 900);
  // Two nucleus positions, two dependent slacks, an independent slack
  // (whose value is 0), and the slack of a row the column does not reach.
  std::vector<int32_t> list = {position(4), position(NUC + 1 + NUC + 5), position(7),
                               position(NUC + 1 + NUC + 730), position(NUC + 1 + 1999),
                               position(NUC + 1 + NUC + 999)};
  WorkCounter w{};
  unit(&a, 0);
  ftranpartial(f, &a, &b, static_cast<int>(list.size()), list.data(), &w);
  ASSERT_EQ(b.count, static_cast<int>(list.size()));
  for (size_t t = 0; t < list.size(); t++) {
    EXPECT_EQ(b.ind[t], list[t]);
    EXPECT_NEAR(b.val[t], want[list[t]], 1e-12 * (1 + std::fabs(want[list[t]])));
  }
  EXPECT_NE(b.val[1], 0.0);
  EXPECT_EQ(b.val[4], 0.0);
  EXPECT_GT(w.work, 0.0);
  EXPECT_LT(w.work, 0.1 * fullwork);
  // The requested positions' classes are restored.
  for (int p = 0; p < M; p++) EXPECT_GE(f->idxclass[p], -2);
  // The same input gives the same work.
  WorkCounter w2{};
  unit(&a, 0);
  ftranpartial(f, &a, &b, static_cast<int>(list.size()), list.data(), &w2);
  EXPECT_EQ(w.work, w2.work);
}

TEST_F(Partial, TwoVectorsCostLessThanTwoSolves) {
  LuFactor *f = lp.lufactor;
  // B x = e_i for a row with a dependent slack is that slack alone; the
  // second vector, e_0, is needed only there.
  int row = NUC + 250;
  int leaving = position(NUC + 1 + row);
  double work1, work2;
  auto want1 = full(row, &work1);
  auto want2 = full(0, &work2);
  WorkCounter w{};
  unit(&a, row);
  unit(&c, 0);
  int size = -1;
  ftrantwo(f, &b, &a, &d, &c, &size, leaving, &w);
  ASSERT_EQ(b.count, 1);
  EXPECT_EQ(b.ind[0], leaving);
  EXPECT_NEAR(b.val[0], want1[leaving], 1e-12);
  ASSERT_EQ(d.count, 1);
  EXPECT_EQ(d.ind[0], leaving);
  EXPECT_NEAR(d.val[0], want2[leaving], 1e-12 * (1 + std::fabs(want2[leaving])));
  EXPECT_NE(want2[leaving], 0.0);
  EXPECT_EQ(size, 1 + NUC);
  EXPECT_LT(w.work, work1 + 0.1 * work2);
  // The spike of the first vector is kept for the update.
  EXPECT_EQ(f->spike->count, 1);
  EXPECT_EQ(f->spike->ind[0], leaving);
}

TEST_F(Partial, BothDenseGiveTheNucleusSize) {
  LuFactor *f = lp.lufactor;
  a.count = c.count = -1;
  for (int i = 0; i < M; i++) {
    a.val[i] = 1.0 + (i % 7);
    c.val[i] = (i % 3) - 1.0;
  }
  int size = -1;
  ftrantwo(f, &b, &a, &d, &c, &size, 0, static_cast<WorkCounter *>(nullptr));
  EXPECT_EQ(size, NUC);
  ASSERT_GT(b.count, 0);
  EXPECT_EQ(d.count, b.count);
}

TEST_F(Partial, EmptyInputGivesZerosAtTheListWithoutWork) {
  std::vector<int32_t> list = {position(3), position(NUC + 1 + 40)};
  WorkCounter w{};
  a.count = 0;
  b.count = 7;
  ftranpartial(lp.lufactor, &a, &b, 2, list.data(), &w);
  ASSERT_EQ(b.count, 2);
  EXPECT_EQ(b.ind[0], list[0]);
  EXPECT_EQ(b.val[0], 0.0);
  EXPECT_EQ(b.val[1], 0.0);
  EXPECT_EQ(w.work, 0.0);
}

}  // namespace
