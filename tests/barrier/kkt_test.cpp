// Indefinite factors with Bunch-Kaufman panels: inertia against a dense
// eigenvalue solve, solves against the matrix, the 2x2 pivot records and
// the scaling of rectangles by inverse 2x2 blocks.
#include <cstring>

#include "cholfixture.h"

namespace tvktest {
namespace {

// [[-D, A'], [A, 0]] with D > 0 and a random sparse A of full row rank.
Dense randomkkt(int n, int m, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0), pos(0.1, 3.0);
  std::uniform_int_distribution<int> pick(0, n - 1);
  Dense K(n + m);
  for (int j = 0; j < n; j++) K(j, j) = -pos(gen);
  for (int i = 0; i < m; i++) {
    K.setsym(n + i, i % n, 1.0 + pos(gen));  // keeps the rows independent
    for (int t = 0; t < 3; t++) K.setsym(n + i, pick(gen), u(gen));
  }
  return K;
}

// A dense symmetric indefinite matrix with small and zero diagonals, so that
// interchanges and 2x2 pivots are needed; dense, it is one supernode, and
// one panel when the panels are wide enough.
Dense randomindefinite(int n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Dense K(n);
  for (int i = 0; i < n; i++) {
    K(i, i) = (i % 3 == 0) ? 0.0 : 0.01 * u(gen);
    for (int j = 0; j < i; j++) K.setsym(i, j, u(gen));
  }
  return K;
}

struct KktCase {
  int kind;  // 0 KKT system, 1 general indefinite
  int n, m, maxpanel, threads;
  unsigned seed;
};

class KktInertia : public CholFixture, public ::testing::WithParamInterface<KktCase> {};

TEST_P(KktInertia, MatchesEigenvalueSignsAndSolves) {
  KktCase c = GetParam();
  Dense K = c.kind == 0 ? randomkkt(c.n, c.m, c.seed) : randomindefinite(c.n, c.seed);
  makefactor(K, 2, c.maxpanel, c.threads);
  ASSERT_EQ(tvk::kktfactor(factor, model, K.n, matbeg.data(), matind.data(), matdiag.data(), matval.data(), &counter),
            0);
  EXPECT_EQ(factor->matbeg, nullptr);  // the caller's arrays are detached again
  std::vector<double> eig = eigenvalues(K);
  int pos = 0, neg = 0;
  for (double e : eig) (e > 0.0 ? pos : neg)++;
  int npos = -1, nneg = -1, nzero = -1;
  tvk::getkktstats(factor, nullptr, nullptr, &npos, &nneg, &nzero, nullptr, nullptr);
  EXPECT_EQ(npos, pos);
  EXPECT_EQ(nneg, neg);
  EXPECT_EQ(nzero, 0);
  std::vector<double> b = randomvector(K.n, c.seed + 7), x(K.n);
  ASSERT_EQ(tvk::kktsolve(factor, model, b.data(), x.data()), 0);
  EXPECT_LE(relresidual(K, x, b), 1e-12);
  if (c.kind == 1) {
    EXPECT_GT(factor->pivotcount2, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Matrices, KktInertia,
                         ::testing::Values(KktCase{0, 20, 8, 4, 1, 1}, KktCase{0, 60, 25, 7, 2, 2},
                                           KktCase{0, 80, 40, 240, 1, 3}, KktCase{1, 30, 0, 30, 1, 4},
                                           KktCase{1, 90, 0, 120, 4, 5}, KktCase{1, 200, 0, 240, 2, 6}));

// [[0, 1], [1, 0]]: one 2x2 pivot with its first diagonal stored as 1e-100;
// the zero scales leave the pivot ratio alone; the solve swaps the entries.
TEST_F(CholFixture, SwapMatrixTakesOneTwoByTwoPivot) {
  Dense K(2);
  K.setsym(1, 0, 1.0);
  makefactor(K, 2, 2, 1);
  ASSERT_EQ(tvk::numericfactor(model, nullptr, factor, &counter), 0);
  EXPECT_EQ(factor->pivotcount2, 1);
  EXPECT_EQ(factor->pivots[0], 1e-100);
  EXPECT_EQ(factor->invpivots[0], 0.0);
  EXPECT_EQ(factor->invpivots[1], 1.0);
  EXPECT_EQ(factor->minpivotratio, 1e100);
  EXPECT_EQ(factor->npos, 1);
  EXPECT_EQ(factor->nneg, 1);
  std::vector<double> b = {3.0, -5.0}, x(2);
  ASSERT_EQ(tvk::kktsolve(factor, model, b.data(), x.data()), 0);
  EXPECT_DOUBLE_EQ(x[0], -5.0);
  EXPECT_DOUBLE_EQ(x[1], 3.0);
}

// Assembled diagonals of 1 that the update of the first column cancels: the
// 2x2 block's determinant over the scales, -1, becomes the pivot ratio.
TEST_F(CholFixture, CancelledDiagonalsGiveNegativeRatio) {
  Dense K(3);
  K(0, 0) = 1.0;
  K(1, 1) = 1.0;
  K(2, 2) = 1.0;
  K.setsym(1, 0, 1.0);
  K.setsym(2, 0, 1.0);
  K.setsym(2, 1, 2.0);
  makefactor(K, 2, 3, 1);
  ASSERT_EQ(tvk::numericfactor(model, nullptr, factor, &counter), 0);
  EXPECT_EQ(factor->pivotcount2, 1);
  EXPECT_DOUBLE_EQ(factor->minpivotratio, -1.0);
  EXPECT_EQ(factor->npos, 2);
  EXPECT_EQ(factor->nneg, 1);
  std::vector<double> b = {1.0, 2.0, 3.0}, x(3);
  ASSERT_EQ(tvk::kktsolve(factor, model, b.data(), x.data()), 0);
  EXPECT_LE(relresidual(K, x, b), 1e-14);
}

// A 2x2 block above a rectangle row: the row's pair is multiplied by the
// inverse of the block, [a b] * [[0, 1], [1, 0]]^-1 = [b a].
TEST_F(CholFixture, RectangleScaledByInverseBlock) {
  Dense K(3);
  K.setsym(1, 0, 1.0);
  K.setsym(2, 0, 0.25);
  K.setsym(2, 1, 0.75);
  K(2, 2) = 4.0;
  makefactor(K, 2, 2, 1);
  ASSERT_EQ(factor->panel[0], 2);
  ASSERT_EQ(factor->colcount[0], 3);
  ASSERT_EQ(tvk::numericfactor(model, nullptr, factor, &counter), 0);
  const double *rect = factor->colvals[0] + 3;  // after the 2x2 triangle
  EXPECT_DOUBLE_EQ(rect[0], 0.75);
  EXPECT_DOUBLE_EQ(rect[1], 0.25);
  // The last pivot: 4 - [a b] inv(B) [a b]' = 4 - 2ab.
  EXPECT_DOUBLE_EQ(factor->pivots[2], 4.0 - 2.0 * 0.25 * 0.75);
  std::vector<double> b = {1.0, -2.0, 0.5}, x(3);
  ASSERT_EQ(tvk::kktsolve(factor, model, b.data(), x.data()), 0);
  EXPECT_LE(relresidual(K, x, b), 1e-14);
}

// A column whose entries below the diagonal are all under 1e-10 takes a 1x1
// pivot without interchange, its tiny diagonal replaced by the tolerance.
TEST_F(CholFixture, TinyColumnKeepsItsPlaceAndIsReplaced) {
  Dense K(3);
  K(0, 0) = 1e-20;
  K.setsym(1, 0, 1e-11);
  K(1, 1) = 2.0;
  K(2, 2) = -3.0;
  K.setsym(2, 1, 1.0);
  makefactor(K, 2, 3, 1);
  ASSERT_EQ(tvk::numericfactor(model, nullptr, factor, &counter), 0);
  EXPECT_EQ(factor->pivotmark[0], 0);
  EXPECT_EQ(factor->pivotcount1, 1);
  EXPECT_EQ(factor->pivotcount2, 0);
  // tau = min(max(|g| 1e-10, 1e-12), 1e-6) with g = 1e-20.
  EXPECT_EQ(factor->pivots[0], 1e-12);
}

// Threads 1, 2 and 4 give the same indefinite factor bit for bit.
TEST_F(CholFixture, IndefiniteFactorSameForEveryThreadCount) {
  Dense K = randomkkt(150, 70, 9);
  std::vector<double> ref, b = randomvector(220, 10), xref;
  for (int threads : {1, 2, 4, 1}) {
    makefactor(K, 2, 6, threads);
    ASSERT_EQ(tvk::numericfactor(model, nullptr, factor, &counter), 0);
    std::vector<double> vals(factor->colvals[0], factor->colvals[0] + factor->factornz), x(220);
    ASSERT_EQ(tvk::kktsolve(factor, model, b.data(), x.data()), 0);
    EXPECT_LE(relresidual(K, x, b), 1e-12);
    if (ref.empty()) {
      ref = vals;
      xref = x;
    } else {
      EXPECT_EQ(std::memcmp(vals.data(), ref.data(), sizeof(double) * ref.size()), 0) << threads;
      EXPECT_EQ(std::memcmp(x.data(), xref.data(), sizeof(double) * x.size()), 0) << threads;
    }
  }
}

}  // namespace
}  // namespace tvktest

namespace tvktest {
namespace {

// The single-precision indefinite factor (float panels, sgemm updates,
// float Bunch-Kaufman blocks) refines to double accuracy.
TEST_F(CholFixture, SinglePrecisionIndefiniteFactorRefines) {
  Dense K = randomkkt(120, 50, 13);
  makefactor(K, 2, 5, 2);
  factor->single = 1;
  ASSERT_EQ(tvk::numericfactor(model, nullptr, factor, &counter), 0);
  ASSERT_EQ(factor->single, 1);
  std::vector<double> eig = eigenvalues(K);
  int neg = 0;
  for (double e : eig) neg += e < 0.0;
  EXPECT_EQ(factor->nneg, neg);
  std::vector<double> b = randomvector(170, 14), x(170), d(170);
  ASSERT_EQ(tvk::kktsolve(factor, model, b.data(), x.data()), 0);
  EXPECT_GT(relresidual(K, x, b), 1e-12);
  for (int round = 0; round < 20 && relresidual(K, x, b) > 1e-13; round++) {
    std::vector<double> Kx = multiply(K, x), r(170);
    for (int i = 0; i < 170; i++) r[i] = b[i] - Kx[i];
    ASSERT_EQ(tvk::kktsolve(factor, model, r.data(), d.data()), 0);
    for (int i = 0; i < 170; i++) x[i] += d[i];
  }
  EXPECT_LE(relresidual(K, x, b), 1e-12);
}

}  // namespace
}  // namespace tvktest
