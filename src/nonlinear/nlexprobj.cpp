// Creation, copies and evaluation of expression objects.
#include "nonlinear/nlexprobj.h"

#include <cstring>

#include "env/errors.h"
#include "nonlinear/nlexpr.h"
#include "nonlinear/nlrecord.h"
#include "runtime/malloc.h"

namespace tvk {

namespace {

// A zeroed object holding copies of the arrays; null when memory runs out.
NlExpr *makeexpr(Env *env, int n, const int32_t *opcode, const double *data, const int32_t *parent) {
  // Zeroed so that, when a later allocation fails, freenlexpr finds null in the pointers not yet
  // set rather than garbage.
  NlExpr *e = envzalloc<NlExpr>(env, 1);
  if (!e) return nullptr;
  e->nnodes = n;
  e->opcode = envalloc<int32_t>(env, n);
  e->parent = envalloc<int32_t>(env, n);
  e->data = envalloc<double>(env, n);
  if (!e->opcode || !e->parent || !e->data) {
    freenlexpr(env, e);
    return nullptr;
  }
  std::memcpy(e->opcode, opcode, sizeof(int32_t) * n);
  std::memcpy(e->parent, parent, sizeof(int32_t) * n);
  std::memcpy(e->data, data, sizeof(double) * n);
  return e;
}

}  // namespace

// Tests only that the arrays are present; opcodes and tree shape are not examined, so a caller
// with unchecked input must run validateexpr itself.
int createnlexpr(Env *env, NlExpr **out, int n, const int32_t *opcode, const double *data, const int32_t *parent) {
  if (n <= 0 || !opcode || !data || !parent) {
    seterror(env, TVK_ERROR_INVALID_ARGUMENT, 1, "empty nonlinear function");
    return TVK_ERROR_INVALID_ARGUMENT;
  }
  NlExpr *e = makeexpr(env, n, opcode, data, parent);
  if (!e) return TVK_ERROR_OUT_OF_MEMORY;
  *out = e;
  return 0;
}

void freenlexpr(Env *env, NlExpr *expr) {
  if (!expr) return;
  envfreearray(env, expr->opcode);
  envfreearray(env, expr->parent);
  envfreearray(env, expr->data);
  envfreearray(env, expr);
}

int copynlexpr(Env *env, NlExpr **out, const NlExpr *source) {
  *out = nullptr;
  // A null source is not an error: the result is success with a null copy.
  if (!source) return 0;
  // An object without nodes is copied as a zeroed object with null arrays, which avoids zero-size
  // allocations in makeexpr.
  if (source->nnodes < 1) {
    NlExpr *e = envzalloc<NlExpr>(env, 1);
    if (!e) return TVK_ERROR_OUT_OF_MEMORY;
    *out = e;
    return 0;
  }
  NlExpr *e = makeexpr(env, source->nnodes, source->opcode, source->data, source->parent);
  if (!e) return TVK_ERROR_OUT_OF_MEMORY;
  *out = e;
  return 0;
}

// Hands out the object's own arrays, not copies, so writes change the expression and the pointers
// end with freenlexpr. Each output may be null to skip it, and a null expression yields 0 and null
// pointers.
int getexprarrays(const NlExpr *expr, int *nnodes, int **opcode, double **data, int **parent) {
  if (nnodes) *nnodes = expr ? expr->nnodes : 0;
  if (opcode) *opcode = expr ? expr->opcode : nullptr;
  if (data) *data = expr ? expr->data : nullptr;
  if (parent) *parent = expr ? expr->parent : nullptr;
  return 0;
}

// The expression must not be null, unlike in getexprarrays, and must already be a valid tree.
int evalnlexprat(Env *env, const NlExpr *expr, const double *x, double *value) {
  return evalnlexpr(env, expr->nnodes, expr->opcode, expr->data, expr->parent, x, value, nullptr);
}

}  // namespace tvk
