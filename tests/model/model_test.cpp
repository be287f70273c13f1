// Model records: creation, private environments, reset, seeds and freeing.
#include <gtest/gtest.h>

#include "env/env.h"
#include "lp/solrec.h"
#include "model/model.h"
#include "model/pending.h"
#include "runtime/malloc.h"
#include "torvek_c.h"

using namespace tvk;

namespace {

// Each test gets its own hand-built environment record. SetUp fills it with plain calls and no
// start call runs, and TearDown gives it back, so a test must free its models before it ends.
struct Models : ::testing::Test {
  Env *env = nullptr;
  void SetUp() override {
    ASSERT_EQ(envrecordnew(&env, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    env->state = ENV_STARTED;
    ASSERT_EQ(newmutex(env, &env->memmutex), 0);
  }
  void TearDown() override { envrecordfree(&env); }
  // Brings this thread's unflushed share into the total before reading it. Without the flush, two
  // readings could differ although everything was freed.
  int64_t booked() {
    flushmemdelta(env, getthreaddata(env));
    return env->memused.load();
  }
};

TEST_F(Models, NewRecordIsUnsetWithClearedResults) {
  Model *m = allocmodel(env, 0, 0);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->tag, MODEL_TAG);
  EXPECT_EQ(m->status, 0);
  EXPECT_EQ(m->usermodel, m);
  EXPECT_EQ(m->objsentinel, 1e100);
  EXPECT_EQ(m->env, env);
  EXPECT_NE(m->solquality, nullptr);
  EXPECT_EQ(m->lpwork, nullptr);
  EXPECT_EQ(m->interiorsol, nullptr);
  EXPECT_EQ(m->mipresult, nullptr);
  freemodelinternal(&m);
  EXPECT_EQ(m, nullptr);
  // The first call has nulled the pointer, so a repeated free must accept null.
  freemodelinternal(&m);
}

TEST_F(Models, PrivateEnvironmentKeepsItsOwnSettings) {
  int64_t before = booked();
  Model *m = allocmodel(env, 1, 1);
  ASSERT_NE(m, nullptr);
  EXPECT_NE(m->env, env);
  EXPECT_EQ(m->privateenv, 1);
  // One reference is the environment's own, the second comes from the model's private environment.
  // Freeing the model has to bring the count back to 1.
  EXPECT_EQ(env->references, 2);
  m->env->Threads = 3;
  EXPECT_EQ(env->Threads, 0);
  freemodelinternal(&m);
  EXPECT_EQ(env->references, 1);
  EXPECT_EQ(booked(), before);
}

TEST_F(Models, SeedOffsetsRoundTrip) {
  Model *m = allocmodel(env, 1, 0);
  m->env->Seed = 7;
  setmodelseed(m, 0, nullptr);
  // The state is the environment's seed plus the offset: 7 + 0 = 7, then 7 + 5 = 12. The call
  // hands back the previous offset, not the state, so passing it in again restores 7.
  EXPECT_EQ(m->randstate, 7u);
  int64_t old = -1;
  setmodelseed(m, 5, &old);
  EXPECT_EQ(old, 0);
  EXPECT_EQ(m->randstate, 12u);
  int64_t back = -1;
  setmodelseed(m, old, &back);
  EXPECT_EQ(back, 5);
  EXPECT_EQ(m->randstate, 7u);
  freemodelinternal(&m);
}

TEST_F(Models, ResetKeepsStartsUnlessClearAll) {
  Model *m = allocmodel(env, 0, 0);
  m->nmipstarts = 1;
  // These arrays come from the environment's allocator because the reset below releases them
  // itself.
  m->mipstarts = envzalloc<double *>(env, 1);
  m->mipstarts[0] = envzalloc<double>(env, 4);
  m->varhintval = envzalloc<double>(env, 4);
  m->fingerprint = 0x1234;
  ASSERT_EQ(newinteriorsol(env, &m->interiorsol), 0);
  EXPECT_EQ(resetmodel(m, 0), 0);
  EXPECT_EQ(m->status, 1);
  EXPECT_EQ(m->interiorsol, nullptr);
  EXPECT_EQ(m->nmipstarts, 1);
  EXPECT_NE(m->varhintval, nullptr);
  EXPECT_EQ(m->fingerprint, 0x1234u);
  TVKmodel *h = reinterpret_cast<TVKmodel *>(m);
  EXPECT_EQ(TVKreset(h, 1), 0);
  EXPECT_EQ(m->nmipstarts, 0);
  EXPECT_EQ(m->varhintval, nullptr);
  EXPECT_EQ(m->fingerprint, 0u);
  EXPECT_EQ(TVKfreemodel(h), 0);
}

TEST_F(Models, FreeChecksTheHandle) {
  // Null counts as nothing to free, while a block that is no model gives an error. Reset is
  // stricter and rejects null.
  EXPECT_EQ(TVKfreemodel(nullptr), 0);
  int junk[16] = {};
  EXPECT_EQ(TVKfreemodel(reinterpret_cast<TVKmodel *>(junk)), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(TVKreset(nullptr, 0), TVK_ERROR_NULL_ARGUMENT);
}

TEST_F(Models, PendingRecordIsFreedWithTheModel) {
  int64_t before = booked();
  Model *m = allocmodel(env, 0, 0);
  // The whole record is allocated through the environment, so a piece the model's free forgot
  // would show in the booked total.
  m->pending = envzalloc<PendingChanges>(env, 1);
  m->pending->vars = envzalloc<PendingVars>(env, 1);
  m->pending->vars->lb = envzalloc<double>(env, 10);
  m->pending->varflags = envzalloc<int32_t>(env, 10);
  clearpendingchanges(env, m->pending);
  EXPECT_EQ(m->pending->newobjcon, 1e100);
  EXPECT_NE(m->pending->vars->lb, nullptr);  // storage kept for the next changes
  freemodelinternal(&m);
  EXPECT_EQ(booked(), before);
}

}  // namespace
