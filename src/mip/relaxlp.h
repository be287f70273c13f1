// The LP model of a relaxation record as node processing changes it: its
// building and release, single bound changes, and the adaptive-row record
// that follows the bounds.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct Model;
struct MipWork;
struct MipRelax;
struct NodeHandle;
struct AdaptCons;
struct WorkCounter;

// Builds the relaxation LP of the record (nocallback: leave the callback
// out; withcuts: also the outer-approximation cuts).
int buildrelaxmodel(MipWork *mip, int nocallback, int withcuts, Model **lp);
// Frees the relaxation LP and clears the pointer.
void freerelaxmodel(MipRelax *relax);
// Changes n column bounds of the LP (sense '<' upper, '>' lower, any other
// both) and queues the adaptive rows that depend on them.
int relaxchgbounds(NodeHandle *node, MipRelax *relax, int n, const int32_t *cols, const char *senses,
                   const double *values, WorkCounter *counter);
// The adaptive-row record of a relaxation.
int newadaptcons(Env *env, AdaptCons **set, MipWork *mip, WorkCounter *counter);
void freeadaptcons(Env *env, AdaptCons **set);
// Queues the adaptive rows of the changed columns.
int queueadaptrows(Env *env, AdaptCons *set, int n, const int32_t *cols, const char *senses, const double *values,
                   WorkCounter *counter);

}  // namespace tvk

namespace tvk {

// Bilinear rows of the MIP model under column bounds: 1 when row k is
// linear under them (a product column is fixed), and 1 when it can hold.
int isbilinrowlinear(Model *model, int k, const double *lb, const double *ub, int *linear);
int checkbilinrow(Model *model, int k, const double *lb, const double *ub, int *holds);
// Nonlinear constraint k: 1 when it can still hold under the bounds, and
// its argument column (-1 none) and resultant column.
int nlconstrfeasible(Model *model, int k, const double *lb, const double *ub, int *feasible);
int nlconstrcols(Model *model, int k, int *argcol, int *rescol);

}  // namespace tvk

namespace tvk {

struct WorkerContext;

// Solves the node's relaxation, reads the result into the node and sets
// its status (the options as the node loop passes them).
int solverelax(NodeHandle **node, WorkerContext *worker, MipRelax *relax, int opt1, int opt2, int degmoves,
               int nodeflag, int recordflag, int opt3, int opt4, void *stats, WorkCounter *counter);

}  // namespace tvk
