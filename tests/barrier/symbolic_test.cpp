// The symbolic factorisation against a brute-force dense elimination: exact
// column counts and elimination tree, and a supernodal structure that holds
// every nonzero of L in its final order, with nested patterns, panels,
// update lists and tasks that cover the columns.
#include <gtest/gtest.h>

#include <numeric>
#include <random>
#include <set>

#include "barrecfixture.h"
#include "barrier/barfactor.h"
#include "barrier/barwork.h"
#include "barrier/ordering.h"
#include "barrier/symbolic.h"
#include "env/rowmatrix.h"
#include "model/pdata.h"
#include "runtime/vtime.h"

using namespace tvk;
using bartest::Pattern;

namespace {

struct Symbolic : bartest::BarEnv {
  BarrierFactor *f = nullptr;
  void TearDown() override {
    freebarrierfactor(env, f);
    BarEnv::TearDown();
  }
  // A mode-1 factor over the pattern (both triangles) with ordering pos.
  void makefactor(const Pattern &p, const std::vector<int> &pos, int threads = 1) {
    const int n = static_cast<int>(p.size());
    ASSERT_EQ(newbarrierfactor(env, 0, n, &f), 0);
    f->mode = 1;
    f->nrows = n;
    f->nthreads = threads;
    f->perm = envalloc<int>(env, std::max(n, 1));
    f->matbeg = envalloc<int64_t>(env, n + 1);
    int64_t nnz = 0;
    for (auto &c : p) nnz += static_cast<int64_t>(c.size());
    f->matind = envalloc<int>(env, std::max<int64_t>(nnz, 1));
    f->matbeg[0] = 0;
    for (int v = 0; v < n; v++) {
      f->perm[v] = pos[v];
      int64_t e = f->matbeg[v];
      for (int w : p[v]) f->matind[e++] = w;
      f->matbeg[v + 1] = e;
    }
  }
  std::vector<int> finalperm() const { return std::vector<int>(f->perm, f->perm + f->n); }
};

// Every property the numeric factorisation relies on, checked from the
// pattern: the stored structure holds the exact L of the final order.
void checkstructure(const BarrierFactor *f, const Pattern &p) {
  const int n = f->n;
  // The final perm is a permutation.
  std::vector<int> perm(f->perm, f->perm + n), seen(n, 0);
  for (int v = 0; v < n; v++) {
    ASSERT_GE(perm[v], 0);
    ASSERT_LT(perm[v], n);
    ASSERT_EQ(seen[perm[v]]++, 0);
  }
  // Supernodes partition the columns; columns share the first column's list.
  int64_t nz = 0, ilen = 0;
  double ops = 0;
  for (int fc = 0; fc < n;) {
    const int z = f->supernode[fc];
    ASSERT_GT(z, 0) << "column " << fc;
    ASSERT_LE(fc + z, n);
    const int r = f->colcount[fc];
    ilen += r;
    for (int k = 0; k < z; k++) {
      EXPECT_EQ(f->colrows[fc][k], fc + k);
      if (k > 0) {
        EXPECT_EQ(f->supernode[fc + k], -k);
      }
      EXPECT_EQ(f->colcount[fc + k], r - k);
      EXPECT_EQ(f->colrows[fc + k], f->colrows[fc] + k);
    }
    for (int i = 1; i < r; i++) EXPECT_LT(f->colrows[fc][i - 1], f->colrows[fc][i]);
    fc += z;
  }
  for (int j = 0; j < n; j++) {
    nz += f->colcount[j];
    ops += static_cast<double>(f->colcount[j]) * f->colcount[j];
  }
  EXPECT_EQ(f->factornz, nz);
  EXPECT_EQ(f->indexlen, ilen);
  EXPECT_NEAR(f->factorops, ops, 1e-9 * ops);
  // The true L of the final order lies inside the stored structure.
  auto exact = bartest::bruteforce(p, perm);
  for (int j = 0; j < n; j++) {
    std::set<int> stored(f->colrows[j], f->colrows[j] + f->colcount[j]);
    for (int i : exact[j]) EXPECT_TRUE(stored.count(i)) << "row " << i << " of column " << j << " missing";
  }
  // Row lists nest along the elimination tree: the rows below a column's
  // first off-diagonal row p all lie in p's list.
  for (int j = 0; j < n; j++) {
    if (f->colcount[j] < 2) continue;
    int par = f->colrows[j][1];
    std::set<int> plist(f->colrows[par], f->colrows[par] + f->colcount[par]);
    for (int i = 1; i < f->colcount[j]; i++) EXPECT_TRUE(plist.count(f->colrows[j][i]));
  }
  // Panels subdivide supernodes.
  for (int fc = 0; fc < n; fc += f->supernode[fc]) {
    int end = fc + f->supernode[fc];
    for (int j = fc; j < end;) {
      int w = f->panel[j];
      ASSERT_GT(w, 0);
      ASSERT_LE(j + w, end);
      for (int k = 1; k < w; k++) EXPECT_EQ(f->panel[j + k], -k);
      j += w;
    }
  }
  // Update lists: each (source supernode, target panel) pair met by the
  // source's rows appears once, pointing at its first row in the panel.
  auto panelstart = [&](int r) { return f->panel[r] < 0 ? r + f->panel[r] : r; };
  std::set<std::pair<int, int>> expected, listed;
  for (int fc = 0; fc < n; fc += f->supernode[fc])
    for (int i = f->supernode[fc]; i < f->colcount[fc]; i++) expected.insert({fc, panelstart(f->colrows[fc][i])});
  for (int t = 0; t < n; t++)
    for (int e = f->updbeg[t]; e < f->updbeg[t + 1]; e++) {
      int src = f->updsrc[e], ps = f->updpos[e];
      EXPECT_EQ(panelstart(t), t);
      EXPECT_EQ(panelstart(f->colrows[src][ps]), t);
      EXPECT_TRUE(ps == f->supernode[src] || panelstart(f->colrows[src][ps - 1]) != t);
      EXPECT_TRUE(listed.insert({src, t}).second);
      if (e > f->updbeg[t]) {
        EXPECT_LT(f->updsrc[e - 1], src);
      }
    }
  EXPECT_EQ(listed, expected);
  // Tasks cover the columns in order.
  int at = 0;
  for (int t = 0; t < f->ntasks; t++) {
    EXPECT_EQ(f->taskstart[t], at);
    EXPECT_GT(f->taskend[t], f->taskstart[t]);
    at = f->taskend[t];
  }
  EXPECT_EQ(at, n);
}

TEST_F(Symbolic, CountsAndTreeMatchDenseEliminationOnRandomPatterns) {
  struct Case {
    int n;
    double density;
  } cases[] = {{0, 0}, {1, 0}, {7, 0.3}, {40, 0.05}, {60, 0.1}, {90, 0.03}, {120, 0.02}};
  unsigned seed = 1;
  for (const Case &c : cases) {
    for (int rep = 0; rep < 3; rep++, seed++) {
      SCOPED_TRACE("n " + std::to_string(c.n) + " seed " + std::to_string(seed));
      Pattern p = bartest::randompattern(c.n, c.density, seed);
      std::vector<int> pos = bartest::randomperm(c.n, seed * 7);
      makefactor(p, pos);
      auto exact = bartest::bruteforce(p, pos);
      std::vector<int> counts(c.n), parents(c.n);
      ASSERT_EQ(eliminationcounts(model, nullptr, f, counts.data(), parents.data()), 0);
      int64_t exactnz = 0;
      for (int k = 0; k < c.n; k++) {
        EXPECT_EQ(counts[k], static_cast<int>(exact[k].size())) << "column " << k;
        EXPECT_EQ(parents[k], exact[k].size() > 1 ? exact[k][1] : -1) << "column " << k;
        exactnz += static_cast<int64_t>(exact[k].size());
      }
      ASSERT_EQ(symbolicfactor(model, nullptr, f, nullptr), 0);
      checkstructure(f, p);
      // Amalgamation only adds explicit zeros.
      EXPECT_GE(f->factornz, exactnz);
      freebarrierfactor(env, f);
      f = nullptr;
      if (HasFailure()) return;
    }
  }
}

TEST_F(Symbolic, DiagonalAndDenseMatrices) {
  const int n = 30;
  Pattern diag(n);
  std::vector<int> id(n);
  std::iota(id.begin(), id.end(), 0);
  makefactor(diag, id);
  ASSERT_EQ(symbolicfactor(model, nullptr, f, nullptr), 0);
  checkstructure(f, diag);
  EXPECT_EQ(f->factornz, n);
  EXPECT_EQ(f->factorops, n);
  for (int j = 0; j < n; j++) EXPECT_EQ(f->supernode[j], 1);
  freebarrierfactor(env, f);
  f = nullptr;

  Pattern dense(n);
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++)
      if (i != j) dense[i].push_back(j);
  makefactor(dense, bartest::randomperm(n, 3));
  ASSERT_EQ(symbolicfactor(model, nullptr, f, nullptr), 0);
  checkstructure(f, dense);
  EXPECT_EQ(f->supernode[0], n);
  EXPECT_EQ(f->colcount[0], n);
  EXPECT_EQ(f->factorops, n * (n + 1.0) * (2 * n + 1) / 6);
  EXPECT_EQ(f->factornz, n * (n + 1) / 2);
}

// Two one-column siblings with the same 29 rows below (count 30) whose
// parent is far larger become one supernode of two columns with count 31.
TEST_F(Symbolic, EqualSiblingsMerge) {
  const int n = 101;
  Pattern p(n);
  auto link = [&](int a, int b) {
    p[a].push_back(b);
    p[b].push_back(a);
  };
  for (int c = 0; c < 2; c++)
    for (int r = 2; r <= 30; r++) link(c, r);
  for (int r = 31; r < n; r++) link(2, r);
  std::vector<int> id(n);
  std::iota(id.begin(), id.end(), 0);
  makefactor(p, id);
  ASSERT_EQ(symbolicfactor(model, nullptr, f, nullptr), 0);
  checkstructure(f, p);
  int a = f->perm[0], b = f->perm[1];
  int first = std::min(a, b);
  EXPECT_EQ(std::abs(a - b), 1);
  EXPECT_EQ(f->supernode[first], 2);
  EXPECT_EQ(f->colcount[first], 31);
}

// A·Aᵀ of small Netlib LPs in the row order and in a reversed order.
TEST_F(Symbolic, NormalMatrixOfNetlibModels) {
  for (const char *name : {"afiro", "sc50a", "adlittle", "blend", "share2b"}) {
    SCOPED_TRACE(name);
    Model *lp = netlib(name);
    if (!lp) GTEST_SKIP() << "netlib data missing";
    ProblemData *pd = currentpdata(lp);
    lp->status = 1;
    const int m = pd->numconstrs;
    Pattern aat(m);
    {
      std::vector<std::set<int>> adj(m);
      for (int j = 0; j < pd->numvars; j++)
        for (int a = 0; a < pd->vlen[j]; a++)
          for (int b = 0; b < pd->vlen[j]; b++) {
            int r = pd->vind[pd->vbeg[j] + a], s = pd->vind[pd->vbeg[j] + b];
            if (r != s) adj[r].insert(s);
          }
      for (int i = 0; i < m; i++) aat[i].assign(adj[i].begin(), adj[i].end());
    }
    for (int order = 0; order < 2; order++) {
      std::vector<int> pos(m);
      for (int i = 0; i < m; i++) pos[i] = order == 0 ? i : m - 1 - i;
      ASSERT_EQ(newbarrierfactor(env, 0, m, &f), 0);
      f->nrows = m;
      f->nthreads = 1;
      f->perm = envalloc<int>(env, m);
      std::copy(pos.begin(), pos.end(), f->perm);
      auto exact = bartest::bruteforce(aat, pos);
      std::vector<int> counts(m), parents(m);
      ASSERT_EQ(eliminationcounts(lp, nullptr, f, counts.data(), parents.data()), 0);
      for (int k = 0; k < m; k++) {
        EXPECT_EQ(counts[k], static_cast<int>(exact[k].size())) << "column " << k;
        EXPECT_EQ(parents[k], exact[k].size() > 1 ? exact[k][1] : -1);
      }
      ASSERT_EQ(symbolicfactor(lp, nullptr, f, nullptr), 0);
      checkstructure(f, aat);
      freebarrierfactor(env, f);
      f = nullptr;
      if (HasFailure()) return;
    }
  }
}

// Several threads: the panel cap and the subtree tasks still give a valid
// partition, and small factorisations fall back to one thread.
TEST_F(Symbolic, ThreadedLayoutStaysValid) {
  Pattern p = bartest::randompattern(150, 0.04, 99);
  makefactor(p, bartest::randomperm(150, 5), 4);
  ASSERT_EQ(symbolicfactor(model, nullptr, f, nullptr), 0);
  checkstructure(f, p);
  EXPECT_EQ(f->nthreads, 1) << "a tiny factorisation is not worth threads";
  EXPECT_DOUBLE_EQ(f->solveops, 2.0 * f->factornz);
  EXPECT_GT(f->seqtime, 0);
}

// A factor made for several threads that ends up on one (a small
// factorisation in the symbolic step, or the caller's fallback) has the
// panels, update lists, tasks and cost estimates of a factor made for one
// thread: the panel cut decides the rounding of the updates, so the
// factor and everything after it would otherwise depend on Threads.
TEST_F(Symbolic, OneThreadLayoutWhateverThreadsItWasMadeFor) {
  struct Case {
    int n;
    double density;
    unsigned seed;
  };
  for (Case c : {Case{150, 0.04, 99}, Case{400, 0.03, 7}}) {
    SCOPED_TRACE(c.n);
    Pattern p = bartest::randompattern(c.n, c.density, c.seed);
    std::vector<int> pos = bartest::randomperm(c.n, 5);
    makefactor(p, pos, 1);
    ASSERT_EQ(symbolicfactor(model, nullptr, f, nullptr), 0);
    auto ints = [](const int *a, int len) { return std::vector<int>(a, a + len); };
    const std::vector<int> panel = ints(f->panel, c.n), updbeg = ints(f->updbeg, c.n + 1);
    const std::vector<int> updsrc = ints(f->updsrc, updbeg[c.n]), updpos = ints(f->updpos, updbeg[c.n]);
    const std::vector<int> tstart = ints(f->taskstart, f->ntasks), tend = ints(f->taskend, f->ntasks);
    const double partime = f->partime;
    freebarrierfactor(env, f);
    f = nullptr;
    for (int threads : {2, 4, 15}) {
      SCOPED_TRACE(threads);
      makefactor(p, pos, threads);
      ASSERT_EQ(symbolicfactor(model, nullptr, f, nullptr), 0);
      ASSERT_EQ(singlethreadfactor(model, nullptr, f), 0);
      ASSERT_EQ(f->nthreads, 1);
      EXPECT_EQ(ints(f->panel, c.n), panel);
      EXPECT_EQ(ints(f->updbeg, c.n + 1), updbeg);
      EXPECT_EQ(ints(f->updsrc, f->updbeg[c.n]), updsrc);
      EXPECT_EQ(ints(f->updpos, f->updbeg[c.n]), updpos);
      EXPECT_EQ(ints(f->taskstart, f->ntasks), tstart);
      EXPECT_EQ(ints(f->taskend, f->ntasks), tend);
      EXPECT_EQ(f->partime, partime);
      checkstructure(f, p);
      freebarrierfactor(env, f);
      f = nullptr;
    }
  }
}

// A dense column taken out of A·Aᵀ becomes one extra vertex: the exact
// structure of the bordered pattern, the formation cost without the
// column, and the update list of the dense item.
TEST_F(Symbolic, DenseColumnBecomesAVertex) {
  Model *lp = netlib("sc50a");
  if (!lp) GTEST_SKIP() << "netlib data missing";
  lp->status = 1;
  BarrierWork *w = nullptr;
  ASSERT_EQ(newbarrierwork(lp, &w), 0);
  const ProblemData *pd = currentpdata(lp);
  const int m = pd->numconstrs, n = pd->numvars;
  int dense = 0;
  for (int j = 1; j < n; j++)
    if (pd->vlen[j] > pd->vlen[dense]) dense = j;
  w->ndense = 1;
  w->densecol[dense] = 0;
  w->denselist = envalloc<int>(lp->env, 1);
  w->denselist[0] = dense;
  Pattern p(m + 1);
  {
    std::vector<std::set<int>> adj(m + 1);
    for (int j = 0; j < n; j++)
      for (int a = 0; a < pd->vlen[j]; a++) {
        int r = pd->vind[pd->vbeg[j] + a];
        if (j == dense) {
          adj[r].insert(m);
          adj[m].insert(r);
          continue;
        }
        for (int b = 0; b < pd->vlen[j]; b++) {
          int q = pd->vind[pd->vbeg[j] + b];
          if (q != r) adj[r].insert(q);
        }
      }
    for (int i = 0; i <= m; i++) p[i].assign(adj[i].begin(), adj[i].end());
  }
  ASSERT_EQ(newbarrierfactor(env, 0, m + 1, &f), 0);
  f->nrows = m;
  f->nthreads = 1;
  f->densecols = 1;
  f->perm = envalloc<int>(env, m + 1);
  std::vector<int> id(m + 1);
  std::iota(id.begin(), id.end(), 0);
  std::copy(id.begin(), id.end(), f->perm);
  auto exact = bartest::bruteforce(p, id);
  std::vector<int> counts(m + 1);
  ASSERT_EQ(eliminationcounts(lp, w, f, counts.data(), nullptr), 0);
  for (int k = 0; k <= m; k++) EXPECT_EQ(counts[k], static_cast<int>(exact[k].size())) << "column " << k;
  ASSERT_EQ(symbolicfactor(lp, w, f, nullptr), 0);
  checkstructure(f, p);
  EXPECT_EQ(f->perm[m], m) << "the dense vertex comes after every row";
  EXPECT_EQ(f->supernode[m], 1) << "no supernode mixes rows and dense vertices";
  double form = 0;
  for (int j = 0; j < n; j++)
    if (j != dense) form += static_cast<double>(pd->vlen[j]) * pd->vlen[j];
  EXPECT_EQ(f->formops, form);
  // The dense item's list: every column of the supernodes that reach it.
  std::set<int> want;
  for (int fc = 0; fc < m; fc += f->supernode[fc]) {
    bool reaches = std::find(f->colrows[fc], f->colrows[fc] + f->colcount[fc], m) != f->colrows[fc] + f->colcount[fc];
    if (reaches)
      for (int k = 0; k < f->supernode[fc]; k++) want.insert(fc + k);
  }
  ASSERT_NE(f->densecolbeg, nullptr);
  std::vector<int> got(f->densecollist + f->densecolbeg[0], f->densecollist + f->densecolbeg[1]);
  EXPECT_EQ(got, std::vector<int>(want.begin(), want.end()));
  EXPECT_EQ(f->denseops, 10.0 * got.size());
  EXPECT_GT(f->densebeg[1], 0);
  freebarrierwork(lp->env, w);
}

// Renumbering the rows moves matrix rows, senses and right-hand sides
// together, and the inverse map brings the model back; the row positions
// then point at each row entry's slot in the column-wise storage.
TEST_F(Symbolic, RowRenumberingRoundTripAndRowPositions) {
  Model *lp = netlib("adlittle");
  if (!lp) GTEST_SKIP() << "netlib data missing";
  lp->status = 1;
  BarrierWork *w = nullptr;
  ASSERT_EQ(newbarrierwork(lp, &w), 0);
  ProblemData *pd = currentpdata(lp);
  const int m = pd->numconstrs, n = pd->numvars;
  auto columns = [&]() {
    std::vector<std::set<std::pair<int, double>>> cols(n);
    for (int j = 0; j < n; j++)
      for (int e = 0; e < pd->vlen[j]; e++) cols[j].insert({pd->vind[pd->vbeg[j] + e], pd->vval[pd->vbeg[j] + e]});
    return cols;
  };
  auto cols0 = columns();
  std::vector<double> rhs0(pd->rhs, pd->rhs + m), wrhs0(w->rhs, w->rhs + m);
  std::vector<char> sense0(pd->sense, pd->sense + m);
  std::vector<int> pos = bartest::randomperm(m, 17), inv(m);
  for (int i = 0; i < m; i++) inv[pos[i]] = i;
  permutebarrierrows(lp, w, pos.data(), w->refwork1);
  auto cols1 = columns();
  for (int j = 0; j < n; j++) {
    std::set<std::pair<int, double>> moved;
    for (auto [r, v] : cols0[j]) moved.insert({pos[r], v});
    EXPECT_EQ(cols1[j], moved) << "column " << j;
  }
  for (int i = 0; i < m; i++) {
    EXPECT_EQ(pd->rhs[pos[i]], rhs0[i]);
    EXPECT_EQ(w->rhs[pos[i]], wrhs0[i]);
    EXPECT_EQ(pd->sense[pos[i]], sense0[i]);
  }
  ASSERT_EQ(buildrowmatrix(lp), 0);
  ASSERT_EQ(buildrowpositions(lp, w), 0);
  const RowMatrix *rm = pd->rowmatrix;
  for (int i = 0; i < m; i++)
    for (int64_t e = rm->rowbeg[i]; e < rm->rowend[i]; e++) {
      int64_t at = w->nepmap[e];
      int c = rm->rowind[e];
      ASSERT_GE(at, pd->vbeg[c]);
      ASSERT_LT(at, pd->vbeg[c] + pd->vlen[c]);
      EXPECT_EQ(pd->vind[at], i);
      EXPECT_EQ(pd->vval[at], rm->rowval[e]);
    }
  permutebarrierrows(lp, w, inv.data(), w->refwork1);
  EXPECT_EQ(columns(), cols0);
  for (int i = 0; i < m; i++) {
    EXPECT_EQ(pd->rhs[i], rhs0[i]);
    EXPECT_EQ(pd->sense[i], sense0[i]);
  }
  freebarrierwork(lp->env, w);
}

// Rows that share a cone are coupled in the normal matrix even without a
// common column: the structure follows the cone blocks.
TEST_F(Symbolic, ConesCoupleTheirRows) {
  const int m = 12, n = 9;
  TVKmodel *mod = nullptr;
  ASSERT_EQ(TVKnewmodel(h, &mod, "s", n, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  owned.push_back(mod);
  // Column j touches rows j and j + 3 (j < 9); cones {0, 1, 2} and {3, 4}.
  for (int r = 0; r < m; r++) {
    std::vector<int> cols;
    for (int j = 0; j < n; j++)
      if (r == j || r == j + 3) cols.push_back(j);
    std::vector<double> one(cols.size(), 1.0);
    ASSERT_EQ(TVKaddconstr(mod, static_cast<int>(cols.size()), cols.data(), one.data(), '=', 1, nullptr), 0);
  }
  int c0[] = {0, 1, 2}, c1[] = {3, 4};
  ASSERT_EQ(TVKaddcone(mod, 3, c0), 0);
  ASSERT_EQ(TVKaddcone(mod, 2, c1), 0);
  ASSERT_EQ(TVKupdatemodel(mod), 0);
  ASSERT_EQ(TVKsetintparam(TVKgetenv(mod), "ScaleFlag", 0), 0);
  Model *M = reinterpret_cast<Model *>(mod);
  M->status = 1;
  BarrierWork *w = nullptr;
  ASSERT_EQ(newbarrierwork(M, &w), 0);
  const ProblemData *pd = currentpdata(M);
  std::vector<std::set<int>> adj(m);
  auto clique = [&](const std::vector<int> &cols) {
    std::set<int> rows;
    for (int j : cols)
      for (int e = 0; e < pd->vlen[j]; e++) rows.insert(pd->vind[pd->vbeg[j] + e]);
    for (int a : rows)
      for (int b : rows)
        if (a != b) adj[a].insert(b);
  };
  for (int j = 0; j < n; j++) clique({j});
  clique({0, 1, 2});
  clique({3, 4});
  Pattern p(m);
  for (int i = 0; i < m; i++) p[i].assign(adj[i].begin(), adj[i].end());
  for (unsigned seed : {1u, 2u, 3u}) {
    std::vector<int> pos = bartest::randomperm(m, seed);
    ASSERT_EQ(newbarrierfactor(env, 0, m, &f), 0);
    f->nrows = m;
    f->nthreads = 1;
    f->perm = envalloc<int>(env, m);
    std::copy(pos.begin(), pos.end(), f->perm);
    auto exact = bartest::bruteforce(p, pos);
    std::vector<int> counts(m);
    ASSERT_EQ(eliminationcounts(M, w, f, counts.data(), nullptr), 0);
    for (int k = 0; k < m; k++) EXPECT_EQ(counts[k], static_cast<int>(exact[k].size())) << "column " << k;
    ASSERT_EQ(symbolicfactor(M, w, f, nullptr), 0);
    checkstructure(f, p);
    freebarrierfactor(env, f);
    f = nullptr;
  }
  freebarrierwork(M->env, w);
}

// A factorisation worth several threads keeps them, with panels no wider
// than the thread-dependent cap and tasks that cover every column. The
// dense kernels run one at a time, so only a factor whose work lies mostly
// outside them qualifies: many leaves of 30 off-diagonal entries each, in
// one-column supernodes below a clique of hubs (whose count is too large
// for the leaves to be merged into it). A random sparse pattern of the
// same size fills into large supernodes whose kernels cannot go faster
// with threads, and falls back to one.
TEST_F(Symbolic, LargeFactorKeepsItsThreads) {
  const int leaves = 8000, hubs = 80, n = leaves + hubs;
  Pattern p(n);
  std::mt19937 rng(3);
  std::vector<int> h(hubs);
  std::iota(h.begin(), h.end(), leaves);
  for (int v = 0; v < leaves; v++) {
    std::shuffle(h.begin(), h.end(), rng);
    for (int k = 0; k < 30; k++) {
      p[v].push_back(h[k]);
      p[h[k]].push_back(v);
    }
  }
  for (int a = leaves; a < n; a++)
    for (int b = leaves; b < n; b++)
      if (a != b) p[a].push_back(b);
  std::vector<int> identity(n);
  std::iota(identity.begin(), identity.end(), 0);
  makefactor(p, identity, 4);
  ASSERT_EQ(symbolicfactor(model, nullptr, f, nullptr), 0);
  EXPECT_EQ(f->nthreads, 4);
  EXPECT_GE(f->seqtime, std::max(1e6 * 4, 1e4 * f->ntasks));
  EXPECT_LE(f->partime, 0.5 * f->seqtime);
  EXPECT_EQ(f->factornz, int64_t{leaves} * 31 + int64_t{hubs} * (hubs + 1) / 2);
  int widest = 0;
  for (int j = 0; j < n; j++) widest = std::max(widest, f->panel[j]);
  EXPECT_LE(widest, std::max(8, n / 4 / 10));
  EXPECT_GT(f->ntasks, 1);
  for (int k = 0; k < f->ntasks; k++) EXPECT_EQ(f->taskstart[k], k == 0 ? 0 : f->taskend[k - 1]);
  EXPECT_EQ(f->taskend[f->ntasks - 1], n);
  freebarrierfactor(env, f);
  f = nullptr;

  Pattern q = bartest::randompattern(700, 0.03, 5);
  makefactor(q, bartest::randomperm(700, 8), 4);
  ASSERT_EQ(symbolicfactor(model, nullptr, f, nullptr), 0);
  checkstructure(f, q);
  EXPECT_GE(f->seqtime, std::max(1e6 * 4, 1e4 * f->ntasks));
  EXPECT_EQ(f->nthreads, 1) << "kernel-bound: partime " << f->partime << " seqtime " << f->seqtime;
}

// The fill-reducing ordering of the normal equations, then the symbolic
// factorisation: its exact counts agree with the ordering's own estimate
// and with dense elimination in that order.
TEST_F(Symbolic, OrderedNormalMatrixOfNetlibModels) {
  for (const char *name : {"afiro", "adlittle", "blend", "share1b"}) {
    SCOPED_TRACE(name);
    Model *lp = netlib(name);
    if (!lp) GTEST_SKIP() << "netlib data missing";
    lp->status = 1;
    BarrierWork *w = nullptr;
    ASSERT_EQ(newbarrierwork(lp, &w), 0);
    WorkCounter counter;
    workcounterinit(&counter, 1);
    ASSERT_EQ(buildnormalgraph(lp, w, &counter), 0);
    const int m = w->nepdim;
    ASSERT_EQ(newbarrierfactor(env, 0, m, &f), 0);
    f->nrows = m;
    f->nthreads = 1;
    WorkTimer timer;
    worktimerinit(&timer, 1);
    int64_t nz = 0;
    double ops = 0;
    ASSERT_EQ(computeordering(lp, w, f, 0, &nz, &ops, &timer, &counter), 0);
    ASSERT_NE(f->perm, nullptr);
    std::vector<int> pos(f->perm, f->perm + m);
    const ProblemData *pd = currentpdata(lp);
    std::vector<std::set<int>> adj(m);
    for (int j = 0; j < pd->numvars; j++)
      for (int a = 0; a < pd->vlen[j]; a++)
        for (int b = 0; b < pd->vlen[j]; b++) {
          int r = pd->vind[pd->vbeg[j] + a], q = pd->vind[pd->vbeg[j] + b];
          if (r != q) adj[r].insert(q);
        }
    Pattern p(m);
    for (int i = 0; i < m; i++) p[i].assign(adj[i].begin(), adj[i].end());
    auto exact = bartest::bruteforce(p, pos);
    std::vector<int> counts(m);
    ASSERT_EQ(eliminationcounts(lp, w, f, counts.data(), nullptr), 0);
    int64_t total = 0;
    for (int k = 0; k < m; k++) {
      EXPECT_EQ(counts[k], static_cast<int>(exact[k].size())) << "column " << k;
      total += counts[k];
    }
    EXPECT_EQ(total, nz) << "the ordering's count of the factor";
    ASSERT_EQ(symbolicfactor(lp, w, f, &counter), 0);
    checkstructure(f, p);
    EXPECT_GE(f->factornz, total);
    freebarrierfactor(env, f);
    f = nullptr;
    freebarrierwork(lp->env, w);
    if (HasFailure()) return;
  }
}

TEST(RoundSignificant, FewestDigitsWithinTenPercent) {
  struct Case {
    double x, want;
  } cases[] = {{1234, 1200}, {960, 1000}, {150, 150}, {0.5, 0.5}, {999.6, 1000}, {0.4, 0.4}, {1, 1}};
  for (auto c : cases) EXPECT_DOUBLE_EQ(roundsignificant(c.x), c.want) << c.x;
}

}  // namespace
