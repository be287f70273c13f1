// Edge cases of the basis change on small bases made by hand: the update's
// stability test right after a refactorisation and later, updates that
// need no eta, a full U row moved without room to spare, the refactorisation
// of a badly scaled factor, and a restart that leaves the factor alone.
#include <algorithm>
#include <cmath>

#include "lpfixture.h"

using namespace tvk;
using namespace tvktest;

namespace {

struct Basis : FactorLp {
  std::vector<int32_t> ia, ib;
  std::vector<double> va, vb;
  SparseVec a{0, nullptr, nullptr}, b{0, nullptr, nullptr};

  void vectors() {
    ia.assign(lp.m + 1, 0), ib.assign(lp.m + 1, 0);
    va.assign(lp.m + 1, 0), vb.assign(lp.m + 1, 0);
    a = {0, ia.data(), va.data()};
    b = {0, ib.data(), vb.data()};
  }
  int slack(int row) const { return lp.n + row; }
  // Variable q enters at the position of variable out: its FTRAN keeps the
  // spike, the head changes, and the basis change runs without a reason.
  int enter(int q, int out) {
    LuFactor *f = lp.lufactor;
    auto c = column(q);
    a.count = 0;
    for (int i = 0; i < lp.m; i++)
      if (c[i] != 0) a.ind[a.count] = i, a.val[a.count++] = c[i];
    ftran(f, &a, &pivotcol, 1, static_cast<WorkCounter *>(nullptr));
    int p = vstat[out];
    vstat[out] = -1;
    vstat[q] = p;
    f->basishead[p] = q;
    lp.leaverow = p;
    lp.entercol = q;
    lp.refactorreason = 0;
    return updatebasis<double>(&lp, nullptr);
  }
  // Largest residual of B x = e_i over all rows i.
  double residual() {
    LuFactor *f = lp.lufactor;
    double worst = 0;
    for (int r = 0; r < lp.m; r++) {
      a.count = 1, a.ind[0] = r, a.val[0] = 1;
      ftran(f, &a, &b, 0, static_cast<WorkCounter *>(nullptr));
      std::vector<double> x(lp.m, 0.0), bx(lp.m, 0.0);
      if (b.count < 0) std::copy(b.val, b.val + lp.m, x.begin());
      else
        for (int t = 0; t < b.count; t++) x[b.ind[t]] = b.val[t];
      for (int p = 0; p < lp.m; p++) {
        auto c = column(f->basishead[p]);
        for (int i = 0; i < lp.m; i++) bx[i] += x[p] * c[i];
      }
      for (int i = 0; i < lp.m; i++) worst = std::max(worst, std::fabs(bx[i] - (i == r)));
    }
    return worst;
  }
};

struct TinyCase {
  int updatesbefore;
  int numtrouble;
  int rc;
  int numtroubleafter;
};

class TinyPivot : public Basis, public ::testing::WithParamInterface<TinyCase> {};

// Column 0 enters at the slack of row 0 with the pivot 5e-14 (the zero
// tolerance lowered so that the value is kept); column 1 = 2 e_2 makes a
// harmless update first where asked.
TEST_P(TinyPivot, RefactorisesOrGivesUp) {
  TinyCase c = GetParam();
  setmatrix(3, {Column{{0, 1}, {5e-14, 1.0}}, Column{{2}, {2.0}}});
  lp.zerotol = 1e-16;
  ASSERT_EQ(factor({slack(0), slack(1), slack(2)}), 0);
  vectors();
  if (c.updatesbefore) {
    ASSERT_EQ(enter(1, slack(2)), 0);
  }
  LuFactor *f = lp.lufactor;
  ASSERT_EQ(f->updatecount, c.updatesbefore);
  lp.numtrouble = c.numtrouble;
  int p = vstat[slack(0)];
  EXPECT_EQ(enter(0, slack(0)), c.rc);
  EXPECT_EQ(lp.numtrouble, c.numtroubleafter);
  EXPECT_EQ(lp.refactorreason, c.rc == 1 ? 6 : 0);
  EXPECT_EQ(f->updatecount, c.updatesbefore);
  EXPECT_EQ(f->etacount, 0);
  EXPECT_EQ(f->udiag[p], 1.0);
  if (c.rc == 1) {
    // The refactorisation the reason asks for takes the tiny pivot.
    ASSERT_EQ(updatebasis<double>(&lp, nullptr), 0);
    lp.refactorreason = 0;
    EXPECT_EQ(f->updatecount, 0);
    EXPECT_LT(residual(), 1e-9);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, TinyPivot,
                         ::testing::Values(TinyCase{0, 99, 1, 109}, TinyCase{0, 100, 12, 100},
                                           TinyCase{1, 99, 1, 99}));

// Basis {s0, C, D}: the slack of row 0 is a dependent singleton (row 0
// also holds C), C and D form the nucleus on rows 1 and 2.
TEST_F(Basis, SpikeOfTheLeavingPositionAloneChangesNothingElse) {
  setmatrix(3, {Column{{0, 1, 2}, {1.0, 1.0, 1.0}}, Column{{1, 2}, {1.0, 2.0}}, Column{{0}, {5.0}}});
  ASSERT_EQ(factor({slack(0), 0, 1}), 0);
  vectors();
  LuFactor *f = lp.lufactor;
  int p = vstat[slack(0)];
  ASSERT_EQ(f->idxpos[p], f->nucleusstart - 1);
  int cls = f->idxclass[p];
  ASSERT_GE(cls, 0);
  std::vector<int32_t> order(f->idxpos, f->idxpos + 3);
  int ns = f->nucleusstart;
  ASSERT_EQ(enter(2, slack(0)), 0);  // 5 e_0 takes the slack's place
  EXPECT_EQ(f->etacount, 0);
  EXPECT_EQ(f->updatecount, 1);
  EXPECT_EQ(f->nucleusstart, ns);
  EXPECT_EQ(f->idxclass[p], cls);
  for (int q = 0; q < 3; q++) EXPECT_EQ(f->idxpos[q], order[q]);
  EXPECT_EQ(f->udiag[p], 5.0);
  EXPECT_LT(residual(), 1e-12);
}

struct RowCase {
  const char *name;
  int out;        // the leaving slack's row
  bool etawanted;  // its row of U holds entries
};

class SpikeBeyond : public Basis, public ::testing::WithParamInterface<RowCase> {};

// Slacks of rows 0 and 1 with C1, C2 on rows 2 and 3 (a 2 x 2 nucleus);
// column 2 also has an entry in row 0, so the slack of row 0 is a
// dependent singleton whose row holds that entry. E = (2, 0, 1, 0) enters
// and its spike reaches the nucleus.
TEST_P(SpikeBeyond, EtaOnlyForANonemptyRow) {
  RowCase c = GetParam();
  setmatrix(4, {Column{{2, 3}, {1.0, 1.0}}, Column{{0, 2, 3}, {0.5, 1.0, -1.0}}, Column{{0, 2}, {2.0, 1.0}},
                Column{{1, 2}, {2.0, 1.0}}});
  ASSERT_EQ(factor({slack(0), slack(1), 0, 1}), 0);
  vectors();
  LuFactor *f = lp.lufactor;
  int p = vstat[slack(c.out)];
  EXPECT_EQ(f->urowend[p] > f->urowstart[p], c.etawanted);
  ASSERT_EQ(enter(c.out == 0 ? 2 : 3, slack(c.out)), 0);
  EXPECT_EQ(f->etacount, c.etawanted ? 1 : 0);
  if (!c.etawanted) {
    EXPECT_EQ(f->udiag[p], 2.0);  // the spike's own entry
  }
  EXPECT_LT(residual(), 1e-12);
}

INSTANTIATE_TEST_SUITE_P(Table, SpikeBeyond,
                         ::testing::Values(RowCase{"rowwithentries", 0, true}, RowCase{"emptyrow", 1, false}),
                         [](const auto &info) { return std::string(info.param.name); });

// With every update allowed used, a full U row that takes a spike entry
// moves to the end of the store with room for that entry only.
TEST_F(Basis, FullRowMovesWithoutSpareRoom) {
  setmatrix(4, {Column{{2, 3}, {1.0, 1.0}}, Column{{2, 3}, {1.0, -1.0}}, Column{{0, 2}, {2.0, 1.0}},
                Column{{1, 2, 3}, {3.0, 1.0, 1.0}}});
  lp.luinterval = 1;
  ASSERT_EQ(factor({slack(0), slack(1), 0, 1}), 0);
  vectors();
  LuFactor *f = lp.lufactor;
  ASSERT_EQ(enter(2, slack(0)), 0);  // no eta: the slack's row is empty
  ASSERT_EQ(f->updatecount, f->updatelimit);
  ASSERT_EQ(f->etacount, 0);
  // The next spike: its rows other than the leaving position, all full.
  auto col = column(3);
  a.count = 0;
  for (int i = 0; i < 4; i++)
    if (col[i] != 0) a.ind[a.count] = i, a.val[a.count++] = col[i];
  ftran(f, &a, &b, 1, static_cast<WorkCounter *>(nullptr));
  int p = vstat[slack(1)];
  std::vector<int> rows;
  std::vector<int64_t> len;
  for (int t = 0; t < f->spike->count; t++) {
    int i = f->spike->ind[t];
    if (i == p) continue;
    ASSERT_EQ(f->urowend[i], f->urowcap[i]);
    rows.push_back(i);
    len.push_back(f->urowend[i] - f->urowstart[i]);
  }
  ASSERT_FALSE(rows.empty());
  int64_t freebefore = f->storefree;
  ASSERT_EQ(enter(3, slack(1)), 0);
  for (size_t t = 0; t < rows.size(); t++) {
    int i = rows[t];
    EXPECT_GE(f->urowstart[i], freebefore);
    EXPECT_EQ(f->urowend[i] - f->urowstart[i], len[t] + 1);
    EXPECT_EQ(f->urowcap[i], f->urowend[i]);
  }
  EXPECT_LT(residual(), 1e-12);
}

struct RatioCase {
  double pivot;  // the other pivots are 1
  bool scaled;
  int factorisations;
  double markowitz;
};

class DiagonalRatio : public Basis, public ::testing::WithParamInterface<RatioCase> {};

TEST_P(DiagonalRatio, TightensTheThresholdAndFactorisesAgain) {
  RatioCase c = GetParam();
  setmatrix(2, {Column{{0}, {c.pivot}}, Column{{1}, {1.0}}});
  std::vector<double> scale(2, 1.0);
  if (c.scaled) lp.colscale = scale.data();
  int before = lp.lpstats.stat[LPST_FACTORPREC].count;
  ASSERT_EQ(factor({0, 1}), 0);
  EXPECT_EQ(lp.lpstats.stat[LPST_FACTORPREC].count - before, c.factorisations);
  EXPECT_EQ(lp.markowitztol, c.markowitz);
  lp.colscale = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Table, DiagonalRatio,
                         ::testing::Values(RatioCase{1e13, false, 1, 0.0078125}, RatioCase{1e13, true, 3, 0.9},
                                           RatioCase{1e11, true, 1, 0.0078125},
                                           RatioCase{1e16, false, 3, 0.9}));

TEST_F(Basis, RestartWithoutReasonLeavesTheFactor) {
  setmatrix(3, {Column{{0, 1}, {1.0, 1.0}}, Column{{1, 2}, {2.0, 1.0}}});
  ASSERT_EQ(factor({0, slack(1), 1}), 0);
  vectors();
  LuFactor *f = lp.lufactor;
  std::vector<int32_t> head(f->basishead, f->basishead + 3);
  std::vector<double> diag(f->udiag, f->udiag + 3);
  lp.restartflag = 1;
  a.count = 1, a.ind[0] = 2, a.val[0] = 1;
  ftran(f, &a, &pivotcol, 1, static_cast<WorkCounter *>(nullptr));
  lp.leaverow = 0;
  lp.refactorreason = 0;
  ASSERT_EQ(updatebasis<double>(&lp, nullptr), 0);
  EXPECT_EQ(f->updatecount, 0);
  EXPECT_EQ(f->etacount, 0);
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(f->basishead[i], head[i]);
    EXPECT_EQ(f->udiag[i], diag[i]);
  }
  EXPECT_EQ(f->urow->count, 0);
  EXPECT_EQ(f->urowpos, -1);
  lp.restartflag = 0;
}

}  // namespace
