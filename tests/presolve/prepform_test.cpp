// Conversions of the working model between the linked and the compressed
// form, and the extracted equality-row and free-column systems.
#include "prepfixture.h"
#include "runtime/malloc.h"

namespace {

using tvk::PresolveModel;

//   r0: x0 + 2 x2 - x4       >= 1
//   r1: 3 x1 + x3 + 5 x5     =  2
//   r2: -x0 + 4 x3           <= 7
//   r3: x1 - x2 + 6 x4 + x5  =  0
//   r4: 2 x5                 <= 9
const std::vector<double> A = {1, 0, 2, 0, -1, 0,  //
                               0, 3, 0, 1, 0,  5,  //
                               -1, 0, 0, 4, 0, 0,  //
                               0, 1, -1, 0, 6, 1,  //
                               0, 0, 0, 0, 0,  2};

struct PrepForm : PrepTest {
  TVKmodel *sample() { return load(5, 6, A, ">=<=<", {1, 2, 7, 0, 9}); }

  // Every row and column in both forms at once.
  static void expectsame(const PresolveModel *pm) {
    for (int r = 0; r < pm->nrows; r++) EXPECT_EQ(linkedrow(pm, r), arrayrow(pm, r)) << "row " << r;
    for (int j = 0; j < pm->ncols; j++) EXPECT_EQ(linkedcol(pm, j), arraycol(pm, j)) << "column " << j;
  }
  static std::vector<Line> allrows(const PresolveModel *pm) {
    std::vector<Line> v;
    for (int r = 0; r < pm->nrows; r++) v.push_back(rowof(pm, r));
    return v;
  }
  static std::vector<Line> allcols(const PresolveModel *pm) {
    std::vector<Line> v;
    for (int j = 0; j < pm->ncols; j++) v.push_back(colof(pm, j));
    return v;
  }
  // Free nodes: the free list and the untouched range behind the live ones.
  static int64_t freelength(const PresolveModel *pm) {
    int64_t k = pm->freshend - pm->freshnext;
    for (const tvk::PresolveNz *z = pm->freelist; z; z = z->nextincol) k++;
    return k;
  }
};

TEST_F(PrepForm, LinkedToCompressedToLinkedKeepsEveryRowAndColumn) {
  TVKmodel *h = sample();
  PresolveModel *lp = build(h, 0);
  PresolveModel *pm = build(h, 1);
  ASSERT_NE(lp, nullptr);
  ASSERT_NE(pm, nullptr);
  std::vector<Line> rows = allrows(lp), cols = allcols(lp);
  EXPECT_EQ(allrows(pm), rows);
  EXPECT_EQ(allcols(pm), cols);
  tvk::Env *e = pm->model->env;
  int64_t nnz = pm->nnz;
  ASSERT_EQ(tvk::prepcompress(e, pm), 0);
  EXPECT_EQ(pm->entrycap, 13);
  expectsame(pm);
  ASSERT_EQ(tvk::preplink(pm, e), 0);
  expectsame(pm);
  pm->compressed = 1;
  EXPECT_EQ(allrows(pm), rows);
  EXPECT_EQ(allcols(pm), cols);
  pm->compressed = 0;
  EXPECT_EQ(allrows(pm), rows);
  EXPECT_EQ(pm->nnz, nnz);
  EXPECT_EQ(pm->nzblocks, nullptr);
  EXPECT_EQ(freelength(pm), pm->freecount);
  // The compressed build linked and compressed again.
  ASSERT_EQ(tvk::preplink(lp, e), 0);
  expectsame(lp);
  int32_t *rowind = lp->rowind;
  ASSERT_EQ(tvk::prepcompress(e, lp), 0);
  EXPECT_EQ(lp->rowind, rowind);  // large enough: reused
  expectsame(lp);
  EXPECT_EQ(allrows(lp), rows);
}

TEST_F(PrepForm, DeletedEntriesAndRemovedRowsAreLeftOutOfTheOtherForm) {
  PresolveModel *pm = build(sample(), 0);
  tvk::Env *e = pm->model->env;
  // Row 2 removed; the entry (3, x4) dead in the column-wise arrays.
  pm->rowcnt[2] = -1;
  pm->colcnt[0]--;
  pm->colcnt[3]--;
  for (int64_t p = pm->colbeg[4]; p < pm->colbeg[4] + pm->collen[4]; p++)
    if (pm->colind[p] == 3) pm->colind[p] = -1;
  pm->colcnt[4]--;
  pm->rowcnt[3]--;
  ASSERT_EQ(tvk::preplink(pm, e), 0);
  EXPECT_EQ(linkedrow(pm, 2), Line{});
  EXPECT_EQ(linkedcol(pm, 0), (Line{{0, -1.0}}));
  EXPECT_EQ(linkedcol(pm, 4), (Line{{0, 1.0}}));
  EXPECT_EQ(linkedrow(pm, 3), (Line{{1, 1.0}, {2, -1.0}, {5, 1.0}}));
  ASSERT_EQ(tvk::prepcompress(e, pm), 0);
  expectsame(pm);
  EXPECT_EQ(pm->rowlen[2], 0);
}

TEST_F(PrepForm, CompressingChainsThatHoldMoreThanTheCountsSayKeepsEveryLiveNode) {
  TVKmodel *h = sample();
  PresolveModel *pm = build(h, 1);
  std::vector<Line> rows = allrows(pm), cols = allcols(pm);
  // Column 5 removed with its three nodes still live, column 1 counted
  // empty over two: the counts promise 8 entries, the chains hold 13.
  pm->colcnt[5] = -2;
  pm->colcnt[1] = 0;
  ASSERT_EQ(tvk::prepcompress(pm->model->env, pm), 0);
  EXPECT_EQ(pm->entrycap, 13);  // exactly the live nodes, as a count ahead would give
  expectsame(pm);
  pm->compressed = 1;
  EXPECT_EQ(allrows(pm), rows);
  EXPECT_EQ(allcols(pm), cols);
  EXPECT_EQ(pm->rowbeg[pm->nrows], 13);
  EXPECT_EQ(pm->colbeg[pm->ncols], 13);
}

TEST_F(PrepForm, CompressingNoLiveEntryFreesTheEntryArrays) {
  PresolveModel *pm = build(load(2, 2, {1, 0, 0, 1}, "<<", {1, 1}), 1);
  for (int j = 0; j < 2; j++)
    for (tvk::PresolveNz *z = pm->colhead[j]; z; z = z->nextincol) z->col = -1;
  pm->colcnt[0] = pm->colcnt[1] = 0;
  pm->rowcnt[0] = pm->rowcnt[1] = 0;
  ASSERT_EQ(tvk::prepcompress(pm->model->env, pm), 0);
  EXPECT_EQ(pm->entrycap, 0);
  EXPECT_EQ(pm->rowind, nullptr);
  EXPECT_EQ(pm->colval, nullptr);
  for (int i = 0; i < 2; i++) {
    EXPECT_EQ(pm->rowlen[i], 0);
    EXPECT_EQ(pm->collen[i], 0);
  }
}

TEST_F(PrepForm, LinkingSizesTheNodesForTheLiveEntriesAndKeepsTheFreeReserve) {
  PresolveModel *pm = build(load(2, 5, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, "<<", {1, 1}), 0);
  ASSERT_EQ(pm->nnz, 10);
  // A node block taken after the free list ran dry: 3000 spare nodes.
  pm->freelist = pm->freshnext = pm->freshend = nullptr;
  pm->freecount = 0;
  ASSERT_EQ(tvk::prepgrownzpool(pm->model->env, pm, 3000), 0);
  ASSERT_EQ(tvk::preplink(pm, pm->model->env), 0);
  EXPECT_EQ(pm->nodecap, 3010);
  EXPECT_EQ(pm->nzblocks, nullptr);
  EXPECT_EQ(pm->freecount, 3000);
  EXPECT_EQ(freelength(pm), 3000);
  EXPECT_EQ(pm->freshnext, &pm->nodes[10]);
  EXPECT_EQ(pm->deadlist, nullptr);
  expectsame(pm);
}

TEST_F(PrepForm, TheEqualityRowSystemHoldsTheLiveEquationsRenumbered) {
  PresolveModel *pm = build(sample(), 0);
  int q = -1;
  int64_t nnz = -1;
  int32_t *colcount, *rowlen;
  tvk::PresolveNz **rh, **ch, *nodes;
  double *rhs;
  tvk::Env *e = pm->model->env;
  ASSERT_EQ(tvk::prepeqrowsystem(e, pm, &q, &nnz, &colcount, &rowlen, &rh, &ch, &rhs, &nodes), 0);
  ASSERT_EQ(q, 2);  // r1 and r3
  EXPECT_EQ(nnz, 7);
  EXPECT_EQ(rhs[0], 2.0);
  EXPECT_EQ(rhs[1], 0.0);
  EXPECT_EQ(rowlen[0], 3);
  EXPECT_EQ(rowlen[1], 4);
  Line r0, r1;
  for (tvk::PresolveNz *z = rh[0]; z; z = z->nextinrow) r0.emplace_back(z->col, z->value);
  for (tvk::PresolveNz *z = rh[1]; z; z = z->nextinrow) r1.emplace_back(z->col, z->value);
  EXPECT_EQ(r0, (Line{{1, 3.0}, {3, 1.0}, {5, 5.0}}));
  EXPECT_EQ(r1, (Line{{1, 1.0}, {2, -1.0}, {4, 6.0}, {5, 1.0}}));
  Line c5;
  for (tvk::PresolveNz *z = ch[5]; z; z = z->nextincol) c5.emplace_back(z->row, z->value);
  EXPECT_EQ(c5, (Line{{0, 5.0}, {1, 1.0}}));
  const int32_t counts[] = {0, 2, 1, 1, 1, 2};
  for (int j = 0; j < 6; j++) EXPECT_EQ(colcount[j], counts[j]) << j;
  for (void *p : {(void *)colcount, (void *)rowlen, (void *)rh, (void *)ch, (void *)rhs, (void *)nodes}) tvk::envfree(e, p);
  // No live equation: nothing.
  pm->rowcnt[1] = pm->rowcnt[3] = -1;
  ASSERT_EQ(tvk::prepeqrowsystem(e, pm, &q, &nnz, &colcount, &rowlen, &rh, &ch, &rhs, &nodes), 0);
  EXPECT_EQ(q, 0);
  EXPECT_EQ(nnz, 0);
  EXPECT_EQ(nodes, nullptr);
  EXPECT_EQ(rh, nullptr);
}

// x0 free with entries; x1 free above only; x2 free but flagged; x3 free
// without entries; x4 free.
TEST_F(PrepForm, TheFreeColumnSystemHoldsOnlyUnflaggedFullyFreeColumnsWithEntries) {
  TVKmodel *h = load(2, 5, {1, 2, 3, 0, 4, 5, 6, 7, 0, 0}, "<=", {1, 2}, {1, 2, 3, 4, 5},
                     {-1e30, -1e30, -1e30, -1e30, -1e30}, {1e30, 5, 1e30, 1e30, 1e30});
  PresolveModel *pm = build(h, 0);
  pm->colflags[2] = tvk::PCF_GENCON;
  int q = -1;
  int64_t nnz = -1;
  int32_t *cols, *len, *rcount;
  tvk::PresolveNz **rh, **ch, *nodes;
  double *obj;
  tvk::Env *e = pm->model->env;
  ASSERT_EQ(tvk::prepfreecolsystem(e, pm, &q, &nnz, &cols, &len, &rcount, &rh, &ch, &obj, &nodes), 0);
  ASSERT_EQ(q, 2);
  EXPECT_EQ(cols[0], 0);
  EXPECT_EQ(cols[1], 4);
  EXPECT_EQ(obj[0], 1.0);
  EXPECT_EQ(obj[1], 5.0);
  EXPECT_EQ(nnz, 3);
  EXPECT_EQ(len[0], 2);
  EXPECT_EQ(len[1], 1);
  EXPECT_EQ(rcount[0], 2);
  EXPECT_EQ(rcount[1], 1);
  Line c0, row0;
  for (tvk::PresolveNz *z = ch[0]; z; z = z->nextincol) c0.emplace_back(z->row, z->value);
  for (tvk::PresolveNz *z = rh[0]; z; z = z->nextinrow) row0.emplace_back(z->col, z->value);
  EXPECT_EQ(c0, (Line{{0, 1.0}, {1, 5.0}}));
  EXPECT_EQ(row0, (Line{{0, 1.0}, {1, 4.0}}));
  for (void *p : {(void *)cols, (void *)len, (void *)rcount, (void *)rh, (void *)ch, (void *)obj, (void *)nodes})
    tvk::envfree(e, p);
}

}  // namespace

// The compressed form of an LP build holds no nodes: it gets them when it
// is first linked and gives them up when it is compressed again, and each
// new link lays out the pool a kept one would have had, so that the free
// reserve and the growth of the linked form stay as they were. The MIP
// build keeps its nodes, which it reads again when it leaves the compressed
// form.
TEST_F(PrepForm, TheCompressedFormDropsItsNodesAndLinksAgainWithTheSamePool) {
  TVKmodel *h = sample();
  PresolveModel *pm = build(h, 0), *twin = build(h, 0);
  ASSERT_NE(pm, nullptr);
  ASSERT_NE(twin, nullptr);
  tvk::Env *e = pm->model->env;
  EXPECT_EQ(pm->nodes, nullptr);
  EXPECT_EQ(pm->nodecap, 13 + 10000);
  std::vector<Line> rows = allrows(pm), cols = allcols(pm);
  for (PresolveModel *p : {pm, twin}) {
    ASSERT_EQ(tvk::preplink(p, e), 0);
    ASSERT_NE(p->nodes, nullptr);
    EXPECT_EQ(p->nodecap, 13 + 10000);
    expectsame(p);
  }
  // Once round the forms, dropping the nodes of one of the two.
  for (PresolveModel *p : {pm, twin}) {
    p->compressed = 0;
    ASSERT_EQ(tvk::prepcompress(e, p), 0);
    p->compressed = 1;
  }
  tvk::prepdropnodes(e, pm);
  EXPECT_EQ(pm->nodes, nullptr);
  EXPECT_EQ(pm->freshnext, nullptr);
  // The list heads go with the nodes, and the factors, all still 1.0.
  EXPECT_EQ(pm->rowhead, nullptr);
  EXPECT_EQ(pm->colhead, nullptr);
  EXPECT_EQ(pm->multlo, nullptr);
  EXPECT_EQ(allrows(pm), rows);
  EXPECT_EQ(allcols(pm), cols);
  for (PresolveModel *p : {pm, twin}) ASSERT_EQ(tvk::preplink(p, e), 0);
  EXPECT_EQ(pm->nodecap, twin->nodecap);
  EXPECT_EQ(pm->freecount, twin->freecount);
  EXPECT_EQ(freelength(pm), pm->freecount);
  expectsame(pm);
  pm->compressed = 0;
  EXPECT_EQ(allrows(pm), rows);
  EXPECT_EQ(allcols(pm), cols);

  // A pool that grew by a block relinks at the size the link asks for, as
  // the kept one does.
  for (PresolveModel *p : {pm, twin}) {
    p->compressed = 0;
    p->freelist = p->freshnext = p->freshend = nullptr;
    p->freecount = 0;
    ASSERT_EQ(tvk::prepgrownzpool(e, p, 3000), 0);
    ASSERT_EQ(tvk::prepcompress(e, p), 0);
    p->compressed = 1;
  }
  tvk::prepdropnodes(e, pm);
  EXPECT_EQ(pm->nzblocks, nullptr);
  for (PresolveModel *p : {pm, twin}) ASSERT_EQ(tvk::preplink(p, e), 0);
  EXPECT_EQ(twin->nodecap, 13 + 3000);
  EXPECT_EQ(pm->nodecap, twin->nodecap);
  EXPECT_EQ(pm->freecount, twin->freecount);
  EXPECT_EQ(freelength(pm), 3000);
  expectsame(pm);

  PresolveModel *mip = build(h, 1);
  ASSERT_NE(mip, nullptr);
  tvk::PresolveNz *nodes = mip->nodes;
  ASSERT_EQ(tvk::prepcompress(e, mip), 0);
  mip->compressed = 1;
  tvk::prepdropnodes(e, mip);
  EXPECT_EQ(mip->nodes, nodes);
  mip->compressed = 0;
  EXPECT_EQ(allrows(mip), rows);
}

// The compressed form of an LP build holds its substitution factors only
// while one differs from 1.0: the link makes them (all 1.0, as the linked
// reductions read them), and compressing again drops them only when every
// factor is still 1.0, so that a factor a substitution changed survives the
// round trip.
TEST_F(PrepForm, TheCompressedFormKeepsItsFactorsOnlyWhileOneDiffersFromOne) {
  PresolveModel *pm = build(sample(), 0);
  ASSERT_NE(pm, nullptr);
  tvk::Env *e = pm->model->env;
  EXPECT_EQ(pm->multlo, nullptr);
  EXPECT_EQ(pm->multhi, nullptr);
  auto roundtrip = [&] {
    ASSERT_EQ(tvk::preplink(pm, e), 0);
    pm->compressed = 0;
    ASSERT_NE(pm->multlo, nullptr);
    ASSERT_NE(pm->colhead, nullptr);
    ASSERT_NE(pm->colint, nullptr);
    ASSERT_EQ(tvk::prepcompress(e, pm), 0);
    pm->compressed = 1;
    tvk::prepdropnodes(e, pm);
  };
  ASSERT_EQ(tvk::preplink(pm, e), 0);
  ASSERT_NE(pm->multlo, nullptr);
  ASSERT_NE(pm->multhi, nullptr);
  for (int j = 0; j < pm->ncols; j++) {
    EXPECT_EQ(pm->multlo[j], 1.0) << "column " << j;
    EXPECT_EQ(pm->multhi[j], 1.0) << "column " << j;
  }
  EXPECT_EQ(linkedrow(pm, 3), arrayrow(pm, 3));
  // A substitution widened the factors of column 3.
  pm->multlo[3] = 0.5;
  pm->multhi[3] = 2.0;
  pm->compressed = 0;
  ASSERT_EQ(tvk::prepcompress(e, pm), 0);
  pm->compressed = 1;
  tvk::prepdropnodes(e, pm);
  EXPECT_EQ(pm->colhead, nullptr);
  ASSERT_NE(pm->multlo, nullptr);
  EXPECT_EQ(tvk::prepmultlo(pm, 3), 0.5);
  EXPECT_EQ(tvk::prepmulthi(pm, 3), 2.0);
  EXPECT_EQ(tvk::prepmulthi(pm, 2), 1.0);
  roundtrip();
  EXPECT_EQ(tvk::prepmulthi(pm, 3), 2.0) << "a second link keeps what the first one had";
  // Back at 1.0 the factors go with the next drop.
  pm->multlo[3] = pm->multhi[3] = 1.0;
  roundtrip();
  EXPECT_EQ(pm->multlo, nullptr);
  EXPECT_EQ(pm->multhi, nullptr);
  EXPECT_EQ(tvk::prepmultlo(pm, 3), 1.0);
}

// The double scratch of an LP build exists while a reduction holds it; a
// nested hold shares it and only the last release frees it. The MIP build
// keeps its scratch from the build on.
TEST_F(PrepForm, TheDoubleScratchOfAnLpBuildLivesWhileAReductionHoldsIt) {
  TVKmodel *h = sample();
  PresolveModel *lp = build(h, 0), *mip = build(h, 1);
  ASSERT_NE(lp, nullptr);
  ASSERT_NE(mip, nullptr);
  tvk::Env *e = lp->model->env;
  EXPECT_EQ(lp->dscratch0, nullptr);
  EXPECT_EQ(lp->dscratch2, nullptr);
  {
    tvk::PrepDscratchHold outer(e, lp);
    ASSERT_EQ(outer.rc, 0);
    ASSERT_NE(lp->dscratch0, nullptr);
    ASSERT_NE(lp->dscratch2, nullptr);
    double *d0 = lp->dscratch0;
    // Sized as the build sizes it: the larger of the rows and columns.
    d0[lp->ncols - 1] = 7.0;
    lp->dscratch2[lp->ncols + 1] = 7.0;
    {
      tvk::PrepDscratchHold inner(e, lp);
      ASSERT_EQ(inner.rc, 0);
      EXPECT_EQ(lp->dscratch0, d0);
    }
    EXPECT_EQ(lp->dscratch0, d0) << "the outer hold still uses it";
    EXPECT_EQ(d0[lp->ncols - 1], 7.0);
  }
  EXPECT_EQ(lp->dscratch0, nullptr);
  EXPECT_EQ(lp->dscratch2, nullptr);
  double *kept = mip->dscratch0;
  ASSERT_NE(kept, nullptr);
  {
    tvk::PrepDscratchHold hold(e, mip);
    ASSERT_EQ(hold.rc, 0);
    EXPECT_EQ(mip->dscratch0, kept);
  }
  EXPECT_EQ(mip->dscratch0, kept);
}
