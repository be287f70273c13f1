// Covers of the product terms of a model: an order of columns such that
// fixing them in turn, skipping those whose every product partner is
// already fixed, leaves each product with at least one fixed factor, and
// the fixing itself. Shared by the heuristics that linearise a model by
// fixing columns at their relaxation values.
#pragma once

#include <cstdint>

#include "mip/mipbuf.h"

namespace tvk {

struct DomainStore;
struct Env;
struct NodeData;
struct NodeHandle;
struct ProblemData;
struct RandState;
struct WorkCounter;

// Per column of a model: its product partners (for every bilinear-row
// product and quadratic-constraint term of the column the other column,
// the column itself for a square term), partner[beg[j]] ... partner[beg[j
// + 1] - 1], and isarg[j] nonzero when a function constraint takes the
// column as argument (also as a variable of an expression).
struct ProductLinks {
  MipBuf<int32_t> beg, partner, isarg;
  explicit ProductLinks(Env *env) : beg(env), partner(env), isarg(env) {}
};
// Fills links for the model's problem data. 0, 10001 or the error of the
// column maps of the function constraints.
int buildproductlinks(Env *env, const ProblemData *pd, ProductLinks *links);

// Appends to list (count entries in, more out) the free columns (ub - lb >
// 1e-10) not yet listed that the given product terms join, in cover order:
// by degree (square terms and the smaller side of a two-coloured component
// weigh more), ties shuffled from rand, then greedily re-ordered as the
// listed columns use up their neighbours' degrees. marks (n entries,
// nonzero: listed) may be null; when given it is updated. 0 or 10001.
int orderproductcover(Env *env, RandState *rand, int n, const double *lb, const double *ub, int nterms,
                      const int32_t *first, const int32_t *second, int32_t *marks, int *count, int32_t *list,
                      WorkCounter *counter);

// Fixes, in list order, each listed column that is free in the store and
// is an argument of a function constraint or still has a free product
// partner, at its relaxation value (rounded for integer columns) clamped
// into its bounds, with propagation. Stops at the first conflict, when the
// store stops, or when its change count reaches T. *fixed: the number of
// columns fixed. 0 or 10001.
int fixnlcolumns(NodeData *node, DomainStore *d, int count, const int32_t *list, int T, int *fixed,
                 WorkCounter *counter);

// orderproductcover over the given terms, then fixnlcolumns (unless the
// store became infeasible). *changes: the store's bound changes made.
// 0 or 10001.
int diveruleproducts(NodeHandle *node, DomainStore *d, RandState *rand, int nterms, const int32_t *first,
                     const int32_t *second, int T, int *changes, WorkCounter *counter);

}  // namespace tvk
