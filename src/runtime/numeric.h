// Small numeric helpers: the library's pseudo-random generator, integer and
// real greatest common divisors, rational approximation, minimum activities
// over variable bounds (optionally rounded outward for proofs) and the SOS
// feasibility test.
//
// Conventions: in the integer gcd routines any value above 1999999999 is
// infinite (the neutral element) and 2000000000 is the infinity produced;
// in gcddbl and gcddblvec magnitudes of 1e100 or more are infinite; in the
// activity routines bounds at or beyond -+1e30 are infinite and -1e100 is
// the activity of an expression unbounded below. A work pointer (may be
// null) receives 3 per linear term, 7 per quadratic term and 2 per element
// of the gcd tree.
#pragma once

#include <algorithm>
#include <cstdint>

namespace tvk {

struct Env;

// v moved into [l, u] (u when the bounds cross).
inline double clampto(double v, double l, double u) { return std::min(std::max(v, l), u); }

constexpr int INT_INFINITY = 2000000000;
constexpr double UNBOUNDED_ACTIVITY = -1e100;

// The generator state, owned and seeded by the algorithm drawing from it.
struct RandState {
  uint64_t state;
};

int randint(RandState *r);     // 0 ... 2147483647
double randdbl(RandState *r);  // [0, 1)

double vecmaxabs(int n, const double *v);

int gcdint(int a, int b);
// Both arguments non-zero in normal use; 0 gives 0.
int lcmint(int a, int b);
double gcddbl(double a, double b);
double gcdscaled(int n, const double *v, double scale);
double gcddblvec(int n, const double *v);
// Continued-fraction approximation p/q of x with q <= limit and
// x - p/q in [lo, hi] (lo < 0 < hi); 1 on success, else 0.
int ratapprox(int limit, int *p, int *q, double x, double lo, double hi);
// out[i] = integer gcd of all |values| but the i-th; 0 or 10001.
int gcdleaveoneout(Env *env, int n, const double *values, double *out, double *work);

// Minimum of s * sum(val[k] * x[ind[k]]) over the bounds. The count forms
// skip and count the terms whose needed bound is infinite; the safe forms
// round every addition outward so the result never exceeds the exact sum.
double minactivity(int n, const int *ind, const double *val, const double *lb, const double *ub,
                   double *work, double s);
double minactivitysafe(int n, const int *ind, const double *val, const double *lb, const double *ub,
                       double *work, double s);
double minactivitycount(int n, const int *ind, const double *val, const double *lb, const double *ub,
                        int *ninf, double *work, double s);
double minactivitycountsafe(int n, const int *ind, const double *val, const double *lb,
                            const double *ub, int *ninf, double *work, double s);

// Minimum of one term over the bounds of its variables; -1e100 when
// unbounded below. inf is the magnitude from which a bound is infinite.
double mintermlin(int j, const double *lb, const double *ub, double a, double inf);
double mintermsqr(int j, const double *lb, const double *ub, double a, double inf);
double mintermbilin(int i, int j, const double *lb, const double *ub, double a, double inf);
double mintermquad(int i, int j, const double *lb, const double *ub, double a, double inf);

// Minimum of s * (linear part + sum(qval[k] * x[qrow[k]] * x[qcol[k]])),
// every addition rounded outward.
double minactivityquad(int nq, const int *qrow, const int *qcol, const double *qval, int nl,
                       const int *ind, const double *val, const double *lb, double s,
                       const double *ub, double *work);
double minactivityquadcount(int nq, const int *qrow, const int *qcol, const double *qval, int nl,
                            const int *ind, const double *val, const double *lb, double s,
                            const double *ub, int *ninf, double *work);

// Whether an SOS of the given type over members[0..n) (in member order)
// holds for the value ranges [lo, hi], members with a range inside
// [-tol, tol] counting as zero.
int sossatisfiedraw(double tol, int type, int n, const int *members, const double *lo,
                    const double *hi);
struct Model;
// Whether SOS k of the model holds for the given ranges of the variables.
int sossatisfied(Model *model, int k, const double *lo, const double *hi);

}  // namespace tvk
