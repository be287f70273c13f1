// The transposed views of a problem's data that readers build on demand:
// the rows of the constraint matrix and, per variable, the SOS, quadratic,
// bilinear and nonlinear constraints it occurs in. They form a cache owned
// by the problem data (ProblemData::rowmatrix, null while not built) and
// are dropped whenever the problem data change.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct Model;
struct ProblemData;

struct RowMatrix {
  // Row-wise copy of the matrix: rows packed in row order, entries of a row
  // in ascending column order, values as stored ('>' rows negated, scaled
  // while the data are scaled). The entry arrays have as many slots as the
  // end offset of the last column. Null without rows; the entry arrays are
  // null without entries.
  int64_t *rowbeg;      // per row
  int64_t *rowend;      // per row
  int64_t *rowendcopy;  // per row: the row ends as built
  int32_t *rowind;
  double *rowval;
  // Per row, the position of its first binary entry, once the MIP ordering
  // of the rows (presolve/prepmodel.h, sortmodelrows) has put the binary
  // entries last; that ordering gives up the ascending column order. Null
  // until then.
  int64_t *rowfirstbin;

  // SOS of each variable: sosstart has n + 1 entries, soslist the SOS
  // indices, ascending within a variable.
  int32_t *sosstart;
  int32_t *soslist;

  // Quadratic and bilinear constraints of each variable (n + 1 starts). A
  // quadratic constraint i is numbered i, a bilinear constraint k is
  // numbered q + k; the partner is -1 for a linear term, else the other
  // variable of the product (the variable itself for a square).
  int32_t *qstart;
  int32_t *qconstr;
  int32_t *qpartner;
  double *qcoef;

  // The product entries of the quadratic index that belong to a bilinear
  // constraint or to a quadratic constraint with exactly one quadratic
  // term, sorted by partner within each variable; all null when none.
  int32_t *pstart;
  int32_t *pconstr;
  int32_t *ppartner;
  double *pcoef;

  // Nonlinear constraints of each variable (nonlinear/nlquery.h).
  int32_t *nlresstart;
  int32_t *nlreslist;
  int32_t *nlargstart;
  int32_t *nlarglist;
};

// Builds every derived array of the problem data from nothing (a previous
// copy is dropped first). 0; 10001 when memory runs out; 10025 when the
// quadratic constraints have more than 2 billion entries; the error of the
// nonlinear column maps. On failure nothing is left in place, so that a
// non-null ProblemData::rowmatrix always means a complete cache.
int buildrowmatrix(Env *env, ProblemData *pd);
// The same for the model's problem data.
int buildrowmatrix(Model *model);
// The cache of the problem data, built when missing; null on failure.
int getrowmatrix(Env *env, ProblemData *pd, const RowMatrix **out);

// Frees every derived array and the record and clears the pointer; null
// does nothing.
void freerowmatrix(Env *env, RowMatrix **matrix);

// Per target j of 0..t-1, the sets i (with include[i] > 0) whose members
// begins[i] .. ends[i]-1 name j, listed in ascending set order: starts has
// t + 1 entries, list begins[s] slots (null when that is 0). ends may be
// null (then begins[i+1]). 0 or 10001 (nothing left allocated).
int transposepattern(Env *env, int t, int s, const int32_t *include, const int32_t *begins, const int32_t *ends,
                     const int32_t *members, int32_t **starts, int32_t **list);

// The quadratic and bilinear constraints of every variable, as described
// for RowMatrix::qstart. Within a variable: constraints by ascending
// number; within a constraint its linear entries, then its product
// entries, in stored order. Every ends array may be null. Outputs whose
// pointer is null are not kept. 0, 10001 (nothing left allocated), or 10025
// with its message when the quadratic constraints contribute more than
// 2,000,000,000 entries.
struct QuadBlock {
  int32_t count;
  const int32_t *lbeg, *lend, *lind;
  const double *lval;
  const int32_t *qbeg, *qend, *qrow, *qcol;
  const double *qval;
};
struct BilinBlock {
  int32_t count;
  const int32_t *lbeg, *lend, *lind;
  const double *lval;
  const int32_t *var1, *var2;
  const double *coef;
};
int transposeqconstrs(Env *env, int n, const QuadBlock &quad, const BilinBlock &bilin, int32_t **starts,
                      int32_t **constr, int32_t **partner, double **coef);

}  // namespace tvk
