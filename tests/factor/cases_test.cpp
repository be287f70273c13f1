// The record's store estimate and low-memory retry, rank-deficient and
// singular bases, the 2x2 and dense stages (LAPACK at 1001 x 1001), the
// pivot cap, basis repair, and the work accounting of the solves.
#include <dlfcn.h>

#include <algorithm>
#include <cmath>

#include "lpfixture.h"

using namespace tvk;
using namespace tvktest;

// Counts the calls of LAPACK's LU and forwards them to the real routine.
static int dgetrfcalls = 0;
extern "C" void dgetrf_(const int *m, const int *n, double *a, const int *lda, int *ipiv, int *info) {
  using Fn = void (*)(const int *, const int *, double *, const int *, int *, int *);
  static Fn real = [] {
    void *sym = dlsym(RTLD_NEXT, "dgetrf_");
    // The linker may have dropped LAPACK in favour of this definition.
    for (const char *lib : {"liblapack.so.3", "libopenblas.so.0"}) {
      if (sym) break;
      if (void *h = dlopen(lib, RTLD_NOW)) sym = dlsym(h, "dgetrf_");
    }
    return reinterpret_cast<Fn>(sym);
  }();
  dgetrfcalls++;
  real(m, n, a, lda, ipiv, info);
}

namespace {

using Cases = FactorLp;

TEST_F(Cases, FactSpaceOfAnEmptyRecord) {
  setmatrix(0, {Column{{}, {}}, Column{{}, {}}});
  ASSERT_EQ(setuplufactor<double>(&lp), 0);
  EXPECT_EQ(lp.lufactor->storecap, 5);
  freelufactor(&lp);
  setmatrix(0, {});
  ASSERT_EQ(setuplufactor<double>(&lp), 0);
  EXPECT_EQ(lp.lufactor->storecap, 455);
  freelufactor(&lp);
  lp.lugrowths = 1;
  ASSERT_EQ(setuplufactor<double>(&lp), 0);
  EXPECT_EQ(lp.lufactor->storecap, static_cast<int64_t>(std::floor(0.75 * 606 * 1.5)) + 1);
  EXPECT_EQ(lp.lufactor->basishead, nullptr);
  EXPECT_GE(lp.lufactor->workblock->size, 1);
}

// A host allocator that refuses the first two blocks above a size.
struct BigRefusal {
  size_t limit;
  int refusals = 0;
  static void *mal(size_t n, void *d) {
    auto *b = static_cast<BigRefusal *>(d);
    if (n > b->limit && b->refusals < 2) {
      b->refusals++;
      return nullptr;
    }
    return std::malloc(n);
  }
  static void *cal(size_t c, size_t n, void *) { return std::calloc(c, n); }
  static void *rea(void *p, size_t n, void *) { return std::realloc(p, n); }
  static void fre(void *p, void *) { std::free(p); }
};

TEST_F(Cases, StoreRetriesSmallerAndWarnsOnce) {
  setmatrix(10, randomcolumns(10, 5, 0.2, 3));
  lp.luinterval = 2;  // a small work block, below the refused size
  // m >= n, n <= 499: d = (z/m)^2, B = 6 (floor(z/2 + n min(d, n/2)) + 1),
  // and z <= 10 n: W = B + 3 A m (m + z) / (m + n + 1).
  double z = static_cast<double>(lp.nnz), d = (z / 10) * (z / 10);
  double b = 6 * (std::floor(0.5 * z + 5 * std::min(d, 2.0)) + 1);
  double w = b + 3 * 5 * 10 * (10 + z) / 16;
  BigRefusal refuse{SIZE_MAX};
  Env *own = nullptr;
  ASSERT_EQ(envrecordnew(&own, BigRefusal::mal, BigRefusal::cal, BigRefusal::rea, BigRefusal::fre, &refuse), 0);
  refuse.limit = static_cast<size_t>(4 * 0.5 * w);
  own->state = ENV_STARTED;
  own->LogToConsole = 0;
  own->logcb = capture;
  own->logcbdata = this;
  Env *keep = model->env;
  model->env = own;
  ASSERT_EQ(setuplufactor<double>(&lp), 0);
  EXPECT_EQ(refuse.refusals, 2);
  EXPECT_EQ(lp.lufactor->storecap, static_cast<int64_t>(std::floor(0.75 * 0.75 * 0.75 * w)) + 1);
  EXPECT_EQ(lp.lowmemory, 1);
  EXPECT_EQ(log(), "Warning: insufficient memory, speed may be affected.\n");
  freelufactor(&lp);
  model->env = keep;
  envrecordfree(&own);
}

TEST_F(Cases, SlackAndStructuralSingletonInOneRowAreDeficient) {
  // Column 0 has its only entry in row 1, whose slack is basic too.
  setmatrix(3, {Column{{1}, {2.0}}, Column{{0, 2}, {1.0, 1.0}}});
  int nsing = -1;
  ASSERT_EQ(directfactor({0, 1, 2 + 1}, &nsing), 0);
  EXPECT_EQ(nsing, 1);
  EXPECT_EQ(lp.lufactor->udiag[2], 1.0);
}

TEST_F(Cases, EmptyRowEndsAsADeficientStep) {
  // No basis column touches row 2.
  setmatrix(3, {Column{{0, 1}, {1.0, 1.0}}, Column{{0, 1}, {1.0, -1.0}}, Column{{0}, {3.0}}});
  int nsing = -1;
  ASSERT_EQ(directfactor({0, 1, 2}, &nsing), 0);
  EXPECT_EQ(nsing, 1);
  EXPECT_EQ(lp.lufactor->rowperm[2], 2);
}

// A dense m x m matrix, column `copy` twice column 0 when copy >= 0.
std::vector<Column> densecolumns(int m, int copy, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0.1, 1.0);
  std::vector<Column> cols(m);
  for (int j = 0; j < m; j++)
    for (int i = 0; i < m; i++) {
      cols[j].rows.push_back(i);
      cols[j].vals.push_back(j == copy ? 2 * cols[0].vals[i] : u(rng) * ((i + j) % 3 ? 1 : -1));
    }
  return cols;
}

TEST_F(Cases, DenseBlockWithAMultipleColumnHasOneDeficiency) {
  setmatrix(60, densecolumns(60, 17, 1));
  int nsing = -1;
  ASSERT_EQ(directfactor(structurals(60), &nsing), 0);
  EXPECT_EQ(nsing, 1);
  EXPECT_EQ(lp.lufactor->udiag[59], 1.0);
}

TEST_F(Cases, LapackFactorsALargeDenseBlock) {
  setmatrix(1001, densecolumns(1001, -1, 2));
  dgetrfcalls = 0;
  ASSERT_EQ(factor(structurals(1001)), 0);
  EXPECT_EQ(dgetrfcalls, 1);
  EXPECT_LT(checklufactor<double>(&lp), 1e-9);
}

TEST_F(Cases, ExactlySingularLargeBlockFallsBackToTheOwnKernel) {
  setmatrix(1001, densecolumns(1001, 500, 3));
  dgetrfcalls = 0;
  int nsing = -1;
  ASSERT_EQ(directfactor(structurals(1001), &nsing), 0);
  EXPECT_EQ(dgetrfcalls, 1);
  EXPECT_EQ(nsing, 1);
}

// Factors the first m structurals in the binary128 instance: a record of
// its own beside the double one, the basis set on its head.
void quadfactor(FactorLp &t, int m) {
  t.lp.precision = 1;
  ASSERT_EQ(setuplufactor<quad>(&t.lp), 0);
  LuFactorT<quad> *f = t.lp.lufactorquad;
  for (int i = 0; i < m; i++) f->basishead[i] = i, t.vstat[i] = i;
  t.lp.refactorreason = 1;
  ASSERT_EQ(updatebasis<quad>(&t.lp, nullptr), 0);
  t.lp.refactorreason = 0;
}

// The largest |B x - b| over the rows for x = FTRAN(b), in binary128.
double quadresidual(FactorLp &t, int m, const std::vector<double> &rhs) {
  LuFactorT<quad> *f = t.lp.lufactorquad;
  std::vector<int32_t> ia(m + 1), ib(m + 1);
  std::vector<quad> va(m + 1), vb(m + 1), x(m, 0), bx(m, 0);
  SparseVecT<quad> a{-1, ia.data(), va.data()}, b{0, ib.data(), vb.data()};
  for (int i = 0; i < m; i++) va[i] = rhs[i];
  ftran(f, &a, &b, 0, static_cast<WorkCounter *>(nullptr));
  if (b.count < 0) std::copy(b.val, b.val + m, x.begin());
  else
    for (int k = 0; k < b.count; k++) x[b.ind[k]] = b.val[k];
  for (int p = 0; p < m; p++) {
    int j = f->basishead[p];
    for (int64_t e = t.colbeg[j]; e < t.colbeg[j] + t.collen[j]; e++)
      bx[t.rowind[e]] += x[p] * static_cast<quad>(t.val[e]);
  }
  double worst = 0;
  for (int i = 0; i < m; i++) worst = std::max(worst, Scalar<quad>::todouble(fabsq(bx[i] - static_cast<quad>(rhs[i]))));
  return worst;
}

// Above 1000 dense columns the double instance hands the block to LAPACK;
// binary128 factorises it with its own kernel, never calling LAPACK, and
// takes the same pivots with the same diagonal to double accuracy.
TEST_F(Cases, QuadFactorsALargeDenseBlockWithItsOwnKernel) {
  const int m = 1001;
  setmatrix(m, densecolumns(m, -1, 2));
  dgetrfcalls = 0;
  ASSERT_EQ(factor(structurals(m)), 0);
  ASSERT_EQ(dgetrfcalls, 1);
  const LuFactor *fd = lp.lufactor;
  std::vector<int32_t> rowperm(fd->rowperm, fd->rowperm + m), colperm(fd->colperm, fd->colperm + m);
  std::vector<double> diag(fd->udiag, fd->udiag + m);
  quadfactor(*this, m);
  EXPECT_EQ(dgetrfcalls, 1);
  const LuFactorT<quad> *fq = lp.lufactorquad;
  int samerows = 0, samecols = 0;
  double worst = 0;
  for (int k = 0; k < m; k++) {
    samerows += fq->rowperm[k] == rowperm[k];
    samecols += fq->colperm[k] == colperm[k];
    worst = std::max(worst, std::fabs(Scalar<quad>::todouble(fq->udiag[k]) - diag[k]) / std::fabs(diag[k]));
  }
  EXPECT_EQ(samerows, m);
  EXPECT_EQ(samecols, m);
  EXPECT_LT(worst, 1e-9);
  std::vector<double> rhs(m);
  for (int i = 0; i < m; i++) rhs[i] = std::cos(0.5 + i);
  // Far below what double arithmetic reaches on a dense 1001 x 1001 system.
  EXPECT_LT(quadresidual(*this, m, rhs), 1e-24);
}

// On a small dense basis both instances take the own kernel: the same
// pivot order and, in binary128, a residual at its own accuracy.
TEST_F(Cases, QuadAndDoubleFactorASmallDenseBasisAlike) {
  const int m = 60;
  setmatrix(m, densecolumns(m, -1, 7));
  ASSERT_EQ(factor(structurals(m)), 0);
  std::vector<int32_t> rowperm(lp.lufactor->rowperm, lp.lufactor->rowperm + m);
  quadfactor(*this, m);
  for (int k = 0; k < m; k++) EXPECT_EQ(lp.lufactorquad->rowperm[k], rowperm[k]) << k;
  std::vector<double> rhs(m);
  for (int i = 0; i < m; i++) rhs[i] = 1.0 / (1 + i);
  EXPECT_LT(quadresidual(*this, m, rhs), 1e-28);
}

TEST_F(Cases, TwoByTwoBlocksArePairedAndTheModeAdapts) {
  // 30 blocks [[a b][c d]] on the diagonal: no singleton anywhere.
  std::vector<Column> cols(60);
  for (int k = 0; k < 30; k++) {
    cols[2 * k] = Column{{2 * k, 2 * k + 1}, {2.0 + k, 1.0}};
    cols[2 * k + 1] = Column{{2 * k, 2 * k + 1}, {1.0, 3.0}};
  }
  setmatrix(60, cols);
  ASSERT_EQ(factor(structurals(60)), 0);
  EXPECT_EQ(lp.blockruns, 1);
  EXPECT_EQ(lp.lu2x2, 1);  // more than 19 pivots: one count up
  EXPECT_LT(checklufactor<double>(&lp), 1e-12);
  EXPECT_EQ(beqlu<double>(&lp), 0);
  // Off: the phase does not run.
  lp.lu2x2 = -1;
  lp.refactorreason = 1;
  ASSERT_EQ(updatebasis<double>(&lp, nullptr), 0);
  EXPECT_EQ(lp.blockruns, 1);
}

TEST_F(Cases, PivotAboveTheCapOnAWarmStart) {
  // A 2 x 2 nucleus whose threshold pivots are 1e31.
  setmatrix(2, {Column{{0, 1}, {1e31, 1.0}}, Column{{0, 1}, {1.0, 1e31}}});
  lp.warmbasis = 1;
  EXPECT_EQ(factor({0, 1}), 10034);
  lp.warmbasis = 0;
  EXPECT_EQ(factor({0, 1}), 0);
}

TEST_F(Cases, SingularWarmStartIsRefusedWithTheBasisUnchanged) {
  setmatrix(3, {Column{{0, 1}, {1.0, 1.0}}, Column{{0, 1}, {2.0, 2.0}}});
  lp.warmbasis = 1;
  std::vector<int> head = {0, 1, 2 + 2};
  EXPECT_EQ(factor(head), LP_WARMBASIS_REFUSED);
  for (int i = 0; i < 3; i++) EXPECT_EQ(lp.lufactor->basishead[i], head[i]);
  EXPECT_EQ(vstat[0], 0);
  EXPECT_EQ(vstat[1], 1);
}

TEST_F(Cases, RepairAfterIterationsWarnsAndAsksForRecovery) {
  setmatrix(3, {Column{{0, 1}, {1.0, 1.0}}, Column{{0, 1}, {2.0, 2.0}}});
  lp.runiters = 4;
  lp.savedrank = 1;
  EXPECT_EQ(factor({0, 1, 2 + 2}), 0);
  EXPECT_EQ(lp.status, LPS_RECOVER);
  EXPECT_EQ(log(), "Warning: 1 variables dropped from basis\n");
  EXPECT_EQ(lp.recoverycount, 1);
  EXPECT_GE(lp.markowitztol, 0.5);
  EXPECT_EQ(lp.numtrouble, 1);
}

TEST_F(Cases, RepairModeThreeTakesStatusesFromBoundsAndFactorises) {
  setmatrix(3, {Column{{0, 1}, {1.0, 1.0}}, Column{{0, 1}, {2.0, 2.0}}});
  lp.repairmode = 3;
  lb[0] = lb[1] = -1e30;
  ub[0] = ub[1] = 4;
  ASSERT_EQ(factor({0, 1, 2 + 2}), 0);
  EXPECT_EQ(lp.repairmode, 0);
  // One of the parallel columns left, at its upper bound (no finite lower
  // bound); the slack of its row took its place.
  EXPECT_EQ((vstat[0] == -2) + (vstat[1] == -2), 1);
  EXPECT_EQ((vstat[2 + 0] >= 0) + (vstat[2 + 1] >= 0), 1);
  EXPECT_EQ(beqlu<double>(&lp), 0);
}

TEST_F(Cases, SolvesOfEmptyInputsCountNothing) {
  setmatrix(20, randomcolumns(20, 20, 0.2, 4));
  ASSERT_EQ(factor(structurals(20)), 0);
  std::vector<int32_t> ia(21), ib(21);
  std::vector<double> va(21), vb(21);
  SparseVec a{0, ia.data(), va.data()}, b{5, ib.data(), vb.data()};
  WorkCounter w{};
  ftran(lp.lufactor, &a, &b, 1, &w);
  EXPECT_EQ(b.count, 0);
  b.count = 5;
  btran(lp.lufactor, &a, &b, &w);
  EXPECT_EQ(b.count, 0);
  EXPECT_EQ(w.work, 0.0);
}

TEST_F(Cases, SameInputGivesTheSameWork) {
  setmatrix(200, randomcolumns(200, 200, 0.03, 5));
  WorkCounter w1{}, w2{};
  ASSERT_EQ(factor(structurals(200), &w1), 0);
  ASSERT_EQ(factor(structurals(200), &w2), 0);
  EXPECT_GT(w1.work, 0.0);
  EXPECT_EQ(w1.work, w2.work);
  std::vector<int32_t> ia(201), ib(201);
  std::vector<double> va(201), vb(201);
  SparseVec a{0, ia.data(), va.data()}, b{0, ib.data(), vb.data()};
  double works[2];
  for (double &wk : works) {
    WorkCounter w{};
    a.count = 2, a.ind[0] = 3, a.val[0] = 1, a.ind[1] = 150, a.val[1] = -2;
    ftran(lp.lufactor, &a, &b, 0, &w);
    a.count = 1, a.ind[0] = 7, a.val[0] = 1;
    btran(lp.lufactor, &a, &b, &w);
    wk = w.work;
  }
  EXPECT_GT(works[0], 0.0);
  EXPECT_EQ(works[0], works[1]);
}

// A basis of slacks with a short chain of structurals: solving with a unit
// vector costs about the same work whatever m is.
TEST_F(Cases, HypersparseSolvesCostInProportionToTheResult) {
  double work[2];
  int sizes[2] = {2000, 40000};
  for (int s = 0; s < 2; s++) {
    int m = sizes[s];
    std::vector<Column> cols(10);
    for (int j = 0; j < 10; j++) cols[j] = Column{{j, j + 1}, {2.0, 1.0}};
    freelufactor(&lp);
    setmatrix(m, cols);
    std::vector<int> head(m);
    for (int i = 0; i < m; i++) head[i] = 10 + i;
    for (int j = 0; j < 10; j++) head[j] = j;
    ASSERT_EQ(factor(head), 0);
    std::vector<int32_t> ia(m + 1), ib(m + 1);
    std::vector<double> va(m + 1), vb(m + 1);
    SparseVec a{1, ia.data(), va.data()}, b{0, ib.data(), vb.data()};
    WorkCounter w{};
    a.ind[0] = 3, a.val[0] = 1;
    ftran(lp.lufactor, &a, &b, 1, &w);
    EXPECT_GE(b.count, 1);
    EXPECT_LE(b.count, 10);
    a.count = 1, a.ind[0] = 5, a.val[0] = 1;
    btran(lp.lufactor, &a, &b, &w);
    EXPECT_LE(b.count, 11);
    work[s] = w.work;
  }
  EXPECT_LT(work[1], 2 * work[0] + 100);
}

}  // namespace
