// The bytes charged for a node against what a set of nodes really takes
// from the heap: node files start when the charged total passes a limit,
// so the charge must follow the real memory, allocator overhead included.
#include <gtest/gtest.h>
#include <malloc.h>

#include <string>
#include <vector>

#include "nodefixture.h"
#include "runtime/malloc.h"

using namespace tvk;

namespace {

// Bytes in use on the C library's heap (chunks handed out, with their
// headers, and blocks mapped on their own).
double heapinuse() {
  struct mallinfo2 mi = mallinfo2();
  return static_cast<double>(mi.uordblks) + static_cast<double>(mi.hblkhd);
}

struct NodeSizeTest : NodeTest {
  static constexpr int N = 60;      // binary columns
  static constexpr int ROWS = 20;   // rows of the stored basis (model row and cuts)

  // A root as a solved relaxation leaves it: a basis over the columns and
  // ROWS rows with their dual norms, packed as children copy it.
  NodeHandle *solvedroot() {
    setup(std::string(N, 'B').c_str(), std::vector<double>(N, 0.0), std::vector<double>(N, 1.0));
    NodeHandle *r = makeroot();
    NodeData *d = r->data;
    d->colstat = envalloc<int32_t>(E(mip), N + ROWS + 1);
    d->rownorms = envalloc<double>(E(mip), ROWS + 1);
    EXPECT_TRUE(d->colstat && d->rownorms);
    d->rowstat = d->colstat + N;
    d->basisrows = ROWS;
    for (int j = 0; j < N; j++) d->colstat[j] = j % 3 == 0 ? 0 : -1;
    for (int i = 0; i < ROWS; i++) {
      d->rowstat[i] = i % 2 ? 0 : -1;
      d->rownorms[i] = 1.0 + i;
    }
    EXPECT_EQ(packnodebasis(r), 0);
    return r;
  }
};

// What the node holds besides its copied basis and its bound changes.
enum class Extra { None, LocalBounds, StatusArrays, Processing };

TEST_F(NodeSizeTest, ChargedBytesFollowTheHeapGrowthOfANodeSet) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's allocator replaces the C library heap this compares with";
#endif
  const int K = 3000;
  for (Extra extra : {Extra::None, Extra::LocalBounds, Extra::StatusArrays, Extra::Processing}) {
    SCOPED_TRACE(static_cast<int>(extra));
    NodeHandle *root = solvedroot();
    std::vector<NodeHandle *> nodes;
    nodes.reserve(K);
    double before = heapinuse();
    for (int k = 0; k < K; k++) {
      NodeHandle *h = node(root);
      ASSERT_NE(h, nullptr);
      // One to three branchings: fixings of binaries, and a general change.
      int cnt = k % 3 + 1;
      int32_t cols[3] = {k % N, (k + 7) % N, (k + 19) % N};
      double vals[3] = {static_cast<double>(k % 2), 1.0, 0.5};
      char senses[3] = {'<', '>', '<'};
      ASSERT_EQ(appendnodeboundchgs(&h, nullptr, cnt, cols, vals, senses, nullptr), 0);
      int rc = 0;
      if (extra == Extra::LocalBounds) rc = buildnodebounds(h, nullptr, nullptr);
      if (extra == Extra::StatusArrays) rc = unpacknodebasis(h, nullptr, nullptr);
      if (extra == Extra::Processing) rc = releasenode(E(mip), h, nullptr, 6);
      ASSERT_EQ(rc, 0);
      nodes.push_back(h);
    }
    double real = heapinuse() - before;
    double charged = 0.0;
    for (NodeHandle *h : nodes) charged += static_cast<double>(getnodesize(h));
    EXPECT_GT(real, 0.0);
    EXPECT_NEAR(charged, real, 0.25 * real) << "charged " << charged << " real " << real;
    for (NodeHandle *h : nodes) ASSERT_EQ(releasenode(E(mip), h, nullptr, 0), 0);
  }
}

}  // namespace
