/*
 * Checks work counters and the timers built on them, using a wall clock that the tests move by
 * hand. A counter carries a running amount of work; a timer collects the counter's advance between
 * start and stop, adds one unit for each start, and gathers seconds only when told to measure wall
 * time. The fake clock also counts its readings, which lets tests prove when the clock was left
 * alone. The clock hook and its two variables are global, so the fixture resets them before each
 * test and removes the hook afterwards.
 */
#include "runtime/vtime.h"

#include <gtest/gtest.h>

#include <ctime>

#include "env/env.h"

namespace {

using namespace tvk;

// A controllable wall clock that counts its readings.
double fakenow = 0.0;
int clockreads = 0;
// Time stands still between calls; it moves only when a test changes fakenow.
double fakeclock() {
  clockreads++;
  return fakenow;
}

// The counter is prepared here without a clock reading, but the timer is not. A test that uses t
// must initialise it first.
class WorkTimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fakenow = 1000.0;
    clockreads = 0;
    setwallclockhook(fakeclock);
    workcounterinit(&c, 0);
  }
  void TearDown() override { setwallclockhook(nullptr); }
  WorkCounter c;
  WorkTimer t;
};

TEST(WallClock, ReadsTheSystemClockUnlessHooked) {
  double now = getwalltime();
  // std::time drops the fraction of a second and the two readings are not simultaneous, so a small
  // tolerance is needed.
  EXPECT_NEAR(now, static_cast<double>(std::time(nullptr)), 2.0);
  fakenow = 42.5;
  setwallclockhook(fakeclock);
  EXPECT_EQ(getwalltime(), 42.5);
  setwallclockhook(nullptr);
  EXPECT_NEAR(getwalltime(), now, 2.0);
}

TEST_F(WorkTimerTest, CounterInitAndMerge) {
  WorkCounter timed;
  fakenow = 77.0;
  // With the flag set the counter stamps its start from the clock; without it the start stays at
  // -1.
  workcounterinit(&timed, 1);
  EXPECT_EQ(timed.start, 77.0);
  EXPECT_EQ(c.start, -1.0);
  EXPECT_EQ(c.work, 0.0);

  c.work = 5.0;
  timed.work = 9.0;
  // Taking the maximum and raising can only increase the work: raising 9 to 3 changes nothing,
  // raising it to 12 does.
  workcountermax(&c, &timed);
  EXPECT_EQ(c.work, 9.0);
  workcounterraise(&c, 3.0);
  EXPECT_EQ(c.work, 9.0);
  workcounterraise(&c, 12.0);
  EXPECT_EQ(c.work, 12.0);

  c.checkwork = 4.0;
  c.checkelapsed = 2.0;
  // The copy replaces the start stamp too, so 77 becomes -1.
  workcountercopy(&timed, &c);
  EXPECT_EQ(timed.work, 12.0);
  EXPECT_EQ(timed.start, -1.0);
  EXPECT_EQ(timed.checkwork, 4.0);
  workcounterresetclock(&timed);
  EXPECT_EQ(timed.checkwork, 0.0);
  EXPECT_EQ(timed.checkelapsed, 0.0);
  EXPECT_EQ(timed.work, 12.0);
}

TEST_F(WorkTimerTest, StartStopAddsCounterAdvancePlusOne) {
  worktimerinit(&t, 0);
  // Work done before the start must not be counted, so the counter begins at 250 instead of 0.
  c.work = 250.0;
  worktimerstart(&t, &c);
  EXPECT_EQ(worktimerstop(&t, &c), 1.0);  // no work done in between

  worktimerstart(&t, &c);
  EXPECT_EQ(worktimerison(&t), 1);
  c.work += 500.0;
  // 1 from the first start, 1 from the second and 500 of progress.
  EXPECT_EQ(worktimerwork(&t, &c), 502.0);
  EXPECT_EQ(worktimerstop(&t, &c), 502.0);
  EXPECT_EQ(worktimerison(&t), 0);
  c.work += 100.0;
  EXPECT_EQ(worktimerwork(&t, &c), 502.0);  // stopped: the counter no longer counts
  // The timer is already stopped, so this must neither change the total nor add a unit.
  worktimerstopifon(&t, &c);
  EXPECT_EQ(t.work, 502.0);
  EXPECT_EQ(clockreads, 0);  // not measuring wall
}

// Two measured spans, 2.5 and 0.5, add up to 3. The 100 seconds that pass while the timer is
// stopped are left out.
TEST_F(WorkTimerTest, MeasuresSecondsBetweenStartAndStop) {
  EXPECT_EQ(worktimerinitstart(&t, &c, 1), 1.0);
  fakenow += 2.5;
  EXPECT_EQ(worktimerwall(&t, &c), 2.5);
  worktimerstop(&t, &c);
  fakenow += 100.0;
  EXPECT_EQ(worktimerwall(&t, &c), 2.5);
  worktimerstart(&t, &c);
  fakenow += 0.5;
  worktimerstop(&t, &c);
  EXPECT_EQ(t.seconds, 3.0);
}

TEST_F(WorkTimerTest, AddSetAndCopy) {
  struct Case {
    int wall;
    double seconds, work, expseconds, expwork;
  };
  const Case cases[] = {
      {1, 2.0, -5.0, 5.0, 6.0},  // a negative amount counts one unit more
      {1, 2.0, 5.0, 5.0, 15.0},
      {0, 2.0, 5.0, 3.0, 15.0},  // seconds only when measuring wall
      {0, 2.0, 0.0, 3.0, 10.0},
  };
  for (const Case &k : cases) {
    worktimerinit(&t, k.wall);
    t.seconds = 3.0;
    t.work = 10.0;
    // In the first row 10 - 5 + 1 gives 6.
    worktimeradd(&t, k.seconds, k.work);
    EXPECT_EQ(t.seconds, k.expseconds) << k.wall << " " << k.work;
    EXPECT_EQ(t.work, k.expwork) << k.wall << " " << k.work;
  }

  worktimerinit(&t, 0);
  // Without wall measuring the 7 seconds are ignored and only the work is stored.
  worktimerset(&t, 7.0, 40.0);
  EXPECT_EQ(t.seconds, 0.0);
  EXPECT_EQ(t.work, 40.0);
  worktimerinit(&t, 1);
  worktimerset(&t, 7.0, 40.0);
  EXPECT_EQ(t.seconds, 7.0);

  WorkTimer u;
  worktimersetactive(&t);
  worktimersetbudget(&t, 9.0);
  // The copy carries the active flag and the budget along with the measured values.
  worktimercopy(&u, &t);
  EXPECT_EQ(u.active, 1);
  EXPECT_EQ(u.budget, 9.0);
  EXPECT_EQ(u.work, 40.0);
  worktimerclearactive(&u);
  EXPECT_EQ(u.active, 0);
}

TEST_F(WorkTimerTest, AddTimerTakesElapsedWorkAndSeconds) {
  WorkTimer other;
  worktimerinit(&t, 1);
  worktimerinitstart(&other, &c, 1);
  c.work = 300.0;
  fakenow += 4.0;
  // The running timer contributes 300 plus its start unit. It keeps running, and the reading is
  // remembered in its cached seconds and mark.
  worktimeraddtimer(&t, &other, &c);
  EXPECT_EQ(t.work, 301.0);
  EXPECT_EQ(t.seconds, 4.0);
  EXPECT_EQ(other.cachedseconds, 4.0);
  EXPECT_EQ(other.readingmark, 301.0);
  EXPECT_EQ(other.running, 1);

  // A negative elapsed work is added with one unit more.
  worktimerinit(&other, 0);
  worktimerset(&other, 0.0, -5.0);
  worktimeraddtimer(&t, &other, nullptr);
  // 301 - 5 + 1.
  EXPECT_EQ(t.work, 297.0);
  EXPECT_EQ(other.readingmark, 0.0);  // no counter given
}

// Work and seconds are judged separately. First 100 - 40 adds 60 while 3 - 5 is skipped; then 10 -
// 40 is skipped while 7.5 - 5 adds 2.5.
TEST_F(WorkTimerTest, AddDiffAddsOnlyPositiveDifferences) {
  WorkTimer other;
  worktimerinit(&t, 0);  // the seconds are added whatever the flags
  worktimerinit(&other, 0);
  other.work = 40.0;
  other.seconds = 5.0;
  WorkPair pair{100.0, 3.0};
  worktimeradddiff(&t, &pair, &other);
  EXPECT_EQ(t.work, 60.0);
  EXPECT_EQ(t.seconds, 0.0);
  pair = {10.0, 7.5};
  worktimeradddiff(&t, &pair, &other);
  EXPECT_EQ(t.work, 60.0);
  EXPECT_EQ(t.seconds, 2.5);
}

// The lazy reading returns the cached seconds until the timer's work has moved 1e7 units past the
// mark of the last real reading. The mark starts at 1, so counter 9999999 gives work 10000000, one
// unit short, and counter 10000000 reaches the threshold.
TEST_F(WorkTimerTest, LazyReadingTakesTheClockOncePerStep) {
  worktimerinitstart(&t, &c, 1);  // work field 1, so the timer's work is 1 + counter
  fakenow += 1.0;
  EXPECT_EQ(worktimerwalllazy(&t, &c), 1.0);  // no reading yet: reads
  int reads = clockreads;
  EXPECT_EQ(t.readingmark, 1.0);

  struct Step {
    double counter;
    double now;
    bool reads;
    double result;
  };
  const Step steps[] = {
      {9999999.0, 5.0, false, 1.0},    // 1e7 - 1 units of progress: cached
      {10000000.0, 6.0, true, 6.0},    // exactly 1e7 units: reads again
      {10000001.0, 7.0, false, 6.0},
      {19999999.0, 8.0, false, 6.0},   // 1e7 - 1 since the last reading
      {20000000.0, 9.0, true, 9.0},
  };
  for (const Step &s : steps) {
    c.work = s.counter;
    // The clock moves in each step, so a cached answer can be told from a fresh one.
    fakenow = 1000.0 + s.now;
    EXPECT_EQ(worktimerwalllazy(&t, &c), s.result) << s.counter;
    EXPECT_EQ(clockreads, reads + (s.reads ? 1 : 0)) << s.counter;
    reads = clockreads;
  }

  // Clearing the mark forces a new reading although no work was done since the last one.
  worktimerclearmark(&t);
  fakenow = 1010.0;
  EXPECT_EQ(worktimerwalllazy(&t, &c), 10.0);
  EXPECT_EQ(clockreads, reads + 1);
}

// A stopped timer answers with its stored seconds, even when the counter jumps far ahead or the
// mark has been cleared.
TEST_F(WorkTimerTest, LazyReadingOfAStoppedTimerNeverReadsTheClock) {
  worktimerinitstart(&t, &c, 1);
  fakenow += 2.0;
  c.work = 50.0;
  worktimerstop(&t, &c);
  int reads = clockreads;
  for (double w : {0.0, 5e7, 1e9}) {
    c.work = w;
    EXPECT_EQ(worktimerwalllazy(&t, &c), 2.0);
    worktimerclearmark(&t);
  }
  EXPECT_EQ(worktimerwall(&t, nullptr), 2.0);
  EXPECT_EQ(clockreads, reads);
}

TEST_F(WorkTimerTest, WallReadingSetsMarkOnlyWithCounter) {
  worktimerinitstart(&t, &c, 0);  // not measuring wall: seconds field
  c.work = 99.0;
  EXPECT_EQ(worktimerwall(&t, nullptr), 0.0);
  EXPECT_EQ(t.readingmark, 0.0);
  worktimerwall(&t, &c);
  // The start unit plus 99 of progress. The mark is set even though wall time is not measured.
  EXPECT_EQ(t.readingmark, 100.0);
  EXPECT_EQ(clockreads, 0);
}

TEST_F(WorkTimerTest, StackPausesTheTimerBelow) {
  WorkTimer a, b, extra;
  worktimerinit(&a, 0);
  worktimerinit(&b, 0);
  worktimerinit(&extra, 0);
  WorkTimer *stack[2] = {nullptr, nullptr};
  int depth = 0;

  // Push returns the new depth. The first timer gathers 1 + 100 until the second push stops it,
  // then 1 + 50 more after the pop restarts it.
  EXPECT_EQ(worktimerpush(&a, stack, &depth, 2, &c), 1);
  c.work = 100.0;
  EXPECT_EQ(worktimerpush(&b, stack, &depth, 2, &c), 2);
  EXPECT_EQ(worktimerison(&a), 0);
  // At capacity nothing changes.
  EXPECT_EQ(worktimerpush(&extra, stack, &depth, 2, &c), 2);
  EXPECT_EQ(worktimerison(&extra), 0);
  EXPECT_EQ(stack[1], &b);
  c.work = 150.0;
  EXPECT_EQ(worktimerpop(stack, &depth, &c), 1);
  EXPECT_EQ(stack[1], nullptr);
  EXPECT_EQ(worktimerison(&a), 1);
  c.work = 200.0;
  EXPECT_EQ(worktimerpop(stack, &depth, &c), 0);
  // Popping an empty stack leaves the depth at 0.
  EXPECT_EQ(worktimerpop(stack, &depth, &c), 0);

  EXPECT_EQ(b.work, 51.0);         // 50 units while on top, plus its start
  EXPECT_EQ(a.work, 152.0);        // 100 + 50, plus two starts
  EXPECT_EQ(extra.work, 0.0);

  // A negative depth is handed back unchanged and the timer is not started.
  depth = -1;
  EXPECT_EQ(worktimerpush(&a, stack, &depth, 2, &c), -1);
  EXPECT_EQ(worktimerison(&a), 0);
}

// The fraction is work divided by budget, so 5e8 of 2e9 is 0.25. A budget of 0 means none is set:
// the fraction is 0 and it does not count as spent. A negative budget counts as set and fully
// spent, even with no work done.
TEST_F(WorkTimerTest, BudgetFractionAndSpent) {
  struct Case {
    double budget, work, frac;
    int spent;
  };
  const Case cases[] = {
      {2e9, 5e8, 0.25, 0}, {-1.0, 5e8, 1.0, 1}, {-1.0, 0.0, 1.0, 1}, {0.0, 5e8, 0.0, 0},
      {2e9, 2e9, 1.0, 1},  {2e9, 1.9e9, 0.95, 0},
  };
  for (const Case &k : cases) {
    worktimerinit(&t, 0);
    worktimerset(&t, 0.0, k.work);
    worktimersetbudget(&t, k.budget);
    EXPECT_EQ(worktimerbudget(&t), k.budget);
    EXPECT_EQ(worktimerhasbudget(&t), k.budget != 0.0 ? 1 : 0);
    EXPECT_DOUBLE_EQ(worktimerbudgetfrac(&t, &c), k.frac) << k.budget << " " << k.work;
    EXPECT_EQ(worktimerbudgetspent(&t, &c), k.spent) << k.budget << " " << k.work;
  }

  // A running timer counts its counter's progress.
  worktimerinitstart(&t, &c, 0);
  // The start unit counts towards the budget: counter 999 gives 1000 units, and counter 1000
  // reaches 1001, where reaching the budget already means spent.
  worktimersetbudget(&t, 1001.0);
  c.work = 999.0;
  EXPECT_EQ(worktimerbudgetspent(&t, &c), 0);
  c.work = 1000.0;
  EXPECT_EQ(worktimerbudgetspent(&t, &c), 1);
}

// The candidate limit is the counter's work plus the allowance, and it is stored only if it is
// lower. 3e9 + 1e9 replaces the initial 1e100, while 3e9 + 5e9 is above 4e9 and changes nothing.
// The call returns the limit then in force.
TEST(CapVtimeLimit, OnlyLowersTheLimit) {
  Env *env;
  ASSERT_EQ(envrecordnew(&env, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(env->TORV_PAR_VTIMELIMIT, 1e100);
  WorkCounter c;
  workcounterinit(&c, 0);
  c.work = 3e9;
  EXPECT_EQ(capvtimelimit(env, &c, 1e9), 4e9);
  EXPECT_EQ(env->TORV_PAR_VTIMELIMIT, 4e9);
  EXPECT_EQ(capvtimelimit(env, &c, 5e9), 4e9);
  EXPECT_EQ(env->TORV_PAR_VTIMELIMIT, 4e9);
  EXPECT_EQ(capvtimelimit(env, nullptr, 1e9), 1e9);  // no counter: from 0
  EXPECT_EQ(env->TORV_PAR_VTIMELIMIT, 1e9);
  envrecordfree(&env);
}

}  // namespace
