// The phase-1 sub-model of NoRel: with part of the columns of an
// infeasible reference point fixed, the rest of the working model is built
// as an ordinary model whose objective is the total violation left. Fixed
// columns are folded into the constraints; every constraint the reference
// point violates gets a slack column of its own (continuous, [0, 1e100],
// objective 1), numbered after the free columns in the order added. An
// optimum of 0 means a point meeting every constraint exists in the
// neighbourhood.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct Model;
struct WorkCounter;

// Builds the sub-model of model under the bounds l, u (a fixed column has
// u - l <= 1e-10 and takes the value l) around the reference point xbar.
// colmap (n entries) receives each column's sub-model index, -1 for a
// fixed one, and *nfree the number of columns carried over. A null *out
// with 0 returned means the neighbourhood is infeasible on its face. 0,
// 10001 or the error of a model call; nothing is left behind on an error.
int norelbuildphase1(Model *model, const char *vtypes, const double *xbar, Model **out, int *nfree,
                     int32_t *colmap, const double *l, const double *u, WorkCounter *counter);

// Adds the working-model row sum val[t] x_ind[t] (sense '<' or '=') rhs to
// the sub-model: fixed columns folded into the right-hand side, a row that
// xbar satisfies strengthened against l, u (and dropped when redundant), a
// slack appended when xbar violates it, a row left without entries dropped.
// ind null: a dense row over the first len columns. bufind and bufval hold
// at least the row's free entries plus one. *infeasible is set when the
// row cannot hold; *slacks grows with a slack column, *rows with an added
// row. 0 or the error of a model call.
int noreladdrow(Env *env, Model *sub, int nfree, const int32_t *colmap, const double *l, const double *u,
                const char *vtypes, const double *xbar, double rhs, int len, const int *ind, const double *val,
                char sense, int *bufind, double *bufval, int *infeasible, int *slacks, int *rows,
                WorkCounter *counter);

}  // namespace tvk
