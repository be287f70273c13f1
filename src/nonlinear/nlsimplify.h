// Cleaning of expressions before presolve looks at them: removal of trivial
// nodes, constant folding against the column bounds, flattening of nested
// sums and products, the polynomial degree, and the extraction of a linear
// form or a quadratic function from expressions of degree 1 or 2.
//
// All routines work on the node arrays of an NlExpr in pre-order (see
// nlexpr.h). Those that remove nodes compact the arrays in place: kept nodes
// keep their order and their parents are renumbered. work (optional) grows
// by the operations done times the weight w.
#pragma once

#include <cstdint>

#include "runtime/envbuf.h"

namespace tvk {

struct Env;
struct NlExpr;
struct WorkCounter;

// The degree that stands for "not a polynomial".
constexpr int32_t NL_NOTPOLY = 2000000000;

// PLUS or MULTIPLY of one argument and POW or SIGNPOW with exponent 1
// replaced by their argument; SIGNPOW with an odd integral exponent made a
// POW. 0 or 10001.
int simplifynlexpr(Env *env, NlExpr *expr, WorkCounter *work, double w);
// Fixed columns (ub - lb <= 1e-13) become constants, operators over
// constants are evaluated, constants of sums and products combined and
// neutral ones dropped. *infeasible is 1 when a constant operation has no
// value (division by zero, square root of a negative number, logarithm of
// a non-positive number, fractional power of a negative number, NaN).
// 0 or 10001.
int foldnlexpr(Env *env, NlExpr *expr, const double *lb, const double *ub, int *infeasible, WorkCounter *work,
               double w);
// A PLUS whose parent is a PLUS, and a MULTIPLY whose parent is a MULTIPLY,
// hands its arguments to its parent. 0 or 10001.
int flattennlexpr(Env *env, NlExpr *expr, WorkCounter *work, double w);

// Degree of every node into degree and the last node of every node's
// subtree into end (both n entries); returns the degree of node 0
// (NL_NOTPOLY when it is not a polynomial).
int32_t nlexprdegree(const NlExpr *expr, int32_t *degree, int32_t *end, WorkCounter *work, double w);

// The linear form of the subtree at root (degree at most 1) with the column
// resvar subtracted when resvar >= 0: the expression equals
// sum coef[t] x[cols[t]] + *constant. dense holds 1e-200 for every model
// column on entry and again on return; cols and coefs need room for every
// distinct column of the subtree plus one. Coefficients within 1e-13 of 0
// are dropped. 0; 10024 when the subtree is not a plain linear form over
// CONSTANT, VARIABLE, PLUS, MINUS, MULTIPLY, DIVIDE and UMINUS; 10001.
int linearizenlexpr(Env *env, const NlExpr *expr, const int32_t *end, int root, int resvar, double *dense,
                    int32_t *cols, double *coefs, int *count, double *constant, WorkCounter *work, double w);

// A quadratic function: sum qv x_qi x_qj + sum lv x_lj + constant. Terms of
// the same pair (either order) and linear entries of the same column are
// summed by nlquadmerge.
struct NlQuad {
  GrowBuf<int32_t> qi, qj, lj;
  GrowBuf<double> qv, lv;
  double constant = 0;
  explicit NlQuad(Env *env) : qi(env), qj(env), lj(env), qv(env), lv(env) {}
  bool addterm(int i, int j, double v) {
    if (i > j) {
      int t = i;
      i = j;
      j = t;
    }
    return qi.push(i) && qj.push(j) && qv.push(v);
  }
  bool addlin(int j, double v) { return lj.push(j) && lv.push(v); }
};
// Sums duplicate pairs and columns and drops entries within 1e-13 of 0;
// terms end sorted by (qi, qj), linear entries by column. 0 or 10001.
int nlquadmerge(Env *env, NlQuad *q);

// The quadratic function of the subtree at root (degree 2, or less) added
// to target. degree and end come from nlexprdegree; dense as for
// linearizenlexpr. 0; 10024 when the subtree is not built from PLUS,
// MULTIPLY, UMINUS and POW with exponent 2 over linear forms; 10001.
int nlexprtoquadfunc(Env *env, const NlExpr *expr, const int32_t *degree, const int32_t *end, int root, double *dense,
                     int ncols, NlQuad *target, WorkCounter *work, double w);

}  // namespace tvk
