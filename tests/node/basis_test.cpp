/*
 * Checks the compact form of a simplex basis, two bits per column status and then one bit per row
 * status, and the node operations that switch between it and plain status arrays. The first tests
 * call the pack and unpack routines on bare arrays. The fixture tests build a relaxation with
 * extra rows, give a node hand-made arrays, then pack, inherit, copy, extend and unpack them. The
 * stored row count ties these steps together, since a relaxation may have gained rows after the
 * basis was saved.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "nodefixture.h"
#include "runtime/malloc.h"

using namespace tvk;

TEST(BasisBits, ThreeColumnsTwoRowsFillTheTopOfOneWord) {
  int32_t cs[] = {0, -1, -3}, rs[] = {-1, 0};
  uint32_t w = 0xffffffffu;
  ASSERT_EQ(basiswords(3, 2), 1);
  packbasisbits(3, 2, cs, rs, &w);
  EXPECT_EQ(w, 0x1e000000u);  // 00 01 11 1 0, then zeros
}

// The count is 2n + m bits rounded up to 32-bit words: 15 columns and 2 rows give exactly 32 bits,
// and a third row opens a second word.
TEST(BasisBits, WordCountsAtTheBoundaries) {
  EXPECT_EQ(basiswords(0, 0), 0);
  EXPECT_EQ(basiswords(16, 0), 1);
  EXPECT_EQ(basiswords(17, 0), 2);
  EXPECT_EQ(basiswords(15, 2), 1);
  EXPECT_EQ(basiswords(15, 3), 2);
  std::vector<int32_t> cs(16, -3);
  uint32_t w[2] = {0, 0xdeadbeefu};
  // Sixteen codes of 11 fill word 0 with ones. With no rows, the row array may be null.
  packbasisbits(16, 0, cs.data(), nullptr, w);
  EXPECT_EQ(w[0], 0xffffffffu);
  EXPECT_EQ(w[1], 0xdeadbeefu);  // nothing written past the stream
}

// Random statuses over edge sizes round-trip; codes other than the four
// column codes come back basic, row codes other than -1 come back basic.
TEST(BasisBits, RandomRoundTrips) {
  const int sizes[] = {0, 1, 3, 4, 5, 16, 17, 40};
  for (int n : sizes)
    for (int m : {0, 1, 2, 31, 33})
      for (unsigned seed = 0; seed < 20; seed++) {
        std::mt19937 rng(seed * 131 + static_cast<unsigned>(n * 7 + m));
        // The extra element keeps the vectors non-empty when n or m is 0.
        std::vector<int32_t> cs(static_cast<size_t>(n) + 1), rs(static_cast<size_t>(m) + 1);
        for (int j = 0; j < n; j++) cs[j] = static_cast<int32_t>(rng() % 6) - 4;  // -4 .. 1
        for (int i = 0; i < m; i++) rs[i] = static_cast<int32_t>(rng() % 3) - 1;
        // Starting from all ones means that zero padding must have been written by the packing.
        std::vector<uint32_t> w(static_cast<size_t>(basiswords(n, m)) + 1, 0xffffffffu);
        packbasisbits(n, m, cs.data(), rs.data(), w.data());
        int64_t bits = 2 * n + m;
        // A stream that ends on a word boundary has no padding. For n = 16, m = 0 the index would
        // be 1, the spare word that still holds ones.
        if (bits % 32) {
          EXPECT_EQ(w[bits / 32] & (0xffffffffu >> (bits % 32)), 0u) << "unused low bits are 0";
        }
        // 99 is no status code, so an entry that unpacking skips fails the comparison.
        std::vector<int32_t> c2(static_cast<size_t>(n) + 1, 99), r2(static_cast<size_t>(m) + 1, 99);
        unpackbasisbits(n, m, w.data(), c2.data(), r2.data());
        for (int j = 0; j < n; j++) {
          int32_t want = (cs[j] == -1 || cs[j] == -2 || cs[j] == -3) ? cs[j] : 0;
          ASSERT_EQ(c2[j], want) << n << " " << m << " col " << j;
        }
        for (int i = 0; i < m; i++) ASSERT_EQ(r2[i], rs[i] == -1 ? -1 : 0) << n << " " << m << " row " << i;
      }
}

struct NodeBasisTest : NodeTest {
  // A relaxation over a copy of the record's model with extra rows.
  MipRelax rel{};
  TVKmodel *lp = nullptr;
  // Needs mip to be set. Each added row is x0 <= 50 + k, so the copy has exactly `extra` more rows
  // than the record's model.
  void relax(int extra) {
    lp = TVKcopymodel(reinterpret_cast<TVKmodel *>(mip->model));
    ASSERT_NE(lp, nullptr);
    owned.push_back(lp);
    for (int k = 0; k < extra; k++) {
      int j = 0;
      double v = 1.0;
      ASSERT_EQ(TVKaddconstr(lp, 1, &j, &v, '<', 50.0 + k, nullptr), 0);
    }
    ASSERT_EQ(TVKupdatemodel(lp), 0);
    rel.mip = mip;
    rel.lpmodel = M(lp);
    rel.loadednode = -1;
  }
  void setarrays(NodeHandle *h, const std::vector<int32_t> &cs, const std::vector<int32_t> &rs, bool norms) {
    NodeData *d = h->data;
    size_t n = cs.size(), m = rs.size();
    d->colstat = envalloc<int32_t>(E(mip), n + m);
    // Both status arrays share one allocation owned through colstat; rowstat points into it and
    // must not be freed by itself.
    d->rowstat = d->colstat + n;
    std::copy(cs.begin(), cs.end(), d->colstat);
    std::copy(rs.begin(), rs.end(), d->rowstat);
    d->basisrows = static_cast<int32_t>(m);
    if (norms) {
      d->rownorms = envalloc<double>(E(mip), m);
      // Norms 2, 3, ... are easy to tell from the 1e100 that marks an unknown norm.
      for (size_t i = 0; i < m; i++) d->rownorms[i] = 2.0 + static_cast<double>(i);
    }
  }
};

TEST_F(NodeBasisTest, UnpackAfterCutRowsMakesThemBasicWithUnknownNorms) {
  setup("BIC", {0, 0, 0}, {1, 5, 9});
  relax(5);
  NodeHandle *r = makeroot();
  setarrays(r, {-1, -2, 0}, {-1}, true);
  ASSERT_EQ(packnodebasis(r), 0);
  EXPECT_EQ(r->data->colstat, nullptr);
  ASSERT_NE(r->data->packedbasis, nullptr);
  EXPECT_EQ(r->data->basisrows, 1);
  // A child copies the packed words and the stored row count.
  NodeHandle *c = node(r);
  ASSERT_NE(c->data->packedbasis, nullptr);
  // Three columns and one row take 7 bits, so comparing the first word covers the whole basis.
  EXPECT_EQ(c->data->packedbasis[0], r->data->packedbasis[0]);
  EXPECT_EQ(c->data->basisrows, 1);
  // The row count grows from the stored 1 to the relaxation's 1 + 5 = 6.
  ASSERT_EQ(unpacknodebasis(c, &rel, nullptr), 0);
  EXPECT_EQ(c->data->packedbasis, nullptr);
  ASSERT_EQ(c->data->basisrows, 6);
  const int32_t wantc[] = {-1, -2, 0};
  for (int j = 0; j < 3; j++) EXPECT_EQ(c->data->colstat[j], wantc[j]);
  EXPECT_EQ(c->data->rowstat[0], -1);
  for (int i = 1; i < 6; i++) EXPECT_EQ(c->data->rowstat[i], 0);
  EXPECT_EQ(c->data->rownorms[0], 2.0);
  for (int i = 1; i < 6; i++) EXPECT_EQ(c->data->rownorms[i], 1e100);
  // Unpacking again does nothing: the node holds arrays.
  ASSERT_EQ(unpacknodebasis(c, &rel, nullptr), 0);
  EXPECT_EQ(c->data->basisrows, 6);
  ASSERT_EQ(releasenode(E(mip), c, nullptr, 0), 0);
}

TEST_F(NodeBasisTest, CopyFromArraysAndExtendToTheModelRows) {
  setup("BB", {0, 0}, {1, 1});
  relax(2);
  NodeHandle *r = makeroot();
  setarrays(r, {-2, -1}, {-1}, true);
  NodeHandle *c = nullptr;
  ASSERT_EQ(createnode(nullptr, mip, &c), 0);  // a node to copy into
  // The source still holds arrays here, so this copies without a packed form and extends the copy
  // to 1 + 2 rows.
  ASSERT_EQ(copynodebasis(c, &rel, r), 0);
  ASSERT_EQ(c->data->basisrows, 3);
  EXPECT_EQ(c->data->colstat[0], -2);
  EXPECT_EQ(c->data->colstat[1], -1);
  EXPECT_EQ(c->data->rowstat[0], -1);
  EXPECT_EQ(c->data->rowstat[1], 0);
  EXPECT_EQ(c->data->rowstat[2], 0);
  EXPECT_EQ(c->data->rownorms[0], 2.0);
  EXPECT_EQ(c->data->rownorms[2], 1e100);
  // Extending the parent's own arrays to the relaxation's rows.
  ASSERT_EQ(extendnodebasis(r, M(lp)), 0);
  ASSERT_EQ(r->data->basisrows, 3);
  EXPECT_EQ(r->data->rowstat[0], -1);
  EXPECT_EQ(r->data->rowstat[2], 0);
  EXPECT_EQ(r->data->rownorms[1], 1e100);
  // Pack, unpack with no relaxation keeps the stored rows.
  ASSERT_EQ(packnodebasis(r), 0);
  // Without a relaxation the stored count is the only source for the number of rows, so it must
  // have been updated by the extension.
  ASSERT_EQ(unpacknodebasis(r, nullptr, nullptr), 0);
  EXPECT_EQ(r->data->basisrows, 3);
  EXPECT_EQ(r->data->colstat[0], -2);
  EXPECT_EQ(r->data->rowstat[0], -1);
  ASSERT_EQ(releasenode(E(mip), c, nullptr, 0), 0);
}

TEST_F(NodeBasisTest, NodeSizeCountsPackedWordsAndArrays) {
  setup("BBBBBBBBBBBBBBBB", std::vector<double>(16, 0.0), std::vector<double>(16, 1.0));
  NodeHandle *r = makeroot();
  // Each array adds its payload and less than 32 bytes of allocator
  // overhead (the wrappers' slack, the allocator's word and rounding).
  auto within = [](uint64_t added, uint64_t payload) { return added >= payload && added < payload + 32; };
  uint64_t plain = getnodesize(r);
  setarrays(r, std::vector<int32_t>(16, -1), {0}, false);
  EXPECT_TRUE(within(getnodesize(r) - plain, 4 * 17)) << getnodesize(r) - plain;
  ASSERT_EQ(packnodebasis(r), 0);
  uint64_t packed = getnodesize(r);
  // The limit of 8 + 32 bytes also shows that the 68-byte status array is no longer counted after
  // packing.
  EXPECT_TRUE(within(packed - plain, 4 * 2)) << packed - plain;  // 33 bits: two words
  ASSERT_EQ(buildnodebounds(r, nullptr, nullptr), 0);
  // Lower and upper bounds for 16 columns take 16 bytes per column, 256 in total.
  EXPECT_TRUE(within(getnodesize(r) - packed, 16 * 16)) << getnodesize(r) - packed;
}
