// The expression object: one expression in node-array form, owned by a
// nonlinear-constraint record and handed around by pointer.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct Model;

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
// Sets x[resvar] of every committed expression record of the model to the
// value of its expression at x, in list order (1e101 where the expression
// reads an undefined entry). 0 or the evaluator's error.
int completenlresvars(Model *model, double *x);
// Fills entries of the presolved point x that still hold 1e101: from the
// node values of the source model's expressions, through map (a node's DAG
// position to a presolved column, -1 none), then from quadratic equations of
// the presolved model with one linear entry. Either model may be null.
// 0, 10001, or the evaluator's error; entries set so far are kept.
int completeauxvalues(Env *env, const Model *source, const Model *presolved, double *x, const int32_t *map);
// Debug listing through the log: the infix text in lines of about 85
// characters, then (withtable) the node table. 0 or the printer's error.
int printnlexpr(Env *env, const NlExpr *expr, int withtable);

}  // namespace tvk
