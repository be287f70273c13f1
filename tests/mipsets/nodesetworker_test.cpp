// Worker heaps and round dealing: private heap order, the deal of the best
// nodes in a fixed order, returning and flushing, and balancing.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "nodesetfixture.h"

using namespace tvk;

namespace {

std::vector<double> keysof(WorkerContext *w) {
  std::vector<double> k;
  for (int j = 0; j < w->heapcount; j++) k.push_back(w->heap[j]->data->selkey);
  std::sort(k.begin(), k.end());
  return k;
}

}  // namespace

TEST_F(NodeSetTest, PrivateHeapKeepsTheSmallestKeyOnTopAndLowersTheWorkerBound) {
  setup("II");
  WorkerContext *w = W(0);
  w->heapcap = 2;  // grows by doubling
  for (double k : {5.0, 3.0, 8.0, 1.0, 4.0}) ASSERT_EQ(pushworkernode(E(mip), w, node(nullptr, k + 10, k)), 0);
  EXPECT_EQ(w->heapcount, 5);
  EXPECT_EQ(w->heapcap, 8);
  EXPECT_TRUE(isheap(w->heap, static_cast<uint64_t>(w->heapcount)));
  EXPECT_EQ(w->heap[0]->data->selkey, 1.0);
  EXPECT_EQ(w->privbound, 11.0);
  // Taking the top for a dive: the next smallest comes up.
  ASSERT_EQ(popworkernode(mip, w), 0);
  EXPECT_EQ(w->divecount, 1);
  EXPECT_EQ(w->divelist[0]->data->selkey, 1.0);
  EXPECT_EQ(w->heap[0]->data->selkey, 3.0);
  EXPECT_EQ(w->popcount, 1);
  EXPECT_EQ(w->divenumber, 1);  // dive counter 0 plus one private pick
}

TEST_F(NodeSetTest, RoundDealTakesAtMostWorkersTimesQuota) {
  setup("II", 4);
  mip->dealcount = 2.5;
  for (int k = 0; k < 15; k++) open(k, k);
  int near = -1;
  ASSERT_EQ(dealroundnodes(mip, &near), 0);
  int dealt = 0;
  for (int k = 0; k < 4; k++) dealt += W(k)->heapcount;
  EXPECT_EQ(dealt, 10);
  EXPECT_EQ(set->heapcount, 5u);
  // The ten best went out, the five worst stayed.
  EXPECT_EQ(set->heapbound, 10.0);
  // Only the node of bound 0 is near the best: one worker holds it.
  EXPECT_EQ(near, 0);
  // Workers without candidates take turns in index order.
  EXPECT_EQ(keysof(W(0)), (std::vector<double>{0, 4, 8}));
  EXPECT_EQ(keysof(W(1)), (std::vector<double>{1, 5, 9}));
  EXPECT_EQ(keysof(W(2)), (std::vector<double>{2, 6}));
  EXPECT_EQ(keysof(W(3)), (std::vector<double>{3, 7}));
}

TEST_F(NodeSetTest, RoundDealsInIndexOrderWhenNoWorkerHoldsNearBestNodes) {
  setup("II", 3);
  mip->dealcount = 10;
  // Bound 0 sits in the status-10 heap: it sets the best bound, so none of
  // the dealt nodes is near it.
  NodeHandle *s = node(nullptr, 0.0, 0.0);
  s->data->status = NODE_REQUEUED;
  ASSERT_EQ(addopennode(mip, s), 0);
  for (int k = 1; k <= 7; k++) open(k, k);
  int near = -1;
  ASSERT_EQ(dealroundnodes(mip, &near), 0);
  EXPECT_EQ(near, 0);
  EXPECT_EQ(keysof(W(0)), (std::vector<double>{1, 4, 7}));
  EXPECT_EQ(keysof(W(1)), (std::vector<double>{2, 5}));
  EXPECT_EQ(keysof(W(2)), (std::vector<double>{3, 6}));
  EXPECT_EQ(set->heapcount, 0u);
  EXPECT_EQ(set->sidecount, 1u);
}

// A private heap and the open-node set offer equal keys: the source just
// taken from stays in front of the other and is taken again.
TEST_F(NodeSetTest, RoundDealTakesAgainFromTheSourceJustPutBackOnEqualKeys) {
  setup("II", 2);
  mip->dealcount = 2;
  NodeHandle *p1 = node(nullptr, 1, 1), *p2 = node(nullptr, 2, 2);
  ASSERT_EQ(pushworkernode(E(mip), W(0), p1), 0);
  ASSERT_EQ(pushworkernode(E(mip), W(0), p2), 0);
  NodeHandle *o2 = open(2, 2), *o3 = open(3, 3);
  int near = -1;
  ASSERT_EQ(dealroundnodes(mip, &near), 0);
  // Taken in the order p1, p2, o2, o3 and dealt to workers 0, 1, 0, 1.
  ASSERT_EQ(W(0)->heapcount, 2);
  ASSERT_EQ(W(1)->heapcount, 2);
  std::vector<NodeHandle *> w0(W(0)->heap, W(0)->heap + 2), w1(W(1)->heap, W(1)->heap + 2);
  EXPECT_NE(std::find(w0.begin(), w0.end(), p1), w0.end());
  EXPECT_NE(std::find(w0.begin(), w0.end(), o2), w0.end());
  EXPECT_NE(std::find(w1.begin(), w1.end(), p2), w1.end());
  EXPECT_NE(std::find(w1.begin(), w1.end(), o3), w1.end());
  EXPECT_EQ(near, 0);  // worker 1 holds no node within 1e-4 of bound 1
}

// Workers with fewer candidates come first; between equal counts the one
// with fewer near-best nodes among its first 20 candidates.
TEST_F(NodeSetTest, RoundDealCountsNearBestNodesAmongTheFirstTwentyCandidates) {
  setup("II", 2);
  mip->dealcount = 1;
  std::vector<NodeHandle *> held;
  for (int k = 0; k < 2; k++)
    for (int j = 0; j < 25; j++) {
      // Worker 0: near-best nodes only at positions 20 to 24; worker 1:
      // one at position 0.
      bool near = k == 0 ? j >= 20 : j == 0;
      NodeHandle *h = node(nullptr, near ? 1.0 : 50.0, 0);
      ASSERT_EQ(keepchildforworker(E(mip), W(k), h), 0);
    }
  for (int k = 0; k < 2; k++) updateworkerbounds(W(k));
  NodeHandle *a = open(1.0, 1.0), *b = open(1.0, 2.0);
  int near = -1;
  ASSERT_EQ(dealroundnodes(mip, &near), 0);
  // Worker 0 counts no near-best node and goes first.
  ASSERT_EQ(W(0)->heapcount, 1);
  ASSERT_EQ(W(1)->heapcount, 1);
  EXPECT_EQ(W(0)->heap[0], a);
  EXPECT_EQ(W(1)->heap[0], b);
  EXPECT_EQ(near, 1);
  ASSERT_EQ(flushworkernodes(mip), 0);
}

TEST_F(NodeSetTest, ReturningAndFlushingReleaseWhatIsCutOff) {
  setup("II", 2);
  NodeHandle *keep = node(nullptr, 2, 2), *dead = node(nullptr, 1e100, 0);
  NodeHandle *cand = node(nullptr, 3, 3), *deadc = node(nullptr, 1e100, 1);
  ASSERT_EQ(pushworkernode(E(mip), W(1), keep), 0);
  ASSERT_EQ(pushworkernode(E(mip), W(1), dead), 0);
  ASSERT_EQ(keepchildforworker(E(mip), W(0), cand), 0);
  W(0)->divelist[W(0)->divecount++] = deadc;  // a candidate whose bound reached the cutoff
  W(1)->popcount = 3;
  ASSERT_EQ(pruneworkernodes(mip), 0);
  EXPECT_EQ(W(1)->heapcount, 0);
  EXPECT_EQ(W(1)->privbound, 1e100);
  EXPECT_EQ(mip->divecounter, 3);  // the private picks of the round
  EXPECT_EQ(W(1)->popcount, 0);
  ASSERT_EQ(set->heapcount, 1u);
  EXPECT_EQ(set->heap[0], keep);
  EXPECT_EQ(W(0)->divecount, 2);  // candidate lists stay
  ASSERT_EQ(flushworkernodes(mip), 0);
  EXPECT_EQ(W(0)->divecount, 0);
  EXPECT_EQ(set->heapcount, 2u);
  EXPECT_EQ(set->heapbound, 2.0);
}

TEST_F(NodeSetTest, BalancingNeverTakesTheLastCandidate) {
  setup("II", 4);
  for (int k = 0; k < 4; k++) W(k)->alive = 1;
  W(3)->alive = 0;  // not in the search: neither idle nor a donor
  std::vector<NodeHandle *> c;
  for (int j = 0; j < 3; j++) {
    c.push_back(node(nullptr, j, j));
    ASSERT_EQ(keepchildforworker(E(mip), W(1), c.back()), 0);
  }
  for (int j = 0; j < 5; j++) ASSERT_EQ(keepchildforworker(E(mip), W(3), node(nullptr, 9, 9)), 0);
  // Workers 0 and 2 are idle: two candidates of worker 1 go, from its end.
  ASSERT_EQ(balanceworkernodes(mip), 0);
  EXPECT_EQ(W(1)->divecount, 1);
  EXPECT_EQ(W(1)->divelist[0], c[0]);
  EXPECT_EQ(set->heapcount, 2u);
  EXPECT_EQ(W(3)->divecount, 5);
  // With the set empty again, worker 1's single candidate still stays.
  ASSERT_EQ(prunenodeset(mip, -1e100), 0);
  ASSERT_EQ(balanceworkernodes(mip), 0);
  EXPECT_EQ(W(1)->divecount, 1);
  EXPECT_EQ(set->heapcount, 0u);
}

// The same deal from the same state: two identical searches deal every
// node to the same worker.
TEST_F(NodeSetTest, RoundDealRepeatsExactly) {
  std::vector<std::vector<double>> seen[2];
  for (int run = 0; run < 2; run++) {
    setup("II", 3);
    mip->dealcount = 3;
    // Keys with ties, some nodes already on private heaps.
    double keys[] = {4, 1, 4, 2, 2, 7, 1, 3, 5, 4};
    for (int k = 0; k < 10; k++) {
      NodeHandle *h = node(nullptr, keys[k], keys[k]);
      h->data->estimate = k;  // identity of the node for the comparison
      if (k % 3 == 0) ASSERT_EQ(pushworkernode(E(mip), W(k % 2), h), 0);
      else ASSERT_EQ(addopennode(mip, h), 0);
    }
    int near = -1;
    ASSERT_EQ(dealroundnodes(mip, &near), 0);
    for (int k = 0; k < 3; k++) {
      std::vector<double> ids;
      for (int j = 0; j < W(k)->heapcount; j++) ids.push_back(W(k)->heap[j]->data->estimate);
      seen[run].push_back(ids);
    }
    std::vector<double> rest;
    for (uint64_t j = 0; j < set->heapcount; j++) rest.push_back(set->heap[j]->data->estimate);
    seen[run].push_back(rest);
  }
  EXPECT_EQ(seen[0], seen[1]);
  // Nine nodes go out: the one of key 7 stays.
  ASSERT_EQ(seen[0][3].size(), 1u);
  EXPECT_EQ(seen[0][3][0], 5.0);
}
