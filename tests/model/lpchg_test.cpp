// Change-queue helpers: sub-record constructors and growth, queueing
// variables, queueing bound changes, and growing the record for queued
// elements.
#include <string>

#include "../runtime/failalloc.h"
#include "model/lpchg.h"
#include "queuefixture.h"

using namespace tvk;

namespace {

// Rooms are set apart from counts: a new record has space but holds nothing, and its first begin
// is already 0 so that the first queued element has a valid start. The null environment shows that
// the constructors work without one.
TEST(PendingConstructors, ArraysAtTheirRoomsWithBeginZero) {
  PendingVars *v = newpendingvars(nullptr, 5, 20);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->count, 0);
  EXPECT_EQ(v->nnz, 0);
  EXPECT_EQ(v->capacity, 5);
  EXPECT_EQ(v->nzcap, 20);
  EXPECT_EQ(v->beg[0], 0);
  for (int j = 0; j < 5; j++) EXPECT_EQ(v->names[j], nullptr);
  freependingvars(nullptr, &v);

  PendingConstrs *c = newpendingconstrs(nullptr, 0, 0);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->beg[0], 0);  // a begin array even without room
  EXPECT_EQ(c->ind, nullptr);
  EXPECT_EQ(c->sense, nullptr);
  // Grows from no room at all, which has to create the arrays that were null and keep the begin
  // that was there.
  ASSERT_EQ(growpendingconstrs(nullptr, c, 3, 7), 0);
  EXPECT_EQ(c->capacity, 3);
  EXPECT_EQ(c->nzcap, 7);
  EXPECT_EQ(c->beg[0], 0);
  for (int i = 0; i < 3; i++) EXPECT_EQ(c->names[i], nullptr);
  ASSERT_EQ(growpendingconstrs(nullptr, c, 1, 1), 0);  // never shrinks
  EXPECT_EQ(c->capacity, 3);
  EXPECT_EQ(c->nzcap, 7);
  freependingconstrs(nullptr, &c);

  // The first number sizes the value arrays, one slot for each variable; the second is the room of
  // the index lists.
  PendingBounds *b = newpendingbounds(nullptr, 4, 8);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->capacity, 8);
  for (int j = 0; j < 4; j++) {
    // These values mean that no new bound is queued. They lie beyond the 1e30 at which infinite
    // bounds are stored elsewhere, so a change to infinity can still be told apart.
    EXPECT_EQ(b->newlb[j], -1e101);
    EXPECT_EQ(b->newub[j], 1e101);
  }
  freependingbounds(nullptr, &b);

  PendingQConstrs *q = newpendingqconstrs(nullptr, 3, 4, 5);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->lbeg[0], 0);
  EXPECT_EQ(q->qbeg[0], 0);
  EXPECT_EQ(q->lcap, 4);
  EXPECT_EQ(q->qcap, 5);
  for (int i = 0; i < 3; i++) EXPECT_EQ(q->names[i], nullptr);
  freependingqconstrs(nullptr, &q);
}

// Every constructor, refused at each of its allocations, returns null and
// leaves nothing behind.
TEST(PendingConstructors, FailedAllocationLeavesNothingAllocated) {
  using Make = bool (*)(Env *);
  // Each entry makes a record, notes whether that worked and frees it. The free function is also
  // called after a failed make, so it has to accept a null record.
  const Make makers[] = {
      [](Env *e) { auto *p = newpendingvars(e, 5, 20); bool ok = p; freependingvars(e, &p); return ok; },
      [](Env *e) { auto *p = newpendingconstrs(e, 5, 20); bool ok = p; freependingconstrs(e, &p); return ok; },
      [](Env *e) { auto *p = newpendingtriplets(e, 10); bool ok = p; freependingtriplets(e, &p); return ok; },
      [](Env *e) { auto *p = newpendingqconstrs(e, 2, 3, 4); bool ok = p; freependingqconstrs(e, &p); return ok; },
      [](Env *e) { auto *p = newpendingbilinear(e, 2, 3); bool ok = p; freependingbilinear(e, &p); return ok; },
      [](Env *e) { auto *p = newpendingsos(e, 2, 6); bool ok = p; freependingsos(e, &p); return ok; },
      [](Env *e) { auto *p = newpendingbounds(e, 6, 3); bool ok = p; freependingbounds(e, &p); return ok; },
  };
  for (size_t m = 0; m < std::size(makers); m++) {
    tvktest::FailEnv fe;
    int before = fe.alloc.live;
    bool made = false;
    // Grants one allocation more on each pass until the constructor succeeds, with 40 as the stop
    // if it never does.
    for (int grant = 0; !made && grant < 40; grant++) {
      fe.alloc.remaining = grant;
      made = makers[m](fe.env);
      // After a refusal the constructor must have released its own partial work; after a success
      // the maker has freed the record. Both must end at the starting count.
      EXPECT_EQ(fe.alloc.live, before) << "maker " << m << " grant " << grant;
    }
    EXPECT_TRUE(made) << m;
  }
}

struct QueueVars : ::testing::Test {
  PendingVars *q = nullptr;
  void SetUp() override { q = newpendingvars(nullptr, 10, 100); }
  void TearDown() override { freependingvars(nullptr, &q); }
};

TEST_F(QueueVars, BoundsTypesAndObjectiveAreNormalised) {
  const double obj[] = {1e200, -2.0, 0.5, 1.0, 3.0};
  const double lb[] = {0.3, 0.3, -1e25, -2.0, 2.0};
  const double ub[] = {4.6, 4.6, 1e20, 5.0, 2.0};
  const char types[] = {'i', 'S', 'C', 'b', 'I'};
  // The zeros after the count of 5 are the number of entries and the number of small ones, so the
  // matrix arrays may be null.
  ASSERT_EQ(queuevars(nullptr, q, 5, 0, 0, nullptr, nullptr, nullptr, obj, lb, ub, types, 'C'), 0);
  EXPECT_EQ(q->count, 5);
  const char wanttype[] = {'I', 'S', 'C', 'B', 'I'};
  // Integer bounds [0.3, 4.6] round inward to [1, 4], while type 'S' keeps them. The binary's [-2,
  // 5] is clipped to [0, 1], and -1e25 becomes the infinite -1e30.
  const double wantlb[] = {1.0, 0.3, -1e30, 0.0, 2.0};
  const double wantub[] = {4.0, 4.6, 1e30, 1.0, 2.0};
  const double wantobj[] = {1e100, -2.0, 0.5, 1.0, 3.0};
  for (int j = 0; j < 5; j++) {
    EXPECT_EQ(q->vtype[j], wanttype[j]) << j;
    EXPECT_EQ(q->lb[j], wantlb[j]) << j;
    EXPECT_EQ(q->ub[j], wantub[j]) << j;
    EXPECT_EQ(q->obj[j], wantobj[j]) << j;
    EXPECT_EQ(q->names[j], nullptr) << j;
  }
}

TEST_F(QueueVars, DefaultsDependOnTheDefaultType) {
  ASSERT_EQ(queuevars(nullptr, q, 2, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 'B'), 0);
  // The second call appends behind the first, so its variable is at index 2 and each call applies
  // its own default type.
  ASSERT_EQ(queuevars(nullptr, q, 1, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 'C'), 0);
  EXPECT_EQ(q->vtype[0], 'B');
  EXPECT_EQ(q->lb[0], 0.0);
  EXPECT_EQ(q->ub[0], 1.0);
  EXPECT_EQ(q->obj[1], 0.0);
  EXPECT_EQ(q->vtype[2], 'C');
  EXPECT_EQ(q->lb[2], 0.0);
  EXPECT_EQ(q->ub[2], 1e30);
  for (int j = 0; j <= 3; j++) EXPECT_EQ(q->beg[j], 0) << j;
}

TEST_F(QueueVars, GrowthFollowsTheShortRoomOnly) {
  freependingvars(nullptr, &q);
  // The smaller record replaces the fixture's, and TearDown frees it in its place.
  q = newpendingvars(nullptr, 2, 3);
  const int64_t beg3[] = {0, 1, 2};
  const int64_t beg1[] = {0};
  const int ind[] = {0, 1};
  const double val[] = {1.0, 2.0};
  ASSERT_EQ(queuevars(nullptr, q, 3, 2, 0, beg3, ind, val, nullptr, nullptr, nullptr, nullptr, 'C'), 0);
  EXPECT_EQ(q->capacity, 79);  // (0 + 3 + 50) x 1.5
  // 53 x 1.5 is 79.5, cut down to 79.
  EXPECT_EQ(q->nzcap, 3);      // the entries still fit
  EXPECT_EQ(q->beg[3], 2);
  ASSERT_EQ(queuevars(nullptr, q, 1, 2, 0, beg1, ind, val, nullptr, nullptr, nullptr, nullptr, 'C'), 0);
  EXPECT_EQ(q->nzcap, 1506);  // (2 + 2 + 1000) x 1.5
  EXPECT_EQ(q->capacity, 79);
  EXPECT_EQ(q->nnz, 4);
}

TEST_F(QueueVars, SizeGuardsRefuseBeforeGrowing) {
  // A forged count reaches the guard without the memory: 1431655770 x 1.5 is 2147483655, just past
  // the limit. It is set back to 0 before TearDown frees the record.
  q->count = 1431655700;  // (q + 50 + 20) x 1.5 passes 2^31 - 1
  EXPECT_EQ(queuevars(nullptr, q, 20, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 'C'),
            TVK_ERROR_OUT_OF_MEMORY);
  EXPECT_EQ(q->capacity, 10);
  q->count = 0;
}

using QueueVarsLogged = QueueModel;

TEST_F(QueueVarsLogged, SmallEntriesAreDroppedWithOneWarningPerQueue) {
  make(3, 3);
  capturelog();
  PendingVars *q = newpendingvars(env(), 10, 100);
  ASSERT_NE(q, nullptr);
  const int64_t beg[] = {0, 2};
  const int ind[] = {0, 1, 2};
  const double val[] = {1.0, 1e-14, 3.0};
  // The 3 is the number of entries and the 1 after it the number of small ones, as counted by the
  // caller. A nonzero number makes the queue filter the entries and move later ones up, so column
  // 1 begins at 1 and not at 2.
  ASSERT_EQ(queuevars(env(), q, 2, 3, 1, beg, ind, val, nullptr, nullptr, nullptr, nullptr, 'C'), 0);
  EXPECT_EQ(q->nnz, 2);
  EXPECT_EQ(q->beg[0], 0);
  EXPECT_EQ(q->beg[1], 1);
  EXPECT_EQ(q->beg[2], 2);
  EXPECT_EQ(q->ind[1], 2);
  EXPECT_EQ(q->val[1], 3.0);
  EXPECT_EQ(log(), "Warning for adding variables: zero or small (< 1e-13) coefficients, ignored\n");

  ASSERT_EQ(queuevars(env(), q, 2, 3, 1, beg, ind, val, nullptr, nullptr, nullptr, nullptr, 'C'), 0);
  // Without small entries the begins are shifted by what is queued.
  ASSERT_EQ(queuevars(env(), q, 1, 2, 0, beg, ind, val, nullptr, nullptr, nullptr, nullptr, 'C'), 0);
  // The second call dropped an entry as well but logged nothing more: the queue warns once.
  EXPECT_EQ(lines.size(), 1u);
  EXPECT_EQ(q->count, 5);
  EXPECT_EQ(q->beg[4], 4);
  EXPECT_EQ(q->beg[5], 6);
  EXPECT_EQ(q->val[5], 1e-14);  // kept: nothing was counted small
  freependingvars(env(), &q);
}

using Bounds = QueueModel;

TEST_F(Bounds, SensesPickTheBoundAndHugeValuesBecomeInfinite) {
  make(6, 1);
  const int ind[] = {0, 1, 2, 3, 4, 5};
  const double val[] = {5.0, 1e21, -1e21, -1e20, 1e20, 7.0};
  // '=' sets both bounds, '>' the lower and '<' the upper. The numeric 1 acts like '<', and 0,
  // used in the next test, like '>'.
  const char sense[] = {'=', '=', '=', '>', '<', 1};
  ASSERT_EQ(chgbounds(model, 6, ind, val, sense), 0);
  PendingBounds *b = pc()->bounds;
  ASSERT_NE(b, nullptr);
  double inf = env()->TORV_PAR_INFBOUND;
  // Slots that keep -1e101 or 1e101 were not changed on that side: '<' for variable 4 leaves its
  // lower slot alone.
  const double wantlb[] = {5.0, inf, -inf, -inf, -1e101, -1e101};
  const double wantub[] = {5.0, inf, -inf, 1e101, inf, 7.0};
  for (int j = 0; j < 6; j++) {
    EXPECT_EQ(b->newlb[j], wantlb[j]) << j;
    EXPECT_EQ(b->newub[j], wantub[j]) << j;
  }
  // Four lower changes come from the three '=' and the '>', five upper ones from the three '=',
  // the '<' and the 1.
  EXPECT_EQ(b->nlb, 4);
  EXPECT_EQ(b->nub, 5);
  EXPECT_EQ(b->capacity, 1024);
  EXPECT_TRUE(haspendingchanges(model));
}

TEST_F(Bounds, RepeatedChangeKeepsOneEntryWithTheLastValue) {
  make(4, 1);
  int j = 2;
  double v = 1.0;
  char s = '>';
  ASSERT_EQ(chgbounds(model, 1, &j, &v, &s), 0);
  v = 3.0;
  s = 0;  // numeric lower-bound sense
  ASSERT_EQ(chgbounds(model, 1, &j, &v, &s), 0);
  PendingBounds *b = pc()->bounds;
  // The second change overwrites the value and adds no second index, so a variable is listed at
  // most once on each side.
  EXPECT_EQ(b->nlb, 1);
  EXPECT_EQ(b->lbind[0], 2);
  EXPECT_EQ(b->newlb[2], 3.0);
  EXPECT_EQ(b->nub, 0);
}

TEST_F(Bounds, IndexListsGrowForLargeCalls) {
  make(2000, 1);
  int first = 0;
  double v = 1.0;
  ASSERT_EQ(chgbounds(model, 1, &first, &v, "<"), 0);
  std::vector<int> ind(1100);
  // Indices 500 to 1599 are all new and none is the 0 queued before, so 1 + 1100 = 1101 entries
  // are needed, more than the first room of 1024.
  for (int k = 0; k < 1100; k++) ind[k] = 500 + k;
  std::vector<double> val(1100, 2.0);
  std::vector<char> sense(1100, '<');
  ASSERT_EQ(chgbounds(model, 1100, ind.data(), val.data(), sense.data()), 0);
  PendingBounds *b = pc()->bounds;
  EXPECT_EQ(b->capacity, 1542);  // 1.4 x 1 + 1.4 x 1100 + 1
  ASSERT_EQ(b->nub, 1101);
  EXPECT_EQ(b->ubind[1100], 1599);
}

TEST_F(Bounds, OutOfRangeIndexQueuesNothing) {
  make(3, 1);
  double keep = 1.0;
  // An objective change is queued first, and it is gone after the failed call too: the error
  // leaves no pending changes at all, not just none of its own. The valid index 1 ahead of the bad
  // 3 is not queued either.
  ASSERT_EQ(set1("Obj", 0, keep), 0);
  const int ind[] = {1, 3};
  const double val[] = {1.0, 2.0};
  EXPECT_EQ(chgbounds(model, 2, ind, val, "=="), TVK_ERROR_INDEX_OUT_OF_RANGE);
  EXPECT_FALSE(haspendingchanges(model));
  EXPECT_EQ(pc()->bounds, nullptr);
}

using ExtendRecord = QueueModel;

TEST_F(ExtendRecord, PerElementArraysGrowByTheRecordRule) {
  make(100, 100);
  ASSERT_EQ(openpendingchanges(model), 0);
  PendingChanges *p = pc();
  ASSERT_EQ(initpendingvarflags(env(), p), 0);
  ASSERT_EQ(set1("Obj", 99, 1.0), 0);
  const char *const names[] = {"last"};
  ASSERT_EQ(set("CTag", 99, 1, nullptr, names), 0);
  ASSERT_EQ(extendpendingvars(env(), p, 101), 0);
  EXPECT_EQ(p->varcap, 130);  // 100 x 1.2 + 10
  // The count is exactly what was asked for, and only the room runs ahead of it. Old slots keep
  // their values, and new ones must read as zero so that no stale flag looks like a change.
  EXPECT_EQ(p->numvars, 101);
  EXPECT_EQ(p->varflags[99], VF_OBJ);
  EXPECT_EQ(p->obj[99], 1.0);
  for (int j = 100; j < 130; j++) EXPECT_EQ(p->varflags[j], 0) << j;
  EXPECT_EQ(p->varnames, nullptr);  // absent arrays stay absent
  // The growth rule would give 130 x 1.2 + 10 = 166, too little for 500, so the requested count is
  // used.
  ASSERT_EQ(extendpendingvars(env(), p, 500), 0);
  EXPECT_EQ(p->varcap, 500);  // the count when it is larger
  ASSERT_EQ(extendpendingvars(env(), p, 120), 0);
  EXPECT_EQ(p->varcap, 500);  // never shrinks
  EXPECT_EQ(p->numvars, 120);

  ASSERT_EQ(extendpendingconstrs(env(), p, 101), 0);
  EXPECT_EQ(p->constrcap, 130);
  // The tag string moves with its slot, and the new slots hold null, meaning no tag.
  EXPECT_STREQ(p->constrtags[99], "last");
  for (int i = 100; i < 130; i++) {
    EXPECT_EQ(p->constrtags[i], nullptr) << i;
    EXPECT_EQ(p->constrflags[i], 0) << i;
  }
  EXPECT_EQ(extendpendingvars(env(), p, MAX_PENDING_CAP + 1), TVK_ERROR_OUT_OF_MEMORY);
}

TEST_F(ExtendRecord, BusyModelIsRefused) {
  make(1, 1);
  EXPECT_EQ(checkmodelbusy(model), 0);
  model->optimizing = 1;
  EXPECT_EQ(checkmodelbusy(model), TVK_ERROR_OPTIMIZATION_IN_PROGRESS);
  // Cleared so that the fixture does not tear down a model marked as running.
  model->optimizing = 0;
}

}  // namespace
