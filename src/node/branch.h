// Branching: the choice of a branching object at a node (column, SOS,
// derived set, pair of set-partitioning rows, spatial split), the cheap
// cost estimates that rank the candidates, and the creation of the child
// nodes with their bound changes, bounds, estimates and selection keys.
#pragma once

#include <cstdint>

#include "nonlinear/nlconstreval.h"

namespace tvk {

struct Env;
struct Model;
struct MipWork;
struct MipRelax;
struct NodeHandle;
struct NodeData;
struct PseudoCostSet;
struct WorkerContext;
struct WorkCounter;

// Kinds of branching objects.
enum BranchKind : int32_t {
  BRANCH_NONE = -1,
  BRANCH_COLUMN = 0,
  BRANCH_SOS1 = 1,
  BRANCH_SOS2 = 2,
  BRANCH_SET = 3,      // a derived set of the MIP record
  BRANCH_ROWPAIR = 4,  // two set-partitioning rows
  BRANCH_SPATIAL = 5,
};

// A node without a usable relaxation result (status 3) and nothing to
// branch on gets a copy child at most this many times; the copy after
// that asks for another LP method (NodeData::altlpmethod), and a node that
// fails with that method too is dropped with a warning and the record
// marked unproven (MipWork::unproven).
constexpr int32_t BRANCH_REQUEUE_LIMIT = 3;

// ---- Branching ---------------------------------------------------------------

// Turns a processed node into its children: slot 0 the down child (or the
// first of a disjunction), slot 1 the up child; a slot stays null when its
// child is not made. create 0: select only. sbbudget: work budget of
// strong branching (1e100 or more: none). 0 or an error code.
int branchnode(NodeHandle **node, WorkerContext *worker, MipRelax *relax, NodeHandle *children[2], int create,
               WorkCounter *counter, double sbbudget);
// Two children of a set disjunction (kind 1, 2 or 3; set: SOS or derived
// set index).
int branchonset(NodeHandle **node, MipRelax *relax, int set, int kind, NodeHandle *children[2],
                WorkCounter *counter);
// Up to two children splitting the domain of column col, or one copy child
// with status 10 when the domain cannot be split.
int branchspatial(NodeHandle **node, MipRelax *relax, int col, NodeHandle *children[2], WorkCounter *counter);
// The split of column j at the node: the split value and the bounds of the
// down and up child. trial 1: the variant of the spatial trials (a start
// value outside the bounds is the bound as it is; an integer down value
// takes the integrality tolerance). 0 or an error code.
int spatialsplit(MipWork *mip, NodeData *d, int j, int trial, double *split, double *down, double *up,
                 WorkCounter *counter);
// Moves the split values of a column away from points where a nonlinear
// function of it is undefined.
void adjustnlsplit(MipWork *mip, int col, char type, double *down, double *up, WorkCounter *counter);

// The split value of an integer column in the fallback rules, clamped into
// [lb, ub - 1] so that both children x <= v and x >= v + 1 are nonempty and
// strictly smaller than the parent's domain.
double clampsplit(double v, double lb, double ub);

// ---- Selection ---------------------------------------------------------------

// Chooses the branching object of a node of status 2. index: column or
// set; row1, row2: rows of a row pair; kind: BranchKind; est: objective
// estimates of the down and up child. All int outputs start at -1.
int selectbranchvar(NodeHandle **node, WorkerContext *worker, MipRelax *relax, int *index, int *row1, int *row2,
                    int *kind, double est[2], double sbbudget, int selectonly, WorkCounter *counter);
// The score of two-sided gains: sqrt(D * U) - 1e-5 over the floored gains.
double productscore(double down, double up);
// Down and up scores of the first n candidates from the pseudo-costs at
// their LP values; positions n..nfrac-1 zeroed; scores marked valid.
void fillpcostscores(NodeData *data, WorkerContext *worker, int n, const int32_t *cands, WorkCounter *counter);
// Moves the candidates with unreliable pseudo-costs of the first group (n)
// and the second group (m) into one block [*start, *start + *count); est
// (down and up estimate arrays) move along.
void splitunreliable(NodeHandle *node, WorkerContext *worker, int32_t *cands, int n, int m, double *downest,
                     double *upest, int *start, int *count, WorkCounter *counter);
// Fractional columns of a set-partitioning row at x (columns then
// slacks), -1 for other rows; cache (one entry per row) keeps results.
int sprowfraccount(MipWork *mip, int32_t *cache, const double *x, int row, WorkCounter *counter);
// 1 when no better solution than the incumbent can exist.
int gapclosed(const NodeData *data);

// ---- Strong branching in selection --------------------------------------------

// Strong branching on the r candidates cols[a..a+r) whose pseudo-costs are
// unreliable: the child objective values go to edown/eup at the same
// positions (raised to the node's LP objective), observations to the
// primary pseudo-cost set; a cut-off side fixes the column at the node
// (its position in *fixpos, else -1); *infeasible when both sides of a
// candidate are cut off. 0 or an error code.
int reliabilitysb(NodeHandle **node, WorkerContext *worker, MipRelax *relax, int a, int r, int32_t *cols,
                  double *edown, double *eup, int *fixpos, int *infeasible, double budget, WorkCounter *counter);
// 1 when the model's working record holds an optimal basis with a freshly
// factorised basis matrix, which strong branching starts from.
int lpreadyforsb(const Model *model);
// Brings the relaxation to an optimal basis with a fresh factor; *status:
// 0 ready, 1 re-solved with iterations (node re-read), 2 no fresh factor
// after six solves (node re-read), 3 numeric or other trouble, -1 the
// relaxation became infeasible. keepbasis 0 packs the node's basis after a
// re-read. 0 or an error code.
int preparesbrelax(NodeHandle *node, Model *lp, int *status, int keepbasis, WorkCounter *counter);

// ---- Spatial branching selection ----------------------------------------------

// The column to split at a node whose LP result violates bilinear terms or
// nonlinear constraints (-1 none). *count: the number of integer
// candidates on entry (0 lets spatial branching decide alone); set to -1
// when trial solves prove the node infeasible. Trial solves under
// reliability branching may tighten the node (the handle is re-read).
int selectspatialvar(NodeHandle **node, WorkerContext *worker, MipRelax *relax, int *count, int *col,
                     WorkCounter *counter);
// The value of one trial side after a solve of the relaxation lp that
// returned solverc: a bound on the child's objective, or -1e100 when the
// solve was not evaluated or proves no bound; iters grows by the solve's
// iterations. 0 or the solve's error.
int spatialtrialvalue(Model *lp, int solverc, double *value, double *iters);

// ---- Cost estimates ----------------------------------------------------------

// Per-unit down and up cost of column j from its objective and rows (row
// duals of the node LP when flag is 0 and duals exist, else the slack cache
// at *cache, 2m doubles made on first use), scaled by the fractions a
// (down) and b (up). 0 or 10001.
int estimatebranchcost(NodeHandle *node, Model *lp, int flag, int j, double **cache, double *down, double *up,
                       WorkCounter *counter, double a, double b);
// Row r of the relaxation: a model row (r < rows) or a cut of the pool's
// relaxation list. Pointers into the stored row; any output may be null.
void getrelaxrow(MipWork *mip, int r, int *len, const int32_t **ind, const double **val, double *rhs, char *sense,
                 int *origin);
// The same row as one value, for callers that read all of it.
struct RelaxRow {
  int len = 0;
  const int32_t *ind = nullptr;
  const double *val = nullptr;
  double rhs = 0;
  char sense = '<';
};
inline RelaxRow relaxrowof(MipWork *mip, int r) {
  RelaxRow row;
  getrelaxrow(mip, r, &row.len, &row.ind, &row.val, &row.rhs, &row.sense, nullptr);
  return row;
}
// Costs of the two halves of an SOS split from estimates and from
// pseudo-costs.
int sosestsplit(NodeHandle *node, Model *lp, int flag, int sos, double **cache, double *left, double *right,
                WorkCounter *counter);
void sospcostsplit(WorkerContext *worker, int sos, MipWork *mip, const double *x, PseudoCostSet *set, double *left,
                   double *right);
// Raises the scores of binary candidates by the cost of the fixings their
// branching forces through rows and cliques. 0 or 10001.
int boostbyimplications(NodeData *data, WorkerContext *worker, PseudoCostSet *P, PseudoCostSet *P2, const double *x,
                        int n, const int32_t *cands, WorkCounter *counter);

// Branch scores of column j at x from the pseudo-cost sets (P null: a set
// without observations, 1e-6 per unit), and its per-unit gain.
void branchpcostscore(WorkerContext *worker, PseudoCostSet *P, PseudoCostSet *P2, int j, double x, double *down,
                      double *up);
double branchunitgain(WorkerContext *worker, PseudoCostSet *P, PseudoCostSet *P2, int j, int dir, double x);
// The primary (0), secondary (1) and inference (2) sets of the worker in
// parallel search, else of the record.
PseudoCostSet *branchpcostset(MipWork *mip, WorkerContext *worker, int k);

// ---- Calls into parts built elsewhere (temporary stand-ins) ------------------

int addheursol(NodeHandle *node, WorkerContext *worker, const double *x, int source, double *objout,
               WorkCounter *counter, double objective);

}  // namespace tvk
