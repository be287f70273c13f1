// The shared record of one NoRel run and its three small solution pools.
// NoRel searches without the root relaxation: it takes a known point, fixes
// part of its columns, solves the rest as a sub-MIP and keeps the better
// points. In phase 1 no feasible point is known and a point is valued by
// its total violation; in phase 2 by its objective. Smaller is better in
// both phases. Entries 0 .. poolcount[p]-1 of pool p are held, sorted by
// value ascending, entry 0 being the pool's best point.
#pragma once

#include <cstdint>

#include "runtime/lock.h"

namespace tvk {

struct Env;
struct Model;
struct MipWork;
struct NodeHandle;
struct CutList;
struct ThreadTask;
struct WorkCounter;

constexpr int NOREL_POOLS = 3;
constexpr int NOREL_POOLSIZE = 5;
constexpr int NOREL_KINDS = 7;   // neighbourhood kinds 0..6
constexpr int NOREL_CODE = 27;   // heuristic code of every point NoRel submits

struct NoRelShared {
  Model *model;        // the MIP's working (presolved) model
  MipWork *mip;
  const char *vtypes;  // column types of the working model ('C' continuous)
  NodeHandle *rootnode;
  double *lppoint;     // n: the point of the last partial LP step
  double *lb, *ub;     // n: the search's current global bounds
  int32_t round;
  int32_t phase;       // 1 violation, 2 objective
  int32_t mode;        // 1, 2 or 3: how many tasks a round runs
  double nodelimit;
  double worklimit;
  int32_t poolcount[NOREL_POOLS];
  int32_t poollastins[NOREL_POOLS];  // round of the last insertion, -1 none
  int32_t poollastown[NOREL_POOLS];  // round an own-pool agreement task last used it, -1 none
  int32_t lastallpools;              // round an all-pools agreement task last ran, -1 none
  double poolvalue[NOREL_POOLS][NOREL_POOLSIZE];
  double poolfp[NOREL_POOLS][NOREL_POOLSIZE];
  double *poolsol[NOREL_POOLS][NOREL_POOLSIZE];  // owned copies of n doubles; null when n is 0
  int32_t ntasks;
  int32_t nexttask;      // under the mutex
  double walltime;       // under the mutex
  double fixfrac[NOREL_KINDS];  // kept in [1e-6, 0.9]
  // Per task, taskcap = 8 x threads entries each.
  int32_t taskcap;
  int32_t *taskkind, *taskpool, *taskpos, *taskrepair;
  uint64_t *taskseed;
  double *taskfactor;
  double **tasksol;  // owned until the driver takes it
  double *taskvalue;
  double *taskwork, *task2optwork;
  double submipwork, twooptwork;
  int32_t counters[4];  // tasks run, sub-MIP improvements, 2-opt runs, 2-opt improvements (under the mutex)
  double twooptshare;   // in [0.01, 0.9]
  int32_t threadcap;
  ThreadTask **threadtasks;  // threadcap handles of a round's additional threads
  Mutex mutex;               // guards nexttask, walltime, counters and error; made by the driver
  WorkCounter *counter;
  int32_t error;  // first non-zero error of a worker
};

// A zeroed record for n columns and threads threads (at least one): pools
// empty with values 1e100, round marks -1, every fixfrac 0.9, the per-column
// and per-task arrays allocated. The mutex is left for the driver to make.
// 0 or 10001 (nothing left behind).
int newnorelshared(Env *env, int n, int threads, NoRelShared **out);
// Frees the record with every point it holds and its mutex; clears *rec.
void freenorelshared(Env *env, NoRelShared **rec);

// Pool capacity: 5, and 1 while lazy constraints are in play (the
// LazyConstraints parameter is set, or the cut pool holds lazy constraints
// not yet active).
int norelpoolcapacity(MipWork *mip);

// Phase-1 value of x on the working model: the sum of the violations of
// the linear, quadratic and bilinear constraints, of the active lazy
// constraints (lazy may be null) scaled by their violation scale, and of
// the objective above Cutoff; 0 when the largest single violation is below
// FeasibilityTol. 0 or 10001.
int norelviolation(Model *model, const CutList *lazy, const double *x, double *value);

// Fingerprint of x: sum of (j+1) round(x_j)/(j+2) over integer columns and,
// with withcont set, x_j/(j+2) over continuous columns with |x_j| > 1e-10.
double norelfingerprint(int n, const char *vtypes, int withcont, const double *x);

// Empties the three pools: points freed, counts 0, first values 1e100.
void norelemptypools(Env *env, double (*values)[NOREL_POOLSIZE], double *(*sols)[NOREL_POOLSIZE], int32_t *counts);
// Keeps only the best point of pool p.
void norelprunepool(Env *env, int p, double (*values)[NOREL_POOLSIZE], double *(*sols)[NOREL_POOLSIZE],
                    int32_t *counts);

// Inserts x into pool p in the given phase at round r: values it, drops it
// as a duplicate of a held point, submits it to the MIP under code 27 when
// it is feasible (phase 1) or improves the pool's best (phase 2), empties
// all pools when the submission activated lazy constraints, and stores a
// copy at its place by value unless it is worse than a full pool. *found
// (may be null) grows by one when the MIP accepted the point; *inserted
// (may be null) becomes 1 when the point entered the pool. 0, 10001 (pool
// unchanged) or the error of the submission.
int norelpoolinsert(Model *model, NodeHandle *rootnode, int phase, int round, int p, const double *x,
                    double (*values)[NOREL_POOLSIZE], double (*fps)[NOREL_POOLSIZE],
                    double *(*sols)[NOREL_POOLSIZE], int32_t *counts, int32_t *lastins, int *found, int *inserted,
                    WorkCounter *counter);

}  // namespace tvk
