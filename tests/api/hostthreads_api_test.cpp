// The library embedded in a multi-threaded host: callback queries while the
// MIP workers solve, termination requests from another host thread at any
// moment of a solve, and a host confined to one processor. Run under
// ThreadSanitizer the first two also show that no library thread touches
// what belongs to the host's thread.
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "hostmodel.h"
#include "torvek_c.h"

namespace {

struct HostThreads : ::testing::Test {
  TVKenv *env = nullptr;
  TVKmodel *model = nullptr;

  void SetUp() override {
    ASSERT_EQ(TVKemptyenv(&env), 0);
    ASSERT_EQ(TVKsetintparam(env, "OutputFlag", 0), 0);
    ASSERT_EQ(TVKstartenv(env), 0);
  }
  void TearDown() override {
    TVKfreemodel(model);
    TVKfreeenv(env);
  }
  // Reads a MIP of the shared set; false when the data is missing.
  bool readmip(const char *name) {
    std::string file = shareddatafile("mip", name);
    if (file.empty()) return false;
    EXPECT_EQ(TVKreadmodel(env, file.c_str(), &model), 0);
    return model != nullptr;
  }
  TVKenv *menv() { return TVKgetenv(model); }
  int status() {
    int st = -1;
    EXPECT_EQ(TVKgetintattr(model, "Status", &st), 0);
    return st;
  }
};

// A host thread that asks for termination while the solving thread runs a
// MIP. `go` releases it at the first callback of the solve, or, in a round
// "from the call", just before the host calls optimize: nothing orders its
// request then against the solve's own set-up of its termination link.
struct Killer {
  Killer(TVKmodel *m, int ms) : model(m), delayms(ms) {}
  TVKmodel *model;
  int delayms;
  std::atomic<int> go{0};
  std::atomic<int> sent{0};
  std::thread thread;
  void start() {
    thread = std::thread([this] {
      while (!go.load()) std::this_thread::yield();
      std::this_thread::sleep_for(std::chrono::milliseconds(delayms));
      TVKterminate(model);
      sent.store(1);
    });
  }
};

int releasekiller(TVKmodel *, void *, int, void *usr) {
  static_cast<Killer *>(usr)->go.store(1);
  return 0;
}

// Rounds of TVKterminate from a second thread, at once and after delays,
// on a MIP that takes far longer than any round: each ends Interrupted
// soon after its request, and the next optimize starts afresh.
TEST_F(HostThreads, ThreadTerminateRequestsAreHonouredAtAnyMoment) {
  if (!readmip("etDecsi.mps.gz")) GTEST_SKIP() << "MIP data not found";
  ASSERT_EQ(TVKsetintparam(menv(), "Threads", 4), 0);
  struct Round {
    int delayms;
    bool atstart;
  };
  const Round rounds[] = {{0, false}, {3, false}, {30, false}, {120, false}, {50, true}, {200, true}};
  for (const Round &r : rounds) {
    SCOPED_TRACE(::testing::Message() << "delay " << r.delayms << " ms" << (r.atstart ? " from the call" : ""));
    ASSERT_EQ(TVKreset(model, 0), 0);
    Killer killer(model, r.delayms);
    ASSERT_EQ(TVKsetcallbackfunc(model, r.atstart ? nullptr : releasekiller, &killer), 0);
    killer.start();
    if (r.atstart) killer.go.store(1);
    auto t0 = std::chrono::steady_clock::now();
    int rc = TVKoptimize(model);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    killer.thread.join();
    ASSERT_EQ(rc, 0);
    // A request made before the optimize call began is one for no solve
    // and is cleared by it; the delays of the rounds from the call are far
    // longer than that start.
    EXPECT_EQ(status(), TVK_INTERRUPTED);
    EXPECT_LT(seconds, 60.0);
  }
}

}  // namespace
