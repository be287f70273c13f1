// Strong branching: trial solves of the LP with one changed bound from an
// optimal basis with a fresh factor, the saving and restoring of that LP
// state between the trials, the trial bounds with their direct
// consequences, and the dispatchers that pick the double or the binary128
// instance of the trial engine by the precision of the model's record.
#pragma once

#include <atomic>
#include <cstdint>

#include "runtime/vtime.h"

namespace tvk {

struct Env;
struct Model;
struct LpWork;
struct MipWork;
struct NodeHandle;
struct WorkCounter;
struct SymmetryRec;
struct ThreadTask;
template <class T> struct LuFactorT;

// ---- LP state save and restore (lpstate.cpp) ---------------------------------

// A private copy of everything the factorisation builds: the factor
// record's fields as they were and the contents of its per-row arrays and
// of the used part of its store. Copying it back restores the factor
// exactly, whatever a trial did to it (updates or a refactorisation).
template <class T> struct FactorCoreCopyT {
  LuFactorT<T> *core;  // the record's fields at the save
  int32_t m;
  int64_t nstore;      // entries of the store in use at the save
  int32_t *storeidx;
  T *storeval;
  T *udiag;            // m + 1
  int64_t *wide[8];    // the start arrays (m + 1), then the end arrays (m)
  int32_t *narrow[10]; // the level starts (m + 1), then permutations, classes and levels (m)
};

// The basis state of a record: statuses, basis header, the values and
// reduced costs of the dual simplex, the dual pricing weights and row
// states. A container for one strong-branching run.
template <class T> struct SavedLpStateT {
  Model *model;
  int32_t precision;
  int32_t m, n;
  int32_t qp;          // the model is a QP: no values, weights or row states
  int32_t *vstat;      // m + n
  int32_t *basishead;  // m
  T *dj;               // m + n
  T *xbasic;           // m + 1
  T *weight;           // m
  char *rowstate;      // m
  double objval;
  int32_t flags;
  int32_t dualflags;
};

// Saves the basis state of lp and its factor; null (the caller reports
// 10001) when an allocation fails, with nothing left allocated.
template <class T> SavedLpStateT<T> *savelpstate(LpWork *lp, FactorCoreCopyT<T> **factorcopy);
// Copies the basis state of src into dst (a record or a saved state);
// with a factor copy the factor of dst is restored from it. Adjusts the
// nonbasic row matrix of a destination record for the columns whose
// status differs. counter (work units) may be null. 0 or 10001.
template <class T> int copylpstate(const SavedLpStateT<T> *src, LpWork *dst, const FactorCoreCopyT<T> *factorcopy,
                                      double *counter);
// Prepares the model's record for the restore after a trial: status
// optimal, no primal pricing record, a dual pricing record present (made
// when missing, unless QP). 0 or 10001.
template <class T> int resetlpaftertrial(Model *model);
template <class T> void freefactorcopy(Env *env, FactorCoreCopyT<T> **factorcopy);
template <class T> void freesavedlpstate(Env *env, SavedLpStateT<T> **state);

// ---- Trial bounds (sbbounds.cpp) ----------------------------------------------

// The working bounds of a trial and the changes made to them, in user
// terms: lb0/ub0 the bounds at the start, lb/ub the model's bounds now,
// list the changed columns (count of them), marks bit 1 lower raised,
// bit 2 upper lowered.
struct TrialBounds {
  int32_t n;
  double *lb0, *ub0, *lb, *ub;
  int32_t *list;
  int32_t count;
  unsigned char *marks;
  int32_t *sosstart;  // per column: its SOS memberships sosstart[j] .. sosstart[j + 1] in sosof
  int32_t *sosof;
};

// Tightens one bound (sense '>' lower, '<' upper, '=' both) when it is
// stronger; *infeasible when it crosses the other bound.
int tightentrialbound(Model *model, TrialBounds *tb, int column, char sense, double value, int *infeasible);
// Applies a branching bound and its direct consequences through the SOS
// sets, cliques and implications of mip. work (may be null) grows.
int trialbranchbound(Model *model, MipWork *mip, TrialBounds *tb, int column, char sense, double value,
                     int *infeasible, double *work);
// Puts every changed bound back.
int undotrialbounds(Model *model, TrialBounds *tb, double *work);
// Set-up and release of the arrays (mip gives the SOS data; may be null).
int newtrialbounds(Model *model, MipWork *mip, TrialBounds *tb);
void freetrialbounds(Env *env, TrialBounds *tb);

// ---- The trial engine and its dispatcher (sbcore.cpp) -----------------------------

// Down and up objective values of the candidates at the positions 0,
// stride, 2 stride, ... below n (column candidates[p] at position p):
// -1e100 not computed, 1e100 infeasible or cut off, else a lower bound of
// the branch LP's optimum that is at least the model's objective. types
// (over all columns): 'C' a continuous column (only fixed at zero), 'B'
// binaries for the propagation through node (may be null). maxfail: stop
// after that many candidates without a better product score, and skip the
// trials of a candidate whose look-ahead bounds cannot give a better one
// (2000000000: no stop and no skipping, every value is computed); budget: work
// budget in the counter's units (1e100: none); *iterations grows by the
// simplex iterations. The model's LP must be optimal with a fresh factor;
// it is left solved at its optimal basis. 0 or an error code.
template <class T>
int strongbranchcore(Model *model, NodeHandle *node, int n, int stride, const int *candidates, const char *types,
                     int maxfail, double *down, double budget, double *up, double *iterations, WorkCounter *counter);
// The same through the instance of the precision of the model's record.
int strongbranchvars(Model *model, NodeHandle *node, int n, int stride, const int *candidates, const char *types,
                     int maxfail, double *down, double budget, double *up, double *iterations, WorkCounter *counter);

// A lower bound of a trial LP that stopped early (iteration limit,
// interrupt, stop at a refactorisation): the objective the dual simplex
// holds when it ran unshifted, at least z0; z0 for anything else.
double sbstoppedbound(const Model *model, double z0);

// ---- Fixing before a restart (restartsb.cpp) -----------------------------------

// Fixes columns of the relaxation model before a restart. lb and ub (over
// the columns, then the row slacks) are the bounds to use: they are
// installed into the model, which keeps them (every trial bound is put
// back), and the findings are written into them: columns fixed at a bound,
// and with findeq a slack upper bound 0 for an inequality row that every
// point of the LP region holds tight. Nonbasic integer columns (types
// other than 'C') are tried one unit off their bound: a trial objective at
// or above cutoff fixes the column, any other records the bound that holds
// once the cutoff is below that objective (setcutoffbd on mip). cutoff at
// or above 5e99 skips the trials. budget: work units of the whole call.
// *nfixed counts the fixings. 0 or an error code; the model's settings are
// restored on every exit.
template <class T>
int restartsbfixing(int findeq, MipWork *mip, Model *model, const char *types, double *lb, double *ub, int *nfixed,
                    WorkCounter *counter, double cutoff, double budget);
// The same through the binary128 instance when Quad is 1 or the model's
// record is binary128, else the double one.
int restartsbdispatch(int findeq, MipWork *mip, Model *model, const char *types, double *lb, double *ub, int *nfixed,
                      WorkCounter *counter, double cutoff, double budget);

// ---- Entry (strongbranch.cpp) --------------------------------------------------

// TVKstrongbranch on an internal model: *status 0 done, 1 the relaxation
// is not optimal with a fresh factor without iterations, -1 maximisation.
int strongbranch(Model *model, int count, const int *candidates, double *downbounds, double *upbounds, int *status);

// ---- Threaded strong branching (strongbranch.cpp) -----------------------------

// One thread's share of a threaded strong-branching run: the list
// positions t, t + stride, ... of the candidates, tried on the thread's
// own copy of the relaxation.
struct SbTask {
  Model *model;
  NodeHandle *node;
  const char *types;
  Model *copy;          // owned; made by the calling thread, freed after the merge
  int32_t count;        // list positions from this task's first candidate to the end
  int32_t stride;       // the number of tasks
  const int *candidates;
  double *down, *up;    // the caller's arrays advanced to this task's first position
  const int *basis;     // VBasis of every column, then CBasis of every row
  const double *norms;  // VDualNorm then CDualNorm, or null
  double budget;
  int32_t maxfail;
  double iterations;
  WorkCounter *counterref;  // the caller's counter for task 0, else &own
  WorkCounter own;
  ThreadTask *pooltask; // null unless the task runs on the pool
  std::atomic<int32_t> done;
  int32_t status;       // 0, an error code, or SBTASK_FAILED
};
// Status of a task whose copy did not reproduce the optimal basis without
// iterations, or that could not be started.
constexpr int32_t SBTASK_FAILED = -99999;

// Strong branching on n candidates over threads: symmetric binary
// candidates of one orbit (orbits given at the root) are tried once; with
// more than one thread and more than five distinct candidates the list is
// split round robin over model copies, the results merged in task order,
// and the whole list tried again on the calling thread when any task
// failed. down, up, maxfail and budget as for strongbranchvars;
// *iterations (may be null) receives the total simplex iterations. 0 or an
// error code.
int threadedstrongbranch(Model *model, NodeHandle *node, const SymmetryRec *orbits, int n, const int *candidates,
                         int threads, const char *types, int maxfail, double budget, double *down, double *up,
                         double *iterations, WorkCounter *counter);
// The body of one task: installs the basis (and dual norms) in the copy,
// re-solves it, and strong-branches its positions when the copy is
// optimal without iterations. Sets status, then the done flag.
void sbworkertask(void *task);

}  // namespace tvk
