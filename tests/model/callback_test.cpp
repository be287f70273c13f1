// Callback registration, the callback record, the invoker and the progress
// queries made from inside a callback.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "barrier/barwork.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/log.h"
#include "model/callback.h"
#include "model/model.h"
#include "model/pdata.h"
#include "nonlinear/nlbarstate.h"
#include "runtime/lock.h"
#include "runtime/malloc.h"
#include "runtime/thread.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

using namespace tvk;

namespace {

// Seconds. The hook takes a plain function pointer, which can't carry state, so the time lives in
// a global that the tests move by hand.
double fakenow = 0;
double fakeclock() { return fakenow; }

// What a host callback saw, and what it does when called.
struct Recorder {
  std::vector<int> wheres;
  std::vector<TVKmodel *> models;
  std::vector<CallbackData *> records;
  // May be left empty, in which case recordcb returns 0, the answer that lets the caller carry on.
  std::function<int(CallbackData *, int)> action;
};

// The call is noted before the action runs, so a nested call appears after the one that caused it.
// The user pointer must be a Recorder, since the cast checks nothing.
int recordcb(TVKmodel *model, void *cbdata, int where, void *usr) {
  auto *r = static_cast<Recorder *>(usr);
  r->wheres.push_back(where);
  r->models.push_back(model);
  r->records.push_back(static_cast<CallbackData *>(cbdata));
  return r->action ? r->action(static_cast<CallbackData *>(cbdata), where) : 0;
}

// Does nothing; it gives tests a second function address to tell apart from recordcb.
int othercb(TVKmodel *, void *, int, void *) { return 0; }

// One environment and one hand-made model on a fake clock. The environment holds plain pointers to
// the model and the recorder, which are members here and so outlive the TVKfreeenv call in
// TearDown.
struct Callbacks : ::testing::Test {
  TVKenv *h = nullptr;
  Env *env = nullptr;
  Model model{};
  ProblemData pd{};
  Recorder rec;

  void SetUp() override {
    fakenow = 1000.0;
    // Set before the environment exists, so the times it and its callback record take come from
    // the fake clock, starting at 1000.
    setwallclockhook(fakeclock);
    ASSERT_EQ(TVKemptyenv(&h), 0);
    env = reinterpret_cast<Env *>(h);
    // The environment is never really started. The state is set by hand because the model calls
    // refuse an environment that is still ENV_CREATED.
    env->state = ENV_STARTED;
    env->LogToConsole = 0;
    makemodel(&model, &pd, env);
  }
  void TearDown() override {
    // The hook belongs to no environment, so it would stay in force for later tests if it were not
    // taken out here.
    setwallclockhook(nullptr);
    TVKfreeenv(h);
  }
  // Fills in the tag that the API checks plus the links the callback code follows. The model
  // borrows both pointers and frees neither. A sense of 1 leaves objective values unflipped; tests
  // that want maximisation set -1 afterwards.
  static void makemodel(Model *m, ProblemData *p, Env *e) {
    m->tag = MODEL_TAG;
    m->self = m;
    m->env = e;
    m->pdata = p;
    p->modelsense = 1;
  }
  TVKmodel *mh() { return reinterpret_cast<TVKmodel *>(&model); }
  // What an optimisation of the model does at its start.
  void activate() { setactivecallback(env, registeredcallback(env)); }
  // Passes no model, data or work, and hands back what the callback returned. Polls are throttled,
  // so a test must move fakenow by more than a millisecond first if it expects a call.
  int poll() { return invokecb(env, nullptr, CB_POLLING, nullptr, 0, nullptr); }
  std::string msg() const { return TVKgeterrormsg(h); }
};

// ---------------------------------------------------------------------------
// Registration

TEST_F(Callbacks, ModelRegistrationChecksTheMask) {
  // Valid flags are the twelve bits of 0xfff. 0x1000 is bit 12, so nothing valid is left after
  // masking and the call is refused.
  EXPECT_EQ(TVKsetcallbackfuncadv(mh(), recordcb, &rec, 0x1000), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(msg(), "Invalid callback 'where' flags");
  // The refusal must come before anything is created, so neither a record nor a registration may
  // be left behind.
  EXPECT_EQ(env->cbdata, nullptr);
  EXPECT_EQ(registeredcallback(env), nullptr);
  // Without a function any mask removes the callback.
  EXPECT_EQ(TVKsetcallbackfuncadv(mh(), nullptr, nullptr, 0x1000), 0);
  // A successful call also clears the text left by the failed one.
  EXPECT_EQ(msg(), "");
  // 0x1010 has bit 12 and bit 4 set. One valid bit is enough for acceptance, and the stray one is
  // dropped: 0x1010 & 0xfff = 0x10.
  EXPECT_EQ(TVKsetcallbackfuncadv(mh(), recordcb, &rec, 0x1010), 0);
  ASSERT_NE(env->cbdata, nullptr);
  EXPECT_EQ(env->cbdata->wheremask, 0x10);
}

TEST_F(Callbacks, ModelCallbackRunsOnlyOnceActivated) {
  ASSERT_EQ(TVKsetcallbackfunc(mh(), recordcb, &rec), 0);
  TVKcallback got = nullptr;
  ASSERT_EQ(TVKgetcallbackfunc(mh(), &got), 0);
  EXPECT_EQ(got, &recordcb);
  // Registration builds the record and remembers the function, but the active slot stays empty
  // until an optimisation copies it over, which activate() imitates.
  EXPECT_EQ(activecallback(env), nullptr);
  CallbackData *cb = env->cbdata;
  ASSERT_NE(cb, nullptr);
  EXPECT_EQ(cb->tag, CBDATA_TAG);
  // The plain setter has no mask argument and asks for every valid where code.
  EXPECT_EQ(cb->wheremask, 0xfff);
  EXPECT_EQ(cb->model, &model);
  EXPECT_EQ(cb->usrdata, &rec);
  EXPECT_EQ(cb->starttime, 1000.0);
  // Values a new record starts with. StoredMipProgressAnswersWithoutSearch reads the same ones
  // back through the queries.
  EXPECT_EQ(cb->nodebound, -1e100);
  EXPECT_EQ(cb->nodestatus, 1);
  EXPECT_EQ(cb->nodeval2, -1);
  EXPECT_EQ(cb->nodeval3, -1);

  // A full second is well past the poll throttle, so the silence below is due to the missing
  // activation and not to timing.
  fakenow += 1;
  EXPECT_EQ(poll(), 0);
  logprintf(env, "not an event yet\n");
  EXPECT_TRUE(rec.wheres.empty());

  activate();
  fakenow += 1;
  EXPECT_EQ(poll(), 0);
  ASSERT_EQ(rec.wheres, std::vector<int>{CB_POLLING});
  EXPECT_EQ(rec.models[0], mh());
  // Activation must not build a second record: the callback receives the one made at registration.
  EXPECT_EQ(rec.records[0], cb);
}

// Passing a null function clears the registered, active and internal callbacks together, yet
// leaves the record in place, so pointers to it stay valid.
TEST_F(Callbacks, RemovingTheCallbackKeepsTheRecord) {
  ASSERT_EQ(TVKsetcallbackfunc(mh(), recordcb, &rec), 0);
  CallbackData *cb = env->cbdata;
  setinternalcallback(env, othercb, &model, nullptr);
  ASSERT_EQ(TVKsetcallbackfunc(mh(), nullptr, nullptr), 0);
  EXPECT_EQ(env->cbdata, cb);
  EXPECT_EQ(registeredcallback(env), nullptr);
  EXPECT_EQ(activecallback(env), nullptr);
  EXPECT_EQ(env->intcallback, nullptr);
  // Starts as a real function, so a null result proves that the query wrote it.
  TVKcallback got = &othercb;
  ASSERT_EQ(TVKgetcallbackfunc(mh(), &got), 0);
  EXPECT_EQ(got, nullptr);
}

// A record is reused on re-registration. Counters, start time, mask and user pointer begin afresh,
// while the solution queue and the parent link belong to the surrounding run and must survive.
TEST_F(Callbacks, ReregistrationResetsCountersButKeepsQueueAndParent) {
  ASSERT_EQ(TVKsetcallbackfuncenv(h, recordcb, &rec), 0);
  CallbackData *cb = env->cbdata;
  CallbackData parent{};
  cb->parent = &parent;
  // Taken from the environment's allocator because the record owns its queue and releases it
  // through that same environment.
  cb->solutions = envalloc<double *>(env, 2);
  cb->solutions[0] = envalloc<double>(env, 3);
  cb->numsolutions = 1;
  cb->solutioncap = 2;
  fakenow += 5;
  // The environment setter makes the callback active at once, so this poll gets through without
  // activate().
  EXPECT_EQ(poll(), 0);
  cb->work = 7e9;
  cb->stored = 1;
  ASSERT_EQ(cb->calls, 1);

  fakenow += 5;
  ASSERT_EQ(TVKsetcallbackfuncenvadv(h, othercb, nullptr, 0x40), 0);
  EXPECT_EQ(env->cbdata, cb);
  EXPECT_EQ(cb->parent, &parent);
  EXPECT_EQ(cb->numsolutions, 1);
  EXPECT_EQ(cb->calls, 0);
  EXPECT_EQ(cb->seconds, 0);
  EXPECT_EQ(cb->work, 0);
  EXPECT_EQ(cb->stored, 0);
  // Two steps of 5 seconds from 1000: the start time is that of the second registration, not of
  // the first.
  EXPECT_EQ(cb->starttime, 1010.0);
  EXPECT_EQ(cb->wheremask, 0x40);
  EXPECT_EQ(cb->usrdata, nullptr);
  // The parent is a local object, so the link is cut before it goes out of scope; the record lives
  // on until TearDown.
  cb->parent = nullptr;
}

TEST_F(Callbacks, ModelChecksComeFirst) {
  // The state is checked before a record is made, which is why cbdata is still null after the
  // refusal.
  env->state = ENV_CREATED;
  EXPECT_EQ(TVKsetcallbackfunc(mh(), recordcb, &rec), TVK_ERROR_ENV_NOT_STARTED);
  EXPECT_EQ(env->cbdata, nullptr);
  // Resets the error text, so the message read next can only come from the next call.
  seterrortext(env, 0);
  TVKcallback got;
  EXPECT_EQ(TVKgetcallbackfunc(mh(), &got), TVK_ERROR_ENV_NOT_STARTED);
  EXPECT_EQ(msg(), "Unable to query callback function");
  seterrortext(env, 0);
  EXPECT_EQ(TVKsetlogcallbackfunc(mh(), nullptr, nullptr), TVK_ERROR_ENV_NOT_STARTED);
  EXPECT_EQ(msg(), "Unable to set log callback");
  env->state = ENV_STARTED;
  // The same message as above comes with a different code: the text names the operation that
  // failed and the code gives the reason.
  EXPECT_EQ(TVKgetcallbackfunc(mh(), nullptr), TVK_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(msg(), "Unable to query callback function");
  EXPECT_EQ(TVKsetcallbackfunc(nullptr, recordcb, &rec), TVK_ERROR_NULL_ARGUMENT);
  // A model without MODEL_TAG is reported as an invalid argument, unlike a null pointer, which is
  // a null argument.
  Model bad{};
  EXPECT_EQ(TVKsetcallbackfunc(reinterpret_cast<TVKmodel *>(&bad), recordcb, &rec), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(TVKgetcallbackfunc(reinterpret_cast<TVKmodel *>(&bad), &got), TVK_ERROR_INVALID_ARGUMENT);
}

TEST_F(Callbacks, ModelLogCallbackGoesToTheModelsEnvironment) {
  // Captures nothing, so it converts to a function pointer, and the conversion gives the same
  // address when it is compared below.
  auto logfn = [](char *, void *) { return 0; };
  int data = 0;
  ASSERT_EQ(TVKsetlogcallbackfunc(mh(), logfn, &data), 0);
  TVKlogcallback got = nullptr;
  void *gotdata = nullptr;
  ASSERT_EQ(TVKgetlogcallbackfuncenv(h, &got, &gotdata), 0);
  EXPECT_EQ(got, static_cast<TVKlogcallback>(logfn));
  EXPECT_EQ(gotdata, &data);
}

// A model derived from the user's, such as a presolved copy, reports under the user's model and
// takes over the clock and work of that record, so run time and work don't fall back to zero
// midway.
TEST_F(Callbacks, DerivedModelsReportOnTheUserModel) {
  // The user's model has its own environment whose record already runs.
  TVKenv *uh = nullptr;
  ASSERT_EQ(TVKemptyenv(&uh), 0);
  Env *uenv = reinterpret_cast<Env *>(uh);
  Model user{};
  ProblemData upd{};
  makemodel(&user, &upd, uenv);
  // The user's record is installed at 1000 and the derived one at 1020, so the start time expected
  // below can only have been taken over.
  ASSERT_EQ(installcb(uenv, &user, othercb, nullptr, nullptr, 0, 0xfff), 0);
  uenv->cbdata->work = 3e9;
  uenv->cbdata->lastsyncwork = 2e9;

  fakenow += 20;
  model.usermodel = &user;  // a presolved copy, say
  ASSERT_EQ(installcb(env, &model, recordcb, nullptr, &rec, 0, 0xfff), 0);
  CallbackData *cb = env->cbdata;
  EXPECT_EQ(cb->model, &user);
  EXPECT_EQ(cb->starttime, 1000.0);
  EXPECT_EQ(cb->lastcalltime, 1000.0);
  EXPECT_EQ(cb->work, 3e9);
  EXPECT_EQ(cb->lastsyncwork, 2e9);
  TVKfreeenv(uh);
  // The user model is a local and its environment is already freed, so the record must not keep
  // pointing at it until TearDown.
  cb->model = nullptr;
}

TEST_F(Callbacks, SetEnvCallbackInstallsAndClears) {
  // Needs no activate(): this route fills the active slot directly. 4095 is 0xfff, every where
  // code.
  ASSERT_EQ(setenvcallback(env, nullptr, recordcb, nullptr, &rec, nullptr, 4095), 0);
  EXPECT_EQ(activecallback(env), &recordcb);
  fakenow += 1;
  poll();
  EXPECT_EQ(rec.wheres.size(), 1u);
  ASSERT_EQ(setenvcallback(env, nullptr, nullptr, nullptr, nullptr, nullptr, 0), 0);
  EXPECT_EQ(activecallback(env), nullptr);
  // Moves past the throttle again, so the unchanged count shows that the callback is gone and not
  // merely delayed.
  fakenow += 1;
  poll();
  EXPECT_EQ(rec.wheres.size(), 1u);
}

// ---------------------------------------------------------------------------
// The in-callback state

TEST_F(Callbacks, HostSettersAreRefusedInsideAModelCallback) {
  ASSERT_EQ(TVKsetcallbackfunc(mh(), recordcb, &rec), 0);
  activate();
  // Set to -1 so that a callback that never ran can't pass for one that saw the expected values.
  int inside = -1, rc = -1;
  std::string text;
  rec.action = [&](CallbackData *, int) {
    // Results are collected here and checked after the poll, because the mark on the model lasts
    // only for the duration of the call.
    inside = incallback(env);
    rc = TVKsetintparam(h, "Threads", 2);
    text = msg();
    return 0;
  };
  fakenow += 1;
  ASSERT_EQ(poll(), 0);
  EXPECT_EQ(inside, 1);
  EXPECT_EQ(rc, TVK_ERROR_CALLBACK);
  EXPECT_EQ(text, "Method cannot be called within a callback");
  EXPECT_EQ(model.incallback, 0);
  EXPECT_EQ(incallback(env), 0);
  // The same call succeeds once the callback has returned, so the refusal hangs on the mark and
  // not on the parameter or its value.
  EXPECT_EQ(TVKsetintparam(h, "Threads", 2), 0);
  EXPECT_EQ(env->Threads, 2);
}

TEST_F(Callbacks, InternalCallbackMarksItsModel) {
  // No active callback: polls go to the library's own callback.
  ASSERT_EQ(installcb(env, &model, recordcb, nullptr, &rec, 0, 0xfff), 0);
  setactivecallback(env, nullptr);
  // A marker value: the record must show the internal call's where during the call and this one
  // again afterwards.
  env->cbdata->where = CB_MIP;
  struct Seen {
    int rc = -1, where = -1, flag = -1;
    // Starts non-null, so the null seen later shows that an internal callback is handed no record.
    void *cbdata = &rc;
    Env *env;
    TVKenv *h;
  } seen;
  seen.env = env;
  seen.h = h;
  // Must convert to a function pointer and so can't capture. The environment and its handle reach
  // it through the user pointer instead.
  UserCallback intcb = [](TVKmodel *m, void *cbdata, int where, void *usr) {
    auto *s = static_cast<Seen *>(usr);
    s->cbdata = cbdata;
    // Packs two values into one: the record's where in the units and the argument's in the tens. A
    // result of 0 means both were the polling code.
    s->where = s->env->cbdata->where + 10 * where;
    s->flag = reinterpret_cast<Model *>(m)->incallback;
    s->rc = TVKsetdblparam(s->h, "TimeLimit", 5);
    return 0;
  };
  setinternalcallback(env, intcb, &model, &seen);
  EXPECT_EQ(poll(), 0);
  EXPECT_TRUE(rec.wheres.empty());
  EXPECT_EQ(seen.cbdata, nullptr);
  EXPECT_EQ(seen.where, 0);
  EXPECT_EQ(seen.flag, 1);
  EXPECT_EQ(seen.rc, TVK_ERROR_CALLBACK);
  EXPECT_EQ(env->cbdata->where, CB_MIP);
  EXPECT_EQ(model.incallback, 0);
}

// A callback set on the environment has no host model to mark as being in a callback, so parameter
// changes from inside it go through.
TEST_F(Callbacks, EnvironmentCallbackLeavesSettersAlone) {
  ASSERT_EQ(TVKsetcallbackfuncenv(h, recordcb, &rec), 0);
  int rc = -1;
  rec.action = [&](CallbackData *, int) {
    rc = TVKsetintparam(h, "Threads", 3);
    return 0;
  };
  fakenow += 1;
  poll();
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(env->Threads, 3);
}

// ---------------------------------------------------------------------------
// Invocation

TEST_F(Callbacks, MessageEventForEveryLogLine) {
  ASSERT_EQ(TVKsetcallbackfuncenv(h, recordcb, &rec), 0);
  std::vector<std::string> texts;
  std::vector<int> codes;
  // Three queries per event, so codes grows by three: the text is available, while the run time
  // needs a host model and the MIP value belongs to another where code.
  rec.action = [&](CallbackData *cb, int where) {
    char *line = nullptr;
    codes.push_back(TVKcbget(cb, where, TVK_CB_MSG_STRING, &line));
    texts.emplace_back(line ? line : "(null)");
    double t;
    codes.push_back(TVKcbget(cb, where, TVK_CB_RUNTIME, &t));  // no host model
    codes.push_back(TVKcbget(cb, where, TVK_CB_MIP_OBJBST, &t));
    return 1;  // ignored by the log routine
  };
  // One event per finished line, not per print. The tail "second " has no newline and is held back
  // until the next print completes it.
  logprintf(env, "first line\nsecond ");
  logprintf(env, "line\n");
  EXPECT_EQ(texts, (std::vector<std::string>{"first line\n", "second line\n"}));
  EXPECT_EQ(rec.wheres, (std::vector<int>{CB_MESSAGE, CB_MESSAGE}));
  // The callback was set on the environment, so there is no model to pass.
  EXPECT_EQ(rec.models, (std::vector<TVKmodel *>{nullptr, nullptr}));
  EXPECT_EQ(codes, (std::vector<int>{0, 10011, 10011, 0, 10011, 10011}));
  EXPECT_EQ(env->cbdata->calls, 2);
  EXPECT_EQ(env->cbdata->where, CB_MESSAGE);
  // A message call moves the last call time, so a poll right after it waits.
  EXPECT_EQ(poll(), 0);
  EXPECT_EQ(rec.wheres.size(), 2u);
}

TEST_F(Callbacks, MessageEventsFollowTheMask) {
  // The mask has one bit per where code, at the position of the code's value.
  ASSERT_EQ(TVKsetcallbackfuncenvadv(h, recordcb, &rec, 1 << CB_POLLING), 0);
  logprintf(env, "no event\n");
  EXPECT_TRUE(rec.wheres.empty());
  ASSERT_EQ(TVKsetcallbackfuncenvadv(h, recordcb, &rec, 1 << CB_MESSAGE), 0);
  logprintf(env, "event\n");
  EXPECT_EQ(rec.wheres, std::vector<int>{CB_MESSAGE});
  fakenow += 1;
  poll();
  // A second has passed, so the throttle would allow this poll; the mask is what stops it.
  EXPECT_EQ(rec.wheres.size(), 1u);
}

TEST_F(Callbacks, MessageWithAHostModelIsDispatched) {
  ASSERT_EQ(TVKsetcallbackfunc(mh(), recordcb, &rec), 0);
  activate();
  int flag = -1;
  std::string line;
  rec.action = [&](CallbackData *cb, int) {
    flag = model.incallback;
    char *p = nullptr;
    // Copied into a string during the callback, so nothing depends on the record's pointer after
    // the call.
    if (TVKcbget(cb, CB_MESSAGE, TVK_CB_MSG_STRING, &p) == 0) line = p;
    return 0;
  };
  logprintf(env, "during a solve\n");
  EXPECT_EQ(rec.models, std::vector<TVKmodel *>{mh()});
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(line, "during a solve\n");
}

TEST_F(Callbacks, PollsAreThrottledToOneMillisecond) {
  ASSERT_EQ(TVKsetcallbackfuncenv(h, recordcb, &rec), 0);
  // Installation counts as the last call.
  fakenow = 1000.0005;
  poll();
  EXPECT_EQ(rec.wheres.size(), 0u);
  // 2 ms after installation, so it runs and becomes the new reference time.
  fakenow = 1000.002;
  poll();
  EXPECT_EQ(rec.wheres.size(), 1u);
  fakenow = 1000.0025;  // 0.5 ms later
  poll();
  EXPECT_EQ(rec.wheres.size(), 1u);
  // 1.01 ms after the call at 1000.002. The extra hundredth keeps the test clear of rounding at
  // exactly one millisecond.
  fakenow = 1000.00301;
  poll();
  EXPECT_EQ(rec.wheres.size(), 2u);
  // Other where codes are not throttled.
  invokecb(env, nullptr, CB_SIMPLEX, nullptr, 0, nullptr);
  invokecb(env, nullptr, CB_SIMPLEX, nullptr, 0, nullptr);
  EXPECT_EQ(rec.wheres, (std::vector<int>{CB_POLLING, CB_POLLING, CB_SIMPLEX, CB_SIMPLEX}));
}

TEST_F(Callbacks, CallsAndTimeAreCountedForHostCallbacksOnly) {
  ASSERT_EQ(TVKsetcallbackfuncenv(h, recordcb, &rec), 0);
  rec.action = [](CallbackData *, int) {
    // The callback itself moves the clock, so its own duration is what gets measured.
    fakenow += 0.25;
    return 0;
  };
  for (int i = 0; i < 3; i++) invokecb(env, nullptr, CB_BARRIER, nullptr, 0, nullptr);
  EXPECT_EQ(env->cbdata->calls, 3);
  EXPECT_DOUBLE_EQ(env->cbdata->seconds, 0.75);
  // The three calls begin at 1000, 1000.25 and 1000.5. The last call time is when a call began,
  // not when it ended at 1000.75.
  EXPECT_DOUBLE_EQ(env->cbdata->lastcalltime, 1000.5);

  // The argument 1 before the mask marks the callback as not the host's: it still runs, for 3 + 3
  // = 6 calls in all, but adds neither to the count nor to the time.
  ASSERT_EQ(installcb(env, nullptr, recordcb, nullptr, &rec, 1, 0xfff), 0);
  for (int i = 0; i < 3; i++) invokecb(env, nullptr, CB_BARRIER, nullptr, 0, nullptr);
  EXPECT_EQ(rec.wheres.size(), 6u);
  EXPECT_EQ(env->cbdata->calls, 0);
  EXPECT_EQ(env->cbdata->seconds, 0);
}

// A non-zero return is passed up unchanged, for throttled polls as well as other codes. Message
// events differ, since the log routine drops the value.
TEST_F(Callbacks, CallbackErrorsAreReturned) {
  ASSERT_EQ(TVKsetcallbackfuncenv(h, recordcb, &rec), 0);
  rec.action = [](CallbackData *, int) { return 4242; };
  EXPECT_EQ(invokecb(env, nullptr, CB_SIMPLEX, nullptr, 0, nullptr), 4242);
  fakenow += 1;
  EXPECT_EQ(poll(), 4242);
}

TEST_F(Callbacks, MaskSelectsWhereCodes) {
  ASSERT_EQ(TVKsetcallbackfuncenvadv(h, recordcb, &rec, 1 << CB_MIPSOL), 0);
  for (int where : {CB_POLLING, CB_PRESOLVE, CB_SIMPLEX, CB_MIP, CB_BARRIER, CB_IIS}) {
    // Keeps the throttle from hiding a poll that the mask should have stopped.
    fakenow += 1;
    invokecb(env, nullptr, where, nullptr, 0, nullptr);
  }
  EXPECT_TRUE(rec.wheres.empty());
  double x[2] = {1, 2};
  // Solution candidates have their own entry point, which must follow the same mask.
  EXPECT_EQ(invokecbmipsol(env, nullptr, nullptr, x, 1, 0, nullptr), 0);
  EXPECT_EQ(rec.wheres, std::vector<int>{CB_MIPSOL});
}

TEST_F(Callbacks, MipNodeWithoutSearchCallsNothing) {
  ASSERT_EQ(TVKsetcallbackfuncenv(h, recordcb, &rec), 0);
  // Node events need data from a running search. Without it the invoker returns 0, so the lack is
  // not an error to the caller.
  EXPECT_EQ(invokecb(env, nullptr, CB_MIPNODE, nullptr, 0, nullptr), 0);
  EXPECT_TRUE(rec.wheres.empty());
}

TEST_F(Callbacks, NestedCallsRestoreTheOuterCall) {
  ASSERT_EQ(TVKsetcallbackfunc(mh(), recordcb, &rec), 0);
  activate();
  int whereafter = -1, flagafter = -1;
  rec.action = [&](CallbackData *cb, int where) {
    // Needed to end the recursion: logging from the message event too would raise another message
    // event, without end.
    if (where != CB_POLLING) return 0;
    logprintf(env, "from inside\n");  // a message call within the poll
    whereafter = cb->where;
    flagafter = model.incallback;
    return 0;
  };
  fakenow += 1;
  poll();
  EXPECT_EQ(rec.wheres, (std::vector<int>{CB_POLLING, CB_MESSAGE}));
  EXPECT_EQ(whereafter, CB_POLLING);
  // Still 1 after the inner call returns. The inner call must put back the mark it found; clearing
  // it would let setters through for the rest of the outer callback.
  EXPECT_EQ(flagafter, 1);
  EXPECT_EQ(model.incallback, 0);
}

TEST_F(Callbacks, ErrorTextIsClearedForTheCallbackAndPutBack) {
  ASSERT_EQ(TVKsetcallbackfunc(mh(), recordcb, &rec), 0);
  activate();
  std::string inside;
  rec.action = [&](CallbackData *, int) {
    inside = msg();
    // Errors raised inside are dropped when the callback returns 0, so the text from before the
    // call is what the host reads afterwards.
    seterror(env, 10003, 1, "set inside");
    return 0;
  };
  seterror(env, 10005, 1, "earlier error");
  invokecb(env, nullptr, CB_SIMPLEX, nullptr, 0, nullptr);
  EXPECT_EQ(inside, "");
  EXPECT_EQ(msg(), "earlier error");
}

// A child environment gets its own record linked to the parent's. Calls go to the child's record,
// while work climbs the links, so the host's record shows the progress of work done below it.
TEST_F(Callbacks, WorkReachesEveryParentRecord) {
  TVKenv *ch = nullptr;
  ASSERT_EQ(TVKemptyenv(&ch), 0);
  Env *child = reinterpret_cast<Env *>(ch);
  ASSERT_EQ(TVKsetcallbackfuncenvadv(h, recordcb, &rec, 1 << CB_SIMPLEX), 0);
  auto logfn = [](char *, void *) { return 0; };
  env->logcb = logfn;
  ASSERT_EQ(copycallbacks(env, child, &model), 0);
  CallbackData *cb = child->cbdata;
  ASSERT_NE(cb, nullptr);
  EXPECT_EQ(cb->parent, env->cbdata);
  EXPECT_EQ(cb->model, &model);
  EXPECT_EQ(cb->wheremask, 1 << CB_SIMPLEX);
  EXPECT_EQ(cb->usrdata, &rec);
  // The copy is active at once, since the child takes part in an optimisation that is already
  // running.
  EXPECT_EQ(activecallback(child), &recordcb);
  EXPECT_EQ(child->logcb, env->logcb);

  // Passed by address so that null can mean "no work to report".
  double work = 5e9;
  invokecb(child, nullptr, CB_SIMPLEX, nullptr, 0, &work);
  EXPECT_EQ(cb->work, 5e9);
  EXPECT_EQ(env->cbdata->work, 5e9);
  EXPECT_EQ(rec.records, std::vector<CallbackData *>{cb});
  work = 2e9;  // work never falls
  invokecb(child, nullptr, CB_SIMPLEX, nullptr, 0, &work);
  EXPECT_EQ(env->cbdata->work, 5e9);
  // Updating the record directly climbs the links just as an invocation does.
  cbupdatework(cb, 8e9);
  EXPECT_EQ(env->cbdata->work, 8e9);
  // The child's record points into the fixture's environment, so the child goes while that one
  // still exists.
  TVKfreeenv(ch);
}

// With no active callback there is nothing to report to a host, so the child gets no record, just
// the three internal callback fields.
TEST_F(Callbacks, CopyWithoutActiveCallbackHandsOnTheInternalOne) {
  TVKenv *ch = nullptr;
  ASSERT_EQ(TVKemptyenv(&ch), 0);
  Env *child = reinterpret_cast<Env *>(ch);
  int data = 0;
  setinternalcallback(env, othercb, &model, &data);
  ASSERT_EQ(copycallbacks(env, child, nullptr), 0);
  EXPECT_EQ(child->cbdata, nullptr);
  EXPECT_EQ(activecallback(child), nullptr);
  EXPECT_EQ(child->intcallback, env->intcallback);
  EXPECT_EQ(child->intcbmodel, &model);
  EXPECT_EQ(child->intcbdata, &data);
  TVKfreeenv(ch);
}

// On the server side an ordinary call may be followed by a synchronisation call with a negative
// where. It falls due when work has grown by the interval, counted in units of 1e9.
TEST_F(Callbacks, ServerSideWorkSynchronisation) {
  ASSERT_EQ(TVKsetcallbackfunc(mh(), recordcb, &rec), 0);
  activate();
  model.remote = -1;
  env->TORV_PAR_CSSYNCWORKINTERVAL = 1.0;
  // After a reset the next synchronisation counts as the first and carries CB_WORKSYNC_FIRST.
  resetcbworksync(env);
  double work = 1e9;
  invokecb(env, nullptr, CB_PRESOLVE, nullptr, 0, &work);
  EXPECT_EQ(rec.wheres, (std::vector<int>{CB_PRESOLVE, CB_WORKSYNC_FIRST}));
  work = 1.5e9;  // half a unit since the last synchronisation
  invokecb(env, nullptr, CB_PRESOLVE, nullptr, 0, &work);
  EXPECT_EQ(rec.wheres.size(), 3u);
  // 2.6e9 - 1e9 is 1.6 units since the last synchronisation, more than the interval of 1, so a
  // second one follows, now with the ordinary code.
  work = 2.6e9;
  invokecb(env, nullptr, CB_PRESOLVE, nullptr, 0, &work);
  EXPECT_EQ(rec.wheres, (std::vector<int>{1, -924, 1, 1, -923}));
  EXPECT_EQ(env->cbdata->lastsyncwork, 2.6e9);
  // Messages and IIS calls never synchronise.
  fakenow += 1;
  // 6.4 units past the last synchronisation, so one would be due; the single new entry shows that
  // the IIS call leaves it out.
  work = 9e9;
  CbIisProgress iis{};
  invokecb(env, nullptr, CB_IIS, &iis, 0, &work);
  EXPECT_EQ(rec.wheres.size(), 6u);
  // A failing synchronisation clears the restart request.
  env->TORV_PAR_TRIGGERRESTART = 1;
  // Fails for negative codes alone, so the 7 returned below must come from the synchronisation and
  // not from the presolve call before it.
  rec.action = [](CallbackData *, int where) { return where < 0 ? 7 : 0; };
  work = 20e9;
  EXPECT_EQ(invokecb(env, nullptr, CB_PRESOLVE, nullptr, 0, &work), 7);
  EXPECT_EQ(env->TORV_PAR_TRIGGERRESTART, 0);
}

TEST_F(Callbacks, RestartParameterOutsideASearch) {
  ASSERT_EQ(TVKsetcallbackfuncenv(h, recordcb, &rec), 0);
  env->TORV_PAR_TRIGGERRESTART = 1;
  fakenow += 1;
  poll();
  logprintf(env, "message\n");
  // Polls and messages leave the request standing. The simplex call after them takes it back, as
  // there is no search to restart.
  EXPECT_EQ(env->TORV_PAR_TRIGGERRESTART, 1);
  invokecb(env, nullptr, CB_SIMPLEX, nullptr, 0, nullptr);
  EXPECT_EQ(env->TORV_PAR_TRIGGERRESTART, 0);
}

TEST_F(Callbacks, SolutionFilesAreAttemptedForAcceptedCandidates) {
  ASSERT_EQ(TVKsetcallbackfuncadv(mh(), recordcb, &rec, 1 << CB_MIPSOL), 0);
  activate();
  // A writable array, because mkdtemp replaces the X characters in place.
  char tmpl[] = "/tmp/tvksolfXXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string dir = tmpl;
  ASSERT_EQ(TVKsetstrparam(h, "SolFiles", (dir + "/inter").c_str()), 0);
  pd.numvars = 2;
  double x[2] = {1, 0}, obj[2] = {3, 5};
  char a[] = "a", b[] = "b";
  char *names[2] = {a, b};
  pd.obj = obj;
  pd.varnames = names;
  // A candidate cut off with lazy constraints is not written.
  rec.action = [](CallbackData *cb, int) {
    // Stands for what adding a lazy constraint does: a non-zero row count means the candidate was
    // rejected.
    cb->rowsadded = 1;
    return 0;
  };
  EXPECT_EQ(invokecbmipsol(env, nullptr, nullptr, x, 1, 0, nullptr), 0);
  EXPECT_EQ(model.solfilecount, 0);
  // An accepted candidate is written with its objective value.
  rec.action = nullptr;
  // The row count set by the previous action must not carry over, or this candidate would be taken
  // as rejected too.
  EXPECT_EQ(invokecbmipsol(env, nullptr, nullptr, x, 1, 0, nullptr), 0) << msg();
  EXPECT_EQ(model.solfilecount, 1);
  // Files are numbered from the count before writing, so the first one is 0 and the counter then
  // stands at 1.
  std::FILE *f = std::fopen((dir + "/inter_0.sol").c_str(), "r");
  ASSERT_NE(f, nullptr);
  char text[256] = "";
  size_t n = std::fread(text, 1, sizeof text - 1, f);
  std::fclose(f);
  // The objective is 3 * 1 + 5 * 0 = 3, followed by one line per variable in model order.
  EXPECT_EQ(std::string(text, n), "# Objective value = 3\na 1\nb 0\n");
  // Both arrays are locals, so the problem data lets go of them before they disappear.
  pd.obj = nullptr;
  pd.varnames = nullptr;
  std::remove((dir + "/inter_0.sol").c_str());
  // Works on a directory only when it is empty, hence after the file.
  std::remove(dir.c_str());
}

// ---------------------------------------------------------------------------
// Queries

TEST_F(Callbacks, QueriesCheckTheirArguments) {
  double v;
  EXPECT_EQ(TVKcbget(nullptr, 0, TVK_CB_RUNTIME, &v), TVK_ERROR_CALLBACK);
  // Has no CBDATA_TAG, so it is refused like a null record before anything else in it is used.
  CallbackData foreign{};
  EXPECT_EQ(TVKcbget(&foreign, 0, TVK_CB_RUNTIME, &v), TVK_ERROR_CALLBACK);
  ASSERT_EQ(TVKsetcallbackfunc(mh(), recordcb, &rec), 0);
  seterror(env, 10005, 1, "stale");
  // The record is valid here, so the missing output pointer gets its own code.
  EXPECT_EQ(TVKcbget(env->cbdata, 0, TVK_CB_RUNTIME, nullptr), TVK_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(msg(), "");  // the host model's error text is cleared
  EXPECT_EQ(cbgetcore(nullptr, TVK_CB_RUNTIME, &v), TVK_ERROR_CALLBACK);
}

TEST_F(Callbacks, RunTimeWorkAndMemoryAnswerEverywhere) {
  ASSERT_EQ(TVKsetcallbackfunc(mh(), recordcb, &rec), 0);
  activate();
  std::vector<double> got;
  rec.action = [&](CallbackData *cb, int where) {
    // These four codes are answered at any where that has a host model, so a barrier call with no
    // barrier data will do.
    for (int what : {TVK_CB_RUNTIME, TVK_CB_WORK, TVK_CB_MEMUSED, TVK_CB_MAXMEMUSED}) {
      double v = -1;
      EXPECT_EQ(TVKcbget(cb, where, what, &v), 0) << what;
      got.push_back(v);
    }
    return 0;
  };
  fakenow += 2.5;
  double work = 4e9;
  invokecb(env, nullptr, CB_BARRIER, nullptr, 0, &work);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_DOUBLE_EQ(got[0], 2.5);
  // Work is kept raw and reported in units of 1e9: 4e9 becomes 4.0. Memory is scaled from bytes in
  // the same way.
  EXPECT_DOUBLE_EQ(got[1], 4.0);
  EXPECT_EQ(got[2], static_cast<double>(env->memused.load()) / 1e9);
  EXPECT_EQ(got[3], static_cast<double>(env->mempeak.load()) / 1e9);
  // A record whose start time was cleared reports nothing yet.
  env->cbdata->starttime = 0;
  got.clear();
  invokecb(env, nullptr, CB_BARRIER, nullptr, 0, &work);
  EXPECT_EQ(got[0], 0);
  EXPECT_EQ(got[1], 0);
}

TEST_F(Callbacks, MipSolQueries) {
  ASSERT_EQ(TVKsetcallbackfunc(mh(), recordcb, &rec), 0);
  activate();
  pd.numvars = 5;
  pd.modelsense = -1;
  pd.numscen = 3;
  double x[5] = {1, 2, 3, 4, 5};
  // One slot more than the model has variables, to catch a write past the end.
  double out[6];
  int flag = -1, thread = -1, scen = -1;
  double bound = 0, callerwork = -1, best = 0;
  std::vector<int> codes;
  rec.action = [&](CallbackData *cb, int where) {
    // Refilled so that stale values can't pass for answers; the last slot must still hold -7
    // afterwards.
    for (double &o : out) o = -7;
    codes.push_back(TVKcbget(cb, where, TVK_CB_MIPSOL_SOL, out));
    codes.push_back(TVKcbget(cb, where, TVK_CB_MIPSOL_FLAG, &flag));
    codes.push_back(TVKcbget(cb, where, TVK_CB_MIPSOL_THREAD, &thread));
    codes.push_back(TVKcbget(cb, where, TVK_CB_MIPSOL_OBJBND, &bound));
    codes.push_back(TVKcbget(cb, where, TVK_CB_MIPSOL_OPENSCENARIOS, &scen));
    codes.push_back(TVKcbget(cb, where, TVK_CB_MIPSOL_WORK, &callerwork));
    codes.push_back(TVKcbget(cb, where, TVK_CB_MIP_OBJBST, &best));    // a MIP code
    codes.push_back(TVKcbget(cb, where, TVK_CB_MIPNODE_REL, out));     // a MIPNODE code
    return 0;
  };
  double work = 123.0;
  ASSERT_EQ(invokecbmipsol(env, nullptr, nullptr, x, 1, 0, &work), 0);
  EXPECT_EQ(codes, (std::vector<int>{0, 0, 0, 0, 0, 0, 10011, 10011}));
  for (int j = 0; j < 5; j++) EXPECT_EQ(out[j], x[j]);
  EXPECT_EQ(out[5], -7);  // exactly NumVars values
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(thread, 1);
  EXPECT_EQ(bound, 1e100);  // -1e100 in the host's (maximisation) sense
  EXPECT_EQ(scen, 3);
  // Handed through as the caller gave it, without the division by 1e9 that TVK_CB_WORK applies.
  EXPECT_EQ(callerwork, 123.0);
}

TEST_F(Callbacks, MipSolWithoutSolutionGivesNoData) {
  // Registered on the environment, so the record has no model whose variables the solution could
  // be mapped onto.
  ASSERT_EQ(TVKsetcallbackfuncenv(h, recordcb, &rec), 0);
  int code = 0;
  rec.action = [&](CallbackData *cb, int where) {
    double out[1];
    code = TVKcbget(cb, where, TVK_CB_MIPSOL_SOL, out);  // no model to map onto
    return 0;
  };
  double x[1] = {1};
  invokecbmipsol(env, nullptr, nullptr, x, 0, 0, nullptr);
  EXPECT_EQ(code, TVK_ERROR_CALLBACK);
}

TEST_F(Callbacks, StoredMipProgressAnswersWithoutSearch) {
  ASSERT_EQ(TVKsetcallbackfunc(mh(), recordcb, &rec), 0);
  activate();
  pd.modelsense = -1;
  pd.numscen = 4;
  CallbackData *cb = env->cbdata;
  std::vector<int> codes;
  std::vector<double> dbl;
  std::vector<int> ints;
  rec.action = [&](CallbackData *c, int where) {
    // Codes are split by output type: these write a double, the next loop's write an int. Ten and
    // seven make the 17 codes expected below.
    for (int what : {3000, 3001, 3002, 3005, 3006, 3501, 3502, 3507, 3504, 3500}) {
      double v = 0;
      codes.push_back(TVKcbget(c, where, what, &v));
      dbl.push_back(v);
    }
    for (int what : {3003, 3004, 3007, 3008, 3503, 3505, 3506}) {
      int v = 0;
      codes.push_back(TVKcbget(c, where, what, &v));
      ints.push_back(v);
    }
    return 0;
  };
  // Without a MIP record or stored progress nothing answers.
  invokecb(env, nullptr, CB_MIP, nullptr, 0, nullptr);
  EXPECT_EQ(codes, std::vector<int>(17, TVK_ERROR_CALLBACK));
  codes.clear();
  dbl.clear();
  ints.clear();

  cb->stored = 1;
  // Filled by position, so the order of the fields matters to the expected lists below.
  cb->progress = CbStoredProgress{10, 4, 3.5, 100, 20, 0.5, 900, 0.25, 6, 11};
  double work = 77;
  invokecb(env, nullptr, CB_MIP, nullptr, 0, &work);
  EXPECT_EQ(codes, std::vector<int>(17, 0));
  // With sense -1 the objective values 10, 4 and 3.5 come back negated, while counts and times
  // keep their sign. -1e100 is the node bound of a new record, and 77 is the caller's work,
  // unscaled.
  EXPECT_EQ(dbl, (std::vector<double>{-10, -4, 100, 20, 900, 0.5, 0.25, -3.5, -1e100, 77}));
  // 6 and 11 are stored progress and 4 is numscen. The last three, 1, -1 and -1, equal the node
  // fields of a new record.
  EXPECT_EQ(ints, (std::vector<int>{6, 11, 4, 1, 1, -1, -1}));
}

TEST_F(Callbacks, IisProgressColumns) {
  ASSERT_EQ(TVKsetcallbackfuncenv(h, recordcb, &rec), 0);
  CbIisProgress iis{1, 2, 3, 4, 5, 6};  // min, bounds min, max, bounds max, guess, bounds guess
  std::vector<int> got;
  rec.action = [&](CallbackData *cb, int where) {
    for (int what = 9001; what <= 9007; what++) {
      int v = -1;
      int rc = TVKcbget(cb, where, what, &v);
      // Error codes are negated so that they can't be mistaken for counts in the same list.
      got.push_back(rc ? -rc : v);
    }
    return 0;
  };
  invokecb(env, nullptr, CB_IIS, &iis, 0, nullptr);
  // Codes 9001 to 9003 read the constraint counts, fields 1, 3 and 5, and 9004 to 9006 the bound
  // counts, 2, 4 and 6. 9007 is past the last valid code.
  EXPECT_EQ(got, (std::vector<int>{1, 3, 5, 2, 4, 6, -10011}));
  got.clear();
  // Without a progress record the same seven codes all fail, and none reads through the null
  // pointer.
  invokecb(env, nullptr, CB_IIS, nullptr, 0, nullptr);
  EXPECT_EQ(got, std::vector<int>(7, -10011));
}

TEST_F(Callbacks, SolverQueriesNeedTheirContext) {
  ASSERT_EQ(TVKsetcallbackfuncenv(h, recordcb, &rec), 0);
  struct Case {
    int where, what, rc;
  };
  std::vector<Case> cases = {
      {CB_PRESOLVE, 1000, 10011},  // no presolve context
      {CB_PRESOLVE, 2000, 10011},  // a simplex code at presolve
      {CB_SIMPLEX, 2001, 10011},   // no current model
      {CB_MIPNODE, 5001, 10011},   // dispatch skipped: never asked
      {CB_BARRIER, 7001, 10011},   // no iterate
      {CB_BARRIER, 7007, 10011},
      {CB_PDHG, 10001, 10011},
      {CB_NLBARRIER, 11003, 10011},
      {CB_MESSAGE, 6006, 10011},
      {CB_POLLING, 6001, 10011},
  };
  for (const Case &c : cases) {
    // Stays -1 if the callback never runs, which is the expected outcome for the node event.
    int rc = -1;
    rec.action = [&](CallbackData *cb, int where) {
      double buf[4];
      rc = TVKcbget(cb, where, c.what, buf);
      return 0;
    };
    // Lets the polling case through the throttle.
    fakenow += 1;
    if (c.where == CB_MESSAGE)
      logprintf(env, "line\n");
    else
      invokecb(env, nullptr, c.where, nullptr, 0, nullptr);
    if (c.where == CB_MIPNODE)
      EXPECT_EQ(rc, -1);
    else
      EXPECT_EQ(rc, c.rc) << c.where << " " << c.what;
  }
}

TEST_F(Callbacks, SolverQueriesGoToTheirSolvers) {
  ASSERT_EQ(TVKsetcallbackfuncenv(h, recordcb, &rec), 0);
  Model cur{};
  struct Case {
    int where, what;
    void *data;
  };
  std::vector<Case> cases = {{CB_MULTIOBJ, 8001, nullptr}};
  for (const Case &c : cases) {
    int rc = -1;
    rec.action = [&](CallbackData *cb, int where) {
      double buf[4];
      rc = TVKcbget(cb, where, c.what, buf);
      return 0;
    };
    // An empty model is enough to get past the check for a current model, so the refusal comes
    // from further in.
    env->cbdata->curmodel = &cur;
    invokecb(env, nullptr, c.where, c.data, 0, nullptr);
    EXPECT_EQ(rc, TVK_ERROR_CALLBACK) << c.where;  // no multi-objective run answers
  }
  // The barrier answers from its iterate record, the where data.
  BarrierWork bw{};
  bw.pobj = 4.5;
  bw.dispsense = 1;
  double pobj = 0;
  rec.action = [&](CallbackData *cb, int where) {
    EXPECT_EQ(TVKcbget(cb, where, 7002, &pobj), 0);
    return 0;
  };
  // The iterate record travels as the where data, so the query reads whatever the solver passed
  // for this one call.
  invokecb(env, nullptr, CB_BARRIER, &bw, 0, nullptr);
  EXPECT_EQ(pobj, 4.5);
  // So does the nonlinear barrier, from its run's state.
  NlBarState st{};
  st.iterations = 7;
  st.dispobj = -2.5;
  int iters = -1;
  double nlobj = 0;
  rec.action = [&](CallbackData *cb, int where) {
    EXPECT_EQ(TVKcbget(cb, where, TVK_CB_NLBAR_ITRCNT, &iters), 0);
    EXPECT_EQ(TVKcbget(cb, where, TVK_CB_NLBAR_OBJVAL, &nlobj), 0);
    return 0;
  };
  invokecb(env, nullptr, CB_NLBARRIER, &st, 0, nullptr);
  EXPECT_EQ(iters, 7);
  EXPECT_EQ(nlobj, -2.5);
  // The simplex answers from the working record of the model being solved,
  // which this one lacks.
  int rc = -1;
  rec.action = [&](CallbackData *cb, int where) {
    double buf[4];
    rc = TVKcbget(cb, where, 2002, buf);
    return 0;
  };
  invokecb(env, nullptr, CB_SIMPLEX, nullptr, 0, nullptr);
  EXPECT_EQ(rc, TVK_ERROR_CALLBACK);
  // The current model is a local and must not stay in the record that TearDown still sees.
  env->cbdata->curmodel = nullptr;
}

TEST_F(Callbacks, ProceedAsksTheModelsEnvironment) {
  EXPECT_EQ(TVKcbproceed(nullptr), TVK_ERROR_CALLBACK);
  ASSERT_EQ(TVKsetcallbackfuncenv(h, recordcb, &rec), 0);
  EXPECT_EQ(TVKcbproceed(env->cbdata), TVK_ERROR_CALLBACK);  // no model
  // Registering on the model puts it into the record, which gives the request an environment to go
  // to.
  ASSERT_EQ(TVKsetcallbackfunc(mh(), recordcb, &rec), 0);
  EXPECT_EQ(TVKcbproceed(env->cbdata), 0);
  EXPECT_EQ(env->proceed, 1);

  // A multi-scenario optimisation works on its own model.
  TVKenv *sh = nullptr;
  ASSERT_EQ(TVKemptyenv(&sh), 0);
  Model scen{};
  ProblemData spd{};
  makemodel(&scen, &spd, reinterpret_cast<Env *>(sh));
  model.scenariomodel = &scen;
  env->proceed = 0;
  EXPECT_EQ(TVKcbproceed(env->cbdata), 0);
  // With a scenario model set, the request goes to that model's environment alone and the host's
  // flag stays at 0.
  EXPECT_EQ(env->proceed, 0);
  EXPECT_EQ(reinterpret_cast<Env *>(sh)->proceed, 1);
  TVKfreeenv(sh);
  // Its environment is already freed, so the call has to stop at the tag. It also shows that a bad
  // scenario model is an error, with no fallback to the host model.
  scen.tag = 0;
  EXPECT_EQ(TVKcbproceed(env->cbdata), TVK_ERROR_CALLBACK);
  model.scenariomodel = nullptr;
}

TEST_F(Callbacks, WhatInfoAgreesWithTheQueries) {
  // Every code the where-4 path answers locally writes the type it reports.
  int type = 0, size = 0;
  ASSERT_EQ(cbwhatinfo(4001, &type, &size), 0);
  EXPECT_EQ(type, 2);
  EXPECT_EQ(size, 1);
  ASSERT_EQ(cbwhatinfo(3503, &type, &size), 0);
  // Type 1 is an int and 2 a double, matching how StoredMipProgressAnswersWithoutSearch reads 3503
  // and 3504. A host sizes its buffer from this, so the two must agree.
  EXPECT_EQ(type, 1);
  ASSERT_EQ(cbwhatinfo(3504, &type, &size), 0);
  EXPECT_EQ(type, 2);
  ASSERT_EQ(cbwhatinfo(4500, &type, &size), 0);
  EXPECT_EQ(type, 1);
}

// ---------------------------------------------------------------------------
// Freeing

struct CountedCallbacks : ::testing::Test {
  Env *env = nullptr;
  void SetUp() override {
    // Builds a bare record without the API, so that the memory booked on it can be compared before
    // and after.
    ASSERT_EQ(envrecordnew(&env, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(newmutex(env, &env->memmutex), 0);
  }
  void TearDown() override { envrecordfree(&env); }
  // Bookings gather per thread before they reach the shared total, so this thread's share is
  // flushed first; otherwise the count read would lag behind.
  int64_t booked() {
    flushmemdelta(env, getthreaddata(env));
    return env->memused.load();
  }
};

TEST_F(CountedCallbacks, FreeingTheRecordReleasesQueuedSolutions) {
  int64_t before = booked();
  ASSERT_EQ(installcb(env, nullptr, othercb, nullptr, nullptr, 0, 0xfff), 0);
  CallbackData *cb = env->cbdata;
  ASSERT_NE(cb->mutex, nullptr);
  cb->solutions = envalloc<double *>(env, 4);
  for (int i = 0; i < 3; i++) cb->solutions[i] = envalloc<double>(env, 100);
  // Must equal the number of filled slots, 3 of 4 here, because freeing goes by this count.
  cb->numsolutions = 3;
  cb->solutioncap = 4;
  // Frees the queued vectors but keeps the pointer array, ready to be filled again from slot 0.
  freecbsolutions(env, cb);
  EXPECT_EQ(cb->numsolutions, 0);
  EXPECT_NE(cb->solutions, nullptr);
  cb->solutions[0] = envalloc<double>(env, 100);
  // Slots 1 and 2 may still hold old pointers; the count of 1 keeps them from being freed a second
  // time.
  cb->numsolutions = 1;
  // Takes the address of the pointer so that it can null it, which makes a repeated call harmless.
  freecbdata(env, &env->cbdata);
  EXPECT_EQ(env->cbdata, nullptr);
  // An exact match: array, remaining vector, mutex and record must all have been given back.
  EXPECT_EQ(booked(), before);
  freecbdata(env, &env->cbdata);  // null is fine
  freecbdata(env, nullptr);
}

TEST_F(CountedCallbacks, NoRecordWhenMemoryIsRefused) {
  // With no memory allowed, the first allocation for the record already fails.
  env->MemLimit = 0;
  EXPECT_EQ(installcb(env, nullptr, othercb, nullptr, nullptr, 0, 0xfff), TVK_ERROR_OUT_OF_MEMORY);
  EXPECT_EQ(env->cbdata, nullptr);
  EXPECT_EQ(hasactivecallback(env), 0);
  // Lets the model check pass, so the call gets as far as the allocation.
  env->state = ENV_STARTED;
  Model m{};
  m.tag = MODEL_TAG;
  m.env = env;
  EXPECT_EQ(TVKsetcallbackfunc(reinterpret_cast<TVKmodel *>(&m), othercb, nullptr), TVK_ERROR_OUT_OF_MEMORY);
  EXPECT_EQ(activecallback(env), nullptr);
  // The function must not be registered without a record, or a later activation would have nothing
  // to pass to it.
  EXPECT_EQ(registeredcallback(env), nullptr);
  // Lifted again before TearDown works on the environment.
  env->MemLimit = 1e100;
}

}  // namespace
