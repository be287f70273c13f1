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
  // The solve after L and the etas (values by position), kept for a later
  // update of the factor and for bringing the solve up to date.
  SparseVecT<T> spike{0, nullptr, nullptr};
  T *dense = nullptr;
  int32_t *mark = nullptr;
  int32_t *idx = nullptr;

  bool alloc(Env *env, int m, int n) {
    size_t d = static_cast<size_t>(m) + 1;
    in.ind = envalloc<int>(env, d);
    in.val = envzalloc<T>(env, d);
    out.ind = envalloc<int>(env, d);
    out.val = envzalloc<T>(env, d);
    spike.ind = envalloc<int>(env, d);
    spike.val = envzalloc<T>(env, d);
    dense = envzalloc<T>(env, d);
    mark = envzalloc<int32_t>(env, d);
    idx = envalloc<int32_t>(env, 2 * (static_cast<size_t>(n) + m + 1));
    return in.ind && in.val && out.ind && out.val && spike.ind && spike.val && dense && mark && idx;
  }
  void release(Env *env) {
    envfreearray(env, in.ind);
    envfreearray(env, in.val);
    envfreearray(env, out.ind);
    envfreearray(env, out.val);
    envfreearray(env, spike.ind);
    envfreearray(env, spike.val);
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

// The test for a basis with infeasible basic variables: as pushratiotest
// without the length preference, except that a basic variable outside its
// bounds by more than tol blocks where it reaches the bound it violates
// (and becomes feasible there); on its way away from that bound it never
// blocks.
template <class T>
int pushratiotestinf(const LpWork *lp, const int32_t *head, const T *col, const int32_t *nz, int k, const T *xb,
                     int dir, double tol, double *step);
// The fallback of pushratiotestinf when it finds only a pivot below 1e-3:
// the same test with the relaxation of its first pass widened tenfold at a
// time (up to 1000 tol) until the pivot chosen reaches 1e-3; the largest
// pivot found is returned. The basic variables that the step passes end
// outside their bounds by at most the relaxation used. -1 with *step 1e300
// when nothing blocks.
template <class T>
int pushratiotestrobust(const LpWork *lp, const int32_t *head, const T *col, const int32_t *nz, int k, const T *xb,
                        int dir, double tol, double *step);

// Scratch of dualpushentering: entries and superbasic entries (n + m + 1
// ints each) and the signed pivots and reduced costs of the entries (n + m
// + 1 doubles each).
struct DualRatioWork {
  int32_t *ent;
  int32_t *super;
  double *a;
  double *d;
};

// The entering variable of the dual push for leaving basic variable k
// (which takes status newst) and the tableau row alpha (dense over the n +
// m variables, its nonzeros at touched[0 .. nt-1]) with reduced costs d, or
// -1. In the signs of a variable at its lower bound (the entries of
// variables at their upper bound, and k's own unit entry when it leaves to
// its upper bound, negated) a reduced cost d' stays feasible while d' -
// theta alpha' >= 0: a positive step theta is limited by the entries with
// alpha' > 0, a negative one by those with alpha' < 0, each relaxed by the
// dual tolerance. The side tried first is the one on which the
// dual-infeasible entries (d' below minus the tolerance) recover: the
// negative side when those with alpha' > 0 weigh at least as much in
// |alpha| as those with alpha' < 0. On a side the entry with the largest
// |alpha| per column entry (a slack counts 0.5) among those whose exact
// ratio lies within the bound wins, when it exceeds a small threshold;
// then the other side; then the largest |alpha| with a negative reduced
// cost. A superbasic entry (reduced cost meant to be 0) with a large enough
// pivot that blocks strictly first replaces the choice (*fromsuper 1).
// Fixed variables and entries of at most 1e-10 take no part. *theta
// receives d_e / alpha_e.
template <class T>
int dualpushentering(const LpWork *lp, int k, int newst, const int32_t *touched, int nt, const T *alpha,
                     const double *d, DualRatioWork *w, double *theta, int *fromsuper);

// The adjustment sweeps of the interior pair X, D by TORV_PAR_CROSSOVERADJ
// (param): 1 the primal sweep twice, 3 primal, dual, primal, -1 primal,
// the dual sweep only on very large models, primal; 0 none. symmetric
// marks a pair mapped back from a symmetry-reduced LP. 0 or an error code.
int crossoveradjust(LpWork *lp, double *X, double *D, int param, int symmetric, WorkCounter *work);

}  // namespace tvk
