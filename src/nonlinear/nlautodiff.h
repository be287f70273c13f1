// Derivatives of expressions in the node-array form of nlexpr.h, by
// automatic differentiation over the arrays themselves: a reverse sweep
// for the value and the sparse gradient, and a forward-over-reverse sweep
// for the product of the Hessian with a direction. Neither sweep recurses
// or allocates; the caller owns stacks of at most n entries, so one scratch
// set sized for the largest expression serves a whole model.
//
// Besides the opcodes of nlexpr.h both sweeps accept the two POW codes the
// NLP driver writes for the duration of a solve: OP_POWCONSTEXP (the
// exponent is a CONSTANT) and OP_POWCONSTBASE (the base is a CONSTANT and
// the exponent is not). They evaluate as POW; their derivative rules avoid
// the a1 / a0 and ln(a0) of the general rule where those are undefined.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;

constexpr int32_t OP_POWCONSTEXP = 20;
constexpr int32_t OP_POWCONSTBASE = 21;

// Value of the expression at x (one value per model column); nnz, columns
// and gradient receive the columns in order of first occurrence (node 0
// upward) with the derivatives of all their occurrences added.
// childvals and valstack hold n doubles each; childcount (n) and posmap
// (one per model column) are zero on entry and again on return. work, when
// given, grows by 7.3 n + 6.5 n + nnz.
double nlexprgrad(int n, const int32_t *opcode, const double *data, const int32_t *parent, const double *x,
                  double *childvals, double *valstack, int32_t *childcount, int32_t *posmap, int *nnz,
                  int32_t *columns, double *gradient, double *work);

// product[j] = w * (Hessian of the expression at x times d)[j] for every
// column j the expression reads; other entries are left as they are.
// saved and pairs hold n (value, tangent) pairs each, as 2 n doubles;
// childcount (n) is zero on entry and on return. work grows by 13.6 n.
void nlexprhessvec(int n, const int32_t *opcode, const double *data, const int32_t *parent, const double *x,
                   const double *d, double *saved, double *pairs, double w, int32_t *childcount, double *product,
                   double *work);

// The sweeps with scratch of their own; 0 or 10001 (outputs unset).
int nlexprgradalloc(Env *env, int ncols, int n, const int32_t *opcode, const double *data, const int32_t *parent,
                    const double *x, double *value, int *nnz, int32_t *columns, double *gradient);
int nlexprhessvecalloc(Env *env, int n, const int32_t *opcode, const double *data, const int32_t *parent,
                       const double *x, const double *d, double *product, double w);

}  // namespace tvk
