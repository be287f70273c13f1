// The open-node set: its starting bound, heap order and growth, pruning at
// a cutoff, the proven bound that never falls, memory totals, sampling.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "nodesetfixture.h"

using namespace tvk;

TEST_F(NodeSetTest, StartsFromTheObjectiveOverTheModelBounds) {
  struct Case {
    double lb2;
    double expect;
  };
  // min 2 x0 - 3 x1 + x2 + 0 x3, x0 in [1, 5], x1 in [0, 4], x2 in [lb2, 10]:
  // 2 - 12 + lb2; a column pulled down without a finite bound has none.
  for (Case c : {Case{0.0, -10.0}, Case{-2.0, -12.0}, Case{-1e30, -1e100}}) {
    setup("IICC", 0, {2, -3, 1, 0}, {1, 0, c.lb2, -1e30}, {5, 4, 10, 1e30});
    EXPECT_EQ(set->bestbound, c.expect) << c.lb2;
    EXPECT_EQ(set->heapbound, 1e100);
    EXPECT_EQ(set->heapcap, 50u);
    EXPECT_EQ(set->sidecap, 1u);
    NodeSetView v{};
    ASSERT_EQ(viewnodeset(E(mip), set, &v), 0);
    EXPECT_EQ(v.openbound, c.expect);
    EXPECT_EQ(getbestbound(mip, 0), c.expect);
  }
}

TEST_F(NodeSetTest, HeapsKeepTheSmallestKeyOnTopAndGrow) {
  setup("II");
  std::vector<NodeHandle *> nodes;
  // Keys in a scrambled order, with repeats.
  for (int k = 0; k < 51; k++) {
    double key = (k * 37) % 17;
    nodes.push_back(open(key + 0.5, key));
    ASSERT_TRUE(isheap(set->heap, set->heapcount));
    EXPECT_EQ(set->heapbound, set->heap[0]->data->bound);
  }
  EXPECT_EQ(set->heapcount, 51u);
  EXPECT_EQ(set->heapcap, 100u);
  EXPECT_EQ(set->heap[0]->data->selkey, 0.0);

  // Of two equal keys the later one stays below.
  NodeHandle *first = set->heap[0];
  open(-1.0, 0.0);
  EXPECT_EQ(set->heap[0], first);

  // Status-10 nodes go to their own heap, which grows by 1.2 x + 100.
  NodeHandle *p = node(nullptr, 3.0, 3.0);
  NodeHandle *q = node(nullptr, 2.0, 2.0);
  p->data->status = q->data->status = NODE_REQUEUED;
  ASSERT_EQ(addopennode(mip, p), 0);
  ASSERT_EQ(addopennode(mip, q), 0);
  EXPECT_EQ(set->sidecount, 2u);
  EXPECT_EQ(set->sidecap, 101u);
  EXPECT_EQ(set->sideheap[0], q);
  EXPECT_EQ(set->sidebound, 2.0);
  EXPECT_EQ(set->heapcount, 52u);
}

TEST_F(NodeSetTest, PruningRemovesExactlyTheNodesAtOrAboveTheCutoff) {
  setup("II");
  std::vector<double> bounds = {4.0, 1.0, 7.0, 3.0, 3.5, 9.0, 0.5, 3.5};
  for (size_t k = 0; k < bounds.size(); k++) open(bounds[k], static_cast<double>(k));
  NodeHandle *s1 = node(nullptr, 2.0, 0.0), *s2 = node(nullptr, 6.0, 1.0);
  s1->data->status = s2->data->status = NODE_REQUEUED;
  ASSERT_EQ(addopennode(mip, s1), 0);
  ASSERT_EQ(addopennode(mip, s2), 0);

  ASSERT_EQ(prunenodeset(mip, 3.5), 0);
  std::vector<double> kept;
  double bytes = 0;
  for (uint64_t k = 0; k < set->heapcount; k++) {
    kept.push_back(set->heap[k]->data->bound);
    bytes += static_cast<double>(getnodesize(set->heap[k]));
  }
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<double>{0.5, 1.0, 3.0}));
  EXPECT_TRUE(isheap(set->heap, set->heapcount));
  EXPECT_EQ(set->heapbound, set->heap[0]->data->bound);
  ASSERT_EQ(set->sidecount, 1u);
  EXPECT_EQ(set->sideheap[0], s1);
  EXPECT_EQ(set->sidebound, 2.0);
  bytes += static_cast<double>(getnodesize(s1));
  EXPECT_EQ(set->openmem, bytes);

  // A cutoff of -1e100 empties both heaps.
  ASSERT_EQ(prunenodeset(mip, -1e100), 0);
  EXPECT_EQ(set->heapcount, 0u);
  EXPECT_EQ(set->sidecount, 0u);
  EXPECT_EQ(set->heapbound, 1e100);
  EXPECT_EQ(set->sidebound, 1e100);
  EXPECT_EQ(set->openmem, 0.0);
}

TEST_F(NodeSetTest, StatusTenHeapIsKeptBelowTheCutoffUnlessTheCutoffIsMinusInfinity) {
  setup("II");
  NodeHandle *s = node(nullptr, -1e100, 0.0);
  s->data->status = NODE_REQUEUED;
  ASSERT_EQ(addopennode(mip, s), 0);
  open(-1e100, 0.0);
  ASSERT_EQ(prunenodeset(mip, -4e99), 0);  // bound -1e100 lies below
  EXPECT_EQ(set->sidecount, 1u);
  EXPECT_EQ(set->heapcount, 1u);
  ASSERT_EQ(prunenodeset(mip, -5e99), 0);  // treated as -infinity for status 10
  EXPECT_EQ(set->sidecount, 0u);
  EXPECT_EQ(set->heapcount, 1u);
}

// Put-back nodes wait while ordinary nodes are open and are processed
// again, reopened, once the main heap runs dry; the search never stalls on
// them.
TEST_F(NodeSetTest, PutBackNodesAreTakenAgainWhenTheHeapRunsDry) {
  setup("II");
  NodeHandle *back = node(nullptr, 1.0, 1.0);
  back->data->status = NODE_REQUEUED;
  ASSERT_EQ(addopennode(mip, back), 0);
  open(3.0, 3.0);
  WorkerContext *w = W(0);
  ASSERT_EQ(fetchnodeforworker(mip, w), 0);
  ASSERT_EQ(w->divecount, 1);
  EXPECT_EQ(w->divelist[0]->data->bound, 3.0);
  EXPECT_EQ(set->sidecount, 1u);
  release(w->divelist[--w->divecount]);
  ASSERT_EQ(fetchnodeforworker(mip, w), 0);
  ASSERT_EQ(w->divecount, 1);
  EXPECT_EQ(w->divelist[0], back);
  EXPECT_EQ(back->data->status, NODE_OPEN);
  EXPECT_EQ(set->sidecount, 0u);
  EXPECT_EQ(set->sidebound, 1e100);
  release(w->divelist[--w->divecount]);
  ASSERT_EQ(fetchnodeforworker(mip, w), 0);
  EXPECT_EQ(w->divecount, 0);
  EXPECT_EQ(set->openmem, 0.0);
}

// The bound read from the set only rises while nodes are taken, added,
// pruned and handed to a worker, and it stays below the cutoff of the
// incumbent as long as open nodes remain.
TEST_F(NodeSetTest, ProvenBoundNeverFallsAndStaysBelowTheCutoff) {
  setup("II");
  EXPECT_EQ(set->bestbound, 0.0);  // zero objective over bounded columns
  for (double b : {2.0, 5.0, 3.0, 8.0}) open(b, b);
  updatenodesetbound(nullptr, set);
  EXPECT_EQ(set->bestbound, 2.0);
  EXPECT_EQ(getnodesetbound(set), 2.0);

  // A later node with a smaller bound lowers the open minimum, not the
  // proven bound.
  open(1.0, 1.0);
  updatenodesetbound(nullptr, set);
  EXPECT_EQ(set->bestbound, 2.0);
  EXPECT_EQ(set->openbound, 1.0);
  EXPECT_EQ(getnodesetbound(set), 1.0);

  // An incumbent of value 6 gives the cutoff 6: nodes from 6 up go.
  double cutoff = 6.0;
  ASSERT_EQ(prunenodeset(mip, cutoff), 0);
  double last = set->bestbound;
  std::vector<double> seen;
  // Taking nodes to a worker one at a time: the worker's nodes count in the
  // bound until it lets them go.
  WorkerContext *w = W(0);
  while (set->heapcount > 0) {
    ASSERT_EQ(fetchnodeforworker(mip, w), 0);
    ASSERT_EQ(w->divecount, 1);
    updatenodesetbound(w, set);
    seen.push_back(set->bestbound);
    EXPECT_GE(set->bestbound, last);
    EXPECT_LT(set->bestbound, cutoff);
    last = set->bestbound;
    release(w->divelist[--w->divecount]);
  }
  EXPECT_EQ(seen, (std::vector<double>{2.0, 2.0, 3.0, 5.0}));
  // With nothing open the set's bound is infinite; the search reads it
  // through getboundat, which caps it by the incumbent of the pool.
  updatenodesetbound(w, set);
  EXPECT_EQ(getnodesetbound(set), 1e100);

  // Raising from outside (a closed subtree) also only raises.
  ASSERT_EQ(raisenodesetboundto(E(mip), set, -1, 4.0), 0);
  EXPECT_EQ(set->bestbound, 1e100);
}

TEST_F(NodeSetTest, RaisingTheBoundTakesTheLargerValue) {
  setup("II");
  ASSERT_EQ(raisenodesetboundto(E(mip), set, -1, 3.0), 0);
  ASSERT_EQ(raisenodesetboundto(E(mip), set, -1, 1.0), 0);
  EXPECT_EQ(set->bestbound, 3.0);
  NodeSetView v{};
  ASSERT_EQ(viewnodeset(E(mip), set, &v), 0);
  EXPECT_EQ(v.openbound, 3.0);
  EXPECT_EQ(v.scenbounds, nullptr);
}

// Processed nodes kept for their children are charged to the set by node
// finishing and discharged by releasing; open nodes are charged on entry.
// Emptying the set brings every total back to zero.
TEST_F(NodeSetTest, MemoryTotalsReturnToZeroWhenTheSetIsEmptied) {
  setup("III");
  NodeHandle *root = node(nullptr, 0.0, 0.0);
  mip->root = root;
  NodeHandle *a = node(root, 1.0, 1.0), *b = node(root, 2.0, 2.0);
  NodeHandle *a1 = node(a, 1.5, 1.5), *a2 = node(a, 1.2, 1.2);
  // root and a are processed and kept.
  for (NodeHandle *t : {root, a}) ASSERT_EQ(chargenodeset(E(mip), set, static_cast<double>(getnodesize(t)), 1), 0);
  double tree = static_cast<double>(getnodesize(root) + getnodesize(a));
  EXPECT_EQ(set->ntreenodes, 2);
  EXPECT_EQ(set->treemem, tree);
  double open = 0;
  for (NodeHandle *t : {b, a1, a2}) {
    ASSERT_EQ(addopennode(mip, t), 0);
    open += static_cast<double>(getnodesize(t));
  }
  EXPECT_EQ(set->openmem, open);

  // Pruning a1 (bound 1.5) and b leaves a2; a stays for a2.
  ASSERT_EQ(prunenodeset(mip, 1.3), 0);
  EXPECT_EQ(set->heapcount, 1u);
  EXPECT_EQ(set->openmem, static_cast<double>(getnodesize(a2)));
  EXPECT_EQ(set->ntreenodes, 2);
  ASSERT_EQ(prunenodeset(mip, -1e100), 0);
  EXPECT_EQ(set->openmem, 0.0);
  EXPECT_EQ(set->treemem, 0.0);
  EXPECT_EQ(set->ntreenodes, 0);
  EXPECT_EQ(mip->root, nullptr);  // the whole tree is gone
}

TEST_F(NodeSetTest, RandomPickLeavesTheNodeInPlaceAndDrawsOnlyFromAFilledHeap) {
  setup("II");
  uint64_t state = mip->model->randstate;
  EXPECT_EQ(pickrandomnode(mip), nullptr);
  EXPECT_EQ(mip->model->randstate, state);
  std::vector<NodeHandle *> nodes;
  for (int k = 0; k < 5; k++) nodes.push_back(open(k, k));
  NodeHandle *h = pickrandomnode(mip);
  EXPECT_NE(mip->model->randstate, state);
  EXPECT_NE(std::find(nodes.begin(), nodes.end(), h), nodes.end());
  EXPECT_EQ(set->heapcount, 5u);
}

// Each open node and its ancestors count once, by release level, in MB.
TEST_F(NodeSetTest, HeapSizesAreLoggedByReleaseLevel) {
  std::string types(2000, 'I');
  setup(types.c_str());
  capture(mip);
  NodeHandle *r = node(nullptr, 0.0, 0.0);
  NodeHandle *c1 = node(r, 1.0, 1.0), *c2 = node(r, 1.0, 1.0);
  for (NodeHandle *h : {r, c1}) ASSERT_EQ(buildnodebounds(h, nullptr, nullptr), 0);  // 32 kB each
  r->data->releaselevel = 3;
  for (NodeHandle *h : {c1, c2}) ASSERT_EQ(addopennode(mip, h), 0);
  ASSERT_EQ(printheapsizes(mip), 0);
  char want[200];
  snprintf(want, sizeof want, "Heap sizes: 0.00 0.00 %.2f 0.00 %.2f  MB\n", getnodesize(r) / 1e6,
           (getnodesize(c1) + getnodesize(c2)) / 1e6);
  EXPECT_NE(std::string(want).find("0.03"), std::string::npos) << want;
  EXPECT_NE(log.find(want), std::string::npos) << log;
}
