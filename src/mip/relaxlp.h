// The LP model of a relaxation record as node processing changes it: its
// building and release, single bound changes, and the adaptive-row record
// that follows the bounds.
#pragma once

#include <cstdint>

#include "mip/mccormick.h"
#include "nonlinear/nlconstreval.h"

typedef struct _TVKmodel TVKmodel;

namespace tvk {

struct Env;
struct Model;
struct MipWork;
struct MipRelax;
struct NodeHandle;
struct AdaptCons;
struct WorkCounter;

// Builds the relaxation LP of the record (nocallback: leave the callback
// out; withcuts: also the outer-approximation cuts, and no quadratic rows
// when those are solved by outer approximation). On failure a partly built
// model may be left in *lp for the caller to free.
int buildrelaxmodel(MipWork *mip, int nocallback, int withcuts, Model **lp);
// Appends the cuts of the pool's relaxation-cut list the LP lacks.
int addrelaxcuts(MipWork *mip, Model *lp, int withcuts);
// Settings of a worker's relaxation environment for node solves.
void setupworkerrelax(MipRelax *relax);
// Frees the relaxation LP (and the views of its solution) and clears the
// pointer.
void freerelaxmodel(MipRelax *relax);
// Loads the node's local bounds into the LP; tight rows become equalities.
int relaxsetnodebounds(NodeHandle *node, MipRelax *relax, WorkCounter *counter);
// Lowers the relaxation's Cutoff (and the running copy) to value.
void relaxsetcutoff(MipRelax *relax, double value);
// Changes n column bounds of the LP (sense '<' upper, '>' lower, any other
// both) and queues the adaptive rows that depend on them.
int relaxchgbounds(NodeHandle *node, MipRelax *relax, int n, const int32_t *cols, const char *senses,
                   const double *values, WorkCounter *counter);

}  // namespace tvk

namespace tvk {

// Nonlinear constraint k: its argument column (-1 none) and resultant
// column. Whether it holds under the bounds is nlconstrfeasible.
int nlconstrcols(Model *model, int k, int *argcol, int *rescol);
// *settled = 1 when, within the column bounds lb and ub, every SOS holds
// with members counted as nonzero beyond sostol, and every bilinear row and
// nonlinear constraint can hold. 0 or an error of those tests.
int constraintssettled(Model *model, const double *lb, const double *ub, double sostol, int *settled);

}  // namespace tvk

namespace tvk {

struct WorkerContext;
struct WorkTimer;
struct NodeData;
struct NodeLpResult;

// Solves the node's relaxation, reads the result into the node and sets
// its status. rootpass: the root may raise the open-node bound and call
// the callback; cutround: root cut round (-1 none); heurmode: degenerate
// moves and root separation; learn: the learned dual/primal choice;
// cutoffpivots: apply TORV_PAR_CUTOFFPIVOTS; timers, septimers: optional
// phase timers; stats: the record's stats block (null: the record's own).
int solverelax(NodeHandle **node, WorkerContext *degenctx, MipRelax *relax, int rootpass, int cutround,
               int heurmode, int learn, int cutoffpivots, WorkTimer *timers, WorkTimer *septimers, double *stats,
               WorkCounter *counter);
// The method of the next solve; 1 when it starts from a basis.
int choosenodemethod(NodeHandle *node, MipRelax *relax, int *method, int *aux, int *warm, int *coldflag);
// One solve of the relaxation with the given settings (k: learned index
// to record, -1 none; worklimit: trial work limit in work units).
int runrelaxlp(Env *mipenv, NodeHandle **node, MipRelax *relax, double *stats, int warm, int k, int method, int aux,
               int cutoffpivots, double worklimit, int pricing, int learned, double *cutoffused, int *aborted,
               WorkCounter *counter);
// The learned choice among dual, dual with pricing 2 and primal simplex
// at a warm node solve. *k is the index to record (0, 1, 2), *method and
// *pricing the settings, *worklimit the trial limit (1e100 none) and
// *fallback the index of a repeat when the trial hits its limit.
struct LearnedChoice {
  int k;
  int method;
  int pricing;
  double worklimit;
  int fallback;
};
void learnnodemethod(MipWork *mip, int warmcode, int nodemethod, const double *stats, LearnedChoice *out);
// Global bounds from an infeasibility proof: the row sigma * (val . x) <=
// sigma * rhs over columns and row slacks (index n + i for row i) holds for
// every feasible point, so no entry can move further from its place of
// least activity over the global bounds than the slack of the proof
// allows. The changes go to cols, senses ('<' upper, '>' lower) and values
// (room for n entries each); *count 0 when the proof gives nothing.
int proofglobalbounds(MipWork *mip, int n, const int32_t *ind, const double *val, double sigma, double rhs, int *count,
                      int32_t *cols, char *senses, double *values, WorkCounter *counter);
// 1 in *decided when the bounds make every discrete decision of the node:
// non-continuous columns fixed, SOS constraints, bilinear rows and
// nonlinear constraints settled. 0 or an error of those tests.
int nodedecided(MipWork *mip, const double *lb, const double *ub, int *decided);
// Solves a copy of the relaxation LP with the homogeneous barrier, without
// the search's own cut rows and with the node's bounds on the columns the
// search decides, and reads an optimal outcome into the node (its values
// over the relaxation's rows, no basis). 0 or an error code.
int repairnodebybarrier(NodeHandle **node, MipRelax *relax, double cutoffused, WorkCounter *counter);
// True when a cut row of the relaxation is violated at x by more than tol
// (in the row as given) while no pool cut outside the LP is: the LP's own
// rows were not met, so its solve was inaccurate.
bool cutlistviolated(MipWork *mip, const double *x, double tol);
// The callback of the root relaxation: its log messages go to the MIP
// environment's log (usrdata).
int relaxlogcb(TVKmodel *model, void *cbdata, int where, void *usrdata);
// The NoRel hook after a root solve.
int runrootnorel(NodeHandle *node, Model *lp, WorkTimer *phasetimers, WorkCounter *counter);

// ---- Reading relaxation results -----------------------------------------

// Reads Status (and ObjVal or ObjBound) of the solved LP and classifies it
// against the search cutoff and the record's root status into
// lpresult->lpstatus; cutoffused is the cutoff the solve installed below
// the search cutoff (1e101 none).
int readrelaxstatus(Model *lp, MipWork *mip, NodeHandle *node, NodeLpResult *lpresult, double cutoffused);
// Classification on read values (v the LP value, relaxcutoff the
// relaxation's Cutoff); *nodebound is raised for status 11.
int classifyrelaxstatus(MipWork *mip, int isroot, int status, double v, double cutoffused, double relaxcutoff,
                        double *nodebound);
// Reads an optimal relaxation into the node: objective, values, duals,
// basis and the candidate lists.
int readrelaxsol(Model *lp, NodeHandle *node, WorkCounter *counter);
// The LP basis and dual norms into the node.
int readrelaxbasis(Env *env, NodeData *nodedata, Model *lp, WorkCounter *counter);
// The LP's column values read into the node's result again, with the
// slacks of its rows recomputed from them: what undoes moves made on the
// result's point. 0 or an error code.
int rereadrelaxsol(Model *mipmodel, Model *lp, NodeLpResult *lpresult);
// Row slacks of the solution, including rows left out of the LP.
int getrelaxslacks(Model *mipmodel, Model *lp, NodeLpResult *lpresult);
// Row slacks of the node's solution (the MIP rows).
void getnodeslacks(NodeHandle *node, double *out);
// Trims the node for a new solve: result present, old values, candidates
// and full basis dropped (a packed basis stays), LP bound -1e100.
int prepnodeforsolve(NodeHandle *node);
// Reads a relaxation solved on the record's LP by someone else into the
// node; *ok is 1 when the node was classified.
int readnoderelax(NodeHandle *node, MipRelax *relax, int *ok, WorkCounter *counter);

}  // namespace tvk
