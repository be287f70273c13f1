/*
 * Keeps the state that can stop a solve and turns it into status codes. beginsolve and endsolve
 * bracket a solve; in between, checklimits compares the caller's work counter with the limits and
 * looks at the flags behind the environment's links. The links let several environments share one
 * flag, so a request made in one can stop another. resetterminate points them back at the
 * environment's own flag, so inheritterminate has to come after it.
 */
#include "env/limits.h"

#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "env/log.h"
#include "model/callback.h"
#include "model/model.h"
#include "model/pdata.h"
#include "remote/terminate.h"
#include "runtime/export.h"
#include "runtime/malloc.h"
#include "runtime/misc.h"
#include "runtime/signal.h"
#include "runtime/thread.h"

namespace tvk {

// Indexed by SolveStatus, so the order must follow the enum. The last entry also names unknown
// codes.
const char *const statusstr[NUM_STATUS] = {
    "Unset", "Loaded", "Optimal", "Infeasible", "Infeasible or Unbounded",       // 0 - 4
    "Unbounded", "Cutoff", "Iteration Limit", "Node Limit", "Time Limit",      // 5 - 9
    "Solution Limit", "Interrupted", "Numeric", "Sub-Optimal", "In Progress",  // 10 - 14
    "User Objective Limit", "Work Limit", "Memory Limit", "Internal",          // 15 - 18
};

namespace {

// A limit at or above this value counts as not set.
constexpr double NO_LIMIT = 1e100;

void storerunresults(Model *model, double runtime, double work, double rawwork) {
  model->Runtime = runtime;
  model->Work = work;
  model->RunVTime = rawwork;
}

std::atomic<int> *memflag(Env *env) { return env->memlimitlink ? env->memlimitlink : &env->memlimitflag; }
// One step along the link is enough, because inheritterminate stores the parent's resolved target
// and not the parent's link.
std::atomic<int> *termtarget(Env *env) {
  std::atomic<int> *link = env->termlinks[0].load();
  return link ? link : &env->termflag;
}

bool isset(const std::atomic<int> *flag) { return flag && flag->load(std::memory_order_relaxed) != 0; }

// Elapsed seconds for the time limit. The clock is read only once the work
// has grown by the step since the last reading: 1e8, or a hundredth of the
// remaining time (in seconds times 1e9) when less than 10 s remain.
double limitelapsed(Env *env, WorkCounter *c) {
  if (!c) return 0.0;
  // With 5 s left r is 0.05 and the step 5e7; with 60 s left r is 0.6 and the step stays 1e8. Once
  // the limit has passed, the step is negative and each call reads the clock.
  double r = (env->TimeLimit - c->checkelapsed) / 100.0;
  double step = r < 0.1 ? r * 1e9 : 1e8;
  // A checkwork of 0 means no reading yet, so the first call takes one whatever the step.
  if (c->checkwork == 0.0 || c->work - c->checkwork >= step) {
    c->checkelapsed = c->start < 0.0 ? 0.0 : getwalltime() - c->start;
    c->checkwork = c->work;
  }
  return c->checkelapsed;
}

// The user's cutoff moved by a relative 1e-10 (and one more ulp) in the
// direction that keeps solutions at the cutoff: up for minimisation.
double loosencutoff(double cutoff, int sense) {
  double c = std::fabs(cutoff);
  if (!(c < NO_LIMIT)) return cutoff;
  // A cutoff of 100 under minimisation gives d = 1.01e-8 and so about 100.0000000101. The 1 keeps
  // the shift above zero for a cutoff of 0.
  double d = (1.0 + c) * 1e-10;
  const double eps = std::ldexp(1.0, -52);
  if (sense > 0) {
    double v = cutoff + d;
    return v > 0 ? v * (1.0 + eps) : v * (1.0 - eps);
  }
  double v = cutoff - d;
  return v < 0 ? v * (1.0 + eps) : v * (1.0 - eps);
}

}  // namespace

void getstatusname(int code, const char **name) {
  *name = code >= 0 && code < STATUS_INTERNAL ? statusstr[code] : statusstr[STATUS_INTERNAL];
}

void initlimitfields(Env *env) {
  env->termflag.store(0);
  for (auto &link : env->termlinks) link.store(&env->termflag);
  env->interruptflag.store(0);
  env->interruptlink = &env->interruptflag;
  env->memlimitflag.store(0);
  env->memlimitlink = &env->memlimitflag;
  env->workbound = nullptr;
  env->savedcutoff = 0.0;
  env->relaxlog = 0;
  env->relaxcutoff = 1e100;
  env->subsolve = 0;
  env->concurrentinst = 0;
  env->solvedelsewhere.store(0);
  env->concurrentbound.store(NO_LIMIT);
  env->stopmark.store(NO_LIMIT);
  env->stoplink.store(nullptr);
  env->workpub = nullptr;
  env->workpubsrc = nullptr;
  env->envsighandler.store(0);
  env->envsigbase.store(0);
  env->intsections.store(0);
  env->intbase.store(0);
  env->sigsections = nullptr;
  env->nestedbasisbuild = 0;
  env->savedoutputflag = -1;
  env->nlpheuroutput = -1;
}

void resetterminate(Env *env) {
  env->termflag.store(0);
  for (auto &link : env->termlinks) link.store(&env->termflag);
}

// Afterwards a request made on the child lands in the parent's target too, since requestterminate
// writes through the same link. The second link is left as it was.
void inheritterminate(Env *child, Env *parent) {
  child->termlinks[0].store(termtarget(parent));
  child->termlinks[2].store(parent->termlinks[2].load());
}

void requestterminate(Env *env) { termtarget(env)->store(1); }

int ownterminate(Env *env) { return env && env->termflag.load() != 0 ? 1 : 0; }

int checkterminate(Env *env) {
  if (!env) return 0;
  Env *m = env->master;
  if (m && isset(m->interruptlink)) return 1;
  // The signal is turned into a request, so that other environments following the same flag stop
  // as well.
  if (signalpending(env)) {
    requestterminate(env);
    return 1;
  }
  if (isset(termtarget(env))) return 1;
  return isset(env->termlinks[1].load()) || isset(env->termlinks[2].load()) ? 1 : 0;
}

void setmemlimitmark(Env *env, int value) { memflag(env)->store(value); }
int memlimitmark(Env *env) { return isset(memflag(env)) ? 1 : 0; }

int checklimits(Env *env, WorkCounter *counter) {
  if (!env) return 0;
  double work = counter ? counter->work : 0.0;
  // Published before any test can return, so the reader also gets the work at which the solve
  // stopped.
  if (env->workpub && counter == env->workpubsrc) env->workpub->store(work, std::memory_order_release);
  if (memlimitmark(env)) return STATUS_MEM_LIMIT;
  if (checkterminate(env)) return STATUS_INTERRUPTED;
  double vlimit = std::min(env->TORV_PAR_VTIMELIMIT, env->concurrentbound.load(std::memory_order_relaxed));
  if (const std::atomic<double> *link = env->stoplink.load(std::memory_order_acquire))
    vlimit = std::min(vlimit, link->load(std::memory_order_acquire));
  if (vlimit < NO_LIMIT && vlimit < work) return STATUS_TIME_LIMIT;
  if (env->workbound && *env->workbound < NO_LIMIT && *env->workbound < work) return STATUS_TIME_LIMIT;
  // WorkLimit is in user units and the counter in raw ones; endsolve divides by the same WORK_UNIT
  // when it reports.
  if (env->WorkLimit < NO_LIMIT && env->WorkLimit * WORK_UNIT < work) return STATUS_WORK_LIMIT;
  // Unlike the work tests this one also stops on equality: a TimeLimit of 0 ends the solve even
  // without a counter, when the elapsed time reads as 0.
  if (env->TimeLimit < NO_LIMIT && env->TimeLimit <= limitelapsed(env, counter)) return STATUS_TIME_LIMIT;
  if (softmemlimitreached(env, 0)) {
    // The mark makes later calls return at the top, until beginsolve or endsolve clears it.
    setmemlimitmark(env, 1);
    return STATUS_MEM_LIMIT;
  }
  return 0;
}

// The MIP search record's work timer is started here (and stopped in
// endsolve) once that record exists; there is none in this build yet.
void beginsolve(Model *model, WorkCounter *) {
  if (!model || !model->env) return;
  Env *env = model->env;
  setmemlimitmark(env, 0);
  storerunresults(model, 0.0, 0.0, 0.0);
  if (env->cbdata) {
    env->cbdata->starttime = getwalltime();
    env->cbdata->work = 0.0;
  }
  int sense = model->pdata ? model->pdata->modelsense : 1;
  // Saved before it is loosened, and put back by endsolve. A second beginsolve without endsolve
  // between them would save the loosened value and widen it again.
  env->savedcutoff = env->Cutoff;
  env->Cutoff = loosencutoff(env->Cutoff, sense);
  if (!memcounting(env) && env->MemLimit < NO_LIMIT)
    logprintf(env, "Warning: memory counting is disabled - MemLimit parameter ineffective\n");
  flushmemdelta(env, getthreaddata(env));
}

void endsolve(Model *model, WorkCounter *counter) {
  if (!model || !model->env) return;
  Env *env = model->env;
  threadpoolstop(env);
  setmemlimitmark(env, 0);
  env->Cutoff = env->savedcutoff;
  env->savedcutoff = 0.0;
  if (counter) {
    double runtime = counter->start < 0.0 ? 0.0 : getwalltime() - counter->start;
    storerunresults(model, runtime, counter->work / WORK_UNIT, counter->work);
  } else {
    storerunresults(model, 0.0, 0.0, 0.0);
  }
  flushmemdelta(env, getthreaddata(env));
}

}  // namespace tvk

using namespace tvk;

// A null model, a wrong tag or an invalid environment is ignored silently, as there is no return
// code.
TVK_API void TVKterminate(TVKmodel *handle) {
  Model *model = reinterpret_cast<Model *>(handle);
  if (!model || model->tag != MODEL_TAG || validateenv(model->env) != 0) return;
  if (model->remote > 0) {
    remoteterminate(model);
    return;
  }
  requestterminate(model->env);
}
