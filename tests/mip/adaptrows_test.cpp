// Adaptive rows: the map of a MIP record, the switching rows found at the
// root, their recomputation from node bounds, the change buffers, the
// relief column and the auxiliary row blocks of derived copies.
#include <cmath>
#include <cstring>
#include <vector>

#include "env/env.h"
#include "mip/adaptrows.h"
#include "mipfixture.h"
#include "model/update.h"
#include "runtime/idxstack.h"

namespace {

using tvk::AdaptRowMap;
using tvk::MipRelax;
using tvk::MipWork;

struct Adapt : RelaxTest {
  // Columns z (binary), x in [0, 100], y in [0, 100], w (binary). Rows:
  //   0: x - 100 z <= 0      switching row, x <= 100 z
  //   1: x + z <= 1          x's loose value 1 lies inside its range
  //   2: z + w <= 1          two binaries
  //   3: x - y <= 0          no binary
  //   4: x - 100 z = 0       equality
  //   5: x - 50 z >= 0       switching row from below, x >= 50 z
  TVKmodel *switching() {
    return load(6, 4,
                {-100, 1, 0, 0,  //
                 1, 1, 0, 0,     //
                 1, 0, 0, 1,     //
                 0, 1, -1, 0,    //
                 -100, 1, 0, 0,  //
                 -50, 1, 0, 0},
                "<<<<=>", {0, 1, 1, 0, 0, 0}, {}, {0, 0, 0, 0}, {1, 100, 100, 1}, "BCCB");
  }
  // The record, its relaxation and the map built under the given mode.
  MipRelax *built(MipWork *w, int mode) {
    MipRelax *r = relaxof(w);
    E(w)->TORV_PAR_ADAPTCONS = mode;
    EXPECT_EQ(tvk::buildvbadaptrows(E(w), r, w, &counter), 0);
    return r;
  }
  static double coef(tvk::Model *m, int row, int col) {
    double v = 0;
    EXPECT_EQ(TVKgetcoeff(reinterpret_cast<TVKmodel *>(m), row, col, &v), 0);
    return v;
  }
  static double rhs(tvk::Model *m, int row) {
    double v = 0;
    EXPECT_EQ(TVKgetdblattrelement(reinterpret_cast<TVKmodel *>(m), "RHS", row, &v), 0);
    return v;
  }
};

TEST_F(Adapt, AbsentMapReadsEmpty) {
  EXPECT_EQ(tvk::isadaptrow(nullptr, 0), 0);
  EXPECT_EQ(tvk::getnumadaptrows(nullptr), 0);
  EXPECT_EQ(tvk::getadaptrowdata(nullptr), nullptr);
  AdaptRowMap *map = nullptr;
  ASSERT_EQ(tvk::newadaptmap(E(record(switching())), &map, 4), 0);
  tvk::Env *env = E(records.back());
  EXPECT_EQ(tvk::getadaptrowdata(map), nullptr);
  // Entries over rows [1, 3) and [5, 6); rows beyond the map are not adaptive.
  ASSERT_EQ(tvk::addnladaptentry(env, map, 1, 3, 0), 0);
  ASSERT_EQ(tvk::addnladaptentry(env, map, 5, 6, 1), 0);
  EXPECT_EQ(tvk::getnumadaptrows(map), 2);
  EXPECT_EQ(map->rowmapsize, 6);
  const int want[] = {0, 1, 1, 0, 0, 1, 0, 0};
  for (int i = 0; i < 8; i++) EXPECT_EQ(tvk::isadaptrow(map, i), want[i]) << i;
  int cons = -1;
  tvk::getadaptentryterm(map, 1, &cons);
  EXPECT_EQ(cons, 1);
  tvk::freeadaptmap(env, &map);
  EXPECT_EQ(map, nullptr);
  tvk::freeadaptmap(env, &map);
}

TEST_F(Adapt, SwitchingRowsQualifyByMode) {
  struct Case {
    int mode;
    std::vector<int> rows;  // rows that become entries, in order
  } cases[] = {{0, {}}, {1, {}}, {2, {0}}, {3, {0, 5}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mode);
    MipWork *w = record(switching());
    MipRelax *r = built(w, c.mode);
    if (c.rows.empty()) {
      EXPECT_EQ(w->adaptmap, nullptr);
      EXPECT_EQ(r->adaptrows, nullptr);
      continue;
    }
    ASSERT_NE(w->adaptmap, nullptr);
    ASSERT_EQ(tvk::getnumadaptrows(w->adaptmap), static_cast<int>(c.rows.size()));
    for (size_t k = 0; k < c.rows.size(); k++) {
      int first = -1, z = -1, x = -1;
      double J = 0;
      tvk::getadaptentry(w->adaptmap, static_cast<int>(k), &first, &z, &x, &J);
      EXPECT_EQ(first, c.rows[k]);
      EXPECT_EQ(z, 0);
      EXPECT_EQ(x, 1);
      EXPECT_EQ(J, c.rows[k] == 0 ? 0.0 : 50.0);
    }
    ASSERT_NE(r->adaptrows, nullptr);
    EXPECT_EQ(r->adaptrows->count, static_cast<int>(c.rows.size()));
    EXPECT_EQ(r->lpmodel->adaptmap, w->adaptmap);
    // Only x has entries in the column index.
    const int64_t *beg = tvk::getadaptrowdata(w->adaptmap);
    ASSERT_NE(beg, nullptr);
    for (int j = 0; j < 4; j++) EXPECT_EQ(beg[j + 1] - beg[j], j == 1 ? static_cast<int64_t>(c.rows.size()) : 0);
  }
}

TEST_F(Adapt, SwitchingRowsFollowNodeBoundsAndStayValid) {
  MipWork *w = record(switching());
  MipRelax *r = built(w, 3);
  ASSERT_NE(r->adaptrows, nullptr);
  tvk::Model *lp = r->lpmodel;
  struct Case {
    double zl, zu, xl, xu;
    double c0, b0, c5, b5;  // z's coefficient and rhs of rows 0 and 5 as x - c z (sense) b
    int local0, changed0, local5, changed5;
  } cases[] = {
      // x <= 40 at the node: row 0 reads x <= 40 z; x >= 50 z cannot follow
      // a lower bound of 0.
      {0, 1, 0, 40, -40, 0, -50, 0, 1, 1, 0, 0},
      // x >= 20: row 5 reads x >= 20 + 30 z.
      {0, 1, 20, 100, -100, 0, -30, 20, 0, 0, 1, 1},
      // z fixed: both rows from the bounds stored when the map was made.
      {1, 1, 20, 40, -100, 0, -50, 0, 0, 0, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.xu);
    double lb[4] = {c.zl, c.xl, 0, 0}, ub[4] = {c.zu, c.xu, 100, 1};
    tvk::queueadaptbounds(r->adaptrows, w->adaptmap, lb, ub, &counter);
    EXPECT_EQ(tvk::stacksize(r->adaptrows->queue), 2);
    ASSERT_EQ(tvk::updateadaptrows(E(w), w->adaptmap, r->adaptrows, r, w, lb, ub, &counter), 0);
    EXPECT_EQ(r->adaptrows->ncoef, 0);
    ASSERT_EQ(tvk::applypendingchanges(lp), 0);
    EXPECT_NEAR(coef(lp, 0, 0), c.c0, 1e-12);
    EXPECT_NEAR(rhs(lp, 0), c.b0, 1e-12);
    EXPECT_NEAR(coef(lp, 5, 0), c.c5, 1e-12);
    EXPECT_NEAR(rhs(lp, 5), c.b5, 1e-12);
    EXPECT_EQ(tvk::isadaptrowpending(w->adaptmap, r, 0), c.local0);
    EXPECT_EQ(tvk::isadaptrowmarked(w->adaptmap, r, 0), c.changed0);
    EXPECT_EQ(tvk::isadaptrowpending(w->adaptmap, r, 5), c.local5);
    EXPECT_EQ(tvk::isadaptrowmarked(w->adaptmap, r, 5), c.changed5);
    // Every point of the node's box that meets the model's rows 0 and 5
    // meets the recomputed rows.
    for (int z = 0; z <= 1; z++)
      for (double x = c.xl; x <= c.xu + 1e-9; x += 0.5) {
        if (z < c.zl || z > c.zu || x > 100 * z + 1e-9 || x < 50 * z - 1e-9) continue;
        EXPECT_LE(x + c.c0 * z, c.b0 + 1e-9) << z << " " << x;
        EXPECT_GE(x + c.c5 * z, c.b5 - 1e-9) << z << " " << x;
      }
  }
  // Ordinary rows and rows beyond the map carry no flags.
  for (int row : {1, 3, 99}) {
    EXPECT_EQ(tvk::isadaptrowpending(w->adaptmap, r, row), 0);
    EXPECT_EQ(tvk::isadaptrowmarked(w->adaptmap, r, row), 0);
  }
}

TEST_F(Adapt, BoundChangesQueueEachEntryOnce) {
  MipWork *w = record(switching());
  MipRelax *r = built(w, 3);
  ASSERT_NE(r->adaptrows, nullptr);
  tvk::AdaptCons *a = r->adaptrows;
  tvk::stackclear(a->queue, nullptr);
  struct Case {
    std::vector<int32_t> cols;
    const char *senses;
    std::vector<double> values;
    int queued;
    double lbx, ubx;  // copies of x's bounds afterwards
  } cases[] = {
      {{1}, "<", {100 - 5e-11}, 0, 0, 100},  // within the tolerance
      {{0}, "<", {0}, 0, 0, 100},            // z has no entry
      {{1}, ">", {0}, 0, 0, 100},            // unchanged lower bound
      {{1, 1}, "<<", {60, 40}, 2, 0, 40},    // x twice: both entries once
      {{1}, "=", {30}, 2, 30, 30},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.senses);
    tvk::queueadaptbdchg(a, w->adaptmap, static_cast<int>(c.cols.size()), c.cols.data(), c.senses,
                         c.values.data(), &counter);
    EXPECT_EQ(tvk::stacksize(a->queue), c.queued);
    EXPECT_EQ(a->lbcopy[1], c.lbx);
    EXPECT_EQ(a->ubcopy[1], c.ubx);
    tvk::stackclear(a->queue, nullptr);
  }
}

TEST_F(Adapt, FailedFlushKeepsTheBuffers) {
  MipWork *w = record(switching());
  MipRelax *r = built(w, 2);
  ASSERT_NE(r->adaptrows, nullptr);
  tvk::AdaptCons *a = r->adaptrows;
  // Growth past the first capacities keeps every value.
  for (int k = 0; k < 5; k++) ASSERT_EQ(tvk::addadaptcoef(E(w), a, 0, 0, -k), 0);
  ASSERT_EQ(tvk::addadaptrhs(E(w), a, 0, 7), 0);
  for (int k = 0; k < 5; k++) EXPECT_EQ(a->coefval[k], -k);
  ASSERT_EQ(tvk::addadaptcoef(E(w), a, 99, 0, 1), 0);  // no such row
  EXPECT_NE(tvk::flushadaptchanges(E(w), a, r->lpmodel), 0);
  EXPECT_EQ(a->ncoef, 6);
  EXPECT_EQ(a->nrhs, 1);
  a->ncoef = 5;
  ASSERT_EQ(tvk::flushadaptchanges(E(w), a, r->lpmodel), 0);
  EXPECT_EQ(a->ncoef, 0);
  EXPECT_EQ(a->nrhs, 0);
  ASSERT_EQ(tvk::applypendingchanges(r->lpmodel), 0);
  EXPECT_EQ(coef(r->lpmodel, 0, 0), -4);
  EXPECT_EQ(rhs(r->lpmodel, 0), 7);
}

TEST_F(Adapt, ViolatedEntriesCountOnce) {
  MipWork *w = record(switching());
  MipRelax *r = built(w, 3);
  ASSERT_NE(w->adaptmap, nullptr);
  struct Case {
    double z, x;
    int count;
  } cases[] = {{0, 0, 0}, {0, 5, 1}, {1, 20, 1}, {1, 60, 0}};
  for (const Case &c : cases) {
    double pt[4] = {c.z, c.x, 100, 0};
    int count = -1;
    ASSERT_EQ(tvk::countviolatedadapt(r->lpmodel, w, pt, &count, 1, 1e-6), 0);
    EXPECT_EQ(count, c.count) << c.z << " " << c.x;
  }
  int count = -1;
  ASSERT_EQ(tvk::countviolatedadapt(r->lpmodel, w, nullptr, &count, 1, 1e-6), 0);
  EXPECT_EQ(count, 0);
}

TEST_F(Adapt, EnvelopeRowsAndTheReliefColumn) {
  TVKmodel *h = load(1, 2, {1, 1}, "<", {4}, {}, {}, {10, 10}, "CC");
  tvk::Model *m = M(h);
  int ind[3] = {0, 1, -1};
  double val[3] = {1, -1, 0};
  ASSERT_EQ(tvk::addenveloperow(m, 2, ind, val, nullptr, 0, 1), 0);
  ASSERT_EQ(tvk::applypendingchanges(m), 0);
  EXPECT_EQ(m->pdata->auxcol, -1);
  EXPECT_EQ(m->pdata->numvars, 2);
  int saved = m->env->OutputFlag;
  for (int k = 0; k < 2; k++) {
    int ind2[3] = {0, 1, -1};
    double val2[3] = {1, 1, 0};
    ASSERT_EQ(tvk::addenveloperow(m, 2, ind2, val2, nullptr, -1, 0), 0);
  }
  EXPECT_EQ(m->env->OutputFlag, saved);
  ASSERT_EQ(tvk::applypendingchanges(m), 0);
  EXPECT_EQ(m->pdata->auxcol, 2);
  EXPECT_EQ(m->pdata->numvars, 3);
  EXPECT_EQ(m->pdata->numconstrs, 4);
  EXPECT_EQ(coef(m, 1, 2), 0);
  EXPECT_EQ(coef(m, 2, 2), -1);
  EXPECT_EQ(coef(m, 3, 2), -1);
  // The relief value rises until the switched-off rows are met.
  double x[3] = {3, 2, 1};
  tvk::fixreliefvalue(m, x);
  EXPECT_EQ(x[2], 5);
  x[2] = 9;
  tvk::fixreliefvalue(m, x);
  EXPECT_EQ(x[2], 9);
}

TEST_F(Adapt, DerivedCopiesDropTheBlocksButRowsWithTheReliefColumn) {
  // Rows 0 and 1 are the model's own, rows 2 to 4 a block; row 3 holds the
  // relief column (column 2).
  TVKmodel *h = load(5, 3, {1, 1, 0, 1, -1, 0, 1, 0, 0, 0, 1, -1, 1, 1, 0}, "<<<<<", {4, 1, 2, 0, 3}, {}, {},
                     {10, 10, 1e30}, "CCC");
  TVKmodel *copy = TVKcopymodel(h);
  ASSERT_NE(copy, nullptr);
  owned.push_back(copy);
  tvk::Model *m = M(h);
  tvk::ProblemData *pd = m->pdata;
  // Without bilinear or nonlinear constraints nothing is an added row.
  EXPECT_EQ(tvk::isaddedrow(m, 3), 0);
  EXPECT_EQ(tvk::deladdedrows(M(copy), m), 0);
  EXPECT_EQ(M(copy)->pdata->numconstrs, 5);
  pd->bilinblockbeg = tvk::envalloc<int32_t>(m->env, 2);
  pd->bilinblockbeg[0] = 2;
  pd->bilinblockbeg[1] = 5;
  pd->numbilinear = 1;
  pd->auxcol = 2;
  const int added[] = {0, 0, 1, 1, 1};
  for (int i = 0; i < 5; i++) EXPECT_EQ(tvk::isaddedrow(m, i), added[i]) << i;
  char mark[5];
  tvk::markaddedrows(m, mark);
  EXPECT_EQ(std::string(mark, 5), std::string("\0\0\1\0\1", 5));
  int rc = tvk::deladdedrows(M(copy), m);
  pd->numbilinear = 0;
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(M(copy)->pdata->numconstrs, 3);
  EXPECT_EQ(rhs(M(copy), 2), 0);  // the row that holds the relief column
  EXPECT_EQ(coef(M(copy), 2, 2), -1);
}

}  // namespace
