/*
 * Keeps a set of sparse rows, each a pair of index and value arrays, in which positions not listed
 * stand for one common default. A single dense vector, shared by the whole set, holds at most one
 * expanded row at a time. Changes made through it reach the sparse arrays only when flush runs,
 * which happens before another row is opened and before the expanded row is read, scattered or
 * hashed. Calls that replace or remove the expanded row discard such changes instead.
 */
#include "runtime/arrayset.h"

#include <cstring>

#include "runtime/malloc.h"
#include "runtime/sort.h"
#include "torvek_c.h"

namespace tvk {

namespace {

bool badrow(const ArraySet *s, int row) { return row < 0 || row >= s->nrows; }

void clearrow(Env *env, ArraySet *s, int r) {
  envfreep(env, &s->rowind[r]);
  envfreep(env, &s->rowval[r]);
  s->rowcount[r] = 0;
}

// Copies the entries into fresh arrays before the old ones go, so the
// source may be the row itself and a failure leaves the row as it was.
int storerow(Env *env, ArraySet *s, int r, int count, const int *ind, const double *val) {
  if (count <= 0) {
    clearrow(env, s, r);
    return 0;
  }
  int *ni = envalloc<int>(env, static_cast<size_t>(count));
  double *nv = envalloc<double>(env, static_cast<size_t>(count));
  if (!ni || !nv) {
    envfree(env, ni);
    envfree(env, nv);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  std::memcpy(ni, ind, sizeof(int) * static_cast<size_t>(count));
  std::memcpy(nv, val, sizeof(double) * static_cast<size_t>(count));
  clearrow(env, s, r);
  s->rowind[r] = ni;
  s->rowval[r] = nv;
  s->rowcount[r] = count;
  return 0;
}

// Stores the expanded row back when it was opened for change; the
// positions holding the default (compared exactly) are left out.
int flush(Env *env, ArraySet *s) {
  if (!s->dirty || s->expanded < 0) return 0;
  int k = 0;
  for (int i = 0; i < s->n; i++) {
    if (s->dense[i] == s->defval) continue;
    s->scratchind[k] = i;
    s->scratchval[k] = s->dense[i];
    k++;
  }
  return storerow(env, s, s->expanded, k, s->scratchind, s->scratchval);
}

// Rows other than the expanded one are already current in their sparse arrays.
int flushrow(Env *env, ArraySet *s, int row) { return row == s->expanded ? flush(env, s) : 0; }

// Shrinking a block never loses data: when the smaller block cannot be had
// the old, larger one stays in use.
template <class T> void shrinkto(Env *env, T **p, int n) {
  if (n == 0)
    envfreep(env, p);
  else
    envresize(env, p, static_cast<size_t>(n));
}

// Compacts each row in place; k never passes e, so no entry is overwritten before it is read, and
// the order is kept. With m = 3, indices {1, 3, 5} become {1}.
void droppositionsfrom(Env *env, ArraySet *s, int m) {
  for (int r = 0; r < s->nrows; r++) {
    int k = 0;
    for (int e = 0; e < s->rowcount[r]; e++) {
      if (s->rowind[r][e] >= m) continue;
      s->rowind[r][k] = s->rowind[r][e];
      s->rowval[r][k] = s->rowval[r][e];
      k++;
    }
    if (k == 0)
      clearrow(env, s, r);
    else
      s->rowcount[r] = k;
  }
}

}  // namespace

int arraysetnew(Env *env, ArraySet **out, int n, int nrows, double defval) {
  *out = nullptr;
  ArraySet *s = envzalloc<ArraySet>(env, 1);
  if (!s) return TVK_ERROR_OUT_OF_MEMORY;
  // Zeroed memory would name row 0 as expanded, so the mark for none has to be set before anything
  // else uses the set.
  s->expanded = -1;
  s->defval = defval;
  int err = arraysetresize(env, s, n);
  if (!err) err = arraysetresizerows(env, s, nrows);
  if (err) {
    // Works on a half-built set too, because n and nrows are raised only after their blocks have
    // been obtained.
    arraysetfree(env, &s);
    return err;
  }
  *out = s;
  return 0;
}

void arraysetfree(Env *env, ArraySet **set) {
  if (!set || !*set) return;
  ArraySet *s = *set;
  for (int r = 0; r < s->nrows; r++) {
    envfree(env, s->rowind[r]);
    envfree(env, s->rowval[r]);
  }
  envfree(env, s->rowcount);
  envfree(env, s->rowind);
  envfree(env, s->rowval);
  envfree(env, s->dense);
  envfree(env, s->scratchind);
  envfree(env, s->scratchval);
  envfreep(env, set);
}

// Resizing may move the dense block, so a pointer from arraysetopenrow has to be fetched again
// afterwards. An expanded row stays expanded, with its unstored changes below the new length.
int arraysetresize(Env *env, ArraySet *s, int n) {
  if (n < 0) n = 0;
  if (n > s->n) {
    size_t sz = static_cast<size_t>(n);
    if (!envresize(env, &s->dense, sz) || !envresize(env, &s->scratchind, sz) ||
        !envresize(env, &s->scratchval, sz))
      return TVK_ERROR_OUT_OF_MEMORY;
    // Only an expanded row needs its new positions filled now; otherwise arraysetopenrow fills the
    // whole vector.
    if (s->expanded >= 0)
      for (int i = s->n; i < n; i++) s->dense[i] = s->defval;
  } else if (n < s->n) {
    shrinkto(env, &s->dense, n);
    shrinkto(env, &s->scratchind, n);
    shrinkto(env, &s->scratchval, n);
    droppositionsfrom(env, s, n);
  }
  s->n = n;
  return 0;
}

int arraysetresizerows(Env *env, ArraySet *s, int nrows) {
  if (nrows < 0) nrows = 0;
  if (nrows > s->nrows) {
    size_t sz = static_cast<size_t>(nrows);
    if (!envresize(env, &s->rowcount, sz) || !envresize(env, &s->rowind, sz) ||
        !envresize(env, &s->rowval, sz))
      return TVK_ERROR_OUT_OF_MEMORY;
    // clearrow and arraysetfree release whatever these pointers hold, so new rows must start out
    // null.
    for (int r = s->nrows; r < nrows; r++) {
      s->rowcount[r] = 0;
      s->rowind[r] = nullptr;
      s->rowval[r] = nullptr;
    }
  } else if (nrows < s->nrows) {
    for (int r = nrows; r < s->nrows; r++) clearrow(env, s, r);
    // The expanded row is going away with its unstored changes; keeping the mark would let a later
    // flush write to a row beyond the end.
    if (s->expanded >= nrows) {
      s->expanded = -1;
      s->dirty = 0;
    }
    shrinkto(env, &s->rowcount, nrows);
    shrinkto(env, &s->rowind, nrows);
    shrinkto(env, &s->rowval, nrows);
  }
  s->nrows = nrows;
  return 0;
}

// The pointer leads to the shared vector, so opening another row overwrites what it shows. Writes
// are kept only if the row was opened with forchange. With default 1 and n = 4, a row holding 7 at
// index 2 appears as {1, 1, 7, 1}.
int arraysetopenrow(Env *env, ArraySet *s, int row, int forchange, double **dense) {
  if (badrow(s, row)) return TVK_ERROR_INDEX_OUT_OF_RANGE;
  if (row != s->expanded) {
    // The previous row must be stored before its vector is refilled. If that fails, it stays
    // expanded and its changes are not lost.
    int err = flush(env, s);
    if (err) return err;
    for (int i = 0; i < s->n; i++) s->dense[i] = s->defval;
    for (int e = 0; e < s->rowcount[row]; e++) s->dense[s->rowind[row][e]] = s->rowval[row][e];
    s->expanded = row;
    s->dirty = forchange ? 1 : 0;
  } else if (forchange) {
    // Reopening the same row only ever raises the flag; opening it for reading does not cancel an
    // earlier opening for change.
    s->dirty = 1;
  }
  s->lent = 1;
  *dense = s->dense;
  return 0;
}

// Stores nothing: changes stay in the dense vector until a later call flushes them. A pointer that
// is not the current vector is ignored.
void arraysetcloserow(ArraySet *s, double **dense) {
  if (!dense || *dense != s->dense) return;
  s->lent = 0;
  *dense = nullptr;
}

// Hands out the set's own arrays, not copies. They are valid until the row is stored again or
// cleared, which a later flush of this row can do as well.
int arraysetgetrow(Env *env, ArraySet *s, int row, int *count, int **ind, double **val) {
  if (badrow(s, row)) return TVK_ERROR_INDEX_OUT_OF_RANGE;
  int err = flushrow(env, s, row);
  if (err) return err;
  if (count) *count = s->rowcount[row];
  if (ind) *ind = s->rowind[row];
  if (val) *val = s->rowval[row];
  return 0;
}

// Indices outside the dense length are refused: they would be written
// outside the dense vector when the row is opened.
int arraysetsetrow(Env *env, ArraySet *s, int row, int count, const int *ind, const double *val) {
  if (badrow(s, row)) return TVK_ERROR_INDEX_OUT_OF_RANGE;
  for (int e = 0; e < count; e++)
    if (ind[e] < 0 || ind[e] >= s->n) return TVK_ERROR_INDEX_OUT_OF_RANGE;
  int err = storerow(env, s, row, count, ind, val);
  if (err) return err;
  // Flush produces ascending indices, and arraysethashrow depends on the order of the entries, so
  // rows given directly are sorted too. Duplicate indices are not merged, and values equal to the
  // default are kept.
  if (s->rowcount[row] > 1) sortintdbl(s->rowcount[row], s->rowind[row], s->rowval[row]);
  // The dense copy no longer matches the row, so it is dropped without a flush, which would
  // overwrite the new entries. The next opening rebuilds it.
  if (row == s->expanded) {
    s->expanded = -1;
    s->dirty = 0;
  }
  return 0;
}

double arraysetdefault(const ArraySet *s) { return s->defval; }

// Writes only the listed entries and leaves other positions of the caller's vector as they are;
// arraysetfill can set those to the default beforehand.
int arraysetscatter(Env *env, ArraySet *s, int row, double *dense) {
  if (badrow(s, row)) return TVK_ERROR_INDEX_OUT_OF_RANGE;
  int err = flushrow(env, s, row);
  if (err) return err;
  for (int e = 0; e < s->rowcount[row]; e++) dense[s->rowind[row][e]] = s->rowval[row][e];
  return 0;
}

// Covers start up to but not including end. The row number is not needed, as all rows share one
// default.
void arraysetfill(const ArraySet *s, int, double *dense, int start, int end) {
  for (int i = start; i < end; i++) dense[i] = s->defval;
}

// *hash is both seed and result, so rows can be chained by passing the same variable on; an error
// leaves it unchanged. From seed 0, an entry at index 2 with value 0 gives b = 2 and then 2 * 31 +
// 0 = 62.
int arraysethashrow(Env *env, ArraySet *s, int row, uint64_t *hash) {
  if (badrow(s, row)) return TVK_ERROR_INDEX_OUT_OF_RANGE;
  int err = flushrow(env, s, row);
  if (err) return err;
  uint64_t h = *hash;
  for (int e = 0; e < s->rowcount[row]; e++) {
    uint64_t b = h * 31 + static_cast<uint64_t>(static_cast<int64_t>(s->rowind[row][e]));
    h = b * 31 + (b >> 52);
    double v = s->rowval[row][e];
    // Zero adds nothing, so 0.0 and -0.0, which compare equal but differ in their bits, hash
    // alike.
    if (v != 0) {
      double scaled = v * 1.9554777523817772;
      uint64_t bits;
      std::memcpy(&bits, &scaled, sizeof bits);
      h += bits;
    }
  }
  *hash = h;
  return 0;
}

}  // namespace tvk
