// Several sparse rows of doubles over one dense length, each mostly equal
// to a default value. One row at a time is expanded into a dense vector
// that callers read and write in place; it is stored back in sparse form
// when another row is opened or the row is read.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;

struct ArraySet {
  int n;          // length of every row
  int nrows;
  int expanded;   // row held in the dense vector, -1 for none
  int dirty;      // the expanded row was opened for change
  int lent;       // the dense vector is lent to a caller
  double defval;  // value of every position a row does not store
  double *dense;
  int *scratchind;
  double *scratchval;
  int *rowcount;
  int **rowind;     // ascending after a set; null for an empty row
  double **rowval;
};

int arraysetnew(Env *env, ArraySet **out, int n, int nrows, double defval);
void arraysetfree(Env *env, ArraySet **set);
int arraysetresize(Env *env, ArraySet *set, int n);
int arraysetresizerows(Env *env, ArraySet *set, int nrows);
// Expands the row into the dense vector and lends it out; with forchange
// the caller's writes are stored back at the next flush.
int arraysetopenrow(Env *env, ArraySet *set, int row, int forchange, double **dense);
void arraysetcloserow(ArraySet *set, double **dense);
// The row's stored arrays themselves (not copies); each output may be null.
int arraysetgetrow(Env *env, ArraySet *set, int row, int *count, int **ind, double **val);
// Replaces the row by copies of the entries, sorted by index.
int arraysetsetrow(Env *env, ArraySet *set, int row, int count, const int *ind, const double *val);
double arraysetdefault(const ArraySet *set);
// Writes the row's stored entries into dense; other positions untouched.
int arraysetscatter(Env *env, ArraySet *set, int row, double *dense);
void arraysetfill(const ArraySet *set, int row, double *dense, int start, int end);
// Folds the row's stored entries into *hash.
int arraysethashrow(Env *env, ArraySet *set, int row, uint64_t *hash);

}  // namespace tvk
