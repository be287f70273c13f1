// Status names, termination requests, the limit check and the bookkeeping
// around a solve.
#include "env/limits.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "env/env.h"
#include "model/callback.h"
#include "model/model.h"
#include "model/pdata.h"
#include "runtime/lock.h"
#include "runtime/malloc.h"
#include "runtime/thread.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

using namespace tvk;

namespace {

// Drives the limit check, termination requests and the solve bracket against a hand-built model on
// a real environment. The wall clock is replaced by one that moves only when a test assigns
// fakenow, and clockreads shows whether a check consulted it at all. Tests set limits straight
// into the environment's fields, put work into a counter and compare the status from checklimits,
// where 0 means go on. beginsolve and endsolve are then checked for what they change, restore and
// record around a run.
double fakenow = 0.0;
int clockreads = 0;
double fakeclock() {
  clockreads++;
  return fakenow;
}

// A model on a started environment, a controllable clock and a counter.
class Limits : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(envrecordnew(&env, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    initlimitfields(env);
    env->state = ENV_STARTED;
    env->LogToConsole = 0;
    env->logcb = capture;
    env->logcbdata = this;
    ASSERT_EQ(newproblemdata(env, &pd), 0);
    model.tag = MODEL_TAG;
    model.self = &model;
    model.env = env;
    model.pdata = pd;
    fakenow = 1000.0;
    clockreads = 0;
    // The hook must be in place before the counters are set up: the timed one takes its start from
    // it, so a later fakenow of 1005 reads as 5 seconds elapsed.
    setwallclockhook(fakeclock);
    workcounterinit(&timed, 1);
    workcounterinit(&untimed, 0);
    // Cleared again because setting up a counter may read the clock; tests count only the reads
    // made by their own calls.
    clockreads = 0;
  }
  // The hook is not tied to this environment, so it is removed for the tests that follow. The
  // problem data goes before the environment it is freed through.
  void TearDown() override {
    setwallclockhook(nullptr);
    freeproblemdata(env, &pd);
    envrecordfree(&env);
  }
  // The fixture comes back through logcbdata. Messages are appended, so a test that compares the
  // whole log also notices a message printed twice.
  static int capture(char *msg, void *data) {
    static_cast<Limits *>(data)->log += msg;
    return 0;
  }
  TVKmodel *handle() { return reinterpret_cast<TVKmodel *>(&model); }

  Env *env = nullptr;
  ProblemData *pd = nullptr;
  // Value-initialised, so whatever SetUp does not assign starts at zero. It lives inside the
  // fixture; only its problem data is freed.
  Model model{};
  WorkCounter timed, untimed;
  std::string log;
};

TEST(StatusNames, EveryCodeAndTheOutOfRangeOnes) {
  // Indexed by status code, so the order matters, and a new status needs its name here because the
  // loop below runs up to NUM_STATUS.
  const char *expect[] = {"Unset",
                          "Loaded",
                          "Optimal",
                          "Infeasible",
                          "Infeasible or Unbounded",
                          "Unbounded",
                          "Cutoff",
                          "Iteration Limit",
                          "Node Limit",
                          "Time Limit",
                          "Solution Limit",
                          "Interrupted",
                          "Numeric",
                          "Sub-Optimal",
                          "In Progress",
                          "User Objective Limit",
                          "Work Limit",
                          "Memory Limit",
                          "Internal"};
  for (int code = 0; code < NUM_STATUS; code++) {
    const char *name = nullptr;
    getstatusname(code, &name);
    EXPECT_STREQ(name, expect[code]) << code;
    EXPECT_STREQ(statusstr[code], expect[code]) << code;
  }
  // -1 and 19 are the direct neighbours of the valid codes 0 to 18; outside the range the name is
  // that of the last entry.
  for (int code : {-1, 19, 1000}) {
    const char *name = nullptr;
    getstatusname(code, &name);
    EXPECT_STREQ(name, "Internal") << code;
  }
}

TEST_F(Limits, TerminateSetsTheRequestOfTheModelsEnvironment) {
  EXPECT_EQ(checklimits(env, &untimed), 0);
  TVKterminate(handle());
  EXPECT_EQ(env->termflag.load(), 1);
  EXPECT_EQ(checkterminate(env), 1);
  EXPECT_EQ(checklimits(env, &untimed), STATUS_INTERRUPTED);
  // Termination is noticed without a counter too, as it depends on no work or time.
  EXPECT_EQ(checklimits(env, nullptr), STATUS_INTERRUPTED);
  resetterminate(env);  // the next optimisation starts afresh
  EXPECT_EQ(checklimits(env, &untimed), 0);
}

TEST_F(Limits, TerminateIgnoresWhatIsNotALiveModel) {
  TVKterminate(nullptr);
  TVKterminate(reinterpret_cast<TVKmodel *>(env));  // an environment handle
  EXPECT_EQ(env->termflag.load(), 0);
  Model other{};
  other.tag = MODEL_TAG;
  // The tag is right but there is no environment, hence no flag to set: the call has to return
  // without following the null pointer.
  other.env = nullptr;
  TVKterminate(reinterpret_cast<TVKmodel *>(&other));
  // The model still points at env, so a request that got past the tag would show in the check
  // below.
  model.tag = 0;  // freed model
  TVKterminate(handle());
  EXPECT_EQ(checkterminate(env), 0);
}

TEST_F(Limits, TerminateOfARemoteModelAlsoSetsTheOwnFlag) {
  // Without a session nothing goes out, but the request is kept, so that
  // an exchange in flight sees it.
  model.remote = 1;
  TVKterminate(handle());
  EXPECT_EQ(env->termflag.load(), 1);
  // Having no session to send through is not recorded as an error.
  EXPECT_EQ(env->errorcode, 0);
  model.remote = 0;
  env->termflag = 0;
}

// With a link in slot 0 the request goes to the linked flag and the environment's own flag is
// neither written nor read. Slot 2 is still read behind the null slot 1, so a null entry does not
// end the scan.
TEST_F(Limits, TerminationLinksCarryAParentsRequestToAChild) {
  std::atomic<int> parent{0}, other{0};
  env->termlinks[0] = &parent;
  env->termlinks[2] = &other;
  env->termlinks[1] = nullptr;  // skipped
  TVKterminate(handle());
  EXPECT_EQ(parent.load(), 1);
  EXPECT_EQ(env->termflag.load(), 0);
  parent = 0;
  EXPECT_EQ(checkterminate(env), 0);
  other = 1;
  EXPECT_EQ(checkterminate(env), 1);
  other = 0;
  env->termflag = 1;  // not linked any more: not read
  EXPECT_EQ(checkterminate(env), 0);
  // termflag is still 1 but unread, so this status can only come from interruptflag, which is read
  // whether or not links are set.
  env->interruptflag = 1;  // the master's interrupt link
  EXPECT_EQ(checklimits(env, nullptr), STATUS_INTERRUPTED);
}

TEST_F(Limits, ARequestFromAnotherThreadStopsTheLoop) {
  // Holds the other thread back until one check has returned 0, so the request arrives while the
  // loop is running.
  std::atomic<int> started{0};
  std::thread t([&] {
    while (!started.load()) std::this_thread::yield();
    TVKterminate(handle());
  });
  int status = 0;
  long rounds = 0;
  while ((status = checklimits(env, &untimed)) == 0) {
    started = 1;
    untimed.work += 1.0;
    // Keeps a lost request from hanging the test: the loop ends with status 0 and the comparison
    // after the join fails.
    if (++rounds > 200000000) break;
  }
  t.join();
  EXPECT_EQ(status, STATUS_INTERRUPTED);
}

// Every limit starts out exceeded and is lifted in turn, which uncovers the next in order: memory,
// termination, raw work, WorkLimit, TimeLimit. The raw work limit reports the time limit status,
// so the first and third results look alike but have different causes.
TEST_F(Limits, TheFirstLimitInOrderDecides) {
  env->TimeLimit = 0;
  env->WorkLimit = 0;
  env->TORV_PAR_VTIMELIMIT = 0;
  timed.work = 10;
  EXPECT_EQ(checklimits(env, &timed), STATUS_TIME_LIMIT);  // the raw work limit before WorkLimit
  env->TORV_PAR_VTIMELIMIT = 1e100;
  EXPECT_EQ(checklimits(env, &timed), STATUS_WORK_LIMIT);  // WorkLimit before TimeLimit
  env->WorkLimit = 1e100;
  EXPECT_EQ(checklimits(env, &timed), STATUS_TIME_LIMIT);
  TVKterminate(handle());
  EXPECT_EQ(checklimits(env, &timed), STATUS_INTERRUPTED);  // termination before every limit
  setmemlimitmark(env, 1);
  EXPECT_EQ(checklimits(env, &timed), STATUS_MEM_LIMIT);  // memory before termination
}

// A limit stops only work above it, not equal to it. vtime and bound are in raw work units, while
// WorkLimit counts units of 1e9: with a limit of 2, work of 2e9 goes on and 2e9 + 1 stops.
TEST_F(Limits, WorkLimitsAreStrict) {
  struct Case {
    double vtime, bound, worklimit, work;
    int status;
  };
  const Case cases[] = {
      {5, 1e100, 1e100, 5, 0},
      {5, 1e100, 1e100, 5.5, STATUS_TIME_LIMIT},
      {1e100, 5, 1e100, 5, 0},
      {1e100, 5, 1e100, 6, STATUS_TIME_LIMIT},
      {1e100, 1e100, 1e100, 1e120, 0},  // 1e100 and above: no limit
      {1e100, 1e100, 2, 2e9, 0},
      {1e100, 1e100, 2, 2e9 + 1, STATUS_WORK_LIMIT},
  };
  double bound = 0;
  for (const Case &c : cases) {
    env->TORV_PAR_VTIMELIMIT = c.vtime;
    bound = c.bound;
    env->workbound = &bound;
    env->WorkLimit = c.worklimit;
    untimed.work = c.work;
    EXPECT_EQ(checklimits(env, &untimed), c.status) << c.vtime << " " << c.bound << " " << c.worklimit << " " << c.work;
  }
  // The environment outlives the local bound, so the pointer must not stay behind.
  env->workbound = nullptr;
  env->TORV_PAR_VTIMELIMIT = 1e100;
  env->WorkLimit = 0;
  EXPECT_EQ(checklimits(env, nullptr), 0);  // no counter: no work
}

// A limit of zero needs no clock reading, so it stops even an untimed counter or none at all. With
// a positive limit those two run on, however far fakenow has moved.
TEST_F(Limits, TimeLimitZeroStopsAtOnceWithOrWithoutAClock) {
  env->TimeLimit = 0;
  EXPECT_EQ(checklimits(env, &timed), STATUS_TIME_LIMIT);
  EXPECT_EQ(checklimits(env, &untimed), STATUS_TIME_LIMIT);
  EXPECT_EQ(checklimits(env, nullptr), STATUS_TIME_LIMIT);
  env->TimeLimit = 1e-9;  // an untimed counter never reaches a positive limit
  fakenow = 1e9;
  for (int i = 0; i < 5; i++) {
    untimed.work += 1e9;
    EXPECT_EQ(checklimits(env, &untimed), 0);
  }
  EXPECT_EQ(checklimits(env, nullptr), 0);
}

TEST_F(Limits, TheClockIsReadOnlyAfterEnoughWork) {
  env->TimeLimit = 100;  // step 1e8 while more than 10 s remain
  timed.work = 1;
  fakenow = 1005;
  EXPECT_EQ(checklimits(env, &timed), 0);  // first reading: 5 s
  EXPECT_EQ(clockreads, 1);
  EXPECT_EQ(timed.checkelapsed, 5.0);
  // The work at the last reading is the base for the next one, which is due at 1 + 1e8.
  EXPECT_EQ(timed.checkwork, 1.0);
  fakenow = 1200;  // past the limit, but the work has not moved enough
  timed.work = 1 + 0.99e8;
  EXPECT_EQ(checklimits(env, &timed), 0);
  EXPECT_EQ(clockreads, 1);
  timed.work = 1 + 1e8;
  EXPECT_EQ(checklimits(env, &timed), STATUS_TIME_LIMIT);
  EXPECT_EQ(clockreads, 2);
  // 1200 - 1000: the overrun was there at the previous call already, but is noticed only once a
  // reading is due.
  EXPECT_EQ(timed.checkelapsed, 200.0);
}

TEST_F(Limits, TheStepShrinksWhenLittleTimeIsLeft) {
  env->TimeLimit = 10;
  timed.work = 1;
  fakenow = 1009.95;
  EXPECT_EQ(checklimits(env, &timed), 0);
  // (10 - 9.95) / 100 = 5e-4 s remain per hundredth: step 5e5 work.
  double step = (10 - timed.checkelapsed) / 100 * 1e9;
  fakenow = 1011;
  timed.work = 1 + 0.9 * step;
  EXPECT_EQ(checklimits(env, &timed), 0);
  EXPECT_EQ(clockreads, 1);
  // Exactly one step is enough. The step is derived from checkelapsed and not from 9.95, because
  // 1009.95 - 1000 is rounded and this comparison has no slack.
  timed.work = 1 + step;
  EXPECT_EQ(checklimits(env, &timed), STATUS_TIME_LIMIT);
  EXPECT_EQ(clockreads, 2);
}

// Readings are triggered by work alone. After the first one at 10 s the work stays at 7, so ten
// calls go by at a time far past the limit; 1e8 more work brings the second reading and the stop.
TEST_F(Limits, AStalledCounterKeepsItsLastReading) {
  env->TimeLimit = 50;
  timed.work = 7;
  fakenow = 1010;
  EXPECT_EQ(checklimits(env, &timed), 0);
  fakenow = 2000;
  for (int i = 0; i < 10; i++) EXPECT_EQ(checklimits(env, &timed), 0);
  EXPECT_EQ(clockreads, 1);
  timed.work += 1e8;
  EXPECT_EQ(checklimits(env, &timed), STATUS_TIME_LIMIT);
}

TEST_F(Limits, NoCounterReadsNoClockAndStoresNothing) {
  env->TimeLimit = 5;
  fakenow = 1e6;
  EXPECT_EQ(checklimits(env, nullptr), 0);
  EXPECT_EQ(clockreads, 0);
}

TEST_F(Limits, SoftMemoryLimitSetsTheMemoryMark) {
  // Memory is counted only when this mutex exists; SetUp leaves it out.
  ASSERT_EQ(newmutex(env, &env->memmutex), 0);
  void *block = envmalloc(env, 1 << 16);
  ASSERT_NE(block, nullptr);
  flushmemdelta(env, getthreaddata(env));
  EXPECT_EQ(checklimits(env, &untimed), 0);
  // The limit is in units of 1e9 bytes, so the 65536-byte block is far above it.
  env->SoftMemLimit = 1e-9;  // one byte
  EXPECT_EQ(checklimits(env, &untimed), STATUS_MEM_LIMIT);
  EXPECT_EQ(memlimitmark(env), 1);
  env->SoftMemLimit = 1e100;
  EXPECT_EQ(checklimits(env, &untimed), STATUS_MEM_LIMIT);  // the mark stays until the solve ends
  endsolve(&model, nullptr);
  EXPECT_EQ(checklimits(env, &untimed), 0);
  envfree(env, block);
}

TEST_F(Limits, AMemoryMarkOnASharedLinkReachesEveryLinkedEnvironment) {
  std::atomic<int> shared{0};
  env->memlimitlink = &shared;
  shared = 1;
  EXPECT_EQ(checklimits(env, nullptr), STATUS_MEM_LIMIT);
  // Clears the mark through the link, so the shared flag itself drops to 0.
  beginsolve(&model, &timed);
  EXPECT_EQ(shared.load(), 0);
  EXPECT_EQ(checklimits(env, nullptr), 0);
}

// The cutoff is loosened by 1e-10 * (|cutoff| + 1) and then by one relative rounding step, upwards
// for sense 1 and downwards for -1. For 100 the slack is 101e-10; for -50 it is 51e-10, and moving
// up means a factor of 1 - eps since the value is negative. Cutoffs of 1e100 for sense 1 and
// -1e100 for sense -1 are left as they are. Results are compared exactly, so the order of the
// operations counts.
TEST_F(Limits, BeginsolveLoosensTheCutoffAndEndsolveRestoresIt) {
  const double eps = std::ldexp(1.0, -52);
  struct Case {
    int sense;
    double cutoff, during;
  };
  const Case cases[] = {
      {1, 100, (100 + 101e-10) * (1 + eps)},
      {-1, 100, (100 - 101e-10) * (1 - eps)},
      {1, -50, (-50 + 51e-10) * (1 - eps)},
      {-1, -50, (-50 - 51e-10) * (1 + eps)},
      {1, 0, 1e-10 * (1 + eps)},
      {1, 1e100, 1e100},
      {-1, -1e100, -1e100},
  };
  for (const Case &c : cases) {
    pd->modelsense = c.sense;
    env->Cutoff = c.cutoff;
    beginsolve(&model, &timed);
    EXPECT_EQ(env->Cutoff, c.during) << c.sense << " " << c.cutoff;
    EXPECT_EQ(env->savedcutoff, c.cutoff);
    endsolve(&model, &timed);
    EXPECT_EQ(env->Cutoff, c.cutoff);
    EXPECT_EQ(env->savedcutoff, 0.0);
  }
  EXPECT_GT((100 + 101e-10) * (1 + eps), 100 + 101e-10);  // the ulp is not lost
}

TEST_F(Limits, BeginsolveResetsTheCallbackClockAndTheMemoryMark) {
  env->cbdata = envzalloc<CallbackData>(env, 1);
  ASSERT_NE(env->cbdata, nullptr);
  // Nonzero beforehand, so that the reset can be seen.
  env->cbdata->work = 7;
  setmemlimitmark(env, 1);
  fakenow = 1234.5;
  beginsolve(&model, &timed);
  EXPECT_EQ(env->cbdata->starttime, 1234.5);
  EXPECT_EQ(env->cbdata->work, 0.0);
  EXPECT_EQ(memlimitmark(env), 0);
  // Set once more to show that endsolve clears the mark by itself, not only beginsolve.
  setmemlimitmark(env, 1);
  endsolve(&model, &timed);
  EXPECT_EQ(memlimitmark(env), 0);
  freecbdata(env, &env->cbdata);
}

// The warning needs both a MemLimit that was set and a missing memmutex. Comparing the whole log
// shows that a begin and end pair prints it once.
TEST_F(Limits, MemLimitWithoutMemoryCountingIsWarnedAbout) {
  const std::string warning = "Warning: memory counting is disabled - MemLimit parameter ineffective\n";
  beginsolve(&model, &timed);
  endsolve(&model, &timed);
  EXPECT_EQ(log, "");
  env->MemLimit = 4;
  beginsolve(&model, &timed);
  endsolve(&model, &timed);
  EXPECT_EQ(log, warning);
  log.clear();
  ASSERT_EQ(newmutex(env, &env->memmutex), 0);
  beginsolve(&model, &timed);
  endsolve(&model, &timed);
  EXPECT_EQ(log, "");
}

void noop(void *) {}

TEST_F(Limits, EndsolveStopsTheIdleWorkers) {
  ThreadTask *t = threadpoolsubmit(env, noop, nullptr);
  ASSERT_NE(t, nullptr);
  threadpoolwait(env, t);
  // The worker has finished its task but stays counted as idle until endsolve, which needs no
  // counter for this.
  EXPECT_EQ(env->idlecount, 1);
  endsolve(&model, nullptr);
  EXPECT_EQ(env->idlecount, 0);
}

// What endsolve writes into the model's run-result doubles: the seconds
// and work of a timed run, work only of an untimed one, nothing without a
// counter but a zero virtual time.
TEST_F(Limits, EndsolveRecordsRunTimeAndWork) {
  fakenow = 1000;
  beginsolve(&model, &timed);
  EXPECT_EQ(model.Runtime, 0.0);
  timed.work = 3e9;
  fakenow = 1012.5;
  endsolve(&model, &timed);
  EXPECT_EQ(model.Runtime, 12.5);
  // Work is the raw count divided by 1e9, while RunVTime keeps the raw count.
  EXPECT_EQ(model.Work, 3.0);
  EXPECT_EQ(model.RunVTime, 3e9);
  untimed.work = 5e8;
  endsolve(&model, &untimed);
  // An untimed run overwrites the 12.5 of the run before with zero.
  EXPECT_EQ(model.Runtime, 0.0);
  EXPECT_EQ(model.Work, 0.5);
  endsolve(&model, nullptr);
  EXPECT_EQ(model.RunVTime, 0.0);
}

}  // namespace
