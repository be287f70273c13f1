// A MIP record with its open-node set and worker contexts, and nodes made
// on it with chosen bounds, selection keys and estimates.
#pragma once

#include <vector>

#include "../mip/mipfixture.h"
#include "mip/workerctx.h"
#include "mipsets/nodeset.h"
#include "node/node.h"

struct NodeSetTest : MipTest {
  tvk::MipWork *mip = nullptr;
  tvk::NodeSet *set = nullptr;

  // A record over n columns of the given types, one row sum x <= 100, with
  // its open-node set and `workers` worker contexts.
  void setup(const char *vtype, int workers = 1, std::vector<double> obj = {}, std::vector<double> lb = {},
             std::vector<double> ub = {}) {
    int n = static_cast<int>(std::char_traits<char>::length(vtype));
    if (lb.empty()) lb.assign(n, 0.0);
    if (ub.empty()) ub.assign(n, 10.0);
    std::vector<double> a(static_cast<size_t>(n), 1.0);
    mip = record(load(1, n, a, "<", {100.0}, obj, lb, ub, vtype));
    ASSERT_NE(mip, nullptr);
    ASSERT_EQ(tvk::newnodeset(mip), 0);
    set = mip->nodeset;
    ASSERT_NE(set, nullptr);
    if (workers > 0) {
      mip->workers = tvk::envzalloc<tvk::WorkerContext *>(E(mip), static_cast<size_t>(workers));
      ASSERT_NE(mip->workers, nullptr);
      for (int k = 0; k < workers; k++) ASSERT_EQ(tvk::createworkerctx(mip, k, &mip->workers[k], nullptr), 0);
      mip->workercount = mip->activeworkers = workers;
    }
  }
  tvk::WorkerContext *W(int k) { return mip->workers[k]; }

  // A node below parent (null: a node without parent at depth 0).
  tvk::NodeHandle *node(tvk::NodeHandle *parent, double bound, double key, double estimate = 0.0) {
    tvk::NodeHandle *h = nullptr;
    EXPECT_EQ(tvk::createnode(parent, mip, &h), 0);
    h->data->bound = bound;
    h->data->selkey = key;
    h->data->estimate = estimate;
    return h;
  }
  tvk::NodeHandle *open(double bound, double key) {
    tvk::NodeHandle *h = node(nullptr, bound, key);
    EXPECT_EQ(tvk::addopennode(mip, h), 0);
    return h;
  }
  void release(tvk::NodeHandle *h) { tvk::releasenode(E(mip), h, set, 0); }

  // The heap invariant: no parent's key above its children's.
  static bool isheap(tvk::NodeHandle *const *heap, uint64_t count) {
    for (uint64_t k = 1; k < count; k++)
      if (heap[(k - 1) / 2]->data->selkey > heap[k]->data->selkey) return false;
    return true;
  }
};
