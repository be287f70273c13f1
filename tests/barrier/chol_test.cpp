// The supernodal factor of symmetric positive definite matrices against
// dense LAPACK: the rebuilt L*D*L', the solves, thread-count independence
// and the single-precision instance with its fall-back to double.
#include <cstring>

#include "barrier/symbolic.h"
#include "cholfixture.h"

namespace tvktest {
namespace {

struct SpdCase {
  int n, perrow, maxpanel;
  unsigned seed;
};

class CholSpd : public CholFixture, public ::testing::WithParamInterface<SpdCase> {};

TEST_P(CholSpd, FactorAndSolveMatchDenseLapack) {
  SpdCase c = GetParam();
  Dense M = randomspd(c.n, c.perrow, c.seed);
  makefactor(M, 1, c.maxpanel, 1);
  ASSERT_EQ(tvk::numericfactor(model, nullptr, factor, &counter), 0);
  Dense P = rebuild();
  double err = 0.0;
  for (size_t k = 0; k < M.a.size(); k++) err = std::max(err, std::fabs(P.a[k] - M.a[k]));
  EXPECT_LE(err / M.maxabs(), 1e-12);
  std::vector<double> b = randomvector(c.n, c.seed + 1);
  std::vector<double> x = solve(b);
  EXPECT_LE(relresidual(M, x, b), 1e-12);
  std::vector<double> ref = lapackcholsolve(M, b);
  double diff = 0.0, scale = 0.0;
  for (int i = 0; i < c.n; i++) {
    diff = std::max(diff, std::fabs(x[i] - ref[i]));
    scale = std::max(scale, std::fabs(ref[i]));
  }
  EXPECT_LE(diff / scale, 1e-12);
  // Every pivot of a positive definite matrix is positive and kept.
  for (int i = 0; i < c.n; i++) EXPECT_GT(factor->pivots[i], 0.0) << i;
  EXPECT_LT(factor->minpivotratio, 1e100);
}

INSTANTIATE_TEST_SUITE_P(Patterns, CholSpd,
                         ::testing::Values(SpdCase{1, 0, 4, 1}, SpdCase{12, 0, 4, 2}, SpdCase{40, 2, 1, 3},
                                           SpdCase{60, 3, 4, 4}, SpdCase{150, 2, 7, 5}, SpdCase{200, 6, 240, 6},
                                           SpdCase{250, 30, 32, 7}));

// The factor and the solves are bit for bit the same for 1, 2 and 4
// threads and across reruns: every panel applies its sources in one order.
TEST_F(CholFixture, ThreadCountsGiveIdenticalBits) {
  Dense M = randomspd(300, 3, 11);
  std::vector<double> b = randomvector(300, 12);
  std::vector<double> refvals, refpiv, refx;
  for (int threads : {1, 2, 4, 2, 4, 1}) {
    makefactor(M, 1, 5, threads);
    ASSERT_EQ(factor->nthreads, threads);
    ASSERT_GT(factor->ntasks, 4);
    ASSERT_EQ(tvk::numericfactor(model, nullptr, factor, &counter), 0);
    std::vector<double> vals(factor->colvals[0], factor->colvals[0] + factor->factornz);
    std::vector<double> piv(factor->pivots, factor->pivots + 300);
    std::vector<double> x = solve(b);
    EXPECT_LE(relresidual(M, x, b), 1e-12) << threads;
    if (refvals.empty()) {
      refvals = vals;
      refpiv = piv;
      refx = x;
    } else {
      EXPECT_EQ(std::memcmp(vals.data(), refvals.data(), sizeof(double) * vals.size()), 0) << threads;
      EXPECT_EQ(std::memcmp(piv.data(), refpiv.data(), sizeof(double) * piv.size()), 0) << threads;
      EXPECT_EQ(std::memcmp(x.data(), refx.data(), sizeof(double) * x.size()), 0) << threads;
    }
  }
}

// Single precision: the factor holds floats; a few rounds of refinement
// with it reach the double-precision accuracy.
TEST_F(CholFixture, SinglePrecisionRefinesToDoubleAccuracy) {
  Dense M = randomspd(180, 4, 31);
  makefactor(M, 1, 6, 2);
  factor->single = 1;
  ASSERT_EQ(tvk::numericfactor(model, nullptr, factor, &counter), 0);
  ASSERT_EQ(factor->single, 1);
  std::vector<double> b = randomvector(180, 32);
  std::vector<double> x = solve(b);
  double first = relresidual(M, x, b);
  EXPECT_GT(first, 1e-12);  // a float factor alone is not that accurate
  EXPECT_LT(first, 1e-4);
  for (int round = 0; round < 10 && relresidual(M, x, b) > 1e-13; round++) {
    std::vector<double> Mx = multiply(M, x), r(180);
    for (int i = 0; i < 180; i++) r[i] = b[i] - Mx[i];
    std::vector<double> d = solve(r);
    for (int i = 0; i < 180; i++) x[i] += d[i];
  }
  EXPECT_LE(relresidual(M, x, b), 1e-12);
}

// A pivot ratio below 1e-8 in single precision redoes the factor in double
// in the same call; the factor then stays double.
TEST_F(CholFixture, TinySinglePivotRatioFallsBackToDouble) {
  Dense M(3);
  M(0, 0) = 1.0;
  M(1, 1) = 1.0;
  M.setsym(1, 0, 1.0 - 2e-9);
  M(2, 2) = 2.0;
  M.setsym(2, 1, 1e-9);
  makefactor(M, 1, 3, 1);
  factor->single = 1;
  ASSERT_EQ(tvk::numericfactor(model, nullptr, factor, &counter), 0);
  EXPECT_EQ(factor->single, 0);
  // The double factor sees the true second pivot 1 - (1 - 2e-9)^2.
  EXPECT_NEAR(factor->pivots[1], 4e-9, 1e-15);
  std::vector<double> b = {1.0, -1.0, 0.5};
  EXPECT_LE(relresidual(M, solve(b), b), 1e-12);
}

}  // namespace
}  // namespace tvktest

namespace tvktest {
namespace {

// The structure of the symbolic factorisation itself (its supernodes,
// panels and subtree tasks of several panels): the factor solves the
// matrix and is the same for every thread count.
TEST_F(CholFixture, SymbolicStructureFactorsAlikeOnAllThreadCounts) {
  Dense M = randomspd(400, 2, 61);
  std::vector<double> b = randomvector(400, 62), xref;
  for (int threads : {1, 4, 2}) {
    freefactor();
    ASSERT_EQ(tvk::newbarrierfactor(env, 0, M.n, &factor), 0);
    factor->mode = 1;
    factor->perm = tvk::envzalloc<int>(env, M.n);
    for (int i = 0; i < M.n; i++) factor->perm[i] = i;
    setmatrix(M, 1);
    factor->matbeg = matbeg.data();
    factor->matind = matind.data();
    factor->matval = matval.data();
    factor->matval2 = matdiag.data();
    ASSERT_EQ(tvk::symbolicfactor(model, nullptr, factor, &counter), 0);
    // The matrix in the final elimination order, strictly lower part.
    Dense P(M.n);
    for (int a = 0; a < M.n; a++)
      for (int c = 0; c < M.n; c++) P(factor->perm[a], factor->perm[c]) = M(a, c);
    setmatrix(P, 1);
    factor->matbeg = matbeg.data();
    factor->matind = matind.data();
    factor->matval = matval.data();
    factor->matval2 = matdiag.data();
    bool multipanel = false;
    for (int t = 0; t < factor->ntasks; t++)
      if (factor->taskend[t] - factor->taskstart[t] > factor->panel[factor->taskstart[t]]) multipanel = true;
    EXPECT_TRUE(multipanel);
    factor->nthreads = threads;
    finishfactor(factor, nullptr);
    ASSERT_EQ(tvk::numericfactor(model, nullptr, factor, &counter), 0);
    std::vector<double> x = solve(b);
    EXPECT_LE(relresidual(P, x, b), 1e-12) << threads;
    if (xref.empty())
      xref = x;
    else
      EXPECT_EQ(std::memcmp(x.data(), xref.data(), sizeof(double) * x.size()), 0) << threads;
  }
}

}  // namespace
}  // namespace tvktest

namespace tvktest {
namespace {

// Panels that meet an unfinished source suspend, and taken up later they
// continue from that source with their stored partial values: a schedule
// that holds one panel back gives the factor of the plain run bit for bit.
TEST_F(CholFixture, SuspendedPanelsResumeToTheSameFactor) {
  Dense M = randomspd(80, 3, 71);
  makefactor(M, 1, 3, 1);
  ASSERT_EQ(tvk::numericfactor(model, nullptr, factor, &counter), 0);
  std::vector<double> ref(factor->colvals[0], factor->colvals[0] + factor->factornz);
  std::vector<double> refpiv(factor->pivots, factor->pivots + 80);
  std::vector<int> panels;
  for (int p = 0; p < 80; p += factor->panel[p]) panels.push_back(p);
  // Hold back the panel that most later panels read first.
  std::vector<int> readers(80, 0);
  for (int p : panels)
    for (int e = factor->updbeg[p]; e < factor->updbeg[p + 1]; e++) readers[factor->updsrc[e]]++;
  int held = static_cast<int>(std::max_element(readers.begin(), readers.end()) - readers.begin());
  ASSERT_GT(readers[held], 1);
  tvk::FactorThread *rec = &factor->threadrecs[0];
  int *relmap = reinterpret_cast<int *>(rec->colwork);
  for (int p : panels) factor->colstate[p] = -3;
  int suspended = 0, resumed = 0;
  bool released = false;
  for (int pass = 0; pass < 100; pass++) {
    bool all = true;
    for (int p : panels) {
      int st = factor->colstate[p];
      if (st == -1) continue;
      all = false;
      if (st == -3 && (p != held || released)) {
        tvk::factorpanel(model, nullptr, factor, p, -3, &rec->minpivot, &rec->count1, &rec->count2, relmap, rec->buf);
      } else if (st >= 0 && factor->colstate[st] == -1) {
        tvk::factorpanel(model, nullptr, factor, p, st, &rec->minpivot, &rec->count1, &rec->count2, relmap, rec->buf);
        resumed++;
      }
      if (factor->colstate[p] >= 0) suspended++;
    }
    if (all) break;
    released = true;
  }
  EXPECT_GT(suspended, 0);
  EXPECT_GT(resumed, 0);
  std::vector<double> vals(factor->colvals[0], factor->colvals[0] + factor->factornz);
  EXPECT_EQ(std::memcmp(vals.data(), ref.data(), sizeof(double) * ref.size()), 0);
  EXPECT_EQ(std::memcmp(factor->pivots, refpiv.data(), sizeof(double) * 80), 0);
}

}  // namespace
}  // namespace tvktest
