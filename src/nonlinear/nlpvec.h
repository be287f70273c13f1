// Small numeric routines of the NLP data and the nonlinear barrier: products
// with sparse matrices held as triplets, vector norms, and a filter of
// (violation, objective) pairs for line-search globalisation.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;

// Triplets (a[k], b[k], v[k]) for k < n; repeated positions add. work
// (optional) grows by 5 n, and by 6 n for the symmetric product.

// y[0 .. len-1] = 0, then y[b[k]] += x[a[k]] v[k]: A^T x for (row, column)
// triplets, A x with the two index arrays exchanged.
void tripletmatvec(int len, int64_t n, const int32_t *a, const int32_t *b, const double *v, const double *x, double *y,
                   double *work);
// y = M x for a symmetric M given by one triangle: every off-diagonal entry
// also stands for its mirror image.
void symtripletmatvec(int len, int64_t n, const int32_t *a, const int32_t *b, const double *v, const double *x,
                      double *y, double *work);

// Codes at or above this select the infinity norm.
constexpr double VECNORM_INF = 1e100;
// code 1: sum |x_i|; code 2: sqrt(sum x_i^2); code >= VECNORM_INF: max |x_i|;
// any other code, and an empty vector, 0. A NaN entry gives NaN.
double vecnorm(int n, const double *x, double code);

struct NlpFilter {
  double objmargin;   // gamma_phi: shift of an entered objective, per unit of violation
  double violmargin;  // gamma_theta: relative shift of an entered violation
  double violmin;     // lower violation limit, kept for the caller
  double violmax;     // pairs with a violation at or above it are refused
  int32_t capacity;
  int32_t count;
  double *violations;  // capacity entries
  double *objectives;  // capacity entries
  int32_t resetcount;
};

// A filter without pairs and with ceiling 0, so that it refuses everything
// until resetnlpfilter sets the limits. capacity below 1 is taken as 1.
// 0 or 10001; *filter is null on failure.
int newnlpfilter(Env *env, int capacity, NlpFilter **filter, double objmargin, double violmargin);
void freenlpfilter(Env *env, NlpFilter **filter);
// Empties the filter and sets its limits from the violation theta0 at the
// start.
void resetnlpfilter(NlpFilter *filter, double theta0);
// 1 when (theta, phi) lies below the ceiling and no held pair dominates it.
int nlpfilteracceptable(const NlpFilter *filter, double theta, double phi);
// 1 when the trial pair (ttheta, tphi) improves enough on (theta, phi) in
// violation or in objective.
int nlpfiltersufficient(const NlpFilter *filter, double theta, double phi, double ttheta, double tphi);
// Enters (theta, phi) shifted by the margins; the pairs it dominates go, and
// when the filter is full the pair of largest violation makes room.
void nlpfilteradd(NlpFilter *filter, double theta, double phi);

}  // namespace tvk
