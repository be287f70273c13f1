// Deletion marks and coefficient changes: what each call marks or queues,
// its checks, and the discarding of every queued change on a failure.
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "env/errors.h"
#include "model/delete.h"
#include "model/lpchg.h"
#include "model/qconstr.h"
#include "queuefixture.h"

using namespace tvk;

namespace {

// Calls the deletion and coefficient functions on small fixture models and reads the pending
// record straight afterwards, without applying an update. The three deletions that set flag bits
// share one table, so the same test bodies run for each kind, and every pass builds its own model
// and frees it. Failure tests first queue a harmless objective change, whose disappearance shows
// the discard. The coefficient tests inspect the triplet list behind the calls: its order, its
// growth and its count after a refusal.
constexpr double INF = std::numeric_limits<double>::infinity();

struct Deletes : QueueModel {
  TVKmodel *h() const { return reinterpret_cast<TVKmodel *>(model); }
  // Something queued, so a failure shows by discarding it.
  void queuesomething() {
    // A failed ASSERT here returns only from this helper, so the calling test carries on.
    ASSERT_EQ(set1("Obj", 0, 3.0), 0);
    ASSERT_TRUE(pending());
  }
};

// The text serves twice, as the trace label and as the exact message expected after a refusal;
// flags finds the mark array that the call writes to.
struct DelCall {
  const char *text;
  int (*call)(TVKmodel *, int, const int *);
  int32_t *(*flags)(PendingChanges *);
};

int32_t *constrflags(PendingChanges *p) { return p->constrflags; }
int32_t *varflags(PendingChanges *p) { return p->varflags; }
// Quadratic constraints keep their marks in a record of their own that may not exist yet; the null
// result then fails the caller's ASSERT_NE instead of being dereferenced.
int32_t *qcflags(PendingChanges *p) { return p->qconstrs ? p->qconstrs->chgflags : nullptr; }

const DelCall delcalls[] = {
    {"Problem deleting constraint", TVKdelconstrs, constrflags},
    {"Problem deleting variable", TVKdelvars, varflags},
    {"Problem deleting quadratic constraint", TVKdelqconstrs, qcflags},
};

// Each kind has 4 elements in these tests.
void makefour(QueueModel &t) {
  t.make(4, 4);
  // Only the count is set, with no quadratic constraints behind it, so that index 3 is the last
  // valid one for all three kinds.
  t.model->pdata->numqconstrs = 4;
}

TEST_F(Deletes, MarksAreSetOnceHoweverOftenAnIndexComes) {
  for (const DelCall &d : delcalls) {
    SCOPED_TRACE(d.text);
    makefour(*this);
    const int twice[] = {3, 3};
    ASSERT_EQ(d.call(h(), 2, twice), 0);
    const int again[] = {3, 0};
    ASSERT_EQ(d.call(h(), 2, again), 0);
    int32_t *flags = d.flags(pc());
    ASSERT_NE(flags, nullptr);
    // Index 3 came three times and index 0 once, yet both hold 0x1. Comparing the whole array also
    // catches a stray mark on 1 or 2.
    EXPECT_EQ(std::vector<int32_t>(flags, flags + 4), (std::vector<int32_t>{0x1, 0, 0, 0x1}));
    EXPECT_TRUE(pending());
    freemodelinternal(&model);
  }
}

TEST_F(Deletes, NothingToDeleteIsAcceptedWithoutAnArray) {
  for (const DelCall &d : delcalls) {
    SCOPED_TRACE(d.text);
    makefour(*this);
    EXPECT_EQ(d.call(h(), 0, nullptr), 0);
    // A negative count is treated like zero, and neither leaves anything pending.
    EXPECT_EQ(d.call(h(), -3, nullptr), 0);
    EXPECT_FALSE(pending());
    freemodelinternal(&model);
  }
}

TEST_F(Deletes, RefusedDeletionsDiscardEverythingQueued) {
  const int past[] = {1, 4};  // equal to the element count
  const int negative[] = {-1};
  for (const DelCall &d : delcalls) {
    SCOPED_TRACE(d.text);
    makefour(*this);
    struct {
      int numdel;
      const int *ind;
      int code;
    } faults[] = {{2, nullptr, TVK_ERROR_NULL_ARGUMENT},
                  {2, past, TVK_ERROR_INDEX_OUT_OF_RANGE},
                  {1, negative, TVK_ERROR_INDEX_OUT_OF_RANGE}};
    for (const auto &f : faults) {
      // Each refusal empties the queue, so something has to be queued again before the next fault.
      queuesomething();
      EXPECT_EQ(d.call(h(), f.numdel, f.ind), f.code);
      EXPECT_EQ(msg(), d.text);
      EXPECT_FALSE(pending());
    }
    queuesomething();
    model->optimizing = 1;
    // With a count of 1 only the valid index 1 is passed, so the running optimization is the sole
    // reason for the refusal.
    EXPECT_EQ(d.call(h(), 1, past), TVK_ERROR_OPTIMIZATION_IN_PROGRESS);
    model->optimizing = 0;
    EXPECT_EQ(msg(), d.text);
    EXPECT_FALSE(pending());
    freemodelinternal(&model);
  }
}

TEST_F(Deletes, ElementsQueuedInUpdateModeOneCanBeDeleted) {
  make(2, 2);
  ASSERT_EQ(openpendingchanges(model), 0);
  ASSERT_EQ(extendpendingconstrs(env(), pc(), 3), 0);  // as after adding a constraint
  ASSERT_EQ(extendpendingvars(env(), pc(), 3), 0);
  // The model holds indices 0 and 1; index 2 exists only through the extension to 3 elements
  // above.
  const int queued[] = {2};
  EXPECT_EQ(TVKdelconstrs(h(), 1, queued), 0);
  EXPECT_EQ(TVKdelvars(h(), 1, queued), 0);
  EXPECT_EQ(pc()->constrflags[2], CF_DELETE);
  EXPECT_EQ(pc()->varflags[2], VF_DELETE);
}

TEST_F(Deletes, QuadraticConstraintsQueuedSinceTheUpdateCannotBeDeleted) {
  make(2, 0);
  const int lind[] = {0};
  const double lval[] = {1.0};
  ASSERT_EQ(TVKaddqconstr(h(), 1, lind, lval, 0, nullptr, nullptr, nullptr, '<', 1.0, nullptr), 0);
  const int first[] = {0};
  // The new constraint is still queued and the model's own count is 0, so index 0 is out of range.
  // The refusal then discards the queued constraint as well.
  EXPECT_EQ(TVKdelqconstrs(h(), 1, first), TVK_ERROR_INDEX_OUT_OF_RANGE);
  EXPECT_FALSE(pending());
}

TEST_F(Deletes, SosMarks) {
  make(2, 0);
  const int first[] = {0};
  EXPECT_EQ(TVKdelsos(h(), 0, nullptr), 0);
  EXPECT_EQ(model->pending, nullptr);  // nothing opened
  EXPECT_EQ(TVKdelsos(h(), 1, first), TVK_ERROR_INDEX_OUT_OF_RANGE);  // the model has no SOS
  EXPECT_EQ(msg(), "Problem deleting sos");
  EXPECT_EQ(TVKdelsos(h(), 1, nullptr), TVK_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(msg(), "Problem deleting sos");

  model->pdata->numsos = 3;  // the marks only need the count
  const int two[] = {2, 0};
  ASSERT_EQ(TVKdelsos(h(), 2, two), 0);
  PendingSos *q = pc()->sos;
  EXPECT_EQ(std::vector<int32_t>(q->delmarks, q->delmarks + 3), (std::vector<int32_t>{1, 0, 1}));
  // Here a count of -1 with no array marks every SOS, whereas the public deletion calls above
  // treat a negative count as nothing to do. Index 1, left out before, is now marked too.
  ASSERT_EQ(delsosinternal(model, -1, nullptr), 0);
  EXPECT_EQ(std::vector<int32_t>(q->delmarks, q->delmarks + 3), (std::vector<int32_t>{1, 1, 1}));
  EXPECT_TRUE(pending());
  // No SOS data stands behind the count, so it goes back to 0 before the fixture is torn down.
  model->pdata->numsos = 0;
}

TEST_F(Deletes, GeneralConstraintDeletionChecksItsArguments) {
  make(2, 0);
  EXPECT_EQ(TVKdelgenconstrs(h(), 0, nullptr), 0);
  EXPECT_EQ(model->pending, nullptr);  // nothing opened
  queuesomething();
  EXPECT_EQ(TVKdelgenconstrs(h(), 2, nullptr), TVK_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(msg(), "Problem deleting general constraints");
  EXPECT_FALSE(pending());
}

TEST_F(Deletes, DroppingTheQuadraticObjectiveEmptiesTheQueuedTerms) {
  make(3, 0);
  ASSERT_EQ(openpendingchanges(model), 0);
  // The two terms are never filled in; the test looks only at the count.
  pc()->qterms = newpendingtriplets(env(), 4);
  pc()->qterms->count = 2;  // as after TVKaddqpterms
  ASSERT_EQ(TVKdelq(h()), 0);
  EXPECT_EQ(pc()->dropq, 1);
  EXPECT_EQ(pc()->qterms->count, 0);
  model->optimizing = 1;
  // The earlier successful call left dropq at 1, so this refusal has something to discard.
  EXPECT_EQ(TVKdelq(h()), TVK_ERROR_OPTIMIZATION_IN_PROGRESS);
  EXPECT_EQ(msg(), "Problem deleting Q matrix");
  EXPECT_EQ(pc()->dropq, 0);  // discarded
  model->optimizing = 0;
}

struct Coefs : Deletes {
  PendingTriplets *queue() const { return pc() ? pc()->coefs : nullptr; }
};

TEST_F(Coefs, ChangesAreQueuedInCallOrderUnchanged) {
  make(3, 2);
  const int cind[] = {1, 0, 1};
  const int vind[] = {2, 0, 2};
  const double val[] = {1e300, 1e-20, -4.0};  // no clipping, no threshold
  ASSERT_EQ(TVKchgcoeffs(h(), 3, cind, vind, val), 0);
  PendingTriplets *t = queue();
  ASSERT_NE(t, nullptr);
  // Constraint 1 with variable 2 comes twice, as 1e300 and as -4.0, and both entries stay; nothing
  // is merged while queueing.
  ASSERT_EQ(t->count, 3);
  // A new list gets room for the 3 changes plus 1000 spare.
  EXPECT_EQ(t->capacity, 1003);
  for (int k = 0; k < 3; k++) {
    EXPECT_EQ(t->first[k], vind[k]);  // variable first, constraint second
    EXPECT_EQ(t->second[k], cind[k]);
    EXPECT_EQ(t->val[k], val[k]);
  }
  EXPECT_EQ(model->pdata->numnz, 0);  // the update writes them
  EXPECT_TRUE(pending());
}

TEST_F(Coefs, TheListGrowsByATenthPlusSlack) {
  make(2, 2);
  std::vector<int> cind(1500, 1), vind(1500, 0);
  std::vector<double> val(1500);
  for (int k = 0; k < 1500; k++) val[k] = k;
  ASSERT_EQ(TVKXchgcoeffs(h(), 900, cind.data(), vind.data(), val.data()), 0);
  EXPECT_EQ(queue()->capacity, 1900);
  ASSERT_EQ(TVKXchgcoeffs(h(), 1500, cind.data(), vind.data(), val.data()), 0);
  // 900 held and 1500 new make 2400, more than the 1900 available, so the list grows to 990 + 1500
  // + 1000 = 3490.
  EXPECT_EQ(queue()->capacity, static_cast<int64_t>(1.1 * 900 + 1500 + 1000));
  ASSERT_EQ(queue()->count, 2400);
  EXPECT_EQ(queue()->val[899], 899.0);
  // Position 900 is the first entry of the second call, whose values start again at 0; this shows
  // that growing kept the old entries and appended the new ones behind them.
  EXPECT_EQ(queue()->val[900], 0.0);
  EXPECT_EQ(queue()->val[2399], 1499.0);
}

TEST_F(Coefs, QueuedVariablesAndConstraintsAreAddressableInModeOne) {
  make(2, 2);
  ASSERT_EQ(openpendingchanges(model), 0);
  ASSERT_EQ(extendpendingvars(env(), pc(), 3), 0);
  ASSERT_EQ(extendpendingconstrs(env(), pc(), 3), 0);
  const int idx[] = {2};
  const double val[] = {5.0};
  EXPECT_EQ(TVKchgcoeffs(h(), 1, idx, idx, val), 0);
}

TEST_F(Coefs, CountsBelowOneDifferBetweenTheTwoCalls) {
  make(2, 2);
  EXPECT_EQ(TVKchgcoeffs(h(), -1, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(TVKchgcoeffs(nullptr, 0, nullptr, nullptr, nullptr), 0);  // no check at all
  EXPECT_EQ(model->pending, nullptr);
  EXPECT_EQ(TVKXchgcoeffs(h(), 0, nullptr, nullptr, nullptr), 0);
  queuesomething();
  // Unlike TVKchgcoeffs, this call accepts 0 but refuses a negative count, and the refusal costs
  // the queued objective change.
  EXPECT_EQ(TVKXchgcoeffs(h(), -1, nullptr, nullptr, nullptr), TVK_ERROR_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(msg(), "Problem changing coefficient");
  EXPECT_FALSE(pending());
}

TEST_F(Coefs, RefusedChangesQueueNothingAndDiscardEverything) {
  make(3, 2);
  const int cind[] = {0, 1, 1};
  const int vind[] = {0, 2, 1};
  // With 3 variables and 2 constraints, constraint 2 and variable 3 are each one past the end. The
  // bad index comes second in one array and first in the other.
  const int badc[] = {0, 2};
  const int badv[] = {3, 0};
  const double val[] = {1.0, 2.0, 3.0};
  const double inf[] = {1.0, INF};
  struct {
    const char *what;
    int64_t n;
    const int *c, *v;
    const double *x;
    int code;
    const char *message;
  } faults[] = {
      {"no values", 1, cind, vind, nullptr, TVK_ERROR_NULL_ARGUMENT, "Problem changing coefficient"},
      {"infinite value", 2, cind, vind, inf, TVK_ERROR_INVALID_ARGUMENT, "Element 1 of a double array is Nan or Inf."},
      {"constraint index", 2, badc, vind, val, TVK_ERROR_INDEX_OUT_OF_RANGE, "Problem changing coefficient"},
      {"variable index", 2, cind, badv, val, TVK_ERROR_INDEX_OUT_OF_RANGE, "Problem changing coefficient"},
  };
  for (const auto &f : faults) {
    SCOPED_TRACE(f.what);
    ASSERT_EQ(TVKXchgcoeffs(h(), 3, cind, vind, val), 0);
    EXPECT_EQ(TVKXchgcoeffs(h(), f.n, f.c, f.v, f.x), f.code);
    EXPECT_EQ(msg(), f.message);
    // The list itself outlives the discard and only its count drops to 0, so the next round can
    // fill it again.
    EXPECT_EQ(queue()->count, 0);  // the earlier call's changes went too
    EXPECT_FALSE(pending());
  }
}

TEST(ChangeHandles, InvalidHandlesAreRefusedWithoutTouchingAnything) {
  EXPECT_EQ(TVKdelconstrs(nullptr, 1, nullptr), TVK_ERROR_NULL_ARGUMENT);
  // A count of 0 is accepted with a valid model, so this shows that the handle is checked before
  // the count.
  EXPECT_EQ(TVKdelvars(nullptr, 0, nullptr), TVK_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(TVKdelsos(nullptr, 0, nullptr), TVK_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(TVKdelqconstrs(nullptr, 0, nullptr), TVK_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(TVKdelgenconstrs(nullptr, 0, nullptr), TVK_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(TVKdelq(nullptr), TVK_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(TVKXchgcoeffs(nullptr, 1, nullptr, nullptr, nullptr), TVK_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(TVKaddsos(nullptr, 1, 0, nullptr, nullptr, nullptr, nullptr), TVK_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(TVKaddcone(nullptr, 1, nullptr), TVK_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(TVKaddqconstr(nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, nullptr, '<', 0, nullptr),
            TVK_ERROR_NULL_ARGUMENT);
  // The array gives the handle check real memory to read; a non-null pointer that is not a model
  // gets a different code from a null one.
  uint32_t notamodel[64] = {0x12345678u};
  EXPECT_EQ(TVKdelvars(reinterpret_cast<TVKmodel *>(notamodel), 0, nullptr), TVK_ERROR_INVALID_ARGUMENT);
}

}  // namespace
