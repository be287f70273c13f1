// A box of column bounds that leaves nothing discrete to decide, solved as
// one LP relaxation at a fresh node, and the check of a candidate point
// whose continuous part may be repaired by such an LP.
#pragma once

namespace tvk {

struct MipRelax;
struct NodeHandle;
struct WorkerContext;
struct WorkCounter;

// Solves the box lb, ub (over the record's columns) as the relaxation of a
// fresh node beside node; an integral LP optimum is submitted under code.
// *bestobj: objective of the submitted point (1e100 none); *status: 0 not
// run, 1 suspended, 2 solved, 3 infeasible (also for a box with NaN or
// crossing bounds), 9 stopped by a limit, 12 numerical trouble. budget: work
// units (1e100 none); barrier: solve by the barrier. A suspended solve
// moves into the worker's box-LP slot. 0 or an error code.
int solveboxlp(int code, NodeHandle *node, WorkerContext *worker, const double *lb, const double *ub, int restricted,
               double *bestobj, int *status, double budget, int barrier, WorkCounter *counter);

// The relaxation solve of a prepared fresh node and relaxation record;
// status and preempted may be null (null preempted: never suspended).
int solveboxnode(int code, NodeHandle *node, WorkerContext *worker, NodeHandle *freshnode, MipRelax *relax,
                 double *bestobj, int *status, int *preempted, WorkCounter *counter);

// Checks the point x (over the record's columns) and submits it under code
// when it holds; with repair set, a point whose integer part is right has
// its continuous part solved for by solveboxlp. *bestobj (may be null):
// objective of the submitted point, 1e100 none. 0 or an error code.
int checksubmippoint(int code, NodeHandle *node, WorkerContext *worker, int restricted, const double *x,
                     double *bestobj, int repair, WorkCounter *counter);

}  // namespace tvk
