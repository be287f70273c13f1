// Master knapsack cuts (cut type 32): a '<' row becomes an integer
// knapsack over distances from the columns' bounds (continuous columns
// replaced by variable or simple bounds, scaled by the coefficients' gcd),
// and a pattern of coefficients 1 (items heavier than half the capacity),
// 1/2 on a window of lighter items and, for rows of at most 100 items,
// 1/t and 1 - 1/t (t = 3, 4) on further windows is searched for the best
// score at the point; the cut is pattern . distance <= 1.
#pragma once

#include <cstdint>

#include "cuts/cuts.h"

namespace tvk {

struct MipWork;
struct NodeHandle;
struct WorkerContext;
struct WorkCounter;

// Work arrays of genmasterknapsackcut. The per-item arrays need room for
// twice the row's entries (a variable bound may bring a binary each); acc
// is a dense array over every column the row may hold, all 1e-200, and is
// left so.
struct MasterKnapWork {
  int32_t *col;    // item: its column
  int32_t *order;  // items by ascending weight
  int32_t *comp;   // 0 measured from the lower bound, 1 from the upper
  double *coef;    // merged coefficient, then the magnitude
  double *wt;      // integer weight
  double *dist;    // distance from the bound it is measured from
  double *acc;     // dense merge of the coefficients by column
};

// The cut of one row sum val[t] x[ind[t]] <= rhs (cnt entries): out
// columns and coefficients packed, *outcnt 0 when there is none. vb (may
// be null) is the variable-bound choice over the model columns; columns
// at or beyond the model's column count use their simple bounds. Never
// fails: 0.
int genmasterknapsackcut(MipWork *mip, const double *x, const VbChoice *vb, int cnt, const int32_t *ind,
                         const double *val, const char *types, const double *lb, double rhs, const double *ub,
                         const MasterKnapWork *work, int *outcnt, double *outrhs, int32_t *outind, double *outval,
                         WorkCounter *counter);

// The MIR aggregation's entry: the row's coefficients are read from the
// dense array; rows of more than 5000 entries are left alone. Runs under
// the master-knapsack work meter of the worker (else of the record). 0.
int genknapsackfromagg(MipWork *mip, WorkerContext *worker, const char *types, const double *lb, const double *ub,
                       const double *x, const VbChoice *vb, int cnt, double rhs, const int32_t *ind,
                       const double *dense, const MasterKnapWork *work, int *outcnt, double *outrhs,
                       int32_t *outind, double *outval, WorkCounter *counter);

// The separator of the cut loop over the nearly tight model rows; cuts are
// queued with addsepcut and counted in *ncuts. 0, 10001 or the status of
// addsepcut.
int sepknapsackcuts(NodeHandle *node, MipWork *mip, const double *x, const VbChoice *vb, int *ncuts,
                    WorkCounter *counter);

}  // namespace tvk
