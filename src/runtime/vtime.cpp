#include "runtime/vtime.h"

#include <sys/time.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "env/env.h"

namespace tvk {

namespace {

std::atomic<double (*)()> clockhook{nullptr};

double systemclock() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) * 1e-6;
}

// A missing counter contributes no work, so timers may be read without one
// while they are stopped.
double counterwork(const WorkCounter *c) { return c ? c->work : 0.0; }

double currentwork(const WorkTimer *t, const WorkCounter *c) {
  return t->running ? t->work + counterwork(c) : t->work;
}

double elapsedseconds(const WorkTimer *t) {
  return t->running && t->measureswall ? t->seconds + getwalltime() : t->seconds;
}

}  // namespace

double getwalltime() {
  double (*hook)() = clockhook.load(std::memory_order_relaxed);
  return hook ? hook() : systemclock();
}

void setwallclockhook(double (*clock)()) { clockhook.store(clock, std::memory_order_relaxed); }

void workcounterinit(WorkCounter *c, int timed) {
  c->work = 0.0;
  c->start = timed ? getwalltime() : -1.0;
  c->checkwork = 0.0;
  c->checkelapsed = 0.0;
}

void workcountermax(WorkCounter *c, const WorkCounter *other) { c->work = std::max(c->work, other->work); }

void workcounterraise(WorkCounter *c, double work) { c->work = std::max(c->work, work); }

void workcountercopy(WorkCounter *target, const WorkCounter *source) { *target = *source; }

void workcounterresetclock(WorkCounter *c) {
  c->checkwork = 0.0;
  c->checkelapsed = 0.0;
}

double capvtimelimit(Env *env, const WorkCounter *c, double budget) {
  double cap = counterwork(c) + budget;
  if (!env) return cap;
  env->TORV_PAR_VTIMELIMIT = std::min(env->TORV_PAR_VTIMELIMIT, cap);
  return env->TORV_PAR_VTIMELIMIT;
}

void worktimerinit(WorkTimer *t, int measureswall) {
  std::memset(t, 0, sizeof(*t));
  t->measureswall = measureswall;
}

double worktimerinitstart(WorkTimer *t, const WorkCounter *c, int measureswall) {
  worktimerinit(t, measureswall);
  return worktimerstart(t, c);
}

// The extra raw unit makes every start-stop pair count, even one that saw
// no work on its counter.
double worktimerstart(WorkTimer *t, const WorkCounter *c) {
  if (t->measureswall) t->seconds -= getwalltime();
  t->work = t->work - counterwork(c) + 1.0;
  t->running = 1;
  return t->work;
}

double worktimerstop(WorkTimer *t, const WorkCounter *c) {
  if (t->measureswall) t->seconds += getwalltime();
  t->work += counterwork(c);
  t->running = 0;
  return t->work;
}

void worktimerstopifon(WorkTimer *t, const WorkCounter *c) {
  if (t->running) worktimerstop(t, c);
}

int worktimerison(const WorkTimer *t) { return t->running; }

void worktimersetactive(WorkTimer *t) { t->active = 1; }

void worktimerclearactive(WorkTimer *t) { t->active = 0; }

double worktimerwork(const WorkTimer *t, const WorkCounter *c) { return currentwork(t, c); }

double worktimerwall(WorkTimer *t, const WorkCounter *c) {
  double s = elapsedseconds(t);
  t->cachedseconds = s;
  if (c) t->readingmark = currentwork(t, c);
  return s;
}

double worktimerwalllazy(WorkTimer *t, const WorkCounter *c) {
  double w = currentwork(t, c);
  if (t->readingmark != 0.0 && w < t->readingmark + LAZY_READ_STEP) return t->cachedseconds;
  double s = elapsedseconds(t);
  t->cachedseconds = s;
  t->readingmark = w;
  return s;
}

void worktimerclearmark(WorkTimer *t) { t->readingmark = 0.0; }

// A negative amount is taken as a start-stop pair would leave it: one raw
// unit more.
void worktimeradd(WorkTimer *t, double seconds, double work) {
  if (t->measureswall) t->seconds += seconds;
  t->work += work < 0.0 ? work + 1.0 : work;
}

void worktimeraddtimer(WorkTimer *t, WorkTimer *other, const WorkCounter *c) {
  double s = elapsedseconds(other);
  other->cachedseconds = s;
  double d = currentwork(other, c);
  if (c) other->readingmark = d;
  if (t->measureswall) t->seconds += s;
  t->work += d < 0.0 ? d + 1.0 : d;
}

void worktimeradddiff(WorkTimer *t, const WorkPair *pair, const WorkTimer *other) {
  t->work += std::max(pair->work - other->work, 0.0);
  t->seconds += std::max(pair->seconds - other->seconds, 0.0);
}

void worktimerset(WorkTimer *t, double seconds, double work) {
  if (t->measureswall) t->seconds = seconds;
  t->work = work;
}

void worktimercopy(WorkTimer *target, const WorkTimer *source) { *target = *source; }

int worktimerpush(WorkTimer *t, WorkTimer **stack, int *depth, int capacity, const WorkCounter *c) {
  int d = *depth;
  if (d < 0 || d >= capacity) return d;
  if (d > 0) worktimerstop(stack[d - 1], c);
  worktimerstart(t, c);
  stack[d] = t;
  *depth = d + 1;
  return d + 1;
}

int worktimerpop(WorkTimer **stack, int *depth, const WorkCounter *c) {
  int d = *depth;
  if (d <= 0) return d;
  worktimerstop(stack[d - 1], c);
  stack[d - 1] = nullptr;
  if (d > 1) worktimerstart(stack[d - 2], c);
  *depth = d - 1;
  return d - 1;
}

void worktimersetbudget(WorkTimer *t, double budget) { t->budget = budget; }

double worktimerbudget(const WorkTimer *t) { return t->budget; }

int worktimerhasbudget(const WorkTimer *t) { return t->budget != 0.0 ? 1 : 0; }

double worktimerbudgetfrac(const WorkTimer *t, const WorkCounter *c) {
  if (t->budget < 0.0) return 1.0;
  if (t->budget == 0.0) return 0.0;
  return currentwork(t, c) / t->budget;
}

int worktimerbudgetspent(const WorkTimer *t, const WorkCounter *c) {
  if (t->budget < 0.0) return 1;
  if (t->budget == 0.0) return 0;
  return currentwork(t, c) / t->budget >= 1.0 ? 1 : 0;
}

}  // namespace tvk
