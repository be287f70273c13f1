// Helpers shared by the crossover driver and its push phases: the basic
// values of a basis from the nonbasic values, and the Markowitz tolerance
// the factor needs for them. Private to the crossover folder.
#pragma once

#include <cstdint>

#include "lp/lp.h"
#include "runtime/malloc.h"
#include "runtime/quad.h"

namespace tvk {

struct LpWork;
struct WorkCounter;

// Buffers of one column solve: the input and output records of m + 1
// entries and the solve's own work arrays.
template <class T> struct SolveBuf {
  SparseVecT<T> in{0, nullptr, nullptr};
  SparseVecT<T> out{0, nullptr, nullptr};
  T *dense = nullptr;
  int32_t *mark = nullptr;
  int32_t *idx = nullptr;

  bool alloc(Env *env, int m, int n) {
    size_t d = static_cast<size_t>(m) + 1;
    in.ind = envalloc<int>(env, d);
    in.val = envzalloc<T>(env, d);
    out.ind = envalloc<int>(env, d);
    out.val = envzalloc<T>(env, d);
    dense = envzalloc<T>(env, d);
    mark = envzalloc<int32_t>(env, d);
    idx = envalloc<int32_t>(env, 2 * (static_cast<size_t>(n) + m + 1));
    return in.ind && in.val && out.ind && out.val && dense && mark && idx;
  }
  void release(Env *env) {
    envfreearray(env, in.ind);
    envfreearray(env, in.val);
    envfreearray(env, out.ind);
    envfreearray(env, out.val);
    envfreearray(env, dense);
    envfreearray(env, mark);
    envfreearray(env, idx);
    *this = SolveBuf<T>{};
  }
};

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

// The ratio test of the primal push for the solved column col (dense by
// basis position, its nonzeros listed in nz, k of them) of a variable
// moving in direction dir (+1 up, -1 down), with basic values xb by
// position: the largest step with every basic variable relaxed by tol,
// then among the entries whose exact ratio lies within it the largest
// |alpha|. Basic variables outside their bounds by more than tol, entries
// below 1e-9 and infinite bounds never block. With lengthpref (no primal
// infeasibilities) |alpha| is weighted by 1 + min(length - 1, 10) / 10 of
// the leaving variable's column (a slack counts 1), so that long columns
// leave the basis first. The blocking position, or -1 with *step 1e300.
template <class T>
int pushratiotest(const LpWork *lp, const int32_t *head, const T *col, const int32_t *nz, int k, const T *xb,
                  int dir, double tol, bool lengthpref, double *step);

// The adjustment sweeps of the interior pair X, D by TORV_PAR_CROSSOVERADJ
// (param): 1 the primal sweep twice, 3 primal, dual, primal, -1 primal,
// the dual sweep only on very large models, primal; 0 none. symmetric
// marks a pair mapped back from a symmetry-reduced LP. 0 or an error code.
int crossoveradjust(LpWork *lp, double *X, double *D, int param, int symmetric, WorkCounter *work);

}  // namespace tvk
