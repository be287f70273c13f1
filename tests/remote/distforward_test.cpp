// The search-state transfer of distributed MIP between a client and the
// loopback worker: open nodes, MIP statistics, pseudo-costs, cuts, presolve
// records, a pool solution and core counts, each checked on the worker's
// own search.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "../mipsets/markshare.h"
#include "env/env.h"
#include "mip/mipwork.h"
#include "mip/restart.h"
#include "mipsets/flatpresolve.h"
#include "mipsets/mipsets.h"
#include "mipsets/nodeset.h"
#include "model/model.h"
#include "node/pcost.h"
#include "presolve/presolve.h"
#include "remote/remotedist.h"
#include "remotefixture.h"
#include "runtime/malloc.h"

using namespace tvk;

namespace {

// Drives the same server-side model through two handles: the client's handle, whose calls travel
// to the loopback server, and the worker's own handle, which the test reaches directly because the
// server runs in this process. The fixture writes a small market-share model to a temporary file,
// has the client read it, and runs a node-limited search on the worker's handle. The tests then
// send or fetch search state through the client and compare it with what the worker's handle or
// its internal records show. The optimum found by enumeration gives a reference that does not
// depend on the solver.
constexpr int M = 3, N = 16;
constexpr uint32_t SEED = 3;

// The smallest objective of the market-share model by enumeration.
double bruteforce() {
  auto a = marksharecoefs(M, N, SEED);
  std::vector<int> b(M, 0), act(M, 0), x(N, 0);
  for (int i = 0; i < M; i++) {
    for (int v : a[i]) b[i] += v;
    // The enumeration matches the solver only while markshare uses this same target, half of the
    // row sum rounded down.
    b[i] /= 2;
  }
  long best = 1L << 40;
  // Visits all 65536 binary points in Gray code order, so that each step flips one variable and
  // needs only M additions. The flipped index is the lowest set bit of k: k = 1, 2, 3, 4 flips 0,
  // 1, 0, 2. The start k = 0 is the all-zero point and flips nothing, as the trailing zero count
  // of 0 is undefined.
  for (uint64_t k = 0; k < (uint64_t{1} << N); k++) {
    if (k > 0) {
      int j = __builtin_ctzll(k);
      // The sign has to be read before the flip below: a variable now at 1 is about to leave, so
      // its column is subtracted.
      int d = x[j] ? -1 : 1;
      x[j] ^= 1;
      for (int i = 0; i < M; i++) act[i] += d * a[i][j];
    }
    long z = 0;
    for (int i = 0; i < M; i++) z += std::labs(act[i] - b[i]);
    best = std::min(best, z);
  }
  return static_cast<double>(best);
}

Model *in(TVKmodel *h) { return reinterpret_cast<Model *>(h); }

class DistForward : public RemoteModels {
 protected:
  void SetUp() override {
    RemoteModels::SetUp();
    ASSERT_EQ(TVKemptyenv(&local), 0);
    ASSERT_EQ(TVKsetintparam(local, "OutputFlag", 0), 0);
    ASSERT_EQ(TVKsetintparam(local, "Threads", 1), 0);
    ASSERT_EQ(TVKstartenv(local), 0);
    ASSERT_EQ(markshare(local, M, N, SEED, &source), 0);
    // mkdtemp replaces the trailing X characters in place, so this must be a writable array and
    // the path is copied only after the call.
    char tmpl[] = "/tmp/tvkdistfwdXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    file = dir + "/markshare.mps";
    ASSERT_EQ(TVKwrite(source, file.c_str()), 0);
  }
  // Models go before the environment they were built in, and the file before its directory,
  // because rmdir removes only an empty one.
  void TearDown() override {
    for (TVKmodel *m : locals) TVKfreemodel(m);
    TVKfreemodel(source);
    TVKfreeenv(local);
    std::remove(file.c_str());
    rmdir(dir.c_str());
    RemoteModels::TearDown();
  }
  // The model on the worker, and the worker's copy searched up to the node
  // limit on the worker's side (no request is in flight meanwhile).
  TVKmodel *remotesearch(double nodelimit) {
    // This method returns a value, so it can use EXPECT but not ASSERT, which returns nothing.
    // Failed steps therefore do not stop the test, and callers must check worker for null before
    // they use it.
    TVKmodel *m = nullptr;
    EXPECT_EQ(connect(), 0);
    EXPECT_EQ(TVKreadmodel(env, file.c_str(), &m), 0) << TVKgeterrormsg(env);
    keep(m);
    worker = workermodel(1);
    EXPECT_NE(worker, nullptr);
    if (!worker) return m;
    // The node limit and the optimize go to the worker's handle alone; the client's handle gets no
    // optimize call and learns of the search only through the transfers under test.
    TVKenv *we = TVKgetenv(worker);
    EXPECT_EQ(TVKsetintparam(we, "OutputFlag", 0), 0);
    EXPECT_EQ(TVKsetintparam(we, "Threads", 1), 0);
    EXPECT_EQ(TVKsetdblparam(we, "NodeLimit", nodelimit), 0);
    EXPECT_EQ(TVKoptimize(worker), 0);
    return m;
  }
  TVKmodel *localcopy() {
    TVKmodel *m = nullptr;
    // Built with the same M, N and SEED as the source, so columns keep the same positions as in
    // the model read from the file. The pool solution test relies on this when it hands over a
    // plain vector.
    EXPECT_EQ(markshare(local, M, N, SEED, &m), 0);
    locals.push_back(m);
    return m;
  }
  static uint64_t openbelow(TVKmodel *m, double x) {
    uint64_t c = 0;
    // Callers pass the worker's handle, which makes this count independent of the client's
    // transfer code. A threshold of 1e100 lets every open node count.
    EXPECT_EQ(countopennodesbelow(in(m), &c, x), 0);
    return c;
  }

  TVKenv *local = nullptr;
  // The worker pointer is borrowed from the server and must not be freed here; source belongs to
  // the fixture.
  TVKmodel *source = nullptr, *worker = nullptr;
  std::vector<TVKmodel *> locals;
  std::string dir, file;
};

TEST_F(DistForward, OpenNodesTakenFromTheWorkerFinishALocalSearch) {
  TVKmodel *m = remotesearch(60);
  ASSERT_NE(worker, nullptr);
  const uint64_t open = openbelow(worker, 1e100);
  // More than five nodes are needed, because the next step takes five and some must remain.
  ASSERT_GT(open, 5u);
  uint64_t seen = 0;
  ASSERT_EQ(countopennodesbelow(in(m), &seen, 1e100), 0);
  EXPECT_EQ(seen, open);

  // Five nodes out and back: the worker's count follows.
  int count = 5;
  uint64_t length = 0;
  void *buffer = nullptr;
  double bound = 0;
  // count goes in as the number wanted and comes back as the number taken. The buffer is allocated
  // by the call and belongs to the caller.
  ASSERT_EQ(takeopennodes(in(m), &count, &length, &buffer, &bound), 0) << TVKgeterrormsg(env);
  EXPECT_EQ(count, 5);
  EXPECT_GT(length, 0u);
  EXPECT_EQ(openbelow(worker, 1e100), open - 5);
  ASSERT_EQ(addflatnodes(in(m), length, buffer), 0);
  EXPECT_EQ(openbelow(worker, 1e100), open);
  // addflatnodes leaves the buffer with the caller, and the next take overwrites the pointer, so
  // it is freed here.
  envfree(in(m)->env, buffer);

  // Every node out: a local search that only built its root and dropped its
  // own nodes finishes at the optimum with them.
  count = 1 << 30;
  ASSERT_EQ(takeopennodes(in(m), &count, &length, &buffer, &bound), 0);
  EXPECT_EQ(static_cast<uint64_t>(count), open);
  // The model is minimised, so a lower bound over the open nodes may not exceed the optimum.
  EXPECT_LE(bound, bruteforce() + 1e-9);
  EXPECT_EQ(openbelow(worker, 1e100), 0u);
  TVKmodel *b = localcopy();
  // With a node limit of 0 the search stops after the root but keeps its state. Its own nodes are
  // then discarded, so the resumed search has only the transferred ones to work on. The limit must
  // be lifted before the second optimize, or that would stop at once too.
  ASSERT_EQ(TVKsetdblparam(TVKgetenv(b), "NodeLimit", 0), 0);
  ASSERT_EQ(TVKoptimize(b), 0);
  ASSERT_EQ(discardopennodes(in(b)), 0);
  ASSERT_EQ(addflatnodes(in(b), length, buffer), 0);
  // The buffer came from the take on m, so it goes back to that environment although b used it.
  envfree(in(m)->env, buffer);
  ASSERT_EQ(TVKsetdblparam(TVKgetenv(b), "NodeLimit", 1e100), 0);
  ASSERT_EQ(TVKoptimize(b), 0);
  double obj = 0;
  ASSERT_EQ(TVKgetdblattr(b, "ObjVal", &obj), 0);
  EXPECT_NEAR(obj, bruteforce(), 1e-6);

  // Dropping the nodes on the worker through the client empties its set.
  ASSERT_EQ(addflatnodes(in(m), 0, nullptr), 0);
  ASSERT_EQ(discardopennodes(in(m)), 0);
  EXPECT_EQ(openbelow(worker, 1e100), 0u);
}

TEST_F(DistForward, SearchStatisticsReadAndWrittenOnTheWorker) {
  TVKmodel *m = remotesearch(40);
  ASSERT_NE(worker, nullptr);
  int cols[2], cuts[2], vb[2];
  double d[2][11], work[2][23];
  for (int k = 0; k < 2; k++) {
    // In these arrays, index 0 holds what the client fetched and index 1 what the worker reads
    // itself. Slot 4 of d is the node count.
    Model *src = k == 0 ? in(m) : in(worker);
    ASSERT_EQ(getmipprogress(src, &cols[k], &d[k][0], &d[k][1], &d[k][2], &d[k][3], &d[k][4], &d[k][5], &cuts[k],
                             &d[k][6], &d[k][7], &d[k][8], &vb[k], &d[k][9], &d[k][10], work[k]),
              0);
  }
  double nodes = 0;
  ASSERT_EQ(TVKgetdblattr(worker, "NodeCount", &nodes), 0);
  EXPECT_EQ(d[0][4], nodes);
  EXPECT_EQ(cols[0], cols[1]);
  EXPECT_EQ(cuts[0], cuts[1]);
  EXPECT_EQ(vb[0], vb[1]);
  for (int j = 0; j < 11; j++) EXPECT_EQ(d[0][j], d[1][j]) << "value " << j;
  for (int j = 0; j < 23; j++) EXPECT_EQ(work[0][j], work[1][j]) << "meter " << j;

  double newwork[23];
  // Each slot gets its own value, 1000 up to 23000, so a shifted or swapped meter shows up.
  for (int j = 0; j < 23; j++) newwork[j] = 1000.0 * (j + 1);
  ASSERT_EQ(setmipprogress(in(m), newwork, 1234, 77, 5678), 0);
  // The values land in the worker's search record (the result attributes
  // follow at its next optimize).
  Model *wm = in(worker);
  // The search record hangs on the presolved model when there is one, otherwise on the model
  // itself. A record without a top is its own top.
  Model *carrier = wm->presolved ? wm->presolved : wm;
  ASSERT_NE(carrier->mipwork, nullptr);
  MipWork *top = carrier->mipwork->top ? carrier->mipwork->top : carrier->mipwork;
  EXPECT_EQ(mipnodes(top), 1234);
  EXPECT_EQ(top->incnodemark, 77);
  EXPECT_EQ(top->simplexiters, 5678);
  for (int j = 0; j < 23; j++) EXPECT_EQ(top->meters[j].work, newwork[j]) << "meter " << j;
}

TEST_F(DistForward, PseudoCostsAndCutsArriveAsSent) {
  TVKmodel *m = remotesearch(40);
  ASSERT_NE(worker, nullptr);
  int n = 0, rel = 0;
  double total = 0;
  int32_t *counts = nullptr;
  double *sums = nullptr;
  ASSERT_EQ(getpseudocosts(in(m), &n, &rel, &total, &counts, &sums), 0);
  int ln = 0, lrel = 0;
  double ltotal = 0;
  int32_t *lc = nullptr;
  double *ls = nullptr;
  ASSERT_EQ(getpseudocosts(in(worker), &ln, &lrel, &ltotal, &lc, &ls), 0);
  ASSERT_EQ(n, ln);
  EXPECT_GT(n, 0);
  EXPECT_EQ(rel, lrel);
  EXPECT_EQ(total, ltotal);
  // Both arrays hold two entries per counted column, hence 2 * n.
  for (int k = 0; k < 2 * n; k++) {
    EXPECT_EQ(counts[k], lc[k]);
    EXPECT_EQ(sums[k], ls[k]);
  }
  // These arrays were allocated in the worker's environment and must be freed there, not in the
  // client's.
  envfree(in(worker)->env, lc);
  envfree(in(worker)->env, ls);
  // Distinct values in every slot come back from the worker's search.
  for (int k = 0; k < 2 * n; k++) {
    counts[k] = 3 + k;
    // Multiples of a quarter are exact in binary, so the values can be compared for equality after
    // the round trip; k = 3 gives 1.75.
    sums[k] = 0.5 * k + 0.25;
  }
  ASSERT_EQ(setpseudocosts(in(m), n, 7, 42.5, counts, sums), 0);
  ASSERT_EQ(getpseudocosts(in(worker), &ln, &lrel, &ltotal, &lc, &ls), 0);
  EXPECT_EQ(lrel, 7);
  EXPECT_EQ(ltotal, 42.5);
  for (int k = 0; k < 2 * n; k++) {
    EXPECT_EQ(lc[k], 3 + k);
    EXPECT_EQ(ls[k], 0.5 * k + 0.25);
  }
  envfree(in(worker)->env, lc);
  envfree(in(worker)->env, ls);
  // A count that does not fit the worker's search is refused there.
  EXPECT_EQ(setpseudocosts(in(m), n + 1, 7, 0, counts, sums), TVK_ERROR_INVALID_ARGUMENT);
  envfree(in(m)->env, counts);
  envfree(in(m)->env, sums);

  // Two cuts into the worker model's store, and the pool read through the
  // client matches the worker's own read.
  const int32_t beg[3] = {0, 2, 3}, ind[3] = {6, 7, 8}, types[2] = {7, 2}, orig[2] = {1, 0};
  // Cut k owns the entries from beg[k] up to beg[k + 1], so the two cuts read 1.5 x6 - 2 x7 <= 3
  // and 4 x8 >= 1.
  const double val[3] = {1.5, -2, 4}, rhs[2] = {3, 1};
  const char sen[2] = {'<', '>'};
  ASSERT_EQ(setpoolcuts(in(m), 2, beg, ind, val, sen, rhs, types, orig, 0), 0);
  const ModelCutStore *s = in(worker)->cutstore;
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->count, 2);
  // One loop serves both arrays because two cuts have three begins, the closing one included, and
  // there are also three nonzeros. Other cuts would need separate loops.
  for (int k = 0; k < 3; k++) {
    EXPECT_EQ(s->begins[k], beg[k]);
    EXPECT_EQ(s->indices[k], ind[k]);
    EXPECT_EQ(s->values[k], val[k]);
  }
  for (int k = 0; k < 2; k++) {
    EXPECT_EQ(s->senses[k], sen[k]);
    EXPECT_EQ(s->rhs[k], rhs[k]);
    EXPECT_EQ(s->types[k], types[k]);
    EXPECT_EQ(s->origins[k], orig[k]);
  }
  int nc[2] = {0, 0};
  int32_t *b[2], *ix[2], *ty[2], *og[2];
  double *v[2], *r[2];
  char *se[2];
  for (int k = 0; k < 2; k++) {
    Model *src = k == 0 ? in(m) : in(worker);
    ASSERT_EQ(getpoolcuts(src->env, src, nullptr, 0, &nc[k], &b[k], &ix[k], &v[k], &se[k], &r[k], &ty[k], &og[k]), 0);
  }
  ASSERT_EQ(nc[0], nc[1]);
  for (int c = 0; c < nc[0]; c++) {
    EXPECT_EQ(b[0][c + 1], b[1][c + 1]);
    EXPECT_EQ(se[0][c], se[1][c]);
    EXPECT_EQ(r[0][c], r[1][c]);
    EXPECT_EQ(ty[0][c], ty[1][c]);
  }
  // The closing begin is the number of nonzeros. It is read even for an empty pool, so begins must
  // exist then as well.
  for (int t = 0; t < b[0][nc[0]]; t++) {
    EXPECT_EQ(ix[0][t], ix[1][t]);
    EXPECT_EQ(v[0][t], v[1][t]);
  }
  for (int k = 0; k < 2; k++) {
    Env *e = k == 0 ? in(m)->env : in(worker)->env;
    for (int32_t *p : {b[k], ix[k], ty[k], og[k]}) envfree(e, p);
    envfree(e, v[k]);
    envfree(e, r[k]);
    envfree(e, se[k]);
  }
}

TEST_F(DistForward, PresolveRecordsAndAPoolSolutionReachTheWorkersSearch) {
  TVKmodel *m = remotesearch(20);
  ASSERT_NE(worker, nullptr);
  int count[2] = {0, 0};
  PresolveRec **recs[2] = {nullptr, nullptr};
  ASSERT_EQ(copypresolvechain(in(m), &count[0], &recs[0]), 0);
  ASSERT_EQ(copypresolvechain(in(worker), &count[1], &recs[1]), 0);
  ASSERT_EQ(count[0], count[1]);
  for (int k = 0; k < count[0]; k++) {
    uint64_t len = presolverecsize(recs[0][k]);
    ASSERT_EQ(len, presolverecsize(recs[1][k]));
    // writepresolverec is given no length, so the buffer must be sized by presolverecsize first.
    std::vector<unsigned char> a(len), c(len);
    ASSERT_EQ(writepresolverec(recs[0][k], a.data()), 0);
    ASSERT_EQ(writepresolverec(recs[1][k], c.data()), 0);
    EXPECT_EQ(a, c) << "record " << k;
  }
  for (int j = 0; j < 2; j++) {
    Env *e = j == 0 ? in(m)->env : in(worker)->env;
    // The records are freed before the array that holds their pointers.
    for (int k = 0; k < count[j]; k++) freepresolverec(e, &recs[j][k]);
    envfree(e, recs[j]);
  }

  // The optimum of a local solve, given to the worker's search that
  // stopped early, becomes that search's incumbent.
  TVKmodel *full = localcopy();
  ASSERT_EQ(TVKoptimize(full), 0);
  // 22 values: 2 * M = 6 slacks come first, then the 16 binaries.
  std::vector<double> x(2 * M + N);
  ASSERT_EQ(TVKgetdblattrarray(full, "X", 0, 2 * M + N, x.data()), 0);
  Model *wm = in(worker);
  Model *carrier = wm->presolved ? wm->presolved : wm;
  ASSERT_NE(carrier->mipwork, nullptr);
  MipWork *top = carrier->mipwork->top ? carrier->mipwork->top : carrier->mipwork;
  // A search stopped after 20 nodes may already hold a solution. It must be clearly worse than the
  // optimum, or the check after the transfer would prove nothing.
  if (hasincumbent(top)) {
    ASSERT_GT(getincumbentobj(top), bruteforce() + 0.5);
  }
  // No length is passed, so x has to cover every column of the original model. The search may run
  // on the presolved model, so the objective is compared and not the vector.
  ASSERT_EQ(addpoolsoldist(in(m), x.data()), 0);
  ASSERT_TRUE(hasincumbent(top));
  EXPECT_NEAR(getincumbentobj(top), bruteforce(), 1e-6);
}

TEST_F(DistForward, CoreCountsAndAModelWithoutSearch) {
  ASSERT_EQ(connect(), 0);
  TVKmodel *m = nullptr;
  ASSERT_EQ(TVKreadmodel(env, file.c_str(), &m), 0);
  keep(m);
  TVKmodel *w = workermodel(1);
  ASSERT_NE(w, nullptr);
  Env *we = in(w)->env;
  int cores = 0, physical = 0;
  ASSERT_EQ(remotegetcorecounts(in(m), &cores, &physical), 0);
  EXPECT_EQ(cores, we->logicalcores);
  EXPECT_EQ(physical, we->physicalcores);
  // Two different values, so that swapped counts would be noticed when read back.
  ASSERT_EQ(remotesetcorecounts(in(m), 5, 3), 0);
  ASSERT_EQ(remotegetcorecounts(in(m), &cores, &physical), 0);
  EXPECT_EQ(cores, 5);
  EXPECT_EQ(physical, 3);
  // Nothing searched yet: each transfer answers the worker's 10005.
  int n = 0, rel = 0;
  double total = 0;
  int32_t *counts = nullptr;
  double *sums = nullptr;
  EXPECT_EQ(getpseudocosts(in(m), &n, &rel, &total, &counts, &sums), TVK_ERROR_DATA_NOT_AVAILABLE);
  // A refused call leaves the output pointer null, so there is nothing to free.
  EXPECT_EQ(counts, nullptr);
  int count = 3;
  uint64_t length = 0;
  void *buffer = nullptr;
  double bound = 0;
  EXPECT_EQ(takeopennodes(in(m), &count, &length, &buffer, &bound), TVK_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(discardopennodes(in(m)), TVK_ERROR_DATA_NOT_AVAILABLE);
}

}  // namespace
