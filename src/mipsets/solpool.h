// The solution pool of a MIP record, the acceptance checks a candidate
// passes before it may enter it, and the per-node side-effects record that
// queues what node processing finds (solutions, callback solutions, cuts,
// global bound changes, implications, cliques, substitutions,
// fingerprints) until a flush applies it in a fixed order.
//
// Spaces: a presolved-space vector runs over the MIP record's n columns;
// an original-space vector over the columns of the model the record's
// presolve started from (the user's model for the top record).
#pragma once

#include <cstdint>

#include "mipsets/mipsets.h"

namespace tvk {

struct Model;
struct WorkerContext;

// ---- Stored solutions and pool entries ------------------------------------------

struct StoredSol {
  double *x;         // presolved-space vector, or null
  double *orig;      // original-space vector, or null
  double nodecount;  // explored nodes of the top record when stored
  int32_t source;    // source code bits of the caller
  int32_t flag;      // 0 at creation; node-relaxation flag of a queued solution
  int32_t sparse;    // 0 dense not examined, 1 sparse (x freed), -1 kept dense
  int32_t nnz;       // sparse form, valid in state 1
  int32_t *ind;
  double *val;
  int32_t origlen;   // length of orig
};

struct PoolEntry {
  double obj;  // 1e100: an empty slot
  double fp;   // presolved fingerprint, 0 when stored without x
  double ofp;  // original fingerprint, 0 when not computed
  StoredSol *sol;
};

struct SolutionPool {
  MipWork *owner;
  int32_t count, capacity;
  int32_t size;      // entries kept at most
  int32_t inserted;  // solutions ever inserted
  PoolEntry *entries;  // ascending objective; equal objectives in arrival order
  int32_t scencount;
  PoolEntry *scen;     // per-scenario best
  double *scencutoff;
  double bestobj;      // best objective seen
  double cutoff;       // lowered only through the record's cutoff update
  double minnode;      // smallest node count among inserted solutions
  int32_t incumbent;   // first entry holding a presolved vector, -1 none
  double incnode;      // number of the node that gave the latest incumbent
  int32_t xnindex;     // Xn cache: pool index (-1 empty) and vector
  double *xn;
  int32_t scennxindex;  // ScenNX cache
  double *scennx;
  // Arrays behind viewsolpool, kept in step with the entries.
  int32_t viewcap;
  double *viewobj;
  double *viewnode;
  const double **viewx;  // dense presolved vectors; null for sparse entries
  double *viewscenobj;
  const double **viewscenx;
};

void clearsol(Env *env, PoolEntry *entry);
void freesolrec(Env *env, StoredSol **sol);
double solfingerprint(MipWork *mip, const double *x);
int solsequal(MipWork *mip, const double *x, const PoolEntry *entry, int *equal, WorkCounter *counter);
int sparsifysol(MipWork *mip, StoredSol **sol);
// The dense presolved vector of an entry: *out points into the entry or to
// a temporary vector (*tofree, freed by the caller); null without one.
int densesol(Env *env, const PoolEntry *entry, const double **out, double **tofree, int n);
int setpoolentry(Env *env, PoolEntry *entry, int n, int origlen, const double *x, const double *orig, int source,
                 double objective, double nodecount, double fp, double ofp);

// ---- Cutoff values and readers ------------------------------------------------

double cutoffforobj(MipWork *mip, double objective);
// Copies entry index into a dense presolved vector (n of the owner);
// *exists 0 beyond the count or for an entry without a presolved vector.
int getpoolsol(const SolutionPool *pool, int index, double *out, int *exists);
// Values of pool solution SolutionNumber in the model's column space. With
// mip (the live record searching the model's presolved model) the pool is
// read; otherwise the model's stored results. 0, 10005 or 10001.
int getxnsolfrom(Model *model, MipWork *mip, double *out);
int getxnsol(Model *model, double *out);
void clearxncache(Env *env, SolutionPool *pool, int bits);
void incumbentstats(MipWork *mip);

// ---- Candidate checks -----------------------------------------------------------

// 1 when some cut of the record's lazy list (outside the relaxation only
// when outsiderelax is set) or some lazy row kept in the original space is
// violated by more than tol at x (orig: x in the original space, or null
// to map it back here).
int lazylistviolated(MipWork *mip, const double *x, const double *orig, int outsiderelax, double tol, int *violated,
                     WorkCounter *counter);
int checksollazy(MipWork *mip, const double *x, const double *topx, const double *orig, int cbflag, int lazyflag,
                 int source, int *rejected, WorkCounter *counter);
int cbchecksol(Model *model, MipWork *mip, const double *x, int *accepted, WorkCounter *counter);
int roundingviolation(MipWork *mip, const double *x, const double *lb, const double *ub, int *count, int32_t *cols,
                      double *largest);
// A lazy row over the columns of the space the record's presolve starts
// from: crushed into the pool's model-lazy list (type CUT_MODELLAZY, the
// model's Lazy rows) or lazy list (CUT_LAZY, rows of callbacks), or kept in
// that original space when the presolved space cannot express it (or would
// empty it). An equal row of the same sense already held is not added
// again. 0 or 10001.
int addlazyrow(MipWork *mip, int len, const int32_t *ind, const double *val, char sense, double rhs, int level,
               int type, WorkCounter *counter);

// ---- Side effects of a node ---------------------------------------------------

struct QueuedImpl {
  int32_t bin;
  int32_t col;
  int32_t value;
  char sense;
  double bound;
};

struct SideEffects {
  int32_t solcount, solcap;
  PoolEntry *sols;  // descending objective: the best is last
  int32_t cbcount, cbcap;
  double **cbsols;  // source-model vectors
  Model *cbmodel;   // the model they belong to
  CutList cuts;     // separator cuts, owning
  int32_t hold;
  int32_t exclcount;
  int32_t *excluded;
  int32_t bdcount, bdcap;
  int32_t *bdcols;
  char *bdsenses;
  double *bdvalues;
  int32_t implcount, implcap;
  QueuedImpl *impls;
  int32_t cliquecount, cliquecap;
  int32_t *cliquesizes;
  int32_t **cliques;
  int32_t substcount, substcap;
  char *substmarks;
  int32_t *substrep, *substcol;
  double *substscale, *substoffset;
  int32_t fpcount[3], fpcap[3];
  double *fps[3];
};

// Source code of callback solutions.
constexpr int SOL_CALLBACK = 8193;

int queuenodesol(NodeHandle *node, WorkerContext *worker, const double *x, const double *orig, int nodelp,
                 int source, double *outobj, WorkCounter *counter, double objective);
int addheursol(NodeHandle *node, WorkerContext *worker, const double *x, int source, double *outobj,
               WorkCounter *counter, double objective);
int addnodelpsol(NodeHandle *node, WorkerContext *worker, const double *x, WorkCounter *counter, double objective);
int addsubmipsol(NodeHandle *node, WorkerContext *worker, const double *orig, int source, double *outobj,
                 WorkCounter *counter, double objective);
// A callback solution (possibly partial) for model at node; *objval is its
// objective in the model's sense when it beats the cutoff.
int queuecbsol(NodeHandle *node, Model *model, const double *values, double *objval, WorkCounter *counter);
double getpendingcutoff(NodeHandle *node);
// The number of the node whose processing gave the latest incumbent of the
// record's top pool (-1: none).
double incumbentnodenumber(MipWork *mip);
// Releases the column copy of the node's queued separator cuts.
void releasesepcutcols(NodeHandle *node);
int flushcbsols(NodeHandle *node, WorkCounter *counter);

void setholdsepcuts(NodeHandle *node, int value);
int addsepcut(NodeHandle *node, int nnz, const int32_t *indices, const double *coefs, char sense, int type,
              int origin, int force, double rhs, double scale, int lazy, WorkCounter *counter);
int submitimplbd(NodeHandle *node, int bin, int value, int col, char sense, double bound);
int submitclique(NodeHandle *node, MipWork *mip, int size, const int32_t *lits);
int submitvarsubst(NodeHandle *node, int rep, int col, int *recorded, double scale, double offset);
int fingerprintseen(NodeHandle *node, MipWork *mip, const double *a, const double *b, int list, double *fp);
int addfingerprint(NodeHandle *node, MipWork *mip, int list, double value);
int checkaddfingerprint(NodeHandle *node, MipWork *mip, const StoredSol *sol, const double *x, int list, int *isnew);
int flushsideeffects(NodeHandle *node, int *poolcuts, int *bdchgs, double *oaviol, WorkCounter *counter);

}  // namespace tvk
