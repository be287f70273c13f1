// Restarts of the branch-and-cut search: the model that writes down what
// the search has proven (restartmodel.cpp), the rules that ask for and
// decide a restart with the trial sub-MIP, and the restart itself with the
// cut levels of the new record and the progress services of distributed
// MIP (restart.cpp).
//
// The first record of the chain keeps the restart counters and limits;
// the current record holds the problem of the current presolve. A restart
// closes the open tree, presolves the restart model with the current
// record and makes the child record on the result the current one.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct Model;
struct MipWork;
struct MipRelax;
struct WorkCounter;

// The restart model of the chain's current record: the record's problem
// over the proven global bounds, rows without fixed columns and
// strengthened, SOS constraints and the pool's lazy rows. ownenv gives it
// its own environment copy (trial mode); restart set adds the objective
// cutoff row, the pool's outer-approximation cuts and lazy constraints (not
// with the qcp switch), the one-row LP tightening and the disaggregation.
// Rows that stayed slack at every node relaxation may become lazy in both
// modes. 0, 10001 or the first error of a model call; on error *out may
// hold a partly built model the caller frees.
int buildrestartmodel(MipWork *first, int ownenv, int restart, int qcpswitch, Model **out, WorkCounter *counter);

// Splits '<' rows of model whose binaries each close the row's slack
// (|a| >= slack) and whose other columns together fit in it into one
// implication row per other column. mode 0 counts only, 1 takes rows with
// at most 4 other columns, 2 every qualifying row; the six work arrays
// are column-indexed scratch (4 int arrays, 2 double arrays, columns + 1
// entries each). Rows are deleted at the next model update. 0 or the
// error of a model call.
int disaggregaterows(Env *env, Model *model, MipWork *mip, int mode, int32_t *w1, int32_t *w2, int32_t *w3,
                     int32_t *w4, double *w5, double *w6, int64_t *newrows, int64_t *newnz, int64_t *rowsdone,
                     int64_t *terms, WorkCounter *counter);

// 1 when the settings let the search restart (TORV_PAR_MIPLIM below 1e100,
// Presolve on, TORV_PAR_PREMAKEEQ 0), else 0.
int restartsallowed(const Env *env);
// Raises the restart level of the chain's current record to reason (1
// general, 2 probing, 3 decomposition, 4 presolve continuation) when
// restarts are allowed and the root-restart limit is not reached; the level
// keeps the largest reason asked for. Always 0.
int requestrestart(MipWork *mip, int reason);
// The restart decision of the node loop on the first record: 1 restart now,
// 0 go on, -1 run trialsubmip first.
int deciderestart(MipWork *first);
// The trial sub-MIP on the restart model: 0 go on, 1 restart, 2 restart
// and carry the trial's cuts, or an error code. A trial that proves the
// problem (or ends on a limit) sets the record's status instead.
int trialsubmip(MipWork *first, WorkCounter *counter);
// A presolve of the restart model that ended on a time or work limit, an
// interrupt or the memory limit: the first record takes that status (a
// memory limit also sets the environment's memory-limit mark, so that every
// later limit test of the search reports it) and 1 is returned; else 0.
int presolvelimitstop(MipWork *first, int status);
// 1 when the cutoff of sub's search is not above the record's by more than
// 1e-8 relative.
int samecutoff(MipWork *mip, Model *sub);
// Submits every scenario solution of sub below 1e100 to the record.
int takescenariosols(MipWork *mip, Model *sub, WorkCounter *counter);
// The restart on the first record (relax: the node loop's relaxation of
// worker 0, may be null). 0 or an error code; may set the status.
int restartsearch(MipWork *first, MipRelax *relax, WorkCounter *counter);
// Every cut family whose parameter is -1 gets level 0 in the record, and
// Gomory passes -1 give 0 passes; without env every family and the Gomory
// passes become 0.
void resetautocutlevels(const Env *env, MipWork *mip);

// Services of distributed MIP. Every output may be null; work holds 23
// values.
int getmipprogress(Model *model, int *cols, double *objective, double *bound, double *unrounded, double *openbound,
                   double *nodes, double *opennodes, int *cuts, double *restartnodes, double *iters, double *itermark,
                   int *varbranch, double *step, double *objcon, double *work);
int setmipprogress(Model *model, const double *work, double nodes, double restartnodes, double iters);
// Copies of the presolve records of the chain from the current record up
// through the parents (*count of them in *out, freed by the caller with
// freepresolverec and envfree). 0, 10005 without a MIP record, or 10001.
int copypresolvechain(Model *model, int *count, struct PresolveRec ***out);

}  // namespace tvk
