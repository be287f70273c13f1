// Structured bases that steer the solves into their special forms (the
// split of the transposed L solve at its tail, level buckets, the heap
// walks, the dense sweeps, the semi-dense and dense factor stages), checked
// against the basis itself: B x = b and B^T y = c for every unit vector,
// sparse and dense right-hand sides, the pivot-row BTRAN and the paired
// FTRAN, on the fresh factor and after Forrest-Tomlin updates.
#include <algorithm>
#include <cmath>

#include "lpfixture.h"

using namespace tvk;
using namespace tvktest;

namespace {

// A chain of row singletons (column j reaches rows j and j + 1) over the
// first chain rows, then a nucleus of nucleus rows in which each column
// holds its diagonal and an entry with probability fill; mid length-1
// columns sit between them when asked.
std::vector<Column> chained(int m, int chain, int mid, double fill, bool back, unsigned seed) {
  std::mt19937 g(seed);
  std::vector<Column> cols(m);
  for (int j = 0; j < m; j++) {
    if (j < chain) {
      cols[j].rows = {j, j + 1};
      cols[j].vals = {2.0, 0.5 + (g() % 10) * 0.1};
    } else if (j < chain + mid) {
      cols[j].rows = {j};
      cols[j].vals = {1.0 + (g() % 10) * 0.1};
    } else {
      for (int i = chain + mid; i < m; i++)
        if (i == j || (g() % 1000) < fill * 1000) {
          cols[j].rows.push_back(i);
          cols[j].vals.push_back(i == j ? 10.0 : 0.1 * (1 + g() % 9));
        }
      // With back, the nucleus columns reach into the rows of the middle,
      // so that U holds entries between the parts.
      int r = chain + static_cast<int>(g() % (mid + 1));
      if (back && r < chain + mid) {
        cols[j].rows.insert(cols[j].rows.begin(), r);
        cols[j].vals.insert(cols[j].vals.begin(), 0.3);
      }
    }
  }
  return cols;
}

// Lower bidiagonal blocks of the given length along the diagonal, with a
// few entries from each block into the next: L has long but many chains.
std::vector<Column> blocks(int m, int len, unsigned seed) {
  std::mt19937 g(seed);
  std::vector<Column> cols(m);
  for (int j = 0; j < m; j++) {
    cols[j].rows = {j};
    cols[j].vals = {1.5 + (g() % 10) * 0.1};
    if ((j + 1) % len != 0 && j + 1 < m) {
      cols[j].rows.push_back(j + 1);
      cols[j].vals.push_back(0.5);
    }
    if (g() % 4 == 0) {
      int r = static_cast<int>(g() % m);
      if (r > j + 1) {
        cols[j].rows.push_back(r);
        cols[j].vals.push_back(0.25);
      }
    }
  }
  return cols;
}

// The chain of chained() with stored zeros: column j also lists row j + 2
// and the last row with value 0, which count for no row.
std::vector<Column> chainedzeros(int m, int chain, unsigned seed) {
  std::vector<Column> cols = chained(m, chain, 0, 0.5, false, seed);
  for (int j = 0; j < chain; j++) {
    cols[j].rows.insert(cols[j].rows.begin(), j + 2);
    cols[j].vals.insert(cols[j].vals.begin(), 0.0);
    cols[j].rows.push_back(m - 1);
    cols[j].vals.push_back(0.0);
  }
  return cols;
}

struct Shape {
  const char *name;
  int m;
  std::vector<Column> (*make)(int m, unsigned seed);
  // What the factor must look like for the solves to take the form meant.
  bool (*reached)(const LuFactor *f);
};

const Shape shapes[] = {
    {"row singleton chain, dense nucleus (split transposed L)", 50,
     [](int m, unsigned s) { return chained(m, 20, 0, 1.0, false, s); },
     [](const LuFactor *f) { return f->lheadcols == 20 && f->ltailstart == 20; }},
    {"row singleton chain with stored zeros", 60, [](int m, unsigned s) { return chainedzeros(m, 30, s); },
     [](const LuFactor *f) { return f->lheadcols == 30; }},
    {"chain, length-1 middle, sparse nucleus", 80,
     [](int m, unsigned s) { return chained(m, 24, 16, 0.3, true, s); },
     [](const LuFactor *f) { return f->lheadcols >= 24 && f->ltailstart > f->lheadcols; }},
    {"long chain into a dense nucleus", 300,
     [](int m, unsigned s) { return chained(m, 150, 30, 0.6, true, s); },
     [](const LuFactor *f) { return f->lheadcols >= 150 && f->densesize > 0; }},
    {"bidiagonal blocks (levels of L)", 400, [](int m, unsigned s) { return blocks(m, 8, s); },
     [](const LuFactor *f) { return f->ltheight >= 0 && f->ltheight < 40; }},
    {"random sparse (heap walks)", 150, [](int m, unsigned s) { return randomcolumns(m, m, 0.03, s); },
     [](const LuFactor *f) { return f->ltheight < 0 && f->ltailstart < f->dim; }},
    {"very sparse (reach walks of L)", 200, [](int m, unsigned s) { return randomcolumns(m, m, 0.008, s); },
     [](const LuFactor *f) { return f->ltheight < 0 && f->ltailstart < f->dim; }},
    {"dense (dense factor stage)", 100, [](int m, unsigned s) { return randomcolumns(m, m, 1.0, s); },
     [](const LuFactor *f) { return f->densesize > 0; }},
    {"semi-dense", 120, [](int m, unsigned s) { return randomcolumns(m, m, 0.25, s); },
     [](const LuFactor *f) { return f->sdsteps > 0 || f->densesize > 0; }},
};

struct Branches : FactorLp, ::testing::WithParamInterface<int> {
  std::vector<int32_t> ia, ib, ic, id;
  std::vector<double> va, vb, vc, vd;
  SparseVec a{0, nullptr, nullptr}, b{0, nullptr, nullptr}, c{0, nullptr, nullptr}, d{0, nullptr, nullptr};
  std::mt19937 rng{5};

  void vectors() {
    int mm = lp.m + 1;
    for (auto *v : {&ia, &ib, &ic, &id}) v->assign(mm, 0);
    for (auto *v : {&va, &vb, &vc, &vd}) v->assign(mm, 0.0);
    a = {0, ia.data(), va.data()};
    b = {0, ib.data(), vb.data()};
    c = {0, ic.data(), vc.data()};
    d = {0, id.data(), vd.data()};
  }
  // Largest |B x - rhs| (transposed: |B^T y - rhs|) relative to the sizes
  // of rhs and x. The solves drop values below the zero tolerance, which an
  // ill-conditioned U magnifies to about 1e-10 on the sparsest bases; a
  // missed branch leaves residuals of the size of the entries.
  double residual(const std::vector<double> &x, const std::vector<double> &rhs, bool transposed) const {
    std::vector<double> r(lp.m, 0.0);
    for (int p = 0; p < lp.m; p++) {
      auto col = column(lp.lufactor->basishead[p]);
      for (int i = 0; i < lp.m; i++) {
        if (transposed) r[p] += col[i] * x[i];
        else r[i] += x[p] * col[i];
      }
    }
    double e = 0, s = 1;
    for (int i = 0; i < lp.m; i++) {
      e = std::max(e, std::fabs(r[i] - rhs[i]));
      s = std::max({s, std::fabs(rhs[i]), std::fabs(x[i])});
    }
    return e / s;
  }
  std::vector<double> randomrhs(int nnz) {
    std::vector<double> x(lp.m, 0.0);
    for (int t = 0; t < nnz; t++) x[rng() % lp.m] = 1.0 + (rng() % 1000) / 500.0;
    return x;
  }
  // Every unit vector through FTRAN, BTRAN and the pivot-row BTRAN (which
  // must agree with BTRAN and leave row r of U^-1 behind), then sparse and
  // dense random right-hand sides, and the paired FTRAN of a column and a
  // right-hand side against their own FTRANs.
  void checkall(const char *when) {
    LuFactor *f = lp.lufactor;
    int m = lp.m;
    for (int k = 0; k < m; k++) {
      std::vector<double> e(m, 0.0);
      e[k] = 1.0;
      load(&a, e, false);
      ftran(f, &a, &b, 0, static_cast<WorkCounter *>(nullptr));
      EXPECT_LT(residual(dense(b, lp.m), e, false), 1e-8) << when << ": ftran of unit " << k;
      load(&a, e, false);
      btran(f, &a, &b, static_cast<WorkCounter *>(nullptr));
      auto y = dense(b, lp.m);
      EXPECT_LT(residual(y, e, true), 1e-8) << when << ": btran of unit " << k;
      load(&a, e, false);
      btranpivotrow(f, &a, &b, static_cast<double *>(nullptr));
      auto y2 = dense(b, lp.m);
      for (int i = 0; i < m; i++) ASSERT_EQ(y2[i], y[i]) << when << ": pivot-row btran of unit " << k << " row " << i;
      EXPECT_EQ(f->urowpos, k);
    }
    for (int nnz : {1, 3, m / 8 + 1, m / 2, m}) {
      for (bool densein : {false, true}) {
        auto x = randomrhs(nnz);
        load(&a, x, densein);
        ftran(f, &a, &b, 0, static_cast<WorkCounter *>(nullptr));
        EXPECT_LT(residual(dense(b, lp.m), x, false), 1e-8) << when << ": ftran nnz " << nnz << " dense " << densein;
        load(&a, x, densein);
        btran(f, &a, &b, static_cast<WorkCounter *>(nullptr));
        EXPECT_LT(residual(dense(b, lp.m), x, true), 1e-8) << when << ": btran nnz " << nnz << " dense " << densein;

        int q = static_cast<int>(rng() % (lp.n + lp.m));
        auto col = column(q);
        load(&a, col, false);
        ftran(f, &a, &b, 0, static_cast<WorkCounter *>(nullptr));
        auto want1 = dense(b, lp.m);
        load(&a, x, false);
        ftran(f, &a, &b, 0, static_cast<WorkCounter *>(nullptr));
        auto want2 = dense(b, lp.m);
        load(&a, col, false);
        load(&c, x, densein);
        int size = -1, lead = static_cast<int>(rng() % m);
        ftrantwo(f, &b, &a, &d, &c, &size, lead, static_cast<WorkCounter *>(nullptr));
        ASSERT_GE(b.count, 0);
        ASSERT_EQ(d.count, b.count);
        auto got1 = dense(b, lp.m);
        for (int p = 0; p < m; p++)
          EXPECT_NEAR(got1[p], want1[p], 1e-10 * (1 + std::fabs(want1[p]))) << when << ": ftrantwo first at " << p;
        for (int t = 0; t < b.count; t++)
          EXPECT_NEAR(d.val[t], want2[b.ind[t]], 1e-10 * (1 + std::fabs(want2[b.ind[t]])))
              << when << ": ftrantwo second at " << b.ind[t];
      }
    }
  }
};

TEST_P(Branches, SolvesAgreeWithTheBasisFreshAndAfterUpdates) {
  const Shape &s = shapes[GetParam()];
  SCOPED_TRACE(s.name);
  auto cols = s.make(s.m, 7);
  // As many extra columns to enter in the updates.
  auto more = randomcolumns(s.m, s.m, 0.05, 9);
  cols.insert(cols.end(), more.begin(), more.end());
  setmatrix(s.m, cols);
  lp.luinterval = 1000;
  ASSERT_EQ(factor(structurals(s.m)), 0);
  ASSERT_TRUE(s.reached(lp.lufactor)) << "lheadcols " << lp.lufactor->lheadcols << " ltailstart "
                                      << lp.lufactor->ltailstart << " ltheight " << lp.lufactor->ltheight
                                      << " sdsteps " << lp.lufactor->sdsteps << " densesize "
                                      << lp.lufactor->densesize;
  vectors();
  checkall("fresh");
  for (int round = 0; round < 3; round++) {
    for (int k = 0; k < 6; k++) ASSERT_TRUE(enterrandom(rng, &a, &c, &d, 100, 1e-2));
    ASSERT_GT(lp.lufactor->etacount + lp.lufactor->updatecount, 0);
    checkall("after updates");
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, Branches, ::testing::Range(0, static_cast<int>(std::size(shapes))));

}  // namespace
