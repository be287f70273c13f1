// Colour refinement of a sparse linear model into classes of equivalent
// rows and columns: the coarsest partition in which two columns of one
// class have the same cost, quadratic diagonal, bounds and, for every row
// class, the same total coefficient into it, and two rows of one class the
// same kind ('=' or an inequality in stored '<' form), right-hand side and,
// for every column class, the same total coefficient. The classes hold the
// orbits of the model's symmetries; merging each class into one column or
// one row gives a smaller LP with the same optimal value.
//
// The refinement hashes: every class draws a random 64-bit value, every
// item sums integer coefficient keys times the values of its neighbours'
// classes, and classes whose members' sums differ are split until nothing
// changes. The final partition is then verified against the real
// coefficients; a failed verification retries with fresh random values.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct PresolveModel;
struct ProblemData;
struct WorkCounter;

// Outcomes of refinesymmclasses.
constexpr int SYMM_NONE = 0;            // no useful symmetry (early exit)
constexpr int SYMM_VERIFIED = 1;        // verified partition
constexpr int SYMM_VERIFIED_SMALL = 2;  // verified, fewer than a fifth of the columns and of the rows
constexpr int SYMM_UNVERIFIED_SMALL = -1;
constexpr int SYMM_UNVERIFIED = -2;

// Arguments (0-based indices, column-wise matrix):
// - colbeg[ncols + 1] 64-bit starts; colentries[ncols] the entry counts
//   when the storage has gaps (null: colbeg[j + 1] - colbeg[j]);
// - cost, lb, ub per column; qdiag the diagonal of a quadratic objective or
//   null; rhs and sense per row ('=' or another sense, all of which count as
//   one inequality kind: the caller passes '>' rows in stored '<' form);
// - colstat, rowstat (null or a negative entry for a removed item) and
//   colflags (null or nonzero to exclude a column): such items end in
//   singleton classes; vtype (null or 'C' continuous, anything else
//   integer): integer columns share a class only with integer columns, and
//   only when their supports are disjoint and no rows joined through any
//   column link two of them;
// - ratio: give up once live items <= ratio x their classes (rows or
//   columns); budget: raw work allowed (1e100 none); approx: compare
//   inequality right-hand sides and the costs of bounded columns rounded to
//   10 mantissa bits; maxiters: limit on refinement sweeps; checkiter: the
//   sweep at which a small partition is verified early (0 never).
// Outputs (each pointer may be null): the class counts, class maps
// (classes numbered in the order of their smallest member) and orders (all
// items grouped by class, members ascending), allocated with envalloc for
// the caller, produced for the outcomes 1, 2 and -1 only; *outcome one of
// SYMM_*. presolve (null for other callers) is the presolve working model
// on whose behalf the refinement runs: every 1e7 work units it gets its
// progress line, callback and stop test, and a stop request of presolve
// ends the call with 0 and outcome SYMM_NONE. Returns 0, 10001, or the
// status of a limit check (9, 11, 16, 17) or of the presolve callback that
// stopped the refinement.
int refinesymmclasses(Env *env, PresolveModel *presolve, int ncols, int nrows, const int64_t *colbeg,
                      const int *colentries, const int *rowind, const double *values, double ratio, double budget,
                      const double *cost, const double *qdiag, const double *lb, const double *ub, const double *rhs,
                      const char *sense, const int *colstat, const int *rowstat, const char *vtype,
                      const uint32_t *colflags, int approx, int maxiters, int checkiter, int *ncolclasses,
                      int **colclass, int **colorder, int *nrowclasses, int **rowclass, int **roworder, int *outcome,
                      WorkCounter *counter);

// What one refinement that gave up leaves for a later refinement of the
// same data. The first run records every point at which it tested whether
// to give up or to stop; a later run on the same data with the same
// starting classes repeats those steps exactly (the seed and the class ids
// are the same), so it can read off where its own ratio, iteration limit
// and budget would have ended it, and take the outcome 0 and the work at
// that point without going through the steps again.
//
// The caller that fills the data's identity (the model's arrays and sizes)
// vouches that the recording run saw exactly those values: it compares them
// before the recording run. Nothing is reused when the data, the starting
// classes or any limit could take the later run down another path.
struct RefineMemo {
  // Identity of the data, filled and checked by the callers.
  const void *data[9] = {};
  int n = 0, m = 0;
  int64_t nz = 0;
  int identified = 0;  // 1: the recording run's input equals the data above
  // The recorded run: filled by the refinement.
  enum : char { RATIO = 0, EXIT = 1, SWEEP = 2 };
  struct Point {
    double work;  // work since the start of the call
    int live, classes;
    int iter;     // sweeps finished
    char kind;    // RATIO test, unconditional EXIT, end of a SWEEP
    char small;   // at a SWEEP end: the partition is small enough to verify early
  };
  static constexpr int MAXPOINTS = 64;
  Point points[MAXPOINTS] = {};
  int npoints = 0;
  int recorded = 0;  // 1: the run gave up (outcome 0) with every point kept
  int plain = 0;     // 1: the run compared the right-hand sides and costs unrounded
};

// The identity of a model's data (arrays and sizes) that a memo vouches
// for, and whether the data still are those: the same arrays and sizes,
// unscaled and unflipped.
void refinememoidentity(RefineMemo *memo, const ProblemData *pd);
bool refinememomatches(const RefineMemo *memo, const ProblemData *pd);

// A gap-free column-wise copy of a matrix (beg of n + 1 entries starting
// at 0, ind and val of beg[n]) that the caller made for the refinement and
// hands over whole: the refinement works in these arrays instead of copying
// them and frees them on every way out. The refinement's colbeg, rowind and
// values must then be these arrays and colentries null.
struct RefineColumns {
  int64_t *beg = nullptr;
  int32_t *ind = nullptr;
  double *val = nullptr;
};

// refinesymmclasses with a memo: record 1 fills memo with the run when it
// gives up; record 0 first tries to answer from a filled, identified memo
// (which it then empties) and otherwise runs as usual. *reused is set to 1
// when the answer came from the memo (may be null). taken, when given, is
// the caller's copy of the columns, taken over as above.
int refinesymmclassesmemo(Env *env, PresolveModel *presolve, int ncols, int nrows, const int64_t *colbeg,
                          const int *colentries, const int *rowind, const double *values, double ratio,
                          double budget, const double *cost, const double *qdiag, const double *lb,
                          const double *ub, const double *rhs, const char *sense, const int *colstat,
                          const int *rowstat, const char *vtype, const uint32_t *colflags, int approx, int maxiters,
                          int checkiter, int *ncolclasses, int **colclass, int **colorder, int *nrowclasses,
                          int **rowclass, int **roworder, int *outcome, WorkCounter *counter, RefineMemo *memo,
                          int record, int *reused, RefineColumns *taken = nullptr);

// Integer keys of coefficient magnitudes for the hashing: scale 1 when all
// are integral (within 1e-9), else 1 / their real gcd, or 2^48 / largest
// when there are more than 99999 distinct magnitudes or no gcd; keys are
// round(scale x value) saturated to int64, then divided by the largest
// power of two common to all. keys[k] for values[k]; *scale receives the
// factor before the division. 0 or 10001.
int coefintkeys(Env *env, int64_t n, const double *values, int64_t *keys, double *scale);

}  // namespace tvk
