// Wall-clock seconds and deterministic work units. Counters hold raw units;
// one reported work unit (the Work attribute, WorkLimit, the logs) is 1e9
// raw units. Phase timers follow one counter and read the wall clock
// lazily, at most once per 1e7 raw units of their own progress.
#pragma once

namespace tvk {

struct Env;

// Raw work per reported work unit.
constexpr double WORK_UNIT = 1e9;
// Progress a timer makes between two lazy clock readings.
constexpr double LAZY_READ_STEP = 1e7;

// The work of one API operation or one worker thread.
struct WorkCounter {
  double work;          // raw work so far
  double start;         // wall seconds at initialisation; -1.0 when untimed
  double checkwork;     // work at the last time-limit clock reading; 0 = none yet
  double checkelapsed;  // elapsed seconds found at that reading
};

// The work a counter has charged so far; 0 without a counter.
inline double workof(const WorkCounter *c) { return c ? c->work : 0.0; }
// The work field of a counter, for routines that charge a plain double;
// null without a counter.
inline double *workfield(WorkCounter *c) { return c ? &c->work : nullptr; }

// The share of work (and optionally seconds) of one solver component.
// While running, work holds accumulated work - counter work at start + 1
// and seconds holds accumulated seconds - clock at start.
struct WorkTimer {
  double work;
  double seconds;
  double budget;         // 0 none, negative already spent, positive raw work allowed
  double cachedseconds;  // last wall reading handed out
  double readingmark;    // timer work when that reading was taken; 0 = none yet
  int running;
  int measureswall;
  int active;  // owned by the timer's user
};

// A (work, seconds) snapshot, compared against a timer by worktimeradddiff.
struct WorkPair {
  double work;
  double seconds;
};

// Seconds since the epoch (gettimeofday, or the clock hook when set).
double getwalltime();
// Test hook: replaces the wall clock; null restores gettimeofday.
void setwallclockhook(double (*clock)());

void workcounterinit(WorkCounter *c, int timed);
void workcountermax(WorkCounter *c, const WorkCounter *other);
void workcounterraise(WorkCounter *c, double work);
// Charges units of work to c; a null counter keeps no count.
inline void workcounteradd(WorkCounter *c, double units) {
  if (c) c->work += units;
}
void workcountercopy(WorkCounter *target, const WorkCounter *source);
void workcounterresetclock(WorkCounter *c);
// Lowers the environment's internal work limit to counter work + budget
// (0 + budget without a counter) and returns the limit.
double capvtimelimit(Env *env, const WorkCounter *c, double budget);

void worktimerinit(WorkTimer *t, int measureswall);
double worktimerinitstart(WorkTimer *t, const WorkCounter *c, int measureswall);
double worktimerstart(WorkTimer *t, const WorkCounter *c);
double worktimerstop(WorkTimer *t, const WorkCounter *c);
void worktimerstopifon(WorkTimer *t, const WorkCounter *c);
int worktimerison(const WorkTimer *t);
void worktimersetactive(WorkTimer *t);
void worktimerclearactive(WorkTimer *t);
double worktimerwork(const WorkTimer *t, const WorkCounter *c);
double worktimerwall(WorkTimer *t, const WorkCounter *c);
double worktimerwalllazy(WorkTimer *t, const WorkCounter *c);
void worktimerclearmark(WorkTimer *t);
void worktimeradd(WorkTimer *t, double seconds, double work);
void worktimeraddtimer(WorkTimer *t, WorkTimer *other, const WorkCounter *c);
void worktimeradddiff(WorkTimer *t, const WorkPair *pair, const WorkTimer *other);
void worktimerset(WorkTimer *t, double seconds, double work);
void worktimercopy(WorkTimer *target, const WorkTimer *source);

// Timer stack: the top timer runs, the ones below are paused.
int worktimerpush(WorkTimer *t, WorkTimer **stack, int *depth, int capacity, const WorkCounter *c);
int worktimerpop(WorkTimer **stack, int *depth, const WorkCounter *c);

void worktimersetbudget(WorkTimer *t, double budget);
double worktimerbudget(const WorkTimer *t);
int worktimerhasbudget(const WorkTimer *t);
double worktimerbudgetfrac(const WorkTimer *t, const WorkCounter *c);
int worktimerbudgetspent(const WorkTimer *t, const WorkCounter *c);

}  // namespace tvk
