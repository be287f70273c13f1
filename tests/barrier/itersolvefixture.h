// A working record on a public LP with the scaling of a real iterate (the
// barrier's start point and its residuals), a factor with the identity
// ordering for the direct Newton solve, and the dense normal matrix
// A Theta A' + Theta_s formed here from the model's columns, with the cone
// members' block inverse taken column by column.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numeric>
#include <random>
#include <thread>
#include <vector>

#include "barrecfixture.h"
#include "barrier/barfactor.h"
#include "barrier/bariter.h"
#include "barrier/barsolve.h"
#include "barrier/barstep.h"
#include "barrier/barwork.h"
#include "barrier/cones.h"
#include "barrier/itersolve.h"
#include "barrier/numeric.h"
#include "barrier/symbolic.h"
#include "env/rowmatrix.h"
#include "model/pdata.h"
#include "runtime/lock.h"
#include "runtime/vtime.h"

extern "C" {
void dsyev_(const char *jobz, const char *uplo, const int *n, double *a, const int *lda, double *w, double *work,
            const int *lwork, int *info);
}

namespace bartest {

inline bool havenetlib() { return std::filesystem::exists(std::string(TVK_SHARED_DATA) + "/netlib"); }

struct IterSolveEnv : BarEnv {
  tvk::Model *lp = nullptr;
  tvk::BarrierWork *w = nullptr;
  tvk::BarrierFactor *f = nullptr;
  tvk::WorkCounter counter{};
  int m = 0, n = 0;

  void TearDown() override {
    release();
    BarEnv::TearDown();
  }
  void release() {
    tvk::freebarrierfactor(env, f);
    f = nullptr;
    if (w) tvk::freebarrierwork(lp->env, w);
    w = nullptr;
  }
  tvk::ProblemData *pd() const { return tvk::currentpdata(lp); }
  // Reads the model; every everyeq-th row (from row 0) becomes '='.
  void load(const char *name, int everyeq = 0) {
    lp = netlib(name);
    ASSERT_NE(lp, nullptr) << name;
    lp->status = 1;
    if (everyeq > 0) {
      tvk::ProblemData *p = pd();
      for (int i = 0; i < p->numconstrs; i++)
        if (i % everyeq == 0) p->sense[i] = '=';
    }
    ASSERT_EQ(tvk::newbarrierwork(lp, &w), 0);
    m = w->rows;
    n = w->cols;
    tvk::workcounterinit(&counter, 0);
  }
  // A model from rows of (column, value) over n columns, unscaled, with
  // cones over consecutive column lists (the cone members come first).
  void loadrows(int cols, const std::vector<char> &sense, const std::vector<std::vector<std::pair<int, double>>> &rows,
                const std::vector<std::vector<int>> &cones = {}) {
    TVKmodel *mh = nullptr;
    ASSERT_EQ(TVKnewmodel(h, &mh, "rows", cols, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    owned.push_back(mh);
    ASSERT_EQ(TVKsetintparam(TVKgetenv(mh), "ScaleFlag", 0), 0);
    for (size_t i = 0; i < rows.size(); i++) {
      std::vector<int> ind;
      std::vector<double> val;
      for (auto [j, a] : rows[i]) {
        ind.push_back(j);
        val.push_back(a);
      }
      ASSERT_EQ(TVKaddconstr(mh, static_cast<int>(ind.size()), ind.data(), val.data(), sense[i], 1.0, nullptr), 0);
    }
    for (auto c : cones) ASSERT_EQ(TVKaddcone(mh, static_cast<int>(c.size()), c.data()), 0);
    ASSERT_EQ(TVKupdatemodel(mh), 0);
    lp = reinterpret_cast<tvk::Model *>(mh);
    lp->status = 1;
    ASSERT_EQ(tvk::newbarrierwork(lp, &w), 0);
    m = w->rows;
    n = w->cols;
    tvk::workcounterinit(&counter, 0);
  }
  // The factor structure with the identity ordering and the given thread
  // count; the numeric factor follows the scaling in force.
  void factorstructure(int threads) {
    ASSERT_EQ(tvk::newbarrierfactor(env, 0, m, &f), 0);
    f->nrows = m;
    f->nthreads = threads;
    f->perm = tvk::envalloc<int>(env, m);
    std::iota(f->perm, f->perm + m, 0);
    ASSERT_EQ(tvk::symbolicfactor(lp, w, f, &counter), 0);
    // The rows in the factor's order, as the run keeps them.
    tvk::permutebarrierrows(lp, w, f->perm, w->refwork1);
    ASSERT_EQ(tvk::buildrowmatrix(lp), 0);
    ASSERT_EQ(tvk::buildrowpositions(lp, w), 0);
    ASSERT_EQ(tvk::newfactorthreads(lp, w, f, &counter), 0);
    ASSERT_EQ(tvk::allocfactorvalues(env, f), 0);
  }
  // The start point of the barrier and the scaling of its residuals: the
  // iterate the first Newton solves of a run see.
  void startiterate(int threads) {
    ASSERT_EQ(tvk::prepbarbounds(lp, w, &counter), 0);
    factorstructure(threads);
    ASSERT_FALSE(HasFatalFailure());
    w->iterativemode = 0;
    ASSERT_EQ(tvk::barrierstart(lp, w, f, &counter), 0);
    ASSERT_EQ(lp->status, 1);
    tvk::barrierresidual(lp, w, 1, &counter);
    ASSERT_EQ(tvk::numericfactor(lp, w, f, &counter), 0);
    ASSERT_EQ(lp->status, 1);
  }
  bool equality(int i) const { return pd()->sense[i] == '='; }
  // Dense A Theta A' + Theta_s (row-major m x m).
  std::vector<double> normalmatrix() const {
    const tvk::ProblemData *p = pd();
    const int K = w->nconecols;
    std::vector<double> M(static_cast<size_t>(m) * m, 0.0);
    for (int j = K; j < n; j++)
      for (int64_t a = p->vbeg[j]; a < p->vbeg[j] + p->vlen[j]; a++)
        for (int64_t b = p->vbeg[j]; b < p->vbeg[j] + p->vlen[j]; b++)
          M[static_cast<size_t>(p->vind[a]) * m + p->vind[b]] += w->diaginv[j] * p->vval[a] * p->vval[b];
    // Cone members: A_c H^-1 A_c', H^-1 column by column.
    for (int k = 0; k < K; k++) {
      std::vector<double> e(std::max(K, 1), 0.0);
      e[k] = 1;
      tvk::solveconeblock(w, 0, K, e.data());
      for (int j = 0; j < K; j++)
        for (int64_t a = p->vbeg[j]; a < p->vbeg[j] + p->vlen[j]; a++)
          for (int64_t b = p->vbeg[k]; b < p->vbeg[k] + p->vlen[k]; b++)
            M[static_cast<size_t>(p->vind[a]) * m + p->vind[b]] += p->vval[a] * e[j] * p->vval[b];
    }
    for (int i = 0; i < m; i++)
      if (!equality(i)) M[static_cast<size_t>(i) * m + i] += w->diaginv[n + i];
    return M;
  }
  std::vector<double> times(const std::vector<double> &M, const std::vector<double> &v) const {
    std::vector<double> out(m, 0.0);
    for (int i = 0; i < m; i++)
      for (int k = 0; k < m; k++) out[i] += M[static_cast<size_t>(i) * m + k] * v[k];
    return out;
  }
  // Smallest and largest eigenvalue of the symmetric M.
  std::pair<double, double> eigenrange(std::vector<double> M) const {
    int nn = m, info = 0, lwork = -1;
    std::vector<double> ev(m);
    double q = 0;
    dsyev_("N", "L", &nn, M.data(), &nn, ev.data(), &q, &lwork, &info);
    lwork = static_cast<int>(q);
    std::vector<double> wk(lwork);
    dsyev_("N", "L", &nn, M.data(), &nn, ev.data(), wk.data(), &lwork, &info);
    EXPECT_EQ(info, 0);
    return {ev.front(), ev.back()};
  }
  // r_y + A Theta r_x (H^-1 r_x on the cone members).
  std::vector<double> normalrhs(const std::vector<double> &rx, const std::vector<double> &ry) const {
    const tvk::ProblemData *p = pd();
    const int K = w->nconecols;
    std::vector<double> v(rx);
    if (K > 0) tvk::solveconeblock(w, 0, K, v.data());
    for (int j = K; j < n + m; j++) v[j] *= w->diaginv[j];
    std::vector<double> b(ry);
    for (int j = 0; j < n; j++)
      for (int64_t a = p->vbeg[j]; a < p->vbeg[j] + p->vlen[j]; a++) b[p->vind[a]] += p->vval[a] * v[j];
    for (int i = 0; i < m; i++)
      if (!equality(i)) b[i] += v[n + i];
    return b;
  }
  // The residuals of (dx, dy) in the Newton system: top dx - Theta (A''dy
  // - r_x) (H dx - (A''dy - r_x) on the cone members), bottom A'dx - r_y;
  // their 2-norms.
  std::pair<double, double> augmented(const std::vector<double> &dx, const std::vector<double> &dy,
                                      const std::vector<double> &rx, const std::vector<double> &ry) const {
    const tvk::ProblemData *p = pd();
    const int K = w->nconecols;
    std::vector<double> hdx(dx.begin(), dx.begin() + K);
    if (K > 0) tvk::applyconeblock(w, hdx.data());
    double t = 0, b = 0;
    std::vector<double> bot(m, 0.0);
    for (int j = 0; j < n; j++) {
      double s = 0;
      for (int64_t a = p->vbeg[j]; a < p->vbeg[j] + p->vlen[j]; a++) {
        s += p->vval[a] * dy[p->vind[a]];
        bot[p->vind[a]] += p->vval[a] * dx[j];
      }
      const double r = j < K ? hdx[j] - (s - rx[j]) : dx[j] - w->diaginv[j] * (s - rx[j]);
      t += r * r;
    }
    for (int i = 0; i < m; i++) {
      // The slack of an '=' row takes no part in the row: it is Theta times
      // its own right-hand side.
      const double r = dx[n + i] - w->diaginv[n + i] * ((equality(i) ? 0.0 : dy[i]) - rx[n + i]);
      t += r * r;

      if (!equality(i)) bot[i] += dx[n + i];
      b += (bot[i] - ry[i]) * (bot[i] - ry[i]);
    }
    return {std::sqrt(t), std::sqrt(b)};
  }
  static std::vector<double> randomvec(int len, unsigned seed, double scale = 1.0) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-scale, scale);
    std::vector<double> v(len);
    for (double &x : v) x = u(gen);
    return v;
  }
  // out = K in by normalmatvec on `threads` threads (the test's own).
  std::vector<double> product(int mode, int threads, const std::vector<double> &in) {
    std::vector<int> rowpart(threads + 1), colpart(threads + 1);
    int64_t maxload = 0;
    tvk::partitionbyload(lp, w, threads, rowpart.data(), colpart.data(), &maxload);
    std::vector<std::vector<double>> acc(std::max(threads - 1, 0), std::vector<double>(m, 0.0));
    std::vector<double *> accp;
    for (auto &a : acc) accp.push_back(a.data());
    std::vector<double> out(m, -7.0), colscratch(std::max(n, 1), 0.0);
    tvk::ThreadBarrier barrier = nullptr;
    EXPECT_EQ(tvk::newthreadbarrier(threads, &barrier), 0);
    auto run = [&](int t) {
      tvk::normalmatvec(lp, mode, w, in.data(), out.data(), t, threads, rowpart.data(), colpart.data(), barrier,
                        accp.data(), colscratch.data());
    };
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; t++) pool.emplace_back(run, t);
    run(0);
    for (auto &th : pool) th.join();
    tvk::freethreadbarrier(barrier);
    for (auto &a : acc)
      for (double v : a) EXPECT_EQ(v, 0.0) << "an accumulator is left dirty";
    return out;
  }
};

}  // namespace bartest
