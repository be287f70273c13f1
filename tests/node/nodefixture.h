// Search-node tests over a MIP record set up on a small model: the record's
// model bounds are the global bounds until the global bound set exists.
#pragma once

#include <vector>

#include "../mip/mipfixture.h"
#include "node/node.h"

struct NodeTest : MipTest {
  tvk::MipWork *mip = nullptr;

  // Tests release their leaves (which frees the chains above them); a root
  // left without children is freed here.
  void TearDown() override {
    if (mip && mip->root && mip->root->refs == 0) tvk::releasenode(E(mip), mip->root, nullptr, 0);
    MipTest::TearDown();
  }

  // A record over n columns (types given), one row sum x <= 100.
  tvk::MipWork *setup(const char *vtype, std::vector<double> lb, std::vector<double> ub) {
    int n = static_cast<int>(lb.size());
    std::vector<double> a(static_cast<size_t>(n), 1.0);
    TVKmodel *h = load(1, n, a, "<", {100.0}, {}, lb, ub, vtype);
    mip = record(h);
    return mip;
  }
  tvk::NodeHandle *node(tvk::NodeHandle *parent) {
    tvk::NodeHandle *h = nullptr;
    EXPECT_EQ(tvk::createnode(parent, mip, &h), 0);
    return h;
  }
  tvk::NodeHandle *makeroot() {
    mip->root = node(nullptr);
    return mip->root;
  }
};
