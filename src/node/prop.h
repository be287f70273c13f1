// Bound strengthening over the rows of a MIP working model on plain bound
// arrays owned by the caller (a node's working bounds, a probing child, a
// root copy of the global bounds). There is no trail and no undo: the
// arrays move inward in place and the caller compares them with its
// reference bounds afterwards. Every change queues the row sides, SOS
// constraints, quadratic and single-product constraints and stored rows
// the column touches and follows its clique and implication consequences;
// when a conflict record is given, each change also records its reason for
// conflict analysis.
//
// Row queue entries: r (0 <= r < m) the at-most side of row r; r - m the
// at-least side of equality row r; m + k SOS constraint k; m + nsos + k
// function constraint k. Nonlinear queue entries: k < nquad quadratic
// constraint k, else single-product constraint k - nquad. Reasons: 0..m-1
// model row r (multiplier +1 at-most side, -1 at-least side); m + i
// implication i of the bound set; m + nimpl + c clique c;
// m + nimpl + ncliques + k derived bound row k; beyond that conflict row k
// of the worker; -1 no reason.
//
// Modes of one tightening: 0 apply only; 1 apply and propagate; 2 forced:
// queue and follow the column even when the bound does not move (the
// caller already wrote the bound into the arrays).
#pragma once

#include <cstdint>

#include "runtime/vtime.h"

namespace tvk {

struct Env;
struct Model;
struct MipWork;
struct MipRows;
struct MipRelax;
struct NodeHandle;
struct WorkerContext;
struct ProofCache;
struct IndexStack;
struct ConflictRec;

// One side g (sum a_j x_j + sum q_k x_r x_c) <= g rhs of a quadratic
// constraint; a term with equal columns is a square term.
struct QuadSide {
  int nlin;
  const int32_t *lind;
  const double *lval;
  int nquad;
  const int32_t *qrow, *qcol;
  const double *qval;
};
// The caller's change list, room for one entry per column.
struct QuadChangeList {
  int count;
  int32_t *cols;
  double *lb, *ub;
};
// Scratch of propquadrow over the columns, zero between calls: per column
// its square coefficient A, the ends B, C of its linear-coefficient
// interval, the sums D, E of the minima and maxima of its own terms, a
// touched mark and its linear position + 1 (0 none); the touched list.
struct QuadScratch {
  double *A, *B, *C, *D, *E;
  int32_t *mark, *pos;
  int32_t *touched;
  int32_t ntouched;
};

// Everything one bound-strengthening pass reads and feeds. The model part
// is filled by initpropctx; store, rec, the queues other than rows, the
// cache and the tracker are optional (null: absent).
struct PropCtx {
  Env *env;
  MipWork *mip;           // may be null: no cliques, implications or stored rows
  const MipRows *rows;    // row-wise copy: non-binary run, then binary run
  const char *types;      // 'B' binary, 'C' continuous, other integral
  const char *rowsense;   // '<' or '=' per model row
  const double *rhs;
  const double *modellb;  // model bounds of the columns (early stop of a row scan)
  const double *modelub;
  double intfeastol;
  double infbound;        // bounds at or beyond it are infinite for the quadratic rules
  // Models with function constraints are refused at set-up until their
  // propagation is built, so nfunc is 0.
  int32_t n, m, nsos, nfunc;
  int64_t nnz;
  // Per column the SOS constraints that contain it (sosstart over n + 1).
  int32_t *sosstart, *soslist;
  // Quadratic constraints, then single-product constraints (one product
  // term): nonlinear entry k < nquad is quadratic constraint k, any other
  // the single-product constraint k - nquad. Per column the ones it occurs
  // in (nlstart over n + 1); their senses and flag words are the record's
  // (a null flag array: no constraint takes the simple rule).
  int32_t nquad, nsingle;
  int32_t *nlstart, *nllist;
  const char *qcsense;
  const int32_t *qcflags;
  IndexStack *nlq;        // the nonlinear queue, made at set-up when there are any
  QuadScratch quad;       // scratch and change list of the quadratic rules
  QuadChangeList changes;
  MipRows *ownrows;       // the row copy when the record's bound set has none
  ProofCache *store;      // the worker's conflict rows
  ConflictRec *rec;       // conflict analysis record
  IndexStack *rowq, *confq, *boundq;  // row sides, conflict rows, derived bound rows
  int32_t *cache;         // per row side the binaries already fixed (2 per row)
  WorkTimer *boundtimer;  // work on derived bound rows (may be null)
  int32_t *mark, *list, *count;  // changed-column tracker
};

// Fills the model part of the context for the record's working model and
// clears the rest; a model with quadratic or single-product constraints
// also gets its nonlinear queue and the scratch of their rules. 0 or 10001.
// freepropctx frees what init allocated.
int initpropctx(PropCtx *c, MipWork *mip);
void freepropctx(PropCtx *c);
// The row queue over [-m, m + nsos + nfunc); 0 or 10001.
int newrowqueue(PropCtx *c, IndexStack **out);

// ---- Single bounds and one row side -------------------------------------------

int tightenlb(PropCtx *c, double *lb, double *ub, int col, int reason, double value, int mult, int mode,
              int depth, int *infeasible, WorkCounter *counter);
int tightenub(PropCtx *c, double *lb, double *ub, int col, int reason, double value, int mult, int mode,
              int depth, int *infeasible, WorkCounter *counter);
// sense '<' an upper bound, '>' a lower bound.
int tightenbound(PropCtx *c, double *lb, double *ub, int col, char sense, int reason, double value, int mult,
                 int mode, int depth, int *infeasible, WorkCounter *counter);
// Propagates sign * (a x) <= sign * rhs over the row's entries; binstart is
// the position of the first binary entry (-1: find it), cachecell (may be
// null) the binaries of its binary run already fixed.
int proprow(PropCtx *c, int len, int binstart, int32_t *cachecell, const int32_t *cols, double rhs, int sign,
            const double *vals, int reason, double *lb, double *ub, int *infeasible, int *changed,
            WorkCounter *counter);
// proprow on model row r, side sign, with the context's cache cell.
int propmodelrow(PropCtx *c, int r, double *lb, double *ub, int sign, int *infeasible, WorkCounter *counter);
// Consequences of binary column j fixed to value (0 or 1).
int propcliques(PropCtx *c, double *lb, double *ub, int j, int value, int depth, int *infeasible,
                WorkCounter *counter);
int propimpls(PropCtx *c, double *lb, double *ub, int j, int value, int depth, int *infeasible,
              WorkCounter *counter);

// ---- Propagation loop -----------------------------------------------------------

// Drains the queues until they are empty, the work budget is spent or a
// rule proves infeasibility. childlb/childub (may be null) are the bounds
// of two probing children that conflict analysis clips to the global
// bounds. 0 or an error.
int propagaterows(NodeHandle *node, WorkerContext *worker, PropCtx *c, double *lb, double *ub,
                  double *const childlb[2], double *const childub[2], int *infeasible, int *stored,
                  WorkCounter *counter);
// The work budget of one propagaterows call starting at work w.
double propbudget(const PropCtx *c, double w);

// ---- Node propagation -------------------------------------------------------------

// Propagates the node's bounds and turns every tightened bound into a node
// bound change; an infeasible node gets status 4. resume holds how many
// of the node's bound changes, 0-fixings and 1-fixings earlier calls have
// applied (resume[0] = -1 before the first call on a node). The node's
// local bounds must be built (buildnodebounds). worker may be null (no
// conflict rows, a private binary cache). 0 or 10001.
int propagatenode(NodeHandle **node, WorkerContext *worker, MipRelax *relax, int32_t resume[3],
                  WorkCounter *counter);

// The propagation record of a worker (its binary cache), kept in the
// context's bound-strengthening slot.
struct PropWork {
  int32_t *cache;
  int32_t cap;      // rows the cache has room for
  double owner;     // number of the node it was filled for, -1 none
  WorkTimer boundrows;  // work spent on derived bound rows
};

// ---- Conflict record (node/conflict.h) ---------------------------------------------

// History of the reasons of the bound changes (sense '<' an upper bound,
// '>' a lower bound) and the start of a conflict; the analysis at the end
// of an infeasible propagation is not built yet (reached only with a
// conflict record whose conflict start is set, and node propagation makes
// no conflict record).
int addconflicthist(Env *env, ConflictRec *rec, int reason, int col, char sense, int mult, double old);
int findconflicthist(Env *env, const ConflictRec *rec, int col, char sense, int *found);
int setconflictstart(Env *env, ConflictRec *rec, int reason, int mult);
int analyzeconflict(NodeHandle *node, WorkerContext *worker, PropCtx *c, const double *lb, const double *ub,
                    double *const childlb[2], double *const childub[2], int *stored, WorkCounter *counter);

// ---- Quadratic constraint strengthening (node/quadbounds.cpp) ----------------------

// The smallest interval within [*lb, *ub] holding every x with
// c x^2 + t x + f <= 0 for some t in [tlo, thi]; type 'C' continuous, other
// integral (rounded inward by intfeastol). *infeasible is 1 when no x of
// the bounds qualifies. inf: bounds at or beyond it are infinite.
void quadvarbounds(char type, double *lb, double *ub, int *infeasible, double inf, double intfeastol, double c,
                   double tlo, double thi, double f);
// quadvarbounds on copies of column col's bounds; a move worth recording
// (both bounds, possibly one unchanged) is appended to the change list
// (cols, newlb, newub; *count entries). types may be null: all continuous.
void quadtightenvar(const char *types, const double *lb, const double *ub, int col, int *infeasible, int *count,
                    int32_t *cols, double *newlb, double *newub, double inf, double intfeastol, double c, double tlo,
                    double thi, double f);

// Tightens every column of the side with the other terms at their minimum
// over lb, ub; with one term unbounded below only that term's columns, with
// two or more nothing. knownmin, knownmax: the function's activity range
// (1e101 unknown) with knownunb its unbounded terms (-1 unknown).
// redundant (may be null) asks for the redundancy test first.
void propquadrowsimple(const double *lb, const double *ub, const char *types, const QuadSide &side, double inf,
                       double intfeastol, double rhs, double knownmin, double knownmax, double g, int knownunb,
                       int *infeasible, int *redundant, QuadChangeList *out, double *work);
// The accumulating form: every column's bounds from the sums of the other
// terms' minima (rounded outward), and with tighten set coefficient
// tightening of binary columns: the linear coefficients (up to lincap
// entries, *nlin in use) and *rhs change in place; *ncoefchg (may be null)
// counts the changes.
void propquadrow(const double *lb, const double *ub, const char *types, int tighten, int lincap, int *nlin,
                 int32_t *lind, double *lval, double inf, double intfeastol, double g, int nquad, const int32_t *qrow,
                 const int32_t *qcol, const double *qval, double *rhs, QuadScratch *s, int *infeasible,
                 int *redundant, QuadChangeList *out, int *ncoefchg, double *work);
// propquadrow without tightening on copies of the linear count and rhs.
void propquadrowpre(const double *lb, const double *ub, const char *types, const QuadSide &side, double inf,
                    double intfeastol, double g, double rhs, QuadScratch *s, int *infeasible, int *redundant,
                    QuadChangeList *out, double *work);
// The largest spread (max - min over the box) of any column's univariate
// part of the function; 1e100 when a needed bound is infinite. scratch:
// four arrays over the columns, zero on entry and on return.
double quadmaxspread(const double *lb, const double *ub, const QuadSide &side, double inf, double *scratch[4],
                     double *work);

// ---- Not built yet -------------------------------------------------------------------

// Propagation of function constraints: models with such constraints are
// refused at set-up.
int propnonlinearsetup(Env *env);

}  // namespace tvk
