// The Hessian sparsity pattern of one expression (the column pairs whose
// second derivative can be nonzero, lower triangle with diagonal) and its
// colouring, so that all entries of the pattern can be read off one
// Hessian-vector product per colour (nlautodiff.h): the direction of a
// colour is the sum of the unit vectors of its columns.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct NlConstr;

// A set of distinct columns: a list plus a marker per model column (1 for
// a member, 0 otherwise and between calls).
struct NlColSet {
  int32_t count;
  int32_t *list;
  int32_t *marker;
};

// Scratch of the pattern build, sized for the largest expression of a
// model. Every node owns a linked list of the columns of the VARIABLE
// nodes in its subtree; an operator's list is the concatenation of its
// arguments' lists, so the lists share cells (one per VARIABLE node).
// first and last hold a node's first and last cell, -1 for an empty list
// and for a node whose pairs an ancestor has already emitted (covered);
// they are all -1 between calls.
struct NlHessScratch {
  int32_t ncells;
  int32_t *cellcol;   // column of each cell
  int32_t *cellnext;  // next cell of a list, -1 at the end
  int32_t *first;     // per node
  int32_t *last;      // per node
  int32_t *span;      // per node: size of its subtree, written by each build
  int32_t *argnodes;  // the argument nodes of one product
  NlColSet acc;       // columns of the arguments already handled
  NlColSet arg;       // columns of the current argument
};

// maxnodes and maxvarnodes: node and VARIABLE-node counts of the largest
// expression; maxdistinct its largest number of distinct columns; ncols the
// model's column count. 0 or 10001 (*out null).
int newnlhessscratch(Env *env, int maxnodes, int maxvarnodes, int maxdistinct, int ncols, NlHessScratch **out);
void freenlhessscratch(Env *env, NlHessScratch **scratch);

// The pattern of one expression. With rows and cols null: writes nothing,
// adds an upper bound of the entry count (duplicates counted) to *count and
// returns 0. With both given: writes the pairs (row >= column) from
// position 0, sorts them by (column, row), removes duplicates, sets *count
// to the number left and returns it.
int64_t exprhesspattern(int n, const int32_t *opcode, const double *data, const int32_t *parent,
                        NlHessScratch *scratch, int64_t *count, int32_t *rows, int32_t *cols);
// The same for the expression of an NL-type nonlinear-constraint record.
int64_t nlexprhesspattern(const NlConstr *rec, NlHessScratch *scratch, int64_t *count, int32_t *rows,
                          int32_t *cols);

// All pairs of the distinct columns of a node's subtree (through the acc
// set). In writing mode the pairs go to rows[*count], cols[*count], ...
// and *count grows; in counting mode only *count grows. Both return the
// number of pairs written.
int64_t hessallpairs(NlHessScratch *scratch, int node, int64_t *count, int32_t *rows, int32_t *cols);
// The pairs between the columns of different arguments of a product of k
// arguments.
int64_t hessprodpairs(NlHessScratch *scratch, int k, const int32_t *argnodes, int64_t *count, int32_t *rows,
                      int32_t *cols);

// One colour per entry of a sorted, duplicate-free pattern of c entries,
// such that entry (row w, column v) of colour u is component w of the
// Hessian times the sum of the unit vectors of the columns of colour u.
// The entries may be reordered (then grouped by ascending colour, and an
// entry's row may be below its column). marker covers all model columns
// and is 0 on entry and on return. 0 or 10001.
int colorhesspattern(Env *env, int32_t *marker, int64_t c, int32_t *rows, int32_t *cols, int32_t *colours);

}  // namespace tvk
