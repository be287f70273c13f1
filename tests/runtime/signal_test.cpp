// SIGINT and SIGTERM handling around optimisations and environment starts,
// also with optimisations running on several host threads, and the poll
// hook.
#include "runtime/signal.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <cstdio>
#include <string>
#include <thread>

#include "env/env.h"
#include "env/limits.h"
#include "mip/searchctx.h"
#include "mip/workerctx.h"
#include "model/callback.h"
#include "model/model.h"
#include "runtime/malloc.h"

using namespace tvk;

namespace {

// Checks who holds SIGINT and SIGTERM during optimisations and environment starts, by raising real
// signals and reading the current action back. The fixture Signals first sets a counting handler,
// to which each test compares. An install takes the signal over, the raise prints TEXT for SIGINT
// and leaves the default action, checklimits or startinterrupted then reports it, and the last
// restore brings the counting handler back. The PollHook tests raise no signal; they hang a
// counting callback on an environment and poll it directly or through the forwarder.
const char TEXT[] = "\nInterrupt request received\n";

std::atomic<int> prevcalls{0};
void prevhandler(int) { prevcalls.fetch_add(1); }

using Handler = void (*)(int);
// With a null new action sigaction only reports, so asking changes nothing.
Handler current(int sig) {
  struct sigaction sa = {};
  sigaction(sig, nullptr, &sa);
  return sa.sa_handler;
}

// Collects what is written to file descriptor 1 meanwhile.
class StdoutCapture {
 public:
  // The flush keeps text already buffered in stdout out of the capture. Redirecting the descriptor
  // and not the stream also catches output that bypasses stdio.
  StdoutCapture() {
    std::fflush(stdout);
    tmp_ = std::tmpfile();
    saved_ = dup(STDOUT_FILENO);
    dup2(fileno(tmp_), STDOUT_FILENO);
  }
  // The first call flushes, puts descriptor 1 back and sets saved_ to -1; later calls, the
  // destructor's included, only reread the file.
  std::string text() {
    if (saved_ >= 0) {
      std::fflush(stdout);
      dup2(saved_, STDOUT_FILENO);
      close(saved_);
      saved_ = -1;
    }
    std::string s;
    std::rewind(tmp_);
    // c is an int, so that a byte of 255 is not taken for EOF.
    for (int c; (c = std::fgetc(tmp_)) != EOF;) s += static_cast<char>(c);
    return s;
  }
  ~StdoutCapture() {
    text();
    std::fclose(tmp_);
  }

 private:
  FILE *tmp_;
  int saved_;
};

// A model whose environment is a copy of a started master.
struct TestModel {
  Model model{};
  // Fills in the tag, the pointer to itself and the environment. self points into this object, so
  // a TestModel must not be copied or moved after make.
  void make(Env *master) {
    Env *copy = nullptr;
    ASSERT_EQ(cloneenv(master, &copy, nullptr, 0), 0);
    initlimitfields(copy);
    model.tag = MODEL_TAG;
    model.self = &model;
    model.env = copy;
  }
  void release() { releaseenv(&model.env); }
  Env *env() { return model.env; }
};

// Two started masters, models on them, and a previous handler of the
// host for SIGINT and SIGTERM.
class Signals : public ::testing::Test {
 protected:
  void SetUp() override {
    for (Env *&m : masters) {
      ASSERT_EQ(envrecordnew(&m, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
      initlimitfields(m);
      m->state = ENV_STARTED;
    }
    // a and c share the first master and b has the second, so tests can pick models of one master
    // or of two.
    a.make(masters[0]);
    b.make(masters[1]);
    c.make(masters[0]);
    prevcalls = 0;
    struct sigaction sa = {};
    sa.sa_handler = prevhandler;
    sigemptyset(&sa.sa_mask);
    // The actions found here are kept for TearDown, so the test process gets its own handling back
    // even when a test leaves a handler behind.
    sigaction(SIGINT, &sa, &oldint);
    sigaction(SIGTERM, &sa, &oldterm);
  }
  void TearDown() override {
    sigaction(SIGINT, &oldint, nullptr);
    sigaction(SIGTERM, &oldterm, nullptr);
    // The cloned environments are released before the masters they came from.
    a.release();
    b.release();
    c.release();
    for (Env *&m : masters) envrecordfree(&m);
  }
  Env *masters[2] = {nullptr, nullptr};
  TestModel a, b, c;
  struct sigaction oldint, oldterm;
};

TEST_F(Signals, AnInterruptEndsTheOptimisationOnce) {
  installsiginthandler(&a.model);
  EXPECT_EQ(a.model.siginstalled, 1);
  EXPECT_NE(current(SIGINT), prevhandler);
  EXPECT_EQ(checklimits(a.env(), nullptr), 0);
  StdoutCapture out;
  raise(SIGINT);
  // text puts stdout back before the comparison, so a failure message reaches the real output.
  EXPECT_EQ(out.text(), TEXT);
  EXPECT_EQ(current(SIGINT), SIG_DFL);  // a second interrupt ends the process
  EXPECT_EQ(checklimits(a.env(), nullptr), STATUS_INTERRUPTED);
  EXPECT_EQ(checklimits(b.env(), nullptr), 0);  // another master optimises nothing
  EXPECT_EQ(prevcalls.load(), 0);
  restoresiginthandler(&a.model);
  EXPECT_EQ(a.model.siginstalled, 0);
  EXPECT_EQ(current(SIGINT), prevhandler);
  EXPECT_EQ(checkterminate(a.env()), 1);  // the request stays until the next optimisation
  resetterminate(a.env());
  EXPECT_EQ(checkterminate(a.env()), 0);
}

TEST_F(Signals, NoSignalsLeavesThePreviousAction) {
  a.env()->TORV_PAR_NOSIGNALS = 1;
  installsiginthandler(&a.model);
  EXPECT_EQ(a.model.siginstalled, 0);
  EXPECT_EQ(current(SIGINT), prevhandler);
  // Nothing took the signal over, so it must reach prevhandler, and exactly once.
  raise(SIGINT);
  EXPECT_EQ(prevcalls.load(), 1);
  EXPECT_EQ(checklimits(a.env(), nullptr), 0);
  restoresiginthandler(&a.model);
  EXPECT_EQ(current(SIGINT), prevhandler);
}

TEST_F(Signals, ARestoreWithoutAnInstallChangesNothing) {
  restoresiginthandler(&a.model);
  restoresiginthandler(nullptr);
  installsiginthandler(nullptr);
  EXPECT_EQ(current(SIGINT), prevhandler);
}

TEST_F(Signals, AnOptimisingModelInstallsNothing) {
  a.model.optimizing = 1;  // the strict check refuses it
  installsiginthandler(&a.model);
  EXPECT_EQ(current(SIGINT), prevhandler);
}

TEST_F(Signals, OverlappingSectionsGiveTheHandlerBackAtTheLastRestore) {
  installsiginthandler(&a.model);
  Handler ours = current(SIGINT);
  installsiginthandler(&b.model);
  installsiginthandler(&b.model);  // a second install of one model counts once
  restoresiginthandler(&a.model);  // not in the reverse order of installation
  // Sections a and b were open and one remains, so the handler stays until b is restored too.
  EXPECT_EQ(current(SIGINT), ours);
  restoresiginthandler(&b.model);
  EXPECT_EQ(current(SIGINT), prevhandler);
}

// Optimisations on two host threads, each inside its own section, while
// the signal is sent to one of the threads: both must end interrupted.
void runtwothreads(TestModel &first, TestModel &second, TestModel &bystander) {
  std::atomic<int> ready{0};
  std::atomic<int> status[2] = {0, 0};
  auto solve = [&](TestModel *t, int k) {
    installsiginthandler(&t->model);
    // Counted after the install, so the signal is sent only when both sections are open; sent
    // earlier, it could reach prevhandler.
    ready.fetch_add(1);
    WorkCounter counter;
    workcounterinit(&counter, 0);
    // Without an interrupt the loop would not end. After 20 seconds it gives up with status 0,
    // which the checks below report.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int s = 0;
    while ((s = checklimits(t->env(), &counter)) == 0 && std::chrono::steady_clock::now() < until) {
      counter.work += 1.0;
      std::this_thread::yield();
    }
    status[k] = s;
  };
  StdoutCapture out;
  std::thread t1(solve, &first, 0);
  std::thread t2(solve, &second, 1);
  while (ready.load() < 2) std::this_thread::yield();
  // Only t1 gets the signal, so t2 has to learn of it through shared state. t1 is not joined yet,
  // which keeps its handle valid.
  pthread_kill(t1.native_handle(), SIGINT);
  t1.join();
  t2.join();
  EXPECT_EQ(out.text(), TEXT);
  EXPECT_EQ(status[0].load(), STATUS_INTERRUPTED);
  EXPECT_EQ(status[1].load(), STATUS_INTERRUPTED);
  EXPECT_EQ(checklimits(bystander.env(), nullptr), 0);
  EXPECT_EQ(prevcalls.load(), 0);
  // The sections are closed here and not in the threads, so that the action between the two
  // restores can be looked at.
  restoresiginthandler(&first.model);
  EXPECT_EQ(current(SIGINT), SIG_DFL);  // the second section still runs
  restoresiginthandler(&second.model);
  EXPECT_EQ(current(SIGINT), prevhandler);
}

TEST_F(Signals, ThreadsOfDifferentMastersAllSeeTheInterrupt) {
  // a and b use up both masters of the fixture, so the bystander needs a third one.
  TestModel idle;
  Env *third = nullptr;
  ASSERT_EQ(envrecordnew(&third, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  third->state = ENV_STARTED;
  idle.make(third);
  runtwothreads(a, b, idle);
  idle.release();
  envrecordfree(&third);
}

TEST_F(Signals, ThreadsOfOneMasterAllSeeTheInterrupt) { runtwothreads(a, c, b); }

TEST_F(Signals, AnOptimisationStartedAfterTheInterruptRunsOn) {
  installsiginthandler(&a.model);
  {
    // The capture ends with the block: the text stays out of the test output and stdout is back
    // before the checks.
    StdoutCapture out;
    raise(SIGINT);
  }
  installsiginthandler(&c.model);  // same master, begins after the signal
  EXPECT_EQ(checklimits(c.env(), nullptr), 0);
  EXPECT_EQ(checklimits(a.env(), nullptr), STATUS_INTERRUPTED);
  // Ending the interrupted section must not hand its request on to c, which shares the master.
  restoresiginthandler(&a.model);
  EXPECT_EQ(checklimits(c.env(), nullptr), 0);
  restoresiginthandler(&c.model);
  EXPECT_EQ(current(SIGINT), prevhandler);
}

TEST_F(Signals, AnEarlierRestoreDoesNotSwallowTheInterruptOfOthers) {
  for (TestModel *other : {&b, &c}) {  // another master, then the same master
    installsiginthandler(&a.model);
    installsiginthandler(&other->model);
    {
      StdoutCapture out;
      raise(SIGINT);
    }
    restoresiginthandler(&a.model);  // before the other optimisation checked
    EXPECT_EQ(checklimits(other->env(), nullptr), STATUS_INTERRUPTED);
    restoresiginthandler(&other->model);
    EXPECT_EQ(current(SIGINT), prevhandler);
    // The next round uses model a again, so requests left from this one are cleared.
    resetterminate(a.env());
    resetterminate(other->env());
    // Sets prevhandler once more, so that the second round begins from the same action even when
    // the check above failed.
    struct sigaction sa = {};
    sa.sa_handler = prevhandler;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
  }
}

TEST_F(Signals, AnInterruptSeenOnlyAtTheRestoreStillTerminates) {
  installsiginthandler(&a.model);
  {
    StdoutCapture out;
    raise(SIGINT);
  }
  restoresiginthandler(&a.model);  // no check ran in between
  // The restore itself has to turn the received signal into a termination request.
  EXPECT_EQ(checkterminate(a.env()), 1);
}

TEST_F(Signals, AnInterruptDuringTheStartAbortsIt) {
  Env *e = masters[0];
  installenvsiginthandler(e);
  installenvsiginthandler(e);  // already installed: nothing more
  EXPECT_NE(current(SIGINT), prevhandler);
  EXPECT_EQ(startinterrupted(e), 0);
  StdoutCapture out;
  raise(SIGINT);
  EXPECT_EQ(out.text(), TEXT);
  EXPECT_EQ(startinterrupted(e), 1);
  EXPECT_EQ(startinterrupted(masters[1]), 0);
  EXPECT_EQ(checklimits(e, nullptr), 0);  // not a termination of a solve
  // Unlike the request of an optimisation, which outlives its restore, an interrupted start is
  // forgotten here.
  restoreenvsiginthandler(e);
  EXPECT_EQ(startinterrupted(e), 0);
  EXPECT_EQ(current(SIGINT), prevhandler);
}

TEST_F(Signals, SigtermRequestsTerminationWithoutAWord) {
  Env *m = masters[0];
  installsigtermhandler(m);
  EXPECT_NE(current(SIGTERM), prevhandler);
  EXPECT_EQ(checklimits(a.env(), nullptr), 0);
  StdoutCapture out;
  raise(SIGTERM);
  EXPECT_EQ(out.text(), "");
  EXPECT_EQ(current(SIGTERM), SIG_DFL);
  EXPECT_EQ(checklimits(a.env(), nullptr), STATUS_INTERRUPTED);  // a model of that master
  EXPECT_EQ(checklimits(m, nullptr), STATUS_INTERRUPTED);
  // b is on the other master, so the SIGTERM request stays with the environment that installed the
  // handler.
  EXPECT_EQ(checklimits(b.env(), nullptr), 0);
  restoresigtermhandler(m);
  EXPECT_EQ(current(SIGTERM), prevhandler);
  EXPECT_EQ(prevcalls.load(), 0);
}

TEST_F(Signals, TheTwoEnvironmentHandlersExcludeEachOther) {
  Env *m = masters[0];
  installsigtermhandler(m);
  // m already holds the SIGTERM handler, so this call must leave SIGINT alone.
  installenvsiginthandler(m);
  EXPECT_EQ(current(SIGINT), prevhandler);
  restoreenvsiginthandler(m);  // must not take the SIGTERM handler away
  EXPECT_NE(current(SIGTERM), prevhandler);
  restoresigtermhandler(m);
  EXPECT_EQ(current(SIGTERM), prevhandler);
  // The parameter that keeps SIGINT from being taken over holds for SIGTERM as well.
  m->TORV_PAR_NOSIGNALS = 1;
  installsigtermhandler(m);
  EXPECT_EQ(current(SIGTERM), prevhandler);
}

// ---- Poll hook ------------------------------------------------------------

struct Calls {
  int count = 0;
  // Starts at -1, so that a call with where 0 differs from no call.
  int where = -1;
  TVKmodel *model = nullptr;
};

int countingcb(TVKmodel *model, void *, int where, void *usrdata) {
  auto *c = static_cast<Calls *>(usrdata);
  c->count++;
  c->where = where;
  c->model = model;
  return 5;  // a failure the forwarder must swallow
}

class PollHook : public ::testing::Test {
 protected:
  void SetUp() override {
    for (Env *&e : envs) {
      ASSERT_EQ(envrecordnew(&e, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
      initlimitfields(e);
    }
    parent.tag = child.tag = MODEL_TAG;
    parent.env = envs[0];
    child.env = envs[1];
  }
  void TearDown() override {
    for (Env *&e : envs) {
      // The callback record hangs on the environment, so it is freed while the environment still
      // exists.
      freecbdata(e, &e->cbdata);
      envrecordfree(&e);
    }
  }
  void givecallback(Env *e, Calls *calls, Model *host) {
    ASSERT_EQ(setenvcallback(e, host, countingcb, nullptr, calls, nullptr, 0xfff), 0);
    ASSERT_NE(e->cbdata, nullptr);
    // Puts the last call far into the past, so the time since then cannot hold back the first
    // poll.
    e->cbdata->lastcalltime = -1e30;
  }
  Env *envs[2] = {nullptr, nullptr};
  Model parent{}, child{};
};

TEST_F(PollHook, SetpollcallbackSavesOrClearsTheCallback) {
  Calls calls;
  givecallback(envs[0], &calls, &parent);
  setpollcallback(&parent);
  EXPECT_EQ(envs[0]->intcallback, reinterpret_cast<Env::CbSlot>(countingcb));
  EXPECT_EQ(envs[0]->intcbmodel, &parent);
  EXPECT_EQ(envs[0]->intcbdata, &calls);
  // With no active callback the same call must empty all three slots, not keep the values saved
  // before.
  setactivecallback(envs[0], nullptr);
  setpollcallback(&parent);
  EXPECT_EQ(envs[0]->intcallback, nullptr);
  EXPECT_EQ(envs[0]->intcbmodel, nullptr);
  EXPECT_EQ(envs[0]->intcbdata, nullptr);
}

TEST_F(PollHook, APollCallsTheUserCallbackWithWhereZero) {
  Calls calls;
  EXPECT_EQ(pollcallback(envs[0], nullptr), 0);  // no callback: nothing
  givecallback(envs[0], &calls, &parent);
  pollcallback(envs[0], nullptr);
  EXPECT_EQ(calls.count, 1);
  EXPECT_EQ(calls.where, CB_POLLING);
  EXPECT_EQ(calls.model, reinterpret_cast<TVKmodel *>(&parent));  // the host model of the record
}

TEST_F(PollHook, APollFromASearchWithoutCallbacksAllowedCallsNothing) {
  Calls calls;
  givecallback(envs[0], &calls, &parent);
  // A worker context that no MIP record owns.
  auto worker = std::make_unique<WorkerContext>();
  // The callback is set and due, so only the search context can hold this call back.
  pollcallback(envs[0], searchctxof(worker.get()));
  EXPECT_EQ(calls.count, 0);
}

TEST_F(PollHook, ForwardingIsNotNeededInTheseCases) {
  Calls mine, theirs;
  EXPECT_EQ(forwardcallback(&parent, &child), 0);  // the parent has nothing to forward to
  EXPECT_EQ(envs[1]->cbdata, nullptr);
  givecallback(envs[0], &theirs, &parent);
  EXPECT_EQ(forwardcallback(&parent, &parent), 0);  // the same environment
  givecallback(envs[1], &mine, &child);
  // A copy from before the call, to show that the child's own record is left as it was.
  CallbackData before = *envs[1]->cbdata;
  EXPECT_EQ(forwardcallback(&parent, &child), 0);  // the child has its own callback
  EXPECT_EQ(activecallback(envs[1]), countingcb);
  EXPECT_EQ(envs[1]->cbdata->usrdata, before.usrdata);
  EXPECT_EQ(envs[1]->cbdata->wheremask, before.wheremask);
}

TEST_F(PollHook, TheForwarderPollsTheParentAndAlwaysAnswersZero) {
  Calls calls;
  EXPECT_EQ(forwardpoll(nullptr, nullptr, CB_MESSAGE, envs[0]), 0);  // no callback there
  givecallback(envs[0], &calls, &parent);
  // The environment passed as user data is the one polled. CB_MESSAGE is not passed on, and the 5
  // that countingcb returns does not come back.
  EXPECT_EQ(forwardpoll(nullptr, nullptr, CB_MESSAGE, envs[0]), 0);
  EXPECT_EQ(calls.count, 1);
  EXPECT_EQ(calls.where, CB_POLLING);
}

}  // namespace
