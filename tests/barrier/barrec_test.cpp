// The barrier's records: the factor record with its thread records and value
// layout, the working record built from a model (checked against the
// model's data), the cost probe and the statistics block of the log.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "barrecfixture.h"
#include "barrier/barfactor.h"
#include "barrier/barwork.h"
#include "barrier/symbolic.h"
#include "model/pdata.h"
#include "runtime/thread.h"

using namespace tvk;

namespace {

struct Records : bartest::BarEnv {};

TEST_F(Records, EmptyFactorHasLockAndThreadRecords) {
  BarrierFactor *f = nullptr;
  ASSERT_EQ(newbarrierfactor(env, 0, 0, &f), 0);
  EXPECT_EQ(f->colcount, nullptr);
  EXPECT_EQ(f->colrows, nullptr);
  EXPECT_EQ(f->pivotmark, nullptr);
  EXPECT_NE(f->lock, nullptr);
  EXPECT_EQ(f->mode, 0);
  f->nthreads = 3;
  ASSERT_EQ(newfactorthreads(model, nullptr, f, nullptr), 0);
  EXPECT_EQ(f->panelbuflen, 480);
  ASSERT_NE(f->threadrecs, nullptr);
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(f->threadrecs[i].thread, i);
    EXPECT_EQ(f->threadrecs[i].colwork, nullptr);
    EXPECT_EQ(f->threadrecs[i].factor, f);
  }
  freebarrierfactor(env, f);
}

TEST_F(Records, IndefiniteFactorKeepsPivotMarks) {
  BarrierFactor *f = nullptr, *g = nullptr;
  ASSERT_EQ(newbarrierfactor(env, 1, 5, &f), 0);
  ASSERT_EQ(newbarrierfactor(env, 0, 5, &g), 0);
  EXPECT_NE(f->pivotmark, nullptr);
  EXPECT_EQ(g->pivotmark, nullptr);
  EXPECT_NE(g->colstate, nullptr);
  EXPECT_EQ(g->nthreads, getthreadcount(env));
  // A nested factor goes with its owner.
  f->nestedkkt = g;
  freebarrierfactor(env, f);
}

// Thread buffers and the value layout after a real symbolic factorisation.
TEST_F(Records, ThreadBuffersAndValueLayout) {
  const int n = 80;
  bartest::Pattern p = bartest::randompattern(n, 0.08, 11);
  BarrierFactor *f = nullptr;
  ASSERT_EQ(newbarrierfactor(env, 0, n, &f), 0);
  f->mode = 1;
  f->nrows = n;
  f->nthreads = 2;
  f->perm = envalloc<int>(env, n);
  f->matbeg = envalloc<int64_t>(env, n + 1);
  int64_t nnz = 0;
  for (auto &c : p) nnz += static_cast<int64_t>(c.size());
  f->matind = envalloc<int>(env, nnz);
  f->matbeg[0] = 0;
  for (int v = 0; v < n; v++) {
    f->perm[v] = v;
    int64_t e = f->matbeg[v];
    for (int w : p[v]) f->matind[e++] = w;
    f->matbeg[v + 1] = e;
  }
  ASSERT_EQ(symbolicfactor(model, nullptr, f, nullptr), 0);
  f->nthreads = 2;
  ASSERT_EQ(newfactorthreads(model, nullptr, f, nullptr), 0);
  int widest = 0;
  for (int j = 0; j < n; j++) widest = std::max(widest, f->panel[j]);
  EXPECT_EQ(f->panelbuflen, std::max({480, n, widest * widest}));
  for (int i = 0; i < 2; i++) {
    const FactorThread &t = f->threadrecs[i];
    EXPECT_EQ(reinterpret_cast<uintptr_t>(t.buf) % 64, 0u);
    EXPECT_GE(reinterpret_cast<char *>(t.buf), static_cast<char *>(t.bufraw));
    EXPECT_NE(t.colwork, nullptr);
    for (int k = 0; k < f->panelbuflen; k++) ASSERT_EQ(t.buf[115200 + k], 0.0);
  }
  ASSERT_EQ(allocfactorvalues(env, f), 0);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(f->colvals[0]) % 64, 0u);
  for (int j = 0; j + 1 < n; j++) EXPECT_EQ(f->colvals[j + 1] - f->colvals[j], f->colcount[j]);
  // The last column ends inside the block.
  char *end = reinterpret_cast<char *>(f->colvals[n - 1] + f->colcount[n - 1]);
  EXPECT_LE(end, static_cast<char *>(f->valuestore) + (f->factornz + 7) * sizeof(double));
  // Calling again replaces the storage.
  ASSERT_EQ(allocfactorvalues(env, f), 0);
  freebarrierfactor(env, f);
}

// A small LP built through the API, unscaled, against its own data.
struct WorkFromModel : bartest::BarEnv {
  TVKmodel *m = nullptr;
  BarrierWork *w = nullptr;
  void TearDown() override {
    if (m) freebarrierwork(reinterpret_cast<Model *>(m)->env, w);
    TVKfreemodel(m);
    BarEnv::TearDown();
  }
  // Columns: x0 in [0, 4], x1 free, x2 in [1, inf), x3 in (-inf, 3];
  // rows: x0 + 2x1 + x2 <= 5, x0 - x3 = 1, 2x1 + 2x2 + 2x3 >= -2 and a '<'
  // row with an infinite right-hand side.
  void build(int scaleflag, double cutoff = 1e100) {
    double obj[] = {1, -2, 3, 0.5};
    double lb[] = {0, -1e100, 1, -1e100};
    double ub[] = {4, 1e100, 1e100, 3};
    ASSERT_EQ(TVKnewmodel(h, &m, "w", 4, obj, lb, ub, nullptr, nullptr), 0);
    TVKenv *me = TVKgetenv(m);
    ASSERT_EQ(TVKsetintparam(me, "ScaleFlag", scaleflag), 0);
    ASSERT_EQ(TVKsetdblparam(me, "Cutoff", cutoff), 0);
    int i0[] = {0, 1, 2}, i1[] = {0, 3}, i2[] = {1, 2, 3}, i3[] = {2};
    double v0[] = {1, 2, 1}, v1[] = {1, -1}, v2[] = {2, 2, 2}, v3[] = {1};
    ASSERT_EQ(TVKaddconstr(m, 3, i0, v0, '<', 5, nullptr), 0);
    ASSERT_EQ(TVKaddconstr(m, 2, i1, v1, '=', 1, nullptr), 0);
    ASSERT_EQ(TVKaddconstr(m, 3, i2, v2, '>', -2, nullptr), 0);
    ASSERT_EQ(TVKaddconstr(m, 1, i3, v3, '<', 1e100, nullptr), 0);
    ASSERT_EQ(TVKupdatemodel(m), 0);
    reinterpret_cast<Model *>(m)->status = 1;
  }
  Model *M() { return reinterpret_cast<Model *>(m); }
};

TEST_F(WorkFromModel, CopiesBoundsCostsAndRightHandSides) {
  build(0, -5);
  ASSERT_EQ(newbarrierwork(M(), &w), 0);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->rows, 4);
  EXPECT_EQ(w->baserows, 4);
  EXPECT_EQ(w->cols, 4);
  EXPECT_EQ(w->ncones, 0);
  // The working data flip x3, bounded only above, to [-3, inf) with cost
  // -0.5 (ScaleFlag 0 still flips); the record copies them.
  const double lb[] = {0, -1e30, 1, -3}, ub[] = {4, 1e30, 1e30, 1e30}, obj[] = {1, -2, 3, -0.5};
  for (int j = 0; j < 4; j++) {
    EXPECT_EQ(w->lb[j], lb[j]);
    EXPECT_EQ(w->ub[j], ub[j]);
    EXPECT_EQ(w->obj[j], obj[j]);
  }
  // Rows as stored ('>' negated into the stored sense), '<' capped at 1e30.
  const ProblemData *pd = currentpdata(M());
  for (int i = 0; i < 3; i++) EXPECT_EQ(w->rhs[i], pd->rhs[i]);
  EXPECT_EQ(std::fabs(w->rhs[2]), 2.0);
  EXPECT_LE(w->rhs[3], 1e30);
  // Row bound pairs: every row but the equation.
  EXPECT_EQ(w->boundtype[4 + 0], 1);
  EXPECT_EQ(w->boundtype[4 + 1], 0);
  EXPECT_EQ(w->boundtype[4 + 2], 1);
  // Counts: an upper bound on x0; lower bounds on x0, x2, x3; x1 free.
  EXPECT_EQ(w->nfiniteub, 1);
  EXPECT_EQ(w->nfinitelb, 3);
  EXPECT_EQ(w->nfree, 1);
  EXPECT_EQ(w->nu, 1 + 3 + 3);
  EXPECT_DOUBLE_EQ(w->cutoff, -5 + 6e-6);
  EXPECT_DOUBLE_EQ(w->cnorm, std::sqrt(1 + 4 + 9 + 0.25));
  EXPECT_DOUBLE_EQ(w->cmax, 3);
  EXPECT_DOUBLE_EQ(w->tol, 1e-8);
  EXPECT_DOUBLE_EQ(w->ptolabs, (std::sqrt(5.0) + w->bnorm) * 1e-8);
  EXPECT_DOUBLE_EQ(w->dtolabs, (std::sqrt(5.0) + w->cnorm) * 1e-8);
  EXPECT_EQ(w->iter, -1);
  EXPECT_EQ(w->bestiter, -1);
  EXPECT_EQ(w->mu, 1e100);
  EXPECT_EQ(w->bestbound, -1e100);
  EXPECT_EQ(w->tau, 1);
  EXPECT_EQ(w->homogeneous, 0);
  EXPECT_EQ(w->crossoverplanned, 1);
  EXPECT_EQ(w->qdiag, nullptr);
  for (int j = 0; j < 4; j++) EXPECT_EQ(w->densecol[j], -1);
  // Only x0 (1, 1) has one value in all its nonzeros (the '>' row is
  // stored negated); 2*2 = 4 < 2n = 8 drops the array.
  EXPECT_EQ(w->colcoef, nullptr);
}

TEST_F(WorkFromModel, SharedColumnValueKeptWhenLongEnough) {
  // Three columns whose nonzeros are all 2.0 (lengths 3, 3, 3): 27 >= 2n.
  double obj[] = {1, 1, 1};
  ASSERT_EQ(TVKnewmodel(h, &m, "c", 3, obj, nullptr, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(TVKsetintparam(TVKgetenv(m), "ScaleFlag", 0), 0);
  int ind[] = {0, 1, 2};
  double two[] = {2, 2, 2};
  for (int r = 0; r < 3; r++) ASSERT_EQ(TVKaddconstr(m, 3, ind, two, '<', 1, nullptr), 0);
  ASSERT_EQ(TVKupdatemodel(m), 0);
  M()->status = 1;
  ASSERT_EQ(newbarrierwork(M(), &w), 0);
  ASSERT_NE(w->colcoef, nullptr);
  for (int j = 0; j < 3; j++) EXPECT_EQ(w->colcoef[j], 2.0);
}

TEST_F(WorkFromModel, HomogeneousAndCutoffSettings) {
  build(0);
  ASSERT_EQ(TVKsetintparam(TVKgetenv(m), "BarHomogeneous", 1), 0);
  ASSERT_EQ(newbarrierwork(M(), &w), 0);
  EXPECT_EQ(w->homogeneous, 1);
  EXPECT_EQ(w->cutoff, 1e100);
}

TEST_F(WorkFromModel, NoRowsLeavesRowArraysNull) {
  double obj[] = {1, 2};
  ASSERT_EQ(TVKnewmodel(h, &m, "e", 2, obj, nullptr, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(TVKupdatemodel(m), 0);
  M()->status = 1;
  ASSERT_EQ(newbarrierwork(M(), &w), 0);
  EXPECT_EQ(w->rows, 0);
  EXPECT_EQ(w->rhs, nullptr);
  EXPECT_EQ(w->besty, nullptr);
  EXPECT_EQ(w->y, nullptr);
  EXPECT_EQ(w->rowres, nullptr);
  EXPECT_NE(w->x, nullptr);
  EXPECT_EQ(w->nu, 2);
  EXPECT_EQ(w->bnorm, 0);
}

// With scaling on, the copies are the scaled problem data.
TEST_F(Records, NetlibWorkIsTheScaledProblem) {
  for (const char *name : {"afiro", "sc50a", "blend"}) {
    SCOPED_TRACE(name);
    Model *lp = netlib(name);
    if (!lp) GTEST_SKIP() << "netlib data missing";
    lp->status = 1;
    BarrierWork *w = nullptr;
    ASSERT_EQ(newbarrierwork(lp, &w), 0);
    const ProblemData *pd = currentpdata(lp);
    EXPECT_EQ(pd->scaled, 1);
    ASSERT_EQ(w->rows, pd->numconstrs);
    ASSERT_EQ(w->cols, pd->numvars);
    int eq = 0;
    for (int i = 0; i < pd->numconstrs; i++) {
      EXPECT_EQ(w->rhs[i], pd->rhs[i]);
      eq += pd->sense[i] == '=';
    }
    int lbs = 0, ubs = 0;
    for (int j = 0; j < pd->numvars; j++) {
      EXPECT_EQ(w->lb[j], pd->lb[j]);
      EXPECT_EQ(w->ub[j], pd->ub[j]);
      EXPECT_EQ(w->obj[j], pd->obj[j]);
      lbs += pd->lb[j] > -1e30;
      ubs += pd->ub[j] < 1e30;
    }
    EXPECT_EQ(w->nu, lbs + ubs + (pd->numconstrs - eq));
    freebarrierwork(lp->env, w);
  }
}

TEST_F(Records, CostProbeSkipsSmallFactorisations) {
  BarrierFactor *f = nullptr;
  ASSERT_EQ(newbarrierfactor(env, 0, 10, &f), 0);
  BarrierWork w{};
  w.rows = 10;
  w.cols = 20;
  f->factornz = 1000;
  f->indexlen = 300;
  f->factorops = 5e7;
  f->formops = 1e6;
  double bytes = 0, seconds = 7;
  ASSERT_EQ(probefactorcost(model, &w, f, &bytes, &seconds), 0);
  EXPECT_EQ(bytes, 8.0 * 50 * 30 + 4 * 300 + 8 * 1000);
  EXPECT_EQ(seconds, 0);
  // Large operation counts but no time asked for: only the bytes.
  f->factorops = 1e12;
  ASSERT_EQ(probefactorcost(model, &w, f, &bytes, nullptr), 0);
  EXPECT_EQ(bytes, 8.0 * 50 * 30 + 4 * 300 + 8 * 1000);
  // Asked for, it measures a positive time.
  f->factorops = 2e8;
  ASSERT_EQ(probefactorcost(model, &w, f, nullptr, &seconds), 0);
  EXPECT_GT(seconds, 0);
  freebarrierfactor(env, f);
}

// The statistics block line by line, with the memory note chosen from the
// byte estimate.
TEST_F(Records, StatisticsBlockLines) {
  capturelog(env);
  struct Case {
    int64_t factornz;
    const char *nzline;
  } cases[] = {
      {1000, " Factor NZ  : 1.000e+03\n"},                                           // 0.4 MB: no note
      {124950000, " Factor NZ  : 1.250e+08 (roughly 1.0 GB of memory)\n"},          // 999.6 MB
      {3000000, " Factor NZ  : 3.000e+06 (roughly 24 MB of memory)\n"},             // 24.0 MB
  };
  for (const Case &c : cases) {
    BarrierFactor *f = nullptr;
    ASSERT_EQ(newbarrierfactor(env, 0, 4, &f), 0);
    f->nthreads = 1;
    f->factornz = c.factornz;
    f->factorops = 3e4;
    BarrierWork w{};
    w.nepnz = 2468;
    w.nfree = c.factornz == 1000 ? 2 : 0;
    w.ndense = c.factornz == 1000 ? 1 : 0;
    lines.clear();
    ASSERT_EQ(printbarstats(model, &w, f), 0);
    std::string want = "\nBarrier statistics:\n";
    if (w.ndense) want += " Dense cols : 1\n";
    if (w.nfree) want += " Free vars  : 2\n";
    want += " AA' NZ     : 1.234e+03\n";
    want += c.nzline;
    want += " Factor Ops : 3.000e+04 (less than 1 second per iteration)\n";
    want += " Threads    : 1\n";
    EXPECT_EQ(log(), want);
    freebarrierfactor(env, f);
  }
  // Q statistics print the pattern's entry count and no time note.
  BarrierFactor *f = nullptr;
  ASSERT_EQ(newbarrierfactor(env, 0, 2, &f), 0);
  f->mode = 1;
  f->nthreads = 2;
  f->factornz = 3;
  f->factorops = 5;
  f->matbeg = envalloc<int64_t>(env, 3);
  f->matbeg[0] = 0;
  f->matbeg[1] = 1;
  f->matbeg[2] = 2;
  BarrierWork w{};
  w.cols = 2;
  lines.clear();
  ASSERT_EQ(printbarstats(model, &w, f), 0);
  EXPECT_EQ(log(), "\nQ statistics:\n Q NZ       : 2.000e+00\n Factor NZ  : 3.000e+00\n Factor Ops : 5.000e+00\n"
                   " Threads    : 2\n");
  freebarrierfactor(env, f);
}

TEST_F(Records, StatisticsSilentWithoutOutput) {
  capturelog(env);
  env->OutputFlag = 0;
  BarrierFactor *f = nullptr;
  ASSERT_EQ(newbarrierfactor(env, 0, 1, &f), 0);
  BarrierWork w{};
  ASSERT_EQ(printbarstats(model, &w, f), 0);
  EXPECT_EQ(log(), "");
  freebarrierfactor(env, f);
}

TEST_F(Records, DualFormChoice) {
  struct Case {
    int m, n, eq, freecols, want;
  } cases[] = {{12, 2, 0, 0, 1}, {3, 2, 3, 0, 0}, {8, 2, 0, 0, 1}, {8, 2, 4, 0, 0}, {8, 2, 3, 2, 1}, {8, 2, 4, 2, 0}};
  for (const Case &c : cases) {
    ProblemData pd{};
    std::vector<char> sense(c.m, '<');
    for (int i = 0; i < c.eq; i++) sense[i] = '=';
    std::vector<double> lb(c.n, 0), ub(c.n, 1e30);
    for (int j = 0; j < c.freecols; j++) lb[j] = -1e30;
    pd.numconstrs = c.m;
    pd.numvars = c.n;
    pd.sense = sense.data();
    pd.lb = lb.data();
    pd.ub = ub.data();
    EXPECT_EQ(choosedualform(&pd), c.want) << c.m << "x" << c.n << " eq " << c.eq << " free " << c.freecols;
  }
}

}  // namespace
