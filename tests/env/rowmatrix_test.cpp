// The row-wise copy of the matrix and the variable-wise SOS, quadratic and
// product indexes, built from hand-made problem data; the cache's life
// through the public calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "../runtime/failalloc.h"
#include "apimodel.h"
#include "env/rowmatrix.h"
#include "modelfixture.h"
#include "torvek_c.h"

using namespace tvk;

namespace {

using Entry = std::tuple<int, int, double>;  // constraint, partner, coefficient

struct RowCopy : DataModel {
  const RowMatrix *build() {
    EXPECT_EQ(buildrowmatrix(model), 0) << model->env->message;
    return pd->rowmatrix;
  }
  // The entries of variable j in an index.
  static std::vector<Entry> block(const int32_t *st, const int32_t *c, const int32_t *p, const double *v, int j) {
    std::vector<Entry> out;
    for (int32_t e = st[j]; e < st[j + 1]; e++) out.emplace_back(c[e], p[e], v[e]);
    return out;
  }
};

TEST_F(RowCopy, RowsListTheirEntriesByColumn) {
  // Columns with entries out of row order and gaps between them; row 1 has
  // no entries.
  pd->numvars = 3;
  pd->numconstrs = 3;
  pd->vbeg = arr<int64_t>({0, 3, 5});
  pd->vlen = arr<int32_t>({2, 1, 2});
  pd->vind = arr<int32_t>({2, 0, -1, 2, -1, 2, 0});
  pd->vval = arr<double>({1, 2, 0, 3, 0, 4, 5});
  const RowMatrix *r = build();
  ASSERT_NE(r, nullptr);
  std::vector<int64_t> beg(r->rowbeg, r->rowbeg + 3), end(r->rowend, r->rowend + 3);
  EXPECT_EQ(beg, (std::vector<int64_t>{0, 2, 2}));
  EXPECT_EQ(end, (std::vector<int64_t>{2, 2, 5}));
  EXPECT_EQ(std::vector<int64_t>(r->rowendcopy, r->rowendcopy + 3), end);
  EXPECT_EQ(std::vector<int32_t>(r->rowind, r->rowind + 5), (std::vector<int32_t>{0, 2, 0, 1, 2}));
  EXPECT_EQ(std::vector<double>(r->rowval, r->rowval + 5), (std::vector<double>{2, 5, 1, 3, 4}));
  EXPECT_EQ(r->sosstart, nullptr);
  EXPECT_EQ(r->qstart, nullptr);
  EXPECT_EQ(r->pstart, nullptr);
}

TEST_F(RowCopy, ModelsWithoutVariablesOrRows) {
  pd->numconstrs = 2;
  const RowMatrix *r = build();
  ASSERT_NE(r, nullptr);
  ASSERT_NE(r->rowbeg, nullptr);
  for (int i = 0; i < 2; i++) {
    EXPECT_EQ(r->rowbeg[i], 0);
    EXPECT_EQ(r->rowend[i], 0);
    EXPECT_EQ(r->rowendcopy[i], 0);
  }
  EXPECT_EQ(r->rowind, nullptr);
  EXPECT_EQ(r->rowval, nullptr);

  pd->numconstrs = 0;
  pd->numvars = 1;
  pd->vbeg = arr<int64_t>({0});
  pd->vlen = arr<int32_t>({0});
  r = build();
  ASSERT_NE(r, nullptr);  // built, though nothing is in it
  EXPECT_EQ(r->rowbeg, nullptr);
  EXPECT_EQ(r->rowend, nullptr);
  EXPECT_EQ(r->rowendcopy, nullptr);
  EXPECT_EQ(r->rowind, nullptr);
}

TEST_F(RowCopy, SosIndexSkipsSetsWithoutType) {
  pd->numvars = 3;
  pd->vbeg = arr<int64_t>({0, 0, 0});
  pd->vlen = arr<int32_t>({0, 0, 0});
  pd->numsos = 3;
  pd->sostype = arr<int32_t>({1, 0, 2});
  pd->sosbeg = arr<int32_t>({0, 2, 4, 7});
  pd->sosind = arr<int32_t>({0, 2, 1, 2, 2, 0, 2});
  const RowMatrix *r = build();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(std::vector<int32_t>(r->sosstart, r->sosstart + 4), (std::vector<int32_t>{0, 2, 2, 5}));
  // Variable 2 is twice in SOS 2 and listed twice; SOS 1 (type 0) is absent.
  EXPECT_EQ(std::vector<int32_t>(r->soslist, r->soslist + 5), (std::vector<int32_t>{0, 2, 0, 2, 2}));
  // The list has room for every member, also of the set left out.
  std::vector<int32_t> starts, list;
  int32_t *s = nullptr, *l = nullptr;
  int32_t include[] = {0, 0, 0};
  ASSERT_EQ(transposepattern(model->env, 3, 3, include, pd->sosbeg, nullptr, pd->sosind, &s, &l), 0);
  EXPECT_EQ(std::vector<int32_t>(s, s + 4), (std::vector<int32_t>{0, 0, 0, 0}));
  EXPECT_NE(l, nullptr);
  envfree(model->env, s);
  envfree(model->env, l);
}

// qc0: x0 + 3 x0^2 + 4 x0 x1;  qc1: 5 x2 + 6 x1 x2;
// b0: 7 x0 + 2 x1 x1;          b1: 8 x0 x2.
void loadquadratic(RowCopy &t) {
  ProblemData *pd = t.pd;
  pd->numvars = 3;
  pd->vbeg = t.arr<int64_t>({0, 0, 0});
  pd->vlen = t.arr<int32_t>({0, 0, 0});
  pd->numqconstrs = 2;
  pd->qclbeg = t.arr<int32_t>({0, 1, 2});
  pd->qclind = t.arr<int32_t>({0, 2});
  pd->qclval = t.arr<double>({1, 5});
  pd->qcqbeg = t.arr<int32_t>({0, 2, 3});
  pd->qcqrow = t.arr<int32_t>({0, 0, 1});
  pd->qcqcol = t.arr<int32_t>({0, 1, 2});
  pd->qcqval = t.arr<double>({3, 4, 6});
  pd->numbilinear = 2;
  pd->bilinbeg = t.arr<int32_t>({0, 1, 1});
  pd->bilinind = t.arr<int32_t>({0});
  pd->bilinval = t.arr<double>({7});
  pd->bilinvar1 = t.arr<int32_t>({1, 0});
  pd->bilinvar2 = t.arr<int32_t>({1, 2});
  pd->bilincoef = t.arr<double>({2, 8});
}

TEST_F(RowCopy, QuadraticIndexOrdersConstraintsThenTerms) {
  loadquadratic(*this);
  const RowMatrix *r = build();
  ASSERT_NE(r, nullptr);
  auto q = [&](int j) { return block(r->qstart, r->qconstr, r->qpartner, r->qcoef, j); };
  EXPECT_EQ(q(0), (std::vector<Entry>{{0, -1, 1}, {0, 0, 3}, {0, 1, 4}, {2, -1, 7}, {3, 2, 8}}));
  EXPECT_EQ(q(1), (std::vector<Entry>{{0, 0, 4}, {1, 2, 6}, {2, 1, 2}}));  // x1 x1 once
  EXPECT_EQ(q(2), (std::vector<Entry>{{1, -1, 5}, {1, 1, 6}, {3, 0, 8}}));
  EXPECT_EQ(r->qstart[3], 11);
  // Products of bilinear rows and of qc1 (one quadratic term), by partner.
  auto p = [&](int j) { return block(r->pstart, r->pconstr, r->ppartner, r->pcoef, j); };
  EXPECT_EQ(p(0), (std::vector<Entry>{{3, 2, 8}}));
  EXPECT_EQ(p(1), (std::vector<Entry>{{2, 1, 2}, {1, 2, 6}}));
  EXPECT_EQ(p(2), (std::vector<Entry>{{3, 0, 8}, {1, 1, 6}}));
}

TEST_F(RowCopy, NoProductIndexWithoutSingleProducts) {
  loadquadratic(*this);
  pd->numqconstrs = 1;  // qc0 alone has two quadratic terms
  pd->numbilinear = 0;
  const RowMatrix *r = build();
  ASSERT_NE(r, nullptr);
  EXPECT_NE(r->qstart, nullptr);
  EXPECT_EQ(r->pstart, nullptr);
  EXPECT_EQ(r->pconstr, nullptr);
  EXPECT_EQ(r->ppartner, nullptr);
  EXPECT_EQ(r->pcoef, nullptr);
}

TEST_F(RowCopy, QuadraticConstraintsOverTwoBillionEntriesAreRefused) {
  // One constraint claiming 1999999999 linear terms and one product of two
  // variables, which counts twice: one entry too many. Nothing is read
  // beyond the ends.
  int32_t lbeg[] = {0}, lend[] = {1999999999}, qbeg[] = {0}, qend[] = {1}, qrow[] = {0}, qcol[] = {1};
  double qval[] = {1};
  QuadBlock quad{1, lbeg, lend, nullptr, nullptr, qbeg, qend, qrow, qcol, qval};
  BilinBlock none{0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  int32_t *starts = nullptr;
  EXPECT_EQ(transposeqconstrs(model->env, 2, quad, none, &starts, nullptr, nullptr, nullptr),
            TVK_ERROR_EXCEED_2B_NONZEROS);
  EXPECT_EQ(starts, nullptr);
  EXPECT_EQ(std::string(model->env->message), "Quadratic constraints have more than 2 billion non-zeros");
}

TEST_F(RowCopy, OutputsNotAskedForAreNotKept) {
  loadquadratic(*this);
  QuadBlock quad{pd->numqconstrs, pd->qclbeg, nullptr,    pd->qclind, pd->qclval,
                 pd->qcqbeg,      nullptr,    pd->qcqrow, pd->qcqcol, pd->qcqval};
  BilinBlock bilin{pd->numbilinear, pd->bilinbeg,  nullptr,       pd->bilinind,
                   pd->bilinval,    pd->bilinvar1, pd->bilinvar2, pd->bilincoef};
  int32_t *starts = nullptr, *partner = nullptr;
  ASSERT_EQ(transposeqconstrs(model->env, 3, quad, bilin, &starts, nullptr, &partner, nullptr), 0);
  EXPECT_EQ(std::vector<int32_t>(starts, starts + 4), (std::vector<int32_t>{0, 5, 8, 11}));
  EXPECT_EQ(std::vector<int32_t>(partner, partner + 5), (std::vector<int32_t>{-1, 0, 1, -1, 2}));
  envfree(model->env, starts);
  envfree(model->env, partner);
}

// Every allocation of the build refused in turn: the build fails with
// 10001, leaves no cache and no block behind.
TEST(RowCopyMemory, FailedBuildsLeaveNothing) {
  tvktest::FailEnv f;
  int start = f.alloc.live;
  ProblemData *pd = nullptr;
  ASSERT_EQ(newproblemdata(f.env, &pd), 0);
  auto ints = [&](std::vector<int32_t> v) {
    auto *a = envalloc<int32_t>(f.env, v.size());
    std::copy(v.begin(), v.end(), a);
    return a;
  };
  pd->numvars = 2;
  pd->numconstrs = 1;
  pd->vbeg = envalloc<int64_t>(f.env, 2);
  pd->vbeg[0] = 0;
  pd->vbeg[1] = 1;
  pd->vlen = ints({1, 1});
  pd->vind = ints({0, 0});
  pd->vval = envalloc<double>(f.env, 2);
  pd->vval[0] = pd->vval[1] = 1;
  pd->numsos = 1;
  pd->sostype = ints({1});
  pd->sosbeg = ints({0, 2});
  pd->sosind = ints({0, 1});
  pd->numbilinear = 1;
  pd->bilinbeg = ints({0, 0});
  pd->bilinvar1 = ints({0});
  pd->bilinvar2 = ints({1});
  pd->bilincoef = envalloc<double>(f.env, 1);
  pd->bilincoef[0] = 1;
  int base = f.alloc.live, failures = 0;
  for (int grant = 0;; grant++) {
    f.alloc.remaining = grant;
    int rc = buildrowmatrix(f.env, pd);
    f.alloc.remaining = -1;
    if (rc == 0) break;
    failures++;
    ASSERT_EQ(rc, TVK_ERROR_OUT_OF_MEMORY);
    EXPECT_EQ(pd->rowmatrix, nullptr);
    EXPECT_EQ(f.alloc.live, base) << grant;
  }
  EXPECT_GE(failures, 10);  // the record, rows, SOS, quadratic and product steps
  ASSERT_NE(pd->rowmatrix, nullptr);
  EXPECT_NE(pd->rowmatrix->pstart, nullptr);
  freeproblemdata(f.env, &pd);
  EXPECT_EQ(f.alloc.live, start);
}

// Through the public calls: a row query builds the cache, an update that
// changes the matrix drops it, and the next query sees the change.
TEST(RowCopyLife, AnUpdateDropsTheCopy) {
  ApiModel a(3);
  TVKmodel *m = a.handle;
  int ind[] = {2, 0};
  double val[] = {4, 1};
  ASSERT_EQ(TVKaddconstr(m, 2, ind, val, '>', 1, "c0"), 0);
  ASSERT_EQ(TVKupdatemodel(m), 0);
  ProblemData *pd = a.model()->pdata;
  EXPECT_EQ(pd->rowmatrix, nullptr);
  int nz = 0, beg[1], cind[3];
  double cval[3];
  ASSERT_EQ(TVKgetconstrs(m, &nz, beg, cind, cval, 0, 1), 0);
  ASSERT_EQ(nz, 2);
  EXPECT_EQ(cind[0], 0);
  EXPECT_EQ(cval[0], 1);  // in the user's sign, though stored negated
  EXPECT_EQ(cind[1], 2);
  EXPECT_EQ(cval[1], 4);
  ASSERT_NE(pd->rowmatrix, nullptr);

  int crow[] = {0}, ccol[] = {1};
  double cnew[] = {-3};
  ASSERT_EQ(TVKchgcoeffs(m, 1, crow, ccol, cnew), 0);
  ASSERT_EQ(TVKupdatemodel(m), 0);
  EXPECT_EQ(a.model()->pdata->rowmatrix, nullptr);
  ASSERT_EQ(TVKgetconstrs(m, &nz, beg, cind, cval, 0, 1), 0);
  ASSERT_EQ(nz, 3);
  EXPECT_EQ(cind[1], 1);
  EXPECT_EQ(cval[1], -3);
}

}  // namespace
