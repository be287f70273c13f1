// Rewrite passes of the expression DAG over its functions: logarithms of
// products, quotients and powers split into sums of logarithms, products,
// quotients and powers of exponentials folded into one exponential, SIN and
// COS arguments given a nonnegative leading coefficient, monomials
// multiplied into polynomials in the same base, and sin^2 + cos^2 pairs of a
// sum turned into constants.
//
// Every pass takes the working model holding the DAG, adds its rewrite
// count to *counter (also when it stops on an error) and charges the work
// counter (null: nothing charged) in units times the model's work scale.
// Status 0, or 10001 when memory runs out (the rewrites so far stay, the
// new order is not installed). A pass whose scratch estimate reaches 2e9
// entries is skipped with status 0.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct NlDag;
struct NlDagNode;
struct PresolveModel;
struct WorkCounter;

// log(c * prod f_i), log(c * num / den) and log(c * x^p) with a positive
// argument and sign-definite factors become sums of logarithms.
int flattenlogs(Env *env, PresolveModel *pm, int *counter, WorkCounter *work);
// Products, quotients and powers of exponentials become one exponential of
// a weighted sum.
int flattenexps(Env *env, PresolveModel *pm, int *counter, WorkCounter *work);
// sin(u) and cos(u) whose argument u leads with a negative coefficient
// become -sin(-u) and cos(-u).
int standardizesincos(Env *env, PresolveModel *pm, int *counter, WorkCounter *work);

// The view of t as weight * base^exponent: a POW x^p gives (x, p, 1), and
// (k * b)^p with k != 0 gives (b, p, k^p) when p is integral (then rounded
// to it) or p > 0, and k^p is a finite real number; anything else gives
// (t, 1, 1). A column is never split.
void splitpowterm(NlDagNode *const *nodes, int id, int *base, double *exponent, double *weight);
// In an n-ary product, the first polynomial factor sharing its base with a
// monomial factor x^a absorbs that monomial.
int expandpolys(Env *env, PresolveModel *pm, int *counter, WorkCounter *work);

// In a sum, the first pair a sin^2(u) + b cos^2(u) becomes a constant plus
// at most one of the two squares.
int findsin2cos2(Env *env, PresolveModel *pm, int *counter, WorkCounter *work);

// ---- Scratch shared by these passes -----------------------------------------

// One pass over the order list: the new order it builds and its charges.
struct NlFuncPass {
  Env *env;
  PresolveModel *pm;
  NlDag *dag;
  double *work;   // the work counter's value, null for none
  double unit;    // the work scale
  int32_t *order;  // the new order list
  int32_t norder;
  int32_t ordercap;
  int32_t changes;
  bool invalid;    // sharing tables freed by this pass
};

// Starts a pass with room for `estimate` order entries; *skip is set when
// the estimate reaches the size limit (nothing allocated then).
int nlfuncpassbegin(Env *env, PresolveModel *pm, WorkCounter *work, double estimate, NlFuncPass *pass, bool *skip);
// Ends the pass: installs the new order and deletes unused nodes when
// something changed (the new order only on success), adds the count to
// *counter and frees the scratch. Returns rc.
int nlfuncpassend(NlFuncPass *pass, int rc, int *counter, const char *label);
void nlfunccharge(NlFuncPass *pass, double units);
// Frees the sharing tables before the first change of the pass.
void nlfuncinvalidate(NlFuncPass *pass);
// Appends a node id to the new order list.
int nlfuncpush(NlFuncPass *pass, int id);
// Node makers that append the node made to the new order.
int nlfuncscale(NlFuncPass *pass, int child, double factor, int *out);
int nlfuncunary(NlFuncPass *pass, int kind, int child, int withparam, double param, int *out);
int nlfuncnary(NlFuncPass *pass, int kind, const int32_t *children, int count, int *out);
// sum_i w_i * terms_i (a factor written only where it differs from 1 by
// more than 1e-13); terms is overwritten with the scaled terms. count >= 1.
int nlfuncweightedsum(NlFuncPass *pass, int32_t *terms, const double *weights, int count, int *out);

// Scratch arrays of the pass, freed with envfree.
int32_t *nlfuncints(NlFuncPass *pass, int64_t n);
double *nlfuncdoubles(NlFuncPass *pass, int64_t n);

}  // namespace tvk
