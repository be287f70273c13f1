// Factorisation and solves on bases made by hand and random sparse bases:
// the factors reproduce the basis, FTRAN and BTRAN solve with it, and the
// rank-deficient cases are reported.
#include <algorithm>
#include <cmath>

#include "lpfixture.h"

using namespace tvk;
using namespace tvktest;

namespace {

struct Solves : FactorLp {
  // B x for x over positions.
  std::vector<double> bx(const std::vector<double> &x) {
    std::vector<double> r(lp.m, 0.0);
    for (int i = 0; i < lp.m; i++) {
      if (x[i] == 0) continue;
      auto c = column(lp.lufactor->basishead[i]);
      for (int k = 0; k < lp.m; k++) r[k] += x[i] * c[k];
    }
    return r;
  }
  // B^T y for y over rows: entry i is column(head[i]) . y.
  std::vector<double> bty(const std::vector<double> &y) {
    std::vector<double> r(lp.m, 0.0);
    for (int i = 0; i < lp.m; i++) {
      auto c = column(lp.lufactor->basishead[i]);
      for (int k = 0; k < lp.m; k++) r[i] += c[k] * y[k];
    }
    return r;
  }
  std::vector<int32_t> ia, ib;
  std::vector<double> va, vb;
  SparseVec a{0, nullptr, nullptr}, b{0, nullptr, nullptr};
  void vectors() {
    ia.assign(lp.m + 1, 0);
    ib.assign(lp.m + 1, 0);
    va.assign(lp.m + 1, 0);
    vb.assign(lp.m + 1, 0);
    a = {0, ia.data(), va.data()};
    b = {0, ib.data(), vb.data()};
  }
  void load(const std::vector<double> &x, bool dense) {
    if (dense) {
      for (int i = 0; i < lp.m; i++) a.val[i] = x[i];
      a.count = -1;
      return;
    }
    a.count = 0;
    for (int i = 0; i < lp.m; i++)
      if (x[i] != 0) {
        a.ind[a.count] = i;
        a.val[a.count++] = x[i];
      }
  }
  std::vector<double> result() const {
    std::vector<double> x(lp.m, 0.0);
    if (b.count < 0) {
      for (int i = 0; i < lp.m; i++) x[i] = b.val[i];
    } else {
      for (int t = 0; t < b.count; t++) x[b.ind[t]] = b.val[t];
    }
    return x;
  }
  static double relerr(const std::vector<double> &got, const std::vector<double> &want) {
    double e = 0, s = 1;
    for (size_t i = 0; i < got.size(); i++) {
      e = std::max(e, std::fabs(got[i] - want[i]));
      s = std::max(s, std::fabs(want[i]));
    }
    return e / s;
  }
  std::vector<double> randomrhs(int nnz, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<double> x(lp.m, 0.0);
    for (int t = 0; t < nnz; t++) x[rng() % lp.m] = 1.0 + (rng() % 1000) / 500.0;
    return x;
  }
  // FTRAN and BTRAN of rhs checked against the basis, dense and sparse input.
  void checksolves(const std::vector<double> &rhs) {
    for (bool dense : {false, true}) {
      load(rhs, dense);
      ftran(lp.lufactor, &a, &b, 0, static_cast<WorkCounter *>(nullptr));
      EXPECT_LT(relerr(bx(result()), rhs), 1e-9) << "ftran dense=" << dense;
      load(rhs, dense);
      btran(lp.lufactor, &a, &b, static_cast<WorkCounter *>(nullptr));
      EXPECT_LT(relerr(bty(result()), rhs), 1e-9) << "btran dense=" << dense;
    }
  }
};

TEST_F(Solves, SlackBasisIsIndependentAndSolvesAsIdentity) {
  setmatrix(5, randomcolumns(5, 3, 0.3, 1));
  ASSERT_EQ(factor({3, 4, 5, 6, 7}), 0);
  LuFactor *f = lp.lufactor;
  EXPECT_EQ(f->nindep, 5);
  EXPECT_EQ(f->lcolstart[5], 0);
  EXPECT_EQ(f->urowstart[5], 0);
  EXPECT_EQ(f->identity, 1);
  vectors();
  checksolves({1, 0, -2, 0, 3});
}

// A chain of row singletons before a dense nucleus: each singleton's row
// of L reaches the step before it, and a unit vector at the end of the
// nucleus takes the sparse transposed solve that splits off the nucleus.
// Its head must pass the chain on, position by position.
TEST_F(Solves, BtranCarriesARowSingletonChainBehindADenseNucleus) {
  const int m = 50, chain = 20;
  std::mt19937 g(3);
  std::vector<Column> cols(m);
  for (int j = 0; j < m; j++) {
    if (j < chain) {
      cols[j].rows = {j, j + 1};
      cols[j].vals = {2.0, 0.5 + (g() % 10) * 0.1};
      continue;
    }
    for (int i = chain; i < m; i++) {
      cols[j].rows.push_back(i);
      cols[j].vals.push_back(i == j ? 10.0 : 0.1 * (1 + g() % 9));
    }
  }
  setmatrix(m, cols);
  std::vector<int> head(m);
  for (int i = 0; i < m; i++) head[i] = i;
  ASSERT_EQ(factor(head), 0);
  const LuFactor *f = lp.lufactor;
  ASSERT_EQ(f->lheadcols, chain);
  ASSERT_EQ(f->ltailstart, chain);
  vectors();
  for (int k = 0; k < m; k++) {
    std::vector<double> e(m, 0.0);
    e[k] = 1.0;
    load(e, false);
    btran(lp.lufactor, &a, &b, static_cast<WorkCounter *>(nullptr));
    EXPECT_LT(relerr(bty(result()), e), 1e-12) << "unit vector " << k;
  }
}

struct Case {
  int m;
  double density;
  double slackshare;
  unsigned seed;
};

class RandomBases : public Solves, public ::testing::WithParamInterface<Case> {};

TEST_P(RandomBases, FactorsReproduceTheBasisAndSolve) {
  Case c = GetParam();
  int n = c.m;
  setmatrix(c.m, randomcolumns(c.m, n, c.density, c.seed));
  std::mt19937 rng(c.seed + 7);
  std::vector<int> head(c.m);
  // Column j keeps its diagonal row; a share of positions takes the slack of that row instead.
  std::vector<int> diagrow(n);
  for (int j = 0; j < n; j++) {
    double best = 0;
    for (int64_t e = colbeg[j]; e < colbeg[j] + collen[j]; e++)
      if (std::fabs(val[e]) >= 1 && std::fabs(val[e]) > best) {
        best = std::fabs(val[e]);
        diagrow[j] = rowind[e];
      }
  }
  for (int j = 0; j < c.m; j++) head[j] = (rng() % 1000) < c.slackshare * 1000 ? n + diagrow[j] : j;
  std::sort(head.begin(), head.end());
  head.erase(std::unique(head.begin(), head.end()), head.end());
  // Fill up with slacks of rows not covered.
  std::vector<char> covered(c.m, 0);
  for (int v : head) covered[v >= n ? v - n : diagrow[v]] = 1;
  for (int i = 0; i < c.m; i++)
    if (!covered[i]) head.push_back(n + i);
  ASSERT_EQ(static_cast<int>(head.size()), c.m);
  std::shuffle(head.begin(), head.end(), rng);
  ASSERT_EQ(factor(head), 0);
  EXPECT_EQ(beqlu<double>(&lp), 0) << log();
  EXPECT_LT(checklufactor<double>(&lp), 1e-9);
  vectors();
  for (int nnz : {1, 3, c.m / 4 + 1, c.m}) checksolves(randomrhs(nnz, c.seed + nnz));
}

// Stores from one too small for the basis to an ample one, in steps of one
// entry across the capacities where the nucleus's nodes stop fitting: each
// capacity either reports the store too small, or gives the factors (bit
// for bit) and the work of the ample store, and once one capacity
// factorises, every larger one does too.
TEST_F(Solves, EveryStoreThatHoldsTheNucleusFactorsAlike) {
  const int m = 120;
  setmatrix(m, randomcolumns(m, m, 0.05, 21));
  ASSERT_EQ(factor(structurals(m)), 0);
  LuFactor *f = lp.lufactor;
  ASSERT_LT(f->ltailstart, m - 40);  // a nucleus that the elimination works on
  vectors();
  for (int nnz : {1, m / 4, m}) checksolves(randomrhs(nnz, 5 + nnz));

  // lufactor on a fresh store of cap entries, as the factorisation loop calls it.
  auto factorwith = [&](int64_t cap, WorkCounter *work) {
    f->storecap = cap;
    EXPECT_EQ(reallocstore(model->env, f), 0);
    f->storefree = 0;
    f->storeend = cap - 1;
    int nsing = -1, status = 0;
    int rc = lufactor(&lp, f, &nsing, &status, work);
    if (rc == 0) {
      EXPECT_EQ(nsing, 0);
    }
    return rc;
  };
  auto factors = [&] {
    std::vector<double> v;
    for (int k = 0; k < m; k++) {
      v.insert(v.end(), {f->udiag[k], 1.0 * f->rowperm[k], 1.0 * f->colperm[k]});
      v.insert(v.end(), {1.0 * f->lcolstart[k + 1], 1.0 * f->urowstart[k + 1]});
    }
    for (int64_t e = 0; e < f->lcolstart[m]; e++) v.insert(v.end(), {1.0 * f->lcolidx[e], f->lcolval[e]});
    for (int64_t e = 0; e < f->urowstart[m]; e++) v.insert(v.end(), {1.0 * f->urowidx[e], f->urowval[e]});
    return v;
  };
  WorkCounter ample{};
  ASSERT_EQ(factorwith(1000000, &ample), 0);
  std::vector<double> want = factors();
  int refused = 0, factored = 0;
  for (int64_t cap = lp.nnz; factored < 400; cap++) {
    ASSERT_LT(cap, 200000);
    WorkCounter work{};
    int rc = factorwith(cap, &work);
    if (rc == -1) {
      ASSERT_EQ(factored, 0) << "refused at " << cap;
      refused++;
      continue;
    }
    ASSERT_EQ(rc, 0);
    factored++;
    EXPECT_EQ(work.work, ample.work) << cap;
    EXPECT_EQ(factors(), want) << cap;
  }
  EXPECT_GT(refused, 0);
}

// A nucleus without singletons whose entry of least merit, row 0 of
// position 0, is the last of its column: the Markowitz search takes it
// only when it passes the threshold against its column's largest entry
// (1.0, before it); otherwise the other entry of that column. The maxima
// are gathered as the nucleus is set up, so a maximum taken from the wrong
// entry of a column shows here as the wrong first pivot.
TEST_F(Solves, FirstNucleusPivotMeetsTheThresholdOfItsColumn) {
  struct PivotCase {
    double small;
    int row;
  };
  // The threshold is 0.0078125.
  for (PivotCase c : {PivotCase{1e-3, 1}, PivotCase{1e-2, 0}, PivotCase{-1e-2, 0}, PivotCase{-7e-3, 1}}) {
    SCOPED_TRACE(c.small);
    setmatrix(4, {Column{{1, 0}, {1.0, c.small}}, Column{{0, 2, 3}, {1.0, 1.0, 2.0}},
                  Column{{1, 2, 3}, {1.0, 3.0, 1.0}}, Column{{1, 2, 3}, {2.0, 1.0, 1.0}}});
    freelufactor(&lp);
    ASSERT_EQ(factor(structurals(4)), 0);
    const LuFactor *f = lp.lufactor;
    ASSERT_EQ(f->lheadcols, 0);  // no singleton before the search
    EXPECT_EQ(f->colperm[0], 0);
    EXPECT_EQ(f->rowperm[0], c.row);
    EXPECT_EQ(f->udiag[0], c.row == 0 ? c.small : 1.0);
    EXPECT_EQ(beqlu<double>(&lp), 0) << log();
    vectors();
    checksolves({1, -2, 0, 3});
  }
}

INSTANTIATE_TEST_SUITE_P(Table, RandomBases,
                         ::testing::Values(Case{6, 0.3, 0.2, 1}, Case{30, 0.1, 0.3, 2}, Case{80, 0.05, 0.5, 3},
                                           Case{120, 0.2, 0.1, 4}, Case{300, 0.01, 0.3, 5},
                                           Case{400, 0.004, 0.6, 6}, Case{250, 0.05, 0.0, 7},
                                           Case{600, 0.5, 0.0, 8}));

}  // namespace
