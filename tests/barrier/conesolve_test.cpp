// The direct solve of the barrier's Newton system on cone models, without
// any refinement, against the augmented system formed densely from the
// model's rows and the cone block H = eta^2 (2 f f' - J). The factor is
// formed twice, at two cone scalings away from the identity, as the
// iterations do: the second factor must represent the second system only.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <ostream>
#include <random>
#include <vector>

#include "barrecfixture.h"
#include "barrier/barfactor.h"
#include "barrier/barsolve.h"
#include "barrier/barwork.h"
#include "barrier/cones.h"
#include "barrier/numeric.h"
#include "barrier/symbolic.h"
#include "env/rowmatrix.h"
#include "model/pdata.h"
#include "runtime/vtime.h"

using namespace tvk;

namespace {

struct Row {
  std::vector<int> ind;
  std::vector<double> val;
  char sense;
};

struct ConeCase {
  const char *name;
  int ncols;
  std::vector<Row> rows;
  std::vector<std::vector<int>> cones;
  std::vector<double> x, z;  // cone members: strictly inside their cones
};

void PrintTo(const ConeCase &c, std::ostream *os) { *os << c.name; }

struct ConeSolve : bartest::BarEnv, ::testing::WithParamInterface<ConeCase> {
  Model *lp = nullptr;
  BarrierWork *w = nullptr;
  BarrierFactor *f = nullptr;
  WorkCounter counter{};
  int m = 0, n = 0, K = 0;

  void TearDown() override {
    freebarrierfactor(env, f);
    if (w) freebarrierwork(lp->env, w);
    BarEnv::TearDown();
  }
  void build(const ConeCase &c) {
    TVKmodel *mh = nullptr;
    ASSERT_EQ(TVKnewmodel(h, &mh, c.name, c.ncols, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    owned.push_back(mh);
    ASSERT_EQ(TVKsetintparam(TVKgetenv(mh), "ScaleFlag", 0), 0);
    for (const Row &r : c.rows) {
      std::vector<int> ind(r.ind);
      std::vector<double> val(r.val);
      ASSERT_EQ(TVKaddconstr(mh, static_cast<int>(ind.size()), ind.data(), val.data(), r.sense, 1, nullptr), 0);
    }
    for (const auto &cone : c.cones) {
      std::vector<int> mem(cone);
      ASSERT_EQ(TVKaddcone(mh, static_cast<int>(mem.size()), mem.data()), 0);
    }
    ASSERT_EQ(TVKupdatemodel(mh), 0);
    lp = reinterpret_cast<Model *>(mh);
    lp->status = 1;
    ASSERT_EQ(newbarrierwork(lp, &w), 0);
    m = w->rows;
    n = w->cols;
    K = w->nconecols;
    workcounterinit(&counter, 0);
    ASSERT_EQ(newbarrierfactor(env, 0, m, &f), 0);
    f->nrows = m;
    f->nthreads = 1;
    f->perm = envalloc<int>(env, m);
    std::iota(f->perm, f->perm + m, 0);
    ASSERT_EQ(symbolicfactor(lp, w, f, &counter), 0);
    permutebarrierrows(lp, w, f->perm, w->refwork1);
    ASSERT_EQ(buildrowmatrix(lp), 0);
    ASSERT_EQ(buildrowpositions(lp, w), 0);
  }
  // The scaling of the point (x, z), the cone block of that scaling as an
  // iteration sets it (d = -eta^2 on a head, eta^2 on the rest) and the
  // numeric factor of the normal equations.
  void scale(const std::vector<double> &x, const std::vector<double> &z) {
    for (int j = 0; j < K; j++) {
      w->x[j] = x[j];
      w->z[j] = z[j];
    }
    initconescaling(w);
    for (int j = 0; j < K; j++) {
      const int cone = w->coneof[j];
      const quad e2 = w->conescal[cone] * w->conescal[cone];
      w->conediag[j] = w->conebeg[cone] == j ? -e2 : e2;
      w->conediaginv[j] = 1 / w->conediag[j];
      w->diag[j] = static_cast<double>(w->conediag[j]);
      w->diaginv[j] = static_cast<double>(w->conediaginv[j]);
    }
    for (int k = K; k < n + m; k++) {
      const bool eq = k >= n && currentpdata(lp)->sense[k - n] == '=';
      w->diag[k] = eq ? 0 : 0.5 + 0.25 * k;
      w->diaginv[k] = eq ? 0 : 1.0 / w->diag[k];
    }
    conerankone(lp, w);
    if (!f->valuestore) {
      ASSERT_EQ(newfactorthreads(lp, w, f, &counter), 0);
      ASSERT_EQ(allocfactorvalues(env, f), 0);
    }
    ASSERT_EQ(numericfactor(lp, w, f, &counter), 0);
    ASSERT_EQ(lp->status, 1);
  }
  // Dense augmented matrix [-H 0 A'; 0 -D S; A S 0] of order n + 2m, the
  // cone block from the scaling itself.
  std::vector<double> augmented() const {
    const int N = n + 2 * m;
    const ProblemData *pd = currentpdata(lp);
    std::vector<double> M(static_cast<size_t>(N) * N, 0.0);
    auto at = [&](int i, int j) -> double & { return M[static_cast<size_t>(i) * N + j]; };
    for (int j = 0; j < K; j++)
      for (int k = 0; k < K; k++) {
        const int c = w->coneof[j];
        if (c != w->coneof[k]) continue;
        const double e2 = static_cast<double>(w->conescal[c] * w->conescal[c]);
        const double fj = static_cast<double>(w->conew[j]), fk = static_cast<double>(w->conew[k]);
        const double jj = j != k ? 0.0 : j == w->conebeg[c] ? 1.0 : -1.0;
        at(j, k) = -e2 * (2 * fj * fk - jj);
      }
    for (int k = K; k < n + m; k++) at(k, k) = -w->diag[k];
    for (int j = 0; j < n; j++)
      for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++) {
        at(n + m + pd->vind[e], j) = pd->vval[e];
        at(j, n + m + pd->vind[e]) = pd->vval[e];
      }
    for (int i = 0; i < m; i++)
      if (pd->sense[i] != '=') {
        at(n + m + i, n + i) = 1;
        at(n + i, n + m + i) = 1;
      } else {
        at(n + i, n + i) = 1;  // the slack of an equality row stays 0
      }
    return M;
  }
};

std::vector<double> randomvec(int len, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> v(len);
  for (double &x : v) x = u(gen);
  return v;
}

TEST_P(ConeSolve, DirectSolveMeetsTheAugmentedSystem) {
  const ConeCase &c = GetParam();
  build(c);
  ASSERT_FALSE(HasFatalFailure());
  // First with x and z swapped, then at (x, z).
  scale(c.z, c.x);
  ASSERT_FALSE(HasFatalFailure());
  scale(c.x, c.z);
  ASSERT_FALSE(HasFatalFailure());
  // The scaling must be away from the identity for the case to mean anything.
  double away = 0;
  for (int cone = 0; cone < w->ncones; cone++)
    away = std::max(away, std::fabs(static_cast<double>(w->conescal[cone]) - 1) +
                              std::fabs(static_cast<double>(w->conew[w->conebeg[cone]]) - 1));
  ASSERT_GT(away, 0.1);
  const int N = n + 2 * m;
  std::vector<double> M = augmented();
  std::vector<double> rx = randomvec(n + m, 11), ry = randomvec(m, 12);
  const ProblemData *pd = currentpdata(lp);
  for (int i = 0; i < m; i++)
    if (pd->sense[i] == '=') rx[n + i] = 0;
  std::vector<double> dx(n + m), dy(m + w->ndense);
  ASSERT_EQ(solvenewton(lp, w, f, dx.data(), dy.data(), rx.data(), ry.data(), &counter), 0);
  std::vector<double> sol(dx), rhs(rx);
  sol.insert(sol.end(), dy.begin(), dy.begin() + m);
  rhs.insert(rhs.end(), ry.begin(), ry.end());
  for (int i = 0; i < m; i++)
    if (pd->sense[i] == '=') sol[n + i] = 0;
  double res = 0, scale = 0;
  for (int i = 0; i < N; i++) {
    double s = 0;
    for (int k = 0; k < N; k++) s += M[static_cast<size_t>(i) * N + k] * sol[k];
    res = std::max(res, std::fabs(s - rhs[i]));
    scale = std::max(scale, std::fabs(rhs[i]));
  }
  EXPECT_LE(res / scale, 1e-10) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cones, ConeSolve,
    ::testing::Values(
        // Two cones (3 and 2 members) and two free columns on three equalities.
        ConeCase{"twocones",
                 7,
                 {{{0, 1, 3, 5}, {1, -2, 0.5, 1}, '='}, {{1, 2, 4, 6}, {3, 1, 1, 1}, '='},
                  {{0, 2, 3, 4, 5}, {2, -1, 1.5, 1, 2}, '='}},
                 {{0, 1, 2}, {3, 4}},
                 {3, 1, -1, 2, 0.5},
                 {2, 0.3, 0.4, 1, -0.2}},
        // One cone of four members over four rows, two of them inequalities.
        ConeCase{"fourmembers",
                 6,
                 {{{0, 4}, {1, 1}, '<'}, {{1, 2, 5}, {1, -1, 1}, '='}, {{0, 3, 5}, {2, 1, 1}, '<'},
                  {{2, 3, 4}, {1, 1, 1}, '='}},
                 {{0, 1, 2, 3}},
                 {3, 1, -1, 0.5},
                 {2, 0.3, 0.4, -1}}),
    [](const ::testing::TestParamInfo<ConeCase> &i) { return std::string(i.param.name); });

}  // namespace
