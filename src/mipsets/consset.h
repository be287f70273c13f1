// Store of extra rows beside the relaxation: rows the search derives
// (proof and conflict rows of a worker, bound rows of the record) that are
// read row-wise and through a column-wise index but never enter the LP.
// Rows are at-most rows. Additions and deletions are buffered and applied
// together by flushconsset; readers see only the committed rows, so they
// must read a flushed set. The column index keeps free slots behind every
// column, so that a flush places appended rows with local moves.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct ConsSet;

// An empty set over columns 0 .. ncols - 1; withcoefs: the column index
// keeps coefficients; withtags: every row carries a tag besides its code.
int newconsset(Env *env, ConsSet **out, int ncols, int withcoefs, int withtags);
void freeconsset(Env *env, ConsSet **set);

// Committed rows and nonzeros (0 for a null set).
int getconssetnrows(const ConsSet *set);
int64_t getconssetnnz(const ConsSet *set);

// The committed row arrays; every output may be null; tags are null when
// the set keeps none.
void getconssetrows(const ConsSet *set, const double **rhs, const int64_t **begins, const int32_t **ind,
                    const double **val, const int32_t **codes, const int32_t **tags);
// One committed row; every output may be null; the tag reads -1 when the
// set keeps none. A row outside the set gives an index error.
int getconssetrow(const ConsSet *set, int row, double *rhs, int *len, const int32_t **ind, const double **val,
                  int *code, int *tag);
// The column index: column j lists its rows in increasing order at
// [begins[j], begins[j] + lens[j]); coefficients are null when the index
// keeps none.
void getconssetcols(const ConsSet *set, const int64_t **begins, const int32_t **lens, const int32_t **rows,
                    const double **val);
int getconssetcol(const ConsSet *set, int col, int *len, const int32_t **rows, const double **val);

// Buffers a copy of the at-most row sum val[k] x[ind[k]] <= rhs; work, when
// given, is charged.
int addconssetrow(Env *env, ConsSet *set, int len, const int32_t *ind, const double *val, int code, int tag,
                  double rhs, double *work);
// Sets the right-hand side of a committed row; an index error outside.
int setconssetrhs(ConsSet *set, int row, double rhs);
// Lists a committed row for deletion (once, however often it is listed).
int delconssetrow(Env *env, ConsSet *set, int row);
// Applies the listed deletions (in the numbering before the flush), then
// appends the pending rows in the order they were added.
int flushconsset(Env *env, ConsSet *set, double *work);
// 1 when nothing is pending and nothing is listed.
int isconssetflushed(const ConsSet *set);
// Builds the column index afresh from the committed rows, with two free
// slots behind every column.
int rebuildconssetcols(Env *env, ConsSet *set, double *work);

}  // namespace tvk
