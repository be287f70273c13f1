// The MIR aggregation separator (cut type 7): an extended row-wise copy of
// the relaxation in which every inequality row carries its slack as a
// column, paths of rows aggregated to eliminate fractional columns, and the
// single-row generators (flow cover, cover, GUB cover, master knapsack,
// MIR, strong Chvatal-Gomory, mixing) tried on every aggregated row.
//
// Extended index space: j < ncols a structural column, ncols + i the slack
// s_i = b_i - a_i x of row i (model rows first, then the cut rows of the
// relaxation). A row reads sum a_j x_j <= rhs over that space; equality
// rows have no slack. Dense coefficient arrays hold 1e-200 in every empty
// position, and whoever fills an entry resets it after use.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct MipWork;
struct NodeHandle;
struct WorkerContext;
struct WorkCounter;
struct GubSet;
struct KnapsackPrep;
struct MixingSet;
struct CoverScratch;
struct GubCoverWork;
struct VbChoice;

// The empty entry of a dense work array.
constexpr double MIR_EMPTY = 1e-200;

// Column flags (one int per extended index).
enum MirColFlag : int32_t {
  MIRF_FIXED = 0x1,
  MIRF_BIN = 0x2,
  MIRF_INT = 0x4,
  MIRF_CONT = 0x8,
  MIRF_VUB = 0x10,       // has a variable upper bound x_j <= ub_j x_k
  MIRF_VUBTIGHT = 0x20,  // that bound is tight at x*
  MIRF_DEFREC = 0x40,    // defining row supplied by the MIP record
  MIRF_INSIDE = 0x80,    // strictly inside its bounds
  MIRF_ATLB = 0x100,
  MIRF_ATUB = 0x200,
  MIRF_DEFROW = 0x400,   // continuous column with a defining row of the store
};

// Row classes (one int per row; a row on the current path carries its
// class plus 10 while the path lasts).
enum MirRowClass : int32_t {
  MIRR_SHORT = -1,     // fewer than two non-fixed entries
  MIRR_AUX = -2,       // holds the auxiliary column of the adaptive rows
  MIRR_VUB = -3,       // variable upper bound row
  MIRR_BINARY = -4,    // all binary, one inside
  MIRR_INTEGER = -5,   // all integer, not all binary, one inside
  MIRR_INTFIXED = -6,  // all integer, none inside (or empty)
  MIRR_CONT = -7,      // continuous, no integer and no VUB entry
  MIRR_MIXED = -8,     // continuous together with integer or VUB entries
  MIRR_DEFINING = -9,  // defining row of a 0x400 column
};

// Fractional: strictly inside and no tight variable upper bound.
inline bool mirfractional(int32_t flags) { return (flags & (MIRF_INSIDE | MIRF_VUBTIGHT)) == MIRF_INSIDE; }

// The record the preparation fills and the path search, the per-row cut
// attempts and the cut LP read. All arrays are owned and freed by
// freemiraggwork.
struct MirAggWork {
  NodeHandle *node;
  MipWork *mip;
  WorkerContext *worker;
  Env *env;
  const double *x;  // x*: columns, model-row slacks, cut-row slacks
  int32_t ncols, nrows, ncutrows;
  int32_t next;     // extended size ncols + nrows + ncutrows
  int32_t nallrows; // nrows + ncutrows
  // Effective levels of the families tried on aggregated rows.
  int32_t mirlevel, flowlevel, coverlevel, gublevel, cglevel, masterlevel;
  const GubSet *gub;
  const KnapsackPrep *prep;
  const VbChoice *vb;  // variable-bound choice of the round, or null
  double inttol;    // IntFeasTol
  double inf;       // TORV_PAR_INFBOUND
  double multlimit; // cI: aggregation multipliers lie in [1/cI, cI]
  int32_t usecutrows;
  int32_t ranklimit;
  int32_t subst40;  // columns with a defining row of the record are substituted
  // Per extended index.
  int32_t *flags;
  double *lb, *ub;  // clamped bounds
  double *dist;     // signed distance from the nearer bound
  char *vtype;      // 'B', 'I', 'C'
  int32_t *vub;     // variable-upper-bound partner, -1 none
  double *tiewt;    // |LP per-column array|, 0 for slacks
  int32_t *defrow;  // defining row, -1 none
  double *defcoef;  // the column's coefficient in it
  // Per row (model rows, then cut rows).
  int64_t *rowbeg;
  int32_t *rowlen;
  int32_t *rowind;
  double *rowval;
  double *rhs;
  char *rowsense;   // '<' or '='
  int32_t *rowclass;
  double *score;
  double *sum3;
  int64_t *tailbeg; // position of the row's fractional tail in the row store
  int32_t *taillen;
  int32_t *rank;    // per row: 0 for model rows, the cut's rank for cut rows
  // Column-wise copy of the tails: the rows in whose tail column j appears,
  // sorted by row score, with its coefficient.
  int64_t *tcolbeg; // next + 1
  int32_t *tcolrow;
  double *tcolval;
  // Dense work arrays over the extended space (MIR_EMPTY when empty).
  double *wrow;     // working row of tryaggrowcuts
  double *cutdense; // a generator's cut
  // Index and per-entry work arrays (2 * next + 2 entries each).
  int32_t *wind, *cutind, *itmp1, *itmp2, *itmp3;
  double *dtmp1, *dtmp2, *dtmp3, *dtmp4, *dtmp5, *dtmp6, *dtmp7, *cutpack;
  CoverScratch *coverscratch;
  GubCoverWork *gubwork;
  MixingSet *mixing;
};

// The preparation of sepmircuts: row store, flags, classes, scores, tails,
// defining rows. x is the extended point; tieweights the node LP result's
// per-column array (or null). 0 or 10001 (the record then holds what was
// allocated; free it with freemiraggwork).
int buildmiraggwork(MirAggWork *w, NodeHandle *node, MipWork *mip, WorkerContext *worker, const double *x,
                    const double *tieweights, int usecutrows, int ranklimit, double multlimit, uint64_t seed,
                    WorkCounter *counter);
void freemiraggwork(MirAggWork *w);

// The separator of the cut loop; see the file comment. rowmarks (one int per
// model row, then per cut row; may be null) is set to 1 for a start row
// that gave a cut at its first step; *ncuts grows by the cuts queued;
// stats (may be null) entries 14 and 15 count cut-LP rounds and their cuts.
int sepmircuts(NodeHandle *node, WorkerContext *worker, const double *x, const double *tieweights, int mirlevel,
               int flowlevel, int coverlevel, int gublevel, int cglevel, int masterlevel, int mixlevel,
               const GubSet *gub, const KnapsackPrep *prep, int32_t *rowmarks, int *ncuts, double *stats,
               WorkCounter *counter, const VbChoice *vb = nullptr);

// One aggregated row sum dense[ind[t]] x <= rhs (n entries) through the
// substitutions and the single-row generators. rank is the highest cut rank
// in the aggregation, step the path step (or the rows the cut LP combined),
// subst40 and mixing the switches of the call. *out: -1 when the row is or
// becomes empty, else the cuts queued. The caller's arrays are not changed.
int tryaggrowcuts(MirAggWork *w, int n, const int32_t *ind, const double *dense, int rank, int step, int subst40,
                  int mixing, double rhs, int *out, WorkCounter *counter);

// A generator's cut over the extended space (count entries of ind, with
// capacity for the structural columns the slack substitution adds; dense
// coefficients) turned into a cut over structural columns, its range
// limited (dynlimit < 0: 1e8 for rank 1, else 1e6), tested with
// iscutviolated when either tolerance is positive, and queued with
// addsepcut as type cuttype and rank. Row i of the store is rowbeg[i],
// rowlen[i] entries of rowind, rowval (its slack last), right-hand side
// rowrhs[i]. The dense entries of every listed index are MIR_EMPTY again
// on return. *ncuts grows by one for a queued cut. 0 or the status of
// addsepcut.
int submitaggcut(NodeHandle *node, MipWork *mip, const double *x, int count, int32_t *ind, double *dense,
                 double *packed, const double *rowrhs, double rhs, double reltol, double cnttol, double dynlimit,
                 const int64_t *rowbeg, const int32_t *rowlen, const int32_t *rowind, const double *rowval,
                 int cuttype, int rank, int *ncuts, WorkCounter *counter);

// Global bound tightening from an aggregated row (entries reordered in
// place: cut-row slacks with positive coefficient moved behind the rest);
// nothing during parallel rounds or when a cut-row slack has a coefficient
// that is not positive. 0 or the status of propagaterowbds.
int propagateaggrow(MipWork *mip, int n, int32_t *ind, const double *dense, double *packed, WorkCounter *counter,
                    double rhs);

// The cut LP over the failed start rows (root only): multipliers of nearly
// tight rows that eliminate every fractional continuous column, the
// combined row handed to tryaggrowcuts. The tails of the candidate rows are
// sorted by column; failed is shuffled. *ncuts grows by the cuts queued;
// stats (may be null) entries 14 and 15 count LP rounds and their cuts.
// 0, 10001 or the status of the model interface, the solve or
// tryaggrowcuts.
int mircutlp(MirAggWork *w, int nfailed, int32_t *failed, double *stats, int *ncuts, WorkCounter *counter);

}  // namespace tvk
