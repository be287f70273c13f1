// Optimisation status codes and their names, termination requests, the one
// limit check that every solver loop calls, and the bookkeeping at the
// start and end of every solving operation.
#pragma once

#include "runtime/vtime.h"

namespace tvk {

struct Env;
struct Model;

// Optimisation status codes (the Status attribute), indexes of statusstr.
enum SolveStatus : int {
  STATUS_UNSET = 0,
  STATUS_LOADED = 1,
  STATUS_OPTIMAL = 2,
  STATUS_INFEASIBLE = 3,
  STATUS_INF_OR_UNBD = 4,
  STATUS_UNBOUNDED = 5,
  STATUS_CUTOFF = 6,
  STATUS_ITERATION_LIMIT = 7,
  STATUS_NODE_LIMIT = 8,
  STATUS_TIME_LIMIT = 9,
  STATUS_SOLUTION_LIMIT = 10,
  STATUS_INTERRUPTED = 11,
  STATUS_NUMERIC = 12,
  STATUS_SUBOPTIMAL = 13,
  STATUS_INPROGRESS = 14,
  STATUS_USER_OBJ_LIMIT = 15,
  STATUS_WORK_LIMIT = 16,
  STATUS_MEM_LIMIT = 17,
  STATUS_INTERNAL = 18,
  NUM_STATUS = 19,
};

extern const char *const statusstr[NUM_STATUS];

// Final codes of the local NLP path on a result record: converged to a
// first-order point, and converged to a point of least infeasibility.
constexpr int LOCAL_FIRST_ORDER = 18;
constexpr int LOCAL_INFEASIBLE = 19;

// 1 for the statuses with which a limit or an interrupt stops a solve part
// way: time, interrupted, work and memory.
inline bool stoppedbylimit(int s) {
  return s == STATUS_TIME_LIMIT || s == STATUS_INTERRUPTED || s == STATUS_WORK_LIMIT || s == STATUS_MEM_LIMIT;
}

// The name of a status code; "Internal" for codes outside 0 .. 17.
void getstatusname(int code, const char **name);

// Points the termination and memory-limit links at the environment's own
// flags and clears every flag and signal watch; for a new environment and
// for every copy, which must not share its parent's flags by accident.
void initlimitfields(Env *env);
// Clears the own termination flag and relinks the three termination links
// to it: the start of an optimisation.
void resetterminate(Env *env);
// Sets the flag behind the first termination link (the own flag when that
// link is null). Safe from any thread.
void requestterminate(Env *env);
// Makes a sub-solve's environment obey the termination requests of the
// environment it works for: its first link follows that one's target, its
// third that one's third link.
void inheritterminate(Env *child, Env *parent);
// 1 when the master's interrupt flag, a signal watch of the master or the
// flag behind any termination link is set.
int checkterminate(Env *env);
// 1 when the environment's own termination flag is set.
int ownterminate(Env *env);
// 0 when the caller may go on, else the status to end with.
int checklimits(Env *env, WorkCounter *counter);
// The memory-limit mark of the environment (behind its link).
void setmemlimitmark(Env *env, int value);
int memlimitmark(Env *env);

void beginsolve(Model *model, WorkCounter *counter);
void endsolve(Model *model, WorkCounter *counter);

}  // namespace tvk
