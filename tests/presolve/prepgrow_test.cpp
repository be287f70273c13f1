// Growth and editing of a built working model: new columns and rows with
// their defaults and capacities, the node pool, added nonzeros, SOS and
// quadratic constraints, the SOS flags, dropping a negligible nonzero and
// outward-rounded sums.
#include <cmath>

#include "../derived/failingalloc.h"
#include "prepfixture.h"
#include "presolve/redlog.h"

namespace {

using tvk::PresolveModel;

// Growth is checked through the scratch arrays as well as the counts, because they are sized from
// the capacities and have to stay zero when a capacity rises.
struct PrepGrow : PrepTest {
  // One row over n columns with coefficients 1.
  PresolveModel *row(int n, int mode, const char *vtype = nullptr) {
    return build(load(1, n, std::vector<double>(n, 1.0), "<", {1}, {}, {}, {}, vtype), mode);
  }
  // Scans up to the capacities rather than the counts, so that slots gained by a growth but not
  // yet in use are covered too. zero8 is read up to the larger of rowcap and colcap + 1, marks and
  // accum up to the largest of the column, row, SOS and quadratic-constraint capacities.
  static bool allzero(const PresolveModel *pm) {
    int64_t z8 = std::max<int64_t>(pm->rowcap, int64_t{pm->colcap} + 1);
    for (int64_t i = 0; i < z8; i++)
      if (pm->zero8[i] != 0) return false;
    int big = std::max({pm->colcap, pm->rowcap, pm->soscap, pm->qccap});
    for (int i = 0; i < big; i++)
      if (pm->marks[i] != 0 || pm->accum[i] != 0) return false;
    return true;
  }
};

// The ten old columns are integer, so a new column that reads 'C' got its type from the growth and
// not from a neighbour. Mode 0 holds neither column types nor list heads here, and the growth must
// leave those pointers null instead of creating the arrays.
TEST_F(PrepGrow, NewColumnsDoubleTheCapacityAndStartAsEmptyContinuousColumns) {
  for (int mode : {0, 1}) {
    PresolveModel *pm = row(10, mode, "IIIIIIIIII");
    tvk::Env *e = pm->model->env;
    ASSERT_EQ(pm->colcap, 10);
    ASSERT_EQ(tvk::prepgrowcols(e, pm, 1), 0);
    // 10 + 1 = 11 exceeds the capacity of 10, which doubles to 20. The count rises only by the one
    // column asked for.
    EXPECT_EQ(pm->colcap, 20);
    EXPECT_EQ(pm->ncols, 11);
    EXPECT_EQ(pm->stacks->ncols, 11);
    EXPECT_EQ(pm->lb[10], 0.0);
    EXPECT_EQ(pm->ub[10], e->TORV_PAR_INFBOUND);
    EXPECT_EQ(pm->obj[10], 0.0);
    EXPECT_EQ(pm->colflags[10], 0);
    EXPECT_EQ(pm->colcnt[10], 0);
    if (mode == 1) {
      EXPECT_EQ(pm->colhead[10], nullptr);
    } else {
      EXPECT_EQ(pm->colhead, nullptr);  // the compressed LP form has no lists
    }
    // Read through the accessor because an LP build may hold no factor arrays, and a missing
    // factor has to read as 1.0.
    EXPECT_EQ(tvk::prepmultlo(pm, 10), 1.0);
    EXPECT_EQ(tvk::prepmulthi(pm, 10), 1.0);
    if (mode == 1) {
      EXPECT_EQ(pm->coltype[10], 'C');
    } else {
      EXPECT_EQ(pm->coltype, nullptr);
    }
    EXPECT_TRUE(allzero(pm));
    // Within the capacity nothing moves.
    double *lb = pm->lb;
    // 11 + 9 = 20 fills the capacity exactly, which must not reallocate: the unchanged lb pointer
    // shows that the arrays stayed in place.
    ASSERT_EQ(tvk::prepgrowcols(e, pm, 9), 0);
    EXPECT_EQ(pm->lb, lb);
    EXPECT_EQ(pm->colcap, 20);
    EXPECT_EQ(tvk::prepgrowcols(e, pm, 0), 0);
    EXPECT_EQ(pm->ncols, 20);
  }
}

// Doubling a capacity of 0 gives 0 again, so the growth has to fall back on the number asked for.
// Both the columns and the rows start from nothing here.
TEST_F(PrepGrow, AModelWithoutColumnsGrowsToOne) {
  TVKmodel *h = nullptr;
  ASSERT_EQ(TVKnewmodel(env, &h, "e", 0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  owned.push_back(h);
  PresolveModel *pm = build(h, 1);
  ASSERT_EQ(tvk::prepgrowcols(pm->model->env, pm, 1), 0);
  EXPECT_EQ(pm->colcap, 1);
  EXPECT_EQ(pm->ncols, 1);
  ASSERT_EQ(tvk::prepgrowrows(pm->model->env, pm, 1), 0);
  EXPECT_EQ(pm->rowcap, 1);
  EXPECT_TRUE(allzero(pm));
}

// The terms x0 x2 and x1 x2 put two entries in column 2, the last old column. The lists of the new
// columns 3 and 4 are empty and begin where that one ends, and qbeg[5], one past the last column,
// has to be set as well to close the range.
TEST_F(PrepGrow, NewColumnsStartTheirQuadraticListsAtTheEndOfTheLastOldOne) {
  TVKmodel *h = load(1, 3, {1, 1, 1}, "<", {1});
  const int qr[] = {0, 1}, qc[] = {2, 2};
  const double qv[] = {1, 1};
  ASSERT_EQ(TVKaddqpterms(h, 2, qr, qc, qv), 0);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  PresolveModel *pm = build(h, 0);
  ASSERT_EQ(pm->qcnt[2], 2);
  ASSERT_EQ(tvk::prepgrowcols(pm->model->env, pm, 2), 0);
  EXPECT_EQ(pm->qbeg[3], pm->qbeg[2] + 2);
  EXPECT_EQ(pm->qbeg[4], pm->qbeg[3]);
  EXPECT_EQ(pm->qbeg[5], pm->qbeg[3]);
  EXPECT_EQ(pm->qcnt[3], 0);
  EXPECT_EQ(pm->qdiag[4], 0.0);
  // 3 + 2 = 5 columns are needed and doubling gives 6, so the doubled capacity wins.
  EXPECT_EQ(pm->colcap, 6);
}

TEST_F(PrepGrow, NewRowsAreEmptyLessRowsWithAZeroActivity) {
  PresolveModel *pm = row(4, 1);
  ASSERT_EQ(tvk::prepgrowrows(pm->model->env, pm, 2), 0);
  // 1 + 2 = 3 rows are needed while doubling gives only 2, so the capacity becomes exactly what
  // was asked for.
  EXPECT_EQ(pm->rowcap, 3);
  EXPECT_EQ(pm->nrows, 3);
  for (int r : {1, 2}) {
    EXPECT_EQ(pm->sense[r], '<');
    EXPECT_EQ(pm->rhs[r], 0.0);
    EXPECT_EQ(pm->rowcnt[r], 0);
    EXPECT_EQ(pm->rowhead[r], nullptr);
    EXPECT_EQ(pm->maxinf[r], 0);
    EXPECT_EQ(pm->mininf[r], 0);
    EXPECT_EQ(pm->maxrel[r], 0.0);
    EXPECT_EQ(pm->minrel[r], 0.0);
  }
  EXPECT_EQ(pm->stacks->nrows, 3);
  EXPECT_TRUE(allzero(pm));
}

// Two row counts sit on either side of 3000: with 10 rows the refill is 3000 nodes, with 5000 rows
// it is 5000.
TEST_F(PrepGrow, AddedNonzerosRefillAnEmptyPoolByTheLargerOfRowsAnd3000) {
  struct Case {
    int rows, refill;
  } cases[] = {{10, 3000}, {5000, 5000}};
  for (const Case &c : cases) {
    std::vector<double> a(c.rows, 1.0);
    // The temporary string of senses lives until the end of this full expression, long enough for
    // load() to read it. The vector a serves as both coefficients and right-hand sides.
    PresolveModel *pm = build(load(c.rows, 1, a, std::string(c.rows, '<').c_str(), a), 1);
    // A pool is empty only when both sources are gone, the free list and the untouched range
    // between freshnext and freshend. freecount has to be set to match.
    pm->freelist = pm->freshnext = pm->freshend = nullptr;
    pm->freecount = 0;
    int64_t nnz = pm->nnz;
    tvk::PresolveNz *z = nullptr;
    // Entry (0, 0) exists already. The new node is not merged with it but goes to the front of
    // both chains, so row 0 counts 2 entries and column 0 one more than the number of rows.
    ASSERT_EQ(tvk::prepaddnz(pm->model->env, pm, 0, 0, &z, 2.5), 0);
    ASSERT_NE(pm->nzblocks, nullptr);
    EXPECT_EQ(pm->nzblocks->next, nullptr);
    EXPECT_EQ(pm->freecount, c.refill - 1);
    EXPECT_EQ(pm->nnz, nnz + 1);
    EXPECT_EQ(pm->rowhead[0], z);
    EXPECT_EQ(pm->colhead[0], z);
    EXPECT_EQ(pm->rowcnt[0], 2);
    EXPECT_EQ(pm->colcnt[0], c.rows + 1);
    EXPECT_EQ(z->value, 2.5);
    // The pool is refilled only once it is empty.
    ASSERT_EQ(tvk::prepgrownzpool(pm->model->env, pm, 7), 0);
    EXPECT_EQ(pm->nzblocks->next, nullptr);
  }
}

// The spare nodes of a fresh build are handed out without a free list:
// added nonzeros use them, then a freed node, and only an exhausted pool
// grows.
TEST_F(PrepGrow, AddedNonzerosUseTheSpareNodesAndFreedOnesBeforeGrowing) {
  PresolveModel *pm = build(load(2, 2, {1, 1, 1, 1}, "<<", {1, 1}), 1);
  ASSERT_EQ(pm->freelist, nullptr);
  ASSERT_EQ(pm->freshend - pm->freshnext, pm->freecount);
  // Leave one spare node: two additions take it and then the freed node.
  pm->freshend = pm->freshnext + 1;
  // Kept equal to the shortened untouched range, since the count and the range describe the same
  // nodes.
  pm->freecount = 1;
  tvk::PresolveNz *z = nullptr, *y = nullptr;
  ASSERT_EQ(tvk::prepaddnz(pm->model->env, pm, 0, 0, &z, 2.0), 0);
  EXPECT_EQ(pm->freecount, 0);
  EXPECT_FALSE(tvk::prephasfreenode(pm));
  // A node on the stack stands in for one freed earlier. Its address lets the test tell that the
  // free list was used and not a new block.
  tvk::PresolveNz spare{};
  spare.col = -1;
  pm->freelist = &spare;
  pm->freecount = 1;
  ASSERT_EQ(tvk::prepaddnz(pm->model->env, pm, 1, 1, &y, 3.0), 0);
  EXPECT_EQ(y, &spare);
  EXPECT_EQ(pm->nzblocks, nullptr);
  EXPECT_EQ(pm->freecount, 0);
  // Unlink the stack node again before the model is freed.
  pm->rowhead[1] = y->nextinrow;
  // Taking the first node off is enough because an added node is put at the front of its row and
  // column. The counts still include it, which the checks below do not depend on.
  pm->colhead[1] = y->nextincol;
  pm->freelist = nullptr;
  // Now empty: the next addition grows the pool by a block.
  ASSERT_EQ(tvk::prepaddnz(pm->model->env, pm, 1, 0, &y, 4.0), 0);
  EXPECT_NE(pm->nzblocks, nullptr);
  EXPECT_EQ(pm->rowhead[1], y);
  EXPECT_EQ(y->value, 4.0);
}

// Set 0 is of type 1 with members 3 and 4, set 1 of type 2 with members 1, 2 and 6. Columns 0 and
// 5 belong to neither and must keep flags of 0.
TEST_F(PrepGrow, AddedSosAreStoredWithTheirFlags) {
  PresolveModel *pm = row(7, 1);
  const int32_t types[] = {1, 2}, begins[] = {0, 2, 5}, members[] = {3, 4, 1, 2, 6};
  ASSERT_EQ(tvk::prepaddsos(pm->model->env, pm, 2, types, begins, members), 0);
  ASSERT_EQ(pm->nsos, 2);
  EXPECT_EQ(pm->sosbeg[0], 0);
  EXPECT_EQ(pm->sosbeg[1], 2);
  EXPECT_EQ(pm->sosbeg[2], 5);
  EXPECT_EQ(pm->sosend[0], 2);
  EXPECT_EQ(pm->sosend[1], 5);
  const int32_t want[] = {0, tvk::PCF_SOS2, tvk::PCF_SOS2, tvk::PCF_SOS1, tvk::PCF_SOS1, 0, tvk::PCF_SOS2};
  for (int j = 0; j < 7; j++) EXPECT_EQ(pm->colflags[j], want[j]) << j;
  // A second batch lands behind the first.
  const int32_t t2[] = {1}, b2[] = {0, 2}, m2[] = {0, 5};
  // The begins of a batch count from 0 and are shifted by the 5 members stored already: 0 and 2
  // become 5 and 7, and the batch's second member, column 5, lands at position 6.
  ASSERT_EQ(tvk::prepaddsos(pm->model->env, pm, 1, t2, b2, m2), 0);
  EXPECT_EQ(pm->sosbeg[2], 5);
  EXPECT_EQ(pm->sosend[2], 7);
  EXPECT_EQ(pm->sosind[6], 5);
  // Unmarking a set clears the bits of its members, shared ones included.
  tvk::prepunmarksoscols(pm, 1, 2, nullptr);
  EXPECT_EQ(pm->colflags[6], 0);
  EXPECT_EQ(pm->colflags[3], tvk::PCF_SOS1);
  // The sets are given as a half-open range, so 0 and 3 cover the three stored ones. Columns 3 and
  // 4 are marked by set 0, 1 and 2 by set 1, and 0 by set 2.
  tvk::prepmarksoscols(pm, 0, 3, nullptr);
  for (int j = 0; j < 5; j++) EXPECT_NE(pm->colflags[j], 0) << j;
}

TEST_F(PrepGrow, AddedQuadraticConstraintsAreEmptyAndNumberedFromTheOldCount) {
  PresolveModel *pm = row(3, 1);
  ASSERT_EQ(pm->nqc, 0);
  ASSERT_EQ(tvk::prepaddqconstrs(pm->model->env, pm, 2), 0);
  EXPECT_EQ(pm->nqc, 2);
  EXPECT_EQ(pm->qccap, 2);
  for (int t : {0, 1}) {
    EXPECT_EQ(pm->qclinbeg[t], 0);
    EXPECT_EQ(pm->qclinend[t], 0);
    EXPECT_EQ(pm->qcqbeg[t], 0);
    EXPECT_EQ(pm->qcqend[t], 0);
    EXPECT_EQ(pm->qcsense[t], '<');
    EXPECT_EQ(pm->qcrhs[t], 0.0);
    EXPECT_EQ(pm->qcorig[t], -1);
  }
  ASSERT_EQ(tvk::prepaddqconstrs(pm->model->env, pm, 1), 0);
  // Three constraints no longer fit in 2, so the capacity doubles to 4. That exceeds the 3 columns
  // and the single row, so marks and accum must now reach at least 4 entries, which the zero check
  // below reads.
  EXPECT_EQ(pm->qccap, 4);
  EXPECT_TRUE(allzero(pm));
}

// Row r: 2 x0 - 3 x1 with x0 in [1, 4], x1 in [-1e30, 2]: maximum 8 + 3
// (x1 at -inf: one infinite term), minimum 2 - 6.
TEST_F(PrepGrow, DroppingANegligibleNonzeroTakesItOutOfTheActivities) {
  PresolveModel *pm = build(load(1, 2, {2, -3}, "<", {1}, {}, {1, -1e30}, {4, 2}), 1);
  // The activities are set by hand because build() does not compute them, unlike linkedwork().
  pm->maxrel[0] = 8;
  pm->maxinf[0] = 1;
  pm->minrel[0] = 2 - 6;
  pm->mininf[0] = 0;
  tvk::PresolveNz *z0 = pm->colhead[0], *z1 = pm->colhead[1];
  // 2e-13 is still too large to be dropped, while 1e-13 below is negligible. The -3 is the
  // coefficient whose share has to leave the activities.
  tvk::prepdropsmallnz(pm, 0, &z1->col, 1, pm->lb, pm->ub, 2e-13, -3, 1e30);
  EXPECT_EQ(z1->col, 1);
  EXPECT_EQ(pm->rowcnt[0], 2);
  tvk::prepdropsmallnz(pm, 0, &z1->col, 1, pm->lb, pm->ub, 1e-13, -3, 1e30);
  EXPECT_EQ(z1->col, -1);
  // The maximum loses its one infinite term and keeps the finite 8. The minimum loses -3 * 2 = -6,
  // so it goes from -4 to 2.
  EXPECT_EQ(pm->maxinf[0], 0);
  EXPECT_EQ(pm->maxrel[0], 8.0);
  EXPECT_EQ(pm->minrel[0], 2.0);
  EXPECT_EQ(pm->rowcnt[0], 1);
  EXPECT_EQ(pm->colcnt[1], 0);
  tvk::prepdropsmallnz(pm, 0, &z1->col, 1, pm->lb, pm->ub, 0.0, -3, 1e30);
  EXPECT_EQ(pm->rowcnt[0], 1);  // dead already
  // Dropping the last entry takes 2 * 4 = 8 from the maximum and 2 * 1 = 2 from the minimum, which
  // leaves both at exactly 0.
  tvk::prepdropsmallnz(pm, 0, &z0->col, 0, pm->lb, pm->ub, 0.0, 2, 1e30);
  EXPECT_EQ(pm->maxrel[0], 0.0);
  EXPECT_EQ(pm->minrel[0], 0.0);
  EXPECT_EQ(pm->rowcnt[0], 0);
}

// r0: x0 + 2 x1 - x2 <= 4;  r1: 3 x0 + x2 = 1; bounds [2, 5], [0, 1],
// [-1, 7]; costs 3, 1, 2; objective terms x0 x1 and x0 x2; quadratic
// constraint x0 + x1 + x0 x1 + x1 x2 <= 9. Columns 0 and 1 negated.
TEST_F(PrepGrow, NegatedColumnsChangeSignWhereExactlyOneFactorIsNegated) {
  TVKmodel *h = load(2, 3, {1, 2, -1, 3, 0, 1}, "<=", {4, 1}, {3, 1, 2}, {2, 0, -1}, {5, 1, 7});
  const int qr[] = {0, 0}, qc[] = {1, 2}, li[] = {0, 1}, qqr[] = {0, 1}, qqc[] = {1, 2};
  const double qv[] = {4, 6}, lv[] = {1, 1}, qqv[] = {1, 1};
  ASSERT_EQ(TVKaddqpterms(h, 2, qr, qc, qv), 0);
  ASSERT_EQ(TVKaddqconstr(h, 2, li, lv, 2, qqr, qqc, qqv, '<', 9, nullptr), 0);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  const int32_t mark[] = {1, 1, 0};
  for (int mode : {0, 1}) {
    PresolveModel *pm = build(h, mode);
    ASSERT_NE(pm, nullptr);
    Line row0 = rowof(pm, 0);
    ASSERT_EQ(tvk::prepnegatecols(pm->model->env, pm, mark, pm->workcounter), 0);
    // The bounds swap as they change sign: [2, 5] becomes [-5, -2]. Negating them in place without
    // the swap would leave the lower bound above the upper.
    EXPECT_EQ(pm->lb[0], -5.0);
    EXPECT_EQ(pm->ub[0], -2.0);
    EXPECT_EQ(pm->obj[0], -3.0);
    EXPECT_EQ(pm->lb[1], -1.0);
    EXPECT_EQ(pm->ub[1], 0.0);
    EXPECT_EQ(pm->lb[2], -1.0);
    EXPECT_EQ(pm->obj[2], 2.0);
    EXPECT_EQ(colof(pm, 0), (Line{{0, -1.0}, {1, -3.0}}));
    EXPECT_EQ(colof(pm, 1), (Line{{0, -2.0}}));
    EXPECT_EQ(colof(pm, 2), (Line{{0, -1.0}, {1, 1.0}}));
    // The compressed form changes only its column-wise arrays.
    if (mode == 0) {
      // The row-wise arrays therefore still hold the old signs after the call, and the column-wise
      // ones are those to read for the current coefficients.
      EXPECT_EQ(arrayrow(pm, 0), row0);
    }
    // x0 x1 keeps its sign, x0 x2 changes it (each held as its full
    // coefficient in both columns' lists).
    for (int p = pm->qbeg[0]; p < pm->qbeg[0] + pm->qcnt[0]; p++)
      EXPECT_EQ(pm->qval[p], pm->qind[p] == 1 ? 4.0 : -6.0) << pm->qind[p];
    for (int p = pm->qbeg[2]; p < pm->qbeg[2] + pm->qcnt[2]; p++) EXPECT_EQ(pm->qval[p], -6.0);
    EXPECT_EQ(pm->qclinval[pm->qclinbeg[0]], -1.0);
    EXPECT_EQ(pm->qclinval[pm->qclinbeg[0] + 1], -1.0);
    // The product x0 x1 has two negated factors and stays 1, while x1 x2 has one and becomes -1.
    EXPECT_EQ(pm->qcqval[pm->qcqbeg[0]], 1.0);
    EXPECT_EQ(pm->qcqval[pm->qcqbeg[0] + 1], -1.0);
    // One column transform per negated column, the last one newest.
    const tvk::ReductionRec *r = pm->loghead;
    for (int j : {1, 0}) {
      ASSERT_NE(r, nullptr);
      ASSERT_EQ(r->type, tvk::RED_COLXFORM);
      // The payload may be read as a column transform only because the record type was asserted
      // just before.
      const auto *x = static_cast<const tvk::RedColXform *>(r->payload);
      EXPECT_EQ(x->col, j);
      EXPECT_EQ(x->shift, 0.0);
      EXPECT_EQ(x->scale, -1.0);
      r = r->next;
    }
    EXPECT_EQ(r, nullptr);
  }
}

// x0 in [0, 10] with f = x on [0, 2] and 3x - 4 beyond.
TEST_F(PrepGrow, NegatedPiecewiseLinearColumnsTakeTheirSegmentsInReverse) {
  TVKmodel *h = load(1, 2, {1, 1}, "<", {10}, {}, {}, {10, 10});
  const double x0[] = {0, 2, 10}, y0[] = {0, 2, 26};
  ASSERT_EQ(TVKsetpwlobj(h, 0, 3, x0, y0), 0);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  PresolveModel *pm = build(h, 1);
  // The three points give two segments: slope 1 with intercept 0 up to x = 2, then slope (26 - 2)
  // / (10 - 2) = 3 with intercept 2 - 3 * 2 = -4.
  ASSERT_EQ(pm->pwlcnt[0], 2);
  const int32_t mark[] = {1, 0};
  ASSERT_EQ(tvk::prepnegatecols(pm->model->env, pm, mark, nullptr), 0);
  EXPECT_EQ(pm->lb[0], -10.0);
  EXPECT_EQ(pm->ub[0], 0.0);
  int b = pm->pwlbeg[0];
  EXPECT_EQ(pm->pwlslope[b], -3.0);
  EXPECT_EQ(pm->pwlicept[b], -4.0);
  // pwlbrk holds the upper end of a segment. The old second segment covered [2, 10] and now covers
  // [-10, -2], so its break is the negated lower end of the old range, not the negated old break.
  EXPECT_EQ(pm->pwlbrk[b], -2.0);
  EXPECT_EQ(pm->pwlslope[b + 1], -1.0);
  EXPECT_EQ(pm->pwlicept[b + 1], 0.0);
  EXPECT_EQ(pm->pwlbrk[b + 1], 0.0);
  // The same function of the original column: f(x) at x = -y.
  for (double y : {-10.0, -6.0, -2.0, -1.0, 0.0}) {
    // At y = -2 the first segment is taken. Either would do, since the function is continuous
    // there: -3 * -2 - 4 = 2 and -1 * -2 = 2.
    int k = y <= pm->pwlbrk[b] ? b : b + 1;
    double x = -y, f = x <= 2 ? x : 3 * x - 4;
    EXPECT_DOUBLE_EQ(pm->pwlslope[k] * y + pm->pwlicept[k], f) << y;
  }
}

TEST(PrepAddOutward, ExactSumsStayAndInexactOnesMoveOneUlpOutward) {
  double x = 1;
  tvk::prepaddoutward(&x, 1, 2);
  EXPECT_EQ(x, 3.0);
  // Direction 1 rounds up and 0 rounds down. For a negative sum the factor is the opposite one,
  // because moving up means a smaller magnitude. In the 1e20 case the -1 is lost in rounding, and
  // such a sum counts as inexact although the result equals x.
  struct Case {
    double x, v;
    int dir;
    double expect;
  } cases[] = {
      {0.1, 0.2, 1, 0.30000000000000004 * 1.0000000000000002},
      {0.1, 0.2, 0, 0.30000000000000004 * 0.9999999999999998},
      {-0.1, -0.2, 0, -0.30000000000000004 * 1.0000000000000002},
      {-0.1, -0.2, 1, -0.30000000000000004 * 0.9999999999999998},
      {1e20, -1, 1, 1e20 * 1.0000000000000002},
      {0, -7.5, 0, -7.5},
  };
  for (const Case &c : cases) {
    double y = c.x;
    tvk::prepaddoutward(&y, c.dir, c.v);
    EXPECT_EQ(y, c.expect) << c.x << " + " << c.v << " dir " << c.dir;
    if (c.dir == 1) {
      EXPECT_GE(y, c.x + c.v);
    } else {
      EXPECT_LE(y, c.x + c.v);
    }
  }
}

// Uses its own environment with the failing allocator instead of the fixture, so it has to free
// the working model, the model and the environment itself, in that order.
TEST(PrepGrowMemory, AFailedGrowthRaisesNoCountOrCapacity) {
  TVKenv *env = nullptr;
  ASSERT_EQ(failingalloc::newenv(&env), 0);
  TVKmodel *h = nullptr;
  const int vbeg[] = {0, 1}, vlen[] = {1, 1}, vind[] = {0, 0};
  const double vval[] = {1, 1}, rhs[] = {1};
  ASSERT_EQ(TVKloadmodel(env, &h, "m", 2, 1, 1, 0, nullptr, "<", rhs, vbeg, vlen, vind, vval, nullptr, nullptr,
                         nullptr, nullptr, nullptr),
            0);
  tvk::Model *model = reinterpret_cast<tvk::Model *>(h);
  PresolveModel *pm = nullptr;
  ASSERT_EQ(tvk::buildpresolvemodel(model, nullptr, 1, nullptr, &pm), 0);
  // A larger k lets the growth get further before an allocation fails, so the counts and
  // capacities are checked after growths stopped at different stages.
  for (long k = 0; k < 4; k++) {
    failingalloc::countdown = k;
    EXPECT_EQ(tvk::prepgrowcols(model->env, pm, 5), 10001);
    // Set again because the column growth before it has used up the countdown.
    failingalloc::countdown = k;
    EXPECT_EQ(tvk::prepgrowrows(model->env, pm, 5), 10001);
    failingalloc::disarm();
    EXPECT_EQ(pm->ncols, 2);
    EXPECT_EQ(pm->colcap, 2);
    EXPECT_EQ(pm->nrows, 1);
    EXPECT_EQ(pm->rowcap, 1);
  }
  // The same model must still be able to grow after the failures, from the unchanged 2 columns to
  // 7.
  ASSERT_EQ(tvk::prepgrowcols(model->env, pm, 5), 0);
  EXPECT_EQ(pm->ncols, 7);
  tvk::freepresolvemodel(model->env, &pm);
  TVKfreemodel(h);
  TVKfreeenv(env);
}

}  // namespace
