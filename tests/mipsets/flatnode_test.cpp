// Flat node records: flattening a path into net changes against the global
// bounds, the record length, a faithful rebuild, and refusal of bytes that
// are not a record.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "mipsets/flatnode.h"
#include "nodesetfixture.h"

using namespace tvk;

namespace {

struct FlatNodeTest : NodeSetTest {
  std::vector<NodeHandle *> made;
  void TearDown() override {
    for (auto it = made.rbegin(); it != made.rend(); ++it) releasenode(mipenv((*it)->data->mip), *it, nullptr, 0);
    NodeSetTest::TearDown();
  }
  NodeHandle *keep(NodeHandle *h) {
    made.push_back(h);
    return h;
  }
  void change(NodeHandle *&h, int col, char sense, double v) {
    int32_t c = col;
    ASSERT_EQ(appendnodeboundchgs(&h, nullptr, 1, &c, &v, &sense, nullptr), 0);
  }
  // The bounds a node stands for: the global bounds with its path applied.
  std::vector<double> pathbounds(NodeHandle *h) {
    int n = nodecols(h);
    std::vector<double> b(getgloballb(mip), getgloballb(mip) + n);
    b.insert(b.end(), getglobalub(mip), getglobalub(mip) + n);
    std::vector<NodeHandle *> chain;
    for (NodeHandle *a = h; a; a = a->parent) chain.push_back(a);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) applynodeboundchgs(*it, b.data(), b.data() + n, nullptr);
    return b;
  }
  std::vector<unsigned char> bytes(NodeHandle *h) {
    std::vector<unsigned char> buf(flatnodesize(h), 0);
    EXPECT_EQ(writeflatnode(h, buf.data()), 0);
    return buf;
  }
  void stored(NodeHandle *h, int rows) {
    NodeData *d = h->data;
    d->basisrows = rows;
    size_t words = static_cast<size_t>(basiswords(nodecols(h), rows));
    d->packedbasis = envzalloc<uint32_t>(E(mip), words);
    for (size_t k = 0; k < words; k++) d->packedbasis[k] = 0x9e3779b9u * static_cast<uint32_t>(k + 1);
  }
};

TEST_F(FlatNodeTest, RecordLengthFollowsTheCountsAndTheBasisBits) {
  // 93 fixed bytes, 13 per change, 4 per fixed column, 4 per 32 basis bits
  // (2 per column, 1 per row), padded to a multiple of 4.
  setup("IIIIIIIIII", 0);
  NodeHandle *a = node(nullptr, 0, 0);
  change(a, 1, '<', 3.0);
  change(a, 2, '>', 2.0);
  EXPECT_EQ(flatnodesize(a), 120u);  // 93 + 26 = 119
  change(a, 3, '<', 0.0);             // a fixing: 4 bytes
  keep(a);
  EXPECT_EQ(a->nfix0, 1);
  EXPECT_EQ(flatnodesize(a), 124u);  // 123
  NodeHandle *b = keep(node(nullptr, 0, 0));
  stored(b, 5);                       // 25 bits: one word
  EXPECT_EQ(flatnodesize(b), 100u);  // 93 + 4 = 97
  setup("IIIIIIIIIIIIII", 0);
  NodeHandle *c = node(nullptr, 0, 0);
  stored(c, 5);                       // 33 bits: two words
  EXPECT_EQ(flatnodesize(c), 104u);  // 93 + 8 = 101
  releasenode(E(mip), c, nullptr, 0);
}

TEST_F(FlatNodeTest, FlatteningKeepsExactlyTheChangesThatDecideTheBounds) {
  // Global bounds [0, 10] on every column; column 3 is [2, 10].
  setup("IIII", 0, {}, {0, 0, 0, 2}, {10, 10, 10, 10});
  NodeHandle *root = node(nullptr, 0, 0);
  change(root, 0, '<', 3.0);   // overridden below
  change(root, 3, '>', 2.0);   // at the global bound already: redundant
  change(root, 2, '<', 0.0);   // a fixing; the release of its child frees it
  NodeHandle *kid = node(root, 1, 1);
  change(kid, 0, '<', 2.0);
  change(kid, 1, '=', 4.0);    // strictly inside: both sides count
  change(kid, 2, '<', 5.0);    // looser than the fixing above it
  std::vector<double> before = pathbounds(kid);
  ASSERT_EQ(flattennode(&kid, nullptr), 0);
  keep(kid);
  EXPECT_EQ(kid->parent, root);
  ASSERT_EQ(kid->nchg, 3);
  const BoundChange *c = nodechgs(kid);
  EXPECT_EQ(c[0].sense, '<');
  EXPECT_EQ(c[0].col, 0);
  EXPECT_EQ(c[0].value, 2.0);
  for (int k = 1; k <= 2; k++) {
    EXPECT_EQ(c[k].sense, '=');
    EXPECT_EQ(c[k].col, 1);
    EXPECT_EQ(c[k].value, 4.0);
  }
  ASSERT_EQ(kid->nfix0, 1);
  EXPECT_EQ(nodefix0(kid)[0], 2);
  EXPECT_EQ(kid->nfix1, 0);
  // On its own, without the parent, the node stands for the same box.
  NodeHandle *alone = kid->parent;
  kid->parent = nullptr;
  EXPECT_EQ(pathbounds(kid), before);
  kid->parent = alone;
}

TEST_F(FlatNodeTest, RebuildGivesTheSameNodeWithoutParent) {
  setup("IIIIIIIIIIIII", 0);
  NodeHandle *a = node(nullptr, 2.5, 7.25, 11.0);
  change(a, 4, '<', 6.0);
  change(a, 7, '>', 1.0);  // a fixing to one
  change(a, 12, '=', 3.0);
  keep(a);
  NodeData *d = a->data;
  d->depth = 9;
  d->lpobj = 2.25;
  d->branchcol = 4;
  d->branchval = 6.5;
  d->branchdir = 'D';
  a->sequence = 41;
  a->worker = 3;
  stored(a, 7);
  std::vector<unsigned char> buf = bytes(a);
  NodeHandle *b = nullptr;
  const unsigned char *end = nullptr;
  ASSERT_EQ(rebuildnode(mip, buf.data(), buf.size(), 0, &b, &end), 0);
  keep(b);
  EXPECT_EQ(b->parent, nullptr);
  EXPECT_NE(b->number, a->number);
  EXPECT_EQ(b->data->mip, mip);
  EXPECT_EQ(b->sequence, 41);
  EXPECT_EQ(b->worker, 3);
  EXPECT_EQ(b->data->bound, 2.5);
  EXPECT_EQ(b->data->selkey, 7.25);
  EXPECT_EQ(b->data->estimate, 11.0);
  EXPECT_EQ(b->data->lpobj, 2.25);
  EXPECT_EQ(b->data->depth, 9);
  EXPECT_EQ(b->data->branchcol, 4);
  EXPECT_EQ(b->data->branchval, 6.5);
  EXPECT_EQ(b->data->branchdir, 'D');
  EXPECT_EQ(b->data->releaselevel, 5);
  EXPECT_EQ(b->data->symmode, 1);
  EXPECT_EQ(b->data->divedepth, 0);
  EXPECT_EQ(b->data->lpresult, nullptr);
  ASSERT_EQ(b->nchg, a->nchg);
  ASSERT_EQ(b->nfix1, 1);
  for (int k = 0; k < a->nchg; k++) {
    EXPECT_EQ(nodechgs(b)[k].sense, nodechgs(a)[k].sense);
    EXPECT_EQ(nodechgs(b)[k].col, nodechgs(a)[k].col);
    EXPECT_EQ(nodechgs(b)[k].value, nodechgs(a)[k].value);
  }
  EXPECT_EQ(nodefix1(b)[0], 7);
  ASSERT_EQ(b->data->basisrows, 7);
  size_t words = static_cast<size_t>(basiswords(13, 7));
  EXPECT_EQ(std::memcmp(b->data->packedbasis, a->data->packedbasis, 4 * words), 0);
  // The reader stops after the last list entry, before the padding.
  EXPECT_EQ(end - buf.data(), 93 + 4 * static_cast<long>(words) + 13 * 2 + 4);
  EXPECT_EQ(flatnodesize(b), buf.size());
}

TEST_F(FlatNodeTest, AnyOwnerPutsTheNodeUnderTheActiveRecord) {
  setup("IIII", 0);
  TVKmodel *h = reinterpret_cast<TVKmodel *>(mip->model);
  MipWork *kid = child(h, mip);
  ASSERT_NE(kid, nullptr);
  mip->current = kid;
  NodeHandle *a = keep(node(nullptr, 1, 1));
  std::vector<unsigned char> buf = bytes(a);
  NodeHandle *b = nullptr;
  ASSERT_EQ(rebuildnode(mip, buf.data(), buf.size(), 1, &b, nullptr), 0);
  EXPECT_EQ(b->data->mip, kid);
  releasenode(E(mip), b, nullptr, 0);
  // Without anyowner the record's own index decides: the top record's.
  ASSERT_EQ(rebuildnode(mip, buf.data(), buf.size(), 0, &b, nullptr), 0);
  EXPECT_EQ(b->data->mip, mip);
  releasenode(E(mip), b, nullptr, 0);
  mip->current = mip;
}

TEST_F(FlatNodeTest, BytesThatAreNotARecordAreRefused) {
  setup("IIIII", 0);
  NodeHandle *a = node(nullptr, 1, 1);
  change(a, 1, '<', 3.0);
  change(a, 2, '>', 0.5);
  change(a, 3, '<', 0.0);
  keep(a);
  stored(a, 2);
  const std::vector<unsigned char> good = bytes(a);
  // The reader may look at `left` bytes only: the copy ends where an
  // inaccessible page begins, so a read beyond it faults.
  long page = sysconf(_SC_PAGESIZE);
  auto *area = static_cast<unsigned char *>(
      mmap(nullptr, 2 * static_cast<size_t>(page), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(area, MAP_FAILED);
  ASSERT_EQ(mprotect(area + page, static_cast<size_t>(page), PROT_NONE), 0);
  ASSERT_LT(good.size() + 8, static_cast<size_t>(page));
  auto refused = [&](std::vector<unsigned char> buf, uint64_t left) {
    unsigned char *at = area + page - left;
    std::memcpy(at, buf.data(), left);
    NodeHandle *b = a;  // must come back null
    int rc = rebuildnode(mip, at, left, 0, &b, nullptr);
    if (b) releasenode(E(mip), b, nullptr, 0);
    return rc == TVK_ERROR_INVALID_ARGUMENT && b == nullptr;
  };
  for (uint64_t left = 0; left < good.size(); left++) EXPECT_TRUE(refused(good, left)) << left;
  uint64_t base = 93 + 4 * static_cast<uint64_t>(basiswords(5, 2));
  struct Edit {
    uint64_t at;
    int32_t value;
    const char *what;
  };
  for (Edit e : {Edit{8, 1, "record index beyond the table"}, Edit{12, -1, "negative fix count"},
                 Edit{20, 3, "change count past the length"}, Edit{20, 0x7fffffff, "huge change count"},
                 Edit{61, 12, "status out of range"}, Edit{89, -1, "negative basis rows"},
                 Edit{base + 1, 5, "column index out of range"}, Edit{base + 14, -2, "negative column"}}) {
    std::vector<unsigned char> bad = good;
    std::memcpy(bad.data() + e.at, &e.value, 4);
    EXPECT_TRUE(refused(bad, bad.size())) << e.what;
  }
  std::vector<unsigned char> bad = good;
  bad[base] = '?';
  EXPECT_TRUE(refused(bad, bad.size())) << "sense";
  bad = good;
  uint64_t L = 0;
  std::memcpy(&L, bad.data(), 8);
  L += 4;
  std::memcpy(bad.data(), &L, 8);
  bad.resize(bad.size() + 4, 0);
  EXPECT_TRUE(refused(bad, bad.size())) << "length that the counts do not give";
  if (base + 26 + 4 < good.size()) {
    bad = good;
    bad.back() = 1;
    EXPECT_TRUE(refused(bad, bad.size())) << "padding";
  }
  // The unaltered record is read, from the end of the page too.
  std::memcpy(area + page - good.size(), good.data(), good.size());
  NodeHandle *b = nullptr;
  ASSERT_EQ(rebuildnode(mip, area + page - good.size(), good.size(), 0, &b, nullptr), 0);
  releasenode(E(mip), b, nullptr, 0);
  munmap(area, 2 * static_cast<size_t>(page));
}

}  // namespace
