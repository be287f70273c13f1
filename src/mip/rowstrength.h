// Row strengthening of the root processing: a '<' row over the given
// bounds and column types rewritten in place into one valid for every
// integer-feasible point and at least as strong, or found redundant; and
// the lifting of long binary knapsack rows it hands on.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;

// *n, ind, val, *rhs in/out; a redundant row comes back with *n = 0 and
// *rhs = 0. unitrange switches the reduction of unit-range columns on;
// mode -2 only tests redundancy, -1 also cleans the row, 0 is the light
// mode of the node bound strengthening, 1 and 2 run every step (2 with the
// long knapsack lifting). *changed 1 when the row was altered or found
// redundant; work (may be null) grows by what the call did. 0, 10001 or
// an error of a callee.
int strengthenrow(Env *env, int *n, int32_t *ind, double *val, double *rhs, const double *lb, const double *ub,
                  const char *types, int unitrange, int mode, int *changed, double *work);

// A row over more than 10 binaries, every column in [0, 1], as the
// knapsack of capacity cap over the columns complemented where their
// coefficient is negative. Rewrites it into its cardinality, clique or
// cover form, or lifts its coefficients against subset sums; *changed 1
// when it did, *stop 1 when nothing more is to be gained from the rounds
// of strengthenrow. The two activity caches become stale (1e101) on a
// change. 0 or 10001 (row untouched).
int liftlongknaprow(double cap, Env *env, int *n, int32_t *ind, double *val, double *rhs, double *minact,
                    double *maxact, int *changed, int *stop, double *work);

}  // namespace tvk
