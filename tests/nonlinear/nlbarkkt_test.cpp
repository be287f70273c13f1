// The KKT matrix of the nonlinear barrier: assembly of both triangles and
// the diagonal from triplets, the diagonal built from the iterate with its
// caps, the inertia correction (regularisation sequence, singular retry
// with dc, the always-dc history, giving up) and the strengthen path, and
// solves, all against values worked out by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "../derived/failingalloc.h"
#include "barrier/numeric.h"
#include "env/env.h"
#include "env/limits.h"
#include "model/model.h"
#include "nonlinear/nlbardata.h"
#include "nonlinear/nlbarkkt.h"
#include "nonlinear/nlpvec.h"
#include "torvek_c.h"

namespace {

using namespace tvk;

constexpr double RATE = 8.289367458238745;  // growth of dw after a rejection

struct Trip {
  std::vector<int32_t> r, c;
  std::vector<double> v;
  int64_t n() const { return static_cast<int64_t>(v.size()); }
};

// An iterate for NlpData with the given class counts; vectors as in the
// barrier's layout, all zero until set.
struct Iterate {
  NlBarLayout lay{};
  std::vector<double> primal, dual, lb, ub;
  Iterate(int n, int m) : primal(n + 3 * m, 0.0), dual(2 * n + m, 0.0), lb(n, -1e30), ub(n, 1e30) {
    lay.primallen = n + 3 * m;
    lay.duallen = 2 * n + m;
    lay.x = 0;
    lay.s = n;
    lay.p = n + m;
    lay.q = n + 2 * m;
    lay.y = 0;
    lay.zl = m;
    lay.zu = m + n;
  }
  double *x() { return primal.data() + lay.x; }
  double *s() { return primal.data() + lay.s; }
  double *p() { return primal.data() + lay.p; }
  double *q() { return primal.data() + lay.q; }
  double *y() { return dual.data() + lay.y; }
  double *zl() { return dual.data() + lay.zl; }
  double *zu() { return dual.data() + lay.zu; }
};

struct NlBarKktTest : ::testing::Test {
  TVKenv *henv = nullptr;
  TVKmodel *m = nullptr;
  NlBarKkt *kkt = nullptr;
  NlpData data{};
  Trip jac, hess;
  void SetUp() override {
    ASSERT_EQ(TVKemptyenv(&henv), 0);
    ASSERT_EQ(TVKsetintparam(henv, "OutputFlag", 0), 0);
    ASSERT_EQ(TVKstartenv(henv), 0);
    ASSERT_EQ(TVKnewmodel(henv, &m, "kkt", 0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    model()->status = STATUS_LOADED;
    // The barrier loop analyses the pattern with the fill-reducing ordering.
    env()->TORV_PAR_BARKKT = 2;
  }
  void TearDown() override {
    if (m) freenlbarkkt(env(), &kkt);
    TVKfreemodel(m);
    TVKfreeenv(henv);
  }
  Model *model() const { return reinterpret_cast<Model *>(m); }
  Env *env() const { return model()->env; }
  int dim() const { return kkt->nx + kkt->nc; }

  // All rows equalities, all variables free: the diagonal is hdiag and 0.
  void plaindata(int n, int mrows, Iterate &it) {
    data = NlpData{};
    data.nvars = n;
    data.numfree = n;
    data.nrows = mrows;
    data.numeq = mrows;
    data.lb = it.lb.data();
    data.ub = it.ub.data();
  }
  void assemble(double zeta = 0.0, const double *prox = nullptr) {
    nlbarkktassemble(kkt, jac.n(), jac.r.data(), jac.c.data(), jac.v.data(), hess.n(), hess.r.data(),
                     hess.c.data(), zeta, hess.v.data(), prox, nullptr);
  }
  void build(int n, int mrows) {
    ASSERT_EQ(newnlbarkkt(model(), n, mrows, 2 * (jac.n() + hess.n()), &kkt), 0);
    assemble();
    ASSERT_EQ(kktsymbolic(kkt->factor, model(), dim(), kkt->begins, kkt->indices, kkt->diag, kkt->values, nullptr),
              0);
  }
  int factor(Iterate &it, double mu, int *gaveup, int mode = 0, int strengthen = 0, double rho = 1000.0) {
    return nlbarkktfactor(model(), &data, kkt, &it.lay, mode, strengthen, it.primal.data(), it.dual.data(), mu, rho,
                          gaveup, nullptr);
  }
  // The matrix the record describes, dense.
  std::vector<std::vector<double>> dense() const {
    int d = kkt->nx + kkt->nc;
    std::vector<std::vector<double>> a(d, std::vector<double>(d, 0.0));
    for (int r = 0; r < d; r++) {
      a[r][r] += kkt->diag[r];
      for (int64_t e = kkt->begins[r]; e < kkt->begins[r + 1]; e++) a[r][kkt->indices[e]] += kkt->values[e];
    }
    return a;
  }
};

TEST_F(NlBarKktTest, AssemblesBothTrianglesAndSumsRepeatedDiagonalTriplets) {
  // H (lower triangle) with the diagonal (2, 2) given twice, 3 and 4;
  // J = [1 0 5; 0 -1 0].
  hess = {{0, 1, 2, 2, 2}, {0, 0, 2, 1, 2}, {2, 1, 3, -2, 4}};
  jac = {{0, 0, 1}, {0, 2, 1}, {1, 5, -1}};
  build(3, 2);
  std::vector<int64_t> begins(kkt->begins, kkt->begins + 6);
  EXPECT_EQ(begins, (std::vector<int64_t>{0, 2, 5, 7, 9, 10}));
  std::vector<std::vector<double>> want = {
      {2, 1, 0, 1, 0}, {1, 0, -2, 0, -1}, {0, -2, 7, 5, 0}, {1, 0, 5, 0, 0}, {0, -1, 0, 0, 0}};
  EXPECT_EQ(dense(), want);
  EXPECT_EQ(std::vector<double>(kkt->hdiag, kkt->hdiag + 3), (std::vector<double>{2, 0, 7}));

  // Each row lists every column once: the pattern has no duplicates.
  for (int r = 0; r < 5; r++) {
    std::vector<int> cols(kkt->indices + kkt->begins[r], kkt->indices + kkt->begins[r + 1]);
    std::sort(cols.begin(), cols.end());
    EXPECT_TRUE(std::adjacent_find(cols.begin(), cols.end()) == cols.end()) << "row " << r;
  }
}

TEST_F(NlBarKktTest, ReassemblyReplacesValuesAndAddsProximalWeights) {
  hess = {{0, 1, 2, 2}, {0, 0, 2, 2}, {2, 1, 3, 4}};
  jac = {{0}, {1}, {3}};
  build(3, 1);
  std::vector<int64_t> begins(kkt->begins, kkt->begins + 5);
  std::vector<int> indices(kkt->indices, kkt->indices + kkt->begins[4]);
  for (int r = 0; r < 4; r++) kkt->diag[r] = 99.0;  // left over from a factorisation

  for (double &v : hess.v) v *= 2.0;
  jac.v[0] = -1.0;
  std::vector<double> prox = {1, 2, 4};
  assemble(0.5, prox.data());
  EXPECT_EQ(std::vector<int64_t>(kkt->begins, kkt->begins + 5), begins);
  EXPECT_EQ(std::vector<int>(kkt->indices, kkt->indices + kkt->begins[4]), indices);
  // hdiag = (4, 0, 14) from the doubled triplets, not added to the old
  // values, plus 0.5 * (1, 2, 4).
  EXPECT_EQ(std::vector<double>(kkt->hdiag, kkt->hdiag + 3), (std::vector<double>{4.5, 1, 16}));
  std::vector<std::vector<double>> want = {{4.5, 2, 0, 0}, {2, 1, 0, -1}, {0, 0, 16, 0}, {0, -1, 0, 0}};
  EXPECT_EQ(dense(), want);
}

TEST_F(NlBarKktTest, SolvesTheMatrixOfTheTriplets) {
  // H = 2 I with the (0, 0) entry given as two triplets of 1, J = [1 1]:
  // K = [2 0 1; 0 2 1; 1 1 0]; K (0.5, -0.5, 2) = (3, 1, 0).
  hess = {{0, 0, 1}, {0, 0, 1}, {1, 1, 2}};
  jac = {{0, 0}, {0, 1}, {1, 1}};
  build(2, 1);
  Iterate it(2, 1);
  plaindata(2, 1, it);
  int gaveup = -1;
  ASSERT_EQ(factor(it, 1.0, &gaveup), 0);
  EXPECT_EQ(gaveup, 0);
  EXPECT_EQ(kkt->dw, 0.0);
  EXPECT_EQ(kkt->dc, 0.0);
  std::vector<double> rhs = {3, 1, 0}, sol(3, 0.0);
  ASSERT_EQ(nlbarkktsolve(model(), kkt, rhs.data(), sol.data(), nullptr), 0);
  EXPECT_NEAR(sol[0], 0.5, 1e-12);
  EXPECT_NEAR(sol[1], -0.5, 1e-12);
  EXPECT_NEAR(sol[2], 2.0, 1e-12);

  // The same triplets multiplied as the step error check multiplies them
  // give back the right-hand side.
  std::vector<double> hx(2), jty(2), jx(1);
  symtripletmatvec(2, hess.n(), hess.r.data(), hess.c.data(), hess.v.data(), sol.data(), hx.data(), nullptr);
  tripletmatvec(2, jac.n(), jac.r.data(), jac.c.data(), jac.v.data(), sol.data() + 2, jty.data(), nullptr);
  tripletmatvec(1, jac.n(), jac.c.data(), jac.r.data(), jac.v.data(), sol.data(), jx.data(), nullptr);
  EXPECT_NEAR(hx[0] + jty[0], rhs[0], 1e-12);
  EXPECT_NEAR(hx[1] + jty[1], rhs[1], 1e-12);
  EXPECT_NEAR(jx[0], rhs[2], 1e-12);
}

// Variables: 0 lower-only (l = 1), 1 boxed [0, 4], 2 free. Rows: 0 equality,
// 1 and 2 inequalities. H = I, J = I.
struct DiagCase : NlBarKktTest {
  Iterate it{3, 3};
  void SetUp() override {
    NlBarKktTest::SetUp();
    hess = {{0, 1, 2}, {0, 1, 2}, {1, 1, 1}};
    jac = {{0, 1, 2}, {0, 1, 2}, {1, 1, 1}};
    build(3, 3);
    data = NlpData{};
    data.nvars = 3;
    data.numonesided = 1;
    data.numboxed = 1;
    data.numfree = 1;
    data.numlower = 2;
    data.nrows = 3;
    data.numeq = 1;
    data.numineq = 2;
    it.lb = {1, 0, -1e30};
    it.ub = {1e30, 4, 1e30};
    data.lb = it.lb.data();
    data.ub = it.ub.data();
    double x[] = {3, 1, 5}, zl[] = {4, 6, 0}, zu[] = {0, 9, 0}, s[] = {0, 2, 3}, y[] = {-5, 4, 0.5};
    std::copy(x, x + 3, it.x());
    std::copy(zl, zl + 3, it.zl());
    std::copy(zu, zu + 3, it.zu());
    std::copy(s, s + 3, it.s());
    std::copy(y, y + 3, it.y());
  }
  std::vector<double> diag() const { return std::vector<double>(kkt->diag, kkt->diag + 6); }
};

TEST_F(DiagCase, BuildsBoundAndRowTermsInNormalMode) {
  int gaveup = -1;
  ASSERT_EQ(factor(it, 1.0, &gaveup), 0);
  EXPECT_EQ(gaveup, 0);
  ASSERT_EQ(kkt->dw, 0.0);
  ASSERT_EQ(kkt->dc, 0.0);
  // 1 + 4/2; 1 + 6/1 + 9/3; 1 | 0; -2/4; -3/0.5.
  std::vector<double> want = {3, 10, 1, 0, -0.5, -6};
  EXPECT_EQ(diag(), want);
  EXPECT_EQ(kkt->nsucc, 1);
  EXPECT_EQ(kkt->ndc, 0);
  EXPECT_EQ(kkt->lastdw, 0.0);
}

TEST_F(DiagCase, AddsElasticTermsInRestorationMode) {
  double p[] = {1, 2, 3}, q[] = {4, 0, 0};
  std::copy(p, p + 3, it.p());
  std::copy(q, q + 3, it.q());
  int gaveup = -1;
  ASSERT_EQ(factor(it, 1.0, &gaveup, 1, 0, 10.0), 0);
  ASSERT_EQ(kkt->dw, 0.0);
  ASSERT_EQ(kkt->dc, 0.0);
  // rho = 10: row 0 -1/15 - 4/5, row 1 -0.5 - 2/6, row 2 -6 - 3/9.5.
  std::vector<double> d = diag();
  EXPECT_EQ(d[0], 3.0);
  EXPECT_NEAR(d[3], -1.0 / 15 - 0.8, 1e-15);
  EXPECT_NEAR(d[4], -0.5 - 1.0 / 3, 1e-15);
  EXPECT_NEAR(d[5], -6.0 - 3.0 / 9.5, 1e-14);
}

TEST_F(DiagCase, CapsHugeAndUndefinedTermsAtTheRightSign) {
  it.x()[0] = 1.0;   // at its lower bound: 4 / 0
  it.x()[1] = 4.0;   // at its upper bound with zU = 0: 0 / 0
  it.zu()[1] = 0.0;
  it.y()[1] = 0.0;   // 2 / 0
  it.s()[2] = 0.0;
  it.y()[2] = 0.0;   // 0 / 0
  int gaveup = -1;
  ASSERT_EQ(factor(it, 1.0, &gaveup), 0);
  std::vector<double> d = diag();
  EXPECT_EQ(d[0], 1.0 + 1e30);
  EXPECT_EQ(d[1], 1.0 + 6.0 / 4.0 + 1e30);
  // Row terms are subtracted: a capped one leaves -1e30, never +1e30, so
  // the row keeps its negative pivot.
  EXPECT_EQ(d[4], -1e30 - kkt->dc);
  EXPECT_EQ(d[5], -1e30 - kkt->dc);
  for (double v : d) EXPECT_TRUE(std::isfinite(v));
}

TEST_F(NlBarKktTest, NonconvexHessianGrowsDwGeometricallyFromItsFirstValue) {
  // m = 0 and H = -1: positive >= n asks for H + dw > 0. dw runs 0, 1e-4,
  // 1e-4 r, ...; 1e-4 r^4 = 0.47 is too small, 1e-4 r^5 = 3.9 is accepted.
  hess = {{0}, {0}, {-1}};
  build(1, 0);
  Iterate it(1, 0);
  plaindata(1, 0, it);
  int gaveup = -1;
  ASSERT_EQ(factor(it, 1.0, &gaveup), 0);
  EXPECT_EQ(gaveup, 0);
  double first = 1e-4 * RATE * RATE * RATE * RATE * RATE;
  EXPECT_DOUBLE_EQ(kkt->dw, first);
  EXPECT_EQ(kkt->dc, 0.0);
  EXPECT_DOUBLE_EQ(kkt->lastdw, first);
  EXPECT_NEAR(kkt->diag[0], -1.0 + first, 1e-12);

  // H = -2: the second attempt tries the decreased last value,
  // 0.3498 * 3.91 = 1.37, which is too small; one growth is enough.
  hess.v[0] = -2.0;
  assemble();
  ASSERT_EQ(factor(it, 1.0, &gaveup), 0);
  EXPECT_EQ(gaveup, 0);
  EXPECT_DOUBLE_EQ(kkt->dw, 0.349827387321423 * first * RATE);
  EXPECT_EQ(kkt->nsucc, 2);
}

TEST_F(NlBarKktTest, SingularMatrixShortOfPositivePivotsTriesDwAndDcTogether) {
  // H = -1e-20: a replaced pivot of negative sign, so singular with no
  // positive pivot. The second attempt takes the first dw and turns dc on.
  hess = {{0}, {0}, {-1e-20}};
  build(1, 0);
  Iterate it(1, 0);
  plaindata(1, 0, it);
  int gaveup = -1;
  ASSERT_EQ(factor(it, 16.0, &gaveup), 0);
  EXPECT_EQ(gaveup, 0);
  EXPECT_EQ(kkt->dw, 1e-4);
  EXPECT_DOUBLE_EQ(kkt->dc, 2e-8);
  EXPECT_EQ(kkt->ndc, 1);
}

TEST_F(NlBarKktTest, GivesUpWhenDwWouldExceedItsLargestValue) {
  hess = {{0}, {0}, {-1e17}};
  build(1, 0);
  Iterate it(1, 0);
  plaindata(1, 0, it);
  int gaveup = -1;
  ASSERT_EQ(factor(it, 1.0, &gaveup), 0);
  EXPECT_EQ(gaveup, 1);
  EXPECT_EQ(kkt->dw, 1e16);
  EXPECT_NEAR(kkt->diag[0], -9e16, 1e3);
  EXPECT_EQ(kkt->nsucc, 0);
  EXPECT_EQ(kkt->lastdw, 0.0);
}

// H = I, two equal Jacobian rows (rank one) or independent ones, same
// pattern.
struct TwoRows : NlBarKktTest {
  Iterate it{2, 2};
  void SetUp() override {
    NlBarKktTest::SetUp();
    hess = {{0, 1}, {0, 1}, {1, 1}};
    jac = {{0, 0, 1, 1}, {0, 1, 0, 1}, {1, 1, 1, 1}};
    build(2, 2);
    plaindata(2, 2, it);
  }
  void rows(bool dependent) {
    jac.v[3] = dependent ? 1.0 : -1.0;
    assemble();
  }
  void accept(double mu, double dw, double dc) {
    int gaveup = -1;
    ASSERT_EQ(factor(it, mu, &gaveup), 0);
    ASSERT_EQ(gaveup, 0);
    EXPECT_EQ(kkt->dw, dw);
    EXPECT_DOUBLE_EQ(kkt->dc, dc);
  }
};

TEST_F(TwoRows, SingularMatrixIsRetriedWithDcBeforeDwGrows) {
  rows(true);
  accept(16.0, 0.0, 2e-8);  // 1e-8 * 16^0.25
  EXPECT_EQ(kkt->nsucc, 1);
  EXPECT_EQ(kkt->ndc, 1);
  EXPECT_DOUBLE_EQ(kkt->diag[2], -2e-8);
  EXPECT_DOUBLE_EQ(kkt->diag[3], -2e-8);
  EXPECT_EQ(kkt->lastdw, 0.0);
}

TEST_F(TwoRows, DcFromTheFirstAttemptAfterMostAcceptedFactorsNeededIt) {
  rows(false);
  accept(1.0, 0.0, 0.0);
  for (int k = 0; k < 3; k++) {
    rows(true);
    accept(1.0, 0.0, 1e-8);
  }
  EXPECT_EQ(kkt->alwaysdc, 0);  // 3 of 4
  rows(true);
  accept(1.0, 0.0, 1e-8);
  EXPECT_EQ(kkt->alwaysdc, 1);  // 4 of 5
  rows(false);
  accept(1.0, 0.0, 1e-8);      // a regular matrix now gets dc at once
  EXPECT_EQ(kkt->alwaysdc, 1);  // 5 of 6 still
  nlbarkktreset(kkt);
  EXPECT_EQ(kkt->nsucc, 0);
  EXPECT_EQ(kkt->ndc, 0);
  accept(1.0, 0.0, 0.0);
}

TEST_F(TwoRows, FourAcceptedWithDcSwitchItOnForGood) {
  rows(true);
  for (int k = 0; k < 3; k++) accept(1.0, 0.0, 1e-8);
  EXPECT_EQ(kkt->alwaysdc, 0);  // needs more than three
  accept(1.0, 0.0, 1e-8);
  EXPECT_EQ(kkt->alwaysdc, 1);
}

TEST_F(TwoRows, StrengthenRaisesDcThenDwAndKeepsTheHistory) {
  rows(false);
  accept(16.0, 0.0, 0.0);
  int gaveup = -1;
  // dc first, then dw from its first value, then by the growth factor, up
  // to 1e16: 1e-4 r^21 = 2e15 < 1e16 < 1e-4 r^22, so the 24th call reaches
  // 1e16 and the 25th gives up.
  std::vector<std::pair<double, double>> want = {{0.0, 2e-8}, {1e-4, 2e-8}, {1e-4 * RATE, 2e-8}};
  for (auto [dw, dc] : want) {
    std::vector<double> before(kkt->diag, kkt->diag + 4);
    double dwprev = kkt->dw, dcprev = kkt->dc;
    ASSERT_EQ(factor(it, 16.0, &gaveup, 0, 1), 0);
    EXPECT_EQ(gaveup, 0);
    EXPECT_DOUBLE_EQ(kkt->dw, dw);
    EXPECT_DOUBLE_EQ(kkt->dc, dc);
    EXPECT_NEAR(kkt->diag[0], before[0] + dw - dwprev, 1e-15);
    EXPECT_NEAR(kkt->diag[3], before[3] - (dc - dcprev), 1e-15);
  }
  int calls = 3;
  while (!gaveup && calls < 40) {
    ASSERT_EQ(factor(it, 16.0, &gaveup, 0, 1), 0);
    calls++;
    if (!gaveup) {
      EXPECT_LE(kkt->dw, 1e16);
    }
  }
  EXPECT_EQ(calls, 25);
  EXPECT_EQ(gaveup, 1);
  EXPECT_EQ(kkt->dw, 1e16);
  EXPECT_EQ(kkt->nsucc, 1);
  EXPECT_EQ(kkt->ndc, 0);
  EXPECT_EQ(kkt->lastdw, 0.0);
}

TEST_F(NlBarKktTest, WithoutInertiaCorrectionTheFirstFactorIsUsed) {
  hess = {{0}, {0}, {-1}};
  build(1, 0);
  Iterate it(1, 0);
  plaindata(1, 0, it);
  ASSERT_EQ(TVKsetintparam(TVKgetenv(m), "TORV_PAR_NLBARIC", 0), 0);
  int gaveup = -1;
  ASSERT_EQ(factor(it, 1.0, &gaveup), 0);
  EXPECT_EQ(gaveup, 0);
  EXPECT_EQ(kkt->dw, 0.0);
  EXPECT_EQ(kkt->dc, 0.0);
  EXPECT_EQ(kkt->diag[0], -1.0);
  std::vector<double> rhs = {2}, sol = {0};
  ASSERT_EQ(nlbarkktsolve(model(), kkt, rhs.data(), sol.data(), nullptr), 0);
  EXPECT_NEAR(sol[0], -2.0, 1e-12);
  EXPECT_EQ(factor(it, 1.0, &gaveup, 0, 1), NLBARKKT_NO_STRENGTHEN);
}

TEST_F(NlBarKktTest, FreeAcceptsNullAndClearsThePointer) {
  freenlbarkkt(env(), &kkt);
  ASSERT_EQ(newnlbarkkt(model(), 2, 0, 0, &kkt), 0);
  freenlbarkkt(env(), &kkt);
  EXPECT_EQ(kkt, nullptr);
}

TEST(NlBarKktMemory, FailedCreationLeavesNothingAllocated) {
  TVKenv *fh = nullptr;
  ASSERT_EQ(failingalloc::newenv(&fh), 0);
  TVKmodel *fm = nullptr;
  ASSERT_EQ(TVKnewmodel(fh, &fm, "kkt", 0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  Model *model = reinterpret_cast<Model *>(fm);
  bool failed = true;
  for (long k = 0; failed && k < 100; k++) {
    long start = failingalloc::live.load();
    NlBarKkt *kkt = nullptr;
    failingalloc::countdown = k;
    int rc = newnlbarkkt(model, 3, 2, 10, &kkt);
    failed = failingalloc::disarm();
    if (failed) {
      EXPECT_EQ(rc, 10001) << "allocation " << k;
      EXPECT_EQ(kkt, nullptr);
    } else {
      EXPECT_EQ(rc, 0);
      freenlbarkkt(model->env, &kkt);
    }
    EXPECT_EQ(failingalloc::live.load(), start) << "allocation " << k;
  }
  EXPECT_FALSE(failed);
  TVKfreemodel(fm);
  TVKfreeenv(fh);
}

}  // namespace
