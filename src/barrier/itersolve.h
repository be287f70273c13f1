// The iterative solve of the barrier's Newton systems: a Jacobi-
// preconditioned conjugate-residual method on the normal equations, run by
// the factor's threads in lock step, and the per-iteration decision whether
// the barrier uses it in place of the numeric factorisation.
//
// The normal-equation operator is K v = A Theta_x A' v + Theta_s v: Theta
// (the record's diaginv) on the columns, the inverse cone block on the cone
// members, and Theta on the slacks of the rows that are not '='.
#pragma once

#include <cstdint>

#include "runtime/lock.h"

namespace tvk {

struct Model;
struct BarrierWork;
struct BarrierFactor;
struct WorkCounter;

// Renews the record's iterativemode (1 on, 0 off) and iterstate from
// TORV_PAR_BARITERATIVE and the CR iterations since the last decision;
// called before the start point and after every termination test. Off is
// final for the run.
void updateiterativemode(Model *model, BarrierWork *work, BarrierFactor *factor);

// Solves the Newton system for the column right-hand side rx (n + m) and
// the row right-hand side ry (m) into dx (n + m) and dy (m), with the signs
// of the direct solve. 0 or an error code; a limit met during the
// iteration sets the model status and returns 0 without dx and dy.
int iterativesolve(Model *model, BarrierWork *work, BarrierFactor *factor, double *dx, double *dy, const double *rx,
                   const double *ry, WorkCounter *counter);

// Releases the accelerator data of the iterative mode; this build has none.
int freeiterativedata();

// The threads' share of out = K in (m each); every thread of a solve calls
// it with the same arguments but its own thread number. Mode 1 partitions
// the columns and adds per-thread accumulators (threads - 1 vectors of m
// doubles, zero on entry and left zero); mode 2 partitions the columns for
// the column products and the rows for the row sums. colscratch holds n
// doubles shared by all threads.
void normalmatvec(Model *model, int mode, BarrierWork *work, const double *in, double *out, int thread,
                  int threads, const int *rowpart, const int *colpart, ThreadBarrier barrier,
                  double **accumulators, double *colscratch);

// Row and column ranges of the threads (threads + 1 boundaries each),
// balanced by nonzeros; a cone's members never span two ranges. The largest
// range load goes to *maxload.
void partitionbyload(Model *model, BarrierWork *work, int threads, int *rowpart, int *colpart, int64_t *maxload);

// out_i = 1 / (sum_j a_ij^2 Theta_j + Theta_(n+i)), the slack term only
// for rows that are not '='; 1 where the sum is below 1e-30.
void jacobipreconditioner(Model *model, BarrierWork *work, double *out);

}  // namespace tvk
