// Canonical forms of sparse data: a sparse vector or a list of triplets
// sorted, with repeated positions summed and negligible sums dropped; the
// merger of quadratic terms as file readers collect them; the
// de-duplication of index pairs.
//
// The objective calls TVKsetobjective and TVKsetobjectiven, which replace
// one objective of a model through the ordinary change calls, live in
// modelobj.cpp and are declared in the public header.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;

// Sorts the *count entries by index (values moving along; not stable) and
// merges each run of equal indices into one entry holding the sum. A sum
// survives when its magnitude exceeds tol and, unless force is set or tol
// is 0 or below, also exceeds 2.220446049250313e-15 times the largest
// magnitude among the run's values and partial sums (a sum that is only
// cancellation noise goes). *count becomes the number kept; *dropped (when
// given) the number of runs dropped. A count below 1 changes nothing.
void sortmergesparse(int *count, int *ind, double *val, int *dropped, int force, double tol);

// The same for (row, column, value) triplets: sorted by row, then by
// column within a row, each run of equal (row, column) merged and judged
// as above without the force flag.
void sortmergetriplets(int *count, int *rows, int *cols, double *val, int *dropped, double tol);

// Quadratic terms as read from a file: every term gets row <= column, the
// terms are grouped by row (not sorted by column within a row), later
// occurrences of a (row, column) are added into the first one, and every
// term whose value is then exactly 0 is dropped; the survivors keep their
// order. Indices must be non-negative. 0, or 10001 when the work array of
// one slot per index cannot be had (the terms are then reordered but not
// merged, *count unchanged).
int mergeqterms(Env *env, int64_t *count, int *rows, int *cols, double *vals);

// Sorts the pairs (first[j], second[j]) and moves the distinct ones, in
// order, to the front of both arrays; returns their number (0 for a count
// below 1). positions, when given, moves along with the pairs; with both
// positions and map given, map[positions[j]] receives for every pair the
// 1-based number of the distinct pair equal to it.
int64_t uniquepairs(int64_t count, int *first, int *second, int64_t *positions, int64_t *map);

}  // namespace tvk
