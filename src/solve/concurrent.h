// Concurrent and distributed solving as the solve dispatch calls it, and the
// machinery every concurrent driver shares: the instance record, the worker
// that runs one instance on a thread, the wait of the calling thread, the
// picks of the reported error and of a fallback instance, the choice of a
// concurrent LP plan and the start and result lines of a concurrent LP.
//
// An instance is a copy of the model in an environment of its own. The
// calling thread runs instance 0 and then waits for the others; a finished
// instance stops its siblings through atomic fields of their environments
// (solvedelsewhere, concurrentbound) and through their stop flags, without
// locks, and publishes its own record by storing done last, with release.
#pragma once

#include <atomic>
#include <cstdint>

#include "runtime/vtime.h"

namespace tvk {

struct Env;
struct Model;
struct ThreadTask;

// Most instances a driver runs at once.
constexpr int MAX_CONCURRENT = 64;
// Model status of an instance that quit early in favour of another.
constexpr int STATUS_QUIT_EARLY = -1006;

// Five plans of up to four jobs; job i of a plan runs the method in column
// i (0 primal simplex, 1 dual simplex, 2 barrier, -1 no job).
constexpr int NUM_PLANS = 5;
constexpr int PLAN_JOBS = 4;
extern const int jobmethod[NUM_PLANS][PLAN_JOBS];

// The master's warm start as the instances of a race take it. The driver
// reads it once on the calling thread before any instance starts: reading
// the basis of a working record may bring the record's row duals up to
// date, and no instance thread writes the master.
struct ConcurrentWarm {
  int mode;              // WarmStartMode bits of the master
  int error;             // 10001 when the basis buffer could not be made
  int *basis;            // VBasis then CBasis codes; null when there is none
  const double *start;   // the master's start vector (columns, then rows) or null
  int startkind;
};

struct ConcurrentInstance {
  Model *master;                  // the model the driver solves
  Model *instance;                // its copy, in an environment of its own; owned by the driver
  ConcurrentInstance *instances;  // the first record of the array
  ThreadTask *task;               // pool task; null for the instance the calling thread runs
  int method;                     // the master's Method (3 or 4); -1 crossover, 0 MIP
  int count;                      // records in use
  int index;
  std::atomic<int> stopflag;      // stop request; termlinks[1] of the instance environment
  std::atomic<int> done;          // 1 once every other field below is written
  WorkCounter counter;            // a copy of the driver's counter at set-up
  double finishwall;              // wall-clock seconds when the instance finished
  double finishwork;              // work of counter then (0 after a failed start)
  int error;                      // error code of the instance's solve
  char message[513];              // the instance environment's error text
  const ConcurrentWarm *warm;     // the master's warm start (concurrentworker); null for none
  // The two-instance race of sifting (startform 1): the start basis
  // (columns, then rows) and the primal and dual start vectors (columns,
  // then rows); all null otherwise.
  int startform;
  const int *startbasis;
  double *startprimal;
  double *startdual;
};

// Several LP methods at once on threads (ConcurrentMethod). 0 or an error
// code.
int solveconcurrentlp(Model *model, WorkCounter *counter);
// Several MIP searches at once on threads. 0 or an error code.
int solveconcurrentmip(Model *model, WorkCounter *counter);
// Two crossover strategies at once on copies of the model's interior
// solution; the model is re-solved from the winner's basis. The time left
// is not used. 0 or an error code.
int concurrentcrossover(Model *model, WorkCounter *counter, double timeleft);
// Concurrent LP on distributed workers. 0 or an error code.
int solvedistconcurrent(Model *model, WorkCounter *counter);
// Distributed MIP (DistributedMIPJobs) and distributed concurrent MIP
// (ConcurrentJobs) on distributed workers. 0 or an error code.
int distributedmip(Model *model, WorkCounter *counter);
int distconcurrentmip(Model *model, WorkCounter *counter);

// ---- The instance machinery (concurrentinst.cpp) --------------------------

// The pool function of a driver's instance (a ConcurrentInstance); fills
// finishwall, finishwork, error and, last, done. It starts the instance
// from the record's warm start, which the driver has read with
// readconcurrentwarm; it reads nothing of the master.
void concurrentworker(void *record);
// Reads the master's warm-start mode, its basis (when the mode uses one
// and the master has one) and its start vector into *warm, on the calling
// thread. A failed allocation is kept in warm->error, which every worker
// then ends with.
void readconcurrentwarm(Model *master, ConcurrentWarm *warm);
// Frees what readconcurrentwarm allocated.
void freeconcurrentwarm(Env *env, ConcurrentWarm *warm);
// Returns once the record's done is set, polling the host's callback and,
// with a counter, printing a waiting line at most once per interval.
void waitconcurrent(Env *env, ConcurrentInstance *record, const WorkCounter *counter, double interval);
// The interval drivers wait with: max(DisplayInterval, min(12 DisplayInterval, 60)).
double concurrentwaitinterval(const Env *env);
// The error a driver reports among the records that failed with no more
// work than limit, which may replace *winner; 0 for none.
int pickconcurrenterror(Env *env, int n, ConcurrentInstance *records, int *winner, double limit);
// The same with the limit taken from the winner's finish work.
int concurrenterrorcheck(Env *env, ConcurrentInstance *records, int n, int *winner, double work);
// The record whose result is reported when no instance won.
int pickfallbackinstance(ConcurrentInstance *records, int winner, int n, int deterministic);
// Marks every instance solved elsewhere and waits for every task.
void releaseconcurrentinstances(Model *model, ConcurrentInstance *records, int n);
// The number of jobs for T threads, and their plan (a row of jobmethod).
int chooseconcurrentplan(int threads, Model *model, int method, int dualpartner, int cm, int relaxrole,
                         int nodualmodel, int warn, int *plan);
void logconcurrentstart(Model *model, int deterministic, int userenvs, int plan);
// winner -1 for none; the result lines also set the master's solving method.
void logconcurrentresult(Model *model, ConcurrentInstance *records, int winner, int n, int printtimes, int intiters,
                         const WorkCounter *counter);
// 1 when the model has fewer than 500 columns.
int issmallforconcurrent(Model *model);
// 1 when the dual model is worth racing too: PreDual -1, rows below ten
// times the columns, and the LP presolve would dualize.
int preferdualmodel(Model *model);

// What the workers of both concurrent LP drivers share. The status of an
// instance: its MIP result's for a MIP-kind solve, else its model's.
int instancestatus(const ConcurrentInstance *record, int mipkind);
// Every sibling with an instance (this one included) learns that another
// instance finished at work w; interrupt also raises their stop flags.
void stopconcurrentothers(ConcurrentInstance *record, double work, int interrupt);
// Stores the outcome and then, with release, done.
void finishconcurrent(ConcurrentInstance *record, double work, int error);
// The spin line of a deterministic race: the time since the first finish
// (first), with a hint when it is large against the time since start.
void logconcurrentspin(Env *env, double first, double start);
// Links an instance environment to the master's for termination and limits,
// and gives it the record's error text in place of the one its family
// shares, so that instances on several threads never write the same text.
void linkconcurrentenv(Env *instance, Env *master, ConcurrentInstance *record);
// Record i of n: its fields, a copy of the counter and a copy of the model
// in an environment of its own. 0 or the error of the copy.
int newconcurrentinstance(ConcurrentInstance *records, int i, int n, Model *model, const WorkCounter *counter);
// newconcurrentinstance, then, when the master has host concurrent
// environments, the copy's environment made from host environment i (its
// Threads kept when not positive), and the link to the master's
// environment. 0 or an error code.
int newlinkedinstance(ConcurrentInstance *records, int i, int n, Model *model, const WorkCounter *counter);
// The log and callbacks of an instance: instance 0 shares the master's log
// and callbacks, the others are silent or write an instance log of their
// own (TORV_PAR_CONCURRENTLOGS 1). 0 or an error code.
int concurrentinstancelog(Env *master, ConcurrentInstance *record);
// Submits instances 1 on to the pool with the given worker; a refused
// submission is 10001, or under TORV_PAR_CONCURRENTERROR 2 that
// instance's error. 0 or 10001.
int startconcurrentinstances(Env *master, ConcurrentInstance *records, int n, void (*worker)(void *));
// Waits for every pool instance in index order and joins its task.
void waitconcurrentinstances(Env *master, ConcurrentInstance *records, int n, const WorkCounter *counter);
// Adds the callback calls and time of an instance to the master's record
// and raises the work the master's callbacks have seen.
void mergeconcurrentcallback(Env *master, const ConcurrentInstance *record);
// Records the error text of the instance whose error a driver returns.
void takeconcurrenterror(Env *master, const ConcurrentInstance *record);
// The candidate rule of the LP drivers: the least-work instance whose
// status is 2 to 6 (under TORV_PAR_CONCURRENTMODE 1 an optimal one first;
// with memwins also one at the memory limit), skipping errors and quitters.
// *first receives the earliest finish time of those looked at, *best the
// winner's finish work (1e100 none). The winner's index, or -1.
int rankconcurrentlp(ConcurrentInstance *records, int n, int mode, int memwins, double *first, double *best);
// Moves the winner's LP result (working record, problem data, result
// record) to the master, which keeps its name; the attribute index of the
// master is rebuilt. 0 or 10001.
int takeconcurrentresult(Model *master, Model *winner);

// The LP entry of this driver's instances and of its single-job solve:
// optimizelp, unless a test seam stands in for it.
int concurrentlpentry(Model *model, WorkCounter *counter);
// Test seam: a stand-in for optimizelp in concurrentlpentry; null restores
// optimizelp. Set only while no race runs.
void setconcurrentlpsolve(int (*solve)(Model *model, WorkCounter *counter));

}  // namespace tvk
