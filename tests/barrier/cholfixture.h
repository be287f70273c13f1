// A small symbolic set-up for the numeric factor tests: from the lower
// pattern of a symmetric matrix in elimination order it builds the column
// structures of L, fundamental supernodes cut into panels of a chosen
// width, the update lists and one task per panel, then the thread records
// and value storage of the factor. Dense LAPACK routines give the
// reference answers.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "barrier/barfactor.h"
#include "barrier/numeric.h"
#include "env/env.h"
#include "model/model.h"
#include "runtime/malloc.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

extern "C" {
void dpotrf_(const char *uplo, const int *n, double *a, const int *lda, int *info);
void dpotrs_(const char *uplo, const int *n, const int *nrhs, const double *a, const int *lda, double *b,
             const int *ldb, int *info);
void dsyev_(const char *jobz, const char *uplo, const int *n, double *a, const int *lda, double *w, double *work,
            const int *lwork, int *info);
void dsysv_(const char *uplo, const int *n, const int *nrhs, double *a, const int *lda, int *ipiv, double *b,
            const int *ldb, double *work, const int *lwork, int *info);
}

namespace tvktest {

// Dense symmetric matrix, row-major n x n.
struct Dense {
  int n = 0;
  std::vector<double> a;
  explicit Dense(int size = 0) : n(size), a(static_cast<size_t>(size) * size, 0.0) {}
  double &operator()(int i, int j) { return a[static_cast<size_t>(i) * n + j]; }
  double operator()(int i, int j) const { return a[static_cast<size_t>(i) * n + j]; }
  void setsym(int i, int j, double v) {
    (*this)(i, j) = v;
    (*this)(j, i) = v;
  }
  double maxabs() const {
    double m = 0.0;
    for (double v : a) m = std::max(m, std::fabs(v));
    return m;
  }
};

inline std::vector<double> multiply(const Dense &M, const std::vector<double> &x) {
  std::vector<double> y(M.n, 0.0);
  for (int i = 0; i < M.n; i++)
    for (int j = 0; j < M.n; j++) y[i] += M(i, j) * x[j];
  return y;
}

// max |M x - b| / (|M| |x| + |b|) in the infinity norms.
inline double relresidual(const Dense &M, const std::vector<double> &x, const std::vector<double> &b) {
  std::vector<double> r = multiply(M, x);
  double rmax = 0.0, xmax = 0.0, bmax = 0.0, mrow = 0.0;
  for (int i = 0; i < M.n; i++) {
    rmax = std::max(rmax, std::fabs(r[i] - b[i]));
    xmax = std::max(xmax, std::fabs(x[i]));
    bmax = std::max(bmax, std::fabs(b[i]));
    double s = 0.0;
    for (int j = 0; j < M.n; j++) s += std::fabs(M(i, j));
    mrow = std::max(mrow, s);
  }
  return rmax / (mrow * xmax + bmax);
}

// Solves M x = b with the dense LAPACK Cholesky.
inline std::vector<double> lapackcholsolve(const Dense &M, std::vector<double> b) {
  std::vector<double> a = M.a;
  int n = M.n, info = 0, one = 1;
  dpotrf_("L", &n, a.data(), &n, &info);
  EXPECT_EQ(info, 0);
  dpotrs_("L", &n, &one, a.data(), &n, b.data(), &n, &info);
  return b;
}

inline std::vector<double> eigenvalues(const Dense &M) {
  std::vector<double> a = M.a, w(M.n);
  int n = M.n, info = 0, lwork = std::max(1, 3 * n) * 8;
  std::vector<double> work(lwork);
  dsyev_("N", "L", &n, a.data(), &n, w.data(), work.data(), &lwork, &info);
  EXPECT_EQ(info, 0);
  return w;
}

// Random sparse symmetric positive definite matrix: a few off-diagonal
// entries per row and a dominant diagonal scaled over several magnitudes.
inline Dense randomspd(int n, int perrow, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::uniform_int_distribution<int> pick(0, n - 1);
  Dense M(n);
  for (int i = 0; i < n; i++)
    for (int k = 0; k < perrow; k++) {
      int j = pick(gen);
      if (j != i) M.setsym(i, j, u(gen));
    }
  for (int i = 0; i < n; i++) {
    double s = 0.0;
    for (int j = 0; j < n; j++)
      if (j != i) s += std::fabs(M(i, j));
    M(i, i) = s + 0.5 + std::fabs(u(gen));
  }
  return M;
}

struct CholFixture : ::testing::Test {
  TVKenv *h = nullptr;
  tvk::Env *env = nullptr;
  tvk::Model *model = nullptr;
  tvk::BarrierFactor *factor = nullptr;
  tvk::WorkCounter counter{};
  std::vector<std::string> lines;
  // The caller's matrix handed to modes 1 and 2.
  std::vector<int64_t> matbeg;
  std::vector<int> matind;
  std::vector<double> matval, matdiag;

  static int capture(char *msg, void *data) {
    static_cast<CholFixture *>(data)->lines.emplace_back(msg);
    return 0;
  }
  void SetUp() override {
    ASSERT_EQ(TVKemptyenv(&h), 0);
    ASSERT_EQ(TVKsetintparam(h, "LogToConsole", 0), 0);
    ASSERT_EQ(TVKstartenv(h), 0);
    env = reinterpret_cast<tvk::Env *>(h);
    env->logcb = capture;
    env->logcbdata = this;
    model = tvk::allocmodel(env, 0, 1);
    ASSERT_NE(model, nullptr);
    model->status = 1;  // loaded: the factorisation runs while the status is 1
    tvk::workcounterinit(&counter, 0);
  }
  void TearDown() override {
    freefactor();
    tvk::freemodelinternal(&model);
    TVKfreeenv(h);
  }
  void freefactor() {
    if (factor) {
      factor->matbeg = nullptr;
      factor->matind = nullptr;
      factor->matval = nullptr;
      factor->matval2 = nullptr;
      tvk::freebarrierfactor(env, factor);
      factor = nullptr;
    }
  }
  std::string log() const {
    std::string all;
    for (const auto &l : lines) all += l;
    return all;
  }

  // The structure of L for the strictly lower pattern `lower` (per column,
  // its rows below the diagonal) in elimination order; supernodes never
  // cross nrows; panels at most maxpanel wide.
  void buildstructure(tvk::BarrierFactor *f, const std::vector<std::vector<int>> &lower, int nrows, int maxpanel,
                      int threads) {
    int n = f->n;
    std::vector<std::vector<int>> cols(n);
    std::vector<int> parent(n, -1);
    std::vector<std::vector<int>> children(n);
    for (int k = 0; k < n; k++) {
      std::set<int> s(lower[k].begin(), lower[k].end());
      for (int c : children[k])
        for (int r : cols[c])
          if (r != k) s.insert(r);
      cols[k].assign(s.begin(), s.end());
      if (!cols[k].empty()) {
        parent[k] = cols[k][0];
        children[parent[k]].push_back(k);
      }
    }
    f->supernode = tvk::envzalloc<int>(env, n);
    f->panel = tvk::envzalloc<int>(env, n);
    int64_t total = 0;
    std::vector<int> first;
    for (int k = 0; k < n;) {
      int e = k + 1;
      while (e < n && parent[e - 1] == e && cols[e - 1].size() == cols[e].size() + 1 && (e < nrows) == (k < nrows))
        e++;
      first.push_back(k);
      for (int c = k; c < e; c++) f->supernode[c] = c == k ? e - k : -(c - k);
      for (int c = k; c < e; c += maxpanel) {
        int w = std::min(maxpanel, e - c);
        for (int d = c; d < c + w; d++) f->panel[d] = d == c ? w : -(d - c);
      }
      total += static_cast<int64_t>(cols[k].size()) + 1;
      k = e;
    }
    f->indexlen = total;
    f->indices = tvk::envzalloc<int>(env, total + 1);
    int64_t at = 0;
    f->factornz = 0;
    f->factorops = 0.0;
    for (int s : first) {
      int len = f->supernode[s];
      int *list = f->indices + at;
      for (int c = 0; c < len; c++) list[c] = s + c;
      // cols[s] starts with the supernode's own further columns.
      int below = static_cast<int>(cols[s].size()) - (len - 1);
      for (int r = 0; r < below; r++) list[len + r] = cols[s][len - 1 + r];
      for (int c = 0; c < len; c++) {
        f->colrows[s + c] = list + c;
        f->colcount[s + c] = len - c + below;
        f->factornz += f->colcount[s + c];
        f->factorops += static_cast<double>(f->colcount[s + c]) * f->colcount[s + c];
      }
      at += len + below;
    }
    // Update lists: each supernode once per distinct panel its lower rows meet.
    std::vector<std::vector<std::pair<int, int>>> upd(n);
    for (int s : first) {
      int len = f->supernode[s];
      const int *list = f->colrows[s];
      int r = f->colcount[s];
      int last = -1;
      for (int k = len; k < r; k++) {
        int p = list[k] + (f->panel[list[k]] < 0 ? f->panel[list[k]] : 0);
        if (p != last) upd[p].push_back({s, k});
        last = p;
      }
    }
    f->updbeg = tvk::envzalloc<int>(env, n + 1);
    int cnt = 0;
    for (int p = 0; p < n; p++) cnt += static_cast<int>(upd[p].size());
    f->updsrc = tvk::envzalloc<int>(env, cnt + 1);
    f->updpos = tvk::envzalloc<int>(env, cnt + 1);
    cnt = 0;
    for (int p = 0; p < n; p++) {
      f->updbeg[p] = cnt;
      for (auto [s, q] : upd[p]) {
        f->updsrc[cnt] = s;
        f->updpos[cnt++] = q;
      }
    }
    f->updbeg[n] = cnt;
    std::vector<int> tasks;
    for (int p = 0; p < n; p += f->panel[p]) tasks.push_back(p);
    f->ntasks = static_cast<int>(tasks.size());
    f->taskstart = tvk::envzalloc<int>(env, f->ntasks + 1);
    f->taskend = tvk::envzalloc<int>(env, f->ntasks + 1);
    for (int t = 0; t < f->ntasks; t++) {
      f->taskstart[t] = tasks[t];
      f->taskend[t] = tasks[t] + f->panel[tasks[t]];
    }
    f->nrows = nrows;
    f->nthreads = threads;
    f->solveops = 2.0 * static_cast<double>(f->factornz);
  }
  // Thread records and value storage, after the structure (and the column
  // blocks, which size the thread buffers).
  void finishfactor(tvk::BarrierFactor *f, tvk::BarrierWork *work, tvk::Model *owner = nullptr) {
    ASSERT_EQ(tvk::newfactorthreads(owner ? owner : model, work, f, &counter), 0);
    ASSERT_EQ(tvk::allocfactorvalues(env, f), 0);
  }

  // Hands the matrix to a factor of mode 1 (strictly lower part) or mode 2
  // (both triangles, caller numbering = elimination order).
  void setmatrix(const Dense &M, int mode) {
    int n = M.n;
    matbeg.assign(n + 1, 0);
    matind.clear();
    matval.clear();
    matdiag.assign(n, 0.0);
    for (int j = 0; j < n; j++) {
      matbeg[j] = static_cast<int64_t>(matind.size());
      matdiag[j] = M(j, j);
      for (int i = mode == 1 ? j + 1 : 0; i < n; i++)
        if (i != j && M(i, j) != 0.0) {
          matind.push_back(i);
          matval.push_back(M(i, j));
        }
    }
    matbeg[n] = static_cast<int64_t>(matind.size());
  }
  std::vector<std::vector<int>> lowerpattern(const Dense &M) {
    std::vector<std::vector<int>> lower(M.n);
    for (int j = 0; j < M.n; j++)
      for (int i = j + 1; i < M.n; i++)
        if (M(i, j) != 0.0) lower[j].push_back(i);
    return lower;
  }
  // A factor of the given mode for M with its structure and the matrix attached.
  void makefactor(const Dense &M, int mode, int maxpanel, int threads) {
    freefactor();
    ASSERT_EQ(tvk::newbarrierfactor(env, mode == 2, M.n, &factor), 0);
    factor->mode = mode;
    if (mode == 2) {
      factor->perm = tvk::envzalloc<int>(env, M.n);
      factor->invperm = tvk::envzalloc<int>(env, M.n);
      for (int i = 0; i < M.n; i++) factor->perm[i] = factor->invperm[i] = i;
    }
    buildstructure(factor, lowerpattern(M), M.n, maxpanel, threads);
    finishfactor(factor, nullptr);
    setmatrix(M, mode);
    factor->matbeg = matbeg.data();
    factor->matind = matind.data();
    factor->matval = matval.data();
    factor->matval2 = matdiag.data();
  }

  // L*D*L' rebuilt from the factor's columns (1x1 pivots only).
  Dense rebuild() {
    int n = factor->n;
    Dense L(n);
    // The value block of a panel: its lower triangle by rows, then the
    // rectangle by rows of w entries.
    for (int p = 0; p < n; p += factor->panel[p]) {
      int w = factor->panel[p], r = factor->colcount[p];
      const int *R = factor->colrows[p];
      const double *V = factor->colvals[p];
      for (int k = 0; k < r; k++)
        for (int i = 0; i < w && i <= k; i++) {
          double v = k < w ? V[k * (k + 1) / 2 + i] : V[w * (w + 1) / 2 + (k - w) * w + i];
          L(R[k], p + i) = k == i ? 1.0 : v;
        }
    }
    Dense P(n);
    for (int i = 0; i < n; i++)
      for (int j = 0; j <= i; j++) {
        double s = 0.0;
        for (int k = 0; k <= j; k++) s += L(i, k) * factor->pivots[k] * L(j, k);
        P.setsym(i, j, s);
      }
    return P;
  }
  std::vector<double> solve(const std::vector<double> &b) {
    std::vector<double> x(b.size());
    EXPECT_EQ(tvk::solvefactor(model, factor, b.data(), x.data()), 0);
    return x;
  }
};

inline std::vector<double> randomvector(int n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> b(n);
  for (double &v : b) v = u(gen);
  return b;
}

}  // namespace tvktest
