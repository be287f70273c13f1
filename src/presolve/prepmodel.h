// The presolve working model: the editable copy of a model that every
// presolve run works on, in the linked form (PresolveNz nodes chained by row
// and by column) or the compressed form (row-wise and column-wise arrays);
// its build and free, growth and editing, the conversions between the two
// forms, the compressed build with its matrix class, and the row ordering
// utilities.
//
// Conventions: n columns, m rows; a removed column has a negative colcnt, a
// removed row a negative rowcnt; no '>' row is ever held (the problem data
// already stores such a row negated); coefficients of magnitude 1e-13 or
// less are absent after the build. To "charge" k is to add k x workscale to
// the caller's work counter when there is one.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "runtime/vtime.h"

namespace tvk {

struct Env;
struct Model;
struct ProblemData;
struct Arena;
struct PresolveStacks;
struct ReductionRec;     // one record of the reduction log (presolve/redlog.h)
struct NlConstr;         // a nonlinear constraint as the solvers hold it
struct NlDag;            // the expression DAG over the nonlinear constraints
struct PresolveCliqueTable;  // the clique table of the MIP presolve
struct MipWork;          // the MIP working record of a branch-and-cut run

// One nonzero of the linked form.
struct PresolveNz {
  double value;
  int32_t row;
  int32_t col;             // -1: dead node, still linked until compaction; also a free node
  PresolveNz *nextinrow;
  PresolveNz *nextincol;   // also the link of the free and dead-node lists
};
static_assert(sizeof(PresolveNz) == 32);

// A further block of nodes taken when the free list ran dry.
struct PresolveNzBlock {
  PresolveNz *block;
  PresolveNzBlock *next;
};

// Column flag bits (colflags).
enum : int32_t {
  PCF_SOS1 = 0x1,       // member of an SOS of type 1
  PCF_SOS2 = 0x2,       // member of an SOS of type 2
  PCF_SEMI = 0x4,       // semi-continuous: 0 or in [semibound, ub]
  PCF_QOBJ = 0x8,       // has quadratic objective terms
  PCF_QCQUAD = 0x10,    // in a quadratic term of a quadratic constraint
  PCF_QCLIN = 0x20,     // in the linear part of a quadratic constraint
  PCF_PRIORITY = 0x40,  // branch priority at or above TORV_PAR_MINBPFORBID
  PCF_PWL = 0x80,       // piecewise-linear objective of two or more segments
  PCF_GENCON = 0x100,   // used by a general constraint
  PCF_GENCON2 = 0x200,  // used by two or more general constraints
  PCF_NONLINEAR = 0x400,  // used by a nonlinear constraint
  PCF_MARKED = 0x800,   // in the problem data's marked column range
};

// Matrix classes (matclass).
enum : int32_t {
  PMC_GENERAL = 0,
  PMC_PM1EQ = 1,      // +-1, a column longer than 4, more than half of the rows equations
  PMC_NETWORK = 4,    // network shape
  PMC_COVERING = 5,   // covering shape, redundant upper bounds released
  PMC_PACKING = 6,    // packing shape, redundant upper bounds released
  PMC_NETSIMPLEX = 8, // pure network handed to the network simplex
  PMC_STATS = 10,     // the model's cached statistics pass their test
  PMC_OBJPATTERN = 11 // the special objective pattern of the linked MIP build
};

// The result with which the compressed build hands a model past presolve.
constexpr int PREP_BYPASS = -1000;

struct PresolveModel {
  // 1. Identity and sizes.
  Model *model;
  int32_t matclass;
  int32_t ncols;
  int32_t nrows;
  int32_t colcap;
  int32_t rowcap;

  // 2. Compressed form (present while compressed is 1).
  int64_t *rowbeg;   // rowcap + 1
  int32_t *rowlen;
  int32_t *rowind;   // entrycap
  double *rowval;
  int64_t *colbeg;   // colcap + 1
  int32_t *collen;
  int32_t *colind;
  double *colval;

  // 3. Per row.
  int32_t *rowcnt;   // live nonzeros; negative once removed
  int32_t *maxinf;
  int32_t *mininf;
  double *maxrel;
  double *minrel;
  double *rhs;
  char *sense;       // '<' or '='
  PresolveNz **rowhead;  // absent in the compressed form of an LP build
  int32_t *rowmap;   // working to presolved index (filled when the presolved model is built)

  // 4. Per column.
  int32_t *colcnt;   // live nonzeros; negative once removed
  // Absent in the compressed form of an LP build while every factor is 1.0
  // (prepmultlo, prepmulthi read them); present in every linked form.
  double *multlo;
  double *multhi;
  double *lb;
  double *ub;
  double *obj;
  char *coltype;     // MIP build only: 'C', 'B' or 'I'
  int32_t *colflags; // PCF_* bits
  PresolveNz **colhead;  // absent in the compressed form of an LP build
  int32_t *colmap;
  double *semibound; // present only while semi-continuous columns exist
  char *colbyte;     // scratch byte per column (the aggregator's implied-free states)
  int32_t *colint;   // scratch int per column
  int32_t *colattint;   // optional per-column arrays attached by reductions;
  double *colattdbl1;   // they grow with the columns when present
  double *colattdbl2;

  // 5. Objective and counts.
  double objconst;
  int64_t entrycap;  // capacity of rowind, rowval, colind, colval
  int64_t nnz;
  int32_t compressed;
  int32_t nrows0;
  int32_t ncols0;
  int32_t nbincols;
  int32_t nintcols;
  int32_t mode;      // 0 LP build, 1 MIP build
  int32_t lpsolmode;

  // 6. Timing.
  WorkTimer timer;
  double lastprogress;  // time of the last progress line

  // 7. Linked form and node pool.
  int64_t nodecap;
  PresolveNz *nodes;
  int64_t deadcount;    // nodes unlinked and waiting for the compaction
  PresolveNz *deadlist; // chained through nextincol
  int64_t freecount;    // nodes on the free list plus the untouched range
  PresolveNz *freelist; // chained through nextincol
  // Never used nodes behind the live ones: handed out in order, so that
  // the spare room is not written (and its pages not touched) before use.
  PresolveNz *freshnext, *freshend;
  int64_t spare0;
  PresolveNzBlock *nzblocks;

  // 8. Scratch shared by the reductions. M = max(0, m, n, SOS, quadratic
  // constraints) at build; growth keeps the all-zero arrays zero.
  int64_t *zero8;    // max(rowcap, colcap + 1), kept all zero
  int32_t *rowint;   // rowcap + 2
  int32_t *iscratch2;  // M + 2
  int32_t *iscratch1;  // M + 1
  int32_t *iscratch0;  // M
  // In an LP build the two double arrays exist only while a reduction holds
  // them (prepdscratchtake); dscratchuse counts the holders.
  double *dscratch2;   // M + 2
  double *dscratch0;   // M
  int32_t dscratchuse;
  int32_t dscratchlazy;  // 1: built without them (LP build, compressed form)
  int32_t *marks;      // M, kept all zero
  double *accum;       // M, kept all zero

  // 9. Limits and settings.
  int32_t steplimit;
  int32_t precrush;
  int32_t globalopt;
  double intfeastol;
  double worklimit;

  // 10. SOS (weights are not kept).
  int32_t nsos;
  int32_t soscap;
  int32_t sosmemcap;
  int32_t *sostype;  // soscap
  int32_t *sosbeg;   // soscap + 1
  int32_t *sosend;   // soscap
  int32_t *sosind;   // sosmemcap

  // 11. Semi-continuous columns.
  int32_t nsemi;
  int32_t *semicols;

  // 12. General constraints (they stay in the model).
  int32_t ngenconstrs;
  int32_t nmarked;
  int32_t hasmipwork;
  // Their translation into MIP structure (genconmode is 1 while it runs):
  // the piece length in use and the largest piece count of the
  // approximated function constraints (0 none, -1 after a failed budget),
  // whether an NL constraint became a record, and how many constraints
  // were translated.
  double gcpiecelen;
  int32_t gcmaxpieces;
  int32_t gchasnl;
  int32_t ngctranslated;

  // 13. Quadratic objective: 1/2 sum qdiag_j x_j^2 + 1/2 sum_j sum_(k,v) v x_j x_k,
  // every off-diagonal pair in both columns' lists.
  double *qdiag;     // per column; absent without quadratic objective
  int32_t *qbeg;     // colcap + 1
  int32_t *qcnt;
  int32_t *qind;
  double *qval;
  int64_t qcap;      // entries of qind and qval

  // 14.
  int32_t primalonly;

  // 15. Quadratic constraints.
  int32_t nqc;
  int32_t qccap;
  int32_t *qcorig;   // index in the model, -1 for an added one
  int32_t *qclinbeg; // qccap + 1
  int32_t *qclinend;
  int32_t *qcqbeg;   // qccap + 1
  int32_t *qcqend;
  char *qcsense;     // '<' or '='
  double *qcrhs;
  int32_t *qclinind;
  double *qclinval;
  int32_t *qcqrow;
  int32_t *qcqcol;
  double *qcqval;
  int64_t qclincap;  // entries of qclinind and qclinval
  int64_t qcqcap;    // entries of qcqrow, qcqcol and qcqval
  int32_t qcdirmode;
  double qcdirbound;

  // 16. Nonlinear constraints.
  int32_t nnlconstrs;
  int32_t nlconstrcap;
  int32_t nlhasexpr;
  NlConstr **nlconstrs;
  NlDag *nldag;
  // Bounds of the DAG's nodes kept when the DAG is written back: entry j
  // for the node at position j of its order, the number the data entries
  // of the written expressions' operator nodes refer to.
  int32_t nldagnorder;
  double *nldaglb;
  double *nldagub;

  // 17. Piecewise-linear objective.
  int32_t npwlcols;
  int32_t *pwlbeg;   // per column
  int32_t *pwlcnt;   // per column; 0 for a linear column
  double *pwlslope;  // per segment
  double *pwlicept;
  double *pwlbrk;
  int64_t pwlsegcap; // entries of the segment arrays

  // 18. Reduction log.
  int64_t logchunk;
  Arena *logarena;
  ReductionRec *loghead;  // newest first

  // 19.
  PresolveStacks *stacks;
  PresolveCliqueTable *cliquetable;

  // 20. Reduction counters, in this order.
  int32_t nbndtight;     // bounds tightened
  int32_t ncoefmod;      // coefficients modified
  int32_t nmadeeq;       // inequalities made equalities
  int32_t nprobefix;     // columns probing fixed
  int32_t nprobeagg;     // columns probing substituted by a binary
  int64_t nprobeimpl;    // implications probing gave the clique table
  int32_t nrowsdel;      // rows removed
  int32_t ncolsdel;      // columns removed
  int32_t ntypechg;      // column types changed
  int32_t nsosdel;       // SOS constraints removed
  int32_t nsossimpl;     // SOS constraints simplified
  int32_t nqcdel;        // quadratic constraints removed
  int32_t nqsubst;       // column substitutions carried into quadratic terms
  int32_t nqobjdel;      // quadratic objective terms removed
  int32_t npwldel;       // piecewise-linear objective terms removed
  int32_t ngencondel;    // general constraints removed
  int32_t nnlconstrdel;  // nonlinear constraints removed

  // 21. Work.
  double workscale;
  double workstart;
  WorkCounter *workcounter;

  // 22. Verdict markers (-1 at build): [0] the column or row of an
  // infeasible or unbounded verdict, [2] the row when one names both.
  int32_t verdict[6];

  // 23.
  double cutoff;
  double objgran;
  double objgranoff;
  int32_t genconmode;  // 1 while the general constraints are translated
  int32_t tinypivot;
  // Rows (index + 1, 0 for none) that imply the lower and the upper bound
  // of the column the aggregator substitutes next; its full-form record
  // takes them over and clears them.
  int32_t substbndrow[2];

  // 24. Read by the presolved-model build and copied into the presolve
  // record. Split rows: rows held as one equality whose activity may range
  // over [splitlow[t], rhs[splitrow[t]]]; each gets a slack column in the
  // presolved model. The two arrays (nsplit entries, splitcap allocated)
  // belong to the working model.
  int32_t maxexprlen;     // largest node count of a function-defined expression record
  int32_t defobjterms;    // a function-defined column carries objective terms
  int32_t rewrittenrows;  // the binary-encoding reformulation rewrote a row
  double maxfixrange;     // largest range of a column fixed for its small range
  int32_t nsplit;
  int32_t splitcap;
  int32_t *splitrow;
  double *splitlow;
  int32_t splitthresh;    // split rows are kept in a MIP build when below ncols

  // 25. Set by the LP driver and the row clean-up: the hint of the LP entry
  // for the dependent-row detection, whether a crossover basis must stay
  // possible, and the free-node count at the last rebuild of the node
  // storage when leaving the compressed form.
  int32_t deprowhint;
  int32_t basisflag;
  int64_t lastrebuildfree;

  // 26. 1 once rows were dropped or rewritten without a reduction record.
  int32_t rowsdropped;
};

// Scaled charge of k units; unscaled (raw) charge.
inline void prepcharge(PresolveModel *pm, double k) {
  if (pm->workcounter) pm->workcounter->work += k * pm->workscale;
}
inline void prepchargeraw(PresolveModel *pm, double k) {
  if (pm->workcounter) pm->workcounter->work += k;
}
inline void chargecounter(WorkCounter *c, double k) {
  if (c) c->work += k;
}

// ---- Build and free -------------------------------------------------------

// Builds the working model of the model (mode 0 LP build, 1 MIP build).
// 0; 10001; 10025 (quadratic objective too large); 3 or PREP_BYPASS from the
// compressed build; or the error of a called step. On any nonzero result
// nothing is kept and *out is null.
int buildpresolvemodel(Model *model, MipWork *mipwork, int mode, WorkCounter *counter, PresolveModel **out);
// Frees everything the working model owns and clears the pointer; null does
// nothing.
void freepresolvemodel(Env *env, PresolveModel **pm);

// The compressed form of an LP build, which may lack the list heads, the
// int scratch per column and the substitution factors.
inline bool prepleanform(const PresolveModel *pm) { return pm->mode == 0 && pm->compressed; }
// The substitution factors of column j; absent arrays mean 1.0.
inline double prepmultlo(const PresolveModel *pm, int j) { return pm->multlo ? pm->multlo[j] : 1.0; }
inline double prepmulthi(const PresolveModel *pm, int j) { return pm->multhi ? pm->multhi[j] : 1.0; }
// Makes multlo and multhi present (every factor 1.0 when they were absent).
// 0 or 10001.
int prepmultready(Env *env, PresolveModel *pm);
// In the compressed form of an LP build, drops multlo and multhi while every
// factor is 1.0.
void prepmultdrop(Env *env, PresolveModel *pm);
// Entries of the scratch arrays sized by the largest of the capacities.
inline int prepscratchsize(const PresolveModel *pm) {
  return std::max({0, pm->colcap, pm->rowcap, pm->soscap, pm->qccap});
}
// The double scratch arrays for one holder: allocated when absent (LP
// build). 0 or 10001; on 10001 nothing is held.
int prepdscratchtake(Env *env, PresolveModel *pm);
// Ends one hold; in an LP build the last holder's end frees the arrays.
void prepdscratchgive(Env *env, PresolveModel *pm);
// Holds the double scratch arrays for a scope; rc is the take's status.
struct PrepDscratchHold {
  Env *env;
  PresolveModel *pm;
  int rc;
  PrepDscratchHold(Env *e, PresolveModel *p) : env(e), pm(p), rc(prepdscratchtake(e, p)) {}
  ~PrepDscratchHold() {
    if (!rc) prepdscratchgive(env, pm);
  }
  PrepDscratchHold(const PrepDscratchHold &) = delete;
  PrepDscratchHold &operator=(const PrepDscratchHold &) = delete;
};

// Steps of the build that live with the conversions of the working model.
// Each returns 0 or an error; see the implementation for what runs today.
int prepsemiconvert(Env *env, PresolveModel *pm, const ProblemData *pd);
int prepseminegparts(Env *env, PresolveModel *pm);
int prepqcmove(Env *env, PresolveModel *pm, const ProblemData *pd, int *moved);
int prepobjgransetup(Env *env, PresolveModel *pm, const ProblemData *pd, int32_t **rowmarks);
int prepobjgranfinish(Env *env, PresolveModel *pm, const ProblemData *pd, const int32_t *rowmarks);

// ---- Growth and editing ---------------------------------------------------

int prepgrowcols(Env *env, PresolveModel *pm, int k);
int prepgrowrows(Env *env, PresolveModel *pm, int k);
int prepgrowscratch(Env *env, PresolveModel *pm, int size);
int prepgrownzpool(Env *env, PresolveModel *pm, int64_t count);
void prepfreenzblocks(Env *env, PresolveModel *pm);
int prepaddnz(Env *env, PresolveModel *pm, int row, int col, PresolveNz **out, double value);
// k sets with types, relative begins (k + 1, first 0) and members.
int prepaddsos(Env *env, PresolveModel *pm, int k, const int32_t *types, const int32_t *begins,
               const int32_t *members);
int prepaddqconstrs(Env *env, PresolveModel *pm, int k);
// Room for needl linear and needq quadratic entries of the quadratic
// constraints (capacities at least double when they grow). 0 or 10001.
int prepgrowqcterms(Env *env, PresolveModel *pm, int64_t needl, int64_t needq);
void prepmarksoscols(PresolveModel *pm, int first, int end, WorkCounter *counter);
void prepunmarksoscols(PresolveModel *pm, int first, int end, WorkCounter *counter);
// Drops the node whose column field is *colfield when |test| <= 1e-13,
// taking coefficient a of column j out of row r's activity record.
void prepdropsmallnz(PresolveModel *pm, int row, int32_t *colfield, int col, const double *lb, const double *ub,
                     double test, double a, double inf);
// A free node exists: on the free list or in the untouched range.
inline bool prephasfreenode(const PresolveModel *pm) { return pm->freelist || pm->freshnext < pm->freshend; }
// Takes a free node (one must exist): freed nodes first, then the next
// untouched one. The caller sets every field.
inline PresolveNz *preptakefreenode(PresolveModel *pm) {
  PresolveNz *z = pm->freelist;
  if (z) pm->freelist = z->nextincol;
  else z = pm->freshnext++;
  pm->freecount--;
  return z;
}
// x + v rounded up (prepsumup) or down (prepsumdown). An exact sum (the
// two-sum error is zero) is kept as it is; an inexact one moves one relative
// unit outward. The sum is exact just when both differences s - x and s - v
// give the other operand back: no magnitudes to compare and no operands to
// swap, which the row activity loops feel on every nonzero. A zero term (a
// column at a zero bound, the common case) always sums exactly.
inline bool prepsumexact(double x, double v, double s) { return s - x == v && s - v == x; }
inline double prepsumup(double x, double v) {
  double s = x + v;
  if (v == 0 || prepsumexact(x, v, s)) return s;
  return s > 0 ? s * 1.0000000000000002 : s * 0.9999999999999998;
}
inline double prepsumdown(double x, double v) {
  double s = x + v;
  if (v == 0 || prepsumexact(x, v, s)) return s;
  return s < 0 ? s * 1.0000000000000002 : s * 0.9999999999999998;
}
// *x += v rounded outward: down for direction 0, up for 1. Inline: the
// activity, dual-bound and implied-bound loops call it once per nonzero.
inline void prepaddoutward(double *x, int direction, double v) {
  *x = direction == 0 ? prepsumdown(*x, v) : prepsumup(*x, v);
}
// Adds the term a y, for y between two bounds, to a pair of sums: top and
// bottom are the bounds of y that give the term's largest and smallest
// value (the caller picks them by the sign of a). A bound at or beyond inf
// in magnitude is counted in *hiinf / *loinf; a finite one adds a times it
// to *hi / *lo, rounded outward.
inline void prepaddterm(double a, double top, double bottom, double inf, double *hi, int32_t *hiinf, double *lo,
                        int32_t *loinf) {
  if (std::fabs(top) >= inf) ++*hiinf;
  else prepaddoutward(hi, 1, a * top);
  if (std::fabs(bottom) >= inf) ++*loinf;
  else prepaddoutward(lo, 0, a * bottom);
}
// Negates every column j with mark[j] != 0 (a type-9 record each).
int prepnegatecols(Env *env, PresolveModel *pm, const int32_t *mark, WorkCounter *counter);

// ---- Form conversions and extracted systems -------------------------------

int prepcompress(Env *env, PresolveModel *pm);
int preplink(PresolveModel *pm, Env *env);
// In the compressed form of an LP build the linked nodes are stale once the
// arrays are rebuilt from them: their memory goes, and the next preplink
// lays out a pool of the capacity it would have reused.
void prepdropnodes(Env *env, PresolveModel *pm);
// The live equality rows with a nonzero count as a linked system (rows
// numbered 0..q-1, columns keep the model's numbers). Every returned array
// is the caller's; all outputs empty when q = 0.
int prepeqrowsystem(Env *env, PresolveModel *pm, int *q, int64_t *nnz, int32_t **colcount, int32_t **rowlen,
                    PresolveNz ***rowheads, PresolveNz ***colheads, double **rhs, PresolveNz **nodes);
// The live free columns as a linked system (columns numbered 0..q-1, rows
// keep the model's numbers).
int prepfreecolsystem(Env *env, PresolveModel *pm, int *q, int64_t *nnz, int32_t **freecols, int32_t **collen,
                      int32_t **rowcount, PresolveNz ***rowheads, PresolveNz ***colheads, double **obj,
                      PresolveNz **nodes);

// ---- Compressed build and matrix class ------------------------------------

// Fills the compressed arrays of pm from the source column-wise matrix and
// sets *matclass. 0; 10001; 3 for a network whose supplies do not balance;
// PREP_BYPASS when the model is handed past presolve (its algorithm code
// written into source->classword).
int prepbuildarrays(Model *model, ProblemData *source, PresolveModel *pm, int64_t nz, const int64_t *beg,
                    const int32_t *len, const int32_t *ind, const double *val, int64_t *rowpos,
                    int32_t *matclass);

// ---- Row ordering utilities -----------------------------------------------

// Orders every row of the model's row-wise matrix: non-binary entries
// first, widest activity range leading, then the binary entries by |a|
// descending; records each row's first binary position. 0 or 10001.
int sortmodelrows(Model *model, const char *types, WorkCounter *counter);
void sortrowentries(int k, int32_t *ind, double *val, const char *types, const double *lb, const double *ub,
                    double *keys, WorkCounter *counter);
void sortbinentries(int k, int32_t *ind, double *keys, char *flags, const char *types, WorkCounter *counter);
// Removes row r from the linked form (nodes marked dead, columns pushed).
void prepremoverow(PresolveModel *pm, int row);

}  // namespace tvk
