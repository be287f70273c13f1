// Task count and slicing of the candidate list, the task-order merge of
// bounds, equalities and aggregations, and whole probing runs on the thread
// pool: the same result for every thread count, and failures that skip the
// merge.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <utility>
#include <vector>

#include "env/env.h"
#include "env/limits.h"
#include "presolve/prepmodel.h"
#include "presolve/probectx.h"
#include "presolve/probepar.h"
#include "runtime/malloc.h"
#include "runtime/thread.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace {

// ---- Task count and slices ---------------------------------------------------------

struct SliceCase {
  const char *what;
  int nbin, nrowcands;  // binary candidates, then row candidates
  int binweight, rowweight;
  double nentries, worklimit;
  int maxtasks;
  std::vector<int> slicebeg;  // expected bounds; one slice means sequential
};

TEST(ProbeParSlices, TaskCountAndSlices) {
  const int ncolsall = 1000;
  const std::vector<SliceCase> cases = {
      {"49 candidates run sequentially", 49, 0, 1, 0, 1e12, 1e12, 12, {0, 49}},
      {"50 candidates cut into 4 (5 slices would leave 9)", 50, 0, 1, 0, 1e12, 1e12, 12, {0, 12, 24, 35, 47}},
      {"60 candidates fall back to 5 tasks", 60, 0, 1, 0, 1e12, 1e12, 12, {0, 12, 23, 34, 45, 56}},
      {"the ending candidate is added again", 100, 0, 1, 0, 1e12, 1e12, 2, {0, 50, 99}},
      {"row candidates behind the binaries are left out", 50, 5, 2, 3, 1e12, 1e12, 2, {0, 25, 49}},
      {"too few candidates times entries", 60, 0, 1, 0, 1e9 / 60 - 1, 1e12, 12, {0, 60}},
      {"too small a budget", 60, 0, 1, 0, 1e12, 2e9 - 1, 12, {0, 60}},
      {"one thread", 100, 0, 1, 0, 1e12, 1e12, 1, {0, 100}},
  };
  for (const SliceCase &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<int> cands, weights;
    for (int k = 0; k < c.nbin; k++) cands.push_back(k), weights.push_back(c.binweight);
    for (int k = 0; k < c.nrowcands; k++) cands.push_back(ncolsall + k), weights.push_back(c.rowweight);
    std::vector<int> beg(14, -1);
    int n = tvk::gubprobeslices(static_cast<int>(cands.size()), cands.data(), weights.data(), ncolsall,
                                static_cast<int64_t>(c.nentries), c.worklimit, c.maxtasks, beg.data());
    ASSERT_EQ(n + 1, static_cast<int>(c.slicebeg.size()));
    EXPECT_EQ(std::vector<int>(beg.begin(), beg.begin() + n + 1), c.slicebeg);
  }
  // 19 candidates of weight 1 and one heavy one: every cut leaves a short slice
  std::vector<int> cands(60), weights(60, 1);
  for (int k = 0; k < 60; k++) cands[k] = k;
  weights[0] = 1000;
  EXPECT_EQ(tvk::gubprobeslices(60, cands.data(), weights.data(), ncolsall, 1000000000, 1e12, 12, nullptr), 1);
}

// ---- A thread-safe allocator that refuses on request ------------------------------

struct Refuser {
  enum Mode { NONE, ALL, OFFTHREAD, SUBMIT, RECORD, INTERRUPT };
  std::atomic<int> mode{NONE};
  // INTERRUPT asks this environment to stop at the first allocation of a
  // pool thread, that is as soon as a task starts, and refuses nothing.
  tvk::Env *interrupted = nullptr;
  std::atomic<long> live{0};
  std::thread::id owner = std::this_thread::get_id();
  // The host size of the pool's task record, learned in RECORD mode; the
  // contexts of the models here have no arrays that small.
  size_t tasksize = 0;

  bool refuse(size_t, size_t size) {
    bool mine = std::this_thread::get_id() == owner;
    switch (mode.load()) {
      case ALL: return true;
      case OFFTHREAD: return !mine;
      case SUBMIT: return mine && size == tasksize;
      case RECORD:
        if (mine) tasksize = size;
        return false;
      case INTERRUPT:
        if (!mine) tvk::requestterminate(interrupted);
        return false;
      default: return false;
    }
  }
  static void *domalloc(size_t n, void *d) {
    auto *r = static_cast<Refuser *>(d);
    if (r->refuse(1, n)) return nullptr;
    r->live++;
    return std::malloc(n ? n : 1);
  }
  static void *docalloc(size_t c, size_t n, void *d) {
    auto *r = static_cast<Refuser *>(d);
    if (r->refuse(c, n)) return nullptr;
    r->live++;
    return std::calloc(c ? c : 1, n ? n : 1);
  }
  static void *dorealloc(void *p, size_t n, void *d) {
    auto *r = static_cast<Refuser *>(d);
    if (r->refuse(1, n)) return nullptr;
    if (!p) r->live++;
    return std::realloc(p, n);
  }
  static void dofree(void *p, void *d) {
    if (p) static_cast<Refuser *>(d)->live--;
    std::free(p);
  }
};

// ---- Contexts by hand ---------------------------------------------------------------

using Entries = std::vector<std::pair<int, double>>;
struct Row {
  Entries e;
  char sense;
  double rhs;
};
struct Model {
  std::vector<char> vt;
  std::vector<double> lb, ub;
  std::vector<Row> rows;
  std::vector<int> cands, weights;
};

struct ProbePar : ::testing::Test {
  Refuser alloc;
  TVKenv *henv = nullptr;
  tvk::Env *env = nullptr;
  tvk::PresolveModel pm{};
  tvk::WorkCounter counter{};
  std::vector<int32_t> colcnt;
  std::vector<double> obj, multlo, multhi;
  tvk::ProbeContext *ctx = nullptr;

  void SetUp() override {
    ASSERT_EQ(TVKemptyenvadvnocheck(&henv, Refuser::domalloc, Refuser::docalloc, Refuser::dorealloc,
                                    Refuser::dofree, nullptr, nullptr, &alloc),
              0);
    ASSERT_EQ(TVKsetintparam(henv, "OutputFlag", 0), 0);
    ASSERT_EQ(TVKstartenv(henv), 0);
    env = reinterpret_cast<tvk::Env *>(henv);
  }
  void TearDown() override {
    alloc.mode = Refuser::NONE;
    tvk::freeprobecontext(env, &ctx);
    TVKfreeenv(henv);
  }

  // The working model's fields that probing reads and a context holding
  // every row, entries in the builder's order.
  void make(const Model &s) {
    tvk::freeprobecontext(env, &ctx);
    int n = static_cast<int>(s.vt.size()), m = static_cast<int>(s.rows.size());
    colcnt.assign(n, 1);
    obj.assign(n, 0);
    multlo.assign(n, 1);
    multhi.assign(n, 1);
    pm = tvk::PresolveModel{};
    pm.ncols = n;
    pm.colcnt = colcnt.data();
    pm.obj = obj.data();
    pm.multlo = multlo.data();
    pm.multhi = multhi.data();
    pm.cutoff = 1e100;
    pm.workscale = 1;
    pm.intfeastol = 1e-6;
    pm.worklimit = 1e100;
    counter = tvk::WorkCounter{};
    pm.workcounter = &counter;
    tvk::ProbeSizes sz{};
    sz.nrows = m;
    for (const Row &r : s.rows) sz.nentries += static_cast<int64_t>(r.e.size());
    ASSERT_EQ(tvk::newprobecontext(env, nullptr, &pm, &sz, &ctx), 0);
    for (int j = 0; j < n; j++) {
      ctx->vtype[j] = s.vt[j];
      ctx->lb[j] = ctx->lb0[j] = s.lb[j];
      ctx->ub[j] = ctx->ub0[j] = s.ub[j];
    }
    int p = 0;
    for (int i = 0; i < m; i++) {
      Entries e = s.rows[i].e;
      auto bin = [&](int j) { return ctx->vtype[j] == 'B'; };
      auto range = [&](std::pair<int, double> x) { return std::fabs(x.second) * (s.ub[x.first] - s.lb[x.first]); };
      std::stable_sort(e.begin(), e.end(), [&](auto x, auto y) {
        if (bin(x.first) != bin(y.first)) return !bin(x.first);
        return bin(x.first) ? std::fabs(x.second) > std::fabs(y.second) : range(x) > range(y);
      });
      ctx->rowbeg[i] = ctx->rowbin[i] = p;
      double mn = -s.rows[i].rhs, mx = mn, mr = 0;
      for (auto [j, a] : e) {
        if (!bin(j)) ctx->rowbin[i] = p + 1;
        ctx->rowcol[p] = j;
        ctx->rowval[p++] = a;
        mn += a * (a > 0 ? s.lb[j] : s.ub[j]);
        mx += a * (a > 0 ? s.ub[j] : s.lb[j]);
        mr = std::max(mr, range({j, a}));
      }
      ctx->rhs[i] = s.rows[i].rhs;
      ctx->rowsense[i] = s.rows[i].sense;
      ctx->minact[i] = mn;
      ctx->maxact[i] = mx;
      ctx->maxrange[i] = mr;
    }
    ctx->rowbeg[m] = p;
    std::vector<int> cnt(n + 1, 0);
    for (int q = 0; q < p; q++) cnt[ctx->rowcol[q] + 1]++;
    for (int j = 0; j < n; j++) cnt[j + 1] += cnt[j];
    for (int j = 0; j <= n; j++) ctx->colbeg[j] = cnt[j];
    for (int r = 0; r < m; r++)
      for (int q = ctx->rowbeg[r]; q < ctx->rowbeg[r + 1]; q++) {
        int j = ctx->rowcol[q];
        ctx->colrow[cnt[j]] = r;
        ctx->colval[cnt[j]++] = ctx->rowval[q];
      }
    // a base budget as GUB probing sets it at the highest level
    ctx->worklimit = 1e11;
  }
};

// ---- The merge -------------------------------------------------------------------------

struct ProbeParMerge : ProbePar {
  std::vector<tvk::ProbeTask> tasks = std::vector<tvk::ProbeTask>(3);
  std::vector<int> aggfrom;
  int64_t nlift = 0;
  // Four columns in [0, 10] and one row; tasks 1 and 2 on copies.
  void open() {
    make({{'C', 'C', 'C', 'C'}, {0, 0, 0, 0}, {10, 10, 10, 10}, {{{{0, 1}, {1, 1}}, '<', 30}}, {}, {}});
    tasks[0].context = ctx;
    for (int i = 1; i < 3; i++) ASSERT_EQ(tvk::copyprobecontext(env, ctx, i, 1, &tasks[i].context), 0);
    aggfrom.assign(4, -7);
  }
  void TearDown() override {
    for (int i = 1; i < 3; i++) tvk::freeprobecontext(env, &tasks[i].context);
    ProbePar::TearDown();
  }
  void merge() { tvk::gubprobemerge(tasks.data(), 3, aggfrom.data(), &nlift); }
};

TEST_F(ProbeParMerge, BoundsIntersectAndCountersAdd) {
  open();
  tvk::ProbeContext *a = tasks[1].context, *b = tasks[2].context;
  ctx->lb[0] = 1, a->lb[0] = 2, a->ub[0] = 8, b->lb[0] = 3, b->ub[0] = 9;
  b->ub[3] = 4;
  b->rowsense[0] = '=';
  ctx->nbdchg = 1, a->nbdchg = 2, b->nbdchg = 3;
  ctx->nbinfix = 1, b->nbinfix = 2;
  a->nroweq = 0, b->nroweq = 1;
  ctx->nlift = 5, a->nlift = 7;
  merge();
  EXPECT_EQ(ctx->lb[0], 3);
  EXPECT_EQ(ctx->ub[0], 8);
  EXPECT_EQ(ctx->ub[3], 4);
  EXPECT_EQ(ctx->lb[1], 0);
  EXPECT_EQ(ctx->rowsense[0], '=');
  EXPECT_EQ(ctx->nbdchg, 6);
  EXPECT_EQ(ctx->nbinfix, 3);
  EXPECT_EQ(ctx->nroweq, 1);
  EXPECT_EQ(nlift, 12);
  EXPECT_EQ(ctx->nlift, 5);  // the main context's own lists keep their count
}

// Aggregations (task, column, target, scale) and the main context's
// targets after the merge.
TEST_F(ProbeParMerge, AggregationsOfTheLowerTaskWinWithoutCycles) {
  struct Agg {
    int task, j, to;
    double scale;
  };
  struct Case {
    const char *what;
    std::vector<Agg> aggs;
    std::vector<int> aggto;
    std::vector<double> scale;
  };
  const std::vector<Case> cases = {
      {"the lower task wins", {{2, 1, 3, -1}, {1, 1, 2, 2}}, {-1, 2, -1, -1}, {0, 2, 0, 0}},
      {"the main context keeps its own", {{0, 1, 0, 1}, {1, 1, 2, 2}}, {-1, 0, -1, -1}, {0, 1, 0, 0}},
      {"j -> t and t -> j from two tasks", {{1, 0, 1, 1}, {2, 1, 0, 1}}, {1, -1, -1, -1}, {1, 0, 0, 0}},
      {"t -> j in the main context, j -> t in a task", {{0, 1, 0, 1}, {1, 0, 1, 1}}, {-1, 0, -1, -1}, {0, 1, 0, 0}},
      {"a chain onto an earlier task's column", {{1, 1, 0, 1}, {2, 2, 1, 1}}, {-1, 0, -1, -1}, {0, 1, 0, 0}},
      {"a task's own chain stays", {{1, 2, 1, 1}, {1, 1, 0, 3}}, {-1, 0, 1, -1}, {0, 3, 1, 0}},
      {"a longer cycle over three tasks", {{0, 0, 1, 1}, {1, 1, 2, 1}, {2, 2, 0, 1}}, {1, 2, -1, -1}, {1, 1, 0, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    open();
    for (const Agg &g : c.aggs) {
      tvk::ProbeContext *t = tasks[g.task].context;
      t->aggto[g.j] = g.to;
      t->aggscale[g.j] = g.scale;
      t->aggshift[g.j] = 0.5;
      t->nagg++;
    }
    merge();
    for (int j = 0; j < 4; j++) {
      EXPECT_EQ(ctx->aggto[j], c.aggto[j]) << j;
      if (ctx->aggto[j] >= 0) {
        EXPECT_EQ(ctx->aggscale[j], c.scale[j]) << j;
        EXPECT_EQ(ctx->aggshift[j], 0.5) << j;
      }
    }
    for (int i = 1; i < 3; i++) tvk::freeprobecontext(env, &tasks[i].context);
  }
}

// Independent blocks, one or two binary candidates each, whose probing
// results do not depend on the order of the candidates or on what other
// blocks found; the tail holds binaries with nothing to find, since a
// parallel round leaves the last few candidates out.
struct Blocks {
  Model m;
  std::vector<int> ylo, zagg, fixed;  // zagg: (column, probed binary) pairs flattened
  int col(char t, double l, double u) {
    m.vt.push_back(t), m.lb.push_back(l), m.ub.push_back(u);
    return static_cast<int>(m.vt.size()) - 1;
  }
  void cand(int x, int w) { m.cands.push_back(x), m.weights.push_back(w); }
  explicit Blocks(int groups) {
    for (int g = 0; g < groups; g++) {
      // y >= 1 + x and y >= 3 - 2x: y >= 2 whatever x
      int x = col('B', 0, 1), y = col('C', 0, 10);
      m.rows.push_back({{{x, 1}, {y, -1}}, '<', -1});
      m.rows.push_back({{{x, -2}, {y, -1}}, '<', -3});
      cand(x, 2);
      ylo.push_back(y);
      // z = x
      x = col('B', 0, 1);
      int z = col('C', 0, 1);
      m.rows.push_back({{{x, 1}, {z, -1}}, '<', 0});
      m.rows.push_back({{{z, 1}, {x, -1}}, '<', 0});
      cand(x, 2);
      zagg.push_back(z), zagg.push_back(x);
      // 3x + v <= 2 with v in [0, 2]: x = 0
      x = col('B', 0, 1);
      int v = col('I', 0, 2);
      m.rows.push_back({{{x, 3}, {v, 1}}, '<', 2});
      cand(x, 1);
      fixed.push_back(x);
      // x + w <= 1: a conflict, nothing global
      x = col('B', 0, 1);
      int w = col('B', 0, 1);
      m.rows.push_back({{{x, 1}, {w, 1}}, '<', 1});
      cand(x, 1), cand(w, 1);
    }
    for (int k = 0; k < 40; k++) {
      int x = col('B', 0, 1), u = col('C', 0, 1);
      m.rows.push_back({{{x, 1}, {u, -1}}, '<', 0});
      cand(x, 1);
    }
  }
};

struct Outcome {
  int rc = -1, stop = -1, ntasks = 0;
  std::vector<double> lb, ub, aggscale, aggshift;
  std::vector<int> aggto;
  std::vector<char> sense;
  int nbdchg = 0, nbinfix = 0, nroweq = 0, nagg = 0;
  int64_t nlift = 0;
  double work = 0;
};

struct ProbeParThreads : ProbePar {
  Outcome run(const Blocks &b, int threads, int implon = 1, int lifton = 1) {
    Outcome o;
    EXPECT_EQ(TVKsetintparam(henv, "Threads", threads), 0);
    make(b.m);
    ctx->implon = implon;
    ctx->lifton = lifton;
    std::vector<int> cands = b.m.cands;
    tvk::ProbeRun *r = nullptr;
    o.rc = tvk::gubproberun(&pm, ctx, cands.data(), b.m.weights.data(), static_cast<int>(cands.size()), nullptr, &r,
                            &o.stop);
    if (r) o.ntasks = r->ntasks, o.nlift = r->nlift;
    int n = ctx->ncols;
    o.lb.assign(ctx->lb, ctx->lb + n);
    o.ub.assign(ctx->ub, ctx->ub + n);
    o.aggto.assign(ctx->aggto, ctx->aggto + n);
    for (int j = 0; j < n; j++) {
      o.aggscale.push_back(ctx->aggto[j] >= 0 ? ctx->aggscale[j] : 0);
      o.aggshift.push_back(ctx->aggto[j] >= 0 ? ctx->aggshift[j] : 0);
    }
    o.sense.assign(ctx->rowsense, ctx->rowsense + ctx->nrows);
    o.nbdchg = ctx->nbdchg, o.nbinfix = ctx->nbinfix, o.nroweq = ctx->nroweq, o.nagg = ctx->nagg;
    o.work = counter.work;
    tvk::freegubproberun(env, &r);
    return o;
  }
};

TEST_F(ProbeParThreads, SameMergedResultForEveryThreadCount) {
  Blocks b(5000);
  Outcome one = run(b, 1);
  ASSERT_EQ(one.rc, 0);
  EXPECT_EQ(one.ntasks, 1);
  // what probing must find, block by block
  for (int y : b.ylo) ASSERT_EQ(one.lb[y], 2) << y;
  for (size_t k = 0; k < b.zagg.size(); k += 2) {
    ASSERT_EQ(one.aggto[b.zagg[k]], b.zagg[k + 1]);
    ASSERT_EQ(one.aggscale[b.zagg[k]], 1);
    ASSERT_EQ(one.aggshift[b.zagg[k]], 0);
  }
  for (int x : b.fixed) ASSERT_EQ(one.ub[x], 0) << x;
  EXPECT_EQ(one.nagg, 5000);
  EXPECT_EQ(one.nbinfix, 5000);
  EXPECT_GT(one.nlift, 0);
  for (int threads : {2, 12}) {
    SCOPED_TRACE(threads);
    Outcome par = run(b, threads);
    ASSERT_EQ(par.rc, 0);
    EXPECT_EQ(par.ntasks, std::min(12, tvk::getthreadcount(env)));
    EXPECT_GT(par.ntasks, 1);
    EXPECT_EQ(par.lb, one.lb);
    EXPECT_EQ(par.ub, one.ub);
    EXPECT_EQ(par.aggto, one.aggto);
    EXPECT_EQ(par.aggscale, one.aggscale);
    EXPECT_EQ(par.aggshift, one.aggshift);
    EXPECT_EQ(par.sense, one.sense);
    EXPECT_EQ(par.nbdchg, one.nbdchg);
    EXPECT_EQ(par.nbinfix, one.nbinfix);
    EXPECT_EQ(par.nagg, one.nagg);
    EXPECT_EQ(par.nlift, one.nlift);
    // the charged work is the largest task's at the scaled rate, not the sum
    EXPECT_LT(par.work, one.work);
    Outcome again = run(b, threads);
    EXPECT_EQ(again.work, par.work);
    EXPECT_EQ(again.lb, par.lb);
    EXPECT_EQ(again.aggto, par.aggto);
  }
}

// A failure anywhere skips the merge: the columns of the other tasks'
// slices keep their bounds; only what task 0 found on the main context
// itself stays. Nothing leaks.
TEST_F(ProbeParThreads, FailuresSkipTheMerge) {
  struct Case {
    const char *what;
    Refuser::Mode mode;
    bool task0runs;
  };
  const Case cases[] = {
      {"set-up cannot allocate", Refuser::ALL, false},
      {"tasks in the pool cannot allocate", Refuser::OFFTHREAD, true},
      {"tasks cannot be submitted", Refuser::SUBMIT, true},
  };
  ASSERT_EQ(TVKsetintparam(henv, "Threads", 3), 0);
  alloc.mode = Refuser::RECORD;
  void *probe = tvk::envcalloc(env, 1, sizeof(tvk::ThreadTask));
  alloc.mode = Refuser::NONE;
  tvk::envfree(env, probe);
  Blocks b(5000);
  int nc = static_cast<int>(b.m.cands.size());
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // a first run starts the pool's workers and shows task 0's slice
    make(b.m);
    std::vector<int> cands = b.m.cands;
    tvk::ProbeRun *r = nullptr;
    int stop = 0;
    ASSERT_EQ(tvk::gubproberun(&pm, ctx, cands.data(), b.m.weights.data(), nc, nullptr, &r, &stop), 0);
    ASSERT_EQ(r->ntasks, 3);
    std::vector<char> inslice0(b.m.vt.size(), 0);
    for (int k = 0; k < r->tasks[0].ncands; k++) inslice0[b.m.cands[k]] = 1;
    tvk::freegubproberun(env, &r);
    tvk::freeprobecontext(env, &ctx);
    long live = alloc.live;
    make(b.m);
    cands = b.m.cands;
    alloc.mode = c.mode;
    int rc = tvk::gubproberun(&pm, ctx, cands.data(), b.m.weights.data(), nc, nullptr, &r, &stop);
    alloc.mode = Refuser::NONE;
    EXPECT_EQ(rc, 10001);
    int kept = 0, other = 0;
    for (size_t k = 0; k < b.fixed.size(); k++) {
      int x = b.fixed[k];
      bool found = c.task0runs && inslice0[x];
      ASSERT_EQ(ctx->ub[x], found ? 0 : 1) << x;
      (found ? kept : other)++;
    }
    EXPECT_GT(other, 0);
    if (c.task0runs) {
      EXPECT_GT(kept, 0);
    }
    tvk::freegubproberun(env, &r);
    tvk::freeprobecontext(env, &ctx);
    EXPECT_EQ(alloc.live, live);
  }
}

// An interrupt raised as the pool's tasks start stops each of them at its
// next limit check: the run waits for every task, reports the interrupt,
// skips the merge and frees what the tasks held.
TEST_F(ProbeParThreads, InterruptWhileTasksProbeJoinsEveryTask) {
  ASSERT_EQ(TVKsetintparam(henv, "Threads", 4), 0);
  Blocks b(100000);
  std::vector<int> cands = b.m.cands;
  int nc = static_cast<int>(cands.size());
  tvk::ProbeRun *r = nullptr;
  int stop = 0;
  // an uninterrupted run first, which also starts the pool's workers
  make(b.m);
  ASSERT_EQ(tvk::gubproberun(&pm, ctx, cands.data(), b.m.weights.data(), nc, nullptr, &r, &stop), 0);
  ASSERT_EQ(r->ntasks, 4);
  tvk::freegubproberun(env, &r);
  tvk::freeprobecontext(env, &ctx);
  long live = alloc.live;
  make(b.m);
  cands = b.m.cands;
  alloc.interrupted = env;
  alloc.mode = Refuser::INTERRUPT;
  int rc = tvk::gubproberun(&pm, ctx, cands.data(), b.m.weights.data(), nc, nullptr, &r, &stop);
  alloc.mode = Refuser::NONE;
  EXPECT_EQ(rc, tvk::STATUS_INTERRUPTED);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->ntasks, 4);
  std::vector<char> fixable(b.m.vt.size(), 0);
  for (int x : b.fixed) fixable[x] = 1;
  for (int i = 0; i < r->ntasks; i++) {
    SCOPED_TRACE(i);
    const tvk::ProbeTask &t = r->tasks[i];
    if (i > 0) {
      EXPECT_TRUE(t.done.load());
    }
    // every task stopped before the end of its slice
    int inslice = 0;
    for (int k = 0; k < t.ncands; k++) inslice += fixable[t.cands[k]];
    EXPECT_GT(inslice, 0);
    EXPECT_LT(t.context->nbinfix, inslice);
  }
  // no merge: nothing a pool task fixed reached the main context
  int merged = 0;
  for (int k = r->tasks[1].cands - cands.data(); k < nc; k++)
    if (fixable[cands[k]] && ctx->ub[cands[k]] == 0) merged++;
  EXPECT_EQ(merged, 0);
  tvk::freegubproberun(env, &r);
  tvk::freeprobecontext(env, &ctx);
  EXPECT_EQ(alloc.live, live);
  tvk::resetterminate(env);
}

}  // namespace
