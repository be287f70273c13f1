// Binary knapsack rows from the rows of the MIP model: the bound
// expressions of one separation round (KnapsackPrep) and the relaxation of
// one row to a knapsack over binaries. A column with a positive coefficient
// is replaced by a lower bound of it, one with a negative coefficient by an
// upper bound, so every knapsack holds at every solution of the MIP.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct MipWork;
struct VbChoice;  // cuts/cuts.h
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

// The bound expressions of the record's model rows at the point x (columns,
// then row slacks). mode 1 (cut loop): expressions over binaries only;
// mode 0: a continuous column may also get one that keeps integer columns.
// vb: the variable-bound choice of the round (may be null: none). *out
// receives the record, or null when no expression results (or on 10001).
// 0 or 10001.
int prepknapsackrows(MipWork *mip, const double *x, int mode, const VbChoice *vb, KnapsackPrep **out);
// Frees the record and clears the pointer; null ignored.
void freeknapsackprep(Env *env, KnapsackPrep **prep);

// The knapsack of sign * (row) <= sign * rhs over binaries. Arguments:
//   mip      the record (global bounds of the implications, model size)
//   ctype    column types ('B' binary, 'I' integer, 'C' continuous), n entries
//   x        the point (columns), or null: no column counts as at its bound
//   lb, ub   the bounds to relax with (columns)
//   vb       variable-bound choice, or null
//   lowexpr, upexpr   expression positions per column, or null: no expressions
//   lowsrc, upsrc     source row sides per column, or null: no same-row test
//   rhs      the row's right-hand side; sign +1 or -1
//   exprcol, exprval  the expression store (read when lowexpr is given)
//   rowid    the row in the source numbering (k or m + k), or -1: an
//            expression derived from either side of that row is not used
//            (relaxing through the row's own bound gives nothing)
//   len, ind, val     the row's entries
//   outlen, outind, outval, outrhs   the knapsack (outind, outval: room for
//            every distinct column the row and its substitutions can reach; n
//            entries always suffice)
//   pos      int scratch over the columns, contents never need clearing
//   counter  work counter, or null
// Entries of magnitude below 1e-13 and fixed columns leave the result; it
// may be empty or hold one entry. A relaxing bound at or beyond 1e30 shows
// as a right-hand side of 1e100 scale or more. Allocates nothing.
void buildknapsackrow(MipWork *mip, const char *ctype, const double *x, const double *lb, const double *ub,
                      const VbChoice *vb, const int32_t *lowexpr, const int32_t *upexpr, const int32_t *lowsrc,
                      const int32_t *upsrc, double rhs, int sign, const int32_t *exprcol, const double *exprval,
                      int rowid, int len, const int32_t *ind, const double *val, int *outlen, int32_t *outind,
                      double *outval, double *outrhs, int32_t *pos, WorkCounter *counter);

}  // namespace tvk
