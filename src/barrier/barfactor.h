// The factor record of the barrier: ordering, elimination structure,
// supernodes and panels, numeric storage of L and the pivots, statistics
// and one record per worker thread of one sparse symmetric factorisation.
// mode 0 factors the normal equations A*Theta*A' of the barrier, mode 1 a Q
// matrix of the PSD tests, mode 2 a symmetric indefinite KKT matrix.
#pragma once

#include <cstdint>

#include "runtime/lock.h"

namespace tvk {

struct Env;
struct Model;
struct WorkCounter;
struct ThreadTask;
struct BarrierWork;
struct BarrierFactor;

// The per-thread state of the numeric sweeps; each thread touches only its own.
struct FactorThread {
  Model *model;
  BarrierWork *work;        // null in modes 1 and 2
  BarrierFactor *factor;    // the owning record
  ThreadTask *task;         // pool task running this record; null for record 0
  double *colwork;          // n doubles, also used as two int arrays of n entries
  void *bufraw;             // panel buffer as allocated
  double *buf;              // bufraw rounded up to a 64-byte boundary
  double *solvevec;         // vector the parallel triangular solve hands to this thread
  int thread;               // 0 .. nthreads-1
  WorkCounter *counter;
  double minpivot;          // smallest pivot ratio of this thread (1e100 before each factorisation)
  int count1;               // first pivot counter
  int count2;               // second pivot counter
  double solveval;          // value the solve tasks of this thread return
  double sincecheck;        // estimated operations since this thread last tested the limits
  int error;                // error code of the last run, 0 for none
};

// Arrays per column have n entries indexed by factor column; arrays per
// vertex are indexed by vertex number (rows first, then dense vertices).
// A null pointer means "not built".
struct BarrierFactor {
  int n;                    // vertices (columns of L)
  int nrows;                // row vertices in mode 0; nrows..n-1 are dense vertices
  BarrierFactor *nestedkkt; // nested mode-2 factor of the augmented system
  FactorThread *threadrecs; // nthreads records
  int nthreads;
  Mutex lock;               // guards nexttask
  int *invperm;             // per column: vertex eliminated there (mode 2)
  int *perm;                // per vertex: its final column
  int64_t factornz;         // nonzeros of L with the diagonal
  int64_t indexlen;         // length of indices
  double formops;           // cost of forming A*Theta*A'
  double blockformfrac;     // share of the formation done by column blocks
  double denseops;          // operations of the dense-item updates
  double factorops;         // operations of one factorisation
  double smallops;          // the part of factorops in supernodes of at most 4 columns
  int *supernode;           // width at a supernode's first column, -k at its k-th further column
  int *panel;               // width at a panel's first column, -k at its k-th further column
  int panelbuflen;          // doubles of each thread's zeroed panel accumulator
  int *updbeg;              // n+1 begins of the update lists per target panel first column
  int *updsrc;              // first column of each source supernode
  int *updpos;              // position in the source's row list where the target's rows begin
  int *pivotmark;           // per column: position before symmetric interchanges (mode 2)
  int *colcount;            // per column: rows of L's column with the diagonal
  int **colrows;            // per column: start of its sorted row list in indices
  double **colvals;         // per column: start of its values in valuestore
  int single;               // 1 when the numeric factor runs in single precision
  int *indices;             // compressed row lists of all supernodes
  int64_t indexcap;         // capacity of indices while the structure is built
  void *valuestore;         // (factornz + 7) doubles, used from the first 64-byte boundary
  double *pivots;           // per column: pivot D
  double *invpivots;        // per column: 1/pivot, 0 where dropped (2x2 blocks: see numeric factor)
  double *origdiag;         // per column: diagonal before elimination
  double *diagadjust;       // per column: diagonal adjustment of the numeric factorisation
  double minpivotratio;     // smallest |pivot / original diagonal|, 1e100 when none
  double solvemax;          // largest magnitude met at a dropped pivot in the last forward solve
  int replacetiny;          // 1: tiny pivots replaced by a small signed value
  int pivotcount1;          // tiny pivots replaced in the last factorisation
  int pivotcount2;          // 2x2 pivots of the last factorisation
  int64_t *densebeg;        // dense-row lists: begins per dense vertex
  int *densesn;             // first column of each supernode holding a dense vertex
  int64_t *densepos;        // position of the dense vertex in that supernode's list
  int densecols;            // 1 when dense items are handled inside the factor
  int ndenseupdates;        // product-form updates of dense items applied so far
  int64_t *densecolbeg;     // per dense item: begins into densecollist
  int *densecollist;        // per dense item: sorted factor columns its update touches
  double *densebeta;        // beta per update-list entry
  double *denseh;           // h per update-list entry
  double solveops;          // cost of one pair of triangular solves
  double partime;           // estimated time units of one factorisation with nthreads
  double seqtime;           // estimated time units of one sequential factorisation
  int pivotmode;            // refinement mode 0, 1 or 2
  int ntasks;               // subtree tasks of the parallel sweeps
  int *taskstart;           // per task: first column
  int *taskend;             // per task: one past the last column
  int nexttask;             // next task to hand out (under lock)
  int stopped;              // set (atomically) once a limit ends the running factorisation
  int *colstate;            // per panel first column: -3, -2, -1 or a source panel
  int nblocks;              // column blocks of the A*Theta*A' formation
  int *blockarr1;           // per candidate column (then per cone): block threshold row
  int *blockarr2;           // member columns of the blocks
  int *blockarr3;           // per block: begins into blockarr2
  int *blockarr4;           // per block: number of members
  int blocksize;            // largest row count at or after any block's threshold
  int *blockarr5;           // n+1 begins per panel first column into blockarr6
  int *blockarr6;           // per panel: the blocks reaching into its columns
  int mode;                 // 0 normal equations, 1 Q matrix, 2 KKT matrix
  int64_t *matbeg;          // modes 1 and 2: n+1 column begins of the caller's matrix
  int *matind;              // modes 1 and 2: row indices
  double *matval;           // modes 1 and 2: values
  double *matval2;          // modes 1 and 2: the diagonal
  int npos;                 // inertia after a mode-2 factorisation
  int nneg;
  int nzero;
};

// Creates a zeroed record of dimension n with its per-column arrays and
// lock; pivotmark only when indefinite. 0 or 10001 (*factor null then).
int newbarrierfactor(Env *env, int indefinite, int n, BarrierFactor **factor);
// Frees the record and everything it owns; null is ignored.
void freebarrierfactor(Env *env, BarrierFactor *factor);
// Sizes the panel accumulator and makes one record per thread, after the
// symbolic factorisation. 0 or 10001.
int newfactorthreads(Model *model, BarrierWork *work, BarrierFactor *factor, WorkCounter *counter);
// (Re)allocates the value storage of L and points colvals into it. 0 or 10001.
int allocfactorvalues(Env *env, BarrierFactor *factor);

}  // namespace tvk
