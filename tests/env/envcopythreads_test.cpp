// Copies of an environment made while other threads write the record: a
// concurrent sibling stopping the instance whose environment is copied,
// the solve of another model using the master's worker pool and memory
// counters while the host copies the master for a new model, and the
// thread-data key read while another solve makes and stops workers. The
// copy must not read what those threads write (ThreadSanitizer reports it
// otherwise) and starts every such field as a new record's.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "env/env.h"
#include "env/limits.h"
#include "model/model.h"
#include "runtime/thread.h"
#include "solve/concurrent.h"
#include "torvek_c.h"

using namespace tvk;

namespace {

constexpr int ROUNDS = 2000;

struct EnvCopyThreads : ::testing::Test {
  TVKenv *h = nullptr;
  Env *master = nullptr;
  void SetUp() override {
    ASSERT_EQ(TVKemptyenv(&h), 0);
    ASSERT_EQ(TVKstartenv(h), 0);
    master = reinterpret_cast<Env *>(h);
  }
  void TearDown() override { TVKfreeenv(h); }
};

// A copy starts the fields other threads write as a new record's.
void expectfresh(const Env *copy) {
  EXPECT_EQ(copy->solvedelsewhere.load(), 0);
  EXPECT_EQ(copy->concurrentbound.load(), 1e100);
  EXPECT_EQ(copy->termflag.load(), 0);
  EXPECT_EQ(copy->memused.load(), 0);
  EXPECT_EQ(copy->references, 0);
  EXPECT_EQ(copy->idlelist, nullptr);
  EXPECT_EQ(copy->busycount + copy->idlecount, 0);
}

void addone(void *p) { static_cast<std::atomic<int> *>(p)->fetch_add(1); }

TEST_F(EnvCopyThreads, ASiblingStopsAnInstanceWhileItsEnvironmentIsCopied) {
  // Two instances of a race; the second copies its environment (as its
  // presolve does for the presolved model) while the first finishes over
  // and over, stopping both.
  Model inst[2]{};
  ConcurrentInstance recs[2]{};
  for (int i = 0; i < 2; i++) {
    ASSERT_EQ(cloneenv(master, &inst[i].env, nullptr, 0), 0);
    recs[i].instance = &inst[i];
    recs[i].instances = recs;
    recs[i].count = 2;
    recs[i].index = i;
    linkconcurrentenv(inst[i].env, master, &recs[i]);
  }
  std::atomic<int> started{0};
  std::thread sibling([&] {
    started = 1;
    for (int k = 0; k < ROUNDS; k++) stopconcurrentothers(&recs[0], 1000.0 - k, 0);
  });
  while (!started) spinyield();
  for (int k = 0; k < ROUNDS / 4; k++) {
    Env *copy = nullptr;
    ASSERT_EQ(cloneenv(inst[1].env, &copy, nullptr, 0), 0);
    expectfresh(copy);
    releaseenv(&copy);
  }
  sibling.join();
  EXPECT_EQ(inst[1].env->solvedelsewhere.load(), 1);
  EXPECT_EQ(inst[1].env->concurrentbound.load(), 1000.0 - (ROUNDS - 1));
  for (Model &m : inst) releaseenv(&m.env);
}

TEST_F(EnvCopyThreads, TheMasterIsCopiedWhileAnotherSolveUsesThePool) {
  // Another host thread's solve hands tasks to the pool, allocates and
  // copies its own environments (counters, reference count); this thread
  // copies the master for a new model meanwhile.
  Env *modelenv = nullptr;
  ASSERT_EQ(cloneenv(master, &modelenv, nullptr, 1), 0);
  std::atomic<int> done{0}, tasks{0};
  std::thread solve([&] {
    for (int k = 0; k < ROUNDS / 4; k++) {
      ThreadTask *t = threadpoolsubmit(modelenv, addone, &tasks);
      Env *sub = nullptr;
      if (cloneenv(modelenv, &sub, nullptr, 0) == 0) releaseenv(&sub);
      threadpoolwait(modelenv, t);
    }
    done = 1;
  });
  int copies = 0;
  while (!done || copies == 0) {
    Env *copy = nullptr;
    ASSERT_EQ(cloneenv(master, &copy, nullptr, 1), 0);
    expectfresh(copy);
    EXPECT_EQ(copy->master, master);
    releaseenv(&copy);
    copies++;
  }
  solve.join();
  EXPECT_EQ(tasks.load(), ROUNDS / 4);
  threadpoolstop(master);
  releaseenv(&modelenv);
  EXPECT_EQ(master->references, 1);
}

TEST_F(EnvCopyThreads, TheKeyIsReadWhileAnotherSolveMakesAndStopsWorkers) {
  // Each round of the other solve makes a worker (and with the first, the
  // key) and ends as every solve does, stopping the idle workers. This
  // thread is no worker: it resolves to the main record throughout, and
  // the worker to its own.
  std::atomic<int> done{0};
  std::atomic<int> seen{-1};
  auto worker = [](void *p) {
    auto *s = static_cast<std::pair<Env *, std::atomic<int> *> *>(p);
    s->second->store(getthreadnum(s->first));
  };
  std::thread solve([&] {
    std::pair<Env *, std::atomic<int> *> arg{master, &seen};
    for (int k = 0; k < ROUNDS / 8; k++) {
      ThreadTask *t = threadpoolsubmit(master, worker, &arg);
      threadpoolwait(master, t);
      EXPECT_EQ(seen.load(), 1);
      threadpoolstop(master);
    }
    done = 1;
  });
  // The lookup every allocation makes (without the allocation, whose
  // counting would order this thread after the other).
  int lookups = 0;
  while (!done || lookups == 0) {
    EXPECT_EQ(getthreaddata(master), &master->mainthread);
    lookups++;
  }
  solve.join();
}

}  // namespace
