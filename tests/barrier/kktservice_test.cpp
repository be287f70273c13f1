// The KKT factor service end to end: analysis with the symbolic
// factorisation, repeated factorisations of new values on one pattern,
// inertia and solves against dense LAPACK, and the first-time log line.
#include <cstring>

#include "cholfixture.h"

namespace tvktest {
namespace {

// Both triangles of K in the caller's arrays (the service may permute).
struct CallerMatrix {
  std::vector<int64_t> beg;
  std::vector<int> ind;
  std::vector<double> val, diag;
  explicit CallerMatrix(const Dense &K) {
    for (int j = 0; j < K.n; j++) {
      beg.push_back(static_cast<int64_t>(ind.size()));
      diag.push_back(K(j, j));
      for (int i = 0; i < K.n; i++)
        if (i != j && K(i, j) != 0.0) {
          ind.push_back(i);
          val.push_back(K(i, j));
        }
    }
    beg.push_back(static_cast<int64_t>(ind.size()));
  }
};

// An augmented system [[-D, A'], [A, E]] with E = -d on some multipliers.
Dense augmented(int n, int m, unsigned seed, double scale) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0), pos(0.2, 2.0);
  std::uniform_int_distribution<int> pick(0, n - 1);
  Dense K(n + m);
  for (int j = 0; j < n; j++) K(j, j) = -scale * pos(gen);
  for (int i = 0; i < m; i++) {
    K.setsym(n + i, (3 * i) % n, 2.0);
    for (int t = 0; t < 4; t++) K.setsym(n + i, pick(gen), u(gen));
    if (i % 4 == 0) K(n + i, n + i) = -1e-3;
  }
  return K;
}

class KktService : public CholFixture, public ::testing::WithParamInterface<int> {};

// TORV_PAR_BARKKT 1 keeps the given order, 2 orders the pattern first.
TEST_P(KktService, AnalysesOnceAndFactorsNewValues) {
  const int n = 90, m = 40;
  ASSERT_EQ(TVKsetintparam(h, "TORV_PAR_BARKKT", GetParam()), 0);
  env = reinterpret_cast<tvk::Env *>(h);
  tvk::BarrierFactor *kkt = nullptr;
  for (int round = 0; round < 3; round++) {
    Dense K = augmented(n, m, 41, 1.0 + round);  // same pattern, new values
    CallerMatrix C(K);
    lines.clear();
    ASSERT_EQ(tvk::setupkktfactor(&kkt, model, K.n, C.beg.data(), C.ind.data(), C.diag.data(), C.val.data(),
                                  &counter),
              0);
    ASSERT_NE(kkt, nullptr);
    EXPECT_EQ(kkt->matbeg, nullptr);
    EXPECT_EQ(log().find("KKT: NZ ") != std::string::npos, round == 0) << log();
    std::vector<double> eig = eigenvalues(K);
    int pos = 0, neg = 0;
    for (double e : eig) {
      if (e > 0.0)
        pos++;
      else
        neg++;
    }
    int npos = 0, nneg = 0, nzero = 0, threads = 0;
    double nz = 0.0;
    tvk::getkktstats(kkt, &nz, nullptr, &npos, &nneg, &nzero, nullptr, &threads);
    EXPECT_EQ(npos, pos);
    EXPECT_EQ(nneg, neg);
    EXPECT_EQ(nzero, 0);
    EXPECT_GE(nz, K.n);
    EXPECT_GE(threads, 1);
    std::vector<double> b = randomvector(K.n, 50 + round), x(K.n);
    ASSERT_EQ(tvk::kktsolve(kkt, model, b.data(), x.data()), 0);
    EXPECT_LE(relresidual(K, x, b), 1e-12);
  }
  tvk::freekktfactor(kkt, env);
}

// A caller may give an off-diagonal position more than once: the factor
// is that of the summed matrix.
TEST_P(KktService, RepeatedEntriesAdd) {
  const int n = 30, m = 12;
  ASSERT_EQ(TVKsetintparam(h, "TORV_PAR_BARKKT", GetParam()), 0);
  env = reinterpret_cast<tvk::Env *>(h);
  Dense K = augmented(n, m, 7, 1.0);
  CallerMatrix C(K);
  // Split every entry of column 0 and of row 0 into two halves.
  std::vector<int64_t> beg{0};
  std::vector<int> ind;
  std::vector<double> val;
  for (int j = 0; j < K.n; j++) {
    for (int64_t e = C.beg[j]; e < C.beg[j + 1]; e++) {
      bool split = j == 0 || C.ind[e] == 0;
      ind.push_back(C.ind[e]);
      val.push_back(split ? C.val[e] / 2 : C.val[e]);
      if (split) {
        ind.push_back(C.ind[e]);
        val.push_back(C.val[e] / 2);
      }
    }
    beg.push_back(static_cast<int64_t>(ind.size()));
  }
  ASSERT_GT(ind.size(), C.ind.size());
  tvk::BarrierFactor *kkt = nullptr;
  ASSERT_EQ(tvk::setupkktfactor(&kkt, model, K.n, beg.data(), ind.data(), C.diag.data(), val.data(), &counter), 0);
  std::vector<double> b = randomvector(K.n, 9), x(K.n);
  ASSERT_EQ(tvk::kktsolve(kkt, model, b.data(), x.data()), 0);
  EXPECT_LE(relresidual(K, x, b), 1e-12);
  tvk::freekktfactor(kkt, env);
}

INSTANTIATE_TEST_SUITE_P(Orders, KktService, ::testing::Values(1, 2));

// The swap matrix through the service: the solve of (r0, r1) is (r1, r0).
TEST_F(CholFixture, ServiceSolvesSwapMatrix) {
  Dense K(2);
  K.setsym(1, 0, 1.0);
  CallerMatrix C(K);
  tvk::BarrierFactor *kkt = nullptr;
  ASSERT_EQ(tvk::newkktfactor(env, 2, &kkt), 0);
  EXPECT_EQ(kkt->mode, 2);
  ASSERT_NE(kkt->pivotmark, nullptr);
  ASSERT_EQ(tvk::kktsymbolic(kkt, model, 2, C.beg.data(), C.ind.data(), C.diag.data(), C.val.data(), &counter), 0);
  ASSERT_EQ(tvk::kktfactor(kkt, model, 2, C.beg.data(), C.ind.data(), C.diag.data(), C.val.data(), &counter), 0);
  int npos = 0, nneg = 0;
  tvk::getkktstats(kkt, nullptr, nullptr, &npos, &nneg, nullptr, nullptr, nullptr);
  EXPECT_EQ(npos, 1);
  EXPECT_EQ(nneg, 1);
  std::vector<double> b = {2.5, -7.0}, x(2);
  ASSERT_EQ(tvk::kktsolve(kkt, model, b.data(), x.data()), 0);
  EXPECT_DOUBLE_EQ(x[0], -7.0);
  EXPECT_DOUBLE_EQ(x[1], 2.5);
  tvk::freekktfactor(kkt, env);
}

}  // namespace
}  // namespace tvktest
