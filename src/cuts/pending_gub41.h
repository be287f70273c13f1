// What the GUB cover code uses of the knapsack row preparation until its
// own header (cuts/knapprep.h) carries it: the same definitions and
// declarations, so that both may meet in one program. Include this file
// only where that header is not included.
#pragma once

#include <cstdint>

#include "cuts/cuts.h"

namespace tvk {

struct MipWork;
struct WorkCounter;

// The row-derived bound expressions of one separation round. Per column a
// lower and an upper expression position (-1 none) and the row side it was
// derived from (k: row k as stored, m + k: row k negated, -1 none). An
// expression at position e of the store reads
//   bound = exprval[e] + sum_{t=1..exprcol[e]} exprval[e+t] * x[exprcol[e+t]].
struct KnapsackPrep {
  int32_t n;          // columns of the arrays
  int32_t *lowexpr;   // n entries
  int32_t *upexpr;    // n entries
  int32_t *lowsrc;    // n entries
  int32_t *upsrc;     // n entries
  int32_t *exprcol;   // the store, column part (null when empty)
  double *exprval;    // the store, value part
  int64_t exprlen;    // used entries of the store
};

// The knapsack of sign * (row) <= sign * rhs over binaries (see
// cuts/knapprep.h): until the preparation is built, every row relaxes to
// the empty knapsack, so no cover cut is found.
void buildknapsackrow(MipWork *mip, const char *ctype, const double *x, const double *lb, const double *ub,
                      const VbChoice *vb, const int32_t *lowexpr, const int32_t *upexpr, const int32_t *lowsrc,
                      const int32_t *upsrc, double rhs, int sign, const int32_t *exprcol, const double *exprval,
                      int rowid, int len, const int32_t *ind, const double *val, int *outlen, int32_t *outind,
                      double *outval, double *outrhs, int32_t *pos, WorkCounter *counter);

}  // namespace tvk
