// Deleting queued constraints and variables at the update: the kept
// elements get consecutive indices in every block that refers to them, and
// a failed deletion leaves the problem data as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/dynrows.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/pending.h"
#include "model/updatesteps.h"
#include "runtime/arrayset.h"
#include "runtime/malloc.h"
#include "torvek_c.h"
#include "updatefixture.h"

using namespace tvk;
using updtest::UpdateModel;

namespace {

// A null slot reads as "(null)", so a test can tell a cleared slot from an empty name, and no
// string is built from a null pointer.
std::vector<std::string> strings(char **a, int n) {
  std::vector<std::string> v;
  for (int i = 0; i < n; i++) v.emplace_back(a[i] ? a[i] : "(null)");
  return v;
}

// Copies row r of s as (index, value) pairs in stored order. A failed call is recorded by EXPECT
// and does not end the test, so c and the pointers start at zero and null.
std::vector<std::pair<int, double>> row(ArraySet *s, int r) {
  int c = 0, *ind = nullptr;
  double *val = nullptr;
  EXPECT_EQ(arraysetgetrow(nullptr, s, r, &c, &ind, &val), 0);
  std::vector<std::pair<int, double>> v;
  for (int t = 0; t < c; t++) v.emplace_back(ind[t], val[t]);
  return v;
}

using Pairs = std::vector<std::pair<int, double>>;

// Deletes the middle row of three, so old row 0 stays in place and old row 2 becomes row 1. The
// per-row values differ from each other, which shows whether a value moved with its row or was
// left behind.
TEST(DeleteConstrs, RowsRenumberedInEveryColumnAndArray) {
  UpdateModel u;
  ProblemData *pd = u.pd();
  // Slack slots of the three rows carry marks that must follow their rows.
  for (int i = 0; i < 3; i++) pd->ub[4 + i] = 100 + i;
  u.constrtag(1, "t1");
  u.constrtag(2, "t2");
  u.model->lazy = u.arr<int32_t>({5, 6, 7});
  // Entries are (constraint, value) pairs. Deleting constraint 1 drops 9.0 and turns {2, 8.0} into
  // {1, 8.0}, while the second row refers to constraint 0 and must not change.
  pd->scenrhs = u.arrayset(3, {{{1, 9.0}, {2, 8.0}}, {{0, 7.0}}});
  u.delconstrs({1});
  ASSERT_EQ(deletequeuedconstrs(u.model), 0);

  EXPECT_EQ(pd->numconstrs, 2);
  EXPECT_EQ(pd->rhs[0], 4);
  EXPECT_EQ(pd->rhs[1], 2);
  EXPECT_EQ(std::string(pd->sense, 2), "<=");
  EXPECT_EQ(strings(pd->constrnames, 2), (std::vector<std::string>{"c0", "c2"}));
  // All three old slots are read: t2 has moved from slot 2 to slot 1, and slot 2 must be null, so
  // that the same string is not held by two slots.
  EXPECT_EQ(strings(pd->constrtags, 3), (std::vector<std::string>{"(null)", "t2", "(null)"}));
  // Counts the deleted row's tag t1; moving t2 to its new slot does not add to it.
  EXPECT_EQ(u.model->tagclears, 1);
  EXPECT_EQ(u.model->lazy[0], 5);
  EXPECT_EQ(u.model->lazy[1], 7);
  // Row 2 became row 1; x2, whose only entry was in row 1, is empty; the
  // matrix is packed from offset 0.
  EXPECT_EQ(u.column(0), "0:1 1:1");
  EXPECT_EQ(u.column(1), "0:2");
  EXPECT_EQ(u.column(2), "");
  EXPECT_EQ(u.column(3), "1:1");
  // The kept columns have 2, 1, 0 and 1 entries, so the offsets end with vbeg[3] = 3 and vbeg[4] =
  // 4.
  EXPECT_EQ(pd->vbeg[0], 0);
  EXPECT_EQ(pd->vbeg[3], 3);
  EXPECT_EQ(pd->vbeg[4], 4);
  // Slack slots start at index numvars, which is still 4 here, so the mark 102 of old row 2 moves
  // from slot 6 to slot 5.
  EXPECT_EQ(pd->ub[4], 100);
  EXPECT_EQ(pd->ub[5], 102);
  EXPECT_EQ(row(pd->scenrhs, 0), (Pairs{{1, 8.0}}));
  EXPECT_EQ(row(pd->scenrhs, 1), (Pairs{{0, 7.0}}));
  EXPECT_EQ(pd->scenrhs->n, 2);
}

TEST(DeleteConstrs, DynamicRowsAndQueuedColumnsFollow) {
  UpdateModel u;
  ProblemData *pd = u.pd();
  u.open();
  // The order {2, 1} puts row 2 at position 0 and row 1 at position 1. Deleting row 1 then changes
  // the row number stored in the set, while the position stays 0.
  ASSERT_EQ(excludedynrows(u.model, 2, std::vector<int>{2, 1}.data()), 0);
  ASSERT_EQ(applydynrowchanges(u.model), 0);
  ASSERT_NE(pd->dynrows, nullptr);
  // A queued column with entries in every row.
  PendingVars *pv = envzalloc<PendingVars>(u.env(), 1);
  pv->count = 1;
  pv->beg = u.arr<int64_t>({0, 3});
  pv->ind = u.arr<int32_t>({0, 1, 2});
  pv->val = u.arr<double>({1, 2, 3});
  pv->nnz = 3;
  u.pc()->vars = pv;
  // The record is already open, so the flags are written straight into it. All three are zeroed
  // first, which leaves row 1 as the only one marked.
  for (int i = 0; i < 3; i++) u.pc()->constrflags[i] = 0;
  u.pc()->constrflags[1] = CF_DELETE;
  ASSERT_EQ(deletequeuedconstrs(u.model), 0);

  const DynamicRowSet *d = pd->dynrows;
  ASSERT_EQ(d->count, 1);
  // rows and positions are inverse to each other: positions[rows[k]] is k, and a row outside the
  // set has -1. Old row 2 is now row 1, so its former slot positions[2] must also read -1.
  EXPECT_EQ(d->rows[0], 1);
  EXPECT_EQ(d->positions[0], -1);
  EXPECT_EQ(d->positions[1], 0);
  EXPECT_EQ(d->positions[2], -1);
  EXPECT_EQ(d->valid, 0);
  // The queued column {0:1, 1:2, 2:3} loses its entry in row 1 and becomes {0:1, 1:3}; its end
  // offset drops from 3 to 2.
  EXPECT_EQ(pv->nnz, 2);
  EXPECT_EQ(pv->beg[1], 2);
  EXPECT_EQ(pv->ind[0], 0);
  EXPECT_EQ(pv->ind[1], 1);
  EXPECT_EQ(pv->val[1], 3);
}

TEST(DeleteConstrs, StaleOrMissingFlagsDeleteNothing) {
  UpdateModel u;
  EXPECT_EQ(deletequeuedconstrs(u.model), 0);  // no record
  u.delconstrs({0});
  // A closed record keeps its old bits until a change zeroes them again.
  clearpendingchanges(u.env(), u.pc());
  // Reopening does not zero the flags, so row 0 still carries its delete bit from before. The
  // deletion must not act on that bit, and the equal dumps show that nothing moved.
  ASSERT_EQ(openpendingchanges(u.model), 0);
  std::string before = u.dump();
  EXPECT_EQ(deletequeuedconstrs(u.model), 0);
  EXPECT_EQ(u.dump(), before);
  EXPECT_EQ(u.pd()->numconstrs, 3);
}

TEST(DeleteConstrs, FailedAllocationLeavesDataUnchanged) {
  int failures = updtest::failsweep(
      [](UpdateModel &u) {
        u.pd()->scenrhs = u.arrayset(3, {{{1, 9.0}, {2, 8.0}}, {{0, 7.0}}});
        // Only row 1 survives: {1, 9.0} has to become {0, 9.0} and the second row loses its only
        // entry, so the array set must be rebuilt and not just kept.
        u.delconstrs({0, 2});
      },
      [](UpdateModel &u) { return deletequeuedconstrs(u.model); });
  EXPECT_GE(failures, 2);  // the map and the rebuilt scenario rows
}

// Variables x0 and x2 are deleted from a model that uses them everywhere.
void fillblocks(UpdateModel &u) {
  ProblemData *pd = u.pd();
  u.vartag(0, "a");
  u.vartag(3, "d");
  // Two sets, split by the offsets 0, 3, 5, with x2 in both, so its removal has to shrink each of
  // them.
  u.sos({0, 3, 5}, {0, 1, 2, 2, 3}, {1, 2, 3, 7, 8});
  u.quadobj({0, 1, 2}, {1, 3, 2}, {5, 6, 7});
  u.qconstrs({0, 2}, {0, 1}, {1, 2}, {0, 2}, {1, 3}, {2, 3}, {4, 5}, "<", {9});
  // The product is x1 * x3 and x2 appears only in the linear part. Deleting a product variable is
  // refused, so the product must avoid x0 and x2.
  u.bilinear({0, 2}, {2, 3}, {1, 2}, {1}, {3}, {4}, "<", {5});
  u.cones({0, 3, 4}, {0, 1, 3, 2});
  pd->objn = u.arrayset(4, {{{0, 1.0}, {1, 2.0}, {3, 4.0}}});
  pd->scenlb = u.arrayset(4, {{{2, 1.0}}, {{3, 2.0}}});
  pd->auxcol = 3;
  for (int i = 0; i < 3; i++) pd->ub[4 + i] = 100 + i;
  u.model->branchpriority = u.arr<int32_t>({10, 11, 12, 13});
  u.model->nmipstarts = 1;
  u.model->mipstarts = u.arr<double *>({u.arr<double>({0.5, 1.5, 2.5, 3.5})});
}

// With x0 and x2 gone, x1 becomes 0 and x3 becomes 1; the expected indices below all follow from
// this map.
TEST(DeleteVars, EveryBlockRenumbered) {
  UpdateModel u;
  fillblocks(u);
  ProblemData *pd = u.pd();
  u.delvars({0, 2});
  double cost = u.model->updatecost;
  ASSERT_EQ(deletequeuedvars(u.model), 0);

  EXPECT_EQ(pd->numvars, 2);
  EXPECT_EQ(pd->obj[0], 2);
  EXPECT_EQ(pd->obj[1], 4);
  EXPECT_EQ(pd->ub[0], 1);  // x1 is binary
  EXPECT_EQ(pd->ub[1], 40);
  EXPECT_EQ(std::string(pd->vtype, 2), "BC");
  // Read over the four old slots, so the two vacated at the end are seen to be null.
  EXPECT_EQ(strings(pd->varnames, 4), (std::vector<std::string>{"x1", "x3", "(null)", "(null)"}));
  EXPECT_EQ(strings(pd->vartags, 2), (std::vector<std::string>{"(null)", "d"}));
  EXPECT_EQ(u.model->tagclears, 1);  // x0's tag
  EXPECT_EQ(u.column(0), "0:2 1:-3");
  EXPECT_EQ(u.column(1), "2:1");
  EXPECT_EQ(pd->vbeg[2], 3);
  // The slacks follow the last kept column.
  EXPECT_EQ(pd->ub[2], 100);
  // The slack block moves down with numvars from 4 to 2, so row i's mark goes from slot 4 + i to
  // slot 2 + i, although no row was deleted.
  EXPECT_EQ(pd->ub[4], 102);
  // SOS {x0 1, x1 2, x2 3} keeps x1, x2 -> {0 (2)}; {x2 7, x3 8} -> {1 (8)}.
  EXPECT_EQ(pd->sosbeg[1], 1);
  EXPECT_EQ(pd->sosbeg[2], 2);
  EXPECT_EQ(pd->sosind[0], 0);
  EXPECT_EQ(pd->soswt[0], 2);
  EXPECT_EQ(pd->sosind[1], 1);
  EXPECT_EQ(pd->soswt[1], 8);
  // Quadratic objective: only x1*x3 survives, as (0, 1).
  ASSERT_EQ(pd->numqnz, 1);
  EXPECT_EQ(pd->qrow[0], 0);
  EXPECT_EQ(pd->qcol[0], 1);
  EXPECT_EQ(pd->qval[0], 6);
  EXPECT_EQ(pd->quadclass, 0);
  // Quadratic constraint: x0 + 2 x1 + 4 x1 x2 + 5 x3 x3 -> 2 y0 + 5 y1 y1.
  EXPECT_EQ(pd->qclbeg[1], 1);
  EXPECT_EQ(pd->qclind[0], 0);
  EXPECT_EQ(pd->qclval[0], 2);
  EXPECT_EQ(pd->qcqbeg[1], 1);
  EXPECT_EQ(pd->qcqrow[0], 1);
  EXPECT_EQ(pd->qcqcol[0], 1);
  EXPECT_EQ(pd->qcqval[0], 5);
  // One linear entry and one quadratic entry are left.
  EXPECT_EQ(pd->qcnumnz, 2);
  // Bilinear x2 + 2 x3 + 4 x1 x3: the linear x2 goes, the product is (0, 1).
  EXPECT_EQ(pd->bilinbeg[1], 1);
  EXPECT_EQ(pd->bilinind[0], 1);
  EXPECT_EQ(pd->bilinval[0], 2);
  EXPECT_EQ(pd->bilinvar1[0], 0);
  EXPECT_EQ(pd->bilinvar2[0], 1);
  // Cones {x0, x1, x3} -> {0, 1}; {x2} -> empty.
  EXPECT_EQ(pd->conebeg[1], 2);
  EXPECT_EQ(pd->conebeg[2], 2);
  EXPECT_EQ(pd->coneind[0], 0);
  EXPECT_EQ(pd->coneind[1], 1);
  EXPECT_EQ(row(pd->objn, 0), (Pairs{{0, 2.0}, {1, 4.0}}));
  EXPECT_EQ(pd->objn->n, 2);
  // The first row held only x2. It stays as an empty row, so the second keeps its index and n
  // would not change.
  EXPECT_EQ(row(pd->scenlb, 0), Pairs{});
  EXPECT_EQ(row(pd->scenlb, 1), (Pairs{{1, 2.0}}));
  EXPECT_EQ(pd->auxcol, 1);
  EXPECT_EQ(u.model->branchpriority[0], 11);
  EXPECT_EQ(u.model->branchpriority[1], 13);
  EXPECT_EQ(u.model->mipstarts[0][0], 1.5);
  EXPECT_EQ(u.model->mipstarts[0][1], 3.5);
  EXPECT_GT(u.model->updatecost, cost);
}

TEST(DeleteVars, LastQuadraticTermGoes) {
  UpdateModel u;
  u.quadobj({3}, {3}, {2});
  u.delvars({3});
  ASSERT_EQ(deletequeuedvars(u.model), 0);
  EXPECT_EQ(u.pd()->numqnz, 0);
  EXPECT_EQ(u.pd()->numvars, 3);
}

// The queued rows are {x0:1, x1:2} and {x3:3}. Without x1 the first keeps one entry, and the
// second refers to x3 by its new index 2.
TEST(DeleteVars, QueuedConstraintsFollowTheColumns) {
  UpdateModel u;
  u.delvars({1});
  PendingConstrs *q = envzalloc<PendingConstrs>(u.env(), 1);
  q->count = 2;
  q->beg = u.arr<int64_t>({0, 2, 3});
  q->ind = u.arr<int32_t>({0, 1, 3});
  q->val = u.arr<double>({1, 2, 3});
  q->nnz = 3;
  u.pc()->constrs = q;
  ASSERT_EQ(deletequeuedvars(u.model), 0);
  EXPECT_EQ(q->nnz, 2);
  EXPECT_EQ(q->beg[1], 1);
  EXPECT_EQ(q->beg[2], 2);
  EXPECT_EQ(q->ind[0], 0);
  EXPECT_EQ(q->ind[1], 2);
  EXPECT_EQ(q->val[1], 3);
}

TEST(DeleteVars, ProductVariableDeletedFailsWithoutChange) {
  // x1 and x3 are the two factors of the product, so each side is tried. x0 is deleted along with
  // the victim: it could go by itself, but must stay when the whole deletion fails.
  for (int victim : {1, 3}) {
    UpdateModel u;
    fillblocks(u);
    u.delvars({0, victim});
    // Taken after the deletions are queued, so the comparison covers just the check and the failed
    // call.
    std::string before = u.dump();
    EXPECT_EQ(checkqueuedvardeletions(u.model), TVK_ERROR_MODEL_MODIFICATION);
    EXPECT_EQ(deletequeuedvars(u.model), TVK_ERROR_MODEL_MODIFICATION) << victim;
    EXPECT_EQ(u.dump(), before) << victim;
  }
  UpdateModel u;
  fillblocks(u);
  u.delvars({0, 2});
  EXPECT_EQ(checkqueuedvardeletions(u.model), 0);
}

TEST(DeleteVars, EveryVariableWithPiecewiseObjectiveFreesIt) {
  UpdateModel u;
  ProblemData *pd = u.pd();
  // Only x1 has a piecewise objective, with the points (0, 0) and (1, 3). Once it is deleted no
  // pieces remain, and the arrays must be freed and their pointers nulled, even though three
  // variables are left.
  pd->numpwl = 1;
  pd->pwlbeg = u.arr<int32_t>({0, 0, 2, 2, 2});
  pd->pwlcount = u.arr<int32_t>({0, 2, 0, 0});
  pd->pwlx = u.arr<double>({0, 1});
  pd->pwly = u.arr<double>({0, 3});
  u.delvars({1});
  ASSERT_EQ(deletequeuedvars(u.model), 0);
  EXPECT_EQ(pd->numpwl, 0);
  EXPECT_EQ(pd->pwlbeg, nullptr);
  EXPECT_EQ(pd->pwlx, nullptr);
}

TEST(DeleteVars, DeletingEverything) {
  UpdateModel u;
  fillblocks(u);
  u.pd()->numbilinear = 0;  // a product could not lose its variables
  u.delvars({0, 1, 2, 3});
  ASSERT_EQ(deletequeuedvars(u.model), 0);
  ProblemData *pd = u.pd();
  EXPECT_EQ(pd->numvars, 0);
  EXPECT_EQ(pd->numqnz, 0);
  // Both sets and both cones still exist with no members, so their last offsets are 0.
  EXPECT_EQ(pd->sosbeg[2], 0);
  EXPECT_EQ(pd->conebeg[2], 0);
  EXPECT_EQ(pd->qcnumnz, 0);
  // The column that auxcol named is deleted, and -1 stands for no column.
  EXPECT_EQ(pd->auxcol, -1);
  EXPECT_EQ(pd->vbeg[0], 0);
  EXPECT_EQ(u.model->tagclears, 2);
}

TEST(DeleteVars, FailedAllocationLeavesDataUnchanged) {
  int failures = updtest::failsweep(
      [](UpdateModel &u) {
        // The block contents include objn and scenlb, the two array sets that have to be rebuilt
        // here.
        fillblocks(u);
        u.delvars({0, 2});
      },
      [](UpdateModel &u) { return deletequeuedvars(u.model); });
  EXPECT_GE(failures, 3);  // the map and the two rebuilt array sets
}

}  // namespace
