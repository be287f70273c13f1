// Side effects of search nodes: queued solutions in objective order and
// the pending cutoff, bound changes held until the flush in parallel
// search, substitutions and fingerprints without duplicates, and the flush
// of several workers' nodes in worker order giving the same pool and
// bounds whatever order the workers finished in.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "node/domain.h"
#include "node/node.h"
#include "solfixture.h"

using namespace tvk;

namespace {

// x0..x3 integers in [0, 5]; x0 + x1 + x2 + x3 <= 12; minimise the sum.
struct SideTest : SolTest {
  std::vector<NodeHandle *> nodes;
  void make(int poolsize = 10, int n = 4) {
    std::vector<double> a(static_cast<size_t>(n), 1.0), obj(static_cast<size_t>(n), 1.0);
    std::vector<double> lb(static_cast<size_t>(n), 0.0), ub(static_cast<size_t>(n), 5.0);
    std::string types(static_cast<size_t>(n), 'I');
    build(1, n, a, "<", {3.0 * n}, obj, lb, ub, types.c_str(), poolsize);
    ASSERT_EQ(newboundset(w, nullptr), 0);
  }
  NodeHandle *node() {
    NodeHandle *h = nullptr;
    EXPECT_EQ(createnode(nullptr, w, &h), 0);
    nodes.push_back(h);
    return h;
  }
  void TearDown() override {
    for (NodeHandle *h : nodes) releasenode(E(w), h, nullptr, 0);
    SolTest::TearDown();
  }
  double sum(const std::vector<double> &x) {
    double s = 0;
    for (double v : x) s += v;
    return s;
  }
};

}  // namespace

TEST_F(SideTest, QueuedSolutionsKeepDescendingOrderAndLowerThePendingCutoff) {
  make();
  w->parallel = 1;
  NodeHandle *h = node();
  double out = 0;
  for (double o : {5.0, 3.0, 4.0}) {
    std::vector<double> x{o, 0, 0, 0};
    ASSERT_EQ(addheursol(h, nullptr, x.data(), 5, &out, nullptr, o), 0);
    EXPECT_EQ(out, o);
  }
  SideEffects *se = h->data->sideeffects;
  ASSERT_EQ(se->solcount, 3);
  EXPECT_EQ(se->sols[0].obj, 5.0);
  EXPECT_EQ(se->sols[1].obj, 4.0);
  EXPECT_EQ(se->sols[2].obj, 3.0);
  EXPECT_EQ(getpendingcutoff(h), 3.0);
  EXPECT_EQ(pool()->count, 0);  // nothing applied before the flush
  ASSERT_EQ(flushsideeffects(h, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(se->solcount, 0);
  EXPECT_EQ(objs(), (std::vector<double>{3.0, 4.0, 5.0}));
}

TEST_F(SideTest, AHeuristicSolutionNotBelowTheCutoffIsDroppedANodeSolutionIsQueued) {
  make();
  w->parallel = 1;
  ASSERT_EQ(setpoolcutoff(E(w), pool(), 4.0), 0);
  NodeHandle *h = node();
  std::vector<double> x{4, 0, 0, 0};
  double out = -1;
  ASSERT_EQ(addheursol(h, nullptr, x.data(), 5, &out, nullptr, 4.0), 0);
  EXPECT_EQ(out, -1);
  EXPECT_TRUE(!h->data->sideeffects || h->data->sideeffects->solcount == 0);
  ASSERT_EQ(addnodelpsol(h, nullptr, x.data(), nullptr, 4.0), 0);
  EXPECT_EQ(h->data->sideeffects->solcount, 1);
}

TEST_F(SideTest, SequentialSearchSubmitsAtOnceAndPutsBackARejectedNode) {
  make();
  NodeHandle *h = node();
  std::vector<double> x{1, 1, 0, 0};
  ASSERT_EQ(addnodelpsol(h, nullptr, x.data(), nullptr, 2.0), 0);
  EXPECT_EQ(objs(), std::vector<double>{2.0});
  EXPECT_EQ(pool()->incnode, h->number);
  // A node solution the lazy rows reject puts its node back.
  int32_t ind[1] = {0};
  double val[1] = {1};
  ASSERT_EQ(addlazyrow(w, 1, ind, val, '<', 0.0, 1, CUT_MODELLAZY, nullptr), 0);
  std::vector<double> y{1, 0, 0, 0};
  h->data->status = NODE_INTFEAS;
  ASSERT_EQ(addnodelpsol(h, nullptr, y.data(), nullptr, 1.0), 0);
  EXPECT_EQ(h->data->status, NODE_REJECTED);
  EXPECT_EQ(objs(), std::vector<double>{2.0});
}

TEST_F(SideTest, GlobalBoundChangesWaitForTheFlushInParallelSearch) {
  make();
  NodeHandle *h = node();
  ASSERT_EQ(submitglobalbdchg(h, 0, '<', nullptr, 3.0), 0);
  EXPECT_EQ(getglobalub(w)[0], 3.0);  // sequential: at once
  w->parallel = 1;
  ASSERT_EQ(submitglobalbdchg(h, 1, '<', nullptr, 2.0), 0);
  ASSERT_EQ(submitglobalbdchg(h, 2, '>', nullptr, 1.0), 0);
  EXPECT_EQ(getglobalub(w)[1], 5.0);
  EXPECT_EQ(getgloballb(w)[2], 0.0);
  ASSERT_EQ(flushsideeffects(h, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(getglobalub(w)[1], 2.0);
  EXPECT_EQ(getgloballb(w)[2], 1.0);
  EXPECT_EQ(h->data->sideeffects->bdcount, 0);
}

// Queued bounds that cross make the global domain infeasible: the flush
// reports that through the domain, not as an error of its own.
TEST_F(SideTest, CrossingQueuedBoundsEmptyTheGlobalDomainWithoutAnError) {
  make();
  NodeHandle *h = node();
  w->parallel = 1;
  ASSERT_EQ(submitglobalbdchg(h, 1, '<', nullptr, 1.0), 0);
  ASSERT_EQ(submitglobalbdchg(h, 1, '>', nullptr, 2.0), 0);
  EXPECT_EQ(flushsideeffects(h, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(isdomaininfeas(w->bounds->global), 1);
  EXPECT_EQ(h->data->sideeffects->bdcount, 0);
}

TEST_F(SideTest, SubstitutionsAreQueuedOncePerColumnBeforeAndAfterTheMarkArray) {
  make(10, 150);
  w->parallel = 1;
  NodeHandle *h = node();
  int rec = -1;
  E(w)->TORV_PAR_AGGMULTLIMIT = 1e6;
  ASSERT_EQ(submitvarsubst(h, 1, 2, &rec, 1e7, 0.0), 0);
  EXPECT_EQ(rec, 0);
  for (int j = 0; j < 100; j++) {
    ASSERT_EQ(submitvarsubst(h, 149, j, &rec, 2.0, 1.0), 0);
    ASSERT_EQ(rec, 1);
  }
  SideEffects *se = h->data->sideeffects;
  EXPECT_EQ(se->substmarks, nullptr);
  ASSERT_EQ(submitvarsubst(h, 149, 50, &rec, 2.0, 1.0), 0);  // a duplicate: the mark array is built
  EXPECT_EQ(rec, 0);
  ASSERT_NE(se->substmarks, nullptr);
  ASSERT_EQ(submitvarsubst(h, 149, 100, &rec, 2.0, 1.0), 0);
  EXPECT_EQ(rec, 1);
  ASSERT_EQ(submitvarsubst(h, 149, 100, &rec, 2.0, 1.0), 0);
  EXPECT_EQ(rec, 0);
  EXPECT_EQ(se->substcount, 101);
}

TEST_F(SideTest, FingerprintsAreKnownOnceAndMergedWithoutDuplicates) {
  make();
  std::vector<double> a{1, 2, 3, 4}, b{1, 2, 0, 4};
  double fp = 0;
  EXPECT_EQ(fingerprintseen(nullptr, w, a.data(), b.data(), 1, &fp), 1);
  EXPECT_DOUBLE_EQ(fp, 1.5 / 2 + 2.5 / 3 + 4.5 / 5);
  ASSERT_EQ(addfingerprint(nullptr, w, 1, fp), 0);
  EXPECT_EQ(fingerprintseen(nullptr, w, a.data(), b.data(), 1, nullptr), 0);
  EXPECT_EQ(fingerprintseen(nullptr, w, a.data(), b.data(), 0, nullptr), 1);
  // Queued at a node, merged at the flush only when new.
  w->parallel = 1;
  NodeHandle *h = node();
  ASSERT_EQ(newsideeffects(h), 0);
  ASSERT_EQ(addfingerprint(h, w, 1, fp), 0);
  ASSERT_EQ(addfingerprint(h, w, 1, 7.0), 0);
  EXPECT_EQ(fingerprintseen(h, w, a.data(), a.data(), 1, &fp), 1);
  EXPECT_EQ(w->fpcount[1], 1);
  ASSERT_EQ(flushsideeffects(h, nullptr, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(w->fpcount[1], 2);
  EXPECT_EQ(w->fps[1][1], 7.0);
  // A list holds at most as many values as the model has columns.
  for (int k = 0; k < 10; k++) ASSERT_EQ(addfingerprint(nullptr, w, 2, k), 0);
  EXPECT_EQ(w->fpcount[2], 4);
}

// A worker's fingerprint at a node without side effects yet waits for the
// flush too: the record's lists are the main thread's during a round (a
// worker appending to them raced the others).
TEST_F(SideTest, AFingerprintInParallelSearchWaitsForTheFlush) {
  make();
  w->parallel = 1;
  NodeHandle *h = node();
  ASSERT_EQ(h->data->sideeffects, nullptr);
  ASSERT_EQ(addfingerprint(h, w, 0, 3.0), 0);
  EXPECT_EQ(w->fpcount[0], 0);
  ASSERT_NE(h->data->sideeffects, nullptr);
  EXPECT_EQ(h->data->sideeffects->fpcount[0], 1);
  ASSERT_EQ(flushsideeffects(h, nullptr, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(w->fpcount[0], 1);
  EXPECT_EQ(w->fps[0][0], 3.0);
}

TEST_F(SideTest, ACutQueuedTwiceAtANodeIsKeptOnce) {
  make();
  NodeHandle *h = node();
  ASSERT_EQ(newsideeffects(h), 0);
  int32_t ind[2] = {0, 1};
  double val[2] = {1, 2};
  ASSERT_EQ(addsepcut(h, 2, ind, val, '<', 7, 0, 0, 4.0, 1.0, 0, nullptr), 0);
  ASSERT_EQ(addsepcut(h, 2, ind, val, '<', 7, 0, 0, 4.0, 2.0, 0, nullptr), 0);  // the same row scaled
  EXPECT_EQ(h->data->sideeffects->cuts.count, 1);
  ASSERT_EQ(addsepcut(h, 2, ind, val, '=', 7, 0, 0, 4.0, 1.0, 0, nullptr), 0);
  EXPECT_EQ(h->data->sideeffects->cuts.count, 2);
  // Held cuts stay queued through a flush.
  setholdsepcuts(h, 1);
  ASSERT_EQ(flushsideeffects(h, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(h->data->sideeffects->cuts.count, 2);
}

// Three workers each queue solutions and bound changes at their node. The
// workers finish in every possible order; the owner flushes their nodes in
// worker order. Ties between workers make the order visible: the pool
// holds one solution per objective value, so the first worker's wins.
TEST_F(SideTest, SideEffectsOfSeveralWorkersApplyInWorkerOrderWhateverTheFinishingOrder) {
  struct Work {
    std::vector<std::vector<double>> sols;
    std::vector<std::pair<int, double>> ubs;  // column, new upper bound
  };
  const std::vector<Work> workers = {
      {{{1, 1, 0, 0}, {3, 0, 0, 0}}, {{0, 4}, {3, 5}}},
      {{{0, 0, 1, 1}, {0, 3, 0, 0}, {1, 0, 0, 0}}, {{0, 3}, {1, 4}}},
      {{{2, 0, 0, 0}, {0, 1, 0, 0}}, {{3, 2}, {0, 4}}},
  };
  std::vector<int> order{0, 1, 2};
  std::vector<std::vector<double>> firstpool;
  std::vector<double> firstub;
  int runs = 0;
  do {
    make(4);
    w->parallel = 1;
    std::vector<NodeHandle *> hs;
    for (size_t k = 0; k < workers.size(); k++) hs.push_back(node());
    for (int k : order) {
      const Work &wk = workers[static_cast<size_t>(k)];
      for (const auto &x : wk.sols) ASSERT_EQ(addheursol(hs[static_cast<size_t>(k)], nullptr, x.data(), 5, nullptr, nullptr, sum(x)), 0);
      for (const auto &[col, ub] : wk.ubs) ASSERT_EQ(submitglobalbdchg(hs[static_cast<size_t>(k)], col, '<', nullptr, ub), 0);
    }
    w->parallel = 0;
    for (NodeHandle *h : hs) ASSERT_EQ(flushsideeffects(h, nullptr, nullptr, nullptr, nullptr), 0);
    std::vector<std::vector<double>> got;
    for (int k = 0; k < pool()->count; k++) got.push_back(sol(k));
    std::vector<double> ub(getglobalub(w), getglobalub(w) + 4);
    if (runs == 0) {
      firstpool = got;
      firstub = ub;
    } else {
      EXPECT_EQ(got, firstpool) << "finishing order " << order[0] << order[1] << order[2];
      EXPECT_EQ(ub, firstub);
    }
    for (NodeHandle *h : hs) releasenode(E(w), h, nullptr, 0);
    nodes.clear();
    runs++;
    MipWork *r = w;
    records.erase(std::find(records.begin(), records.end(), r));
    freemipwork(E(r), &r);
  } while (std::next_permutation(order.begin(), order.end()));
  EXPECT_EQ(runs, 6);
  // The four best objectives 1, 1, 2, 2 (the point (2,0,0,0) of worker 2
  // ties with worker 0's (1,1,0,0) and worker 1's (0,0,1,1)); worker 1's
  // (1,0,0,0) comes before worker 2's (0,1,0,0) at objective 1.
  const std::vector<std::vector<double>> expect = {{1, 0, 0, 0}, {0, 1, 0, 0}, {1, 1, 0, 0}, {0, 0, 1, 1}};
  EXPECT_EQ(firstpool, expect);
  EXPECT_EQ(firstub, (std::vector<double>{3, 4, 5, 2}));
}

TEST_F(SideTest, TheLatestIncumbentNodeIsTheNodeWhoseRelaxationImprovedTheIncumbent) {
  make();
  EXPECT_EQ(incumbentnodenumber(w), -1.0);
  NodeHandle *a = node(), *b = node();
  ASSERT_NE(a->number, b->number);
  std::vector<double> x{1, 1, 0, 0}, y{2, 2, 0, 0};
  ASSERT_EQ(addnodelpsol(a, nullptr, x.data(), nullptr, 2.0), 0);
  EXPECT_EQ(incumbentnodenumber(w), a->number);
  ASSERT_EQ(addnodelpsol(b, nullptr, y.data(), nullptr, 4.0), 0);  // stored, not a new incumbent
  EXPECT_EQ(pool()->count, 2);
  EXPECT_EQ(incumbentnodenumber(w), a->number);
}
