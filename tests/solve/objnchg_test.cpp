// The queued changes of a multi-objective model: the number of objectives,
// the objective rows as variables are added, the scalars' clipping and the
// zeros a new objective does not store.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "env/env.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/pending.h"
#include "runtime/arrayset.h"
#include "solve/multiobj.h"
#include "solve/objnchg.h"
#include "solve/scenarios.h"
#include "torvek_c.h"

using namespace tvk;

namespace {

using Entries = std::vector<std::pair<int, double>>;

// Fixture over a two-variable model whose changes are queued by calling the internal setters
// directly. Tests mostly read the queued record before TVKupdatemodel applies it. The setters take
// no objective index: they act on the one selected by the environment's ObjNumber, counted from 0,
// so a test sets that first.
struct ObjNQueue : ::testing::Test {
  TVKenv *henv = nullptr;
  TVKmodel *h = nullptr;
  Model *model = nullptr;
  std::vector<std::string> lines;

  static int capture(char *msg, void *data) {
    static_cast<ObjNQueue *>(data)->lines.emplace_back(msg);
    return 0;
  }
  //   min x0 + x1, no constraints
  void SetUp() override {
    ASSERT_EQ(TVKemptyenv(&henv), 0);
    ASSERT_EQ(TVKsetintparam(henv, "LogToConsole", 0), 0);
    ASSERT_EQ(TVKstartenv(henv), 0);
    double obj[] = {1, 1};
    ASSERT_EQ(TVKnewmodel(henv, &h, "q", 2, obj, nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(TVKsetlogcallbackfunc(h, capture, this), 0);
    model = reinterpret_cast<Model *>(h);
  }
  void TearDown() override {
    TVKfreemodel(h);
    TVKfreeenv(henv);
  }
  // Null until a change is queued. Tests that dereference it directly rely on an earlier
  // successful setnumobj.
  PendingMultiObj *p() const { return model->pending ? model->pending->multiobj : nullptr; }
  // Copies the queued entries of objective o, so the result stays valid when later changes alter
  // the rows. EXPECT is used because ASSERT macros cannot return from a function with a value.
  Entries row(int o) {
    int count = 0, *ind = nullptr;
    double *val = nullptr;
    EXPECT_EQ(arraysetgetrow(model->env, p()->rows, o, &count, &ind, &val), 0);
    Entries out;
    for (int k = 0; k < count; k++) out.emplace_back(ind[k], val[k]);
    return out;
  }
  // Compares whole messages, so the expected text must include the trailing newline.
  bool logged(const std::string &line) const {
    for (const auto &l : lines)
      if (l == line) return true;
    return false;
  }
};

TEST_F(ObjNQueue, NumbersOutsideTheRangeAreIgnoredWithALogLine) {
  EXPECT_EQ(setnumobj(model, -3), 0);
  EXPECT_TRUE(logged("Setting attribute NumObj to a negative number, ignored\n"));
  // An ignored number still returns 0; the log line is the only sign of it.
  EXPECT_EQ(setnumobj(model, 2000000001), 0);
  EXPECT_TRUE(logged("Setting attribute NumObj to a too big number 2000000001, ignore\n"));
  // The ignored calls must not even create a queued record.
  EXPECT_EQ(p(), nullptr);
}

TEST_F(ObjNQueue, ShrinkingForgetsTheObjectivesCutOff) {
  ASSERT_EQ(setnumobj(model, 3), 0);
  model->env->ObjNumber = 2;
  ASSERT_EQ(chgobjnname(model, "third"), 0);
  double one = 1.0;
  int j = 1;
  ASSERT_EQ(chgobjn(model, 0, 1, &j, &one), 0);
  // Cuts off index 2, which has just received a name and an entry. No update runs in between, so
  // growing back to three works on the same queued record and would expose anything left behind.
  ASSERT_EQ(setnumobj(model, 2), 0);
  EXPECT_EQ(p()->count, 2);
  EXPECT_EQ(p()->rows->nrows, 2);
  ASSERT_EQ(setnumobj(model, 3), 0);
  // Back to three: objective 2 starts over.
  EXPECT_EQ(p()->changed[2], 0);
  EXPECT_EQ(p()->names[2], nullptr);
  EXPECT_EQ(row(2), Entries{});
}

TEST_F(ObjNQueue, RowsFollowVariablesAddedLater) {
  ASSERT_EQ(setnumobj(model, 2), 0);
  ASSERT_EQ(TVKaddvar(h, 0, nullptr, nullptr, 0.0, 0.0, 1.0, 'C', "x2"), 0);
  model->env->ObjNumber = 1;
  // Column 2 is itself still queued at this point; the model proper has only columns 0 and 1.
  int j = 2;
  double v = 5.0;
  ASSERT_EQ(chgobjn(model, 0, 1, &j, &v), 0);
  EXPECT_GE(p()->collen, 3);
  EXPECT_EQ(row(1), (Entries{{2, 5.0}}));
}

TEST_F(ObjNQueue, AnObjectiveOfAVariableAddedInTheSameUpdateKeepsItsEntry) {
  ASSERT_EQ(setnumobj(model, 2), 0);
  ASSERT_EQ(TVKaddvar(h, 0, nullptr, nullptr, 0.0, 0.0, 1.0, 'C', "x2"), 0);
  model->env->ObjNumber = 1;
  int j = 2;
  double v = 5.0;
  ASSERT_EQ(chgobjn(model, 0, 1, &j, &v), 0);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  // Filled with -1 so that a zero read back proves the query wrote it. ObjNumber is still 1, so
  // this reads the second objective, not the model's own with its ones.
  double got[3] = {-1, -1, -1};
  ASSERT_EQ(TVKgetdblattrarray(h, "ObjN", 0, 3, got), 0);
  EXPECT_EQ(got[0], 0.0);
  EXPECT_EQ(got[1], 0.0);
  EXPECT_EQ(got[2], 5.0);
}

TEST_F(ObjNQueue, PrioritiesAreCountedAtEveryUpdate) {
  struct Case {
    std::vector<int> priorities;
    // Number of distinct priorities: {5, -2, 5, 0} gives 3, as the 5 counts once. The last pair
    // lies 4000000000 apart, more than a 32-bit int holds, so comparing by subtraction would
    // overflow.
    int levels;
  } cases[] = {{{0}, 1}, {{3, 3, 3}, 1}, {{5, -2, 5, 0}, 3}, {{2000000000, -2000000000}, 2}};
  // All cases run on one model, so the objective count goes 1, 3, 4 and then back to 2, and each
  // update must count afresh.
  for (const Case &c : cases) {
    int k = static_cast<int>(c.priorities.size());
    ASSERT_EQ(setnumobj(model, k), 0);
    for (int o = 0; o < k; o++) {
      model->env->ObjNumber = o;
      ASSERT_EQ(chgobjnpriority(model, c.priorities[o]), 0);
    }
    ASSERT_EQ(TVKupdatemodel(h), 0);
    EXPECT_EQ(model->pdata->numobjpriorities, c.levels) << k;
  }
}

TEST_F(ObjNQueue, ZerosOfANewObjectiveAreNotQueuedButOthersAre) {
  ASSERT_EQ(setnumobj(model, 2), 0);
  double zeros[] = {0.0, 0.0};
  model->env->ObjNumber = 1;
  ASSERT_EQ(chgobjn(model, 0, -1, nullptr, zeros), 0);
  EXPECT_EQ(row(1), Entries{});
  // A zero over a queued value replaces it.
  double v[] = {3.0, 1e200};
  ASSERT_EQ(chgobjn(model, 0, 2, nullptr, v), 0);
  // Changes column 0 alone. Dropping this zero would leave the queued 3.0 in force; column 1 keeps
  // its value, clipped from 1e200 to 1e100.
  ASSERT_EQ(chgobjn(model, 0, 1, nullptr, zeros), 0);
  EXPECT_EQ(row(1), (Entries{{0, 0.0}, {1, 1e100}}));
  // Objective 0 is the model's objective: its zeros count.
  model->env->ObjNumber = 0;
  // The model already has coefficient 1 here, so a skipped zero would leave that 1 in place.
  ASSERT_EQ(chgobjn(model, 0, 1, nullptr, zeros), 0);
  EXPECT_EQ(row(0), (Entries{{0, 0.0}}));
}

TEST_F(ObjNQueue, ScalarsAreClippedAndOnlyTouchedOnesChange) {
  ASSERT_EQ(setnumobj(model, 2), 0);
  model->env->ObjNumber = 1;
  ASSERT_EQ(chgobjnpriority(model, 2147483647), 0);
  ASSERT_EQ(chgobjnweight(model, -1e300), 0);
  EXPECT_EQ(p()->priority[1], 2000000000);
  EXPECT_EQ(p()->weight[1], -1e100);
  // The rest carry the unchanged markers of a touched objective.
  EXPECT_EQ(p()->con[1], 1e101);
  EXPECT_EQ(p()->abstol[1], 1e101);
  EXPECT_EQ(p()->changed[0], 0);
  // An objective beyond the queued count is refused.
  model->env->ObjNumber = 2;
  EXPECT_EQ(chgobjncon(model, 1.0), TVK_ERROR_VALUE_OUT_OF_RANGE);
}

}  // namespace

// ---- Queued records go with the model -----------------------------------

namespace {

// A host allocator that counts the blocks it has handed out.
struct Counted {
  // Blocks handed out and not yet returned. A plain counter, so it relies on allocations not
  // running concurrently.
  long live = 0;
  static void *mallocfn(size_t size, void *data) {
    void *p = std::malloc(size);
    if (p) static_cast<Counted *>(data)->live++;
    return p;
  }
  static void *callocfn(size_t count, size_t size, void *data) {
    void *p = std::calloc(count, size);
    if (p) static_cast<Counted *>(data)->live++;
    return p;
  }
  static void *reallocfn(void *ptr, size_t size, void *data) {
    auto *c = static_cast<Counted *>(data);
    // Size 0 is handled as a free, because what realloc does then depends on the C library.
    if (size == 0) {
      if (ptr) c->live--;
      std::free(ptr);
      return nullptr;
    }
    void *p = std::realloc(ptr, size);
    // Only a null ptr makes a new block. Resizing keeps the count, and so does a failure, which
    // leaves the old block allocated.
    if (p && !ptr) c->live++;
    return p;
  }
  static void freefn(void *ptr, void *data) {
    if (ptr) static_cast<Counted *>(data)->live--;
    std::free(ptr);
  }
};

TEST(QueuedRecords, AreFreedWithAModelThatWasNeverUpdated) {
  Counted counted;
  TVKenv *henv = nullptr;
  ASSERT_EQ(TVKemptyenvadvnocheck(&henv, Counted::mallocfn, Counted::callocfn, Counted::reallocfn, Counted::freefn,
                                  nullptr, nullptr, &counted),
            0);
  ASSERT_EQ(TVKsetintparam(henv, "OutputFlag", 0), 0);
  ASSERT_EQ(TVKstartenv(henv), 0);
  // Queues an objective entry and a scenario change, then frees the model with or without an
  // update. A failed ASSERT in here leaves only the lambda, not the test.
  auto queueandfree = [&](bool update) {
    double obj[] = {1, 1};
    TVKmodel *h = nullptr;
    ASSERT_EQ(TVKnewmodel(henv, &h, "q", 2, obj, nullptr, nullptr, nullptr, nullptr), 0);
    Model *model = reinterpret_cast<Model *>(h);
    ASSERT_EQ(setnumobj(model, 2), 0);
    model->env->ObjNumber = 1;
    double v = 2.0;
    ASSERT_EQ(chgobjn(model, 0, 1, nullptr, &v), 0);
    ASSERT_EQ(setnumscenarios(model, 2), 0);
    model->env->ScenarioNumber = 1;
    ASSERT_EQ(chgscenobj(model, 0, 1, nullptr, &v), 0);
    if (update) TVKupdatemodel(h);  // whatever it makes of them
    TVKfreemodel(h);
  };
  queueandfree(true);  // what the environment keeps after a first model
  // Taken after one full round, so blocks the environment keeps for reuse are not mistaken for a
  // leak of the second model.
  long before = counted.live;
  queueandfree(false);
  EXPECT_EQ(counted.live, before);
  TVKfreeenv(henv);
  // With the environment gone too, every counted block must have come back through freefn or a
  // zero-size realloc.
  EXPECT_EQ(counted.live, 0);
}

}  // namespace
