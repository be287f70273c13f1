// Lifted knapsack cover cuts (cut type 3): every model row (and, at the
// root, nearly tight cuts of the relaxation; on request the rows of the
// worker's constraint set) relaxed to a binary knapsack, a minimal cover at
// the point, lifted sequentially with an exact dynamic program.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct MipWork;
struct NodeHandle;
struct WorkerContext;
struct WorkCounter;
struct VbChoice;  // cuts/cuts.h
struct KnapsackPrep;

// The most cells a lifting table may have (16 MB); a row whose lifting
// would need more gives no cut, and so does a table that cannot be
// allocated: neither is a failure of the solve.
constexpr int64_t LIFT_TABLE_CAP = 2000000;

// Column-indexed scratch of the cover separators, allocated once per call of
// a separator and never cleared between rows (each row writes exactly the
// entries it reads). Every array has n entries.
struct CoverScratch {
  int32_t n;
  int32_t *items;    // knapsack columns of the current row
  int32_t *pos;      // position scratch of buildknapsackrow
  int32_t *compl_;   // complement flag per column (starts zeroed)
  int32_t *order1;   // the two int scratch arrays of liftcover
  int32_t *order2;
  double *coefs;     // knapsack coefficients of the current row
  double *weights;   // complemented weight per column
  double *points;    // complemented point per column (starts zeroed)
  double *rowval;    // gathered coefficients of an aggregated row
  int32_t *cutind;   // the cut of the current row
  double *cutval;
};
// 0 or 10001 (nothing left allocated, *out null).
int newcoverscratch(Env *env, int n, CoverScratch **out);
void freecoverscratch(Env *env, CoverScratch **scratch);

// The cover separator of the cut loop. node: the node separated (cuts are
// queued there with addsepcut); worker or null; x the separation point
// (columns, model-row slacks, then relaxation-cut slacks); redcost the
// node's reduced costs or null (their magnitudes order the lifting); vb the
// variable-bound choice or null; prep the round's expressions or null;
// useconsset: also try the rows of the worker's constraint set; rowcut
// (null, or one int per model row then one per relaxation cut) set to 1 for
// a row that gave a cut; *ncuts grows by the cuts queued. 0, 10001 or the
// status of addsepcut (cuts queued before stay queued).
int sepcovercuts(NodeHandle *node, MipWork *mip, WorkerContext *worker, const double *x, const double *redcost,
                 const VbChoice *vb, const KnapsackPrep *prep, int useconsset, int32_t *rowcut, int *ncuts,
                 WorkCounter *counter);

// One row through the screening, lifting and emission; at most one cut.
//   node            where the cut is queued
//   mip             the record
//   lb, ub          global bounds of the columns
//   x               the point (columns)
//   tieweights      |reduced cost| per column, or null
//   vb              variable-bound choice, or null
//   lowexpr, upexpr expression positions of the round, or null
//   rhs, sign       the row read as sign * row <= sign * rhs
//   lowsrc, upsrc   source row sides, or null
//   exprcol, exprval the expression store, or null
//   rowid           the row side in the source numbering, or -1
//   len, ind, val   the row's entries
//   scratch         column-indexed scratch (newcoverscratch over n columns)
//   cuttype, rank   stored with the cut (rank as its origin)
//   ncuts           raised by one when a cut was queued (may be null)
//   counter         work counter, or null
// 0, or the status of addsepcut.
int sepcoverrow(NodeHandle *node, MipWork *mip, const double *lb, const double *ub, const double *x,
                const double *tieweights, const VbChoice *vb, const int32_t *lowexpr, const int32_t *upexpr,
                double rhs, int sign, const int32_t *lowsrc, const int32_t *upsrc, const int32_t *exprcol,
                const double *exprval, int rowid, int len, const int32_t *ind, const double *val,
                CoverScratch *scratch, int cuttype, int rank, int *ncuts, WorkCounter *counter);

// A cover cut of one aggregated row sum dense[j] x_j <= rhs over the listed
// columns, returned, not queued; no bound expressions.
//   mip             the record
//   n               columns
//   ctype           column types
//   lb, ub          bounds to relax with
//   x               the point
//   tieweights      |reduced cost| per column, or null
//   vb              variable-bound choice, or null
//   rhs             the row's right-hand side
//   inttol          integrality tolerance (IntFeasTol)
//   len, ind        the row's columns (at most scratch->n of them)
//   dense           its coefficients, indexed by column
//   scratch         column-indexed scratch over n columns
//   cutcnt, cutrhs, cutind, cutval  the cut sum cutval x <= cutrhs (cutind,
//                   cutval: n entries); *cutcnt 0 when none
//   counter         work counter, or null
// 0 (a table too large or not allocatable is no cut, not a failure).
int gencovercut(MipWork *mip, int n, const char *ctype, const double *lb, const double *ub, const double *x,
                const double *tieweights, const VbChoice *vb, double rhs, double inttol, int len, const int32_t *ind,
                const double *dense, CoverScratch *scratch, int *cutcnt, double *cutrhs, int32_t *cutind,
                double *cutval, WorkCounter *counter);

// The cover finder and sequential lifter on a complemented knapsack
// sum_{items} weight_j y_j <= b, y_j = x_j or 1 - x_j (compl[j] 1).
//   env             for the lifting table
//   n               columns (the per-column arrays have n entries)
//   k, items        the knapsack's columns
//   weights         positive weight per column
//   compl           complement flag per column
//   points          the point of y per column
//   tieweights      |reduced cost| per column, or null: lift items at one
//                   and at zero by decreasing point
//   b               capacity
//   feastol, inttol FeasibilityTol and IntFeasTol
//   cutcnt, cutrhs, cutind, cutval  the cut sum cutval x <= cutrhs in the
//                   original columns (k entries suffice); *cutcnt 0 none
//   scratch1, scratch2  int scratch of k entries each
//   counter         work counter, or null
// 0 always: weights above 1e12, a table over LIFT_TABLE_CAP cells or one
// that cannot be allocated end the row without a cut.
int liftcover(Env *env, int n, int k, const int32_t *items, const double *weights, const int32_t *compl_,
              const double *points, const double *tieweights, double b, double feastol, double inttol, int *cutcnt,
              double *cutrhs, int32_t *cutind, double *cutval, int32_t *scratch1, int32_t *scratch2,
              WorkCounter *counter);

}  // namespace tvk
