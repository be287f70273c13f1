// Helper threads beside the root of a MIP search: a presolve helper that
// presolves a copy of the model with aggressive settings, a feasibility
// helper that looks for a first feasible point of a copy without objective,
// and up to ten search helpers that run whole searches on copies with other
// settings and publish solutions, bound changes, cuts and bounds.
//
// Every exchange happens at a deterministic work count: a helper's solve
// publishes its work count (Env::workpub) at every limit check, the main
// thread waits until that count has passed its own, and it takes only what
// the helper produced below that point. Flags and counters written by one
// thread and read by the other are atomics (release stores, acquire loads).
#pragma once

#include <atomic>
#include <cstdint>

#include "runtime/vtime.h"

namespace tvk {

struct CutRec;
struct Env;
struct Model;
struct MipWork;
struct MipRelax;
struct NodeHandle;
struct ThreadTask;

constexpr int MAX_SEARCH_HELPERS = 10;
constexpr int HELPER_SOLUTIONS = 100;
constexpr int HELPER_BOUNDS = 10000;
constexpr int HELPER_CUT_LEVELS = 24;

// Waits until cond() holds: 200,000 spin rounds, then 1 ms sleeps. With a
// poll environment the user callback is polled on the first round, every
// 10,000 spin rounds and after every sleep.
void helperpoll(Env *env);
void helperpause(long round);

template <class F> void helperwait(Env *pollenv, F cond) {
  for (long round = 0; !cond(); round++) {
    if (pollenv && (round == 0 || round % 10000 == 0 || round >= 200000)) helperpoll(pollenv);
    helperpause(round);
  }
}

// Makes the copy's environment publish the work of counter into *work at
// every limit check.
void linkhelperwork(Env *copyenv, const WorkCounter *counter, std::atomic<double> *work);

struct PresolveHelper {
  MipWork *owner;
  ThreadTask *task;
  Model *model;
  Model *copy;
  WorkCounter counter;
  std::atomic<double> work;  // the counter's work as last published
  double startwork;
  int32_t presolvestatus;
  int32_t result;
  std::atomic<double> stopmark;
  std::atomic<int> stoprequest;
  std::atomic<int> done;
  std::atomic<int> started;
};

struct FeasHelper {
  MipWork *owner;
  ThreadTask *task;
  Model *model;
  Model *copy;
  WorkCounter counter;
  std::atomic<double> work;
  double finalwork;
  double workmark;  // main thread only: -1 until published
  int32_t kind;     // 0 none, 1 nothing proven, 2 feasible point, 3 infeasible
  int32_t noobj;
  int32_t error;
  std::atomic<int> state;  // 0 running, 1 done, 2 joined, 3 point taken
  std::atomic<int> started;
  // Read by the helper thread, captured on the main thread at the start:
  // the main environment, its tolerances and limits, and the bounds of the
  // owner's model that a found point is checked against.
  Env *mainenv;
  double feastol, intfeastol, timelimit, worklimit;
  int32_t sollimit, blindheur, rcfix, nlpalg;
  double *origlb;  // one block: lb (n), ub (n)
  double *origub;
};

struct HelperSolution {
  double *x;
  double objective;
  double stamp;
  int32_t flags;
};

struct HelperBound {
  double bound;
  double stamp;
  int32_t phase;
};

struct SearchHelper {
  MipWork *owner;
  Model *copy;
  int32_t *rootcolstat, *rootrowstat;
  int32_t rowstatcount;
  int32_t type;
  int32_t stoplevel;
  int32_t firstpos, endpos;
  int32_t position;
  int32_t bdsharing;
  int32_t phase;
  int32_t treerestart;
  double earlierbound;
  WorkCounter counter;
  std::atomic<double> work;
  double startwork;
  double rootiters;
  int32_t cutlevels[HELPER_CUT_LEVELS];
  ThreadTask *task;
  HelperSolution sols[HELPER_SOLUTIONS];
  double solthreshold;
  int32_t solstaken;
  std::atomic<int> solspublished;
  // Bound changes: column (lower bound) or its complement (upper bound).
  int32_t *bdcol;
  double *bdval, *bdstamp;
  int32_t bdcap, bdtaken;
  std::atomic<int> bdpublished;
  CutRec **cuts;
  double *cutstamp;
  int32_t cutcap, cuttaken;
  std::atomic<int> cutpublished;
  HelperBound bounds[HELPER_BOUNDS];
  int32_t boundstaken;
  std::atomic<int> boundspublished;
  std::atomic<int> started, done;
  int32_t result;
  // Type 10, on the helper's thread: per column of its search's presolve
  // the presolved column that carries it unchanged (else negative).
  int32_t *keptmap;
  // The helper's rank among those of its start call (position - first
  // position), which varies the settings of its copy.
  int32_t r;
};

// ---- Presolve helper -------------------------------------------------------
int startpresolvehelper(MipWork *mip, WorkCounter *counter);
// mode 0 looks without stopping, 1 stops at the caller's work, 2 lets it end.
int collectpresolvehelper(MipWork *mip, int mode, WorkCounter *counter);
void freepresolvehelper(MipWork *mip);

// ---- Feasibility helper ----------------------------------------------------
int startfeashelper(MipWork *mip, Model *lp, WorkCounter *counter);
// buffer (may be null) over the model's columns receives a point the helper
// found below the caller's work; *found (may be null) tells.
int syncroothelper(MipWork *mip, double *buffer, int final, int *found, WorkCounter *counter);
// 1 when the helper has finished and work exceeds the main environment's
// stop mark: a status-9 stop of the main search came from the helper.
int feashelperstop(const MipWork *mip, double work);
void freefeashelper(MipWork *mip);

// ---- Search helpers --------------------------------------------------------
// type -1 automatic, 0 counts empty slots, 1 to 10 that type.
int startsearchhelpers(MipWork *mip, int type, int count, WorkCounter *counter);
int syncsearchhelpers(MipWork *mip, WorkCounter *counter);
void stopsearchhelpers(MipWork *mip, int level);
void freesearchhelper(MipWork *mip, int slot);
int addlazyrowstocopy(Model *copy, MipWork *parent);
// The first root solve of a helper's search from the parent's root basis;
// 11 when that basis does not fit.
int prepsearchhelperroot(MipWork *mip, NodeHandle **root, MipRelax *relax, WorkCounter *counter);
// The helper whose copy the record's search solves, or null.
SearchHelper *searchhelperof(const MipWork *mip);
int hashelperlink(const MipWork *mip);
// 1 when the record searches a helper's copy whose root should start from
// the parent's root basis.
int issearchhelpercopy(const MipWork *mip);

// Publishing, on the helper's thread.
void sharebdchg(MipWork *mip, int col, char sense, const WorkCounter *counter, double value);
void sharepresolvebdchg(SearchHelper *h, int col, char sense, const WorkCounter *counter, double value);
// The bounds the presolve of a helper's copy tightened on the columns it
// kept, published through sharepresolvebdchg.
void sharepresolvedbounds(Model *copy);
int sharecut(MipWork *mip, const CutRec *cut, const WorkCounter *counter);
int sharesol(MipWork *mip, const double *x, int flags, double objective, double stamp);
void sharebound(MipWork *mip, const WorkCounter *counter, double bound);

}  // namespace tvk
