// Worker slots, trial tasks and their queues, and the start of one trial.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "env/env.h"
#include "env/limits.h"
#include "env/log.h"
#include "env/param.h"
#include "env/paramset.h"
#include "model/callback.h"
#include "model/model.h"
#include "runtime/malloc.h"
#include "runtime/thread.h"
#include "runtime/vtime.h"
#include "torvek_c.h"
#include "tune/tune.h"
#include "../quietenv.h"

namespace {

using tvk::TrialTask;
using tvk::TuneJob;
using tvk::TuneState;

// The tasks of this fixture belong to no tuning state: make passes null for it, which is enough
// here because the queue, assign and reset tests look only at the task's own fields.
class TuneTasks : public tvktest::QuietInternalEnv {
 protected:
  TrialTask *make() {
    TrialTask *t = nullptr;
    EXPECT_EQ(tvk::newtrialtask(env, nullptr, nullptr, &t), 0);
    return t;
  }
  // The flush has to come before the read, so that the shared counter includes what this thread
  // allocated or freed since its last flush. Two readings can then be compared exactly.
  int64_t used() {
    tvk::flushmemdelta(env, tvk::getthreaddata(env));
    return env->master->memused.load();
  }
};

// The queue links tasks through their own next field, so a task can sit in one queue at a time.
// Here a is popped, then pushed again behind c, which works only if the pop cleared its link.
TEST_F(TuneTasks, QueueIsFirstInFirstOutAndForgetsItsLastWhenEmptied) {
  tvk::TaskQueue q{};
  EXPECT_TRUE(tvk::taskqueueempty(&q));
  EXPECT_EQ(tvk::poptask(&q), nullptr);
  TrialTask *a = make(), *b = make(), *c = make();
  tvk::pushtask(&q, a);
  tvk::pushtask(&q, b);
  EXPECT_FALSE(tvk::taskqueueempty(&q));
  EXPECT_EQ(tvk::poptask(&q), a);
  EXPECT_EQ(a->next, nullptr);  // a popped task carries no link into the queue
  EXPECT_EQ(tvk::poptask(&q), b);
  EXPECT_TRUE(tvk::taskqueueempty(&q));
  EXPECT_EQ(q.last, nullptr);
  // A push after the queue ran dry must not append behind the stale last.
  tvk::pushtask(&q, c);
  tvk::pushtask(&q, a);
  EXPECT_EQ(q.first, c);
  EXPECT_EQ(q.last, a);
  EXPECT_EQ(tvk::poptask(&q), c);
  EXPECT_EQ(tvk::poptask(&q), a);
  // Popping hands a task back to the caller, and the queue is empty by now, so each of the three
  // is freed by hand.
  tvk::freetrialtask(env, &b);
  EXPECT_EQ(b, nullptr);
  tvk::freetrialtask(env, &b);  // a cleared pointer is ignored
  tvk::freetrialtask(env, &a);
  tvk::freetrialtask(env, &c);
}

// The counter is read before the first task exists. Equal readings at the end therefore show that
// tasks, log buffers and log text were all given back, not just unlinked.
TEST_F(TuneTasks, ClearingAQueueFreesEveryTask) {
  int64_t before = used();
  tvk::TaskQueue q{};
  for (int i = 0; i < 3; i++) tvk::pushtask(&q, make());
  // Text in one log makes that task own more than its bare allocation, so clearing the queue has
  // to release the text as well.
  ASSERT_EQ(appendlogbuffer(q.first->log, "kept text\n"), 0);
  EXPECT_GT(used(), before);
  tvk::cleartaskqueue(env, &q);
  EXPECT_TRUE(tvk::taskqueueempty(&q));
  EXPECT_EQ(q.last, nullptr);
  EXPECT_EQ(used(), before);
}

TEST_F(TuneTasks, AssignAndResetFillAndEmptyATask) {
  TrialTask *t = make();
  EXPECT_EQ(t->model, -1);
  EXPECT_EQ(t->trial, -1);
  EXPECT_EQ(t->setid, -1);
  ASSERT_NE(t->log, nullptr);
  tvk::TrialResults block{};
  // Model 2, trial 1 and set 5 are all different, so arguments stored in the wrong field would
  // show up in the checks below.
  tvk::assigntask(t, 2, 1, 5, &block);
  EXPECT_EQ(t->model, 2);
  EXPECT_EQ(t->trial, 1);
  EXPECT_EQ(t->setid, 5);
  EXPECT_EQ(t->block, &block);
  // Both flags are raised by hand to give the reset something to clear.
  t->stopped = t->echo = 1;
  ASSERT_EQ(appendlogbuffer(t->log, "Solving model x\n"), 0);
  tvk::resettrialtask(t);
  EXPECT_EQ(t->model, -1);
  EXPECT_EQ(t->trial, -1);
  EXPECT_EQ(t->setid, -1);
  EXPECT_EQ(t->block, nullptr);
  EXPECT_EQ(t->stopped, 0);
  EXPECT_EQ(t->echo, 0);
  // The log object itself survives the reset and only its length returns to 0, so the same task
  // can take another trial.
  EXPECT_EQ(t->log->length, 0);
  EXPECT_EQ(t->env, env);  // the owner stays
  tvk::freetrialtask(env, &t);
}

// A state with the counts the growth routines read.
class TuneGrowth : public tvktest::QuietInternalEnv {
 protected:
  TuneState st{};
  // Tasks, result blocks, slots and finally the slot array are freed while the environment still
  // exists, since each call needs it; the base class therefore tears down last. When a test never
  // grew the slots, jobcap is 0 and the loop does not touch the null array.
  void TearDown() override {
    tvk::cleartaskqueue(env, &st.freetasks);
    tvk::clearresultpool(env, &st.pool);
    for (int i = 0; i < st.jobcap; i++) {
      tvk::envfree(env, st.jobs[i]->models);
      tvk::envfree(env, st.jobs[i]);
    }
    tvk::envfree(env, st.jobs);
    tvktest::QuietInternalEnv::TearDown();
  }
  // Walks the links instead of trusting numtasks, so that a test can compare the recorded count
  // with what is really queued.
  int queued() {
    int n = 0;
    for (TrialTask *t = st.freetasks.first; t; t = t->next) n++;
    return n;
  }
  int pooled() {
    int n = 0;
    for (tvk::TrialResults *b = st.pool; b; b = b->next) n++;
    return n;
  }
};

// The target is models × trials + (slots - 1). With 2 models, 3 trials and one slot that is 6
// tasks; with three slots it is 6 + 2 = 8, so the last growth adds just two.
TEST_F(TuneGrowth, TasksCoverEveryRunOfASetPlusOnePerFurtherSlot) {
  st.modelcount = 2;
  st.trials = 3;
  st.numjobs = 1;
  ASSERT_EQ(tvk::growtasks(env, &st), 0);
  EXPECT_EQ(st.numtasks, 6);
  EXPECT_EQ(queued(), 6);
  ASSERT_EQ(tvk::growtasks(env, &st), 0);  // nothing missing: nothing added
  EXPECT_EQ(queued(), 6);
  st.numjobs = 3;
  ASSERT_EQ(tvk::growtasks(env, &st), 0);
  EXPECT_EQ(st.numtasks, 8);
  EXPECT_EQ(queued(), 8);
  for (TrialTask *t = st.freetasks.first; t; t = t->next) {
    EXPECT_EQ(t->timecap, nullptr);  // local trials are never capped
    EXPECT_EQ(t->state, &st);
  }
}

// One model with 2 trials needs 2 tasks for one slot and 3 for two slots, so the second growth
// adds a single task, created under the changed parameter.
TEST_F(TuneGrowth, DistributedTasksAreCappedByTheBestSetUnlessRunsMustComplete) {
  st.modelcount = 1;
  st.trials = 2;
  st.numjobs = 1;
  st.distributed = 1;
  ASSERT_EQ(tvk::growtasks(env, &st), 0);
  ASSERT_EQ(queued(), 2);
  // The cap is a pointer into the state and not a copied number, so a task sees a later change of
  // the best set's longest time. It also means that the state must outlive its tasks.
  EXPECT_EQ(st.freetasks.first->timecap, &st.bestlongest);
  ASSERT_EQ(TVKsetintparam(h, "TORV_PAR_TUNECOMPLETE", 1), 0);
  st.numjobs = 2;
  ASSERT_EQ(tvk::growtasks(env, &st), 0);
  ASSERT_EQ(queued(), 3);
  // New tasks go to the end of the queue, so last is the one made after runs were required to
  // complete.
  EXPECT_EQ(st.freetasks.last->timecap, nullptr);
}

// There is one block per slot, and each block has room for every run of a set: 2 models × 3 trials
// = 6. Calling again with the same slot count adds nothing.
TEST_F(TuneGrowth, ResultBlocksFollowTheSlotsInUse) {
  st.modelcount = 2;
  st.trials = 3;
  st.numjobs = 2;
  ASSERT_EQ(tvk::growresultblocks(env, &st), 0);
  EXPECT_EQ(st.numblocks, 2);
  ASSERT_EQ(pooled(), 2);
  for (tvk::TrialResults *b = st.pool; b; b = b->next) EXPECT_EQ(b->runcount, 6);
  ASSERT_EQ(tvk::growresultblocks(env, &st), 0);
  EXPECT_EQ(pooled(), 2);
  st.numjobs = 3;
  ASSERT_EQ(tvk::growresultblocks(env, &st), 0);
  EXPECT_EQ(pooled(), 3);
}

// A distributed call adds up to models × trials slots, limited by the permanent plus the dynamic
// workers. With one permanent and five dynamic workers the limit is 6: the first call gives 4, the
// second would give 8 and stops at 6, and the third changes nothing. A dynamic count of -1 lifts
// the limit.
TEST_F(TuneGrowth, SlotCountsByMode) {
  struct Case {
    int distributed, tunejobs, dynamicjobs;
    std::vector<int> after;  // slot count after each call
  };
  // 2 models × 2 trials: a distributed call may add 4 slots.
  const Case cases[] = {
      {0, 0, 0, {1, 1}},       // one local slot, whatever is asked again
      {1, 2, 0, {2, 2}},       // two permanent workers, none dynamic
      {1, 1, 5, {4, 6, 6}},    // capped at permanent + dynamic
      {1, 3, -1, {4, 8, 12}},  // unlimited dynamic workers
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "distributed " << c.distributed << " jobs " << c.tunejobs << " dynamic "
                                    << c.dynamicjobs);
    // A fresh state for each case makes the slot count start from 0. It is not the fixture's st,
    // so TearDown does not know its slots and they are freed at the end of the loop body.
    TuneState s{};
    s.modelcount = 2;
    s.trials = 2;
    s.distributed = c.distributed;
    ASSERT_EQ(TVKsetintparam(h, "TuneJobs", c.tunejobs), 0);
    ASSERT_EQ(TVKsetintparam(h, "TuneDynamicJobs", c.dynamicjobs), 0);
    for (int want : c.after) {
      ASSERT_EQ(tvk::growjobs(env, &s), 0);
      EXPECT_EQ(s.jobcap, want);
    }
    // A new slot knows its index and has one null model pointer per tuned model, but no
    // environment: that arrives only with setupjob.
    for (int i = 0; i < s.jobcap; i++) {
      EXPECT_EQ(s.jobs[i]->index, i);
      ASSERT_NE(s.jobs[i]->models, nullptr);
      EXPECT_EQ(s.jobs[i]->models[0], nullptr);
      EXPECT_EQ(s.jobs[i]->models[1], nullptr);
      EXPECT_EQ(s.jobs[i]->env, nullptr);
      tvk::envfree(env, s.jobs[i]->models);
      tvk::envfree(env, s.jobs[i]);
    }
    tvk::envfree(env, s.jobs);
  }
}

class TuneSetup : public tvktest::QuietInternalEnv {};

TEST_F(TuneSetup, WorkerReturnsToDefaultsExceptHostAndRunSettings) {
  // Host settings on the tuning environment reach the worker by the copy.
  ASSERT_EQ(TVKsetintparam(h, "Cuts", 2), 0);
  ASSERT_EQ(TVKsetdblparam(h, "WorkLimit", 500), 0);
  tvk::Env *w = nullptr;
  // The copy is made after the host settings and before the worker's own values, which is what
  // lets the checks below tell the two kinds apart.
  ASSERT_EQ(tvk::cloneenv(env, &w, nullptr, 0), 0);
  // Values the worker holds of its own: tunable ones return to their
  // default, run settings and tuning parameters stay.
  ASSERT_EQ(tvk::setintparamenv(w, "Presolve", 2, 1, 0), 0);
  // The double setter takes the value as its last argument, while the integer setter takes it
  // right after the name.
  ASSERT_EQ(tvk::setdblparamenv(w, "Heuristics", 1, 0, 0.5), 0);
  ASSERT_EQ(tvk::setintparamenv(w, "Seed", 9, 1, 0), 0);
  ASSERT_EQ(tvk::setdblparamenv(w, "TimeLimit", 1, 0, 30), 0);
  ASSERT_EQ(tvk::setintparamenv(w, "TuneOutput", 3, 1, 0), 0);
  ASSERT_EQ(tvk::setintparamenv(w, "ConcurrentJobs", 4, 1, 0), 0);
  ASSERT_EQ(tvk::setintparamenv(w, "DistributedMIPJobs", 2, 1, 0), 0);
  TuneJob job{};
  // An error left over from an earlier use of the slot must not survive the setup.
  job.error = 10022;
  double before = tvk::getwalltime();
  ASSERT_EQ(tvk::setupjob(env, &job, w, 64), 0);
  EXPECT_EQ(job.env, w);
  EXPECT_EQ(job.error, 0);
  EXPECT_EQ(job.active, 1);
  EXPECT_EQ(job.started, 0);
  EXPECT_EQ(job.lifetime, 64);
  EXPECT_GE(job.starttime, before);
  EXPECT_EQ(w->Presolve, -1);
  EXPECT_EQ(w->Heuristics, 0.05);
  // Cuts keeps 2 because the tuning environment itself holds that value, whereas Presolve and
  // Heuristics were changed on the worker alone and fall back.
  EXPECT_EQ(w->Cuts, 2);
  EXPECT_EQ(w->WorkLimit, 500);
  EXPECT_EQ(w->Seed, 9);
  EXPECT_EQ(w->TimeLimit, 30);
  EXPECT_EQ(w->TuneOutput, 3);
  // Both job counts are cleared although they were set on the worker just like Seed and TimeLimit,
  // which stay.
  EXPECT_EQ(w->ConcurrentJobs, 0);
  EXPECT_EQ(w->DistributedMIPJobs, 0);
  TuneState st{};
  // Releasing empties the slot but does not free it, so a slot on the stack works here.
  tvk::releasejob(&st, &job);
  EXPECT_EQ(job.env, nullptr);
  EXPECT_EQ(job.active, 0);
}

// One tuned model, max x + y with 2x + 2y <= 3 over binaries (optimum 1),
// tuned over Cuts with a candidate set Cuts = 2.
class TuneTrial : public tvktest::QuietInternalEnv {
 protected:
  // The second model has no variables and is never solved. Its environment is where a request to
  // stop the tuning is raised and looked for.
  TVKmodel *model = nullptr, *signal = nullptr;
  TuneState st{};
  tvk::TuneParam param{};
  tvk::TuneParamList list{};
  tvk::ParamSet *set = nullptr;
  tvk::ParamSet *sets[1] = {};
  tvk::Model *models[1] = {};
  char name[8] = "tiny";
  char *names[1] = {name};
  int32_t senses[1] = {-1};
  int32_t order[1] = {0};
  int32_t seeds[1] = {7};
  // Maps a parameter's index in the environment's table to its position in the tuned list, with -1
  // for parameters that are not tuned. Here only Cuts has a position, 0.
  std::vector<int32_t> posmap;
  TuneJob *job = nullptr;
  TrialTask *task = nullptr;

  void SetUp() override {
    tvktest::QuietInternalEnv::SetUp();
    double obj[2] = {1, 1};
    char vtype[2] = {'B', 'B'};
    ASSERT_EQ(TVKnewmodel(h, &model, "tiny", 2, obj, nullptr, nullptr, vtype, nullptr), 0);
    int ind[2] = {0, 1};
    double val[2] = {2, 2};
    // Both variables at 1 would need 4 <= 3, so only one can be 1 and the optimum is 1, while the
    // relaxation reaches 1.5.
    ASSERT_EQ(TVKaddconstr(model, 2, ind, val, '<', 3, nullptr), 0);
    ASSERT_EQ(TVKsetintattr(model, "ModelSense", -1), 0);
    ASSERT_EQ(TVKupdatemodel(model), 0);
    ASSERT_EQ(TVKnewmodel(h, &signal, "signal", 0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);

    int cuts = tvk::findparam(env, "Cuts");
    param.name = const_cast<char *>("Cuts");
    param.type = tvk::PARAM_INT;
    param.lower = -1;
    param.upper = 3;
    param.def = -1;
    param.base = -1;
    param.weight = 1;
    param.entry = cuts;
    list.params = &param;
    list.count = list.capacity = 1;
    posmap.assign(static_cast<size_t>(env->paramindex->count), -1);
    posmap[static_cast<size_t>(cuts)] = 0;
    ASSERT_EQ(tvk::newparamset(env, &set, &list, 1, 1), 0);
    // The value 2 differs from the base value -1, so the set counts one non-default entry. The
    // time cap depends on this, as TimeLimitCapRule shows.
    tvk::setparamsetvalue(set, 0, 2, param.base);
    ASSERT_EQ(set->nondefaults, 1);
    sets[0] = set;

    models[0] = reinterpret_cast<tvk::Model *>(model);
    st.signal = reinterpret_cast<tvk::Model *>(signal);
    st.modelcount = 1;
    st.models = models;
    st.names = names;
    st.senses = senses;
    st.order = order;
    st.tuneclass = tvk::TUNE_MILP;
    st.trials = 1;
    st.trialtimelimit = 3600;
    st.criterion = tvk::TUNECRIT_RUNTIME;
    st.list = &list;
    st.listindex = posmap.data();
    st.sets = sets;
    st.numsets = 1;
    // The longest run of the best set is 8 seconds, from which the expected time limit of 15 in
    // the tests below is derived.
    st.bestlongest = 8;
    st.bestshortest = 1e100;
    st.seeds = seeds;
    st.starttime = tvk::getwalltime();
  }

  // The local slot the way the driver makes it.
  void makeslot() {
    ASSERT_EQ(tvk::growjobs(env, &st), 0);
    job = st.jobs[0];
    tvk::Env *w = nullptr;
    ASSERT_EQ(tvk::cloneenv(env, &w, nullptr, 0), 0);
    w->ClientKind = -1;
    ASSERT_EQ(tvk::setupjob(env, job, w, 2e9), 0);
    ASSERT_EQ(tvk::newtrialtask(env, &st, nullptr, &task), 0);
    tvk::assigntask(task, 0, 0, 0, nullptr);
  }

  // A test that never called makeslot leaves job null, so the slot is skipped. The slot goes
  // before the task because it still points at the task after a trial.
  void TearDown() override {
    if (job) {
      tvk::releasejob(&st, job);
      tvk::envfree(env, job->models);
      tvk::envfree(env, job);
      tvk::envfree(env, st.jobs);
    }
    tvk::freetrialtask(env, &task);
    tvk::freeparamset(env, &set);
    TVKfreemodel(signal);
    TVKfreemodel(model);
    tvktest::QuietInternalEnv::TearDown();
  }

  // The text pointer can be null while nothing has been logged, and building a string from null is
  // undefined, hence the empty string.
  std::string log() const { return task->log->text ? task->log->text : ""; }
  tvk::Model *copy() const { return job->models[0]; }
  // If the query fails, the -1 remains and the caller's comparison fails too.
  int copystatus() const {
    int s = -1;
    EXPECT_EQ(TVKgetintattr(reinterpret_cast<TVKmodel *>(copy()), "Status", &s), 0);
    return s;
  }
};

TEST_F(TuneTrial, CopyRunsWithSeedSetValueAndCappedTimeAndItsLogIsCaptured) {
  ASSERT_EQ(TVKsetintparam(h, "MIPFocus", 1), 0);      // a host setting that is tuned
  ASSERT_EQ(TVKsetdblparam(h, "WorkLimit", 500), 0);  // one that is not
  makeslot();
  // The optimisation runs inside this call, so the status, the objective and the whole log can be
  // checked as soon as it returns.
  ASSERT_EQ(tvk::starttrial(env, &st, job, task, 0), 0);
  EXPECT_EQ(job->error, 0);
  EXPECT_EQ(job->task, task);
  EXPECT_EQ(job->started, 1);
  ASSERT_NE(copy(), nullptr);
  tvk::Env *cenv = copy()->env;
  EXPECT_EQ(cenv->Seed, 7);
  EXPECT_EQ(cenv->Cuts, 2);
  EXPECT_EQ(cenv->MIPFocus, 1);
  // The trial copy is back at the default of 1e100, although setupjob leaves the host's 500 on the
  // worker environment. MIPFocus, in contrast, is carried over to the copy.
  EXPECT_EQ(cenv->WorkLimit, 1e100);
  EXPECT_EQ(cenv->TimeLimit, 15);  // floor(1.25 × 8) + 5
  EXPECT_EQ(cenv->OutputFlag, 0);
  EXPECT_EQ(copystatus(), TVK_OPTIMAL);
  double objval = 0;
  ASSERT_EQ(TVKgetdblattr(reinterpret_cast<TVKmodel *>(copy()), "ObjVal", &objval), 0);
  EXPECT_EQ(objval, 1);

  // Set ids count from 0 but are printed from 1, so set 0 appears as parameter set 1.
  std::string text = log();
  for (const char *line : {"Solving model tiny\n\n", "Parameter set 1\n", "Set parameter Seed to value 7\n",
                           "Set parameter Cuts to value 2\n", "Set parameter MIPFocus to value 1\n",
                           "Set parameter TimeLimit to value 15\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\nin:\n" << text;
  EXPECT_LT(text.find("Solving model tiny"), text.find("Parameter set 1"));
  EXPECT_LT(text.find("Parameter set 1"), text.find("Set parameter Seed"));
  EXPECT_EQ(text.find("WorkLimit"), std::string::npos);
  EXPECT_NE(text.find("Optimize a model"), std::string::npos);  // the solve's own lines
  EXPECT_EQ(text.find("Set parameter OutputFlag"), std::string::npos) << text;
  // The banner lists the non-default settings, OutputFlag 0 among them:
  // every line of the list is kept but that one.
  EXPECT_NE(text.find("Non-default parameters:\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nSeed  7\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("OutputFlag  0"), std::string::npos) << text;

  // Lines about the output switch stay out of the captured log.
  tvk::logprintf(cenv, "OutputFlag changed by the host\n");
  // The second line shows that the filter drops single lines and does not end the capture.
  tvk::logprintf(cenv, "A later line\n");
  text = log();
  EXPECT_EQ(text.find("OutputFlag changed"), std::string::npos);
  EXPECT_NE(text.find("A later line\n"), std::string::npos);
}

TEST_F(TuneTrial, CopyTakesTheStartsAndBranchPrioritiesOfTheTunedModel) {
  double first[2] = {1, 0}, second[2] = {0, 1};
  TVKenv *menv = TVKgetenv(model);
  ASSERT_EQ(TVKsetintattr(model, "NumStart", 2), 0);
  // StartNumber selects which start the following Start write goes to, so it has to be set before
  // each array.
  ASSERT_EQ(TVKsetintparam(menv, "StartNumber", 0), 0);
  ASSERT_EQ(TVKsetdblattrarray(model, "Start", 0, 2, first), 0);
  ASSERT_EQ(TVKsetintparam(menv, "StartNumber", 1), 0);
  ASSERT_EQ(TVKsetdblattrarray(model, "Start", 0, 2, second), 0);
  int prio[2] = {5, -3};
  ASSERT_EQ(TVKsetintattrarray(model, "BranchPriority", 0, 2, prio), 0);
  ASSERT_EQ(TVKupdatemodel(model), 0);
  st.mipstarts = 1;
  makeslot();
  // The last argument is the summary switch. With 1 the trial prints no candidate header to the
  // tuning log and is not echoed there.
  ASSERT_EQ(tvk::starttrial(env, &st, job, task, 1), 0);
  auto *c = reinterpret_cast<TVKmodel *>(copy());
  int n = 0;
  ASSERT_EQ(TVKgetintattr(c, "NumStart", &n), 0);
  ASSERT_EQ(n, 2);
  const double *want[2] = {first, second};
  for (int k = 0; k < 2; k++) {
    ASSERT_EQ(tvk::setintparamenv(copy()->env, "StartNumber", k, 1, 0), 0);
    // No start contains -1, so a value that was never filled in cannot pass for a copied one.
    double got[2] = {-1, -1};
    ASSERT_EQ(TVKgetdblattrarray(c, "Start", 0, 2, got), 0);
    EXPECT_EQ(got[0], want[k][0]) << "start " << k;
    EXPECT_EQ(got[1], want[k][1]) << "start " << k;
  }
  int got[2] = {0, 0};
  ASSERT_EQ(TVKgetintattrarray(c, "BranchPriority", 0, 2, got), 0);
  EXPECT_EQ(got[0], 5);
  EXPECT_EQ(got[1], -3);
}

// Appends each message, so a line delivered in several pieces is still found whole.
int collect(char *msg, void *data) {
  *static_cast<std::string *>(data) += msg;
  return 0;
}

TEST_F(TuneTrial, TuningLogShowsTheCandidateAndEchoesTheTrialByOutputLevel) {
  struct Case {
    int tuneoutput, summary;
    bool candidate, echo;
  };
  const Case cases[] = {
      {1, 0, false, false},
      {2, 0, true, false},
      {3, 0, true, true},
      {3, 1, false, false},  // summary mode prints when the set finishes
  };
  std::string tunelog;
  ASSERT_EQ(TVKsetlogcallbackfuncenv(h, collect, &tunelog), 0);
  ASSERT_EQ(TVKsetintparam(h, "LogToConsole", 0), 0);
  ASSERT_EQ(TVKsetintparam(h, "OutputFlag", 1), 0);
  makeslot();
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "TuneOutput " << c.tuneoutput << " summary " << c.summary);
    ASSERT_EQ(TVKsetintparam(h, "TuneOutput", c.tuneoutput), 0);
    tunelog.clear();
    // The reset empties the captured log, so the search for the solve's header at the end of the
    // loop body concerns this case and not the one before.
    tvk::resettrialtask(task);
    tvk::assigntask(task, 0, 0, 0, nullptr);
    ASSERT_EQ(tvk::starttrial(env, &st, job, task, c.summary), 0);
    // Comparing the outcome of the search with the expected flag checks both directions: the text
    // must be there when wanted and absent when not.
    EXPECT_EQ(tunelog.find("Testing candidate parameter set 1...\n") != std::string::npos, c.candidate) << tunelog;
    EXPECT_EQ(tunelog.find("Solving tiny (Max) with random seed #1 ...\n") != std::string::npos, c.echo);
    EXPECT_EQ(tunelog.find("Optimize a model") != std::string::npos, c.echo);
    EXPECT_EQ(task->echo, c.echo ? 1 : 0);
    // The trial's own log is captured whatever the tuning log shows.
    EXPECT_NE(log().find("Optimize a model"), std::string::npos);
  }
  // Later trials of the set print no candidate header again.
  tunelog.clear();
  ASSERT_EQ(TVKsetintparam(h, "TuneOutput", 2), 0);
  tvk::resettrialtask(task);
  tvk::assigntask(task, 0, 0, 0, nullptr);
  task->trial = 1;
  // Trial index 1 needs a second trial and a second seed in the state. The copy then runs with
  // twoseeds[1], which is 8.
  st.trials = 2;
  int32_t twoseeds[2] = {7, 8};
  st.seeds = twoseeds;
  ASSERT_EQ(tvk::starttrial(env, &st, job, task, 0), 0);
  EXPECT_EQ(tunelog.find("Testing candidate"), std::string::npos) << tunelog;
  EXPECT_EQ(copy()->env->Seed, 8);
  // The callback writes into a string local to this test, so it is removed before that string goes
  // away.
  ASSERT_EQ(TVKsetlogcallbackfuncenv(h, nullptr, nullptr), 0);
}

// The limit is the smallest of the 3600 s trial limit, the remaining tuning time and, where it
// applies, the cap floor(1.25 × longest) + 5. A longest run of 4000 s gives a cap of 5005, so 3600
// wins. The cap applies only to a non-default set measured by run time, when runs need not
// complete.
TEST_F(TuneTrial, TimeLimitCapRule) {
  struct Case {
    const char *what;
    int criterion, complete, nondefault;
    double bestlongest, tunetimelimit, want;
  };
  const Case cases[] = {
      {"capped by the best set", 0, 0, 1, 8, 86400, 15},
      {"no best set yet", 0, 0, 1, 1e100, 86400, 3600},
      {"gap criterion", 1, 0, 1, 8, 86400, 3600},
      {"runs must complete", 0, 1, 1, 8, 86400, 3600},
      {"default set", 0, 0, 0, 8, 86400, 3600},
      {"best set slower than the trial limit", 0, 0, 1, 4000, 86400, 3600},
      {"unlimited tuning time", 0, 0, 1, 8, 1e100, 15},
  };
  makeslot();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    st.criterion = c.criterion;
    st.bestlongest = c.bestlongest;
    ASSERT_EQ(TVKsetintparam(h, "TORV_PAR_TUNECOMPLETE", c.complete), 0);
    ASSERT_EQ(TVKsetdblparam(h, "TuneTimeLimit", c.tunetimelimit), 0);
    // Writing -1, the base value, turns the candidate into the default set, which runs without the
    // cap.
    tvk::setparamsetvalue(set, 0, c.nondefault ? 2 : -1, param.base);
    ASSERT_EQ(tvk::starttrial(env, &st, job, task, 1), 0);
    EXPECT_EQ(copy()->env->TimeLimit, c.want);
    tvk::resettrialtask(task);
    tvk::assigntask(task, 0, 0, 0, nullptr);
  }
  // The remaining tuning time caps too: 10 s of tuning of which about
  // 4 s have gone.
  st.criterion = 0;
  st.bestlongest = 8;
  ASSERT_EQ(TVKsetintparam(h, "TORV_PAR_TUNECOMPLETE", 0), 0);
  ASSERT_EQ(TVKsetdblparam(h, "TuneTimeLimit", 10), 0);
  tvk::setparamsetvalue(set, 0, 2, param.base);
  // Moving the start into the past avoids a real wait. About 10 - 4 = 6 s remain, less than the
  // cap of 15, and the checks leave up to a second for the time spent before the limit is
  // computed.
  st.starttime = tvk::getwalltime() - 4;
  ASSERT_EQ(tvk::starttrial(env, &st, job, task, 1), 0);
  EXPECT_LE(copy()->env->TimeLimit, 6);
  EXPECT_GT(copy()->env->TimeLimit, 5);
  // and never below 0.
  st.starttime = tvk::getwalltime() - 20;
  ASSERT_EQ(tvk::starttrial(env, &st, job, task, 1), 0);
  EXPECT_EQ(copy()->env->TimeLimit, 0);
}

// The request is raised before the trial starts. The call still succeeds and the copy is still
// made, but it stays merely loaded, and the request remains set on the signal environment for the
// search to see.
TEST_F(TuneTrial, TerminatedTuningSkipsTheOptimisation) {
  makeslot();
  TVKterminate(signal);
  ASSERT_EQ(tvk::starttrial(env, &st, job, task, 1), 0);
  EXPECT_EQ(job->error, 0);
  EXPECT_EQ(copystatus(), TVK_LOADED);
  tvk::Env *senv = st.signal->env;
  EXPECT_EQ(senv->termlinks[0].load(), &senv->termflag);  // the signal's link is its own again
  EXPECT_TRUE(tvk::ownterminate(senv));
}

// A host callback that stops tuning once the trial's optimisation has
// begun (its log shows the model header): the interrupt must reach the
// running copy and come back to the signal environment.
struct Stopper {
  TVKmodel *signal;
  TrialTask *task;
  int stops;
};

// The request goes to the signal model and not to the model passed in, because that is the one the
// whole search listens to. The counter makes it a single request however many polls follow.
int stoptuning(TVKmodel *, void *cbdata, int, void *usrdata) {
  auto *s = static_cast<Stopper *>(usrdata);
  // Polls less than a millisecond apart reach the host only once, and this
  // whole run is shorter than that: the test lets every poll through.
  static_cast<tvk::CallbackData *>(cbdata)->lastcalltime = 0;
  const char *text = s->task->log->text;
  if (s->stops == 0 && text && std::strstr(text, "Optimize a model")) {
    TVKterminate(s->signal);
    s->stops++;
  }
  return 0;
}

TEST_F(TuneTrial, InterruptDuringTheTrialStopsItAndTheSearch) {
  makeslot();
  // The task pointer is copied here, so the slot and its task must already exist.
  Stopper stopper{signal, task, 0};
  ASSERT_EQ(TVKsetcallbackfuncenvadv(h, stoptuning, &stopper, 1), 0);
  env->cbdata->lastcalltime = 0;  // as in stoptuning
  tvk::Env *senv = st.signal->env;
  ASSERT_EQ(tvk::starttrial(env, &st, job, task, 1), 0);
  // Without a stop from the callback the checks that follow would say nothing about interrupts, so
  // the test ends here in that case.
  ASSERT_EQ(stopper.stops, 1);
  EXPECT_TRUE(tvk::ownterminate(copy()->env));
  EXPECT_EQ(copystatus(), TVK_INTERRUPTED);
  EXPECT_EQ(senv->termlinks[0].load(), &senv->termflag);
  EXPECT_TRUE(tvk::ownterminate(senv));
  // The callback holds a pointer to the local stopper, so it is taken off before the test returns.
  ASSERT_EQ(TVKsetcallbackfuncenvadv(h, nullptr, nullptr, 0), 0);
}

}  // namespace
