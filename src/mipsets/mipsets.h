// The search sets of a MIP working record as the record uses them: the
// open-node set, the solution pool, the cut pools, the global bound set
// with its domain store, and the clique tables. The records belong to
// their own files here; the working record holds pointers and reads them
// through the views below.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct MipWork;
struct NodeHandle;
struct NodeSet;
struct SolutionPool;
struct CutPool;
struct BoundSet;
struct CliqueTable;
struct WorkCounter;

// ---- Open-node set ----------------------------------------------------------

struct NodeSetView {
  double openbound;          // smallest bound of the open nodes
  const double *scenbounds;  // per scenario, null when not kept
  int32_t heapcount;         // nodes on the open-node heap
  double secondcount;        // the set's second node counter
  int32_t filecount;         // entries of the node-file heap
  const double *filebounds;  // their node bounds
};

int newnodeset(MipWork *mip);
void freenodeset(Env *env, NodeSet **set);
int addopennode(MipWork *mip, NodeHandle *node);
// Drops every open node whose bound is not below bound.
int prunenodeset(MipWork *mip, double bound);
NodeHandle *pickrandomnode(MipWork *mip);
int viewnodeset(Env *env, const NodeSet *set, NodeSetView *out);
// Raises the open-node bound (scenario < 0) or a scenario's bound to x.
int raisenodesetboundto(Env *env, NodeSet *set, int scenario, double x);

// ---- Solution pool ------------------------------------------------------------

struct PoolView {
  int32_t count;            // stored solutions
  int32_t found;            // accepted-solution counter
  int32_t incumbent;        // incumbent index, -1 none
  const double *incumbentx; // its presolved-space vector
  int32_t incumbentsrc;     // its source code
  const double *entryobj;   // objectives of the stored entries, sorted
  const double *entrynode;  // explored-node count when each was found
  const double *const *entryx;  // their presolved-space vectors
  int32_t scencount;        // scenario entries
  const double *scenobj;    // their objectives
  const double *const *scenx;  // their vectors
  const double *scencutoff; // per-scenario cutoffs
  double bestobj;           // best objective for pruning
  double cutoff;
  double firstnode;         // explored nodes at the first solution
};

int newsolpool(MipWork *mip);
void freesolpool(Env *env, SolutionPool **pool);
int viewsolpool(Env *env, const SolutionPool *pool, PoolView *out);
int setpoolcutoff(Env *env, SolutionPool *pool, double cutoff);
int setpoolbestobj(Env *env, SolutionPool *pool, double value);
// The cutoff the pool derives from its best (or, for pool search, its
// worst kept) objective, and the pool-gap limit around the incumbent.
double cutofffromvalue(MipWork *mip, double value);
double poolgaplimit(MipWork *mip);
int addpoolsol(MipWork *mip, const double *y, const double *x, int length, int source, WorkCounter *counter,
               double objective);
int addmipsol(MipWork *mip, NodeHandle *node, const double *y, int code, int source, int full, int *out,
              WorkCounter *counter);
int isviolsmall(Env *env, double violation, double intviolation);

// ---- Cut pools ----------------------------------------------------------------

struct HashTable;

// Cut type codes the pool treats specially.
enum CutType : int32_t {
  CUT_USER = 0,
  CUT_GOMORY = 2,
  CUT_MIR = 7,
  CUT_LAZY = 16,
  CUT_QCOUTER = 17,
  CUT_NLOUTER = 18,
  CUT_IMPORTED = 19,
  CUT_MODELLAZY = 20,
  CUT_STRONGCG = 21,
};

// One cut, in the presolved column space of its record: sum coef x sense
// rhs, stored divided by scale (stored row x scale = the row as given).
struct CutRec {
  int32_t *indices;  // ascending after creation or normalisation
  double *coefs;
  int32_t nnz;
  char sense;    // '<', '=' or, for user rows before crushing, '>'
  char cls;      // 'I' integral, 'C' otherwise
  double rhs;
  double eqcutoff;  // the cut becomes an equality once the cutoff is below
  int32_t relpos;   // index in the relaxation list, -1 none
  int32_t type;
  double scale;
  int32_t origin;
  int32_t force;   // the next selection takes it whatever its violation
  int32_t keep;    // filed as given: never deduplicated or dropped as inactive
  int32_t lazy;
  int32_t lazylevel;
  int32_t violcount;
};

// A growable list of cuts with an optional column-wise copy of its first
// covered cuts and a duplicate hash over the others. The pointer array has
// capacity + 1 slots: the spare one holds a cut being looked up.
struct CutList {
  int32_t count;
  int32_t capacity;
  int64_t nonzeros;
  int32_t firstunseen;
  CutRec **cuts;
  int32_t changes;   // raised by every rebuild of the column copy
  int32_t covered;   // leading cuts the column copy covers (0: no copy)
  int32_t ncols;     // columns of the copy
  int64_t *colstart;
  int32_t *colcut;
  double *colcoef;
  HashTable *hash;
};

// Work arrays of cut lifting, grown on demand.
struct LiftWork {
  int32_t cap;
  int32_t *ind1, *ind2, *ind3;
  double *val1, *val2, *val3, *val4;
};

struct CutPool {
  int32_t seprounds;
  int32_t columns;
  int32_t cutlimit;
  int64_t nzlimit;
  CutList poollist;   // owning: every pooled cut that is not lazy or type 20
  CutList relaxlist;  // borrowing: the cuts that are rows of the relaxation
  CutList lazylist;   // owning: cuts with the lazy flag
  CutList modellazy;  // owning: type 20 cuts
  LiftWork *lift;
};

struct CutView {
  int32_t count;
  const int32_t *indices;
  const double *values;
  char sense;
  double rhs;
  int32_t type;
  int32_t removed;
};

int newcutpool(MipWork *mip, CutPool **out);
void freecutpool(Env *env, CutPool **pool);
int cutpoolcount(Env *env, const CutPool *pool, int *count);
// Cut k of the pool as stored: the row as given divided by the cut's scale,
// the same inequality; the cut stays normalised for the duplicate tests.
int getpoolcut(Env *env, CutPool *pool, int k, CutView *out);
int addpoolcut(MipWork *mip, int n, const int32_t *indices, const double *values, char sense, int type, double rhs,
               WorkCounter *counter);
// Violation of pool cut k at x in the row as given.
int getcutviol(Env *env, const CutPool *pool, int k, const double *x, double *viol);

// Cut records. newcut allocates through the record's environment (none
// when mip is null); free with the same.
int newcut(MipWork *mip, CutRec **cut, int nnz, const int32_t *indices, const double *coefs, char sense, int type,
           int origin, double rhs, double scale, int force, int lazy, WorkCounter *counter);
void freecut(Env *env, CutRec **cut);
int copycut(Env *env, const CutRec *cut, CutRec **copy);
// Sets the class, sorts and divides by the Euclidean norm; the new scale
// (0 for a zero row, 1 when the row was emptied as too small).
double normalizecut(CutRec *cut, const char *vtypes);
void unscalecut(CutRec *cut);
double getcutviol(const CutRec *cut, const double *x);
uint32_t cuthash(const CutRec *cut);
int cutsequal(const CutRec *a, const CutRec *b);

// Cut lists.
void initcutlist(CutList *list);
void clearcutlist(Env *env, CutList *list);
void freecutlist(Env *env, CutList *list);
void freecutlistcols(Env *env, CutList *list);
// Appends the cut unless dedupe finds a duplicate (*duplicate 1: the
// caller still owns the cut).
int addcuttolist(Env *env, CutList *list, CutRec *cut, int dedupe, int *duplicate);
int appendcut(Env *env, CutList *list, CutRec *cut);
int createlistcut(MipWork *mip, int nnz, const int32_t *indices, const double *coefs, char sense, int type,
                  int origin, int force, double rhs, double scale, int lazy, CutList *list, WorkCounter *counter);
// The cut must be normalised; list may be null.
int findduplicatecut(Env *env, CutList *list, CutRec *cut, int *found, int *index);
int buildcutlistcols(MipWork *mip, CutList *list);
int dropcutswithcols(Env *env, CutList *list, int colbound, int removed, int borrow);
int droppoolcutswithcols(Env *env, CutPool *pool, int colbound, int removed);
int newliftwork(Env *env, LiftWork **out);
void freeliftwork(Env *env, LiftWork **work);

// ---- Global bounds --------------------------------------------------------------

struct DomainView {
  const double *lb;  // columns, then rows
  const double *ub;
  int32_t chgcount;  // bound tightenings made
  int32_t infeasible;
};

int newboundset(MipWork *mip, WorkCounter *counter);
void freeboundset(Env *env, BoundSet **set);
int viewdomain(Env *env, const BoundSet *set, DomainView *out);
int setcutoffbd(MipWork *mip, int column, char sense, double value, double bound);
int applycutoffbds(MipWork *mip, WorkCounter *counter);
int fixbyimplbds(MipWork *mip, WorkCounter *counter);
int setupobjcutoffbds(MipWork *mip, WorkCounter *counter);
// Takes the cutoff into the domain store and tightens from the objective.
int objcutoffbounds(MipWork *mip, double cutoff, WorkCounter *counter);
int domainsync(MipWork *mip, WorkCounter *counter);
// Shares the root reduced-cost record with the domain store (null arrays
// clear the links and set its objective base to -1e100).
int setdomainrclinks(MipWork *mip, const double *values, const int32_t *cols, int count, double objbase);

// ---- Clique tables --------------------------------------------------------------

int newcliquetable(CliqueTable **table, MipWork *mip, int count, int64_t capacity);
void freecliquetable(Env *env, CliqueTable **table);
int extractcliques(CliqueTable *table, MipWork *mip, WorkCounter *counter);
// partner[j]: the partner literal of column j (-1 none) and its kind.
int findonoffbins(MipWork *mip, int32_t *partners, int32_t *kinds);

// ---- What node records use of the search sets ---------------------------------

struct SideEffects;
// Adds bytes to the set's node memory total and nodes to its node count.
int chargenodeset(Env *env, NodeSet *set, double bytes, int nodes);
int newsideeffects(NodeHandle *node);
void freesideeffects(Env *env, SideEffects **se);
int submitglobalbdchg(NodeHandle *node, int column, char sense, WorkCounter *counter, double value);
int addglobalbdchg(MipWork *mip, int position, char sense, WorkCounter *counter, double value);
int flushglobalbdchgs(MipWork *mip, WorkCounter *counter);

}  // namespace tvk
