// Worker slots and trial tasks of a tuning run: the slots trials run on,
// the units of work with their two queues, the growth of slots, tasks and
// result blocks, the set-up of a slot, and the start of one trial with the
// callback that captures its log.
#include <cmath>
#include <cstring>

#include "derived/derived.h"
#include "env/env.h"
#include "env/limits.h"
#include "env/log.h"
#include "env/param.h"
#include "env/paramset.h"
#include "model/callback.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/warmstart.h"
#include "runtime/malloc.h"
#include "runtime/signal.h"
#include "runtime/vtime.h"
#include "solve/solve.h"
#include "torvek_c.h"
#include "tune/tune.h"

namespace tvk {

namespace {

constexpr double UNLIMITED_LIFETIME = 2000000000.0;

TVKmodel *ashandle(Model *m) { return reinterpret_cast<TVKmodel *>(m); }

// Adapter between the public callback signature and trialcallback: it only turns the handle back
// into a Model, the reverse of ashandle.
int trialcallbackentry(TVKmodel *model, void *cbdata, int where, void *usrdata) {
  return trialcallback(reinterpret_cast<Model *>(model), cbdata, where, usrdata);
}

// A setting made the way a host's call makes it, so that it is echoed into
// the trial's log.
int setechoed(Env *env, int entry, double value) {
  const ParamEntry &pe = env->paramindex->entries[entry];
  if (pe.type == PARAM_INT) {
    double t = std::trunc(value);
    // Clamped before the cast, because converting a double outside the int range is undefined:
    // 1e100 becomes 2000000000, while 3.7 was already cut to 3.
    int v = t >= 2e9 ? 2000000000 : (t <= -2e9 ? -2000000000 : static_cast<int>(t));
    return setintparamenv(env, pe.name, v, 0, 1);
  }
  // The double setter takes its value after the two flags, the int setter before them. Other types
  // fall through and count as success without being set.
  if (pe.type == PARAM_DBL) return setdblparamenv(env, pe.name, 0, 1, value);
  return 0;
}

// The parameter's default on the worker, without echo. A parameter the
// worker may not change keeps its value: setting it would only fail or warn.
int setdefaultquiet(Env *worker, int entry) {
  const ParamEntry &pe = worker->paramindex->entries[entry];
  if (worker->flagwords[entry] & (PF_FIXED | PF_REFUSED)) return 0;
  switch (pe.type) {
    case PARAM_INT: return setintparamenv(worker, pe.name, static_cast<int>(pe.def), 1, 0);
    case PARAM_DBL: return setdblparamenv(worker, pe.name, 1, 0, pe.def);
    // A string parameter without a stored default is set to empty text, so the setter gets no null
    // pointer.
    case PARAM_STR: return setstrparamenv(worker, pe.name, pe.strdefault ? pe.strdefault : "", 1, 0);
    default: return 0;
  }
}

// Copy of model m on the slot, with the tuned model's starts and branch
// priorities.
int makemodelcopy(TuneState *state, TuneJob *job, int m) {
  Model *tuned = state->models[m];
  Model *copy = nullptr;
  int rc = dupmodel(tuned, job->env, &copy);
  if (rc) return rc;
  // The slot owns the copy before any later step can fail, so releasejob frees it even if loading
  // the starts returns an error.
  job->models[m] = copy;
  int n = copy->pdata ? copy->pdata->numvars : 0;
  if (state->mipstarts && tuned->nmipstarts > 0) {
    if ((rc = setintparamenv(copy->env, "StartNumber", -1, 1, 0))) return rc;
    // At least one element is requested even for a model without variables, so that a null result
    // can only mean lack of memory.
    double *undefined = envalloc<double>(copy->env, n > 0 ? static_cast<size_t>(n) : 1);
    if (!undefined) return TVK_ERROR_OUT_OF_MEMORY;
    for (int j = 0; j < n; j++) undefined[j] = WS_UNDEFINED;
    for (int s = 0; !rc && s < tuned->nmipstarts; s++) {
      // A start without stored values is passed as a vector of undefined entries instead of being
      // skipped, so the copy gets one call per start, in the tuned model's order.
      const double *values = tuned->mipstarts && tuned->mipstarts[s] ? tuned->mipstarts[s] : undefined;
      rc = chgmipstart(copy, 0, n, nullptr, values, 1);
    }
    // The loop ends at the first failed start, and the buffer is freed before the error is
    // returned.
    envfree(copy->env, undefined);
    if (rc) return rc;
  }
  if (tuned->branchpriority && n > 0)
    rc = TVKsetintattrarray(ashandle(copy), "BranchPriority", 0, n, tuned->branchpriority);
  return rc;
}

// The objective environments of a multi-objective model take the tuned
// model's settings.
int loadmultiobjsettings(Model *tuned, Model *copy) {
  for (int i = 0; i < tuned->nummultiobjenvs; i++) {
    Env *source = tuned->multiobjenvs[i];
    if (!source) continue;
    Env *target = reinterpret_cast<Env *>(TVKgetmultiobjenv(ashandle(copy), i));
    if (!target) return TVK_ERROR_OUT_OF_MEMORY;
    // The copy serves several trials on the slot, so its objective environments are reset first;
    // settings from an earlier trial would otherwise remain wherever copyparams does not overwrite
    // them.
    int rc = TVKresetparams(reinterpret_cast<TVKenv *>(target));
    if (!rc) rc = copyparams(source, target);
    if (!rc) rc = tunelogf(copy->env, "Loaded multi-objective setting %d\n\n", i);
    if (rc) return rc;
  }
  return 0;
}

// Seed, the host's own settings, the set's values and the time limit.
int applytrialsettings(Env *env, TuneState *state, const ParamSet *set, int trial, Env *target) {
  // The seed depends on the trial number alone: trial 0 of each set and model runs with seeds[0],
  // which keeps the sets comparable.
  int rc = setintparamenv(target, "Seed", state->seeds[trial], 0, 1);
  if (rc) return rc;
  for (int e = 0; e < env->paramindex->count; e++) {
    int type = env->paramindex->entries[e].type;
    // Only int and double settings made by the user are carried over. They go in before the set's
    // values, so that a set can override them.
    if (!(env->flagwords[e] & PF_USERSET) || (type != PARAM_INT && type != PARAM_DBL)) continue;
    if (isnontunableparam(env, e)) continue;
    double v = type == PARAM_INT ? *intslot(env, e) : *dblslot(env, e);
    if ((rc = setechoed(target, e, v))) return rc;
  }
  // The copy's parameters were just reset: a list value equal to what the
  // copy holds is no change, and echoing every one of them would bury the
  // few the set changes in the trial's log.
  const TuneParamList *list = state->list;
  for (int i = 0; list && set->values && i < list->count; i++) {
    int e = list->params[i].entry;
    int type = target->paramindex->entries[e].type;
    double current = type == PARAM_INT ? *intslot(target, e) : *dblslot(target, e);
    if (set->values[i] == current) continue;
    if ((rc = setechoed(target, e, set->values[i]))) return rc;
  }
  double limit = state->trialtimelimit;
  // The shortened limit applies only when runtime is the criterion and the set changes something.
  // A set without non-defaults, such as a plain baseline, gets the full trial limit.
  if (state->criterion == TUNECRIT_RUNTIME && env->TORV_PAR_TUNECOMPLETE == 0 && set->nondefaults > 0) {
    // With a longest best run of 10 seconds the limit becomes floor(12.5) + 5 = 17; a trial slower
    // than that is cut off. trialcallback uses the same formula for its cap, so the two must
    // change together.
    if (state->bestlongest < TUNE_NONE) limit = std::fmin(limit, std::floor(1.25 * state->bestlongest) + 5);
    if (env->TuneTimeLimit < TUNE_NONE)
      limit = std::fmin(limit, env->TuneTimeLimit - (getwalltime() - state->starttime));
  }
  // Once the tuning time is used up the remainder is negative; the trial then gets a limit of 0.
  return setdblparamenv(target, "TimeLimit", 0, 1, std::fmax(limit, 0.0));
}

int printcandidate(Env *env, TuneState *state, const ParamSet *set, TrialTask *task) {
  int m = task->model;
  // Only trial 0 of the model that is first in the order prints the set, so its settings do not
  // appear again for the other models and seeds. Without an order nothing is printed here.
  if (env->TuneOutput > 1 && task->trial == 0 && state->order && m == state->order[0]) {
    logprintf(env, "%s", TUNE_DASHES);
    logprintf(env, "\n");
    logprintf(env, "Testing candidate parameter set %d...\n", task->setid + 1);
    int rc = printparamset(env, set, state->listindex, nullptr);
    if (rc) return rc;
  }
  // The full log of every trial follows its own head line.
  if (env->TuneOutput > 2) {
    logprintf(env, "%s", TUNE_DOTS);
    logprintf(env, "Solving %s (%s) with random seed #%d", state->names[m], state->senses[m] == -1 ? "Max" : "Min",
              task->trial + 1);
    logprintf(env, " ...\n");
    // From here on trialcallback copies the trial's messages to the tuning log, until
    // resettrialtask clears the mark.
    task->echo = 1;
  }
  return 0;
}

// The synchronous optimisation of the copy, which the tuning run's
// interrupt reaches: the signal environment's request link names the
// copy's flag while it runs.
int runlocal(Env *env, TuneState *state, TuneJob *job, Model *copy) {
  Env *cenv = copy->env;
  Env *sigenv = state->signal ? state->signal->env : nullptr;
  // Requests made before the link is switched would not reach the copy's flag, so they are checked
  // by hand; if one is found, the optimisation is skipped and the trial returns 0.
  bool stopped = checkterminate(env) != 0;
  std::atomic<int> *saved = nullptr;
  if (sigenv) {
    stopped = stopped || ownterminate(sigenv) || checkterminate(sigenv);
    saved = sigenv->termlinks[0].load();
    sigenv->termlinks[0].store(&cenv->termflag);
  }
  printbanner(cenv, 0);
  int rc = stopped ? 0 : optimizemodel(copy);
  if (sigenv) {
    sigenv->termlinks[0].store(saved);
    // While the link was switched a request ended up on the copy's flag. It is passed back to the
    // signal environment so that the rest of the tuning run stops too.
    if (ownterminate(cenv)) requestterminate(sigenv);
  }
  // Lack of memory and numeric trouble count as the outcome of this trial: the code is kept in
  // job->error and 0 is returned. Other errors go up to the caller.
  if (rc == TVK_ERROR_OUT_OF_MEMORY || rc == TVK_ERROR_NUMERIC) {
    job->error = rc;
    rc = 0;
  }
  return rc;
}

}  // namespace

// ---- Tasks and their queues ----------------------------------------------

int newtrialtask(Env *env, TuneState *state, const double *timecap, TrialTask **out) {
  *out = nullptr;
  auto *task = static_cast<TrialTask *>(envcalloc(env, 1, sizeof(TrialTask)));
  if (!task) return TVK_ERROR_OUT_OF_MEMORY;
  if (newlogbuffer(env, &task->log)) {
    envfree(env, task);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  // The zeroed memory is not enough: 0 is a valid model, trial and set number, so the reset marks
  // all three with -1.
  resettrialtask(task);
  task->env = env;
  task->state = state;
  // A pointer rather than a value, so a running trial sees the cap shrink when a better set
  // finishes. Null means no cap.
  task->timecap = timecap;
  *out = task;
  return 0;
}

// Prepares a task for its next use. Its env, state, timecap and queue link stay as they are, and
// the log buffer is emptied but kept.
void resettrialtask(TrialTask *task) {
  task->stopped = 0;
  task->echo = 0;
  task->model = -1;
  task->trial = -1;
  task->setid = -1;
  task->block = nullptr;
  if (task->log) clearlogbuffer(task->log);
}

// The task must already be off its queue, since nothing is unlinked here. The result block is not
// freed: the task only borrows it.
void freetrialtask(Env *env, TrialTask **task) {
  if (!task || !*task) return;
  freelogbuffer(env, &(*task)->log);
  envfreep(env, task);
}

int taskqueueempty(const TaskQueue *q) { return q->first == nullptr; }

TrialTask *poptask(TaskQueue *q) {
  TrialTask *t = q->first;
  if (!t) return nullptr;
  q->first = t->next;
  // Without this, last would still name the removed task, and the next pushtask would append
  // behind it while first stayed null.
  if (!q->first) q->last = nullptr;
  t->next = nullptr;
  return t;
}

// Appends at the end, so tasks leave in the order they came. A task may be in one queue at a time,
// because its single next link is overwritten here.
void pushtask(TaskQueue *q, TrialTask *task) {
  task->next = nullptr;
  if (q->last)
    q->last->next = task;
  else
    q->first = task;
  q->last = task;
}

void cleartaskqueue(Env *env, TaskQueue *q) {
  while (TrialTask *t = poptask(q)) freetrialtask(env, &t);
}

void assigntask(TrialTask *task, int model, int trial, int setid, TrialResults *block) {
  task->model = model;
  task->trial = trial;
  task->setid = setid;
  task->block = block;
}

// ---- Growth of slots, tasks and result blocks ----------------------------

int growjobs(Env *env, TuneState *state) {
  // A local run needs one slot, and later calls then change nothing. A distributed run adds one
  // slot per model and trial: with 4 slots, 3 models and 2 trials the target is 10, unless the
  // TuneJobs plus TuneDynamicJobs cap is lower.
  int64_t target = 1;
  if (state->distributed) {
    target = static_cast<int64_t>(state->jobcap) + static_cast<int64_t>(state->modelcount) * state->trials;
    if (env->TuneDynamicJobs != -1) {
      int64_t cap = static_cast<int64_t>(env->TuneJobs) + env->TuneDynamicJobs;
      if (state->jobcap >= cap) return 0;
      if (target > cap) target = cap;
    }
  }
  if (target <= state->jobcap) return 0;
  if (target > 2000000000) target = 2000000000;
  // Only the array of pointers may move. The slots are allocated one by one, so a TuneJob pointer
  // held elsewhere stays valid.
  if (!envresize(env, &state->jobs, static_cast<size_t>(target))) return TVK_ERROR_OUT_OF_MEMORY;
  while (state->jobcap < target) {
    auto *job = static_cast<TuneJob *>(envcalloc(env, 1, sizeof(TuneJob)));
    if (!job) return TVK_ERROR_OUT_OF_MEMORY;
    job->index = state->jobcap;
    if (state->modelcount > 0) {
      job->models = static_cast<Model **>(envcalloc(env, static_cast<size_t>(state->modelcount), sizeof(Model *)));
      if (!job->models) {
        envfree(env, job);
        return TVK_ERROR_OUT_OF_MEMORY;
      }
    }
    // The count rises only once a slot is complete, so after a failure each entry below jobcap is
    // usable.
    state->jobs[state->jobcap++] = job;
  }
  return 0;
}

int growtasks(Env *env, TuneState *state) {
  // Room for all runs of one set plus one task for each further job: 3 models, 2 trials and 4 jobs
  // give 6 + 3 = 9. numtasks counts every task created here, not just the free ones.
  int64_t target = static_cast<int64_t>(state->modelcount) * state->trials + state->numjobs - 1;
  const double *timecap = state->distributed && env->TORV_PAR_TUNECOMPLETE == 0 ? &state->bestlongest : nullptr;
  while (state->numtasks < target) {
    TrialTask *task;
    int rc = newtrialtask(env, state, timecap, &task);
    if (rc) return rc;
    pushtask(&state->freetasks, task);
    state->numtasks++;
  }
  return 0;
}

// Keeps one result block per job, each with an entry for every model and trial, and hands new
// blocks to the pool.
int growresultblocks(Env *env, TuneState *state) {
  int runs = state->modelcount * state->trials;
  while (state->numblocks < state->numjobs) {
    TrialResults *block;
    int rc = newtrialresults(env, runs, &block);
    if (rc) return rc;
    returnresultblock(&state->pool, block);
    state->numblocks++;
  }
  return 0;
}

// ---- Slots ---------------------------------------------------------------

int setupjob(Env *env, TuneJob *job, Env *workerenv, double lifetime) {
  job->error = 0;
  int rc = 0;
  for (int e = 0; !rc && e < env->paramindex->count; e++) {
    if ((env->flagwords[e] & PF_USERSET) || isnontunableparam(env, e)) continue;
    rc = setdefaultquiet(workerenv, e);
  }
  // These two come after the loop, which could otherwise put their defaults back.
  if (!rc) rc = setintparamenv(workerenv, "ConcurrentJobs", 0, 1, 0);
  if (!rc) rc = setintparamenv(workerenv, "DistributedMIPJobs", 0, 1, 0);
  if (rc) {
    // The slot takes over the worker environment in either case: released here on failure, by
    // releasejob later on success. As the pointer is passed by value, the caller's copy must not
    // be used after an error.
    releaseenv(&workerenv);
    return rc;
  }
  job->active = 1;
  job->started = 0;
  job->starttime = getwalltime();
  job->lifetime = lifetime;
  job->env = workerenv;
  return 0;
}

// The model copies go before the environment they were made from. The slot and its array of model
// pointers remain for reuse by setupjob.
void releasejob(TuneState *state, TuneJob *job) {
  for (int m = 0; job->models && m < state->modelcount; m++) freemodelinternal(&job->models[m]);
  job->active = 0;
  if (job->env) releaseenv(&job->env);
}

// ---- One trial -------------------------------------------------------------

int starttrial(Env *env, TuneState *state, TuneJob *job, TrialTask *task, int summary) {
  int m = task->model;
  ParamSet *set = state->sets[task->setid];
  job->error = 0;
  job->task = task;
  job->started++;
  int rc;
  // A copy is made on the slot's first trial of this model and reused by later ones, which is why
  // the steps below reset it.
  if (!job->models[m] && (rc = makemodelcopy(state, job, m))) return rc;
  Model *copy = job->models[m];
  Env *cenv = copy->env;
  // Installed before the settings are made, with the task as user data, so that their echoed lines
  // reach the task's captured log as well.
  if ((rc = installcb(cenv, copy, trialcallbackentry, nullptr, task, 1, (1 << CB_POLLING) | (1 << CB_MESSAGE))))
    return rc;
  if ((rc = resetmodel(copy, 0))) return rc;
  if ((rc = TVKresetparams(reinterpret_cast<TVKenv *>(cenv)))) return rc;
  // Has to follow the parameter reset, which would undo it.
  if ((rc = setintparamenv(cenv, "OutputFlag", 0, 1, 0))) return rc;
  if ((rc = tunelogf(cenv, "%s", TUNE_DOTS))) return rc;
  if ((rc = tunelogf(cenv, "Solving model %s\n\n", state->names[m]))) return rc;
  if (state->multiobj && (rc = loadmultiobjsettings(state->models[m], copy))) return rc;
  if ((rc = tunelogf(cenv, "Parameter set %d\n", task->setid + 1))) return rc;
  if ((rc = applytrialsettings(env, state, set, task->trial, cenv))) return rc;
  // The echo mark is set only here, after the settings, so the lines of the set-up are captured in
  // the task's log but not copied to the tuning log.
  if (!summary && (rc = printcandidate(env, state, set, task))) return rc;
  // Clears a request left by an earlier trial on this copy. It must come before runlocal, which
  // links the flag to the interrupt.
  resetterminate(cenv);
  return runlocal(env, state, job, copy);
}

int trialcallback(Model *model, void *cbdata, int where, void *usrdata) {
  auto *task = static_cast<TrialTask *>(usrdata);
  auto *cb = static_cast<CallbackData *>(cbdata);
  if (!task) return 0;
  // In a local run the tuning environment's own callback would get no turn while the copy is being
  // solved, so it is polled from here.
  if (task->state && !task->state->distributed) pollcallback(task->env, nullptr);
  if (where == CB_MESSAGE && cb) {
    char *text = nullptr;
    // The 10 is the length of "OutputFlag": lines that begin with that name are left out of both
    // logs.
    if (cbgetcore(cb, 6001, &text) == 0 && text && std::strncmp(text, "OutputFlag", 10) != 0) {
      if (task->echo) logprintf(task->env, "%s", text);
      // A line that cannot be kept for lack of memory is only missing from
      // the trial's captured log.
      if (task->log) appendlogbuffer(task->log, text);
    }
  }
  if (task->timecap && !task->stopped) {
    double cap = *task->timecap;
    // A value at or above TUNE_NONE means that no set has a longest run yet; it is left as it is
    // and works as no cap.
    if (cap < TUNE_NONE) cap = std::floor(1.25 * cap) + 5;
    double runtime = 0;
    if (cb && cbgetcore(cb, 6002, &runtime) == 0 && runtime > cap) {
      TVKterminate(reinterpret_cast<TVKmodel *>(model));
      // The mark keeps later calls from requesting termination again.
      task->stopped = 1;
    }
  }
  return 0;
}

}  // namespace tvk
