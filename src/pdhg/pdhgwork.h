// The shared record of a PDHG run, the per-thread contexts and the phases
// of the lock-step iteration. Every phase is collective: all threads call
// it with their own context, write only their own slice (or product block)
// and read other slices only after a barrier. Sums go through fixed chunks
// of the vectors added in chunk order, so every result is the same whatever
// the thread count.
#pragma once

#include <atomic>
#include <cstdint>

#include "runtime/lock.h"
#include "runtime/numeric.h"
#include "runtime/thread.h"
#include "runtime/vtime.h"

namespace tvk {

struct Model;
struct Env;
struct ThreadTask;

// Blocks of the parallel matrix-vector products, balanced by nonzeros.
struct MatVecPlan {
  Model *model;
  ThreadBarrier barrier;
  Mutex mutex;
  int *rowblocks;   // 3T + 1 boundaries
  int *colblocks;   // 3T + 1 boundaries
  int nrowblocks;
  int ncolblocks;
  double work;      // work units per product: 3 * nonzeros / T
  int next;         // next block to take, under the mutex
  int threads;
};

struct PdhgWork;

// The iterate norms at one restart, for the divergence test.
struct PdhgNorms {
  double steps, nx, ny;
};
constexpr int PDHG_HIST = 64;

// One concurrent crossover attempt from an intermediate PDHG point.
struct PdhgSlot {
  Model *copy;
  ThreadTask *task;
  int index;
  double relpres, reldres, relgap;
  double iterations;
  WorkCounter counter;
  std::atomic<int> *done;
  int *winner;
  Mutex mutex;
  int error;
};

struct PdhgWork {
  long iterations;   // steps plus power iterations
  long steps;
  long sincerestart;
  long powerits;
  int usedstart;
  int m, n;          // rows, columns
  int64_t nnz;
  double *x, *y;
  double pobj, dobj, compl_;
  double maxpres, maxdres;
  double pres2, dres2;
  double relpres, reldres, relgap;
  double finalrel;
  int sense, logsign;
  double *xplus, *yplus;
  double *lambda;
  double *xrefl, *yrefl;
  double eta;
  double omega, omega0;
  double integ, lastlog;
  double metric, prevmetric, restartmetric;
  double *xrestart, *yrestart;
  double *ax, *aty;
  double *lb, *ub;
  double *colweight, *rowweight;
  int boundedcount;
  double bnorm, cnorm;
  double *powervec;
  double powerres, powertol;
  double *scratch;   // columns, then rows
  int threads;
  WorkTimer timers[8];
  double elapsed;
  double lastlogtime;
  MatVecPlan plan;

  // Concurrent crossover.
  Model *xtemplate;
  int attempts;
  int maxattempts;
  int winner;
  std::atomic<int> done;
  int savedflag;
  double threshold;
  PdhgSlot slots[8];

  int gpu;

  // Problem data the phases read (scaled, '>' rows held negated): the
  // objective as minimised (sense applied), right-hand sides, senses and
  // the column-wise and row-wise matrix.
  const double *c;
  const double *b;
  const char *rowsense;
  const int64_t *vbeg;
  const int32_t *vlen;
  const int32_t *vind;
  const double *vval;
  const int64_t *rbeg;
  const int64_t *rend;
  const int32_t *rind;
  const double *rval;
  double objscale;   // objective scale factor s_o
  double objconst;   // objective constant k_o (minimised form)

  // Chunk partial sums of the reductions and the per-thread maxima.
  double *partial;
  double *slotmax;
  ThreadBarrier barrier;
  std::atomic<int> error;   // posted by thread 0
  RandState rand;
  // Ray tests at restarts: consecutive passes of the infeasibility and
  // the unboundedness certificate.
  int infpasses;
  int unbdpasses;
  // Divergence of the iterates at restarts, and whether the exact decision
  // by the simplex has been taken (at most once per run).
  PdhgNorms hist[PDHG_HIST];
  int nhist;
  int divergepasses;
  int certified;
  double startwork;  // the counter's work when the run set up
  double exactmark;  // run work before which no further exact decision starts
  // The evaluated candidate with the smallest relative error so far (the
  // largest of relpres, reldres and relgap) and the primal weight it was
  // reached with, for a run whose weight has carried the iterates away to
  // go back to; wentback is 1 once it did.
  double *xbest, *ybest;
  double kbest, omegabest;
  int wentback;
};

struct PdhgThread {
  Model *model;
  PdhgWork *work;
  ThreadTask *task;
  ThreadBarrier barrier;
  double *slots;
  WorkCounter *counter;
  int index;
  int threads;
  std::atomic<int> *error;
  int rowstart, rowcount;
  int colstart, colcount;
};

// Set-up, run and result (pdhgrun.cpp).
int runpdhg(Model *model, WorkCounter *counter);
int storepdhgsol(Model *model, PdhgWork *work);
void pdhgstrengthenbounds(Model *model, PdhgWork *work, WorkCounter *counter);
// Builds the work record over the model's current (scaled or not) problem
// data for T threads; freepdhgwork releases everything it holds.
int newpdhgwork(Model *model, int threads, PdhgWork **out);
void freepdhgwork(Env *env, PdhgWork **work);
// Runs the lock-step loop on the work's threads (thread 0 on the caller).
int runpdhgthreads(Model *model, PdhgWork *work, WorkCounter *counter);

// Lock-step loop and products (pdhgloop.cpp).
void pdhgthreadloop(void *context);
int initmatvecplan(MatVecPlan *plan, Model *model, ThreadBarrier barrier, Mutex mutex, int threads);
void freematvecplan(Env *env, MatVecPlan *plan);
void parmatvec(PdhgThread *th, const double *x, double *out);
void parmatvect(PdhgThread *th, const double *y, double *out);
double threaddot(PdhgThread *th, int n, const double *a, const double *b);
double threaddistsq(PdhgThread *th, int n, const double *a, const double *b);
double threadmax(PdhgThread *th, double value);
void threadbarrier(PdhgThread *th);
// Sum of f(i) over i < n in fixed chunks, the same on every thread.
template <class F> double threadsumf(PdhgThread *th, int n, F f);
void pdhgstartvectors(Model *model, PdhgWork *work);

// Steps, restarts and primal weight (pdhgstep.cpp).
void pdhgstepsize(Model *model, PdhgWork *work, PdhgThread *th, WorkCounter *counter);
void poweriterate(Model *model, PdhgWork *work, PdhgThread *th, int *count, double *tol, double *sigma,
                  WorkCounter *counter);
void pdhgprimalstep(Model *model, PdhgWork *work, int full, PdhgThread *th, WorkCounter *counter);
void pdhgdualstep(Model *model, PdhgWork *work, PdhgThread *th, WorkCounter *counter);
void pdhghalpern(Model *model, PdhgWork *work, PdhgThread *th, WorkCounter *counter);
void pdhgrestartmetric(Model *model, PdhgWork *work, PdhgThread *th, int reset, WorkCounter *counter);
int pdhgrestartcode(const PdhgWork *work);
void pdhgrestart(Model *model, PdhgWork *work, PdhgThread *th);
// After an evaluation: keeps x⁺, y⁺ and the weight as the best candidate
// when their relative error is the smallest so far (collective).
void pdhgkeepbest(PdhgWork *work, PdhgThread *th);
// Whether the relative error of the last evaluation has grown so far above
// the best one that the restart goes back to the best candidate.
bool pdhgcarriedoff(const PdhgWork *work);
// Ray tests on the restart differences in the scratch vector (columns
// dx, rows dy): 1 for a certificate, else 0.
int pdhginfeasray(PdhgWork *work, PdhgThread *th);
int pdhgunbdray(PdhgWork *work, PdhgThread *th);

// Verdicts (pdhgcert.cpp). A verdict of infeasible or unbounded stands
// only with a certificate checked from the model's problem data in its own
// units: a Farkas dual (3), an improving ray (4), the ray and a feasible
// point (5). pdhgexactstatus solves the LP of the work record, out of the
// run's scaling, by the dual simplex and checks its certificate: *status
// is the proven verdict, else 0 (solvable, a verdict without proof, or a
// solve stopped at its limit, whose work is capped at twice the run's; the
// next try then waits until the run has doubled its work). A decided solve
// marks the work record as certified. pdhgrayverdict checks the restart
// differences in the scratch vector (dy when inf is set, dx and x⁺ when
// unbd is) and, when they prove nothing, takes the exact decision. Both
// return 0 or an error code. pdhgentrywise: the largest row or column
// residual of the last evaluation relative to that row's right-hand side
// or that column's cost. pdhgdiverging records the norms of x⁺ and y⁺ at a
// restart and returns 1 once two restarts in a row find a norm 4 times the
// one at an eighth of the steps (from 5000 steps on): the iterates of a
// solvable LP settle, those of an infeasible or unbounded one grow with
// the steps.
int pdhgexactstatus(Model *model, PdhgWork *w, WorkCounter *counter, int *status);
int pdhgrayverdict(Model *model, PdhgWork *w, WorkCounter *counter, int inf, int unbd, int *status);
double pdhgentrywise(const PdhgWork *w);
int pdhgdiverging(PdhgWork *w, double nx, double ny);

// Termination, log and callback data (pdhgterm.cpp).
void pdhgresiduals(Model *model, PdhgWork *work, PdhgThread *th, int first, WorkCounter *counter);
int pdhgcheckstop(Model *model, PdhgWork *work, WorkCounter *counter);
void pdhglogline(Model *model, PdhgWork *work, int force, WorkCounter *counter);
int countboundedslots(Model *model, PdhgWork *work);
int pdhgcbvalue(const PdhgWork *work, int what, double *out);
// Calls the user callback with where code 10; its error, or 0.
int pdhgcallback(Model *model, PdhgWork *work, WorkCounter *counter);

// Concurrent crossover (pdhgxover.cpp).
int setuppdhgcrossover(Model *model, Model *xtemplate, int savedflag, PdhgWork *work, Mutex mutex);
int startpdhgcrossover(Model *model, PdhgWork *work, WorkCounter *counter);
void pdhgcrossoverthread(void *slot);
int takecrossoverresult(Model *model, Model *copy);
// Ends the concurrent crossover on every exit of a run that set it up:
// with final set, crossover on the final point unless an attempt won; then
// done is set, every attempt joined, only a real winner taken, the copies
// freed and the stop link cleared. 0 or the final crossover's error.
int finishpdhgcrossover(Model *model, PdhgWork *work, int final, WorkCounter *counter);
// Attempts that may run next to PDHG with c threads: none up to 3, 2 up to
// 8, else 4; PDHG keeps the remaining threads.
inline int pdhgcrossoverslots(int c) { return c <= 3 ? 0 : (c <= 8 ? 2 : 4); }

// ---- template body ---------------------------------------------------------

constexpr int PDHG_CHUNK = 256;

template <class F> double threadsumf(PdhgThread *th, int n, F f) {
  PdhgWork *w = th->work;
  int K = (n + PDHG_CHUNK - 1) / PDHG_CHUNK;
  int k0 = static_cast<int>(static_cast<int64_t>(th->index) * K / th->threads);
  int k1 = static_cast<int>(static_cast<int64_t>(th->index + 1) * K / th->threads);
  for (int k = k0; k < k1; k++) {
    int i1 = k * PDHG_CHUNK + PDHG_CHUNK < n ? k * PDHG_CHUNK + PDHG_CHUNK : n;
    double s = 0.0;
    for (int i = k * PDHG_CHUNK; i < i1; i++) s += f(i);
    w->partial[k] = s;
  }
  threadbarrier(th);
  double total = 0.0;
  for (int k = 0; k < K; k++) total += w->partial[k];
  threadbarrier(th);
  return total;
}

}  // namespace tvk
