// Distributed solving on compute-server workers: the concurrent start of
// distributed MIP and distributed concurrent MIP (csmip.cpp), the
// distributed phase that continues one worker's search on all workers in
// synchronised rounds (distphase.cpp) and the distributed concurrent LP
// (csconcurrent.cpp).
//
// Every worker holds its own model copy and is driven through the ordinary
// calls on that copy; the remote layer forwards them. The drivers take the
// worker environments as arguments below the entry, so that the same code
// runs with local environments as jobs.
#pragma once

#include <atomic>
#include <cstdint>

#include "runtime/lock.h"

namespace tvk {

struct Env;
struct Model;
struct PresolveRec;
struct WorkCounter;

// ---- Worker start and parameters ---------------------------------------------

// Starts up to *count worker environments of the model's environment
// (the first on the entry server when the model lives on one and
// TORV_PAR_CSUSEENTRYSERVER is 1); *count becomes the number started.
// 0, or 10030 "No distributed workers available".
int startworkers(Model *model, Env **envs, int *count);
// Clears the settings a worker must not inherit: job counts and pool
// search, every limit, node files, output.
int resetworkerparams(Env *worker);
// A job of the distributed concurrent LP with the settings of a host
// concurrent environment: the master's changed parameters when that
// environment inherits them, then its own, then resetworkerparams.
int copyworkerparams(Env *parent, Env *jobenv, Env *worker);
// The name of a server that runs more than one of the environments, or
// null.
const char *findduplicateserver(int count, Env **envs);

// ---- Distributed MIP ------------------------------------------------------------

// The callback record of one job.
struct WorkerCbRec {
  Model *master;
  WorkCounter *counter;
  int numvars;
  int numrecs;             // presolve records from the job's space to the model's (0 in the ramp-up)
  PresolveRec **recs;      // innermost first
  int *digits;             // the node-column width of progress lines
  Mutex mutex;
  int job;
  int jobcount;
  double basenodes;        // node count at the start of the distributed phase (0 before)
  double *jobnodes;        // the jobs' last known node counts (written under the mutex)
  // Shared with the master's thread; the callbacks only lower bestobj.
  std::atomic<double> *bestbound;
  std::atomic<double> *bestobj;
  void *logfile;           // FILE * of worker%d.log, or null
  double start;            // wall clock of the optimize start
};

// Distributed MIP (variant 1) and distributed concurrent MIP (variant 0).
// 0 or an error code; the results are in the model's MIP result.
int distmip(Model *model, WorkCounter *counter, int variant);
// distmip on worker environments already started (count of them, owned by
// the call: every one is freed before it returns).
int distmiponworkers(Model *model, WorkCounter *counter, int variant, Env **envs, int count);
// The callback of a worker model: messages to the job's log file, new
// solutions to the master's log, callback and saved solutions.
int workercallback(Model *worker, void *cbdata, int where, void *record);
// Fills the outputs from the chosen worker's latest report and stores its
// stamp as that worker's last-seen stamp; *report -1 when none qualifies.
// With totalnodes 0 the worker with the largest reported value wins (the
// first of equal values), else the first whose stamp is newer than the
// last seen.
void pickworkerreport(Model **workers, int count, double *lastseen, int *report, double *value, int *second,
                      int *third, double totalnodes);
// The latest progress report kept for the worker model's environment: -1,
// -1e100, -1, -1 and stamp -1 when there is none.
int getworkerreport(Model *worker, int *report, double *value, int *second, int *third, double *stamp);
// ceil(log10(x) + 1e-10): the width of the node columns.
int numdigits(double x);

// The k of the ramp-up limit: trunc((n + 2) x share), at least 2.
int rampupcount(int n, double share);
// The MIP start of job j given k starts and n jobs: *slot[i] for start i
// is its start number on job i mod n (i div n); jobs k+1 .. n-1 get start
// j mod (k+1) as their start 0 unless that is k. Fills assign[j] with the
// extra start of job j (-1 none).
void extrastarts(int k, int n, int *assign);

// ---- Distributed phase -----------------------------------------------------------

// The round budget: W work units (work mode) or seconds (time mode) per
// round, and the expected nodes per round R.
struct RoundBudget {
  int timemode;
  double W;
  double R;
};
void initroundbudget(RoundBudget *b, int timemode);
// The budget of the next round from the last: the nodes processed, the
// round's cost (work of the round, or wall seconds of the round x jobs),
// the number of jobs that ran out of nodes, the job count and the smallest
// open node count.
void nextroundbudget(RoundBudget *b, double processed, double cost, int starved, int n, double minopen);

// One move of open nodes from a giver to a receiver.
struct NodeMove {
  int from, to;
  int64_t count;
};
// The moves that balance the jobs' open nodes (good nodes once every job
// has enough nodes and more than 20 per job are good), best givers to the
// last receivers first. need (the final needs, > 0 receives) and order
// are n entries of the caller; *moves gets at most n entries. The count of
// moves; usegood receives 1 when the balance worked on good-node counts.
int balancenodes(int n, const int64_t *open, const int64_t *good, double R, int64_t *need, int *order,
                 NodeMove *moves, int *usegood);
// Job of ramp-up node i: i mod n.
inline int dealjob(int64_t i, int n) { return static_cast<int>(i % n); }

// The open-node arrays of the chosen instance handed to the phase.
struct RampNodes {
  int64_t count;
  void **buffers;
  uint64_t *sizes;
};

// The rounds of distributed MIP on the started jobs after the ramp-up.
struct DistPhaseArgs {
  Model *model;
  int chosen;
  int n;
  Env **envs;
  Model **workers;
  int special;
  int *status;
  std::atomic<double> *bestobj;
  std::atomic<double> *bestbound;
  double *bestboundc;
  RampNodes nodes;
  double nodecount;
  double itercount;
  double idletime;
  double lastline;
  double starttime;  // wall clock of the optimize start
  int *digits;
  Mutex mutex;       // shared with the ramp-up's callbacks and lines
  void **logs;       // FILE * of the worker logs (n entries, null when none)
  WorkCounter *counter;
};
int distributedphase(DistPhaseArgs *a);
// Reads a job's counts after it stopped: NodeCount and IterCount never
// fall; an ObjVal below the best objective by more than 1e-10 becomes it,
// and the cutoff too when lower, setting *improved.
int collectworkerstats(Model *job, double *nodes, double *runvtime, double *open, double *iters, double *boundc,
                       std::atomic<double> *bestobj, double *cutoff, int *improved);
// Lowers a shared best value to v when v is below it by more than slack;
// true when it did. Safe against the workers' callbacks doing the same.
inline bool lowerbest(std::atomic<double> *best, double v, double slack = 0) {
  double cur = best->load();
  while (v < cur - slack)
    if (best->compare_exchange_weak(cur, v)) return true;
  return false;
}

// ---- Distributed concurrent LP ---------------------------------------------------

// The LP race on worker environments already started (owned by the call).
int distconcurrentlponworkers(Model *model, WorkCounter *counter, Env **envs, int count);

}  // namespace tvk
