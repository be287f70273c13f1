// The normal-equations graph built from a model's matrix, and the ordering
// driver with its trial orderings, on hand-made and public models.
#include <cmath>
#include <filesystem>
#include <numeric>
#include <string>

#include "barrier/barfactor.h"
#include "barrier/barwork.h"
#include "barrier/ordering.h"
#include "barrier/symbolic.h"
#include "model/pdata.h"
#include "orderfixture.h"
#include "runtime/malloc.h"

using namespace ordertest;

namespace {

// Column-wise matrix of a model built through the API.
struct Columns {
  int m = 0;
  std::vector<std::vector<int>> rows;  // per column
};

TVKmodel *loadcolumns(TVKenv *h, const Columns &c) {
  int n = static_cast<int>(c.rows.size());
  std::vector<int> beg, len, ind;
  std::vector<double> val, obj(n, 1.0), rhs(c.m, 1.0);
  std::vector<char> sense(c.m, '=');
  for (const auto &col : c.rows) {
    beg.push_back(static_cast<int>(ind.size()));
    len.push_back(static_cast<int>(col.size()));
    for (int r : col) {
      ind.push_back(r);
      val.push_back(1.0);
    }
  }
  TVKmodel *m = nullptr;
  int rc = TVKloadmodel(h, &m, "g", n, c.m, 1, 0.0, obj.data(), sense.data(), rhs.data(), beg.data(), len.data(),
                        ind.data(), val.data(), nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(rc, 0);
  return m;
}

// The barrier's record as far as the graph needs it.
struct Work {
  tvk::BarrierWork w{};
  std::vector<int> densecol, denselist;
  Work(const tvk::ProblemData *pd, const std::vector<int> &dense) {
    w.rows = w.baserows = pd->numconstrs;
    w.cols = pd->numvars;
    w.densesep = -1;
    densecol.assign(pd->numvars, -1);
    for (int j : dense) {
      densecol[j] = static_cast<int>(denselist.size());
      denselist.push_back(j);
    }
    w.ndense = static_cast<int>(denselist.size());
    w.densecol = densecol.data();
    w.denselist = denselist.empty() ? nullptr : denselist.data();
  }
};

// A*A' by brute force over the columns, with dense columns as extra vertices.
std::vector<std::set<int>> referencegraph(const tvk::ProblemData *pd, const std::vector<int> &densecol) {
  int m = pd->numconstrs;
  int k = 0;
  for (int d : densecol) k += d >= 0;
  std::vector<std::set<int>> adj(m + k);
  for (int j = 0; j < pd->numvars; j++) {
    std::vector<int> r(pd->vind + pd->vbeg[j], pd->vind + pd->vbeg[j] + pd->vlen[j]);
    if (densecol[j] >= 0) {
      for (int a : r) {
        adj[a].insert(m + densecol[j]);
        adj[m + densecol[j]].insert(a);
      }
      continue;
    }
    for (int a : r)
      for (int b : r)
        if (a != b) adj[a].insert(b);
  }
  return adj;
}

void expectgraph(const tvk::BarrierWork &w, const std::vector<std::set<int>> &ref) {
  ASSERT_EQ(w.nepdim, static_cast<int>(ref.size()));
  int64_t total = 0;
  for (int v = 0; v < w.nepdim; v++) {
    std::vector<int> got(w.nepindices + w.nepbegins[v], w.nepindices + w.nepbegins[v + 1]);
    std::vector<int> want(ref[v].begin(), ref[v].end());
    EXPECT_EQ(got, want) << "vertex " << v;
    total += static_cast<int64_t>(want.size());
  }
  EXPECT_EQ(w.nepnz, total);
}

std::string netlib(const char *name) { return std::string(TVK_SHARED_DATA) + "/netlib/" + name + ".mps.gz"; }

struct Ordered {
  std::vector<int> perm;
  int64_t nz = 0;
  double ops = 0;
  int rc = 0;
  int status = 0;
};

}  // namespace

struct OrderDrv : OrderEnv {
  std::vector<TVKmodel *> models;
  void TearDown() override {
    for (TVKmodel *m : models) TVKfreemodel(m);
    OrderEnv::TearDown();
  }
  tvk::Model *read(const char *name) {
    TVKmodel *m = nullptr;
    EXPECT_EQ(TVKreadmodel(h, netlib(name).c_str(), &m), 0) << name;
    models.push_back(m);
    tvk::Model *mm = reinterpret_cast<tvk::Model *>(m);
    if (mm) mm->status = 1;
    return mm;
  }
  tvk::Model *load(const Columns &c) {
    TVKmodel *m = loadcolumns(h, c);
    models.push_back(m);
    EXPECT_EQ(TVKupdatemodel(m), 0);
    tvk::Model *mm = reinterpret_cast<tvk::Model *>(m);
    mm->status = 1;
    return mm;
  }
  // Orders the model's normal equations with the given threads.
  Ordered order(tvk::Model *mm, Work &w, int threads) {
    Ordered o;
    tvk::WorkCounter counter;
    tvk::workcounterinit(&counter, 1);
    EXPECT_EQ(tvk::buildnormalgraph(mm, &w.w, &counter), 0);
    tvk::BarrierFactor f{};
    f.n = w.w.nepdim;
    f.nthreads = threads;
    tvk::WorkTimer timer;
    tvk::worktimerinit(&timer, 1);
    o.rc = tvk::computeordering(mm, &w.w, &f, 1, &o.nz, &o.ops, &timer, &counter);
    o.status = mm->status;
    if (f.perm) o.perm.assign(f.perm, f.perm + f.n);
    tvk::envfreep(mm->env, &f.perm);
    return o;
  }
};

// Expansion, scanning and full lists all give the brute-force A*A'.
TEST_F(OrderDrv, NormalGraphMatchesBruteForceProduct) {
  // Rows 0..9 share thirty columns (expansion stops early and scans),
  // rows 10..19 are chained in pairs, column 40 joins row 20 to all rows.
  Columns heavy;
  heavy.m = 21;
  for (int j = 0; j < 30; j++) {
    heavy.rows.emplace_back();
    for (int r = 0; r < 10; r++) heavy.rows.back().push_back(r);
  }
  for (int r = 10; r < 19; r++) heavy.rows.push_back({r, r + 1});
  heavy.rows.push_back({9, 10});
  std::vector<int> all;
  for (int r = 0; r < 21; r++) all.push_back(r);
  heavy.rows.push_back(all);
  // A random sparse matrix.
  Columns sparse;
  sparse.m = 60;
  std::mt19937 gen(3);
  for (int j = 0; j < 90; j++) {
    std::set<int> r;
    int len = 1 + static_cast<int>(gen() % 4);
    while (static_cast<int>(r.size()) < len) r.insert(static_cast<int>(gen() % 60));
    sparse.rows.emplace_back(r.begin(), r.end());
  }
  struct Case {
    Columns *c;
    std::vector<int> dense;
  } cases[] = {{&heavy, {}}, {&heavy, {40}}, {&sparse, {}}, {&sparse, {5, 17}}};
  for (auto &c : cases) {
    tvk::Model *mm = load(*c.c);
    Work w(mm->pdata, c.dense);
    ASSERT_EQ(tvk::buildnormalgraph(mm, &w.w, nullptr), 0);
    expectgraph(w.w, referencegraph(mm->pdata, w.densecol));
    tvk::freenormalgraph(env, &w.w);
    EXPECT_EQ(w.w.nepbegins, nullptr);
  }
}

// On a public LP the graph is A*A' and the chosen ordering is a permutation
// whose sizes are those of a brute-force elimination, with any thread count.
TEST_F(OrderDrv, NetlibOrderingIsAPermutationWithExactSizes) {
  if (!std::filesystem::exists(std::string(TVK_SHARED_DATA) + "/netlib")) GTEST_SKIP() << "public instances not found";
  tvk::Model *mm = read("25fv47");
  ASSERT_NE(mm, nullptr);
  mm->env->BarOrder = 1;
  for (int threads : {1, 4}) {
    Work w(mm->pdata, {});
    Ordered o = order(mm, w, threads);
    ASSERT_EQ(o.rc, 0);
    ASSERT_EQ(o.status, 1);
    ASSERT_TRUE(ispermutation(o.perm));
    auto ref = referencegraph(mm->pdata, w.densecol);
    expectgraph(w.w, ref);
    Pattern p;
    p.n = w.w.nepdim;
    p.beg.assign(w.w.nepbegins, w.w.nepbegins + p.n + 1);
    p.ind.assign(w.w.nepindices, w.w.nepindices + w.w.nepnz);
    std::vector<int64_t> counts = bruteforcecounts(p, o.perm);
    double sq = 0;
    for (int64_t x : counts) sq += static_cast<double>(x) * x;
    EXPECT_EQ(o.nz, std::accumulate(counts.begin(), counts.end(), int64_t{0})) << threads;
    EXPECT_EQ(o.ops, sq) << threads;
    tvk::freenormalgraph(env, &w.w);
  }
}

namespace {

// The factor of a caller's pattern, as the Q and KKT services hand it in.
Ordered orderpattern(tvk::Model *mm, const Pattern &p, int threads) {
  Ordered o;
  tvk::BarrierFactor f{};
  f.n = p.n;
  f.nthreads = threads;
  f.mode = 1;
  f.matbeg = const_cast<int64_t *>(p.beg.data());
  f.matind = const_cast<int *>(p.ind.data());
  o.rc = tvk::computeordering(mm, nullptr, &f, 0, &o.nz, &o.ops, nullptr, nullptr);
  o.status = mm->status;
  if (f.perm) o.perm.assign(f.perm, f.perm + f.n);
  tvk::envfreep(mm->env, &f.perm);
  return o;
}

}  // namespace

// Seed reaches only the trial orders: without trials two Seeds give the
// first ordering; with trials the order repeats for a Seed and a thread
// count, Seeds can differ, and a trial never makes the order worse.
TEST_F(OrderDrv, SeedChangesOnlyTheTrialOrders) {
  Pattern g = grid(60);
  tvk::Env *e = model->env;
  auto run = [&](int barorder, int seed, int threads) {
    e->BarOrder = barorder;
    e->Seed = seed;
    model->randstate = 77;
    return orderpattern(model, g, threads);
  };
  Ordered first3 = run(0, 3, 1), first5 = run(0, 5, 1);
  ASSERT_EQ(first3.rc, 0);
  ASSERT_TRUE(ispermutation(first3.perm));
  EXPECT_EQ(first3.perm, first5.perm);
  Ordered t3 = run(1, 3, 2), t3again = run(1, 3, 2), t5 = run(1, 5, 2), t9 = run(1, 9, 2);
  ASSERT_EQ(t3.rc, 0);
  ASSERT_TRUE(ispermutation(t3.perm));
  EXPECT_EQ(t3.perm, t3again.perm);
  EXPECT_LE(t3.ops, first3.ops);
  EXPECT_TRUE(t3.perm != t5.perm || t3.perm != t9.perm);
  for (const Ordered *o : {&t3, &t5, &t9}) {
    int64_t nz;
    double ops;
    ASSERT_EQ(tvk::factorcolcounts(env, g.n, g.beg.data(), g.ind.data(), o->perm.data(), &nz, &ops), 0);
    EXPECT_EQ(nz, o->nz);
    EXPECT_EQ(ops, o->ops);
  }
}

// A model with one column in every row: the full graph comes without any
// scan, and setting that column aside leaves a graph without edges.
TEST_F(OrderDrv, OneColumnThroughEveryRow) {
  Columns c;
  c.m = 1200;
  std::vector<int> all(c.m);
  std::iota(all.begin(), all.end(), 0);
  c.rows.push_back(all);
  for (int r = 0; r + 1 < c.m; r += 2) c.rows.push_back({r, r + 1});
  tvk::Model *mm = load(c);
  Work full(mm->pdata, {});
  ASSERT_EQ(tvk::buildnormalgraph(mm, &full.w, nullptr), 0);
  EXPECT_EQ(full.w.nepnz, static_cast<int64_t>(c.m) * (c.m - 1));
  for (int v = 0; v < c.m; v++) EXPECT_EQ(full.w.nepbegins[v + 1] - full.w.nepbegins[v], c.m - 1);
  tvk::freenormalgraph(env, &full.w);
  Work aside(mm->pdata, {0});
  Ordered o = order(mm, aside, 1);
  ASSERT_EQ(o.rc, 0);
  ASSERT_TRUE(ispermutation(o.perm));
  // Pairs of rows plus the dense vertex joined to all: the dense vertex
  // comes last and L has no fill at all.
  EXPECT_EQ(o.perm[c.m], c.m);
  EXPECT_EQ(o.nz, static_cast<int64_t>(c.m + 1) + c.m / 2 + c.m);
  tvk::freenormalgraph(env, &aside.w);
}

// With dense columns set aside the normal equations of fit2p, dense as a
// whole (3000 rows), factor into a small L.
TEST_F(OrderDrv, DenseColumnsSetAsideKeepFit2pSparse) {
  if (!std::filesystem::exists(std::string(TVK_SHARED_DATA) + "/netlib")) GTEST_SKIP() << "public instances not found";
  tvk::Model *mm = read("fit2p");
  ASSERT_NE(mm, nullptr);
  const tvk::ProblemData *pd = mm->pdata;
  std::vector<int> dense;
  double limit = 10.0 * std::sqrt(static_cast<double>(pd->numconstrs));
  for (int j = 0; j < pd->numvars; j++)
    if (pd->vlen[j] > limit) dense.push_back(j);
  ASSERT_GT(dense.size(), 0u);
  Work w(mm->pdata, dense);
  Ordered o = order(mm, w, 4);
  ASSERT_EQ(o.rc, 0);
  ASSERT_TRUE(ispermutation(o.perm));
  EXPECT_LT(o.nz, 450000);
  tvk::freenormalgraph(env, &w.w);
}

// A factor beyond the barrier's memory limit stops with status 17.
TEST_F(OrderDrv, MemoryLimitStopsTheOrdering) {
  if (!std::filesystem::exists(std::string(TVK_SHARED_DATA) + "/netlib")) GTEST_SKIP() << "public instances not found";
  tvk::Model *mm = read("afiro");
  ASSERT_NE(mm, nullptr);
  mm->env->TORV_PAR_BARMEMLIMIT = 1e-9;  // one byte
  Work w(mm->pdata, {});
  tvk::WorkCounter counter;
  tvk::workcounterinit(&counter, 1);
  ASSERT_EQ(tvk::buildnormalgraph(mm, &w.w, &counter), 0);
  EXPECT_EQ(mm->status, 17);
  tvk::freenormalgraph(env, &w.w);
  mm->env->TORV_PAR_BARMEMLIMIT = 1e100;
}

// A work limit met during the ordering ends it with the limit's status and
// no error, in the first ordering and in the trials alike.
TEST_F(OrderDrv, WorkLimitEndsTheOrderingWithItsStatus) {
  Pattern g = grid(40);
  for (int barorder : {0, 1}) {
    model->env->BarOrder = barorder;
    model->env->WorkLimit = 1e-6;  // 1000 raw units
    model->status = 1;
    Ordered o = orderpattern(model, g, 3);
    EXPECT_EQ(o.rc, 0);
    EXPECT_EQ(o.status, 16) << "BarOrder " << barorder;
  }
  model->env->WorkLimit = 1e100;
  model->status = 1;
  Ordered o = orderpattern(model, g, 3);
  EXPECT_EQ(o.status, 1);
  EXPECT_TRUE(ispermutation(o.perm));
}

// The augmented-graph trial measures the graph of columns joined to their
// rows and rows to their columns (no cones), here rebuilt by hand.
TEST_F(OrderDrv, AugmentedGraphTrialMeasuresColumnsAndRows) {
  if (!std::filesystem::exists(std::string(TVK_SHARED_DATA) + "/netlib")) GTEST_SKIP() << "public instances not found";
  tvk::Model *mm = read("sc50a");
  ASSERT_NE(mm, nullptr);
  const tvk::ProblemData *pd = mm->pdata;
  int C = pd->numvars, m = pd->numconstrs;
  std::vector<std::vector<int>> rowcols(m);
  for (int j = 0; j < C; j++)
    for (int64_t q = pd->vbeg[j]; q < pd->vbeg[j] + pd->vlen[j]; q++) rowcols[pd->vind[q]].push_back(j);
  Pattern p;
  p.n = C + m;
  p.beg.push_back(0);
  for (int j = 0; j < C; j++) {
    for (int64_t q = pd->vbeg[j]; q < pd->vbeg[j] + pd->vlen[j]; q++) p.ind.push_back(C + pd->vind[q]);
    p.beg.push_back(static_cast<int64_t>(p.ind.size()));
  }
  for (int i = 0; i < m; i++) {
    for (int j : rowcols[i]) p.ind.push_back(j);
    p.beg.push_back(static_cast<int64_t>(p.ind.size()));
  }
  Work w(pd, {});
  ASSERT_EQ(tvk::buildnormalgraph(mm, &w.w, nullptr), 0);
  tvk::BarrierFactor f{};
  f.n = w.w.nepdim;
  std::vector<int> order(f.n);
  int64_t nz = 0, refnz = 0;
  double ops = 0, refops = 0;
  tvk::RandState ra{21}, rb{21};
  ASSERT_EQ(tvk::dissectorder(mm, &w.w, &f, 2, &ra, order.data(), &nz, &ops, 1e100, nullptr, 1, 0, nullptr, nullptr),
            0);
  std::vector<int> pos(p.n);
  ASSERT_EQ(tvk::dissectpattern(env, mm, p.n, p.n, p.beg.data(), p.ind.data(), 2, &rb, pos.data(), &refnz, &refops,
                                1e100, nullptr, 1, 0, nullptr, nullptr),
            0);
  ASSERT_TRUE(ispermutation(pos));
  std::vector<int64_t> counts = bruteforcecounts(p, pos);
  EXPECT_EQ(refnz, std::accumulate(counts.begin(), counts.end(), int64_t{0}));
  EXPECT_EQ(nz, refnz);
  EXPECT_EQ(ops, refops);
  tvk::freenormalgraph(env, &w.w);
}

namespace {

// Rows joined by a column, or by two columns of one cone.
std::vector<std::set<int>> conegraph(const tvk::ProblemData *pd, const tvk::BarrierWork *w) {
  int m = pd->numconstrs;
  std::vector<std::set<int>> adj(m);
  auto clique = [&](int first, int end) {
    std::set<int> rows;
    for (int j = first; j < end; j++)
      for (int64_t q = pd->vbeg[j]; q < pd->vbeg[j] + pd->vlen[j]; q++) rows.insert(pd->vind[q]);
    for (int a : rows)
      for (int b : rows)
        if (a != b) adj[a].insert(b);
  };
  for (int j = 0; j < pd->numvars; j++) clique(j, j + 1);
  for (int c = 0; c < w->ncones; c++) clique(w->conebeg[c], w->conebeg[c + 1]);
  return adj;
}

}  // namespace

// Through the barrier's own records: rows coupled through a cone are
// neighbours, and the symbolic factorisation's column counts of the chosen
// order give the nonzeros and operations the ordering reported.
TEST_F(OrderDrv, ConeCouplingsAndTheSymbolicFactorAgree) {
  if (!std::filesystem::exists(std::string(TVK_SHARED_DATA) + "/netlib")) GTEST_SKIP() << "public instances not found";
  TVKmodel *m = nullptr;
  ASSERT_EQ(TVKnewmodel(h, &m, "c", 8, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  models.push_back(m);
  // Rows r0 = x0 + x5, r1 = x1 + x6, r2 = x2 + x7, r3 = x6 + x7, r4 = x3,
  // r5 = x4 + x7; cones (x0, x1) and (x2, x3, x4).
  std::vector<std::vector<int>> rows = {{0, 5}, {1, 6}, {2, 7}, {6, 7}, {3}, {4, 7}};
  for (auto &r : rows) {
    std::vector<double> one(r.size(), 1.0);
    ASSERT_EQ(TVKaddconstr(m, static_cast<int>(r.size()), r.data(), one.data(), '=', 1, nullptr), 0);
  }
  int c0[] = {0, 1}, c1[] = {2, 3, 4};
  ASSERT_EQ(TVKaddcone(m, 2, c0), 0);
  ASSERT_EQ(TVKaddcone(m, 3, c1), 0);
  ASSERT_EQ(TVKupdatemodel(m), 0);
  ASSERT_EQ(TVKsetintparam(TVKgetenv(m), "ScaleFlag", 0), 0);
  tvk::Model *mm = reinterpret_cast<tvk::Model *>(m);
  mm->status = 1;
  tvk::Model *lp = read("25fv47");
  ASSERT_NE(lp, nullptr);
  for (tvk::Model *M : {mm, lp}) {
    tvk::BarrierWork *w = nullptr;
    ASSERT_EQ(tvk::newbarrierwork(M, &w), 0);
    ASSERT_EQ(tvk::buildnormalgraph(M, w, nullptr), 0);
    const tvk::ProblemData *pd = tvk::currentpdata(M);
    expectgraph(*w, conegraph(pd, w));
    tvk::BarrierFactor *f = nullptr;
    ASSERT_EQ(tvk::newbarrierfactor(M->env, 0, w->nepdim, &f), 0);
    f->nrows = w->baserows;
    f->nthreads = 2;
    int64_t nz = 0;
    double ops = 0;
    ASSERT_EQ(tvk::computeordering(M, w, f, 1, &nz, &ops, nullptr, nullptr), 0);
    ASSERT_TRUE(ispermutation(std::vector<int>(f->perm, f->perm + f->n)));
    std::vector<int> counts(f->n);
    ASSERT_EQ(tvk::eliminationcounts(M, w, f, counts.data(), nullptr), 0);
    EXPECT_EQ(std::accumulate(counts.begin(), counts.end(), int64_t{0}), nz);
    double sq = 0;
    for (int c : counts) sq += static_cast<double>(c) * c;
    EXPECT_EQ(sq, ops);
    // The supernodal structure holds at least the exact entries.
    ASSERT_EQ(tvk::symbolicfactor(M, w, f, nullptr), 0);
    EXPECT_GE(f->factornz, nz);
    tvk::freebarrierfactor(M->env, f);
    tvk::freenormalgraph(M->env, w);
    tvk::freebarrierwork(M->env, w);
  }
}

// A caller's pattern given as one triangle with its diagonal (as the Q and
// KKT services may hand it) is ordered as the symmetric pattern it stands for.
TEST_F(OrderDrv, OneTrianglePatternIsOrderedAsItsSymmetricGraph) {
  Pattern full = randomgraph(400, 1000, 12);
  Pattern lower;
  lower.n = full.n;
  lower.beg.push_back(0);
  for (int v = 0; v < full.n; v++) {
    lower.ind.push_back(v);
    for (int64_t q = full.beg[v]; q < full.beg[v + 1]; q++)
      if (full.ind[q] > v) lower.ind.push_back(full.ind[q]);
    lower.beg.push_back(static_cast<int64_t>(lower.ind.size()));
  }
  for (int barorder : {0, 1}) {
    model->env->BarOrder = barorder;
    Ordered o = orderpattern(model, lower, 2);
    ASSERT_EQ(o.rc, 0);
    ASSERT_TRUE(ispermutation(o.perm));
    std::vector<int64_t> counts = bruteforcecounts(full, o.perm);
    EXPECT_EQ(o.nz, std::accumulate(counts.begin(), counts.end(), int64_t{0})) << "BarOrder " << barorder;
  }
}
