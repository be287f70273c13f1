// The update steps of the special constraint blocks: SOS weight order with
// its duplicate-weight warning, quadratic-constraint changes, deletions and
// additions, bilinear appends and cone changes, each leaving the blocks as
// they were when an allocation fails.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/model.h"
#include "model/pdata.h"
#include "model/pending.h"
#include "model/updatesteps.h"
#include "runtime/malloc.h"
#include "runtime/stringmap.h"
#include "torvek_c.h"
#include "updatefixture.h"

using namespace tvk;
using updtest::UpdateModel;

namespace {

// The log is compared with this text as a whole, newline included, so a second warning would fail
// the test just as a missing one would.
const char *const DUP_WARNING = "Warning: model has duplicate SOS weights (could lead to inconsistent results)\n";

template <class T> std::vector<T> vec(const T *a, int n) { return std::vector<T>(a, a + n); }

// ---- SOS weight order ----------------------------------------------------

struct SosCase {
  std::vector<double> weights;
  std::vector<int32_t> members;  // member labels after the check (given: 100 + position)
  std::vector<double> after;
  bool duplicate;
};

// Packs all cases into one problem, one set per case. The labels only tell where a member stood
// before the check: 102 in the result came from position 2 of its set. They exceed the model's
// variable count, which is fine for a step that only moves them.
void loadsos(UpdateModel &u, const std::vector<SosCase> &cases) {
  std::vector<int32_t> beg{0}, ind;
  std::vector<double> wt;
  for (const auto &c : cases) {
    for (size_t t = 0; t < c.weights.size(); t++) {
      ind.push_back(100 + static_cast<int32_t>(t));
      wt.push_back(c.weights[t]);
    }
    beg.push_back(static_cast<int32_t>(ind.size()));
  }
  ProblemData *pd = u.pd();
  pd->numsos = static_cast<int32_t>(cases.size());
  pd->sosbeg = envalloc<int32_t>(u.env(), beg.size());
  pd->sosind = envalloc<int32_t>(u.env(), ind.size());
  pd->soswt = envalloc<double>(u.env(), wt.size());
  std::copy(beg.begin(), beg.end(), pd->sosbeg);
  std::copy(ind.begin(), ind.end(), pd->sosind);
  std::copy(wt.begin(), wt.end(), pd->soswt);
}

// In the first case 3, 1, 2 is neither rising nor falling, so it is sorted to 3, 2, 1 and the
// members follow as 100, 102, 101. In the second the weight 3 stands at positions 1 and 3, and 103
// comes before 101. The duplicate flag is true only for sets that had to be sorted, so 1, 2, 2, 3
// and 5, 5 stay silent despite their equal weights.
const std::vector<SosCase> SOS_CASES = {
    {{3, 1, 2}, {100, 102, 101}, {3, 2, 1}, false},
    // Equal weights end in decreasing order of their position.
    {{1, 3, 2, 3}, {103, 101, 102, 100}, {3, 3, 2, 1}, true},
    {{2, 5, 2, 5, 1}, {103, 101, 102, 100, 104}, {5, 5, 2, 2, 1}, true},
    // Monotone sets and sets of two stay as they are, equal weights or not.
    {{1, 2, 2, 3}, {100, 101, 102, 103}, {1, 2, 2, 3}, false},
    {{3, 2, 1}, {100, 101, 102}, {3, 2, 1}, false},
    {{2, 1}, {100, 101}, {2, 1}, false},
    {{5, 5}, {100, 101}, {5, 5}, false},
};

TEST(SosWeights, OrderedByWeightWithOneWarning) {
  UpdateModel u;
  loadsos(u, SOS_CASES);
  ASSERT_EQ(checksosweights(u.model), 0);
  ProblemData *pd = u.pd();
  for (size_t s = 0; s < SOS_CASES.size(); s++) {
    int b = pd->sosbeg[s], k = pd->sosbeg[s + 1] - b;
    EXPECT_EQ(vec(pd->sosind + b, k), SOS_CASES[s].members) << "SOS " << s;
    EXPECT_EQ(vec(pd->soswt + b, k), SOS_CASES[s].after) << "SOS " << s;
  }
  // Two of the sets hold duplicates, yet the line appears once for the whole check.
  EXPECT_EQ(u.log(), DUP_WARNING);
  EXPECT_EQ(pd->sosweightschecked, 1);
}

TEST(SosWeights, NoWarningWithoutDuplicates) {
  // These are the cases whose duplicate flag is false. Cases 3 and 6 do have equal weights but are
  // never sorted. Each gets its own model, so a warning can be traced to one case.
  for (size_t s : {0, 3, 4, 5, 6}) {
    UpdateModel u;
    loadsos(u, {SOS_CASES[s]});
    ASSERT_EQ(checksosweights(u.model), 0);
    EXPECT_EQ(u.log(), "") << "SOS case " << s;
    EXPECT_EQ(u.pd()->sosweightschecked, 1);
  }
}

TEST(SosWeights, FailedScratchLeavesSetsUnchanged) {
  UpdateModel u;
  loadsos(u, SOS_CASES);
  std::string before = u.dump();
  // The scratch memory is the first thing asked for. It has to be obtained before any set is
  // reordered, or sets sorted earlier would differ from the dump.
  u.refuseafter(0);
  EXPECT_EQ(checksosweights(u.model), TVK_ERROR_OUT_OF_MEMORY);
  u.grantall();
  EXPECT_EQ(u.dump(), before);
  // The flag stays at 0, so the sets still count as unchecked.
  EXPECT_EQ(u.pd()->sosweightschecked, 0);
}

// ---- Quadratic constraints -----------------------------------------------

// q0: x0 + 2 x0 x1 <= 1 (name q0, tag tq0); q1: 3 x1 + 4 x2 + 5 x2 x2 >= 2.
void twoqcs(UpdateModel &u) {
  // The first three lists are the linear part and the next four the quadratic part, each led by
  // its begins. Linear range 0 to 1 belongs to q0 and 1 to 3 to q1, with one quadratic entry each,
  // five entries in all.
  u.qconstrs({0, 1, 3}, {0, 1, 2}, {1, 3, 4}, {0, 1, 2}, {0, 2}, {1, 2}, {2, 5}, "<>", {1, 2});
  ProblemData *pd = u.pd();
  pd->qconstrnames = u.arr<char *>({u.name("q0"), u.name("q1")});
  pd->qconstrtags = u.arr<char *>({u.tag("tq0"), u.tag("tq1")});
}

// Holds one flag word per existing constraint, with value arrays of the same length; a test fills
// only the slots whose flag asks for them. The new record takes the place of any earlier one, so
// this has to run before queuetwoqcs when a test needs both.
PendingQConstrs *qchanges(UpdateModel &u, std::initializer_list<int32_t> flags) {
  u.open();
  auto *q = envzalloc<PendingQConstrs>(u.env(), 1);
  q->chglen = static_cast<int32_t>(flags.size());
  q->chgflags = u.arr(flags);
  q->newsense = u.arr<char>({}, flags.size());
  q->newrhs = u.arr<double>({}, flags.size());
  q->newiisforce = u.arr<int32_t>({}, flags.size());
  u.pc()->qconstrs = q;
  return q;
}

// Queues x3 + 7 x0 x3 = 5 named "n2" and 6 x1 x2 <= 6 without a name.
void queuetwoqcs(UpdateModel &u) {
  // A record made by qchanges is reused, so flags and additions end up in the same update. Without
  // one, an empty record is made that changes no existing constraint.
  if (!u.pc() || !u.pc()->qconstrs) qchanges(u, {});
  PendingQConstrs *q = u.pc()->qconstrs;
  q->count = 2;
  // The second constraint has no linear part, which its equal begins 1 and 1 express.
  q->lbeg = u.arr<int32_t>({0, 1, 1});
  q->lind = u.arr<int32_t>({3});
  q->lval = u.arr<double>({1});
  q->lnnz = 1;
  q->qbeg = u.arr<int32_t>({0, 1, 2});
  q->qrow = u.arr<int32_t>({0, 1});
  q->qcol = u.arr<int32_t>({3, 2});
  q->qval = u.arr<double>({7, 6});
  q->qnnz = 2;
  q->sense = u.arr<char>({'=', '<'});
  q->rhs = u.arr<double>({5, 6});
  q->names = u.arr<char *>({u.name("n2"), nullptr});
}

TEST(QConstrChanges, DeletingTheFirstMovesTheSecond) {
  UpdateModel u;
  twoqcs(u);
  u.model->iisqconstrforce = u.arr<int32_t>({1, 0});
  // Flag 0x1 marks q0 for deletion.
  qchanges(u, {0x1, 0});
  ASSERT_EQ(applyqconstrchanges(u.model), 0);
  ProblemData *pd = u.pd();
  ASSERT_EQ(pd->numqconstrs, 1);
  EXPECT_EQ(pd->qcsense[0], '>');
  EXPECT_EQ(pd->qcrhs[0], 2);
  EXPECT_STREQ(pd->qconstrnames[0], "q1");
  EXPECT_STREQ(pd->qconstrtags[0], "tq1");
  // The slot left behind by the move is cleared, so no stale name remains past the last
  // constraint.
  EXPECT_EQ(pd->qconstrnames[1], nullptr);
  // The two linear entries of q1 stood at 1 to 3 and now start at 0. Together with its one
  // quadratic entry they make the 3 in qcnumnz.
  EXPECT_EQ(vec(pd->qclbeg, 2), (std::vector<int32_t>{0, 2}));
  EXPECT_EQ(vec(pd->qclind, 2), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(vec(pd->qclval, 2), (std::vector<double>{3, 4}));
  EXPECT_EQ(vec(pd->qcqbeg, 2), (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(pd->qcqrow[0], 2);
  EXPECT_EQ(pd->qcqcol[0], 2);
  EXPECT_EQ(pd->qcqval[0], 5);
  EXPECT_EQ(pd->qcnumnz, 3);
  EXPECT_EQ(pd->quadclass, 0);
  // As with SOS, a deletion drops the IIS force values of the remaining constraints too.
  EXPECT_EQ(u.model->iisqconstrforce, nullptr);
  // The deleted constraint had a name and a tag, and each counter rises by one for the text now
  // dead in its store.
  EXPECT_EQ(u.model->namechanges, 1);
  EXPECT_EQ(u.model->tagclears, 1);
  EXPECT_EQ(u.pc()->qconstrs, nullptr);
}

TEST(QConstrChanges, SenseRhsAndIisForce) {
  UpdateModel u;
  twoqcs(u);
  // A name map is put in place only to see the update drop it, which it does here although no
  // constraint is added or removed.
  ASSERT_EQ(strmapnew(u.env(), 7, 1, 1, &u.pd()->qconstrnamemap), 0);
  // Flag 0x4 replaces the right-hand side of q0, 0x2 the sense of q1, and 0x800 its IIS force
  // value. An unflagged slot keeps its old value, as qcrhs[1] shows.
  PendingQConstrs *q = qchanges(u, {0x4, 0x2 | 0x800});
  q->newrhs[0] = -8;
  q->newsense[1] = '=';
  q->newiisforce[1] = 1;
  ASSERT_EQ(applyqconstrchanges(u.model), 0);
  ProblemData *pd = u.pd();
  EXPECT_EQ(pd->qcrhs[0], -8);
  EXPECT_EQ(pd->qcrhs[1], 2);
  // These are two senses side by side, < for q0 and = for q1, not one operator.
  EXPECT_EQ(std::string(pd->qcsense, 2), "<=");
  ASSERT_NE(u.model->iisqconstrforce, nullptr);
  // The force array did not exist, so it is made for this update and filled with -1 where nothing
  // was queued.
  EXPECT_EQ(u.model->iisqconstrforce[0], -1);
  EXPECT_EQ(u.model->iisqconstrforce[1], 1);
  EXPECT_EQ(pd->qconstrnamemap, nullptr);
  EXPECT_EQ(pd->numqconstrs, 2);
}

TEST(QConstrChanges, AdditionsFollowTheKeptConstraints) {
  UpdateModel u;
  twoqcs(u);
  u.model->iisqconstrforce = u.arr<int32_t>({3, 4});
  queuetwoqcs(u);
  ASSERT_EQ(applyqconstrchanges(u.model), 0);
  ProblemData *pd = u.pd();
  ASSERT_EQ(pd->numqconstrs, 4);
  EXPECT_GE(pd->qccap, 4);
  // The queued begins 0, 1, 1 are shifted by the three linear entries already there to 3, 4, 4.
  // The quadratic begins are shifted by 2 in the same way.
  EXPECT_EQ(vec(pd->qclbeg, 5), (std::vector<int32_t>{0, 1, 3, 4, 4}));
  EXPECT_EQ(pd->qclind[3], 3);
  EXPECT_EQ(vec(pd->qcqbeg, 5), (std::vector<int32_t>{0, 1, 2, 3, 4}));
  EXPECT_EQ(vec(pd->qcqrow, 4), (std::vector<int32_t>{0, 2, 0, 1}));
  EXPECT_EQ(vec(pd->qcqcol, 4), (std::vector<int32_t>{1, 2, 3, 2}));
  EXPECT_EQ(std::string(pd->qcsense, 4), "<>=<");
  EXPECT_EQ(pd->qcrhs[3], 6);
  EXPECT_STREQ(pd->qconstrnames[2], "n2");
  EXPECT_EQ(pd->qconstrnames[3], nullptr);
  EXPECT_EQ(pd->qconstrtags[2], nullptr);
  // Values of the old constraints survive an addition, unlike a deletion, and the new ones get the
  // default -1.
  EXPECT_EQ(vec(u.model->iisqconstrforce, 4), (std::vector<int32_t>{3, 4, -1, -1}));
  // Four linear and four quadratic entries: 3 + 2 from the kept constraints, 1 + 2 from the queued
  // ones.
  EXPECT_EQ(pd->qcnumnz, 8);
}

TEST(QConstrChanges, QueuedNameCreatesTheNameArray) {
  UpdateModel u;
  queuetwoqcs(u);
  ASSERT_EQ(applyqconstrchanges(u.model), 0);
  ProblemData *pd = u.pd();
  ASSERT_EQ(pd->numqconstrs, 2);
  ASSERT_NE(pd->qconstrnames, nullptr);
  EXPECT_STREQ(pd->qconstrnames[0], "n2");
  EXPECT_EQ(pd->qconstrnames[1], nullptr);
  // Nothing queued carries a tag, so no tag array is made.
  EXPECT_EQ(pd->qconstrtags, nullptr);
  EXPECT_EQ(vec(pd->qclbeg, 3), (std::vector<int32_t>{0, 1, 1}));
}

TEST(QConstrChanges, DeleteAndAddInOneUpdate) {
  UpdateModel u;
  twoqcs(u);
  qchanges(u, {0x1, 0});
  queuetwoqcs(u);
  ASSERT_EQ(applyqconstrchanges(u.model), 0);
  ProblemData *pd = u.pd();
  ASSERT_EQ(pd->numqconstrs, 3);
  EXPECT_EQ(std::string(pd->qcsense, 3), ">=<");
  // The shift must use the count after the deletion. Once q0 is gone, q1 holds two linear entries
  // and the additions start at 2; counting q0 as well would leave a gap.
  EXPECT_EQ(vec(pd->qclbeg, 4), (std::vector<int32_t>{0, 2, 3, 3}));
  EXPECT_EQ(vec(pd->qclind, 3), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_STREQ(pd->qconstrnames[0], "q1");
  EXPECT_STREQ(pd->qconstrnames[1], "n2");
}

TEST(QConstrChanges, FailedAllocationLeavesBlockUnchanged) {
  // Growth of every array, with a new name array and a kept IIS array.
  int grow = updtest::failsweep(
      [](UpdateModel &u) {
        twoqcs(u);
        // Taking away only the array makes the queued name n2 force a new one, which adds another
        // allocation that can fail.
        envfreep(u.env(), &u.pd()->qconstrnames);  // the name store keeps the strings
        u.model->iisqconstrforce = u.arr<int32_t>({3, 4});
        // The queued right-hand side and force value would show in the block if they were written
        // before the last allocation had succeeded.
        qchanges(u, {0x4 | 0x800, 0});
        u.pc()->qconstrs->newiisforce[0] = 9;
        queuetwoqcs(u);
      },
      [](UpdateModel &u) { return applyqconstrchanges(u.model); });
  EXPECT_GE(grow, 10);
  // The IIS array made for queued values.
  int iis = updtest::failsweep(
      [](UpdateModel &u) {
        twoqcs(u);
        qchanges(u, {0x800, 0});
      },
      [](UpdateModel &u) { return applyqconstrchanges(u.model); });
  // Exactly one, as a change of values needs no other memory than the new force array.
  EXPECT_EQ(iis, 1);
  // A deletion waits for the additions' arrays.
  int both = updtest::failsweep(
      [](UpdateModel &u) {
        twoqcs(u);
        // Moving q1 over q0 cannot be undone, so every array the additions need must be in hand
        // before the deletion starts.
        qchanges(u, {0x1, 0});
        queuetwoqcs(u);
      },
      [](UpdateModel &u) { return applyqconstrchanges(u.model); });
  EXPECT_GE(both, 1);
}

TEST(QConstrChanges, SubRecordFreedOnFailure) {
  UpdateModel u;
  twoqcs(u);
  queuetwoqcs(u);
  u.refuseafter(0);
  EXPECT_EQ(applyqconstrchanges(u.model), TVK_ERROR_OUT_OF_MEMORY);
  u.grantall();
  // The queued changes are given up even when the step fails, so they are not applied by a later
  // update.
  EXPECT_EQ(u.pc()->qconstrs, nullptr);
  EXPECT_EQ(u.pd()->numqconstrs, 2);
}

// ---- Bilinear constraints ------------------------------------------------

// Queues x0 - x1 + 2 x0 x3 <= 1 named "b1" and 3 x1 x2 = 0 without a name.
void queuebilinear(UpdateModel &u) {
  u.open();
  auto *b = envzalloc<PendingBilinear>(u.env(), 1);
  b->count = 2;
  b->capacity = 2;
  // The second constraint has no linear part. The product needs no begins, as each constraint has
  // exactly one and var1, var2 and coef are indexed by the constraint itself.
  b->beg = u.arr<int32_t>({0, 2, 2});
  b->ind = u.arr<int32_t>({0, 1});
  b->val = u.arr<double>({1, -1});
  b->nzcap = 2;
  b->var1 = u.arr<int32_t>({0, 1});
  b->var2 = u.arr<int32_t>({3, 2});
  b->coef = u.arr<double>({2, 3});
  b->sense = u.arr<char>({'<', '='});
  b->rhs = u.arr<double>({1, 0});
  b->names = u.arr<char *>({u.name("b1"), nullptr});
  u.pc()->bilinear = b;
}

TEST(BilinearAppend, AppendedBehindTheExisting) {
  UpdateModel u;
  // The existing constraint is 4 x2 + 5 x1 x3 >= 6, without a name.
  u.bilinear({0, 1}, {2}, {4}, {1}, {3}, {5}, ">", {6});
  queuebilinear(u);
  ASSERT_EQ(appendqueuedbilinear(u.model), 0);
  ProblemData *pd = u.pd();
  ASSERT_EQ(pd->numbilinear, 3);
  EXPECT_GE(pd->bilincap, 3);
  // One linear entry is already there, so the queued begins 0, 2, 2 become 1, 3, 3.
  EXPECT_EQ(vec(pd->bilinbeg, 4), (std::vector<int32_t>{0, 1, 3, 3}));
  EXPECT_EQ(vec(pd->bilinind, 3), (std::vector<int32_t>{2, 0, 1}));
  EXPECT_EQ(vec(pd->bilinval, 3), (std::vector<double>{4, 1, -1}));
  EXPECT_EQ(vec(pd->bilinvar1, 3), (std::vector<int32_t>{1, 0, 1}));
  EXPECT_EQ(vec(pd->bilinvar2, 3), (std::vector<int32_t>{3, 3, 2}));
  EXPECT_EQ(vec(pd->bilincoef, 3), (std::vector<double>{5, 2, 3}));
  EXPECT_EQ(std::string(pd->bilinsense, 3), "><=");
  EXPECT_EQ(vec(pd->bilinrhs, 3), (std::vector<double>{6, 1, 0}));
  // The block had no names at all. The queued b1 makes the array necessary, and the older
  // constraint gets a null in it.
  ASSERT_NE(pd->bilinnames, nullptr);
  EXPECT_EQ(pd->bilinnames[0], nullptr);
  EXPECT_STREQ(pd->bilinnames[1], "b1");
  EXPECT_EQ(pd->bilinnames[2], nullptr);
  EXPECT_EQ(u.pc()->bilinear, nullptr);
}

TEST(BilinearAppend, IntoAnEmptyBlock) {
  UpdateModel u;
  queuebilinear(u);
  ASSERT_EQ(appendqueuedbilinear(u.model), 0);
  ProblemData *pd = u.pd();
  ASSERT_EQ(pd->numbilinear, 2);
  EXPECT_EQ(vec(pd->bilinbeg, 3), (std::vector<int32_t>{0, 2, 2}));
  // From an empty block the entry arrays get just the room needed for the two queued entries.
  EXPECT_EQ(pd->bilinentrycap, 2);
}

TEST(BilinearAppend, NothingQueuedFreesTheSubRecord) {
  UpdateModel u;
  queuebilinear(u);
  // The arrays are still allocated although the count is 0, so the step has to go by the count and
  // still free the record.
  u.pc()->bilinear->count = 0;
  std::string before = u.dump();
  ASSERT_EQ(appendqueuedbilinear(u.model), 0);
  EXPECT_EQ(u.pc()->bilinear, nullptr);
  EXPECT_EQ(u.dump(), before);
}

TEST(BilinearAppend, FailedAllocationLeavesBlockUnchanged) {
  int failures = updtest::failsweep(
      [](UpdateModel &u) {
        u.bilinear({0, 1}, {2}, {4}, {1}, {3}, {5}, ">", {6});
        queuebilinear(u);
      },
      [](UpdateModel &u) { return appendqueuedbilinear(u.model); });
  // Nine is the number of arrays the append test above reads from the block: begins, indices,
  // values, both variables, coefficients, senses, right-hand sides and names.
  EXPECT_GE(failures, 9);
}

// ---- Cones ---------------------------------------------------------------

// Existing cones {x0, x1}, {x2}, {x3, x0, x1}; cone 1 marked; {x2, x3} queued.
void conechanges(UpdateModel &u, bool add) {
  u.cones({0, 2, 3, 6}, {0, 1, 2, 3, 0, 1});
  u.open();
  auto *c = envzalloc<PendingCones>(u.env(), 1);
  // One mark per existing cone; a nonzero mark deletes it.
  c->delmarks = u.arr<int32_t>({0, 1, 0});
  // Without additions the counts stay 0 and the arrays null from the zeroed allocation.
  if (add) {
    c->capacity = c->count = 1;
    c->beg = u.arr<int32_t>({0, 2});
    c->members = u.arr<int32_t>({2, 3});
    c->nmembers = c->memcap = 2;
  }
  u.pc()->cones = c;
}

TEST(ConeChanges, DeletedConeGoesAndAddedFollowsTheKept) {
  UpdateModel u;
  conechanges(u, true);
  ASSERT_EQ(applyconechanges(u.model), 0);
  ProblemData *pd = u.pd();
  ASSERT_EQ(pd->numcones, 3);
  // The kept cones have 2 and 3 members, so the third cone moves from 3 to 2 and the queued one
  // starts at 5 and ends at 7.
  EXPECT_EQ(vec(pd->conebeg, 4), (std::vector<int32_t>{0, 2, 5, 7}));
  EXPECT_EQ(vec(pd->coneind, 7), (std::vector<int32_t>{0, 1, 3, 0, 1, 2, 3}));
  EXPECT_GE(pd->conememcap, 7);
  EXPECT_EQ(u.pc()->cones, nullptr);
}

TEST(ConeChanges, DeletionOnly) {
  UpdateModel u;
  conechanges(u, false);
  ASSERT_EQ(applyconechanges(u.model), 0);
  ProblemData *pd = u.pd();
  ASSERT_EQ(pd->numcones, 2);
  EXPECT_EQ(vec(pd->conebeg, 3), (std::vector<int32_t>{0, 2, 5}));
  EXPECT_EQ(vec(pd->coneind, 5), (std::vector<int32_t>{0, 1, 3, 0, 1}));
}

TEST(ConeChanges, FailedAllocationLeavesConesUnchanged) {
  // Deletion and addition are queued together, so a failure while making room for the addition
  // must also leave cone 1 in place.
  int failures = updtest::failsweep([](UpdateModel &u) { conechanges(u, true); },
                                    [](UpdateModel &u) { return applyconechanges(u.model); });
  EXPECT_GE(failures, 1);
}

}  // namespace
