// The worker pool: submission, numbering, the idle list, stop, thread counts.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "env/env.h"
#include "env/log.h"
#include "env/param.h"
#include "runtime/thread.h"

using namespace tvk;

namespace {

// Runs the worker pool and the thread counting against an Env that is created for each test and
// freed after it. Tasks run gated, which publishes the number of its worker and then spins until
// its gate opens, so a test decides which workers are busy and in what order they return;
// idleorder reads the idle list that results. The thread count tests submit nothing: they write
// the Env fields and check the numbers or log lines that follow.
struct Pool : ::testing::Test {
  Env *env = nullptr;
  void SetUp() override { ASSERT_EQ(envrecordnew(&env, nullptr, nullptr, nullptr, nullptr, nullptr), 0); }
  void TearDown() override { envrecordfree(&env); }
  std::vector<int> idleorder() const {
    std::vector<int> v;
    for (ThreadData *td = env->idlelist; td; td = td->next) v.push_back(td->workernum);
    return v;
  }
};

struct Gate {
  std::atomic<int> open{0};
  std::atomic<int> ran{0};
  std::atomic<int> worker{-1};
  Env *env;
};

void gated(void *p) {
  auto *g = static_cast<Gate *>(p);
  // Stored before the spin, so a test that sees worker at 0 or above knows the task holds a
  // worker.
  g->worker = getthreadnum(g->env);
  while (!g->open.load()) spinyield();
  g->ran++;
}

TEST_F(Pool, NumbersWorkersAndReusesTheLowestIdleOne) {
  Gate a, b, c;
  a.env = b.env = c.env = env;
  ThreadTask *ta = threadpoolsubmit(env, gated, &a);
  ThreadTask *tb = threadpoolsubmit(env, gated, &b);
  ThreadTask *tc = threadpoolsubmit(env, gated, &c);  // two busy: a third worker
  ASSERT_TRUE(ta && tb && tc);
  while (a.worker < 0 || b.worker < 0 || c.worker < 0) spinyield();
  // All three gates are still closed, so no worker could be reused and the numbers follow the
  // order of submission.
  EXPECT_EQ(a.worker.load(), 1);
  EXPECT_EQ(b.worker.load(), 2);
  EXPECT_EQ(c.worker.load(), 3);
  EXPECT_EQ(env->busycount, 3);
  // Worker 3 returns first, then worker 1: the list stays sorted.
  c.open = 1;
  threadpoolwait(env, tc);
  a.open = 1;
  threadpoolwait(env, ta);
  EXPECT_EQ(idleorder(), (std::vector<int>{1, 3}));
  Gate d;
  d.env = env;
  d.open = 1;
  // Workers 1 and 3 are idle and worker 2 still spins on b, so the task must go to 1.
  ThreadTask *td = threadpoolsubmit(env, gated, &d);
  threadpoolwait(env, td);
  EXPECT_EQ(d.worker.load(), 1);
  b.open = 1;
  threadpoolwait(env, tb);
  EXPECT_EQ(idleorder(), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(getthreadnum(env), 0);
  threadpoolstop(env);
  EXPECT_EQ(env->idlecount, 0);
  // The key outlives the stop (other threads read it without the lock);
  // no thread is bound to it any more.
  EXPECT_EQ(env->keymade.load(), 1);
  EXPECT_EQ(getthreaddata(env), &env->mainthread);
  Gate e;
  e.env = env;
  e.open = 1;
  ThreadTask *te = threadpoolsubmit(env, gated, &e);  // numbering restarts
  threadpoolwait(env, te);
  EXPECT_EQ(e.worker.load(), 1);
}

void count(void *p) { static_cast<std::atomic<int> *>(p)->fetch_add(1); }

TEST_F(Pool, ManyShortTasks) {
  std::atomic<int> n{0};
  for (int round = 0; round < 50; round++) {
    ThreadTask *t[4];
    // Each round waits for its four tasks before the next one submits, so four workers are enough
    // for all 200.
    for (auto &x : t) x = threadpoolsubmit(env, count, &n);
    for (auto *x : t) threadpoolwait(env, x);
  }
  EXPECT_EQ(n.load(), 200);
  EXPECT_LE(env->idlecount, 4);
}

TEST_F(Pool, ThreadCountRules) {
  // Without a setting, 16/8 cores give 8 threads but a maximum of 16, and 128/64 stop at 32. An
  // explicit 8 is cut to a cap of 4, while 3 threads on two cores stand.
  const struct {
    int threads, logical, physical, cap;
    int count, max;
  } cases[] = {
      {0, 64, 32, 2000000000, 32, 32}, {0, 48, 24, 2000000000, 24, 24}, {0, 16, 8, 2000000000, 8, 16},
      {-1, 64, 32, 2000000000, 32, 64}, {8, 16, 8, 4, 4, 4},            {0, 128, 64, 2000000000, 32, 32},
      {3, 2, 2, 2000000000, 3, 3},
  };
  for (const auto &c : cases) {
    env->Threads = c.threads;
    env->logicalcores = c.logical;
    env->physicalcores = c.physical;
    env->corecap = c.cap;
    EXPECT_EQ(getthreadcount(env), c.count) << c.threads << " " << c.logical << "/" << c.physical;
    EXPECT_EQ(getmaxthreads(env), c.max) << c.threads << " " << c.logical << "/" << c.physical;
  }
  // The loop leaves Threads at 3; back at 0, only the limit of 6 can lower the 32 physical cores.
  env->Threads = 0;
  env->corecap = 2000000000;
  ASSERT_EQ(limitintparam(env, "Threads", 6, 1), 0);
  env->logicalcores = 64;
  env->physicalcores = 32;
  EXPECT_EQ(getthreadsmax(env), 6);
  EXPECT_EQ(getthreadcount(env), 6);
}

TEST_F(Pool, ThreadCountWarning) {
  std::vector<std::string> lines;
  env->state = ENV_STARTED;
  env->LogToConsole = 0;
  env->logcbdata = &lines;
  env->logcb = [](char *msg, void *d) {
    static_cast<std::vector<std::string> *>(d)->emplace_back(msg);
    return 0;
  };
  env->logicalcores = 8;
  // As many threads as logical cores log nothing; one more logs four lines.
  warnthreadcount(env, 8);
  EXPECT_TRUE(lines.empty());
  warnthreadcount(env, 9);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1], "Warning: Thread count (9) is larger than processor count (8)\n");
  EXPECT_EQ(lines[2], "         Reduce the value of the Threads parameter to improve performance\n");
}

}  // namespace
