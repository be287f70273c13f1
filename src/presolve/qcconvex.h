// Convexity analysis of the quadratic constraints that the conversion for
// the mixed-integer search does not linearise: each stays quadratic when
// its form is PSD, a simple cone, the hyperbolic shape or a recognised cone
// structure (rewritten on new columns defined by equality rows), or when
// its terms without binary factor are PSD (binary split: the binary
// products go to a linear row through an epigraph column). The rest is
// linearised or handed to the non-convex handling.
#pragma once

#include <cstdint>

#include "runtime/envbuf.h"
#include "runtime/malloc.h"

namespace tvk {

struct Env;
struct Model;
struct WorkCounter;

// Classes of a quadratic constraint in the conversion.
enum QcClass : int {
  QC_NONLINEARISABLE = 0,  // inequality that cannot be linearised
  QC_NOQUAD = 1,           // no quadratic term
  QC_LINEARISABLE = 2,     // inequality that may be linearised
  QC_LINEARISE = 3,        // linearised through product columns
  QC_BILINEAR = 6,         // one product or concave square: a bilinear constraint
  QC_NONCONVEX = 7,        // product columns for its products
  QC_KEPT = 100,           // kept; the value minus QC_KEPT is its first new column
};

template <class T> using QBuf = GrowBuf<T>;

// One kept constraint of the new store: its segments in the store's arrays.
struct QcKept {
  int orig;              // index of the quadratic constraint in the model
  int linbeg, lincount;  // linear segment
  int qbeg, qcount;      // quadratic segment
  double rhs;
};

// The binary part of a split constraint: w + binary products + the former
// linear part (sense, rhs) as a linear row.
struct QcSplitRow {
  int orig;
  int w;
  int qbeg, qcount;      // binary-factor terms (in the split arrays)
  int linbeg, lincount;  // former linear part
  double rhs;
};

// The constraints that stay quadratic, the binary parts of splits, and the
// new columns (with their bounds), defining rows and SOS1 pairs of the
// rewritten cones.
struct QcStore {
  QBuf<QcKept> kept;
  QBuf<int> lind, qrow, qcol;
  QBuf<double> lval, qval;
  QBuf<QcSplitRow> splits;
  QBuf<int> sqrow, sqcol, slind;
  QBuf<double> sqval, slval;
  QBuf<double> newlb, newub;  // new columns in order from the model's count
  QBuf<int> rbeg, rind;       // defining rows, all equalities
  QBuf<double> rval, rrhs;
  QBuf<int> sosind;           // SOS1 pairs (two members each)
  QBuf<double> soswt;
  explicit QcStore(Env *e)
      : kept(e), lind(e), qrow(e), qcol(e), lval(e), qval(e), splits(e), sqrow(e), sqcol(e), slind(e), sqval(e),
        slval(e), newlb(e), newub(e), rbeg(e), rind(e), rval(e), rrhs(e), sosind(e), soswt(e) {}
};

// Analyses every quadratic constraint of class 0 or 2 of the model (classes
// in cls, one per quadratic constraint, updated in place), fills the store
// and grows the product estimates by the binary parts of splits. Bounds
// that cone recognition implies are written to the model (pending). 0, a
// model status 9, 11, 16 or 17 when a convexity test stopped on a limit,
// 10001, 10020 (a constraint not convex while NonConvex forbids the
// non-convex handling), or a callee's error.
int analyseqconstrs(Model *model, int *cls, QcStore *store, int64_t *estcols, int64_t *estrows, WorkCounter *work);

// Queues the new columns, defining rows and SOS1 constraints of the store
// on the model. 0 or a model-change error.
int addqcstorecols(Model *model, QcStore *store);

}  // namespace tvk
