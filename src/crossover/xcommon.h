// Helpers shared by the crossover driver and its push phases: the basic
// values of a basis from the nonbasic values, and the Markowitz tolerance
// the factor needs for them. Private to the crossover folder.
#pragma once

#include <cstdint>

#include "lp/lp.h"
#include "runtime/quad.h"

namespace tvk {

struct LpWork;
struct WorkCounter;

// The value variable v holds while nonbasic with status st: its bound, or
// x[v] when superbasic or parked.
double crossovernonbasicvalue(const LpWork *lp, int v, int st, const double *x);

// x_B (by basis position) solving B x_B = rhs - sum of the nonbasic
// columns at their values (from the statuses, superbasic ones at x). in and
// out are solve records of m + 1 entries, dense, mark and idx the solve's
// work arrays. *rmax receives the largest |right-hand side| and, when resid
// is given, *resid the largest |B x_B - r|.
template <class T>
void crossoverbasicvalues(LpWork *lp, const double *x, T *xb, SparseVecT<T> *in, SparseVecT<T> *out, T *dense,
                          int32_t *mark, int32_t *idx, WorkCounter *work, double *rmax = nullptr,
                          double *resid = nullptr);

// Raises the Markowitz tolerance when the basic values of x come out large
// against their right-hand side or with a large residual, and counts a
// residual above 1e-6 as numerical trouble. xb receives the basic values.
template <class T> int crossovertightenmarkowitz(LpWork *lp, const double *x, T *xb, WorkCounter *work);

// The adjustment sweeps of the interior pair X, D by TORV_PAR_CROSSOVERADJ
// (param): 1 the primal sweep twice, 3 primal, dual, primal, -1 primal,
// the dual sweep only on very large models, primal; 0 none. symmetric
// marks a pair mapped back from a symmetry-reduced LP. 0 or an error code.
int crossoveradjust(LpWork *lp, double *X, double *D, int param, int symmetric, WorkCounter *work);

}  // namespace tvk
