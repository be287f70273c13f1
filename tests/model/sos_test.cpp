// SOS constraints: queueing with TVKaddsos and its checks, IISSOSForce
// values, and the update step that writes queued SOS changes into the
// problem data.
#include <cstring>
#include <vector>

#include "../runtime/failalloc.h"
#include "env/errors.h"
#include "env/modelattrs.h"
#include "model/delete.h"
#include "model/lpchg.h"
#include "model/sos.h"
#include "queuefixture.h"

using namespace tvk;

namespace {

// The h() declared here hides the fixture's environment handle of the same name, so h() in these
// tests is the model as the C calls take it. queue() is null both without a change record and
// without a SOS part in it, which lets a test ask for it at any time.
struct Sos : QueueModel {
  TVKmodel *h() const { return reinterpret_cast<TVKmodel *>(model); }
  PendingSos *queue() const { return pc() ? pc()->sos : nullptr; }
  // Gives the problem data SOS of its own, as a loaded model has them.
  void loadsos(const std::vector<int> &types, const std::vector<int> &beg, const std::vector<int> &ind,
               const std::vector<double> &wt) {
    ProblemData *pd = model->pdata;
    int n = static_cast<int>(types.size()), m = static_cast<int>(ind.size());
    // The arrays come from the model's own environment because the update step may later free or
    // regrow them.
    pd->sostype = envalloc<int32_t>(env(), n);
    pd->sosbeg = envalloc<int32_t>(env(), n + 1);
    pd->sosind = envalloc<int32_t>(env(), m);
    pd->soswt = envalloc<double>(env(), m);
    std::memcpy(pd->sostype, types.data(), sizeof(int) * n);
    std::memcpy(pd->sosbeg, beg.data(), sizeof(int) * n);
    // The given begins hold one entry per set; the closing entry is added here so that the range
    // of set k is always sosbeg[k] up to sosbeg[k + 1].
    pd->sosbeg[n] = m;
    std::memcpy(pd->sosind, ind.data(), sizeof(int) * m);
    std::memcpy(pd->soswt, wt.data(), sizeof(double) * m);
    // The capacities are exact, so any addition has to grow the arrays.
    pd->numsos = pd->soscap = n;
    pd->sosmemcap = m;
    // The sets count as already checked, so an update that only writes IISSOSForce values has no
    // weights to look at.
    pd->sosweightschecked = 1;
  }
  std::vector<int> sosmembers(int k) const {
    const ProblemData *pd = model->pdata;
    return {pd->sosind + pd->sosbeg[k], pd->sosind + pd->sosbeg[k + 1]};
  }
  std::vector<double> sosweights(int k) const {
    const ProblemData *pd = model->pdata;
    return {pd->soswt + pd->sosbeg[k], pd->soswt + pd->sosbeg[k + 1]};
  }
  std::vector<int> iisforce(int n) {
    // The 7 is a value no test expects, so an entry the getter failed to write shows up in the
    // comparison.
    std::vector<int> out(n, 7);
    EXPECT_EQ(getiissosforce(model, 0, n, nullptr, out.data()), 0);
    return out;
  }
};

// The update ends with the SOS weight check. The sets of these tests have
// distinct weights in decreasing order, which the check accepts and leaves
// as they are.

TEST_F(Sos, AddQueuesTypesMembersAndWeightsBehindEarlierCalls) {
  make(6, 0);
  const int types[] = {1, 2};
  // With five members the begins give the sets {4, 1} and {0, 1, 5}; the last set ends at the
  // member count.
  const int beg[] = {0, 2};
  const int ind[] = {4, 1, 0, 1, 5};
  const double wt[] = {2, 1, 3, 2, 1};  // variable 1 in both sets is fine
  ASSERT_EQ(TVKaddsos(h(), 2, 5, types, beg, ind, wt), 0);
  const int type3[] = {3};  // any type is queued
  const int beg0[] = {0};
  const int ind2[] = {2, 3};
  const double wt2[] = {9, 8};
  ASSERT_EQ(TVKaddsos(h(), 1, 2, type3, beg0, ind2, wt2), 0);

  PendingSos *q = queue();
  ASSERT_NE(q, nullptr);
  ASSERT_EQ(q->count, 3);
  ASSERT_EQ(q->nmembers, 7);
  EXPECT_EQ(std::vector<int>(q->types, q->types + 3), (std::vector<int>{1, 2, 3}));
  // Begins are stored relative to the whole queue. The second call gave begin 0, which becomes 5
  // behind the five members already queued, and the closing entry moves to 7.
  EXPECT_EQ(std::vector<int>(q->beg, q->beg + 4), (std::vector<int>{0, 2, 5, 7}));
  EXPECT_EQ(std::vector<int>(q->members, q->members + 7), (std::vector<int>{4, 1, 0, 1, 5, 2, 3}));
  EXPECT_EQ(std::vector<double>(q->weights, q->weights + 7), (std::vector<double>{2, 1, 3, 2, 1, 9, 8}));
  EXPECT_EQ(model->pdata->numsos, 0);  // the problem data waits for the update
  EXPECT_TRUE(pending());
  // The marks are back at zero after both calls. One left set could make a variable look repeated
  // in a later set.
  for (int j = 0; j < 6; j++) EXPECT_EQ(pc()->varmarks[j], 0) << j;
}

TEST_F(Sos, EmptyCallsAndEmptySets) {
  make(3, 0);
  const int types[] = {1, 2};
  EXPECT_EQ(TVKaddsos(h(), 0, 0, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(model->pending, nullptr);  // nothing opened
  // Without members the begins may be null. The queue still writes one begin per set and the
  // closing one, all 0.
  ASSERT_EQ(TVKaddsos(h(), 2, 0, types, nullptr, nullptr, nullptr), 0);
  PendingSos *q = queue();
  ASSERT_EQ(q->count, 2);
  EXPECT_EQ(q->nmembers, 0);
  EXPECT_EQ(std::vector<int>(q->beg, q->beg + 3), (std::vector<int>{0, 0, 0}));
}

// A begin not below the next one gives an empty set; the queue stays
// packed, each set with the members its range names.
TEST_F(Sos, BeginsOutOfOrderGiveEmptySetsAndAPackedQueue) {
  make(5, 0);
  const int types[] = {1, 1, 2};
  // Set 0 takes positions 0 to 2, set 1 would run from 3 to 1 and is empty, and set 2 takes
  // positions 1 to 3. Positions 1 and 2 are therefore copied twice and six members are queued
  // although the call names four, so the room needed follows from the ranges and not from the
  // member count.
  const int beg[] = {0, 3, 1};
  const int ind[] = {0, 1, 2, 3};
  const double wt[] = {4, 3, 2, 1};
  ASSERT_EQ(TVKaddsos(h(), 3, 4, types, beg, ind, wt), 0);
  PendingSos *q = queue();
  EXPECT_EQ(std::vector<int>(q->beg, q->beg + 4), (std::vector<int>{0, 3, 3, 6}));
  EXPECT_EQ(std::vector<int>(q->members, q->members + 6), (std::vector<int>{0, 1, 2, 1, 2, 3}));
  EXPECT_EQ(std::vector<double>(q->weights, q->weights + 6), (std::vector<double>{4, 3, 2, 3, 2, 1}));
}

struct SosFault {
  const char *what;
  int numsos, nummembers;
  std::vector<int> beg, ind;
  // False passes a null pointer in place of that array.
  bool types, weights;
  int code;
};

// In the first row the begins split the members into {1, 2} and {3, 3}, so the repeat lies within
// the second set. With four variables the valid members are 0 to 3, which makes 4 the first one
// past the end.
TEST_F(Sos, RefusedCallsDiscardEverythingQueued) {
  const SosFault faults[] = {
      {"repeat in one set", 2, 4, {0, 2}, {1, 2, 3, 3}, true, true, TVK_ERROR_DUPLICATES},
      {"negative member", 1, 2, {0}, {0, -1}, true, true, TVK_ERROR_INDEX_OUT_OF_RANGE},
      {"member past the variables", 1, 2, {0}, {4, 1}, true, true, TVK_ERROR_INDEX_OUT_OF_RANGE},
      {"begin past the members", 2, 2, {0, 3}, {0, 1}, true, true, TVK_ERROR_INDEX_OUT_OF_RANGE},
      {"negative begin", 1, 2, {-1}, {0, 1}, true, true, TVK_ERROR_INDEX_OUT_OF_RANGE},
      {"no types", 1, 2, {0}, {0, 1}, false, true, TVK_ERROR_NULL_ARGUMENT},
      {"no weights", 1, 2, {0}, {0, 1}, true, false, TVK_ERROR_NULL_ARGUMENT},
  };
  make(4, 0);
  for (const SosFault &f : faults) {
    SCOPED_TRACE(f.what);
    const int okbeg[] = {0}, okind[] = {0}, types[] = {1, 1};
    const double wt[] = {1, 2, 3, 4};
    // A good set is queued first in every round, to show that the refused call drops earlier work
    // too. Since the model is reused, this call also proves that the record can be filled again
    // after a failure.
    ASSERT_EQ(TVKaddsos(h(), 1, 1, types, okbeg, okind, wt), 0);
    ASSERT_TRUE(pending());
    EXPECT_EQ(TVKaddsos(h(), f.numsos, f.nummembers, f.types ? types : nullptr, f.beg.data(), f.ind.data(),
                        f.weights ? wt : nullptr),
              f.code);
    EXPECT_EQ(msg(), "Problem adding SOS constraints");
    EXPECT_FALSE(pending());
    // The SOS part itself still exists after the failure, emptied rather than freed.
    EXPECT_EQ(queue()->count, 0);
    EXPECT_EQ(pc()->varmarks, nullptr);  // released, so no mark survives the failure
  }
}

TEST_F(Sos, QueuedVariablesCountInUpdateModeOne) {
  make(2, 0);
  ASSERT_EQ(openpendingchanges(model), 0);
  // Two variables in the model and three queued make indices 0 to 4 valid, so member 2 below is
  // the first queued variable.
  ASSERT_EQ(extendpendingvars(env(), pc(), 3), 0);  // as after adding a variable
  const int types[] = {1}, beg[] = {0}, ind[] = {2, 0};
  const double wt[] = {1, 2};
  EXPECT_EQ(TVKaddsos(h(), 1, 2, types, beg, ind, wt), 0);
  model->optimizing = 1;
  // A call during an optimization is refused, and like any other refused call it discards the set
  // queued just before.
  EXPECT_EQ(TVKaddsos(h(), 1, 2, types, beg, ind, wt), TVK_ERROR_OPTIMIZATION_IN_PROGRESS);
  model->optimizing = 0;
  EXPECT_FALSE(pending());
}

TEST_F(Sos, InternalCallersWithoutWeightsGetMemberPositions) {
  // The queue is made without an environment and with room for one set and one member, so the
  // first call already has to grow it.
  PendingSos *q = newpendingsos(nullptr, 1, 1);
  ASSERT_NE(q, nullptr);
  const int types[] = {1, 2}, beg[] = {0, 2}, ind[] = {7, 8, 9};
  ASSERT_EQ(queuesos(nullptr, q, 2, 3, types, beg, ind, nullptr), 0);
  ASSERT_EQ(queuesos(nullptr, q, 2, 3, types, beg, ind, nullptr), 0);  // grows past its room
  EXPECT_GE(q->capacity, 4);
  // The positions count through all members of one call and do not restart at each set: the second
  // set, {9}, gets weight 2. The next call starts again at 0.
  EXPECT_EQ(std::vector<double>(q->weights, q->weights + 6), (std::vector<double>{0, 1, 2, 0, 1, 2}));
  EXPECT_EQ(std::vector<int>(q->beg, q->beg + 5), (std::vector<int>{0, 2, 3, 5, 6}));
  // The growth guard refuses before touching any array.
  EXPECT_EQ(queuesos(nullptr, q, 1431655750, 0, types, nullptr, nullptr, nullptr), TVK_ERROR_OUT_OF_MEMORY);
  // The four sets from before must still be counted, as the refused call may not have changed the
  // queue.
  EXPECT_EQ(q->count, 4);
  // This queue never belonged to a model's change record, so the test has to free it.
  freependingsos(nullptr, &q);
}

TEST_F(Sos, IisForceIsQueuedThenWrittenAtTheUpdate) {
  make(4, 0);
  loadsos({1, 1, 2}, {0, 2, 3}, {0, 1, 2, 3}, {2, 1, 5, 1});
  ASSERT_EQ(set1("IISSOSForce", 2, 1), 0);
  // The getter reads the model's own values and does not look into the queue.
  EXPECT_EQ(iisforce(3), (std::vector<int>{-1, -1, -1}));  // reads wait for the update
  PendingSos *q = queue();
  ASSERT_NE(q->flags, nullptr);
  EXPECT_EQ(q->flags[2], SOS_IISFORCE);
  // Only the set named in the call is flagged, so the update can tell a queued value from an
  // unused slot.
  EXPECT_EQ(q->flags[0], 0);

  double cost = model->updatecost;
  EXPECT_EQ(applysoschanges(model), 0);  // weights were checked, nothing else changed
  // The model had no force array before. The update makes one filled with the default -1 and
  // writes the single flagged value into it.
  EXPECT_EQ(iisforce(3), (std::vector<int>{-1, -1, 1}));
  EXPECT_EQ(model->updatecost, cost + 3);
  EXPECT_EQ(queue(), nullptr);  // the sub-record is freed
  EXPECT_EQ(model->pdata->numsos, 3);
}

TEST_F(Sos, IisForceSetterChecks) {
  make(2, 0);
  loadsos({1, 1}, {0, 1}, {0, 1}, {1, 1});
  const int all[] = {4, 5};
  // A count of -1 with a null list addresses every set, with the values taken in index order.
  ASSERT_EQ(chgiissosforce(model, SOS_IISFORCE, 0, -1, nullptr, all), 0);  // every SOS
  EXPECT_EQ(queue()->iisforce[0], 4);
  EXPECT_EQ(queue()->iisforce[1], 5);
  // Only the IISSOSForce flag is accepted here; another one is refused and the values queued above
  // are lost with it.
  EXPECT_EQ(chgiissosforce(model, 0x8, 0, 1, nullptr, all), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_FALSE(pending());
  // With two sets the indices are 0 and 1, so 2 is the first one out of range.
  const int past[] = {2};
  EXPECT_EQ(chgiissosforce(model, SOS_IISFORCE, 0, 1, past, all), TVK_ERROR_INDEX_OUT_OF_RANGE);
  EXPECT_FALSE(pending());
}

TEST_F(Sos, DeletingTheFirstOfThreeMovesTheOthersDown) {
  make(6, 0);
  // The sets are {0, 1}, {2, 3, 4} and {5}. Dropping the first removes two members, so the later
  // ranges move down by 2 and become 0 to 3 and 3 to 4.
  loadsos({1, 2, 1}, {0, 2, 5}, {0, 1, 2, 3, 4, 5}, {2, 1, 9, 8, 7, 6});
  // Force values are set by hand to show that a deletion drops the whole array, including the
  // values of the sets that remain; they read as -1 afterwards.
  model->iissosforce = envalloc<int32_t>(env(), 3);
  for (int i = 0; i < 3; i++) model->iissosforce[i] = 1;
  const int del[] = {0};
  ASSERT_EQ(TVKdelsos(h(), 1, del), 0);
  EXPECT_EQ(model->pdata->numsos, 3);  // marked only
  double cost = model->updatecost;

  EXPECT_EQ(applysoschanges(model), 0);
  ProblemData *pd = model->pdata;
  ASSERT_EQ(pd->numsos, 2);
  EXPECT_EQ(pd->sostype[0], 2);
  EXPECT_EQ(pd->sostype[1], 1);
  EXPECT_EQ(sosmembers(0), (std::vector<int>{2, 3, 4}));
  EXPECT_EQ(sosweights(0), (std::vector<double>{9, 8, 7}));
  EXPECT_EQ(sosmembers(1), (std::vector<int>{5}));
  EXPECT_EQ(sosweights(1), (std::vector<double>{6}));
  EXPECT_EQ(model->iissosforce, nullptr);
  EXPECT_EQ(iisforce(2), (std::vector<int>{-1, -1}));
  EXPECT_EQ(model->updatecost, cost + 4);  // the members left
  EXPECT_EQ(queue(), nullptr);
}

TEST_F(Sos, DeletingEverySetEmptiesTheSosArrays) {
  make(3, 0);
  loadsos({1, 2}, {0, 2}, {0, 1, 2}, {2, 1, 1});
  model->iissosforce = envzalloc<int32_t>(env(), 2);
  // A count of -1 marks every set.
  ASSERT_EQ(delsosinternal(model, -1, nullptr), 0);
  EXPECT_EQ(applysoschanges(model), 0);  // no set left to check
  ProblemData *pd = model->pdata;
  EXPECT_EQ(pd->numsos, 0);
  // The capacities have to go to 0 together with the pointers; otherwise a later addition would
  // take freed arrays for usable room.
  EXPECT_EQ(pd->soscap, 0);
  EXPECT_EQ(pd->sosmemcap, 0);
  EXPECT_EQ(pd->sostype, nullptr);
  EXPECT_EQ(pd->sosbeg, nullptr);
  EXPECT_EQ(pd->sosind, nullptr);
  EXPECT_EQ(pd->soswt, nullptr);
  EXPECT_EQ(model->iissosforce, nullptr);
}

TEST_F(Sos, AdditionsFollowTheExistingSetsAtExactCapacity) {
  make(6, 0);
  loadsos({1}, {0}, {0, 1}, {2, 1});
  model->iissosforce = envalloc<int32_t>(env(), 1);
  model->iissosforce[0] = 1;
  const int types[] = {2, 1}, beg[] = {0, 3};
  const int ind[] = {5, 4, 3, 2};
  const double wt[] = {3, 2, 1, 7};
  ASSERT_EQ(TVKaddsos(h(), 2, 4, types, beg, ind, wt), 0);

  EXPECT_EQ(applysoschanges(model), 0);
  ProblemData *pd = model->pdata;
  ASSERT_EQ(pd->numsos, 3);
  EXPECT_EQ(pd->soscap, 3);
  EXPECT_EQ(pd->sosmemcap, 6);
  EXPECT_EQ(std::vector<int>(pd->sostype, pd->sostype + 3), (std::vector<int>{1, 2, 1}));
  // The queued begins 0 and 3 are shifted by the two members already present, giving 2 and 5, and
  // 6 closes the last range.
  EXPECT_EQ(std::vector<int>(pd->sosbeg, pd->sosbeg + 4), (std::vector<int>{0, 2, 5, 6}));
  EXPECT_EQ(sosmembers(1), (std::vector<int>{5, 4, 3}));
  EXPECT_EQ(sosweights(1), (std::vector<double>{3, 2, 1}));
  EXPECT_EQ(sosmembers(2), (std::vector<int>{2}));
  EXPECT_EQ(sosweights(2), (std::vector<double>{7}));
  EXPECT_EQ(iisforce(3), (std::vector<int>{1, -1, -1}));  // kept for the old set, default for the new
  EXPECT_EQ(queue(), nullptr);
}

TEST_F(Sos, DeletionsComeBeforeAdditionsOfTheSameUpdate) {
  make(4, 0);
  loadsos({1, 2}, {0, 2}, {0, 1, 2, 3}, {2, 1, 2, 1});
  // The index refers to the numbering before the update. The old set 1 becomes set 0, and the
  // added set follows it as set 1.
  const int del[] = {0};
  ASSERT_EQ(TVKdelsos(h(), 1, del), 0);
  const int types[] = {1}, beg[] = {0}, ind[] = {1, 0};
  const double wt[] = {5, 4};
  ASSERT_EQ(TVKaddsos(h(), 1, 2, types, beg, ind, wt), 0);
  EXPECT_EQ(applysoschanges(model), 0);
  ProblemData *pd = model->pdata;
  ASSERT_EQ(pd->numsos, 2);
  EXPECT_EQ(pd->sostype[0], 2);
  EXPECT_EQ(sosmembers(0), (std::vector<int>{2, 3}));
  EXPECT_EQ(sosmembers(1), (std::vector<int>{1, 0}));
  EXPECT_EQ(sosweights(1), (std::vector<double>{5, 4}));
}

// An array that cannot grow fails the step and leaves the problem data
// as it was, with a capacity no array falls short of.
TEST(SosUpdateMemory, FailedGrowthLeavesTheSetsIntact) {
  tvktest::FailEnv fe;
  // No start call is made here, so the state is set by hand for the calls that need a started
  // environment.
  fe.env->state = ENV_STARTED;
  Model *model = allocmodel(fe.env, 0, 0);
  ASSERT_NE(model, nullptr);
  ASSERT_EQ(newproblemdata(fe.env, &model->pdata), 0);
  ProblemData *pd = model->pdata;
  pd->numvars = 3;
  auto *h = reinterpret_cast<TVKmodel *>(model);
  const int types[] = {1}, beg[] = {0}, ind[] = {0, 1};
  const double wt[] = {2, 1};
  ASSERT_EQ(TVKaddsos(h, 1, 2, types, beg, ind, wt), 0);
  bool done = false;
  for (int grant = 0; !done && grant < 10; grant++) {
    // Each round grants one allocation more than the last, and -1 afterwards lifts the limit so
    // that the queueing below cannot fail for lack of memory.
    fe.alloc.remaining = grant;
    int rc = applysoschanges(model);
    fe.alloc.remaining = -1;
    if (rc == TVK_ERROR_OUT_OF_MEMORY) {
      EXPECT_EQ(pd->numsos, 0) << grant;
      EXPECT_EQ(pd->soscap, 0) << grant;
      EXPECT_EQ(model->pending->sos, nullptr) << grant;  // freed in every case
      // The failed step has already freed the queue, so the set is queued again for the next
      // round.
      ASSERT_EQ(TVKaddsos(h, 1, 2, types, beg, ind, wt), 0);
      continue;
    }
    EXPECT_EQ(rc, 0);
    done = true;
    EXPECT_EQ(pd->numsos, 1);
    EXPECT_EQ(pd->soscap, 1);
    EXPECT_EQ(pd->sosbeg[1], 2);
  }
  // Without this the loop could end after ten failures and the test would pass without a single
  // finished update.
  EXPECT_TRUE(done);
  // The model goes before the failing allocator it was built with, which lives until the end of
  // the test.
  freemodelinternal(&model);
}

}  // namespace
