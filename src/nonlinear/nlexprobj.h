// The expression object: one expression in node-array form, owned by a
// nonlinear-constraint record and handed around by pointer.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;

struct NlExpr {
  int32_t nnodes;   // at least 1
  int32_t *opcode;  // operator codes
  int32_t *parent;  // parent indices (-1 for node 0)
  double *data;     // constants, column indices, or DAG order positions
};

// A new object with copies of the three arrays. n <= 0 or a null array:
// "empty nonlinear function" and 10003; out of memory: 10001. *out is
// touched only on success.
int createnlexpr(Env *env, NlExpr **out, int n, const int32_t *opcode, const double *data, const int32_t *parent);
// Frees the object and its arrays; null is ignored.
void freenlexpr(Env *env, NlExpr *expr);
// An independent copy; *out is null on failure. 0 or 10001.
int copynlexpr(Env *env, NlExpr **out, const NlExpr *source);
// The value of the expression at x. 0 or 10001.
int evalnlexprat(Env *env, const NlExpr *expr, const double *x, double *value);

}  // namespace tvk
