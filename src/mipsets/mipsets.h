// The search sets of a MIP working record as the record uses them: the
// open-node set, the solution pool, the cut pools, the global bound set
// with its domain store, and the clique tables. The records belong to
// their own files here; the working record holds pointers and reads them
// through the views below.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct Model;
struct MipWork;
struct MipRelax;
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
  const double *const *entryx;  // their dense presolved-space vectors; null for an entry kept sparse
                                // (read every entry with getpoolsol)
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
// transfer set: an accepted improving point of a scenario search is also
// offered to the search's other open scenarios.
int addmipsol(MipWork *mip, NodeHandle *node, const double *y, int code, int source, int transfer, int *out,
              WorkCounter *counter);
// Offers a solution in the model's column space to the pool of the model's
// kept search (mapped through its presolve, checked like a MIP start).
// 10005 without a search; a model on a server forwards the call.
int addpoolsoldist(Model *model, const double *x);
int isviolsmall(Env *env, double violation, double intviolation);
// Frees the fingerprint lists and original-space lazy rows of the record.
void freesolstate(Env *env, MipWork *mip);

// ---- Cut pools ----------------------------------------------------------------

struct HashTable;

// Cut type codes the pool treats specially.
enum CutType : int32_t {
  CUT_USER = 0,
  CUT_PROBING = 1,  // also the rows that set-up derives from row pairs
  CUT_GOMORY = 2,
  CUT_IMPLBD = 4,
  CUT_PROJIMPLBD = 5,
  CUT_CLIQUE = 6,
  CUT_MIR = 7,
  CUT_FLOWPATH = 9,
  CUT_GUB = 10,
  CUT_PROBELIFT = 11,
  CUT_LAZY = 16,
  CUT_QCOUTER = 17,
  CUT_NLOUTER = 18,
  CUT_IMPORTED = 19,
  CUT_MODELLAZY = 20,
  CUT_STRONGCG = 21,
  CUT_RLT = 23,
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

// Work arrays of cut lifting, grown on demand and clean between calls.
// Literals are numbered 0..n-1 for the columns and n..2n-1 for their
// complements.
struct LiftWork {
  int32_t litcap;     // literal slots of weight, mark and touched
  int32_t cliquecap;  // slots of cliquemark (cliques of both tables)
  double *weight;     // per literal: drop of the row's maximum activity
  int32_t *mark;      // per literal: 0 untouched, j + 1 last entry column, -1 excluded
  int32_t *touched;   // literals with a nonzero mark
  int32_t *cliquemark;  // per clique: the first table's, then the second's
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

// A model's store of cuts for the pool of its next search: flat arrays in
// the search's column space (cut k holds entries begins[k] to
// begins[k + 1]), and whether they become rows of the relaxation.
struct ModelCutStore {
  int32_t count;
  int32_t *begins;
  int32_t *indices;
  double *values;
  char *senses;
  double *rhs;
  int32_t *types;
  int32_t *origins;
  int32_t append;
};

// The cuts of a search's pool as flat arrays owned by the caller
// (allocated through env): selection 0 the pool list, 2 the pool list with
// the relaxation rows first, another value the relaxation list; each row as
// it was given (times its scale). With a model, the search is the active
// record of its presolved model's search, else mip. origins may be null.
// 0, 10001 or 10005 (no search or pool); outputs empty on an error.
int getpoolcuts(Env *env, Model *model, MipWork *mip, int selection, int *n, int32_t **begins, int32_t **indices,
                double **values, char **senses, double **rhs, int32_t **types, int32_t **origins);
// Replaces the model's cut store by copies of the arrays (n = 0 keeps the
// store as it is); types and origins may be null (zeros). 0, 10001, or
// 10002 / 10003 for missing or inconsistent arrays.
int setpoolcuts(Model *model, int n, const int32_t *begins, const int32_t *indices, const double *values,
                const char *senses, const double *rhs, const int32_t *types, const int32_t *origins, int append);
void clearmodelcuts(Model *model);
// Files the model's stored cuts in the record's pool as imported cuts with
// the keep flag, as rows of the relaxation when the store asks so; cuts on
// columns the record does not have are left out. 0 or an error.
int importmodelcuts(MipWork *mip, Model *model, WorkCounter *counter);

int newcutpool(MipWork *mip, CutPool **out);
void freecutpool(Env *env, CutPool **pool);
int cutpoolcount(Env *env, const CutPool *pool, int *count);
// Cut k of the pool as stored: the row as given divided by the cut's scale,
// the same inequality; the cut stays normalised for the duplicate tests.
int getpoolcut(Env *env, CutPool *pool, int k, CutView *out);
// Files a cut (sum values x sense rhs over the record's columns; '>' is
// stored as its negation) in the pool after propagation, scaling,
// sparsification and normalisation: lazy cuts in the lazy list, type 20 in
// the model-lazy list, others in the pool list unless redundant, a
// duplicate or the pool is overfull (a refusal is no error). keep files it
// as given. *bdchanges (may be null) the global bounds it tightened. The
// caller keeps its arrays. 0 or an error.
int addpoolcut(MipWork *mip, int nnz, const int32_t *indices, const double *values, char sense, int type, int origin,
               int force, double rhs, int lazy, int keep, int lazylevel, int *bdchanges, WorkCounter *counter);
// addpoolcut for every cut of the list with its stored fields.
int addcutlisttopool(MipWork *mip, const CutList *list, WorkCounter *counter);
// The pool list holds four times more cuts (or nonzeros) than its limits
// allow, with a margin: new ordinary cuts are refused and the pool shrinks.
bool cutpoolneedsshrink(const CutPool *pool);
// Appends to dst the cuts of src (from its first unseen one) violated at x,
// best first by violation over the norm of their movable part, within the
// thresholds, budgets (-1: the pool's or the defaults) and the parallelism
// tolerance (0: 0.75); excluded positions (ascending, relative to the first
// unseen cut) are skipped. *added (may be null) grows by the cuts appended,
// *maxoaviol (may be null) is raised to their largest outer-approximation
// violation. 0 or 10001.
int selectviolcuts(NodeHandle *node, CutList *src, CutList *dst, const double *x, const double *incumbent,
                   int minviolcount, int cutround, int maxdstcuts, double partol, double densefac,
                   int64_t maxdstnz, int maxcallcuts, int64_t maxcallnz, int exclcount, const int32_t *excluded,
                   int *added, double *maxoaviol, WorkCounter *counter);
// Pool upkeep. appendlpcuts makes the pool-list cuts from first on rows
// of the relaxation list; promotepoolcuts does so for the lazy cuts not
// seen yet (*promoted may be null); dropinactivecuts removes the basic cut
// rows with slack above 1e-5 (not lazy, keep or type 20) from the root
// relaxation and solves it again; dropqcoutercuts removes the quadratic
// outer-approximation cuts from every list but the model-lazy one;
// shrinkcutpool cuts an overfull pool list back to its limits, the cuts
// least often violated and densest first, never one in the relaxation.
int appendlpcuts(Env *env, CutPool *pool, int first);
int promotepoolcuts(MipWork *mip, int *promoted, WorkCounter *counter);
int dropinactivecuts(NodeHandle **node, MipRelax *relax, WorkCounter *counter);
int droplistqcoutercuts(MipWork *mip, CutList *list, WorkCounter *counter);
int dropqcoutercuts(MipWork *mip, WorkCounter *counter);
int shrinkcutpool(Env *env, MipWork *mip, WorkCounter *counter);
// 1 when a cut of the list (outside the relaxation only, when asked) is
// violated at x by more than tol.
int cutsviolated(const CutList *list, int outsiderelax, const double *x, double tol);
// 1 when a pool cut cannot be met within the bounds (its minimum activity
// is above its rhs + 1e-6).
int poolcutsinfeasible(MipWork *mip, const double *lb, const double *ub, WorkCounter *counter);
// How much the relaxation has grown over the MIP model in nonzeros and
// rows (0 for the model itself or without a relaxation).
double getrelaxgrowth(MipWork *mip, MipRelax *relax);
// Separates the pool's cuts at the node's relaxation point into the
// relaxation, skipping the excluded positions; *added cuts taken.
int sepcutpool(NodeHandle *node, int exclcount, const int32_t *excluded, int *added, WorkCounter *counter);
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
// Lifts the '<' row sum val x <= rhs by binary literals (a column or its
// complement) that the cliques and implications of the record show to
// lower the row's maximum activity: every literal added lies in a common
// clique with every other one added, so at most one of them is 1. Entries
// [0, s) are lifted; entries [s, *e) are projected: they count at their
// bounds and stay only when each added literal forces them there. q and p
// (may be null) bound a point (a literal's value is p[b] for b, 1 - q[b]
// for its complement); excludezero skips literals whose value is 0 there.
// With allowgrowth the arrays are reallocated to take the new entries,
// else the row keeps at most *e entries. *added (may be null) the
// literals added. 0 or 10001 (the row may then be partly rewritten).
int relaxliftrow(Env *env, MipWork *mip, LiftWork *work, const double *q, const double *p, int excludezero,
            int allowgrowth, int s, int *e, int32_t **ind, double **val, double *rhs, int *added,
            WorkCounter *counter);

// ---- Global bounds --------------------------------------------------------------

struct DomainStore;
struct MipRows;

struct DomainView {
  const double *lb;  // columns, then rows
  const double *ub;
  int32_t chgcount;  // bound tightenings made
  int32_t infeasible;
};

// Binary column = value implies implied column sense bound. Every entry
// sits on the value list of its binary literal and on the sense list of its
// implied column (newest first). Value lists and sense lists have heads of
// their own, so a binary that is also an implied column keeps them apart.
struct Implication {
  int32_t bin;    // -1: deleted until the list is compacted
  int32_t col;
  int32_t value;  // 0 or 1
  char sense;     // '<': col <= bound, '>': col >= bound
  double bound;
  int32_t nextbin;  // next entry of the same binary literal
  int32_t nextcol;  // next entry of the same implied column and sense
};

// Positions: the n columns, then the m row slacks.
struct BoundSet {
  MipWork *owner;
  int32_t m, n;
  DomainStore *global;
  MipRows *rows;        // the ordered row copy shared by the record's stores
  double *cbthreshold;  // cutoff-dependent bounds (-1e100: none)
  double *cbvalue;
  char *cbsense;
  double *rcref;        // reduced-cost records over the columns
  double *rclpobj;      // -1e100: no record
  double *rccost;
  char *rcsense;
  int32_t implcount, implcap, impllimit;
  Implication *impls;
  int32_t *h0, *h1;     // value-0/1 lists of the binary at a position
  int32_t *hgt, *hlt;   // '>'/'<' sense lists of the implied column there
  int32_t implflags;    // bit 0: added since cleaning; bit 1: closed
};

int newboundset(MipWork *mip, WorkCounter *counter);
void freeboundset(Env *env, BoundSet **set);
int viewdomain(Env *env, const BoundSet *set, DomainView *out);
// Once the cutoff is below threshold, position may be bounded by the
// integral value (sense '<' upper, '>' lower). counter (optional) counts
// the records that became markedly stronger.
int setcutoffbd(MipWork *mip, int position, char sense, int *counter, double threshold, double value);
int setrcbdinfo(MipWork *mip, int column, char sense, int *counter, double ref, double lpobj, double redcost);
double getbranchcutoffbd(const BoundSet *set, int column, char sense, double x);
int addglobalbdchg(MipWork *mip, int position, char sense, WorkCounter *counter, double value);
int flushglobalbdchgs(MipWork *mip, WorkCounter *counter);
int addglobalbdchgprop(MipWork *mip, int position, char sense, WorkCounter *counter, double value);
int applycutoffbds(MipWork *mip, WorkCounter *counter);
// A full propagation sweep of the global domain (flag clear: the store is
// its own source store).
int propagateglobalbds(Env *env, BoundSet *set, int flag, WorkCounter *counter);
// The same for the cutoff c.
int applycutoffbdsat(MipWork *mip, double c, WorkCounter *counter);
int fixbyimplbds(MipWork *mip, WorkCounter *counter);
// Cutoff-dependent bounds of the binaries from the objective over the
// global bounds with each binary fixed, its implications and cliques.
int initcutoffbds(MipWork *mip, WorkCounter *counter);
// Logs how many unfixed columns have a cutoff-dependent bound whose
// threshold lies above the root bound by 0.1 %, 1 % and 10 %.
void logbdgaps(MipWork *mip);
int domainsync(MipWork *mip, WorkCounter *counter);
// Shares the root reduced-cost record with the domain store (null arrays
// clear the links and set its objective base to -1e100).
int setdomainrclinks(MipWork *mip, const double *values, const int32_t *cols, int count, double objbase);

// ---- Implications ---------------------------------------------------------------

int addimplbd(MipWork *mip, int bin, int value, int col, char sense, double bound);
int implbdsfull(MipWork *mip);
int implbdsclean(MipWork *mip);
int cleanimplbds(MipWork *mip);
// Deletes every implication whose binary or implied column is fixed in the
// global domain (flag clear: only those where both are) and relinks the
// value and sense lists of every position over the entries left. The
// decomposition calls it once it has fixed whole components. 0.
int purgefixedimplications(MipWork *mip, int flag);
int droprowimplbds(MipWork *mip, int row, WorkCounter *counter);
// Per position, the entry giving the tightest implied lower (bestlb) and
// upper (bestub) bound at the point x (-1: none); with flag clear only
// entries whose binary is a model column count. 0 or 10001.
int findbestimplbds(MipWork *mip, const double *x, int32_t *bestlb, int32_t *bestub, int flag);
// The entries that force column to its global upper bound (mode 1, from
// its '>' list) or lower bound (else, from its '<' list), over binaries
// below binlimit with global bounds [0, 1].
void findboundforcers(MipWork *mip, int32_t *list, int column, int mode, int binlimit, int *count);
// The row's minimum activity over lb, ub with every binary that forces the
// column to that bound fixed the other way (1e100 and fixed count -1 when a
// binary cannot take the other value); lb and ub are left as given.
void implminactivity(MipWork *mip, double *lb, double *ub, int len, const int32_t *cols, const double *vals,
                     int32_t *scratch, int column, int mode, int binlimit, double *minact, int *nfixed,
                     double *work);
// The bound of entry t as intercept + slope * binary (binary -1 for t < 0).
void getvbdfromimpl(MipWork *mip, int t, int *bin, double *slope, double *intercept);
// Variable upper bounds x_j <= ub_j * x_k from the implications in which
// x_k = 0 forces column j (below n, global bounds [0, ub_j] with ub_j at
// most 1e9) to at most a bound below 1e-10, x_k a column with global bounds
// exactly 0 and 1. pairs (filled with -1 by the caller) receives k for j; a
// paired column changes to a partner whose x is smaller by more than 1e-6.
// *count (may be null) receives the number of columns paired.
void findvubbins(MipWork *mip, const double *x, int32_t *pairs, int n, int *count);
// As findvubbins without a point: every match overwrites the pairing.
void markvubbins(MipWork *mip, int32_t *pairs, int n);
// Fixed-charge pairs from two-entry rows x - u y <= 0 (y binary with a
// positive cost, x not binary with global lower bound 0): pairs[x] = y,
// -1 elsewhere (n entries). 0.
int findfixedcharges(MipWork *mip, int32_t *pairs, WorkCounter *counter);
// Binaries whose value 0 forces a column to 0: pairs[j] = i for the first
// binary i in column order (pairs filled with -1 by the caller). 0 or 10001.
int findoffbins(MipWork *mip, int32_t *pairs, int n);
// Variable upper bounds that hold at zero: a column below n, unpaired
// (pairs filled with -1 by the caller), at a point value below 1e-10 with
// global bounds [0, ub] (ub at most 1e7), taken by the first binary at a
// point value below 1e-10 whose value 0 forces it to at most 1e-10 and whose
// status (when status is given, one entry per position) is -1, nonbasic at
// its lower bound. *count (may be null) receives the number of pairs.
void findzerovubbins(MipWork *mip, const double *x, const int32_t *status, int32_t *pairs, int n, int *count);

// ---- Clique tables --------------------------------------------------------------

struct HashTable;

// Cliques over binary literals (column j, or its complement ~j): at most
// one literal of a clique is 1. Literal lists run newest first.
struct CliqueTable {
  MipWork *owner;
  int32_t count, entries;
  int32_t cap, entrycap;
  int32_t limit;
  int32_t n;
  int32_t *start;   // cap + 1
  int32_t *headpos, *headneg;
  int32_t *clique;  // per entry
  int32_t *next;    // per entry
  int32_t *lits;    // per entry, ascending within a clique
  int32_t *cntpos, *cntneg;
  int32_t *marks;   // per clique, zero between uses
  HashTable *hash;
};

int newcliquetable(CliqueTable **table, MipWork *mip, int count, int64_t capacity);
void freecliquetable(Env *env, CliqueTable **table);
int cliquetablefull(const CliqueTable *table);
int addclique(Env *env, CliqueTable *table, MipWork *mip, int count, const int32_t *lits, int substflag);
int incommonclique(const CliqueTable *table, int a, int b, double *work);
void getcliquecounts(const CliqueTable *table, int column, int *pos, int *neg);
// Writes mark into the cliques of the positive literal and -mark into those
// of the complemented one (each when its flag is set).
void markvarcliques(const CliqueTable *table, int column, int mark, int positive, int complemented, int32_t *marks,
                    double *work);
// 1 when a clique of the asked literal(s) carries a nonzero mark: polarity
// 1 for a negative mark, side 0 for the positive literal (both -1: none).
int findmarkedclique(const CliqueTable *table, const int32_t *marks, int column, int positive, int complemented,
                     int *polarity, int *side, double *work);
// Appends to list every column that shares a clique with the asked
// literal(s) and is not yet marked, marking it 1 or 2 (its literal there
// positive or complemented) for cliques of the positive literal, 3 or 4
// for those of the complemented one.
void collectcliquenbrs(const CliqueTable *table, int column, int positive, int complemented, int *count,
                       int32_t *list, int32_t *colmarks, double *work);
// The substitution a two-literal clique {x, y} reveals when the
// complements of x and y already share a clique (x + y = 1): column =
// scale * other + offset. 1 when found.
int findcliquesubst(CliqueTable *table, int x, int y, int *column, double *scale, int *other, double *offset);
int cliquehash(const CliqueTable *table, int k);
int cliquediffer(const CliqueTable *table, int a, int b);
void rowcliquerange(const char *types, const double *lb, const double *ub, int len, const int32_t *cols,
                    const double *vals, int extlimit, int *first, double rhs, double scale, int *end, int *extend,
                    WorkCounter *counter);
int extractcliques(CliqueTable *table, MipWork *mip, WorkCounter *counter);
int extractrowcliques(CliqueTable *table, MipWork *mip, int len, const int32_t *cols, const double *vals,
                      int substflag, WorkCounter *counter, double rhs);
// On/off pairs: pairing[j] (n entries) receives the binary literal whose
// value forces column j to 0 (b for b = 0, b + n for b = 1; -1 none), from
// the implications and from SOS constraints of type 1; back[b] (n entries)
// the binary's link to a column it switches off (-2 - j for value 0,
// -2 - j - n for value 1; -1 none). With a point x (may be null) the literal
// of smallest weight (the value of its binary's literal at x, written to
// weights when given) wins; without one the first. *count (may be null)
// receives the number of columns paired. Nothing is paired unless the model
// has binary and other columns. 0 or 10001.
int findonoffbins(MipWork *mip, const double *x, int32_t *pairing, double *weights, int32_t *back, int *count);

// ---- What node records use of the search sets ---------------------------------

struct SideEffects;
// Adds bytes to the set's node memory total and nodes to its node count.
int chargenodeset(Env *env, NodeSet *set, double bytes, int nodes);
int newsideeffects(NodeHandle *node);
void freesideeffects(Env *env, SideEffects **se);
int submitglobalbdchg(NodeHandle *node, int column, char sense, WorkCounter *counter, double value);

}  // namespace tvk
