// Model-data attributes read through the getters of the attribute index.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "env/errors.h"
#include "env/fingerprint.h"
#include "model/pending.h"
#include "model/warmstart.h"
#include "modelfixture.h"
#include "runtime/thread.h"

using namespace tvk;

namespace {

// The index is built last, over the finished sample. Its getters read the live records, so tests
// may change the problem data or the model afterwards without building it again.
struct ModelAttrs : DataModel {
  void SetUp() override {
    DataModel::SetUp();
    loadsample();
    index();
  }
  int intattr(const char *name) {
    // The start value is one that no test expects, so a getter that returns 0 without writing is
    // noticed. The check is non-fatal because a function with a return value cannot use ASSERT.
    int v = -12345;
    EXPECT_EQ(getscalar(name, &v), 0) << name;
    return v;
  }
  double dblattr(const char *name) {
    double v = -12345;
    EXPECT_EQ(getscalar(name, &v), 0) << name;
    return v;
  }
  // A count of -1 asks for all elements and cannot size the buffer, so such calls must pass size
  // as well. Entries the getter leaves alone keep -777 and fail the comparison.
  std::vector<double> dbls(const char *name, int first, int count, const int *list = nullptr, int size = 0) {
    std::vector<double> v(size ? size : count, -777);
    EXPECT_EQ(get(name, first, count, list, v.data()), 0) << name;
    return v;
  }
  std::vector<int> ints(const char *name, int first, int count, const int *list = nullptr, int size = 0) {
    std::vector<int> v(size ? size : count, -777);
    EXPECT_EQ(get(name, first, count, list, v.data()), 0) << name;
    return v;
  }
  // Puts a warm start into the model without going through the API. The old pointer is
  // overwritten, not freed, so call it once per model; start needs at least count values.
  void addwarmstart(int kind, int count, std::initializer_list<double> start) {
    model->warmstart = envzalloc<WarmStart>(model->env, 1);
    model->warmstart->count = count;
    model->warmstart->startkind = kind;
    model->warmstart->start = arr<double>(start);
  }
};

TEST_F(ModelAttrs, ModelLevelValuesInUserTerms) {
  // Only the linear coefficients of the constraint matrix count; the quadratic terms have counters
  // of their own.
  EXPECT_EQ(intattr("NumNZs"), 4);
  EXPECT_EQ(dblattr("DNumNZs"), 4.0);
  EXPECT_EQ(intattr("ModelSense"), -1);
  EXPECT_EQ(dblattr("ObjCon"), 4.0);  // stored -4 for the maximisation
  EXPECT_EQ(intattr("IsMIP"), 1);
  EXPECT_EQ(intattr("IsQCP"), 1);
  EXPECT_EQ(intattr("IsQP"), 0);  // quadratic constraints make it a QCP
  EXPECT_EQ(intattr("IsMultiObj"), 0);
  // The sample's tags are t0 and t2 on variables and q0 on the quadratic constraint.
  EXPECT_EQ(intattr("NumTagged"), 3);
  EXPECT_EQ(intattr("NumStart"), 0);
  EXPECT_EQ(intattr("NumObj"), 1);
  EXPECT_EQ(intattr("NumScenarios"), 0);
}

TEST_F(ModelAttrs, KindFlagsFollowTheData) {
  // The counters are changed in place, while the arrays behind them stay as they were; the flags
  // are derived from the counts at each read.
  pd->numqconstrs = 0;  // only the quadratic objective is left
  EXPECT_EQ(intattr("IsQP"), 1);
  EXPECT_EQ(intattr("IsQCP"), 0);
  pd->numint = pd->numbin = pd->numsos = 0;
  EXPECT_EQ(intattr("IsMIP"), 0);
  pd->numobj = 3;
  EXPECT_EQ(intattr("IsMultiObj"), 1);
  EXPECT_EQ(intattr("NumObj"), 3);
  // Negative counts read as 0 and not as they are stored; the same holds for the number of starts
  // below.
  pd->numscen = -2;
  EXPECT_EQ(intattr("NumScenarios"), 0);
  model->nmipstarts = -1;
  EXPECT_EQ(intattr("NumStart"), 0);
}

TEST_F(ModelAttrs, ObjConRemovesTheInternalOffset) {
  pd->objoffset = 1.5;
  // Stored is sense times the user's constant plus the offset, here -3.5. The offset must come off
  // before the sign is turned: -(-3.5 - 1.5) = 5, whereas turning first would give 3.5 - 1.5 = 2.
  pd->objcon = -5.0 + 1.5;  // user constant 5 of the maximisation
  EXPECT_EQ(dblattr("ObjCon"), 5.0);
  pd->modelsense = 1;
  pd->objcon = 2.0 + 1.5;
  EXPECT_EQ(dblattr("ObjCon"), 2.0);
}

TEST_F(ModelAttrs, NonzeroCountsBeyondTwoBillion) {
  pd->numnz = 2000000000;
  EXPECT_EQ(intattr("NumNZs"), 2000000000);
  // Two billion is still accepted and one more is not: the integer attribute then fails and writes
  // -1, while the double attribute gives the exact count.
  pd->numnz = 2000000001;
  int v = 0;
  EXPECT_EQ(getscalar("NumNZs", &v), TVK_ERROR_EXCEED_2B_NONZEROS);
  EXPECT_EQ(v, -1);
  EXPECT_STREQ(model->env->message, "Coefficient or LU matrix has more than two billion nonzeros");
  EXPECT_EQ(dblattr("DNumNZs"), 2000000001.0);
  pd->numtagged = 3000000000LL;
  // The tag count is capped at two billion without an error, unlike the nonzero count.
  EXPECT_EQ(intattr("NumTagged"), 2000000000);
}

TEST_F(ModelAttrs, MemoryCountersReadTheMasterInGigabytes) {
  double used = dblattr("MemUsed");
  double peak = dblattr("MaxMemUsed");
  EXPECT_GE(used, 0.0);
  EXPECT_GE(peak, used);
  // A megabyte more shows at once, though the thread books in steps.
  void *block = envmalloc(model->env, 1 << 20);
  ASSERT_NE(block, nullptr);
  // The block has 1048576 bytes, about 0.00105 GB of 1e9 bytes, so a rise of at least 0.001 must
  // be visible.
  EXPECT_GE(dblattr("MemUsed"), used + 1e-3);
  EXPECT_GE(dblattr("MaxMemUsed"), used + 1e-3);
  envfree(model->env, block);
  Env *master = model->env->master;
  // After the flush this thread has nothing left to book, so the attributes must equal the
  // master's counters divided by 1e9.
  flushmemdelta(model->env, getthreaddata(model->env));
  EXPECT_DOUBLE_EQ(dblattr("MemUsed"), static_cast<double>(master->memused.load()) / 1e9);
  EXPECT_DOUBLE_EQ(dblattr("MaxMemUsed"), static_cast<double>(master->mempeak.load()) / 1e9);
}

TEST_F(ModelAttrs, BoundsObjectiveAndRhsByRangeListAndAll) {
  // An infinite bound is stored as -1e30 but reported as -1e100.
  EXPECT_EQ(dbls("LB", 0, -1, nullptr, 3), (std::vector<double>{0, -2, -1e100}));
  EXPECT_EQ(dbls("UB", 0, -1, nullptr, 3), (std::vector<double>{1, 5, 8}));
  // The stored objective is {-1, 2, -3}; the sense -1 turns each sign back for the user.
  EXPECT_EQ(dbls("Obj", 0, -1, nullptr, 3), (std::vector<double>{1, -2, 3}));
  // Row c0 is a '>' row kept negated with right-hand side -1, so the getter has to return 1.
  EXPECT_EQ(dbls("RHS", 0, -1, nullptr, 2), (std::vector<double>{1, 6}));
  EXPECT_EQ(dbls("UB", 1, 2), (std::vector<double>{5, 8}));
  EXPECT_EQ(dbls("Obj", 2, 1), (std::vector<double>{3}));
  // A list gives its own order and may name an index twice; the output follows the list position
  // by position.
  int list[] = {2, 0, 2};
  EXPECT_EQ(dbls("LB", 0, 3, list), (std::vector<double>{-1e100, 0, -1e100}));
  EXPECT_EQ(dbls("Obj", 0, 3, list), (std::vector<double>{3, 1, 3}));
  int rows[] = {1, 0};
  EXPECT_EQ(dbls("RHS", 0, 2, rows), (std::vector<double>{6, 1}));
  std::vector<double> none(2, -777);
  // A count of 0 succeeds and writes nothing.
  EXPECT_EQ(get("LB", 1, 0, nullptr, none.data()), 0);
  EXPECT_EQ(none, (std::vector<double>{-777, -777}));
}

TEST_F(ModelAttrs, TagsArePointersIntoTheProblemData) {
  char *tags[3] = {};
  ASSERT_EQ(get("VTag", 0, -1, nullptr, tags), 0);
  // This compares addresses, not text: the caller gets the stored pointer itself and must not free
  // it.
  EXPECT_EQ(tags[0], pd->vartags[0]);
  EXPECT_STREQ(tags[0], "t0");
  EXPECT_EQ(tags[1], nullptr);
  EXPECT_STREQ(tags[2], "t2");
  // The entries start as non-null values so that the getter has to write the nulls itself.
  char *ctags[2] = {reinterpret_cast<char *>(1), reinterpret_cast<char *>(1)};
  ASSERT_EQ(get("CTag", 0, 2, nullptr, ctags), 0);  // the model keeps no constraint tags
  EXPECT_EQ(ctags[0], nullptr);
  EXPECT_EQ(ctags[1], nullptr);
  char *qtag = nullptr;
  ASSERT_EQ(get("QCTag", 0, 1, nullptr, &qtag), 0);
  EXPECT_STREQ(qtag, "q0");
}

// Each kept array reads its default while absent and its values by list once stored.
TEST_F(ModelAttrs, KeptArraysReadDefaultsUntilStored) {
  struct Case {
    const char *name;
    // The address of the model's pointer is kept, so one loop can first read the absent array and
    // then store one in the same field.
    int32_t **field;
    int total;
    int defval;
  } cases[] = {
      {"BranchPriority", &model->branchpriority, 3, 0}, {"VarHintPri", &model->varhintpri, 3, 0},
      {"Partition", &model->partition, 3, -1},          {"PoolIgnore", &model->poolignore, 3, 0},
      {"IISLBForce", &model->iislbforce, 3, -1},        {"IISUBForce", &model->iisubforce, 3, -1},
      {"Lazy", &model->lazy, 2, 0},                     {"IISConstrForce", &model->iisconstrforce, 2, -1},
      {"IISSOSForce", &model->iissosforce, 1, -1},      {"IISQConstrForce", &model->iisqconstrforce, 1, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ints(c.name, 0, -1, nullptr, c.total), std::vector<int>(c.total, c.defval));
    *c.field = arr<int32_t>({7, 8, 9});
    // Reads the last element and then the first. With 3 elements that is {9, 7}; with one element
    // both entries are index 0, giving {7, 7}.
    int list[] = {c.total - 1, 0};
    int last = 7 + c.total - 1;
    EXPECT_EQ(ints(c.name, 0, 2, list), (std::vector<int>{last, 7}));
    EXPECT_EQ(ints(c.name, c.total - 1, 1), (std::vector<int>{last}));
  }
  EXPECT_EQ(dbls("VarHintVal", 0, -1, nullptr, 3), std::vector<double>(3, 1e101));
  model->varhintval = arr<double>({0.5, 1e101, -2});
  int list[] = {2, 0};
  EXPECT_EQ(dbls("VarHintVal", 0, 2, list), (std::vector<double>{-2, 0.5}));
}

TEST_F(ModelAttrs, GeneralConstraintForceReadsItsDefault) {
  // Only the count is raised, with no constraint data behind it, which is enough for this getter.
  // It is put back to 0 so that teardown does not meet constraints that do not exist.
  pd->numgenconstrs = 2;
  EXPECT_EQ(ints("IISGenConstrForce", 0, -1, nullptr, 2), (std::vector<int>{-1, -1}));
  model->iisgenconstrforce = arr<int32_t>({1, 0});
  EXPECT_EQ(ints("IISGenConstrForce", 1, 1), (std::vector<int>{0}));
  pd->numgenconstrs = 0;
}

TEST_F(ModelAttrs, StartFollowsStartNumber) {
  // No start: StartNumber 0 reads undefined values, anything else is out of range.
  EXPECT_EQ(dbls("Start", 0, -1, nullptr, 3), std::vector<double>(3, 1e101));
  double out[3];
  for (int s : {1, -1}) {
    model->env->StartNumber = s;
    EXPECT_EQ(get("Start", 0, -1, nullptr, out), TVK_ERROR_VALUE_OUT_OF_RANGE) << s;
  }
  // With two starts the valid numbers are 0 and 1, so 2 is refused below. Undefined entries of a
  // stored start come back as 1e101.
  model->nmipstarts = 2;
  model->mipstarts = envzalloc<double *>(model->env, 2);
  model->mipstarts[0] = arr<double>({1, 2, 3});
  model->mipstarts[1] = arr<double>({4, 1e101, 6});
  model->env->StartNumber = 1;
  int list[] = {2, 1};
  EXPECT_EQ(dbls("Start", 0, 2, list), (std::vector<double>{6, 1e101}));
  model->env->StartNumber = 0;
  EXPECT_EQ(dbls("Start", 1, 2), (std::vector<double>{2, 3}));
  model->env->StartNumber = 2;
  EXPECT_EQ(get("Start", 0, -1, nullptr, out), TVK_ERROR_VALUE_OUT_OF_RANGE);
}

TEST_F(ModelAttrs, WarmStartVectorsNeedTheRightKind) {
  double out[3];
  EXPECT_EQ(get("PStart", 0, -1, nullptr, out), TVK_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_EQ(get("DStart", 0, -1, nullptr, out), TVK_ERROR_DATA_NOT_AVAILABLE);
  // The vector holds the 3 variable values first and then the 2 constraint values, so DStart
  // begins at position 3. The dual 7 of the negated row c0 comes back as stored.
  addwarmstart(2, 5, {0.5, 1e101, 2, 7, -8});
  EXPECT_EQ(dbls("PStart", 0, -1, nullptr, 3), (std::vector<double>{0.5, 1e101, 2}));
  int list[] = {1, 0};
  EXPECT_EQ(dbls("DStart", 0, 2, list), (std::vector<double>{-8, 7}));
  model->warmstart->startkind = 4;
  EXPECT_EQ(dbls("DStart", 1, 1), (std::vector<double>{-8}));
  // For these kinds only the constraint part is refused; PStart still answers because the count of
  // 5 covers everything.
  for (int kind : {0, 1, 3}) {
    model->warmstart->startkind = kind;
    EXPECT_EQ(get("DStart", 0, -1, nullptr, out), TVK_ERROR_DATA_NOT_AVAILABLE) << kind;
    EXPECT_EQ(dbls("PStart", 2, 1), (std::vector<double>{2})) << kind;  // the vector covers everything
  }
  // Both parts need a count of 3 + 2 = 5, so with 4 even PStart fails, although its three values
  // are there.
  model->warmstart->count = 4;  // shorter than variables and constraints
  model->warmstart->startkind = 2;
  EXPECT_EQ(get("PStart", 0, -1, nullptr, out), TVK_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_EQ(get("DStart", 0, -1, nullptr, out), TVK_ERROR_DATA_NOT_AVAILABLE);
}

TEST_F(ModelAttrs, PwlObjCvxReadsTheConvexityMarks) {
  EXPECT_EQ(ints("PWLObjCvx", 0, -1, nullptr, 3), (std::vector<int>{1, 1, 1}));
  pd->pwlstate = 1;
  pd->pwlwork[2] = arr<int32_t>({2, 1, 0});
  // Only the mark 1 reads as not convex; 2 and 0 both read as 1.
  EXPECT_EQ(ints("PWLObjCvx", 0, -1, nullptr, 3), (std::vector<int>{1, 0, 1}));
  int list[] = {1};
  EXPECT_EQ(ints("PWLObjCvx", 0, 1, list), (std::vector<int>{0}));
}

TEST_F(ModelAttrs, FingerprintIsCachedAndRefusedWhileChangesWait) {
  int first = 0;
  ASSERT_EQ(getscalar("Fingerprint", &first), 0);
  uint32_t direct = 0;
  ASSERT_EQ(computefingerprint(model, &direct), 0);
  // The attribute is a signed integer carrying an unsigned 32-bit value, so it is cast back before
  // the comparison.
  EXPECT_EQ(static_cast<uint32_t>(first), direct);
  EXPECT_EQ(model->fingerprint, direct);
  // The cached value answers although the data changed meanwhile.
  pd->obj[0] = 99;
  EXPECT_EQ(intattr("Fingerprint"), first);
  // Zero stands for "not computed yet" and makes the next read work from the current data.
  model->fingerprint = 0;
  EXPECT_NE(intattr("Fingerprint"), first);

  // A queued objective change: refused until the update.
  model->pending = envzalloc<PendingChanges>(model->env, 1);
  model->pending->flags = PC_OPEN | PC_VARFLAGS;
  model->pending->varflags = arr<int32_t>({0, VF_OBJ, 0});
  int v = 0;
  // The read above has just filled the cache again, so the check for waiting changes has to come
  // before the cached value is used.
  EXPECT_EQ(getscalar("Fingerprint", &v), TVK_ERROR_DATA_NOT_AVAILABLE);
}

}  // namespace
