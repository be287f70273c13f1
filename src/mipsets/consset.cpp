// Store of extra rows beside the relaxation (conflict and proof rows of a
// worker, derived bound rows of the record): rows are kept row-wise as
// at-most rows, with a column-wise index of the rows each column appears
// in, in increasing row order, so that propagation can queue the rows of a
// column whose bound moved. Every change leaves the store settled: the row
// arrays compact and the column index up to date.
#include <algorithm>
#include <cstring>

#include "env/errors.h"
#include "mip/mipwork.h"
#include "mip/relaxext.h"
#include "runtime/malloc.h"
#include "torvek_c.h"

namespace tvk {

struct ConsSet {
  int32_t ncols;
  int32_t withcoefs;  // the column index keeps coefficients
  int32_t nrows, rowcap;
  int64_t nnzcap;
  double *rhs;
  int64_t *begin;  // nrows + 1
  int32_t *ind;
  double *val;
  int32_t *tag;  // associated column per row, -1 none
  int64_t *colbeg;  // ncols + 1
  int32_t *colrows;
  double *colvals;  // only with withcoefs
  int64_t colcap;
};

namespace {

constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;

// Rebuilds the column index from the committed rows: a counting pass and
// a fill pass in row order, so that each column lists its rows ascending.
int rebuildcols(Env *env, ConsSet *s) {
  int64_t nnz = s->begin[s->nrows];
  if (nnz > s->colcap) {
    int64_t cap = std::max<int64_t>(2 * s->colcap, nnz);
    if (!envresize(env, &s->colrows, static_cast<size_t>(cap))) return OOM;
    if (s->withcoefs && !envresize(env, &s->colvals, static_cast<size_t>(cap))) return OOM;
    s->colcap = cap;
  }
  int64_t *cb = s->colbeg;
  std::fill(cb, cb + s->ncols + 1, int64_t{0});
  for (int64_t p = 0; p < nnz; p++) cb[s->ind[p] + 1]++;
  for (int j = 0; j < s->ncols; j++) cb[j + 1] += cb[j];
  // cb[j] serves as the fill position of column j and ends as the begin of
  // column j + 1; shifting back restores the begins.
  for (int i = 0; i < s->nrows; i++)
    for (int64_t p = s->begin[i]; p < s->begin[i + 1]; p++) {
      int64_t q = cb[s->ind[p]]++;
      s->colrows[q] = i;
      if (s->withcoefs) s->colvals[q] = s->val[p];
    }
  for (int j = s->ncols; j > 0; j--) cb[j] = cb[j - 1];
  cb[0] = 0;
  return 0;
}

}  // namespace

int newconsset(MipWork *mip, int columns, int extra, ConsSet **out) {
  Env *env = mipenv(mip);
  *out = nullptr;
  auto *s = envzalloc<ConsSet>(env, 1);
  if (!s) return OOM;
  s->ncols = std::max(columns, 0);
  s->withcoefs = extra ? 1 : 0;
  s->rowcap = 128;
  s->nnzcap = 1024;
  s->colcap = 1024;
  s->rhs = envalloc<double>(env, 128);
  s->begin = envzalloc<int64_t>(env, 129);
  s->tag = envalloc<int32_t>(env, 128);
  s->ind = envalloc<int32_t>(env, 1024);
  s->val = envalloc<double>(env, 1024);
  s->colbeg = envzalloc<int64_t>(env, static_cast<size_t>(s->ncols) + 1);
  s->colrows = envalloc<int32_t>(env, 1024);
  if (s->withcoefs) s->colvals = envalloc<double>(env, 1024);
  if (!s->rhs || !s->begin || !s->tag || !s->ind || !s->val || !s->colbeg || !s->colrows ||
      (s->withcoefs && !s->colvals)) {
    freeconsset(env, &s);
    return OOM;
  }
  *out = s;
  return 0;
}

void freeconsset(Env *env, ConsSet **set) {
  ConsSet *s = *set;
  if (!s) return;
  envfreep(env, &s->rhs);
  envfreep(env, &s->begin);
  envfreep(env, &s->tag);
  envfreep(env, &s->ind);
  envfreep(env, &s->val);
  envfreep(env, &s->colbeg);
  envfreep(env, &s->colrows);
  envfreep(env, &s->colvals);
  envfree(env, s);
  *set = nullptr;
}

int conssetsize(Env *, const ConsSet *set, int *rows, int64_t *nnz) {
  *rows = set ? set->nrows : 0;
  *nnz = set ? set->begin[set->nrows] : 0;
  return 0;
}

int conssetdrop(Env *env, ConsSet *s, const char *drop) {
  if (!s) return 0;
  int kept = 0;
  int64_t pos = 0;
  for (int i = 0; i < s->nrows; i++) {
    if (drop[i]) continue;
    int64_t b = s->begin[i], e = s->begin[i + 1];
    // Moving down never overlaps a later row's source: pos <= b.
    std::memmove(s->ind + pos, s->ind + b, sizeof(int32_t) * static_cast<size_t>(e - b));
    std::memmove(s->val + pos, s->val + b, sizeof(double) * static_cast<size_t>(e - b));
    s->rhs[kept] = s->rhs[i];
    s->tag[kept] = s->tag[i];
    s->begin[kept] = pos;
    pos += e - b;
    kept++;
  }
  s->nrows = kept;
  s->begin[kept] = pos;
  return rebuildcols(env, s);
}

int addconssetrow(Env *env, ConsSet *s, int n, const int32_t *ind, const double *val, char sense, double rhs) {
  if (!s) return 0;
  for (int k = 0; k < n; k++)
    if (ind[k] < 0 || ind[k] >= s->ncols) return TVK_ERROR_INDEX_OUT_OF_RANGE;
  if (s->nrows + 1 > s->rowcap) {
    int cap = std::max(2 * s->rowcap, s->nrows + 1);
    if (!envresize(env, &s->rhs, static_cast<size_t>(cap)) || !envresize(env, &s->tag, static_cast<size_t>(cap)) ||
        !envresize(env, &s->begin, static_cast<size_t>(cap) + 1))
      return OOM;
    s->rowcap = cap;
  }
  int64_t nnz = s->begin[s->nrows];
  if (nnz + n > s->nnzcap) {
    int64_t cap = std::max<int64_t>(2 * s->nnzcap, nnz + n);
    if (!envresize(env, &s->ind, static_cast<size_t>(cap)) || !envresize(env, &s->val, static_cast<size_t>(cap)))
      return OOM;
    s->nnzcap = cap;
  }
  // Rows are kept as at-most rows: an at-least row is stored negated.
  double sign = sense == '>' ? -1.0 : 1.0;
  for (int k = 0; k < n; k++) {
    s->ind[nnz + k] = ind[k];
    s->val[nnz + k] = sign * val[k];
  }
  s->rhs[s->nrows] = sign * rhs;
  s->tag[s->nrows] = -1;
  s->nrows++;
  s->begin[s->nrows] = nnz + n;
  return rebuildcols(env, s);
}

int getconssetrow(Env *env, const ConsSet *s, int k, double *rhs, int *len, const int32_t **ind,
                  const double **val, int *column) {
  if (!s || k < 0 || k >= s->nrows) {
    if (len) *len = 0;
    seterror(env, TVK_ERROR_INDEX_OUT_OF_RANGE, 1, "Row %d of an extra-row store does not exist", k);
    return TVK_ERROR_INDEX_OUT_OF_RANGE;
  }
  int64_t b = s->begin[k];
  if (rhs) *rhs = s->rhs[k];
  if (len) *len = static_cast<int>(s->begin[k + 1] - b);
  if (ind) *ind = s->ind + b;
  if (val) *val = s->val + b;
  if (column) *column = s->tag[k];
  return 0;
}

int getconssetcol(Env *env, const ConsSet *s, int col, int *count, const int32_t **rows, const double **val) {
  if (!s || col < 0 || col >= s->ncols) {
    *count = 0;
    seterror(env, TVK_ERROR_INDEX_OUT_OF_RANGE, 1, "Column %d of an extra-row store does not exist", col);
    return TVK_ERROR_INDEX_OUT_OF_RANGE;
  }
  int64_t b = s->colbeg[col];
  *count = static_cast<int>(s->colbeg[col + 1] - b);
  if (rows) *rows = s->colrows + b;
  if (val) *val = s->withcoefs ? s->colvals + b : nullptr;
  return 0;
}

}  // namespace tvk
