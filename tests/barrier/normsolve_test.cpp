// The Newton-system solve of the barrier through the real factor pipeline
// (normal graph, symbolic and numeric factorisation) against a dense
// LAPACK solve of A'*Theta*A''*dy = r_y + A'*Theta*r_x formed from the
// model's matrix, with dense columns as extra factor rows or as rank-one
// updates, and the two refinements on a deliberately spoiled factor.
#include <gtest/gtest.h>

#include <filesystem>

#include <cmath>
#include <numeric>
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

extern "C" {
void dposv_(const char *uplo, const int *n, const int *nrhs, double *a, const int *lda, double *b, const int *ldb,
            int *info);
}

using namespace tvk;

namespace {

struct NormSolve : bartest::BarEnv {
  Model *lp = nullptr;
  BarrierWork *w = nullptr;
  BarrierFactor *f = nullptr;
  WorkCounter counter{};
  int m = 0, n = 0;

  void TearDown() override {
    freebarrierfactor(env, f);
    if (w) freebarrierwork(lp->env, w);
    BarEnv::TearDown();
  }
  // Reads the model; rows listed in equalities stay '=', all others '<'.
  void load(const char *name, int everyeq = 0) {
    lp = netlib(name);
    ASSERT_NE(lp, nullptr) << name;
    lp->status = 1;
    ProblemData *pd = currentpdata(lp);
    for (int i = 0; i < pd->numconstrs; i++) pd->sense[i] = everyeq > 0 && i % everyeq == 0 ? '=' : '<';
    ASSERT_EQ(newbarrierwork(lp, &w), 0);
    m = w->rows;
    n = w->cols;
    workcounterinit(&counter, 0);
  }
  // A model from columns (rows, values) over rows of the given senses.
  void loadcols(const std::vector<char> &sense, const std::vector<std::vector<std::pair<int, double>>> &cols) {
    TVKmodel *mh = nullptr;
    const int rows = static_cast<int>(sense.size());
    ASSERT_EQ(TVKnewmodel(h, &mh, "cols", 0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    owned.push_back(mh);
    ASSERT_EQ(TVKsetintparam(TVKgetenv(mh), "ScaleFlag", 0), 0);
    std::vector<char> sn(sense);
    std::vector<double> rhs(rows, 1.0);
    ASSERT_EQ(TVKaddconstrs(mh, rows, 0, nullptr, nullptr, nullptr, sn.data(), rhs.data(), nullptr), 0);
    std::vector<int> beg, ind;
    std::vector<double> val;
    for (const auto &c : cols) {
      beg.push_back(static_cast<int>(ind.size()));
      for (auto [r, v] : c) {
        ind.push_back(r);
        val.push_back(v);
      }
    }
    ASSERT_EQ(TVKaddvars(mh, static_cast<int>(cols.size()), static_cast<int>(ind.size()), beg.data(), ind.data(),
                         val.data(), nullptr, nullptr, nullptr, nullptr, nullptr),
              0);
    ASSERT_EQ(TVKupdatemodel(mh), 0);
    lp = reinterpret_cast<Model *>(mh);
    lp->status = 1;
    ASSERT_EQ(newbarrierwork(lp, &w), 0);
    m = w->rows;
    n = w->cols;
    workcounterinit(&counter, 0);
  }
  // The columns set aside as dense items, in list order.
  void setdense(const std::vector<int> &cols) {
    w->ndense = static_cast<int>(cols.size());
    if (cols.empty()) return;
    w->denselist = envalloc<int>(lp->env, cols.size());
    for (size_t k = 0; k < cols.size(); k++) {
      w->denselist[k] = cols[k];
      w->densecol[cols[k]] = static_cast<int>(k);
    }
  }
  std::vector<int> longestcolumns(int count) {
    const ProblemData *pd = currentpdata(lp);
    std::vector<int> idx(n);
    std::iota(idx.begin(), idx.end(), 0);
    std::stable_sort(idx.begin(), idx.end(), [&](int a, int b) { return pd->vlen[a] > pd->vlen[b]; });
    idx.resize(count);
    return idx;
  }
  // Symbolic and numeric factorisation of the normal equations with rows
  // in factor order; Theta over four magnitudes.
  void factor(int productform, int threads, unsigned seed, int single = 0) {
    const int q = w->ndense;
    ASSERT_EQ(newbarrierfactor(env, 0, m + q, &f), 0);
    f->nrows = m;
    f->nthreads = threads;
    f->densecols = productform;
    ASSERT_EQ(TVKsetintparam(TVKgetenv(reinterpret_cast<TVKmodel *>(lp)), "TORV_PAR_BARDENSEGS", productform), 0);
    f->perm = envalloc<int>(env, m + q);
    std::iota(f->perm, f->perm + m + q, 0);
    ASSERT_EQ(symbolicfactor(lp, w, f, &counter), 0);
    permutebarrierrows(lp, w, f->perm, w->refwork1);
    ASSERT_EQ(buildrowmatrix(lp), 0);
    ASSERT_EQ(buildrowpositions(lp, w), 0);
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> expo(-2.0, 2.0);
    // Theta of a row slack follows its row to the row's factor position.
    for (int k = 0; k < n + m; k++) {
      int at = k < n ? k : n + f->perm[k - n];
      w->diag[at] = std::pow(10.0, expo(gen));
      w->diaginv[at] = 1.0 / w->diag[at];
    }
    ASSERT_EQ(newfactorthreads(lp, w, f, &counter), 0);
    ASSERT_EQ(allocfactorvalues(env, f), 0);
    f->single = single;
    ASSERT_EQ(numericfactor(lp, w, f, &counter), 0);
    ASSERT_EQ(lp->status, 1);
    ASSERT_EQ(f->single, single);
  }
  bool equality(int i) const { return currentpdata(lp)->sense[i] == '='; }
  // Dense A'*Theta*A'' over every column (dense items included).
  std::vector<double> normalmatrix() const {
    const ProblemData *pd = currentpdata(lp);
    std::vector<double> M(static_cast<size_t>(m) * m, 0.0);
    for (int j = 0; j < n; j++)
      for (int64_t a = pd->vbeg[j]; a < pd->vbeg[j] + pd->vlen[j]; a++)
        for (int64_t b = pd->vbeg[j]; b < pd->vbeg[j] + pd->vlen[j]; b++)
          M[static_cast<size_t>(pd->vind[a]) * m + pd->vind[b]] += w->diaginv[j] * pd->vval[a] * pd->vval[b];
    for (int i = 0; i < m; i++)
      if (!equality(i)) M[static_cast<size_t>(i) * m + i] += w->diaginv[n + i];
    return M;
  }
  // r_y + A'*Theta*r_x.
  std::vector<double> normalrhs(const std::vector<double> &rx, const std::vector<double> &ry) const {
    const ProblemData *pd = currentpdata(lp);
    std::vector<double> b(ry);
    for (int j = 0; j < n; j++)
      for (int64_t a = pd->vbeg[j]; a < pd->vbeg[j] + pd->vlen[j]; a++)
        b[pd->vind[a]] += pd->vval[a] * w->diaginv[j] * rx[j];
    for (int i = 0; i < m; i++)
      if (!equality(i)) b[i] += w->diaginv[n + i] * rx[n + i];
    return b;
  }
  // max |M dy - b| / (|M| |dy| + |b|).
  double normalresidual(const std::vector<double> &M, const std::vector<double> &dy, const std::vector<double> &b) {
    double r = 0, mr = 0, y = 0, bm = 0;
    for (int i = 0; i < m; i++) {
      double s = 0, a = 0;
      for (int k = 0; k < m; k++) {
        s += M[static_cast<size_t>(i) * m + k] * dy[k];
        a += std::fabs(M[static_cast<size_t>(i) * m + k]);
      }
      r = std::max(r, std::fabs(s - b[i]));
      mr = std::max(mr, a);
      y = std::max(y, std::fabs(dy[i]));
      bm = std::max(bm, std::fabs(b[i]));
    }
    return r / (mr * y + bm);
  }
  std::vector<double> lapack(std::vector<double> M, std::vector<double> b) {
    int nn = m, one = 1, info = 0;
    dposv_("L", &nn, &one, M.data(), &nn, b.data(), &nn, &info);
    EXPECT_EQ(info, 0);
    return b;
  }
  // The augmented residual from the model data: top -D dx + A''dy - r_x,
  // bottom A'dx - r_y; returns the squared 2-norms (top, bottom).
  std::pair<double, double> augmented(const std::vector<double> &dx, const std::vector<double> &dy,
                                      const std::vector<double> &rx, const std::vector<double> &ry,
                                      std::vector<double> *topout = nullptr, std::vector<double> *botout = nullptr) {
    const ProblemData *pd = currentpdata(lp);
    std::vector<double> top(n + m), bot(ry.size(), 0.0);
    for (int j = 0; j < n; j++) {
      double s = 0;
      for (int64_t a = pd->vbeg[j]; a < pd->vbeg[j] + pd->vlen[j]; a++) {
        s += pd->vval[a] * dy[pd->vind[a]];
        bot[pd->vind[a]] += pd->vval[a] * dx[j];
      }
      top[j] = s - w->diag[j] * dx[j] - rx[j];
    }
    for (int i = 0; i < m; i++) {
      top[n + i] = (equality(i) ? 0.0 : dy[i]) - w->diag[n + i] * dx[n + i] - rx[n + i];
      if (!equality(i)) bot[i] += dx[n + i];
      bot[i] -= ry[i];
    }
    if (topout) *topout = top;
    if (botout) *botout = bot;
    double t = 0, b = 0;
    for (double v : top) t += v * v;
    for (double v : bot) b += v * v;
    return {t, b};
  }
  std::vector<double> randomvec(int len, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> v(len);
    for (double &x : v) x = u(gen);
    return v;
  }
  // Solves, refines with target 0 and checks against LAPACK and the system.
  void solveandcheck(unsigned seed, double tol) {
    std::vector<double> rx = randomvec(n + m, seed), ry = randomvec(m, seed + 1);
    std::vector<double> dx(n + m), dy(m + w->ndense);
    ASSERT_EQ(solvenewton(lp, w, f, dx.data(), dy.data(), rx.data(), ry.data(), &counter), 0);
    w->refinetarget = 0.0;
    double pn = -1, dn = -1;
    ASSERT_EQ(refinenewton(lp, w, f, dx.data(), dy.data(), rx.data(), ry.data(), &pn, &dn, &counter), 0);
    std::vector<double> M = normalmatrix(), b = normalrhs(rx, ry);
    std::vector<double> y(dy.begin(), dy.begin() + m);
    EXPECT_LE(normalresidual(M, y, b), tol);
    std::vector<double> ref = lapack(M, b);
    double diff = 0, scale = 0;
    for (int i = 0; i < m; i++) {
      diff = std::max(diff, std::fabs(y[i] - ref[i]));
      scale = std::max(scale, std::fabs(ref[i]));
    }
    EXPECT_LE(diff / scale, 1e-8);
    // The library's normal residual and augmented product against the
    // dense matrix and the model's columns.
    std::vector<double> nres(m), scratch(n + m);
    tvk::normalresidual(lp, w, y.data(), b.data(), nres.data(), scratch.data(), &counter);
    for (int i = 0; i < m; i++) {
      double s = b[i];
      for (int k = 0; k < m; k++) s -= M[static_cast<size_t>(i) * m + k] * y[k];
      EXPECT_NEAR(nres[i], s, 1e-12 * (1 + std::fabs(b[i]))) << i;
    }
    std::vector<double> in(dx), out(n + 2 * m), zero(n + m, 0.0), zy(m, 0.0);
    in.insert(in.end(), y.begin(), y.end());
    augmentedproduct(lp, w, in.data(), out.data(), &counter);
    std::vector<double> top, bot;
    augmented(dx, y, zero, zy, &top, &bot);
    for (int k = 0; k < n + m; k++) EXPECT_NEAR(out[k], top[k], 1e-12 * (1 + std::fabs(top[k]))) << k;
    for (int i = 0; i < m; i++) EXPECT_NEAR(out[n + m + i], bot[i], 1e-12 * (1 + std::fabs(bot[i]))) << i;
    auto [t, bt] = augmented(dx, y, rx, ry);
    EXPECT_NEAR(std::sqrt(t), dn, 1e-9 * (1 + dn));
    EXPECT_NEAR(std::sqrt(bt), pn, 1e-9 * (1 + pn));
    double rn = 0;
    for (double v : rx) rn += v * v;
    for (double v : ry) rn += v * v;
    EXPECT_LE(std::sqrt(t + bt), 1e-10 * std::sqrt(rn));
  }
};

struct SolveCase {
  const char *model;
  int dense;        // longest columns set aside
  int productform;  // 1: rank-one updates, 0: extra factor rows
  int everyeq;      // every k-th row an equality (0: none)
  int threads;
  int single = 0;   // 1: single-precision factor values
};

class NormSolveCases : public NormSolve, public ::testing::WithParamInterface<SolveCase> {};

TEST_P(NormSolveCases, MatchesDenseLapackAfterRefinement) {
  if (!std::filesystem::exists(std::string(TVK_SHARED_DATA) + "/netlib")) GTEST_SKIP() << "public instances not found";
  SolveCase c = GetParam();
  load(c.model, c.everyeq);
  ASSERT_FALSE(HasFatalFailure());
  setdense(c.dense ? longestcolumns(c.dense) : std::vector<int>{});
  factor(c.productform, c.threads, 7, c.single);
  ASSERT_FALSE(HasFatalFailure());
  if (c.productform && c.dense) {
    EXPECT_EQ(f->ndenseupdates, c.dense);
  }
  solveandcheck(11, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(
    Models, NormSolveCases,
    ::testing::Values(SolveCase{"afiro", 0, 0, 0, 1}, SolveCase{"sc50a", 0, 0, 4, 2},
                      SolveCase{"adlittle", 0, 0, 0, 3}, SolveCase{"blend", 0, 0, 5, 1},
                      SolveCase{"share2b", 1, 0, 0, 2}, SolveCase{"share2b", 2, 0, 0, 1},
                      SolveCase{"scagr7", 2, 0, 0, 2}, SolveCase{"share2b", 1, 1, 0, 1},
                      SolveCase{"share2b", 2, 1, 0, 2}, SolveCase{"scagr7", 2, 1, 0, 1},
                      SolveCase{"adlittle", 2, 1, 0, 1}, SolveCase{"scagr7", 0, 0, 0, 2, 1},
                      SolveCase{"share2b", 2, 1, 0, 1, 1}));

// Without refinement, the product form and the plain factor give the same
// direction for the same Theta: the updates restore the full A*Theta*A'.
TEST_F(NormSolve, DenseColumnsSetAsideGiveThePlainSolution) {
  if (!std::filesystem::exists(std::string(TVK_SHARED_DATA) + "/netlib")) GTEST_SKIP() << "public instances not found";
  std::vector<double> plain, dense;
  for (int productform : {-1, 1}) {
    load("share2b");
    ASSERT_FALSE(HasFatalFailure());
    if (productform == 1) setdense(longestcolumns(2));
    factor(productform == 1, 1, 3);
    ASSERT_FALSE(HasFatalFailure());
    std::vector<double> rx0 = randomvec(n + m, 5), ry0 = randomvec(m, 6), rx(rx0), ry(ry0);
    for (int i = 0; i < m; i++) {
      rx[n + f->perm[i]] = rx0[n + i];
      ry[f->perm[i]] = ry0[i];
    }
    std::vector<double> dx(n + m), dy(m + w->ndense);
    ASSERT_EQ(solvenewton(lp, w, f, dx.data(), dy.data(), rx.data(), ry.data(), &counter), 0);
    // Compared in the model's own row order.
    std::vector<double> sol(dx.begin(), dx.begin() + n);
    for (int i = 0; i < m; i++) sol.push_back(dx[n + f->perm[i]]);
    for (int i = 0; i < m; i++) sol.push_back(dy[f->perm[i]]);
    (productform == 1 ? dense : plain) = sol;
    freebarrierfactor(env, f);
    f = nullptr;
    freebarrierwork(lp->env, w);
    w = nullptr;
  }
  ASSERT_EQ(plain.size(), dense.size());
  double diff = 0, scale = 0;
  for (size_t k = 0; k < plain.size(); k++) {
    diff = std::max(diff, std::fabs(plain[k] - dense[k]));
    scale = std::max(scale, std::fabs(plain[k]));
  }
  EXPECT_LE(diff / scale, 1e-9);
}

// A factor whose pivots were spoiled by up to 1e-3 relative gives a poor
// first solve; both refinements lower the residual well below it, and the
// quasi-minimal-residual one never returns a worse point.
TEST_F(NormSolve, RefinementRepairsAPerturbedFactor) {
  if (!std::filesystem::exists(std::string(TVK_SHARED_DATA) + "/netlib")) GTEST_SKIP() << "public instances not found";
  for (int mode : {1, 2}) {
    SCOPED_TRACE(mode);
    load("adlittle");
    ASSERT_FALSE(HasFatalFailure());
    factor(0, 1, 9);
    ASSERT_FALSE(HasFatalFailure());
    std::mt19937 gen(21);
    std::uniform_real_distribution<double> u(-1e-3, 1e-3);
    for (int i = 0; i < f->n; i++) {
      f->pivots[i] *= 1.0 + u(gen);
      f->invpivots[i] = 1.0 / f->pivots[i];
    }
    std::vector<double> rx = randomvec(n + m, 31), ry = randomvec(m, 32);
    std::vector<double> dx(n + m), dy(m);
    ASSERT_EQ(solvenewton(lp, w, f, dx.data(), dy.data(), rx.data(), ry.data(), &counter), 0);
    auto [t0, b0] = augmented(dx, dy, rx, ry);
    w->refinetarget = 0.0;
    double pn = 0, dn = 0;
    if (mode == 1) {
      ASSERT_EQ(refinenewton(lp, w, f, dx.data(), dy.data(), rx.data(), ry.data(), &pn, &dn, &counter), 0);
    } else {
      ASSERT_EQ(refinekrylov(lp, w, f, dx.data(), dy.data(), rx.data(), ry.data(), &pn, &dn, &counter), 0);
    }
    auto [t1, b1] = augmented(dx, dy, rx, ry);
    EXPECT_LT(std::sqrt(t1 + b1), 1e-6 * std::sqrt(t0 + b0));
    EXPECT_NEAR(std::sqrt(t1), dn, 1e-9 + 1e-6 * dn);
    EXPECT_NEAR(std::sqrt(b1), pn, 1e-9 + 1e-6 * pn);
    freebarrierfactor(env, f);
    f = nullptr;
    freebarrierwork(lp->env, w);
    w = nullptr;
  }
}

// Pivots spoiled by up to 30% make each plain correction gain only a
// factor of about 0.4 in the worst direction, far too little in five rounds
// for a tight target; the refinement still has to reach the target, with
// norms that are those of the point it returns.
TEST_F(NormSolve, RefinementReachesItsTargetWithASlowlyContractingFactor) {
  if (!std::filesystem::exists(std::string(TVK_SHARED_DATA) + "/netlib")) GTEST_SKIP() << "public instances not found";
  load("adlittle");
  ASSERT_FALSE(HasFatalFailure());
  factor(0, 1, 9);
  ASSERT_FALSE(HasFatalFailure());
  std::mt19937 gen(23);
  std::uniform_real_distribution<double> u(-0.3, 0.3);
  for (int i = 0; i < f->n; i++) {
    f->pivots[i] *= 1.0 + u(gen);
    f->invpivots[i] = 1.0 / f->pivots[i];
  }
  std::vector<double> rx = randomvec(n + m, 51), ry = randomvec(m, 52);
  std::vector<double> dx(n + m), dy(m);
  ASSERT_EQ(solvenewton(lp, w, f, dx.data(), dy.data(), rx.data(), ry.data(), &counter), 0);
  auto [t0, b0] = augmented(dx, dy, rx, ry);
  w->refinetarget = 1e-9 * std::sqrt(t0 + b0);
  double pn = 0, dn = 0;
  ASSERT_EQ(refinenewton(lp, w, f, dx.data(), dy.data(), rx.data(), ry.data(), &pn, &dn, &counter), 0);
  auto [t1, b1] = augmented(dx, dy, rx, ry);
  EXPECT_LT(std::sqrt(t1 + b1), w->refinetarget);
  EXPECT_NEAR(std::sqrt(t1), dn, 1e-9 * std::sqrt(t0 + b0));
  EXPECT_NEAR(std::sqrt(b1), pn, 1e-9 * std::sqrt(t0 + b0));
}

// A point that already meets the target comes back unchanged with its own
// residual norms.
TEST_F(NormSolve, TargetAlreadyMetReturnsAtOnce) {
  if (!std::filesystem::exists(std::string(TVK_SHARED_DATA) + "/netlib")) GTEST_SKIP() << "public instances not found";
  load("afiro");
  ASSERT_FALSE(HasFatalFailure());
  factor(0, 1, 4);
  ASSERT_FALSE(HasFatalFailure());
  std::vector<double> rx = randomvec(n + m, 41), ry = randomvec(m, 42);
  std::vector<double> dx0 = randomvec(n + m, 43), dy0 = randomvec(m, 44);
  auto [t, b] = augmented(dx0, dy0, rx, ry);
  w->refinetarget = 2.0 * std::sqrt(t + b);
  for (int mode : {1, 2}) {
    std::vector<double> dx(dx0), dy(dy0);
    double pn = -1, dn = -1;
    int rc = mode == 1 ? refinenewton(lp, w, f, dx.data(), dy.data(), rx.data(), ry.data(), &pn, &dn, &counter)
                       : refinekrylov(lp, w, f, dx.data(), dy.data(), rx.data(), ry.data(), &pn, &dn, &counter);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(dx, dx0);
    EXPECT_EQ(dy, dy0);
    EXPECT_NEAR(pn, std::sqrt(b), 1e-12 * (1 + pn));
    EXPECT_NEAR(dn, std::sqrt(t), 1e-12 * (1 + dn));
  }
}

// Two equality rows sharing their only sparse column leave an exactly zero
// pivot (A*Theta*A' = [[2, 2], [2, 2]] on them). It is replaced by a tiny
// positive one, and the update of the dense column on the second row
// (Theta 4) turns that into the pivot of the full matrix [[2, 2], [2, 6]],
// 4 up to the tiny replacement; the untouched third row
// keeps its pivot 4 * 0.5. The first solve meets the full system up to
// that replacement, and one refinement removes it.
TEST_F(NormSolve, DenseUpdateFillsAZeroPivot) {
  loadcols({'=', '=', '='}, {{{0, 1.0}, {1, 1.0}}, {{2, 2.0}}, {{1, 1.0}}});
  ASSERT_FALSE(HasFatalFailure());
  setdense({2});
  ASSERT_EQ(TVKsetintparam(TVKgetenv(reinterpret_cast<TVKmodel *>(lp)), "TORV_PAR_BARDENSEGS", 1), 0);
  const int q = 1;
  ASSERT_EQ(newbarrierfactor(env, 0, m + q, &f), 0);
  f->nrows = m;
  f->nthreads = 1;
  f->densecols = 1;
  f->perm = envalloc<int>(env, m + q);
  std::iota(f->perm, f->perm + m + q, 0);
  ASSERT_EQ(symbolicfactor(lp, w, f, &counter), 0);
  std::vector<int> pos(f->perm, f->perm + m);
  permutebarrierrows(lp, w, f->perm, w->refwork1);
  ASSERT_EQ(buildrowmatrix(lp), 0);
  ASSERT_EQ(buildrowpositions(lp, w), 0);
  const double theta[] = {2.0, 0.5, 4.0};
  for (int k = 0; k < n + m; k++) {
    w->diaginv[k] = k < n ? theta[k] : 1.0;
    w->diag[k] = 1.0 / w->diaginv[k];
  }
  ASSERT_EQ(newfactorthreads(lp, w, f, &counter), 0);
  ASSERT_EQ(allocfactorvalues(env, f), 0);
  ASSERT_EQ(numericfactor(lp, w, f, &counter), 0);
  ASSERT_EQ(f->ndenseupdates, 1);
  EXPECT_EQ(f->pivots[pos[0]], 2.0);
  EXPECT_NEAR(f->pivots[pos[1]], 4.0, 1e-8);
  EXPECT_EQ(f->pivots[pos[2]], 2.0);
  std::vector<double> rx = randomvec(n + m, 51), ry = randomvec(m, 52);
  std::vector<double> dx(n + m), dy(m + q);
  ASSERT_EQ(solvenewton(lp, w, f, dx.data(), dy.data(), rx.data(), ry.data(), &counter), 0);
  std::vector<double> M = normalmatrix(), b = normalrhs(rx, ry), y(dy.begin(), dy.begin() + m);
  EXPECT_LE(normalresidual(M, y, b), 1e-8);
  w->refinetarget = 0.0;
  double pn = -1, dn = -1;
  ASSERT_EQ(refinenewton(lp, w, f, dx.data(), dy.data(), rx.data(), ry.data(), &pn, &dn, &counter), 0);
  y.assign(dy.begin(), dy.begin() + m);
  EXPECT_LE(normalresidual(M, y, b), 1e-14);
  auto [t, bt] = augmented(dx, y, rx, ry);
  EXPECT_LE(std::sqrt(t + bt), 1e-13);
}

// Equality rows in blocks whose sparse columns are fewer than the block's
// rows: A*Theta*A' without the dense columns is singular, and elimination
// leaves pivots that are zero up to rounding (a few 1e-16 of the diagonal)
// rather than exactly zero. Dense columns over every row make the full
// matrix positive definite again; their rank-one updates must fill those
// pivots, so the solve meets the full system whatever the number of dense
// columns beyond the deficiency.
struct SingularBlockCase {
  int blocks, rows, cols, dense;  // per block: rows and sparse columns
  unsigned seed;
};

class NormSolveSingularBlocks : public NormSolve, public ::testing::WithParamInterface<SingularBlockCase> {};

TEST_P(NormSolveSingularBlocks, DenseUpdatesFillRoundedZeroPivots) {
  const SingularBlockCase c = GetParam();
  const int rows = c.blocks * c.rows;
  std::mt19937 gen(c.seed);
  std::uniform_real_distribution<double> u(0.5, 2.0);
  std::vector<std::vector<std::pair<int, double>>> cols;
  for (int b = 0; b < c.blocks; b++)
    for (int j = 0; j < c.cols; j++) {
      std::vector<std::pair<int, double>> col;
      for (int r = 0; r < c.rows; r++) col.push_back({b * c.rows + r, u(gen) * (r % 2 ? -1.0 : 1.0)});
      cols.push_back(col);
    }
  const int sparse = static_cast<int>(cols.size());
  for (int k = 0; k < c.dense; k++) {
    std::vector<std::pair<int, double>> col;
    for (int r = 0; r < rows; r++) col.push_back({r, u(gen) - 1.25});
    cols.push_back(col);
  }
  loadcols(std::vector<char>(rows, '='), cols);
  ASSERT_FALSE(HasFatalFailure());
  std::vector<int> dense(c.dense);
  std::iota(dense.begin(), dense.end(), sparse);
  setdense(dense);
  factor(1, 1, c.seed + 1);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(f->ndenseupdates, c.dense);
  // The first solve alone, before any refinement, meets the system.
  std::vector<double> rx = randomvec(n + m, c.seed + 2), ry = randomvec(m, c.seed + 3);
  std::vector<double> dx(n + m), dy(m + w->ndense);
  ASSERT_EQ(solvenewton(lp, w, f, dx.data(), dy.data(), rx.data(), ry.data(), &counter), 0);
  std::vector<double> M = normalmatrix(), b = normalrhs(rx, ry), y(dy.begin(), dy.begin() + m);
  EXPECT_LE(normalresidual(M, y, b), 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Blocks, NormSolveSingularBlocks,
                         ::testing::Values(SingularBlockCase{4, 6, 4, 8, 1}, SingularBlockCase{6, 8, 5, 18, 2},
                                           SingularBlockCase{10, 10, 7, 30, 3},
                                           SingularBlockCase{12, 12, 6, 80, 4}, SingularBlockCase{3, 30, 20, 40, 5},
                                           SingularBlockCase{2, 60, 40, 50, 6}, SingularBlockCase{4, 40, 36, 20, 7}));

// Two cones and two ordinary columns on three equality rows: the solve
// with H^-1 on the cone members, refined by the quasi-minimal-residual
// iteration, meets the augmented system whose top-left block is
// H = diag(d) + 2 eta^2 f f' per cone and -D elsewhere.
TEST_F(NormSolve, ConeBlocksInTheAugmentedSystem) {
  TVKmodel *mh = nullptr;
  ASSERT_EQ(TVKnewmodel(h, &mh, "cones", 7, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  owned.push_back(mh);
  ASSERT_EQ(TVKsetintparam(TVKgetenv(mh), "ScaleFlag", 0), 0);
  int r0[] = {0, 1, 3, 5}, r1[] = {1, 2, 4, 6}, r2[] = {0, 2, 3, 4, 5};
  double v0[] = {1, -2, 0.5, 1}, v1[] = {3, 1, 1, 1}, v2[] = {2, -1, 1.5, 1, 2};
  ASSERT_EQ(TVKaddconstr(mh, 4, r0, v0, '=', 1, nullptr), 0);
  ASSERT_EQ(TVKaddconstr(mh, 4, r1, v1, '=', 1, nullptr), 0);
  ASSERT_EQ(TVKaddconstr(mh, 5, r2, v2, '=', 1, nullptr), 0);
  int c0[] = {0, 1, 2}, c1[] = {3, 4};
  ASSERT_EQ(TVKaddcone(mh, 3, c0), 0);
  ASSERT_EQ(TVKaddcone(mh, 2, c1), 0);
  ASSERT_EQ(TVKupdatemodel(mh), 0);
  lp = reinterpret_cast<Model *>(mh);
  lp->status = 1;
  ASSERT_EQ(newbarrierwork(lp, &w), 0);
  m = w->rows;
  n = w->cols;
  workcounterinit(&counter, 0);
  const int K = w->nconecols;
  ASSERT_EQ(K, 5);
  ASSERT_EQ(newbarrierfactor(env, 0, m, &f), 0);
  f->nrows = m;
  f->nthreads = 1;
  f->perm = envalloc<int>(env, m);
  std::iota(f->perm, f->perm + m, 0);
  ASSERT_EQ(symbolicfactor(lp, w, f, &counter), 0);
  permutebarrierrows(lp, w, f->perm, w->refwork1);
  ASSERT_EQ(buildconerows(lp, w), 0);  // the cone row lists follow the rows
  ASSERT_EQ(buildrowmatrix(lp), 0);
  ASSERT_EQ(buildrowpositions(lp, w), 0);
  double x[] = {3, 1, -1, 2, 0.5}, z[] = {2, 0.3, 0.4, 1, -0.2}, d[] = {1.5, 2, 0.7, 1.2, 3};
  for (int j = 0; j < K; j++) {
    w->x[j] = x[j];
    w->z[j] = z[j];
    w->conediag[j] = d[j];
    w->conediaginv[j] = 1 / static_cast<quad>(d[j]);
  }
  for (int k = K; k < n + m; k++) {
    w->diag[k] = 0.5 + 0.25 * k;
    w->diaginv[k] = 1.0 / w->diag[k];
  }
  initconescaling(w);
  conerankone(lp, w);
  ASSERT_EQ(newfactorthreads(lp, w, f, &counter), 0);
  ASSERT_EQ(allocfactorvalues(env, f), 0);
  ASSERT_EQ(numericfactor(lp, w, f, &counter), 0);
  EXPECT_EQ(f->pivotmode, 2);
  // The augmented matrix from the model data and the cone scaling.
  const int N = n + 2 * m;
  const ProblemData *pd = currentpdata(lp);
  std::vector<double> Kmat(static_cast<size_t>(N) * N, 0.0);
  auto at = [&](int i, int j) -> double & { return Kmat[static_cast<size_t>(i) * N + j]; };
  for (int j = 0; j < K; j++)
    for (int k = 0; k < K; k++) {
      if (w->coneof[j] != w->coneof[k]) continue;
      double eta = static_cast<double>(w->conescal[w->coneof[j]]);
      at(j, k) = -(2 * eta * eta * static_cast<double>(w->conew[j]) * static_cast<double>(w->conew[k]) +
                   (j == k ? d[j] : 0.0));
    }
  for (int k = K; k < n + m; k++) at(k, k) = -w->diag[k];
  for (int j = 0; j < n; j++)
    for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++) {
      at(n + m + pd->vind[e], j) = pd->vval[e];
      at(j, n + m + pd->vind[e]) = pd->vval[e];
    }
  std::vector<double> rx = randomvec(n + m, 61), ry = randomvec(m, 62);
  std::vector<double> dx(n + m), dy(m);
  ASSERT_EQ(solvenewton(lp, w, f, dx.data(), dy.data(), rx.data(), ry.data(), &counter), 0);
  w->refinetarget = 0.0;
  double pn = 0, dn = 0;
  ASSERT_EQ(refinekrylov(lp, w, f, dx.data(), dy.data(), rx.data(), ry.data(), &pn, &dn, &counter), 0);
  std::vector<double> sol(dx), rhs(rx);
  sol.insert(sol.end(), dy.begin(), dy.end());
  rhs.insert(rhs.end(), ry.begin(), ry.end());
  double res = 0, scale = 0;
  for (int i = 0; i < N; i++) {
    double s = 0;
    for (int k = 0; k < N; k++) s += at(i, k) * sol[k];
    res = std::max(res, std::fabs(s - rhs[i]));
    scale = std::max(scale, std::fabs(rhs[i]));
  }
  EXPECT_LE(res / scale, 1e-12);
}

}  // namespace
