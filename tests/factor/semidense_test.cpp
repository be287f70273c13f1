// The semi-dense stage of the nucleus elimination: nuclei whose rows and
// columns all have several entries are eliminated in an array, to the end
// or on to the dense stage; the factors solve with the basis, deficient
// columns are found there, the pivot cap holds, and the capacity the stage
// asks for is what the basis change allocates.
#include <algorithm>
#include <cmath>

#include "lpfixture.h"

using namespace tvk;
using namespace tvktest;

namespace {

// A cyclic band: column j has entries in rows j, j + 1, ..., j + w - 1
// (mod m), so no row or column is a singleton and the fill stays narrow.
std::vector<Column> cyclicband(int m, int w, double scale, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0.5, 1.5);
  std::vector<Column> cols(m);
  for (int j = 0; j < m; j++)
    for (int t = 0; t < w; t++) {
      cols[j].rows.push_back((j + t) % m);
      cols[j].vals.push_back(scale * u(rng) * (t % 2 ? -1 : 1));
    }
  for (auto &c : cols) {
    std::vector<std::pair<int, double>> e;
    for (size_t t = 0; t < c.rows.size(); t++) e.emplace_back(c.rows[t], c.vals[t]);
    std::sort(e.begin(), e.end());
    for (size_t t = 0; t < e.size(); t++) c.rows[t] = e[t].first, c.vals[t] = e[t].second;
  }
  return cols;
}

// Each column with k entries in random rows (one of them on a permuted
// diagonal, so that the matrix is nonsingular in practice).
std::vector<Column> randomnucleus(int m, int k, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<Column> cols(m);
  for (int j = 0; j < m; j++) {
    std::vector<double> dense(m, 0.0);
    dense[(7 * j + 3) % m] = 2.0 + u(rng);
    for (int t = 1; t < k; t++) dense[rng() % m] = u(rng);
    for (int i = 0; i < m; i++)
      if (dense[i] != 0) cols[j].rows.push_back(i), cols[j].vals.push_back(dense[i]);
  }
  return cols;
}

struct SemiDense : FactorLp {
  // A store of cap entries in place of the current one.
  void shrinkstore(int64_t cap) {
    LuFactor *f = lp.lufactor;
    f->storecap = cap;
    ASSERT_EQ(reallocstore(model->env, f), 0);
    f->storeend = cap - 1;
  }
  // Largest relative residual of B x = a and B^T y = a over sparse and
  // dense right-hand sides.
  double residual(unsigned seed) {
    int m = lp.m;
    LuFactor *f = lp.lufactor;
    std::vector<int32_t> ia(m + 1), ib(m + 1);
    std::vector<double> va(m + 1), vb(m + 1);
    SparseVec a{0, ia.data(), va.data()}, b{0, ib.data(), vb.data()};
    std::mt19937 rng(seed);
    double worst = 0;
    for (int nnz : {1, 5, m}) {
      std::vector<double> rhs(m, 0.0);
      for (int t = 0; t < nnz; t++) rhs[rng() % m] = 1.0 + (rng() % 1000) / 500.0;
      for (int transposed = 0; transposed < 2; transposed++) {
        a.count = 0;
        for (int i = 0; i < m; i++)
          if (rhs[i] != 0) a.ind[a.count] = i, a.val[a.count++] = rhs[i];
        if (transposed) btran(f, &a, &b, static_cast<WorkCounter *>(nullptr));
        else ftran(f, &a, &b, 0, static_cast<WorkCounter *>(nullptr));
        std::vector<double> x(m, 0.0);
        if (b.count < 0) std::copy(b.val, b.val + m, x.begin());
        else
          for (int t = 0; t < b.count; t++) x[b.ind[t]] = b.val[t];
        std::vector<double> got(m, 0.0);
        for (int p = 0; p < m; p++) {
          auto c = column(f->basishead[p]);
          for (int i = 0; i < m; i++) {
            if (transposed) got[p] += c[i] * x[i];
            else got[i] += x[p] * c[i];
          }
        }
        double e = 0, s = 1;
        for (int i = 0; i < m; i++) e = std::max(e, std::fabs(got[i] - rhs[i])), s = std::max(s, std::fabs(rhs[i]));
        worst = std::max(worst, e / s);
      }
    }
    return worst;
  }
};

struct SdCase {
  const char *name;
  int m;
  int width;   // band width, or entries per random column
  bool band;
  bool dense;  // the array becomes dense and goes on to the dense stage
};

class Stages : public SemiDense, public ::testing::WithParamInterface<SdCase> {};

TEST_P(Stages, ArrayEliminationSolvesWithTheBasis) {
  SdCase c = GetParam();
  setmatrix(c.m, c.band ? cyclicband(c.m, c.width, 1.0, 5) : randomnucleus(c.m, c.width, 5));
  ASSERT_EQ(factor(structurals(c.m)), 0);
  LuFactor *f = lp.lufactor;
  EXPECT_GT(f->sdsteps, 0);
  if (c.dense) EXPECT_GT(f->densesize, 50);
  else EXPECT_EQ(f->densesize, 0);
  EXPECT_EQ(f->sdsteps + f->densesize, c.m);
  EXPECT_EQ(beqlu<double>(&lp), 0) << log();
  EXPECT_LT(checklufactor<double>(&lp), 1e-9);
  EXPECT_LT(residual(1), 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Table, Stages,
                         ::testing::Values(SdCase{"band210", 210, 6, true, false},
                                           SdCase{"band400", 400, 8, true, false},
                                           SdCase{"random300", 300, 30, false, true},
                                           SdCase{"random1200", 1200, 40, false, true}),
                         [](const auto &info) { return std::string(info.param.name); });

// Below the switch: rows and columns of two entries are eliminated sparsely.
TEST_F(SemiDense, ShortRowsStaySparse) {
  setmatrix(300, cyclicband(300, 2, 1.0, 6));
  ASSERT_EQ(factor(structurals(300)), 0);
  EXPECT_EQ(lp.lufactor->sdsteps, 0);
  EXPECT_LT(residual(2), 1e-9);
}

TEST_F(SemiDense, MultipleColumnBecomesDeficientInTheArray) {
  auto cols = cyclicband(210, 7, 1.0, 7);
  cols[17] = cols[3];
  for (double &v : cols[17].vals) v *= 2;
  setmatrix(210, cols);
  int nsing = -1;
  ASSERT_EQ(directfactor(structurals(210), &nsing), 0);
  EXPECT_GT(lp.lufactor->sdsteps, 0);
  EXPECT_EQ(nsing, 1);
  EXPECT_EQ(lp.lufactor->udiag[209], 1.0);
}

TEST_F(SemiDense, PivotAboveTheCapOnAWarmStart) {
  setmatrix(210, cyclicband(210, 6, 1e31, 8));
  lp.warmbasis = 1;
  int nsing = -1;
  EXPECT_EQ(directfactor(structurals(210), &nsing), 10034);
  lp.warmbasis = 0;
  ASSERT_EQ(directfactor(structurals(210), &nsing), 0);
  EXPECT_GT(lp.lufactor->sdsteps, 0);
}

// A store that holds the sparse phases but not the array: the set-up asks
// for a capacity, and the basis change allocates exactly that instead of
// growing by half.
TEST_F(SemiDense, StoreRequestOfTheArrayIsHonoured) {
  setmatrix(210, cyclicband(210, 6, 1.0, 9));
  ASSERT_EQ(setuplufactor<double>(&lp), 0);
  setbasis(structurals(210));
  LuFactor *f = lp.lufactor;
  const int64_t small = 40000;
  shrinkstore(small);
  int nsing = 0, status = 0;
  ASSERT_EQ(lufactor(&lp, f, &nsing, &status, nullptr), -1);
  int64_t want = f->storecap;
  EXPECT_EQ(f->storeend, want);
  EXPECT_GT(want, small * 3 / 2);
  EXPECT_EQ(f->sdsteps, 0);

  shrinkstore(small);
  int growths = f->storegrowths;
  lp.refactorreason = 1;
  ASSERT_EQ(updatebasis<double>(&lp, nullptr), 0);
  lp.refactorreason = 0;
  EXPECT_EQ(f->storegrowths, growths + 1);
  EXPECT_EQ(f->storecap, want);
  EXPECT_GT(f->sdsteps, 0);
  EXPECT_LT(residual(3), 1e-9);
}

TEST_F(SemiDense, SameBasisGivesTheSameWork) {
  setmatrix(300, randomnucleus(300, 30, 10));
  // The first factorisation may grow the store; the next two start alike.
  ASSERT_EQ(factor(structurals(300)), 0);
  WorkCounter w1{}, w2{};
  ASSERT_EQ(factor(structurals(300), &w1), 0);
  ASSERT_GT(lp.lufactor->sdsteps, 0);
  ASSERT_EQ(factor(structurals(300), &w2), 0);
  EXPECT_GT(w1.work, 0.0);
  EXPECT_EQ(w1.work, w2.work);
}

// The binary128 instance takes the same stages on the same nucleus and
// solves with it; its partial FTRAN agrees with its full one.
TEST_F(SemiDense, QuadInstanceSolvesThroughTheArray) {
  const int m = 300;
  setmatrix(m, randomnucleus(m, 30, 11));
  lp.precision = 1;
  ASSERT_EQ(setuplufactor<quad>(&lp), 0);
  LuFactorT<quad> *f = lp.lufactorquad;
  ASSERT_NE(f, nullptr);
  for (int i = 0; i < m; i++) f->basishead[i] = i, vstat[i] = i;
  lp.refactorreason = 1;
  ASSERT_EQ(updatebasis<quad>(&lp, nullptr), 0);
  lp.refactorreason = 0;
  EXPECT_GT(f->sdsteps, 0);
  EXPECT_GT(f->densesize, 0);
  std::vector<int32_t> ia(m + 1), ib(m + 1), list;
  std::vector<quad> va(m + 1), vb(m + 1);
  SparseVecT<quad> a{0, ia.data(), va.data()}, b{0, ib.data(), vb.data()};
  std::vector<double> rhs(m);
  for (int i = 0; i < m; i++) rhs[i] = std::sin(1.0 + i);
  auto load = [&] {
    for (int i = 0; i < m; i++) a.val[i] = rhs[i];
    a.count = -1;
  };
  load();
  ftran(f, &a, &b, 0, static_cast<WorkCounter *>(nullptr));
  std::vector<quad> x(m, 0);
  if (b.count < 0) std::copy(b.val, b.val + m, x.begin());
  else
    for (int t = 0; t < b.count; t++) x[b.ind[t]] = b.val[t];
  double worst = 0;
  for (int i = 0; i < m; i++) {
    quad s = 0;
    for (int p = 0; p < m; p++) {
      auto c = column(f->basishead[p]);
      s += x[p] * static_cast<quad>(c[i]);
    }
    worst = std::max(worst, std::fabs(Scalar<quad>::todouble(s) - rhs[i]));
  }
  EXPECT_LT(worst, 1e-9);
  for (int p = 0; p < m; p += 7) list.push_back(p);
  load();
  ftranpartial(f, &a, &b, static_cast<int>(list.size()), list.data(), static_cast<WorkCounter *>(nullptr));
  ASSERT_EQ(b.count, static_cast<int>(list.size()));
  for (size_t t = 0; t < list.size(); t++)
    EXPECT_NEAR(Scalar<quad>::todouble(b.val[t]), Scalar<quad>::todouble(x[list[t]]), 1e-12);
}

}  // namespace
