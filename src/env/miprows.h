// The row copy of the MIP search: each row holds its non-binary entries
// first, ordered so that |a| times the column's width does not increase,
// then its binary entries by non-increasing |a|. Propagation stops a row
// scan at the first entry that cannot move, and clique extraction reads
// the binary run as a sorted list. Built from the column copy of the
// problem data, owned by whoever builds it.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct ProblemData;
struct WorkCounter;

struct MipRows {
  int32_t m;
  int64_t *beg;  // per row: first entry
  int64_t *bin;  // per row: first entry of the binary run
  int64_t *end;  // per row: one past the last entry
  int32_t *ind;
  double *val;
  double *colmaxabs;  // per column: largest |a| over the rows
};

// Builds the copy of the problem data's rows; types is the type array of
// the columns ('B' marks the binaries; null: none is binary). 0 or 10001
// (nothing left allocated).
int buildmiprows(Env *env, const ProblemData *pd, const char *types, MipRows **out, WorkCounter *counter);
// Orders the rows again for new column types (a column that became
// binary moves into the binary run). 0 or 10001; null rows do nothing.
int sortmiprows(Env *env, MipRows *rows, const ProblemData *pd, const char *types, WorkCounter *counter);
void freemiprows(Env *env, MipRows **rows);

}  // namespace tvk
