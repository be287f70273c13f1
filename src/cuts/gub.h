// Cover cuts for binary knapsack rows whose binaries are partly tied by
// generalized upper bound rows (GUBs: rows that allow at most one of their
// literals at 1). The GubSet of a separation round lists the GUB rows and
// their members; the cover finder takes at most one item per GUB into a
// cover and lifts knowing that two items of one GUB cannot both be 1.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct Model;
struct MipWork;
struct NodeHandle;
struct KnapsackPrep;
struct VbChoice;
struct WorkCounter;

// Row classes of a GubSet.
enum GubRowClass : int32_t {
  GUB_ROW = 1,        // a GUB row
  GUB_KNAPSACK = 2,   // knapsack candidate
  GUB_KNAPSACKU = 3,  // knapsack candidate holding a non-binary column without any variable bound
  GUB_OTHER = 4,
};

// The GUB rows of one separation round and their members.
struct GubSet {
  int32_t count;      // number of GUB rows h
  int32_t n, m;       // columns and rows of the model it was built on
  int32_t *rowclass;  // m entries, GubRowClass
  int32_t *begin;     // h + 1 entries: members of GUB g are begin[g] .. begin[g+1]-1
  int32_t *members;   // the non-fixed binaries of each GUB row in row order; ~j for a -1 entry
  int32_t *colbegin;  // n + m + 2 entries: GUBs of position c are colgubs[colbegin[c] .. colbegin[c+1]-1]
  int32_t *colgubs;   // GUB indices per column, increasing (positions from n on have none)
};

// Classifies the rows of the model and records its GUB rows. Arguments:
//   model  the MIP's model (its row-wise matrix is read)
//   vb     variable-bound choice of the round, or null (no variable bounds)
//   ctype  column types, 'B' for binaries
//   lb, ub global bounds of the columns
//   rhs    right-hand sides of the rows
//   out    the GubSet, or null when the model has no GUB row or no knapsack
//          candidate row (and on failure)
// 0 or 10001.
int buildgubset(Model *model, const VbChoice *vb, const char *ctype, const double *lb, const double *ub,
                const double *rhs, GubSet **out);
// Frees the set and clears the pointer; null ignored.
void freegubset(Env *env, GubSet **gub);

// The GUB cover separator of the cut loop: every knapsack candidate row (a
// '=' row negated, then as stored) relaxed to a binary knapsack and handed
// to the cover finder; cuts of type 10 queued with addsepcut. Arguments:
//   node    the node whose side effects receive the cuts
//   mip     the MIP record
//   x       the separation point (columns, then row slacks)
//   gub     the round's GubSet, or null (then nothing is separated, and a
//           model with more than 1000 columns per row switches the family
//           off for the rest of the search)
//   vb      variable-bound choice of the round, or null
//   prep    knapsack preparation of the round, or null
//   rowcut  per model row a flag set to 1 when the row gave a cut, or null
//   ncuts   raised by the number of cuts queued
//   counter work counter, or null
// 0, 10001 or the status of addsepcut.
int sepgubcovercuts(NodeHandle *node, MipWork *mip, const double *x, const GubSet *gub, const VbChoice *vb,
                    const KnapsackPrep *prep, int32_t *rowcut, int *ncuts, WorkCounter *counter);

// Working arrays of the cover finder, allocated once for many rows. The
// dense coefficient array and the GUB counters are zero between calls.
struct GubCoverWork {
  int32_t npos;       // positions (columns) covered by the per-column arrays
  int32_t ngub;       // GUBs covered by gubcount
  double *dense;      // npos entries: the coefficient of each item's column, 0 elsewhere
  int32_t *colitem;   // npos entries: item of a column (trusted only where dense is nonzero)
  int32_t *gubcount;  // ngub entries: items per GUB
  // Per item (npos entries each).
  int32_t *gublist;   // touched GUBs
  int32_t *cls;       // class of each item, -1 unassigned
  int32_t *clsbeg;    // npos + 1 entries: items of class g are clsitem[clsbeg[g] .. clsbeg[g+1]-1]
  int32_t *clsitem;
  int32_t *clsgub;    // per class: 1 a GUB class, 0 a singleton
  int32_t *clsslack;  // per class: its slack item, -1 none
  int32_t *clsorder;  // classes in lifting order
  char *comp;         // per item: 1 complemented
  char *incover;      // per item: 1 in the cover
  char *done;         // per class: lifted
  double *w;          // per item: working weight
  double *p;          // per item: point
  double *alpha;      // per item: cut coefficient
  double *key;        // sort keys
  int32_t *cand;      // candidates, cover
  double *o;          // npos + 1 entries: cover weights of unprocessed classes
  double *M;          // npos + 1 entries: lifting table
  // Knapsack building and cut output (npos entries each).
  double *rowval;     // the row's coefficients gathered
  int32_t *kitem;     // knapsack columns
  double *kcoef;      // knapsack coefficients
  int32_t *kpos;      // position scratch of the knapsack build
  int32_t *cutind;    // cut columns
  double *cutval;     // cut coefficients
};
// Working arrays for knapsacks over positions 0 .. npos-1 and GUBs
// 0 .. ngub-1 (for a GubSet gub: npos = gub->n + gub->m + 1, ngub =
// gub->count). 0 or 10001 (*out null).
int newgubcoverwork(Env *env, int npos, int ngub, GubCoverWork **out);
void freegubcoverwork(Env *env, GubCoverWork **work);

// The GUB cover cut of one aggregated row sum(coefs[cols[t]] x[cols[t]]) <=
// rhs, relaxed to a binary knapsack first. Arguments:
//   mip      the MIP record
//   ctype    column types ('B' binary)
//   lb, ub   global bounds of the columns
//   x        the LP point (columns)
//   gub      the round's GubSet (null: no cut)
//   vb       variable-bound choice, or null
//   len      number of entries of the row
//   rhs      its right-hand side
//   minviol  least violation of a cut returned (the aggregation uses 0.001)
//   tol      tolerance (IntFeasTol for the aggregation): fractional means
//            strictly between tol and 1 - tol; the capacity is relaxed by it
//   cols     the row's columns
//   coefs    the row's coefficients, dense over the columns (coefs[cols[t]])
//   work     working arrays from newgubcoverwork for gub
//   cutlen   out: number of cut entries, 0 for no cut
//   cutrhs   out: cut right-hand side (the cut reads sum <= cutrhs)
//   cutind   out: cut columns (room for npos entries)
//   cutval   out: cut coefficients (room for npos entries)
//   counter  work counter, or null
// 0 (it cannot fail).
int gengubcovercut(MipWork *mip, const char *ctype, const double *lb, const double *ub, const double *x,
                   const GubSet *gub, const VbChoice *vb, int len, double rhs, double minviol, double tol,
                   const int32_t *cols, const double *coefs, GubCoverWork *work, int *cutlen, double *cutrhs,
                   int32_t *cutind, double *cutval, WorkCounter *counter);

// The cover finder and lifter on a binary knapsack sum(coefs[t] x[cols[t]])
// <= capacity. Arguments:
//   gub      the GubSet
//   gubcount per-GUB counters, zero on entry and on return (gub->count entries)
//   len      number of knapsack items
//   cols     item columns (binaries, distinct)
//   coefs    item coefficients
//   capacity knapsack capacity
//   minviol  least violation of a cut returned
//   tol      tolerance; the capacity is relaxed by (1e-6 capacity + 1) tol
//   x        the point (columns)
//   work     working arrays; work->dense zero on entry and on return
//   cutlen   out: number of cut entries, 0 for no cut
//   cutrhs   out: cut right-hand side in the model's variables
//   cutind   out: cut columns (room for len entries)
//   cutval   out: cut coefficients (room for len entries)
//   counter  work counter, or null
void gubcover(const GubSet *gub, int32_t *gubcount, int len, const int32_t *cols, const double *coefs,
              double capacity, double minviol, double tol, const double *x, GubCoverWork *work, int *cutlen,
              double *cutrhs, int32_t *cutind, double *cutval, WorkCounter *counter);

}  // namespace tvk
