// What a callback learns of the search it runs in: the worker index of its
// thread, and whether a poll from a worker's thread may call it at all.
#include <atomic>
#include <chrono>
#include <thread>

#include "mip/mipcb.h"
#include "mip/searchctx.h"
#include "mip/workerctx.h"
#include "mipfixture.h"
#include "model/callback.h"
#include "runtime/signal.h"

namespace {

using namespace tvk;

struct CbWorkerTest : MipTest {
  std::vector<WorkerContext *> workers;
  void TearDown() override {
    for (WorkerContext *&w : workers) freeworkerctx(&w);
    setthreadworker(nullptr);
    MipTest::TearDown();
  }
  MipWork *setup() {
    TVKmodel *h = load(1, 2, {1, 1}, "<", {3.0}, {1, 1}, {0, 0}, {1, 5}, "BI");
    model = h;
    return record(h);
  }
  WorkerContext *worker(MipWork *mip, int index) {
    WorkerContext *w = nullptr;
    EXPECT_EQ(createworkerctx(mip, index, &w, nullptr), 0);
    workers.push_back(w);
    return w;
  }
  static int thread(MipWork *mip) {
    int t = -1;
    EXPECT_EQ(mipcbthread(mipenv(mip), mip, &t), 0);
    return t;
  }
  TVKmodel *model = nullptr;
};

TEST_F(CbWorkerTest, ThreadIndexIsTheBoundWorkerOfTheSameSearch) {
  MipWork *mip = setup();
  MipWork *kid = child(model, mip);
  MipWork *other = record(model);
  ASSERT_TRUE(mip && kid && other);
  WorkerContext *w2 = worker(mip, 2), *w3 = worker(mip, 3), *wo = worker(other, 1);
  // Outside any round the caller's thread is context 0.
  EXPECT_EQ(threadworker(), nullptr);
  EXPECT_EQ(thread(mip), 0);
  setthreadworker(w2);
  EXPECT_EQ(thread(mip), 2);
  EXPECT_EQ(thread(kid), 2);    // a child record's search is its top's
  EXPECT_EQ(thread(other), 0);  // a worker of another search does not count
  setthreadworker(wo);
  EXPECT_EQ(thread(other), 1);
  EXPECT_EQ(thread(mip), 0);
  setthreadworker(w2);
  // The binding is the calling thread's own.
  std::atomic<int> seen{-1}, unbound{-1};
  std::thread t([&] {
    unbound = thread(mip);
    setthreadworker(w3);
    seen = thread(mip);
  });
  t.join();
  EXPECT_EQ(unbound, 0);
  EXPECT_EQ(seen, 3);
  EXPECT_EQ(thread(mip), 2);
  // Freeing the bound context unbinds the thread.
  freeworkerctx(&workers[0]);
  EXPECT_EQ(threadworker(), nullptr);
  EXPECT_EQ(thread(mip), 0);
}

TEST_F(CbWorkerTest, CallbacksRunFromTheCallersThreadOrOutsideParallelRounds) {
  MipWork *mip = setup();
  MipWork *kid = child(model, mip);
  ASSERT_TRUE(mip && kid);
  WorkerContext *w0 = worker(mip, 0), *w1 = worker(mip, 1), *k1 = worker(kid, 1);
  const struct {
    WorkerContext *w;
    int status, parallel, want;
  } cases[] = {
      {w0, 1, 0, 1}, {w1, 1, 0, 1}, {w0, 1, 1, 1}, {w1, 1, 1, 0},
      {k1, 1, 1, 0},  // the child's worker: the top record's round counts
      {w0, 2, 0, 0}, {w1, 11, 0, 0},  // the search has ended
  };
  for (const auto &c : cases) {
    setmipstatus(mip, c.status);
    mip->parallel.store(c.parallel);
    int allowed = -1;
    EXPECT_EQ(searchcallbacksallowed(E(mip), searchctxof(c.w), &allowed), 0);
    EXPECT_EQ(allowed, c.want) << "index " << c.w->index << " status " << c.status << " parallel " << c.parallel;
  }
  setmipstatus(mip, 1);
  int allowed = -1;
  EXPECT_EQ(searchcallbacksallowed(E(mip), nullptr, &allowed), 0);
  EXPECT_EQ(allowed, 0);
  w1->mip = nullptr;
  EXPECT_EQ(searchcallbacksallowed(E(mip), searchctxof(w1), &allowed), 0);
  EXPECT_EQ(allowed, 0);
  w1->mip = mip;
}

// The poll hook asks the search before it calls the user's callback.
TEST_F(CbWorkerTest, PollFromAWorkerCallsTheCallbackOnlyWhenAllowed) {
  MipWork *mip = setup();
  ASSERT_NE(mip, nullptr);
  WorkerContext *w1 = worker(mip, 1);
  int polls = 0;
  auto cb = [](TVKmodel *, void *, int where, void *data) {
    if (where == 0) ++*static_cast<int *>(data);
    return 0;
  };
  // The callback as an optimisation of the record's model makes it active.
  Env *e = E(mip);
  ASSERT_EQ(setenvcallback(e, mip->model, cb, nullptr, &polls, nullptr, CB_MASK_ALL), 0);
  const struct {
    int parallel, calls;
  } cases[] = {{0, 1}, {1, 0}, {0, 1}};
  for (const auto &c : cases) {
    mip->parallel.store(c.parallel);
    int before = polls;
    // Polls closer than a millisecond apart are skipped.
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    pollcallback(e, searchctxof(w1));
    EXPECT_EQ(polls - before, c.calls) << "parallel " << c.parallel;
  }
}

}  // namespace
