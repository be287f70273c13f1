// Parameter tuning: the records of one tuning run and the routines the
// driver, the trial runner, the result builder and the tuning log share.
// The environment keeps the user's tunable-parameter descriptions (read
// from tune parameter files or registered by the host); a tuning run
// builds its own list from them or from the built-in table.
#pragma once

#include <cstdint>

#include "runtime/numeric.h"
#include "tune/tunelist.h"

namespace tvk {

struct Env;
struct LogBuffer;
struct Model;
struct ParamSet;

// ---- The environment's own tunable-parameter descriptions ----------------

// One registered parameter, with owned value and weight arrays (weights
// null when none were given).
struct UserTuneParam {
  int64_t entry;  // entry number in the parameter index
  int64_t count;  // number of candidate values
  double *values;
  double *weights;
  double min;
  double max;
  double weight;
};

// Registers (or replaces) the candidate values of one parameter. Stored in
// env->tunespecs (numtunespecs records of UserTuneParam) with
// env->tunespecmap mapping each parameter entry to its record, -1 for none.
int addusertuneparam(Env *env, const char *name, int count, const double *values, const double *weights, double min,
                     double max, double weight);
// 1 for parameters that tuning never changes or reports: those of a server
// kind, without echo, settable only before the start or local only, and a
// fixed list of names (seeds, limits, output and server connection
// settings, the tuning parameters themselves).
int isnontunableparam(Env *env, int entry);
// The record of a parameter entry, or null when none is registered.
const UserTuneParam *getusertuneparam(Env *env, int entry);
// Frees the records with their arrays, and the map.
void freeusertuneparams(Env *env);

// ---- The tunable-parameter list of one run (tuneparams.cpp) ---------------

// Model classes in their order; a table row applies to its class and every
// later one, TUNE_LPONLY to LP alone.
enum TuneClass {
  TUNE_NOMODELS = -2,
  TUNE_LPONLY = -1,
  TUNE_LP = 0,
  TUNE_QP = 1,
  TUNE_QCP = 2,
  TUNE_MILP = 3,
  TUNE_MIQP = 4,
  TUNE_MIQCP = 5,
};

// What the search compares.
enum TuneCriterionCode {
  TUNECRIT_RUNTIME = 0,
  TUNECRIT_GAP = 1,
  TUNECRIT_OBJ = 2,
  TUNECRIT_BOUND = 3,
};

// Builds the list of a run: the user's descriptions when the environment
// holds any, else the rows of the built-in table (the internal rows too when
// TORV_PAR_TUNEALLPARAMS is 1) with the fixed candidate lists. 0 or 10001
// (nothing left allocated, *out null).
int buildtuneparams(Env *env, TuneParamList **out);
void freetuneparams(Env *env, TuneParamList **list);
// Appends one entry with its range clipped to the parameter's own; an empty
// clipped range logs "Ignore parameter ..." and adds nothing. The list must
// have room (capacity above count): 10003 otherwise, as for an entry that is
// not a bound numeric parameter.
int addtuneparam(Env *env, TuneParamList *list, int lowclass, int entry, double lower, double upper, double weight);
// Replaces the candidate values of an entry (clamped into its range) with
// probabilities from the weights, uniform when none is positive.
int settunevalues(Env *env, TuneParam *param, int count, const double *values, const double *weights);
int settunevaluesbyname(Env *env, TuneParamList *list, const char *name, int count, const double *values,
                        const double *weights);
// List position of a parameter name (case-insensitive), -1 when absent.
int findtuneparam(const TuneParamList *list, const char *name);
int buildimplications(Env *env, TuneParamList *list);
// Adds, with weight 0, the parameters a base setting changes that the list
// lacks, so that the setting can be represented.
int addbasesettingparams(Env *env, TuneParamList *list, Env *settings);
// Fixes the parameters the user set (weight -1, base = the user's value)
// and the targets of the implications their values trigger, keeps the
// multi-objective parameters out of single-objective runs, and computes the
// probabilities.
int fixusertuneparams(Env *env, TuneParamList *list, int multiobj, int tuneclass);
void tuneprobabilities(TuneParamList *list, int tuneclass);
// Proposes one entry and a value for it; entry -1 when no entry has a
// positive probability.
void randomtunemove(const TuneParamList *list, RandState *rand, int *entry, double *value);

struct RunOutcome;
struct RunDetail;
// The rules applied once after the baseline set of a MIP run: symmetry,
// heuristics, method and cut passes, focus, numeric emphasis and the time
// without relaxation, from the baseline's runs.
int adapttuneparams(Env *env, TuneParamList *list, int runs, RunOutcome *const *outcomes,
                    RunDetail *const *details, int numericfails, int tuneclass);

// ---- Trial runs, their statistics and set measures (tuneresult.cpp) -------

constexpr double TUNE_NONE = 1e100;       // a missing value
constexpr double TUNE_UNMEASURED = 1e101; // a set never measured

// Numeric-issue codes of a run.
enum TuneNumericCode {
  TUNENUM_NONE = 0,
  TUNENUM_STATUS = 1,     // status Numeric
  TUNENUM_INFUNBD = 2,    // infeasible or unbounded although a feasible objective is known
  TUNENUM_VIOLATION = 3,
  TUNENUM_BOUNDS = 4,
};

// Failure classes of a run, in their order; the counters of a set hold the
// failed runs first, then these.
enum TuneFailClass {
  TUNEFAIL_ERRORS = 0,
  TUNEFAIL_NUMERIC = 1,
  TUNEFAIL_SUBOPT = 2,
  TUNEFAIL_NOSOLUTION = 3,
  TUNEFAIL_NOOBJBOUND = 4,
  TUNEFAIL_TIMELIMIT = 5,
  TUNEFAIL_CLASSES = 6,
};

constexpr int TUNE_PHASES = 23;
constexpr int TUNE_TYPECOUNTERS = 38;
constexpr int TUNE_STATS = 77;  // length of a run's statistics vector

// What a trial leaves besides its outcome.
struct RunDetail {
  double iterstat;       // iteration counter difference of the MIP search
  double viol1;          // first solution-quality violation (against FeasibilityTol)
  double intviol;        // integrality violation (against IntFeasTol)
  double viol2;          // second solution-quality violation (against FeasibilityTol)
  int32_t solcount;
  int32_t nodecount;
  double firstsolnode;
  int32_t searchcounter;
  int32_t mipstats;      // 1 when the MIP search filled these fields
  int32_t threadstat;
  int32_t symmetry;      // symmetry count of the search, 0 when none
  double phases[TUNE_PHASES];
  int32_t typecounters[TUNE_TYPECOUNTERS];
};

// The runs of one parameter set while it is evaluated; run r of model m
// and trial t is r = m * trials + t.
struct TrialResults {
  int32_t runcount;
  int32_t stored;
  int32_t *storedflags;
  int32_t *numcodes;     // numeric-issue code per run
  RunOutcome **outcomes; // each allocated
  RunDetail **details;   // each allocated
  TrialResults *next;    // link in the pool
};

int newtrialresults(Env *env, int runs, TrialResults **out);
void freetrialresults(Env *env, TrialResults **block);
// A fresh outcome: 0, 0, 1e100, 1e100, 1e100, -1e100.
void freshoutcome(RunOutcome *o);

// Per tuned model, over the finished runs of all sets.
struct ModelTuneStats {
  double runtimesum;
  double gapsum;        // runs with a gap below 100 percent only
  int32_t runs;
  int32_t gapruns;
  double bestobj;       // 1e100 at start, 1e101 after an infeasible baseline
  double bestbound;     // -1e100 at start
  double baseviol;
};

// Statistics of a finished local model into a vector of TUNE_STATS doubles.
int collectrunstats(Model *model, double *stats);
// Converts statistics into the run's outcome and detail.
void storerunresult(TrialResults *block, int run, const double *stats, int sense, int tuneclass, int error);
// Collects and stores one finished run; adds its run time to *totalruntime.
int recordrun(int tuneclass, double *totalruntime, TrialResults *block, int run, Model *model, int sense, int error);
// The numeric check of a finished run against the model's statistics; also
// adds the run to them. baseline: no set has finished yet. Tolerances come
// from the trial's environment.
int numericcheck(Env *trialenv, int tuneclass, int multiobj, int baseline, double tunetol, const RunOutcome *o,
                 const RunDetail *d, ModelTuneStats *s);
// 1 for the statuses of a run stopped by a limit: time, interrupt, work or
// memory.
int islimitstatus(int status);
// Adds one run to counts[TUNEFAIL_CLASSES]; *failed set to 1 when it failed.
void classifyrun(int tuneclass, int criterion, const RunOutcome *o, int numcode, int32_t *counts, int *failed);
// The eight measures, failure counters and run outcomes of a complete set.
void measureset(Env *env, ParamSet *set, const TrialResults *block, int models, int trials, int tuneclass,
                int criterion);

// The result block pool.
TrialResults *takeresultblock(TrialResults **pool);
void returnresultblock(TrialResults **pool, TrialResults *block);
void clearresultpool(Env *env, TrialResults **pool);

// Formats at most 1024 bytes and prints them to the environment's log.
int tunelogf(Env *env, const char *format, ...) __attribute__((format(printf, 2, 3)));

// ---- Worker slots and trial tasks (tunejob.cpp) --------------------------

struct TrialTask;
struct TuneState;

// One worker slot.
struct TuneJob {
  int32_t index;
  Env *env;          // owned
  Model **models;    // one copy per tuned model, made on first use
  int32_t error;     // status of the last trial start or wait
  int32_t status;    // Status of the running model when polled
  int32_t active;
  int32_t started;   // trials started since set-up
  double starttime;  // wall time of the set-up
  double lifetime;   // seconds; 2e9 is unlimited
  TrialTask *task;
};

// One unit of work: one model, one trial, one set.
struct TrialTask {
  Env *env;
  int32_t stopped;   // trialcallback terminated the run
  int32_t echo;      // print the trial's log on the tuning log as it comes
  int32_t model;
  int32_t trial;
  int32_t setid;
  TrialResults *block;
  LogBuffer *log;    // owned
  const double *timecap;  // the state's best longest run, or null
  TuneState *state;
  TrialTask *next;
};

struct TaskQueue {
  TrialTask *first;
  TrialTask *last;
};

int newtrialtask(Env *env, TuneState *state, const double *timecap, TrialTask **out);
void resettrialtask(TrialTask *task);
void freetrialtask(Env *env, TrialTask **task);
int taskqueueempty(const TaskQueue *q);
TrialTask *poptask(TaskQueue *q);
void pushtask(TaskQueue *q, TrialTask *task);
void cleartaskqueue(Env *env, TaskQueue *q);
void assigntask(TrialTask *task, int model, int trial, int setid, TrialResults *block);

int growjobs(Env *env, TuneState *state);
int growtasks(Env *env, TuneState *state);
int growresultblocks(Env *env, TuneState *state);
// Prepares a slot on a worker environment (which it then owns).
int setupjob(Env *env, TuneJob *job, Env *workerenv, double lifetime);
// Frees the slot's model copies, makes it inactive and releases its
// environment.
void releasejob(TuneState *state, TuneJob *job);
// Prepares and runs (or, distributed, starts) the task's trial on the slot.
int starttrial(Env *env, TuneState *state, TuneJob *job, TrialTask *task, int summary);
// The user callback of every trial environment: polls the host's
// callback, captures the trial's log and enforces the time cap.
int trialcallback(Model *model, void *cbdata, int where, void *usrdata);

// ---- The tuning state and the driver (tune.cpp) ---------------------------

struct TuneResult;

struct TuneState {
  Model *signal;        // the empty model whose environment carries the interrupt flag
  int32_t modelcount;
  int32_t mipstarts;    // 1 when some model has starts
  Model **models;       // the caller's
  char **names;         // owned
  int32_t *senses;
  ModelTuneStats *stats;
  int32_t *order;       // order in which a set's trials are queued
  int32_t tuneclass;
  int32_t multiobj;
  int32_t trials;
  double trialtimelimit;
  int32_t criterion;
  int32_t hold;
  int32_t nextbase;
  int32_t baseline;     // id of the baseline set; -1 until it finishes
  char summaries[1024]; // baseline text (first 512) and best set text (last 512)
  TuneParamList *list;
  int32_t *listindex;   // per environment parameter: list position or -1
  ParamSet **sets;
  int32_t numsets;
  int32_t setcap;
  int32_t setsfinished;
  ParamSet **ignoresets;
  int32_t numignoresets;
  int32_t redundant;
  int32_t duplicate;
  double starttime;
  double totalruntime;
  int32_t activejobs, busyjobs, mostbusy;
  int32_t lostworkers;
  double bestmeasure;
  int32_t bestset;
  double bestpenalised;
  double bestlongest;
  double bestshortest;
  int32_t bestcounts[7];  // failed runs, then the six classes
  RandState rand;
  int32_t *seeds;
  int32_t distributed;    // TuneJobs or TuneDynamicJobs nonzero
  TuneJob **jobs;
  int32_t numjobs;        // slots in use
  int32_t jobcap;         // slots made (growjobs); the first numjobs are in use
  TaskQueue freetasks;
  TaskQueue waiting;
  int32_t numtasks;
  TrialResults *pool;
  int32_t numblocks;
};

int isduplicateset(const TuneState *state, const ParamSet *set, int alsoignore);

// ---- Results and files (tuneresult files: tuneresults.cpp) ---------------

struct TuneResult {
  int32_t count;        // K
  int32_t *rows;        // per result, its row of the value table
  char **logs;          // per result, owned; null when empty
  int32_t listsize;     // P
  int32_t *listparams;  // per list entry, its environment parameter
  int32_t tested;       // S
  double *values;       // S × P
  double *snapshot;     // per environment parameter; 1e101 for non-numeric ones; null when none taken
};

int buildtuneresults(Env *env, TuneState *state);
void freetuneresult(Env *env, TuneResult **result);
// Frees the model's results and clears its TuneResultCount.
void droptuneresult(Model *model);

// ---- The tuning log (tunelog.cpp) -----------------------------------------

// The dashed line and the dotted separator.
extern const char TUNE_DASHES[];
extern const char TUNE_DOTS[];

// Formats a measure of criterion c into at most 32 characters (the buffer
// holds 32 bytes).
void formatmeasure(int criterion, char *buffer, double value);
// One line for run (model, trial) under the state's criterion; full: the
// head line followed by the run's captured log from setlogs (indexed
// model * trials + trial, null entries for none).
int printtrialline(Env *env, TuneState *state, const RunOutcome *o, int numcode, char *const *setlogs, int model,
                   int trial, int full);
// One-line summary of a set into out (512 bytes).
void setsummary(Env *env, TuneState *state, const ParamSet *set, char *out);
// The result table of one set's runs; runs[m * trials + t] is the outcome
// of model m and trial t, so that both a result block (a discarded set) and
// the outcomes kept in a complete set can be shown.
void printsettable(Env *env, TuneState *state, const RunOutcome *const *runs);
// The report of a set that finished or was discarded: remembers the first
// finished set as the baseline and keeps the baseline and best summaries.
int reportset(Env *env, TuneState *state, const TrialResults *block, ParamSet *set, int summary, int improved,
              int discarded);
// The final summary; order holds the ranked set ids (the baseline first
// when there is one), results the number of improved sets after it.
int printtunesummary(Env *env, TuneState *state, int tested, int results, const int *order, int ordercount);

}  // namespace tvk
