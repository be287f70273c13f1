// Creating, copying and releasing environments; child families.
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <string>

#include "env/env.h"
#include "env/param.h"
#include "../runtime/failalloc.h"
#include "envfixture.h"
#include "model/model.h"
#include "torvek_c.h"

using namespace tvk;

namespace {

// Accepted pairs are the library's own 13.0, or major -1 with minor -1 or 0. A known major with
// another minor, another major, or major -1 with minor 2 is refused.
TEST(EnvCreate, HeaderVersionCheck) {
  const struct {
    int major, minor;
    bool ok;
  } cases[] = {{13, 0, true}, {-1, -1, true}, {-1, 0, true}, {12, 0, false}, {13, 1, false}, {-1, 2, false}};
  for (const auto &c : cases) {
    // The handle starts as a non-null dummy, so the null check in the refused cases shows that the
    // call itself cleared it.
    TVKenv *h = reinterpret_cast<TVKenv *>(1);
    testing::internal::CaptureStderr();
    int rc = TVKemptyenvinternal(&h, c.major, c.minor, 7);
    std::string err = testing::internal::GetCapturedStderr();
    if (c.ok) {
      EXPECT_EQ(rc, 0);
      ASSERT_NE(h, nullptr);
      // The version packs three numbers into one int: 13.0 with 7 gives 7 + 0 + 13312 = 13319. The
      // -1 placeholders go in unchanged, so -1.-1 gives 7 - 32 - 1024 = -1049.
      EXPECT_EQ(reinterpret_cast<Env *>(h)->version, 7 + 32 * c.minor + 1024 * c.major);
      EXPECT_EQ(err, "");
      TVKfreeenv(h);
    } else {
      EXPECT_EQ(rc, TVK_ERROR_INVALID_ARGUMENT) << c.major << "." << c.minor;
      EXPECT_EQ(h, nullptr);
      EXPECT_EQ(err, "Invalid Torvek major or minor version (incompatible Torvek header vs library)\n");
    }
  }
  TVKenv *h = nullptr;
  ASSERT_EQ(TVKemptyenv(&h), 0);
  // 13315 is 3 + 32 * 0 + 1024 * 13, so the plain call records 13.0.3.
  EXPECT_EQ(reinterpret_cast<Env *>(h)->version, 13315);
  EXPECT_EQ(reinterpret_cast<Env *>(h)->state, ENV_CREATED);
  TVKfreeenv(h);
}

// A new record counts one reference for its host and the copy adds a second. Freeing the handle
// gives up only the host's share, so the count must reach zero through the copy before the memory
// goes.
TEST(EnvCreate, MasterStillUsedByACopyIsFreedWithTheLastCopy) {
  TVKenv *h = nullptr;
  ASSERT_EQ(TVKemptyenv(&h), 0);
  Env *master = reinterpret_cast<Env *>(h);
  Env *copy = nullptr;
  ASSERT_EQ(cloneenv(master, &copy, nullptr, 1), 0);
  EXPECT_EQ(master->references, 2);
  EXPECT_EQ(TVKfreeenv(h), 0);
  // Reading the master after TVKfreeenv is valid only because the copy still holds a reference to
  // it.
  EXPECT_EQ(master->tag, ENV_TAG);  // deferred: still alive
  EXPECT_EQ(validateenv(copy), 0);
  // The release goes through a second pointer, and only that one is nulled. After it, copy and
  // master both dangle and must not be read.
  Env *c = copy;
  EXPECT_EQ(releaseenv(&c), 0);
  EXPECT_EQ(c, nullptr);  // both records are gone now (checked by ASan runs)
}

// Each child counts as a reference on its master, which would keep the master alive for good if
// freeing waited for the count alone. The free therefore has to release the families first.
TEST(EnvCreate, TuneChildrenDoNotKeepAMasterAlive) {
  TVKenv *h = nullptr;
  ASSERT_EQ(TVKemptyenv(&h), 0);
  ASSERT_NE(TVKgettuneenv(h, 2), nullptr);
  ASSERT_NE(gettuneignoreenv(reinterpret_cast<Env *>(h), 0), nullptr);
  // Three is the master's own reference plus one for each of the two children. Asking for index 2
  // makes only that child, so the slots below it add nothing.
  EXPECT_EQ(reinterpret_cast<Env *>(h)->references, 3);
  EXPECT_EQ(TVKfreeenv(h), 0);  // releases the children, then the master itself
}

// A family that cannot grow to an index (the host refuses the array, or
// the count would pass the int range) gives none and keeps its count and
// members; the host is refused everything there, so that no fault can
// reach for a huge block.
TEST(EnvCreate, FamilyThatCannotGrowStaysAsItWas) {
  // Index 1 is made while the host still grants memory, which leaves a family of two slots with
  // slot 0 empty. With remaining at 0 requests are refused, and -1 lifts the refusal before the
  // state is compared.
  tvktest::FailEnv f;
  ASSERT_NE(f.env, nullptr);
  Env *c1 = gettuneignoreenv(f.env, 1);
  ASSERT_NE(c1, nullptr);
  ASSERT_EQ(f.env->numtuneignoreenvs, 2);
  f.alloc.remaining = 0;
  EXPECT_EQ(gettuneignoreenv(f.env, 4), nullptr);
  // The count is the index plus one, which for INT_MAX does not fit an int, so this must be turned
  // down before any size is computed from it.
  EXPECT_EQ(gettuneignoreenv(f.env, INT_MAX), nullptr);
  EXPECT_EQ(TVKgettuneenv(reinterpret_cast<TVKenv *>(f.env), INT_MAX), nullptr);
  f.alloc.remaining = -1;
  EXPECT_EQ(f.env->numtuneignoreenvs, 2);
  EXPECT_EQ(f.env->tuneignoreenvs[0], nullptr);
  EXPECT_EQ(f.env->tuneignoreenvs[1], c1);
  EXPECT_EQ(f.env->numtuneenvs, 0);
  EXPECT_EQ(gettuneignoreenv(f.env, 1), c1);
  // Still the master's own reference plus c1: a failed request must not leave a reference behind.
  EXPECT_EQ(f.env->references, 2);
}

// live is the number of blocks handed out and not yet freed, while threads and joins must match
// once the pool has stopped. They are atomic because pool workers may run the callbacks at the
// same time as the host thread.
struct Counting {
  std::atomic<long> live{0};
  std::atomic<long> threads{0};
  std::atomic<long> joins{0};
};
Counting counting;

void *cmalloc(size_t n, void *) {
  counting.live++;
  return std::malloc(n);
}
void *ccalloc(size_t c, size_t n, void *) {
  counting.live++;
  return std::calloc(c, n);
}
// Only a null block makes this a new allocation. Growing an existing one swaps one live block for
// another, so the count stays.
void *crealloc(void *p, size_t n, void *) {
  if (!p) counting.live++;
  return std::realloc(p, n);
}
// Freeing null is allowed and does nothing, so it must not lower the count.
void cfree(void *p, void *) {
  if (p) counting.live--;
  std::free(p);
}
// The thread id lives on the heap because the library keeps only an opaque handle until the join.
// It comes straight from malloc, so it never shows up in the live count. A non-zero return reports
// failure.
int ccreate(void **handle, void *(*start)(void *), void *arg, void *) {
  auto *t = static_cast<pthread_t *>(std::malloc(sizeof(pthread_t)));
  counting.threads++;
  if (pthread_create(t, nullptr, start, arg) != 0) return 1;
  *handle = t;
  return 0;
}
// The id is read by the join and freed after it, which ends what ccreate allocated. A handle can
// therefore be joined only once.
void cjoin(void *handle, void *) {
  auto *t = static_cast<pthread_t *>(handle);
  pthread_join(*t, nullptr);
  std::free(t);
  counting.joins++;
}

void addone(void *p) { static_cast<std::atomic<int> *>(p)->fetch_add(1); }

// Memory and threads both go through the host's functions here, and the counts show that nothing
// is left over. The order matters: wait for the tasks, stop the pool, release the copy, free the
// master, and only then compare live with zero.
TEST(EnvCreate, HostCallbacksReplaceTheCLibraryAndThreads) {
  TVKenv *h = nullptr;
  ASSERT_EQ(TVKemptyenvadvnocheck(&h, cmalloc, ccalloc, crealloc, cfree, ccreate, cjoin, nullptr), 0);
  EXPECT_GT(counting.live.load(), 0);
  Env *env = reinterpret_cast<Env *>(h);
  Env *copy = nullptr;
  ASSERT_EQ(cloneenv(env, &copy, nullptr, 1), 0);
  std::atomic<int> n{0};
  ThreadTask *t1 = threadpoolsubmit(env, addone, &n);
  ThreadTask *t2 = threadpoolsubmit(env, addone, &n);
  ASSERT_TRUE(t1 && t2);
  // Both waits must come before n is read, and before it goes out of scope, since the tasks write
  // to it on this stack frame.
  threadpoolwait(env, t1);
  threadpoolwait(env, t2);
  EXPECT_EQ(n.load(), 2);
  threadpoolstop(env);
  // The second task may reuse the first worker or get one of its own, so one and two threads are
  // both right. What must hold is that each one created was also joined.
  EXPECT_GE(counting.threads.load(), 1);
  EXPECT_EQ(counting.threads.load(), counting.joins.load());
  releaseenv(&copy);
  EXPECT_EQ(TVKfreeenv(h), 0);
  EXPECT_EQ(counting.live.load(), 0);
}

// The model is recognised by its tag: the same record gives its environment with MODEL_TAG and
// null once the tag is zero.
TEST(EnvCreate, GetEnvOfAModel) {
  TVKenv *h = nullptr;
  ASSERT_EQ(TVKemptyenv(&h), 0);
  Env *env = reinterpret_cast<Env *>(h);
  env->state = ENV_STARTED;
  Model m{};
  m.tag = MODEL_TAG;
  m.env = env;
  EXPECT_EQ(TVKgetenv(reinterpret_cast<TVKmodel *>(&m)), h);
  m.tag = 0;
  EXPECT_EQ(TVKgetenv(reinterpret_cast<TVKmodel *>(&m)), nullptr);
  EXPECT_EQ(TVKgetenv(nullptr), nullptr);
  TVKfreeenv(h);
}

using Copies = LoggedEnv;

// The last argument of cloneenv decides about string parameters: with 1 the copy gets its own
// duplicate of the text, with 0 a null pointer. Numbers come over either way, but the soft time
// limit of 5 goes back to 1e100, which means no limit.
TEST_F(Copies, CopyInheritsValuesButNotSoftLimits) {
  ASSERT_EQ(TVKsetintparam(h, "Threads", 8), 0);
  ASSERT_EQ(TVKsetstrparam(h, "NodefileDir", "/scratch"), 0);
  env->TORV_PAR_TIMESOFTLIMIT = 5;
  Env *withstr = nullptr, *nostr = nullptr;
  ASSERT_EQ(cloneenv(env, &withstr, nullptr, 1), 0);
  ASSERT_EQ(cloneenv(env, &nostr, nullptr, 0), 0);
  int e = findparam(env, "Threads");
  EXPECT_EQ(withstr->Threads, 8);
  // The mark that the host set a parameter travels with its value, so later code can still tell 8
  // from a default.
  EXPECT_TRUE(withstr->flagwords[e] & PF_USERSET);
  EXPECT_EQ(withstr->TORV_PAR_TIMESOFTLIMIT, 1e100);
  EXPECT_EQ(std::string(withstr->NodefileDir), "/scratch");
  EXPECT_NE(withstr->NodefileDir, env->NodefileDir);
  EXPECT_EQ(nostr->NodefileDir, nullptr);
  // The parameter index and the message buffer are the same memory in both records, so an error
  // recorded on the copy shows on the original. The flag words are separate, and setting a
  // parameter on the copy leaves the original's marks alone.
  EXPECT_EQ(withstr->paramindex, env->paramindex);
  EXPECT_EQ(withstr->message, env->message);
  EXPECT_NE(withstr->flagwords, env->flagwords);
  releaseenv(&withstr);
  releaseenv(&nostr);
  EXPECT_EQ(env->references, 1);
}

// At first penv is the base: sub belongs to it and has its MIPGap of 0.5, but env's TimeLimit of
// 10 replaces penv's 20. Once InheritParams on penv is no longer -1, env becomes the base and only
// penv's openly made settings are laid over it.
TEST_F(Copies, SubEnvironments) {
  TVKenv *ph = nullptr;
  ASSERT_EQ(TVKemptyenv(&ph), 0);
  Env *penv = reinterpret_cast<Env *>(ph);
  ASSERT_EQ(setdblparamenv(env, "TimeLimit", 1, 0, 10), 0);
  ASSERT_EQ(setdblparamenv(penv, "TimeLimit", 1, 0, 20), 0);
  ASSERT_EQ(setdblparamenv(penv, "MIPGap", 0, 0, 0.5), 0);
  Env *sub = nullptr;
  ASSERT_EQ(makesubenv(env, penv, &sub), 0);  // InheritParams -1 on both
  EXPECT_EQ(sub->master, penv);
  EXPECT_EQ(sub->TimeLimit, 10);
  EXPECT_EQ(sub->MIPGap, 0.5);
  releaseenv(&sub);
  ASSERT_EQ(setintparamenv(penv, "InheritParams", 1, 1, 0), 0);
  ASSERT_EQ(makesubenv(env, penv, &sub), 0);
  EXPECT_EQ(sub->master, env);
  EXPECT_EQ(sub->MIPGap, 0.5);  // the host's setting is carried over
  EXPECT_EQ(sub->TimeLimit, 10);  // set quietly on the parameter side: not carried
  releaseenv(&sub);
  TVKfreeenv(ph);
}

// A family grows to the index asked for, so index 5 gives a count of 6 with slots 0 to 4 empty,
// and asking again returns the same child. Indices -1 and 64 are refused.
TEST_F(Copies, ConcurrentChildren) {
  ASSERT_EQ(TVKsetintparam(h, "Threads", 8), 0);
  Model m{};
  m.tag = MODEL_TAG;
  m.env = env;
  TVKmodel *mh = reinterpret_cast<TVKmodel *>(&m);
  EXPECT_EQ(TVKgetconcurrentenv(mh, 64), nullptr);
  EXPECT_EQ(TVKgetconcurrentenv(mh, -1), nullptr);
  TVKenv *c5 = TVKgetconcurrentenv(mh, 5);
  ASSERT_NE(c5, nullptr);
  EXPECT_EQ(m.numconcurrentenvs, 6);
  for (int i = 0; i < 5; i++) EXPECT_EQ(m.concurrentenvs[i], nullptr);
  EXPECT_EQ(TVKgetconcurrentenv(mh, 5), c5);
  Env *child = reinterpret_cast<Env *>(c5);
  // Threads is not inherited: the parent has 8 and the child starts at 0.
  EXPECT_EQ(child->Threads, 0);
  child->logcb = capture;
  child->logcbdata = this;
  // Setting Threads above may already have logged lines, and the check below expects the warning
  // at position 0.
  lines.clear();
  // The refusal is a warning and not an error: the call returns 0 and opens no file. "(null)" is
  // the unset log file name as printed.
  EXPECT_EQ(TVKsetstrparam(c5, "LogFile", "child.log"), 0);
  EXPECT_EQ(child->logfile, nullptr);
  EXPECT_EQ(lines.at(0), "Warning: changing parameter LogFile on this environment is not allowed, keeping value (null)\n");
  TVKdiscardconcurrentenvs(mh);
  EXPECT_EQ(m.numconcurrentenvs, 0);
  EXPECT_EQ(env->references, 1);
  TVKenv *o = TVKgetmultiobjenv(mh, 0);
  ASSERT_NE(o, nullptr);
  TVKdiscardmultiobjenvs(mh);
  EXPECT_EQ(m.concurrentenvs, nullptr);
}

// The values on other are written straight to the fields, without the setters. copysolveparams
// then takes over only parameters marked as changeable during a solve, so TimeLimit becomes 7
// while MIPGap keeps 1e-4.
TEST_F(Copies, QuietOutputAndLiveChanges) {
  Env *copy = nullptr;
  ASSERT_EQ(cloneenv(env, &copy, nullptr, 0), 0);
  Env *other = nullptr;
  ASSERT_EQ(cloneenv(env, &other, nullptr, 0), 0);
  other->LogToConsole = 0;
  other->OutputFlag = 0;
  ASSERT_EQ(copyquietoutput(copy, other, 1), 0);
  EXPECT_EQ(copy->OutputFlag, 0);
  EXPECT_EQ(copy->LogToConsole, 0);
  other->TimeLimit = 7;
  other->MIPGap = 0.3;
  copysolveparams(copy, other);
  EXPECT_EQ(copy->TimeLimit, 7);   // livechange
  EXPECT_EQ(copy->MIPGap, 1e-4);   // not livechange
  releaseenv(&copy);
  releaseenv(&other);
}

}  // namespace
